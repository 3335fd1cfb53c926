#!/usr/bin/env bash
# Runs a command inside a private headless Wayland desktop made for tests:
#   kde    KWin with Xwayland, its global shortcuts, xdg-desktop-portal-kde
#   gnome  GNOME Shell with Xwayland on a stand-in logind, gsd-media-keys,
#          xdg-desktop-portal-gnome
# each with fresh HOME and XDG folders, a session bus with an unlocked
# gnome-keyring, the accessibility bus switched on and xdg-desktop-portal.
# The command gets WAYLAND_DISPLAY, DISPLAY, XDG_CURRENT_DESKTOP,
# DBUS_SESSION_BUS_ADDRESS, TRALVENTO_WAYLAND_LANE (kde or gnome) and
# TRALVENTO_KEY_INJECTOR (tests/wayland/inject.py: keys into the focused
# window). Every process of the session is stopped by its id afterwards, also
# when the command fails or the script is stopped.
# TRALVENTO_LANE_KDEGLOBALS names a kdeglobals the KDE lane starts with (its
# colour scheme, e.g. tests/wayland/kdeglobals-dark).
# TRALVENTO_LANE_PORTALS=installed offers every installed portal backend, not
# only the desktop's own, as on a system with both desktops' backends: on
# GNOME, xdg-desktop-portal 1.16 then serves GlobalShortcuts through KDE's.
#
# On KDE the injector needs the fake-input helper built
# (cmake --build build/test --target wayland_fakeinput); TRALVENTO_FAKE_INPUT
# names another build of it.
set -euo pipefail

