#!/usr/bin/env bash
# The README's commands on new machines. For each release, in fresh minimal
# roots (scripts/clean-root.sh) with this project copied in:
#
#   1. ./scripts/run.sh --version, then ./scripts/run.sh translate against
#      the loopback test server: the run command installs all it needs;
#   2. on that machine, the Debian package built with the release's own
#      dependency names and checked (scripts/package-test.sh);
#   3. on Debian 13, the debug build with warnings as errors and the unit
#      tier (Debian 12's run on the host itself);
#   4. on a second fresh root of the release, the package installed with
#      apt-get, its --version and a translation.
#
#   scripts/fresh-machines.sh SSE_TEST_SERVER [RELEASE...]   (bookworm trixie by default)
#
# The releases run side by side; each one's log is printed when it is done,
# with the seconds each step took.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
server="${1:?usage: scripts/fresh-machines.sh SSE_TEST_SERVER [RELEASE...]}"
shift
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
answer="Agree on what we deliver."

work="$(mktemp -d /tmp/tralvento-fresh.XXXXXX)"
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/checks.sh
. "$root/scripts/checks.sh"
# The roots share the host's network: the server listens on its loopback.
start_test_server "$server" "$work/server.out" "$answer" ||
    { echo "fresh-machines: the loopback server did not start" >&2; exit 1; }
port=$server_port

# Runs on the first fresh root of a release: steps 1 to 3.
# shellcheck disable=SC2016  # expanded inside the root
first_machine='
set -uo pipefail
release=$1 port=$2 answer=$3
status=0
step() {
    local name=$1 start=$SECONDS
    shift
    if "$@" >/out/step.log 2>&1; then
        echo "ok: $release: $name ($((SECONDS - start)) s)"
    else
        echo "FAILED: $release: $name ($((SECONDS - start)) s)"
        tail -n 40 /out/step.log
        status=1
    fi
}
translated() {
    local got
    got="$(./scripts/run.sh translate --endpoint "http://127.0.0.1:$port/v1" --model fresh-machine \
        "We need to align on the deliverables")" || return 1
    echo "translate answered: $got"
    [ "$got" = "$answer" ]
}
step "./scripts/run.sh --version (installs, builds)" ./scripts/run.sh --version
grep -h "^tralvento " /out/step.log || true
step "./scripts/run.sh translate --endpoint (the loopback server answers)" translated
grep -h "^translate answered" /out/step.log || true
step "what building the tests needs (install-deps.sh --unit-tests)" ./scripts/install-deps.sh --unit-tests
start=$SECONDS
./scripts/package-test.sh build/release /out/deb || status=1
echo "($release: package built and checked in $((SECONDS - start)) s)"
if [ "$release" = trixie ]; then
    step "debug build, warnings as errors" bash -c "cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DTRALVENTO_WERROR=ON -DTRALVENTO_BUILD_BENCHMARKS=OFF >/dev/null && cmake --build build/test -j$(nproc)"
    start=$SECONDS
    ctest --test-dir build/test -L unit -j2 --output-on-failure 2>&1 | tail -n 60 || status=1
    echo "($release: unit tier in $((SECONDS - start)) s)"
fi
exit $status
'

one_release() {
    local release=$1 out="$work/$1" status=0 start=$SECONDS
    mkdir -p "$out"
    echo "== fresh $release machine: the README's run command, the package, $([ "$release" = trixie ] && echo "the unit tier, ")then the package on another fresh machine"
    "$root/scripts/clean-root.sh" "$release" --out "$out" -- bash -c "$first_machine" first "$release" "$port" "$answer" || status=1
    local deb
    deb="$(ls "$out"/deb/tralvento_*.deb 2>/dev/null | head -n1)"
    if [ -n "$deb" ]; then
        local installed=$SECONDS
        "$root/scripts/clean-root.sh" "$release" --out "$out" -- \
            ./scripts/package-test.sh --installed "/out/deb/$(basename "$deb")" "$port" || status=1
        echo "($release: package installed and checked on a fresh root in $((SECONDS - installed)) s)"
    else
        echo "FAILED: $release: no package was built"
        status=1
    fi
    echo "($release: $((SECONDS - start)) s in all)"
    return $status
}

pids=()
for release in "${releases[@]}"; do
    one_release "$release" >"$work/$release.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!releases[@]}"; do
    wait "${pids[$i]}" || status=1
    cat "$work/${releases[$i]}.log"
done
if ! grep -qi '"authorization":"Bearer package-test-key"' "$work/server.out"; then
    echo "FAILED: the installed program did not send the key from TRALVENTO_API_KEY"
    status=1
fi
passed="$(cat "$work"/*.log | grep -c '^ok: ' || true)"
failed="$(cat "$work"/*.log | grep -c '^FAILED: ' || true)"
echo "fresh machines: $passed checks passed, $failed failed"
exit $status
