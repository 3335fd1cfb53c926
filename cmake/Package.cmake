# `cpack -G DEB` in a build directory (a release build) makes the Debian
# package: the files of `cmake --install`, installed under /usr.
set(TRALVENTO_MAINTAINER "Tralvento developers <maintainers@tralvento.org>" CACHE STRING "Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tralvento)
set(CPACK_PACKAGE_VENDOR "The Tralvento developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TRALVENTO_MAINTAINER}")
# Installed with DESTDIR under the real prefix, so that the desktop entry and
# the bus service name /usr/bin/tralvento.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRALVENTO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# CPack indents the lines after the summary and turns empty ones into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "rewrite workplace jargon with a language model
Tralvento tells you what a piece of corporate speak plainly means, or turns a
plain statement into corporate speak, in three tones: shorter, normal and
roast. Select text in any application and press the global shortcut: the
answer streams into a small panel, and Return replaces the selection with it.

The model is either the language model service on your own machine or any
server that speaks the OpenAI chat-completions protocol with streamed
answers. Tralvento runs in the tray of an X11 desktop; the same translation
is offered on the command line (tralvento translate) and on the session bus.")

# The shared libraries the programs link are found by dpkg-shlibdeps; what
# is loaded at run time is not, so it is named here: the QML modules of the
# views, the image format plug-in for their SVG icons, libsecret, and Qt's
# Wayland platform plug-in for Wayland sessions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SVG plug-in moved from libqt6svg6 to a package of its own in Debian 13:
# name whichever package holds it on the release the package is built on.
set(svgPluginPackage libqt6svg6)
execute_process(COMMAND dpkg-query -S "*/qt6/plugins/imageformats/libqsvg.so"
    OUTPUT_VARIABLE svgPluginOwner ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[^:,]+" svgPluginOwner "${svgPluginOwner}")
if(svgPluginOwner)
    set(svgPluginPackage ${svgPluginOwner})
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qtquick-templates, qml6-module-qtquick-window, ${svgPluginPackage}, libsecret-1-0, qt6-wayland")
# The secret store and the accessibility bus are services of the desktop.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core, gnome-keyring")

include(CPack)
