#!/usr/bin/env bash
# Installs what is needed, builds Tralvento and starts it. Arguments go to
# the program (for example: scripts/run.sh translate --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" >&2
# The build reports on standard error, so that standard output is the
# program's alone (run.sh translate ... | ...).
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTRALVENTO_BUILD_TESTS=OFF -DTRALVENTO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build/release" >&2
exec "$root/build/release/bin/tralvento" "$@"
