#!/usr/bin/env bash
# Bus activation of an installed Tralvento. With the bus service file in a
# temporary XDG_DATA_DIRS, a fresh session bus and no instance running,
# `tralvento service TEXT` starts the program and its panel appears. Then:
# a second start by hand, two starts at once, and an activation while the
# instance shuts down each leave one instance at most.
#
#   tests/packaging/activation-test.sh BUILD_DIR SSE_TEST_SERVER
#
# Needs an X display with a window manager: run inside scripts/test-session.sh.
# shellcheck disable=SC2317  # the check helpers are called through check and wait_until
set -euo pipefail
# shellcheck source=scripts/checks.sh
. "$(dirname "$0")/../../scripts/checks.sh"

if [ "${1:-}" != "--on-fresh-bus" ]; then
    build="$(cd "${1:?usage: activation-test.sh BUILD_DIR SSE_TEST_SERVER}" && pwd)"
    server="${2:?usage: activation-test.sh BUILD_DIR SSE_TEST_SERVER}"
    [ -n "${DISPLAY:-}" ] || { echo "activation-test: needs an X display" >&2; exit 1; }

    work="$(mktemp -d /tmp/tralvento-activation.XXXXXX)"
    server_pid=
    trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
    cmake --install "$build" --prefix "$work/prefix" >/dev/null

    start_test_server "$server" "$work/server.out" "Agree on what we deliver."

    export HOME="$work/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    export XDG_DATA_DIRS="$work/prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
    mkdir -p "$XDG_CONFIG_HOME/Tralvento" "$XDG_DATA_HOME"
    # Not a first start (which would open the settings), translating with the
    # loopback server.
    cat >"$XDG_CONFIG_HOME/Tralvento/Tralvento.conf" <<EOF
[General]
hasLaunchedBefore=true
provider=openAICompatible
endpointURL=http://127.0.0.1:$server_port/v1
endpointModel=activation-test
EOF
    unset DBUS_SESSION_BUS_ADDRESS
    dbus-run-session -- "$0" --on-fresh-bus "$work"
    exit $?
fi

work=$2
tralvento="$work/prefix/bin/tralvento"
desktop="$work/prefix/libexec/tralvento/tralvento-desktop"
text="We need to align on the deliverables"


# The process that owns the application's bus name, if any.
owner() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.tralvento.Tralvento 2>/dev/null | awk '{ print $2 }' || true
}

# The running desktop programs of this installation (its prefix is ours alone).
instances() {
    local exe pid
    for exe in /proc/[0-9]*/exe; do
        if [ "$(readlink "$exe" 2>/dev/null)" = "$desktop" ]; then
            pid=${exe#/proc/}
            echo "${pid%/exe}"
        fi
    done
    return 0
}

stop_instances() {
    local pid
    for pid in $(instances); do
        kill "$pid" 2>/dev/null || true
    done
    for _ in $(seq 100); do
        [ -z "$(instances)" ] && return 0
        sleep 0.05
    done
    return 1
}
trap stop_instances EXIT

wait_until() {
    for _ in $(seq 200); do
        if "$@"; then return 0; fi
        sleep 0.05
    done
    return 1
}

# A shown panel: a mapped override-redirect window named Tralvento of $1.
panel_shown() {
    local window info
    for window in $(xdotool search --onlyvisible --pid "$1" --name '^Tralvento$' 2>/dev/null); do
        info="$(xwininfo -id "$window")"
        if grep -q 'Map State: IsViewable' <<<"$info" && grep -q 'Override Redirect State: yes' <<<"$info"; then
            return 0
        fi
    done
    return 1
}

has_owner() { [ -n "$(owner)" ]; }
one_instance() { [ "$(instances | wc -l)" -eq 1 ]; }
at_most_one_instance() { [ "$(instances | wc -l)" -le 1 ]; }
asked_server() { grep -q "$text" "$work/server.out"; }
asked_server_twice() { [ "$(grep -c "$text" "$work/server.out")" -ge 2 ]; }

check "no instance runs at first" test -z "$(owner)"

output="$("$tralvento" service "$text" 2>&1)" && status=0 || status=$?
echo "tralvento service: exit $status${output:+, said: $output}"
check "tralvento service succeeds with no instance running" test "$status" = 0
check "the session bus started the installed program" wait_until has_owner
pid="$(owner)"
if [ -n "$pid" ]; then
    check "the owner is the installed desktop program" test "$(readlink "/proc/$pid/exe")" = "$desktop"
    check "the text reached the model server" wait_until asked_server
    check "the panel appears" wait_until panel_shown "$pid"
fi

# By hand while it runs: the settings of the running one open, nothing new
# stays.
check "a second start exits with 0" "$tralvento"
check "one instance after a second start" one_instance

# Autostart and a start by hand at the same moment.
stop_instances
"$tralvento" --autostart &
"$tralvento" &
check "of a start at login and one by hand at once, one takes the name" wait_until has_owner
sleep 1
check "one instance after a start at login and one by hand at once" one_instance

# An activation while the instance shuts down: it is answered or refused
# with a message, and no second instance is left.
pid="$(owner)"
if [ -n "$pid" ]; then
    kill -TERM "$pid"
    output="$("$tralvento" service "$text" 2>&1)" && status=0 || status=$?
    echo "tralvento service during shutdown: exit $status${output:+, said: $output}"
    check "an activation during shutdown ends with 0 or a message" test "$status" = 0 -o -n "$output"
    check "at most one instance after an activation during shutdown" wait_until at_most_one_instance
    if [ "$status" = 0 ]; then
        check "the text handed over during shutdown is translated" wait_until asked_server_twice
    fi
fi

[ "$failed" = 0 ]
