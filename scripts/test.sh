#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: a debug build with
# warnings as errors, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the benchmarks, then the README's commands
# and the Debian package on fresh Debian 12 and 13 roots (with the Debian 13
# debug build and its unit tier). Every service the tests need is started
# here, inside a private session.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --with-tests

jobs="$(nproc)"
# Paths relative to the checkout, and the working folder left out of the
# hash, so that a clone elsewhere compiles from the same cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

build "$root/build/test" -DCMAKE_BUILD_TYPE=Debug -DTRALVENTO_WERROR=ON
build "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DTRALVENTO_WERROR=ON -DTRALVENTO_SANITIZE=ON \
    -DTRALVENTO_BUILD_BENCHMARKS=OFF
build "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DTRALVENTO_BUILD_TESTS=OFF

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
# What the fuzz tests ran, which ctest shows only for a failure.
fuzz_figures() {
    grep -hE "inputs run|slowest input" "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true
}
echo "== tests (debug, warnings as errors)"
"$root/scripts/test-session.sh" ctest --test-dir "$root/build/test" -LE wayland --output-on-failure || status=1
fuzz_figures "$root/build/test"
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
"$root/scripts/test-session.sh" ctest --test-dir "$root/build/asan" -LE wayland --output-on-failure || status=1
fuzz_figures "$root/build/asan"
# The tests labelled "wayland" run on KWin and on GNOME Shell, both builds in
# one session per desktop. A headless compositor now and then drops an event
# under load, so a failed lane test runs once more; ctest prints both runs.
for lane in kde gnome; do
    echo "== tests (Wayland, $lane)"
    lane_status=0
    timeout 600 "$root/scripts/wayland-session.sh" "$lane" bash -c \
        'ctest --test-dir "$1" -L wayland --output-on-failure --repeat until-pass:2; debug=$?
         ctest --test-dir "$2" -L wayland --output-on-failure --repeat until-pass:2 || exit 1
         exit $debug' lane "$root/build/test" "$root/build/asan" || lane_status=$?
    [ "$lane_status" = 124 ] && echo "the $lane lane did not finish within 600 s"
    [ "$lane_status" = 0 ] || status=1
done
# GNOME with KDE's portal backend installed too: the portal hands the
# shortcut to KDE's backend, which declines, and the custom keybinding takes over.
echo "== tests (Wayland, gnome with every installed portal backend)"
TRALVENTO_LANE_PORTALS=installed timeout 300 "$root/scripts/wayland-session.sh" gnome \
    ctest --test-dir "$root/build/test" -L wayland -R '^tst_waylandshortcut$' --output-on-failure --repeat until-pass:2 || status=1
echo "== benchmarks"
for bench in "$root"/build/bench/bin/bench_*; do
    [ -x "$bench" ] || continue
    # A benchmark that hangs must not hold up the whole run.
    "$root/scripts/test-session.sh" timeout 900 "$bench" || status=1
done
# Shortcut to panel on Wayland beside X11 under Xwayland, in one KWin session
# (the key comes from the debug build's fake-input helper).
timeout 300 "$root/scripts/wayland-session.sh" kde /usr/bin/python3 "$root/bench/panel-focus.py" "$root/build/bench" || status=1
echo "== bus activation of the installed files"
"$root/scripts/test-session.sh" "$root/tests/packaging/activation-test.sh" "$root/build/bench" \
    "$root/build/test/bin/sse_test_server" || status=1
# The README's commands and the Debian package on fresh Debian 12 and 13
# roots, and the Debian 13 build with its unit tier.
"$root/scripts/fresh-machines.sh" "$root/build/test/bin/sse_test_server" || status=1
exit $status
