# shellcheck shell=bash disable=SC2034  # server_pid is for the caller
# Sourced by the package, fresh-machine and activation scripts: checks that
# print "ok:" or "FAILED:" lines and count them, and the loopback test
# server their installed programs translate with.
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
        passed=$((passed + 1))
    else
        echo "FAILED: $what"
        failed=$((failed + 1))
    fi
}

# Starts SSE_TEST_SERVER answering every request with ANSWER, its port and
# the requests it gets written to LOG; sets server_pid and server_port.
start_test_server() {
    local server=$1 log=$2 answer=$3
    "$server" "$answer" >"$log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
        [ -s "$log" ] && break
        sleep 0.05
    done
    server_port="$(head -n1 "$log")"
    [ -n "$server_port" ]
}
