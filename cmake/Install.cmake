# Desktop integration and documentation: the desktop entry, AppStream data,
# the session bus service, the icons, the manual page and the package's
# copyright and changelog.
include(GNUInstallDirs)

set(TRALVENTO_HOMEPAGE "https://tralvento.org/" CACHE STRING "The project's web site, named in the AppStream data")
set(TRALVENTO_SCREENSHOT_URL "" CACHE STRING
    "Web address under which docs/ is published; AppStream lists only web addresses as screenshots, so none are listed while it is empty")

# The release that the top entry of data/changelog describes, as
# <prefix>_VERSION and <prefix>_DATE (YYYY-MM-DD).
function(tralvento_read_changelog file prefix)
    file(READ ${file} changelog)
    string(REGEX MATCH "^tralvento \\(([^)]+)\\)" _ "${changelog}")
    set(version "${CMAKE_MATCH_1}")
    string(REGEX MATCH "\n -- [^\n]+  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) " _ "${changelog}")
    set(day "${CMAKE_MATCH_1}")
    set(year "${CMAKE_MATCH_3}")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months "${CMAKE_MATCH_2}" month)
    if(NOT version OR month LESS 0)
        message(FATAL_ERROR "${file}: the top entry has no readable version or date")
    endif()
    math(EXPR month "${month} + 1")
    if(month LESS 10)
        set(month "0${month}")
    endif()
    string(LENGTH "${day}" length)
    if(length EQUAL 1)
        set(day "0${day}")
    endif()
    set(${prefix}_VERSION "${version}" PARENT_SCOPE)
    set(${prefix}_DATE "${year}-${month}-${day}" PARENT_SCOPE)
endfunction()

function(tralvento_install_desktop_files)
    set(data ${PROJECT_SOURCE_DIR}/data)
    set(generated ${PROJECT_BINARY_DIR}/data)

    tralvento_read_changelog(${data}/changelog release)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${data}/changelog)
    if(NOT release_VERSION STREQUAL PROJECT_VERSION)
        message(WARNING "data/changelog describes ${release_VERSION}, the project is ${PROJECT_VERSION}: add an entry for this release")
    endif()

    set(screenshots "")
    if(TRALVENTO_SCREENSHOT_URL)
        file(GLOB files RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/panel-*.png)
        list(SORT files)
        set(type " type=\"default\"")
        foreach(file IN LISTS files)
            string(APPEND screenshots
                "    <screenshot${type}>\n"
                "      <caption>The translation panel</caption>\n"
                "      <image>${TRALVENTO_SCREENSHOT_URL}/${file}</image>\n"
                "    </screenshot>\n")
            set(type "")
        endforeach()
        if(screenshots)
            set(screenshots "  <screenshots>\n${screenshots}  </screenshots>\n")
        endif()
    endif()
    set(version ${PROJECT_VERSION})
    set(date ${release_DATE})
    set(homepage ${TRALVENTO_HOMEPAGE})
    configure_file(${data}/org.tralvento.Tralvento.metainfo.xml.in ${generated}/org.tralvento.Tralvento.metainfo.xml @ONLY)

    # Debian wants documentation gzip-compressed without a time stamp.
    find_program(GZIP_PROGRAM gzip REQUIRED)
    execute_process(COMMAND ${GZIP_PROGRAM} -9 -n -c ${data}/changelog OUTPUT_FILE ${generated}/changelog.gz
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "gzip data/changelog: ${result}")
    endif()

    install(FILES ${generated}/org.tralvento.Tralvento.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${data}/icons/org.tralvento.Tralvento.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${data}/icons/org.tralvento.Tralvento-symbolic.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
    install(FILES ${data}/copyright ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tralvento)

    # The desktop entry, the bus service and the manual page name installed
    # paths, which only the install step knows: cpack installs under /usr,
    # `cmake --install --prefix` anywhere.
    install(CODE "
        set(tralvento_data \"${data}\")
        set(tralvento_staged \"${generated}/installed\")
        set(tralvento_gzip \"${GZIP_PROGRAM}\")
        set(tralvento_version \"${PROJECT_VERSION}\")
        set(tralvento_release_date \"${release_DATE}\")
        set(tralvento_bindir \"${CMAKE_INSTALL_BINDIR}\")
        set(tralvento_datadir \"${CMAKE_INSTALL_DATADIR}\")
        set(tralvento_mandir \"${CMAKE_INSTALL_MANDIR}\")
    ")
    install(SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/InstallPrefixed.cmake)
endfunction()

tralvento_install_desktop_files()
