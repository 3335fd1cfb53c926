#!/usr/bin/env bash
# Installs what Tralvento needs on Debian 12 (bookworm) or Debian 13 (trixie).
#
#   scripts/install-deps.sh                 building and running the program
#   scripts/install-deps.sh --unit-tests    also building the tests and running the unit tier
#   scripts/install-deps.sh --with-tests    also every test: X11 and Wayland desktops,
#                                           the package's validators
#   scripts/install-deps.sh --print [...]   lists the packages instead of installing them
set -euo pipefail

level=run
print=0
for arg in "$@"; do
    case "$arg" in
    --unit-tests) level=unit ;;
    --with-tests) level=all ;;
    --print) print=1 ;;
    *)
        echo "usage: $0 [--unit-tests | --with-tests] [--print]" >&2
        exit 2
        ;;
    esac
done

# shellcheck disable=SC1091
. /etc/os-release
case "${ID:-}:${VERSION_CODENAME:-}" in
debian:bookworm | debian:trixie) release=$VERSION_CODENAME ;;
*)
    echo "Tralvento's install script knows Debian 12 (bookworm) and Debian 13 (trixie);" \
        "this system is ${PRETTY_NAME:-unknown}. Install the packages that" \
        "'$0 --print' names for the nearest of them by hand, then run cmake." >&2
    exit 1
    ;;
esac

packages=(
    cmake g++ ninja-build ccache pkg-config
    qt6-base-dev qt6-declarative-dev qcoro-qt6-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtquick-templates
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    libsecret-1-dev libxcb1-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-xinput-dev libxcb-xfixes0-dev libxkbcommon-x11-dev
    libatspi2.0-dev nlohmann-json3-dev libwayland-dev libwayland-bin
    dbus gnome-keyring libsecret-tools at-spi2-core
    fonts-dejavu-core fonts-noto-color-emoji libqt6svg6
    qt6-wayland
)
# Qt's SVG image plug-in, which the tray icons and the build's icon
# rasteriser load, has a package of its own from Debian 13 on.
[ "$release" = trixie ] && packages+=(qt6-svg-plugins)

unit_test_packages=(
    qml6-module-qttest plasma-wayland-protocols libxcb-xkb-dev python3
    # The package: cpack's shlibdeps, and the validators.
    dpkg-dev file groff-base desktop-file-utils appstream lintian
)

test_packages=(
    xvfb xdotool xclip x11-utils x11-xserver-utils x11-xkb-utils openbox trayer xterm
    python3-gi gir1.2-atspi-2.0 gir1.2-gtk-3.0 python3-tk curl time imagemagick
    # The Wayland lanes (scripts/wayland-session.sh): KWin and GNOME Shell with
    # Xwayland, their portals, and what drives the programs in them.
    kwin-wayland xdg-desktop-portal-kde
    gnome-shell gnome-settings-daemon xdg-desktop-portal-gnome
    xdg-desktop-portal xwayland libglib2.0-bin procps
    wl-clipboard python3-pyqt6
    # A Wayland-native terminal on the accessibility bus.
    lxterminal
    # The fresh-machine checks (scripts/clean-root.sh).
    mmdebstrap bubblewrap
)
case "$release" in
bookworm) test_packages+=(libkf5globalaccel-bin libkf5service-bin qtwayland5) ;;
trixie) test_packages+=(kglobalacceld libkf6service-bin) ;;
esac

wanted=("${packages[@]}")
[ "$level" = run ] || wanted+=("${unit_test_packages[@]}")
[ "$level" = all ] && wanted+=("${test_packages[@]}")

if [ "$print" = 1 ]; then
    printf '%s\n' "${wanted[@]}"
    exit 0
fi

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