if [ $# -lt 2 ] || { [ "$1" != kde ] && [ "$1" != gnome ]; }; then
    echo "usage: $0 kde|gnome COMMAND..." >&2
    exit 2
fi
lane=$1
shift
root="$(cd "$(dirname "$0")/.." && pwd)"
tools="$root/tests/wayland"
python=/usr/bin/python3
fake_input="${TRALVENTO_FAKE_INPUT:-$root/build/test/bin/wayland_fakeinput}"

session="$(mktemp -d /tmp/tralvento-wayland.XXXXXX)"
logs="$session/log"
mkdir -p "$logs" "$session/bin"
command_pid=
started_pids=()
stopped_pids=()

alive() {
    local stat state
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
    state="${stat##*) }"
    [ "${state%% *}" != Z ]
}

any_alive() {
    local pid
    for pid in "$@"; do
        alive "$pid" && return 0
    done
    return 1
}

# Stops the given processes: TERM, up to five seconds to go, then KILL.
stop_pids() {
    [ $# -gt 0 ] || return 0
    stopped_pids+=("$@")
    kill -TERM "$@" 2>/dev/null || true
    for _ in $(seq 50); do
        any_alive "$@" || return 0
        sleep 0.1
    done
    kill -KILL "$@" 2>/dev/null || true
}

# The processes of this session: those with its runtime folder in their
# environment, started by this script or by what it started (the bus, the
# compositor, the command). A process id that has been reused is not one.
session_processes() {
    local entry pid
    for entry in /proc/[0-9]*; do
        pid="${entry#/proc/}"
        [ "$pid" != $$ ] && [ "$pid" != "$BASHPID" ] || continue
        grep -qzxF "XDG_RUNTIME_DIR=$session/run" "$entry/environ" 2>/dev/null && alive "$pid" && echo "$pid"
    done
    return 0
}

teardown() {
    local status=$? mount lock owner display
    trap '' TERM INT HUP
    set +e
    [ -n "$command_pid" ] && stop_pids "$command_pid"
    # Twice: a process can start another while it is being stopped.
    for _ in 1 2; do
        stop_pids $(session_processes)
    done
    # xdg-document-portal leaves its FUSE mount behind.
    while read -r _ mount _; do
        case "$mount" in "$session"/*) fusermount3 -u -z "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null ;; esac
    done </proc/mounts
    # The compositors leave Xwayland's lock files behind when stopped: those
    # naming a process of this session that has gone.
    for lock in /tmp/.X*-lock; do
        [ -f "$lock" ] || continue
        owner="$(tr -d ' \n' <"$lock" 2>/dev/null)"
        [[ " ${started_pids[*]} ${stopped_pids[*]} " == *" $owner "* ]] && ! alive "$owner" || continue
        display="${lock#/tmp/.X}"
        rm -f "$lock" "/tmp/.X11-unix/X${display%-lock}"
    done
    rm -rf "$session"
    exit "$status"
}
trap teardown EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# start NAME COMMAND...: in the background, its output in $logs/NAME.log.
start() {
    local name=$1
    shift
    "$@" >"$logs/$name.log" 2>&1 &
    last_pid=$!
    started_pids+=("$last_pid")
    # Stopped at the end, where a compositor's crash on SIGTERM is no news.
    disown "$last_pid"
}

# wait_for WHAT SECONDS COMMAND...: until COMMAND succeeds. Generous, for a
# loaded machine; the log named by $log_on_failure is shown if it does not.
wait_for() {
    local what=$1 seconds=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "wayland-session: $what did not come up within $seconds s" >&2
            [ -n "${log_on_failure:-}" ] && tail -n 40 "$logs/$log_on_failure.log" >&2
            return 1
        fi
        sleep 0.05
    done
}

has_name() { # has_name session|system NAME
    dbus-send --"$1" --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null | grep -q true
}

shell_property() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.freedesktop.DBus.Properties.Get org.gnome.Shell "$1"
}

portal_has() { # portal_has INTERFACE: the frontend serves it (it has a version)
    has_name session org.freedesktop.portal.Desktop || return 1
    gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.DBus.Properties.Get "$1" version
}

x_server_up() {
    # An X server that takes the connection but never answers would hold
    # xprop, and the wait around it, for ever.
    timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}

xwayland_of_kwin() { # the display number KWin's Xwayland serves
    ps -o args= --ppid "$1" | sed -n 's/^[^ ]*Xwayland :\([0-9]*\) .*/\1/p' | grep . && return 0
    # KWin 6 listens itself and starts Xwayland at the first X client: its
    # lock file names KWin.
    local lock
    for lock in /tmp/.X*-lock; do
        [ "$(tr -d ' \n' <"$lock" 2>/dev/null)" = "$1" ] || continue
        lock="${lock#/tmp/.X}"
        echo "${lock%-lock}"
        return 0
    done
    return 1
}

# A fresh desktop session: the daemons started by bus activation take the
# bus's environment, so it is all set before the bus starts.
export HOME="$session/home" XDG_RUNTIME_DIR="$session/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0
export TRALVENTO_WAYLAND_LANE="$lane" TRALVENTO_KEY_INJECTOR="$tools/inject.py"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM GDK_BACKEND SESSION_MANAGER
if [ "$lane" = kde ]; then
    # Plasma 5 on Debian 12, Plasma 6 on Debian 13.
    # A copy: /usr/bin/kwin_wayland carries a file capability that a
    # container's bounding set can refuse. KWin wants to be named kwin_wayland.
    cp /usr/bin/kwin_wayland "$session/bin/kwin_wayland"
    kde_version="$("$session/bin/kwin_wayland" --version 2>/dev/null | grep -o '[0-9]\+' | head -n1 || true)"
    export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION="${kde_version:-5}"
else
    export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
    # KDE's global shortcut service is installed for the other lane; a GNOME
    # desktop has none, so the bus must not start it here.
    mkdir -p "$XDG_DATA_HOME/dbus-1/services"
    printf '[D-BUS Service]\nName=org.kde.kglobalaccel\nExec=/bin/false\n' >"$XDG_DATA_HOME/dbus-1/services/org.kde.kglobalaccel.service"
fi

# mutter refuses an X socket folder that is not world-writable and sticky.
mkdir -p /tmp/.X11-unix
[ "$(stat -c %a /tmp/.X11-unix)" = 1777 ] || chmod 1777 /tmp/.X11-unix 2>/dev/null || true

export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
start session-bus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
log_on_failure=session-bus wait_for "the session bus" 30 dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId

gnome-keyring-daemon --foreground --unlock --components=secrets <<<"tralvento-test" >"$logs/keyring.log" 2>&1 &
disown $!
log_on_failure=keyring wait_for "the secret service" 30 has_name session org.freedesktop.secrets

# Programs started from here on expose their widgets over AT-SPI.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
wait_for "the accessibility bus" 30 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress

if [ "$lane" = kde ]; then
    # The user's saved desktop settings, read once by the portal as it starts:
    # TRALVENTO_LANE_KDEGLOBALS names a kdeglobals (tests/wayland/kdeglobals-dark).
    if [ -n "${TRALVENTO_LANE_KDEGLOBALS:-}" ]; then
        cp "$TRALVENTO_LANE_KDEGLOBALS" "$XDG_CONFIG_HOME/kdeglobals"
    fi
    # KWin lets only the programs a desktop file names bind fake input.
    if [ -x "$fake_input" ]; then
        mkdir -p "$XDG_DATA_HOME/applications"
        printf '[Desktop Entry]\nType=Application\nName=Tralvento test keyboard\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
            "$(readlink -f "$fake_input")" >"$XDG_DATA_HOME/applications/tralvento-test-keyboard.desktop"
        export TRALVENTO_FAKE_INPUT="$fake_input"
    else
        echo "wayland-session: $fake_input is not built: no keys can be injected" >&2
    fi
    "kbuildsycoca$KDE_SESSION_VERSION" >"$logs/kbuildsycoca.log" 2>&1
    # Screenshots (scripts/kwin-screenshot.py) from programs KWin does not list.
    # KWin 6 crashes at start with KDE_FULL_SESSION and KDE_SESSION_VERSION=6
    # both set; its clients get them. KWin 6.3 here grants fake input to no
    # program by its desktop file, so the test keyboard gets it unchecked.
    kwin_env=()
    [ "$KDE_SESSION_VERSION" = 5 ] || kwin_env=(-u KDE_FULL_SESSION KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)
    start kwin env "${kwin_env[@]}" KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$session/bin/kwin_wayland" --virtual --width 1280 --height 800 --xwayland --socket "$WAYLAND_DISPLAY" --no-lockscreen
    kwin_pid=$last_pid
    log_on_failure=kwin wait_for "KWin" 60 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
    log_on_failure=kwin wait_for "KWin's Xwayland" 60 xwayland_of_kwin "$kwin_pid"
    export DISPLAY=":$(xwayland_of_kwin "$kwin_pid")"
    log_on_failure=kwin wait_for "KWin's X11 window manager" 60 x_server_up
    log_on_failure=kwin wait_for "KWin's global shortcuts" 60 has_name session org.kde.kglobalaccel

    # Its dialogs are answered over AT-SPI in tests.
    start portal-kde env QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        "$(ls /usr/lib/*/libexec/xdg-desktop-portal-kde | head -n1)"
    log_on_failure=portal-kde wait_for "xdg-desktop-portal-kde" 60 has_name session org.freedesktop.impl.portal.desktop.kde
    portal_files=(kde)
    portal_interfaces=(org.freedesktop.portal.RemoteDesktop org.freedesktop.portal.GlobalShortcuts)
else
    # GNOME Shell wants logind on the system bus: a private bus with a stand-in.
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/system_bus"
    start system-bus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SYSTEM_BUS_ADDRESS"
    log_on_failure=system-bus wait_for "the system bus" 30 dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId
    start logind "$python" "$tools/logind-standin.py"
    log_on_failure=logind wait_for "the logind stand-in" 30 has_name system org.freedesktop.login1
    # No screen lock after five minutes without input in the middle of a test.
    gsettings set org.gnome.desktop.session idle-delay 0
    gsettings set org.gnome.desktop.screensaver lock-enabled false

    start gnome-shell gnome-shell --headless --wayland --virtual-monitor 1280x800 --wayland-display "$WAYLAND_DISPLAY"
    log_on_failure=gnome-shell wait_for "GNOME Shell" 60 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
    log_on_failure=gnome-shell wait_for "GNOME Shell's Xwayland" 60 grep -q "Using public X11 display" "$logs/gnome-shell.log"
    export DISPLAY="$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$logs/gnome-shell.log" | head -n1)"
    XAUTHORITY="$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* | head -n1)"
    export XAUTHORITY
    log_on_failure=gnome-shell wait_for "GNOME Shell's X11 window manager" 60 x_server_up
    log_on_failure=gnome-shell wait_for "GNOME Shell's interface" 60 shell_property OverviewActive

    start media-keys /usr/libexec/gsd-media-keys
    log_on_failure=media-keys wait_for "gsd-media-keys" 60 has_name session org.gnome.SettingsDaemon.MediaKeys

    start portal-gnome /usr/libexec/xdg-desktop-portal-gnome
    log_on_failure=portal-gnome wait_for "xdg-desktop-portal-gnome" 60 has_name session org.freedesktop.impl.portal.desktop.gnome
    portal_files=(gnome gtk gnome-shell gnome-keyring)
    portal_interfaces=(org.freedesktop.portal.RemoteDesktop)

    # The virtual keyboard exists before any window of the command maps.
    start key-relay "$python" "$tools/inject.py" --serve
    log_on_failure=key-relay wait_for "the key relay" 30 has_name session org.tralvento.TestKeyboard
fi

# Services the bus starts later see the displays too, as in a desktop session.
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.UpdateActivationEnvironment \
    "dict:string:string:DISPLAY,$DISPLAY,WAYLAND_DISPLAY,$WAYLAND_DISPLAY${XAUTHORITY:+,XAUTHORITY,$XAUTHORITY}" >/dev/null

# Only this desktop's portal backends: xdg-desktop-portal 1.16 would fall
# back on any other installed one for what they lack (GNOME would get KDE's
# global shortcuts), unless the lane asks for that.
export XDG_DESKTOP_PORTAL_DIR="$session/portals"
# From xdg-desktop-portal 1.18 on, the backends are chosen by a portals.conf,
# which a full desktop ships and this session writes (1.16 reads none). The
# secret portal is left out: it would name a wallet that is not installed.
mkdir -p "$XDG_CONFIG_HOME/xdg-desktop-portal"
printf '[preferred]\ndefault=%s;\norg.freedesktop.impl.portal.Secret=none;\n' "$(IFS=';'; echo "${portal_files[*]}")" \
    >"$XDG_CONFIG_HOME/xdg-desktop-portal/portals.conf"
mkdir -p "$XDG_DESKTOP_PORTAL_DIR"
if [ "${TRALVENTO_LANE_PORTALS:-}" = installed ]; then
    portal_files=()
    for portal in /usr/share/xdg-desktop-portal/portals/*.portal; do
        portal="${portal##*/}"
        portal_files+=("${portal%.portal}")
    done
    if [ "$lane" = gnome ] && [ -e /usr/share/xdg-desktop-portal/portals/kde.portal ]; then
        portal_interfaces+=(org.freedesktop.portal.GlobalShortcuts)
    fi
