#!/usr/bin/env bash
# Runs a command inside a private desktop session made for tests: fresh HOME
# and XDG folders, Xvfb, a D-Bus session with an unlocked gnome-keyring,
# openbox, the accessibility bus and a tray host. Everything ends with it.
set -euo pipefail

if [ "${TRALVENTO_IN_TEST_SESSION:-}" != "inner" ]; then
    session_root="$(mktemp -d /tmp/tralvento-session.XXXXXX)"
    # The server is waited for: a session started right after this one must
    # not find its display still in use.
    trap 'kill "${xvfb_pid:-0}" 2>/dev/null && wait "${xvfb_pid:-0}" 2>/dev/null; rm -rf "$session_root"' EXIT
    export HOME="$session_root/home" XDG_RUNTIME_DIR="$session_root/run"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
    # No desktop portal in this session (the Wayland lanes install one): the
    # bus fails to start it, as if it were not there. In the data folders, so
    # that sessions started inside this one with a HOME of their own keep it;
    # a portal backend started on such a bus outlives it and holds our output.
    mkdir -p "$session_root/masked/dbus-1/services"
    printf '[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/false\n' \
        >"$session_root/masked/dbus-1/services/org.freedesktop.portal.Desktop.service"
    export XDG_DATA_DIRS="$session_root/masked:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"

    display_file="$session_root/display"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >"$session_root/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        sleep 0.05
    done
    [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; cat "$session_root/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$(head -n1 "$display_file")"
    export TRALVENTO_IN_TEST_SESSION=inner TRALVENTO_SESSION_ROOT="$session_root"
    dbus-run-session -- "$0" "$@"
    exit $?
fi

wait_for() {
    local what=$1
    shift
    for _ in $(seq 600); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.05
    done
    echo "$what did not come up" >&2
    return 1
}

eval "$(printf 'tralvento-test' | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
wait_for "the secret service" dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets

window_manager_up() {
    # An X server that takes the connection but never answers would hold
    # xprop, and the wait around it, for ever.
    timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
# Started a second time, with what the first one said, should it not come up.
for attempt in 1 2; do
    openbox --sm-disable >"$TRALVENTO_SESSION_ROOT/openbox.log" 2>&1 &
    wait_for "the window manager" window_manager_up && break
    cat "$TRALVENTO_SESSION_ROOT/openbox.log" "$TRALVENTO_SESSION_ROOT/xvfb.log" >&2
    [ "$attempt" = 2 ] && exit 1
done

dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 || true

trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &

export TRALVENTO_IN_TEST_SESSION=1
"$@"
