#!/usr/bin/env bash
# Installs everything Tralvento needs to build, run and test on Debian 12.
set -euo pipefail

packages=(
    cmake g++ ninja-build ccache pkg-config
    qt6-base-dev qt6-declarative-dev qcoro-qt6-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
    qml6-module-qtquick-window qml6-module-qtquick-shapes qml6-module-qtquick-templates
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    libsecret-1-dev libxcb1-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-xinput-dev libxcb-xfixes0-dev libxkbcommon-x11-dev
    libatspi2.0-dev nlohmann-json3-dev
    dbus gnome-keyring libsecret-tools at-spi2-core
    fonts-dejavu-core fonts-noto-color-emoji libqt6svg6
    qt6-wayland
)
test_packages=(
    xvfb xdotool xclip x11-utils x11-xserver-utils x11-xkb-utils openbox trayer xterm
    python3 python3-gi gir1.2-atspi-2.0 gir1.2-gtk-3.0 python3-tk curl time imagemagick qml6-module-qttest
    desktop-file-utils appstream lintian dpkg-dev
    # The Wayland lanes (scripts/wayland-session.sh): KWin and GNOME Shell with
    # Xwayland, their portals, and what drives the programs in them.
    kwin-wayland libkf5globalaccel-bin libkf5service-bin xdg-desktop-portal-kde qtwayland5
    gnome-shell gnome-settings-daemon xdg-desktop-portal-gnome
    xdg-desktop-portal xwayland libglib2.0-bin procps
    plasma-wayland-protocols libwayland-dev wl-clipboard python3-pyqt6
    # A Wayland-native terminal on the accessibility bus.
    lxterminal
)

wanted=("${packages[@]}")
if [ "${1:-}" = "--with-tests" ]; then
    wanted+=("${test_packages[@]}")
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