fi
for portal in "${portal_files[@]}"; do
    ln -s "/usr/share/xdg-desktop-portal/portals/$portal.portal" "$XDG_DESKTOP_PORTAL_DIR/"
done

# The frontend after the backend: it leaves out what a backend that is not
# there yet would serve. Should the bus have started it early, it goes.
early="$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
    string:org.freedesktop.portal.Desktop 2>/dev/null | sed -n 's/.*uint32 //p' || true)"
[ -n "$early" ] && stop_pids "$early"
start portal /usr/libexec/xdg-desktop-portal
for interface in "${portal_interfaces[@]}"; do
    log_on_failure=portal wait_for "the portal's $interface" 60 portal_has "$interface"
done

if [ "$lane" = gnome ]; then
    # GNOME Shell starts in the overview and says so when it has opened it;
    # Escape leaves it. A key can get lost, so Escape goes until it has left.
    log_on_failure=gnome-shell wait_for "GNOME Shell's start" 60 grep -q "GNOME Shell started" "$logs/gnome-shell.log"
    overview_open() { shell_property OverviewActive | grep -q true; }
    for _ in $(seq 10); do
        overview_open || break
        "$python" "$tools/inject.py" key:Escape
        for _ in $(seq 20); do
            overview_open || break
            sleep 0.05
        done
    done
    if overview_open; then
        echo "wayland-session: GNOME Shell's overview does not close" >&2
        exit 1
    fi
fi

export TRALVENTO_IN_TEST_SESSION=1 TRALVENTO_SESSION_ROOT="$session"
status=0
"$@" <&0 &
command_pid=$!
wait "$command_pid" || status=$?
command_pid=
exit "$status"
