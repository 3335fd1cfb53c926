#!/usr/bin/env bash
# Runs a command as root in a fresh, minimal Debian root: what a new user's
# machine has before the README's commands install anything.
#
#   scripts/clean-root.sh RELEASE [--include PKG,PKG] [--out DIR] [--] COMMAND...
#
# RELEASE is bookworm (Debian 12) or trixie (Debian 13). The base root is
# made once with mmdebstrap (minbase plus git, ca-certificates and whatever
# --include names) and kept under $TRALVENTO_ROOTS (default
# /var/cache/tralvento-roots), keyed by release and package list. Each call
# runs in a writable copy of it that is thrown away afterwards, under
# bubblewrap with the host's network and a private /tmp. The project is
# copied in at /root/tralvento as git archive gives it (committed files
# and tracked changes, no build folders, nothing untracked), and the
# command starts there. --out DIR is bound at /out for what the command
# hands back.
#
# Downloaded .deb files and ccache's store are kept per release beside the
# roots, so a second run fetches and compiles only what changed; neither
# installs anything by itself.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
store="${TRALVENTO_ROOTS:-/var/cache/tralvento-roots}"

usage() {
    echo "usage: $0 bookworm|trixie [--include PKG,PKG] [--out DIR] [--] COMMAND..." >&2
    exit 2
}

[ $# -ge 1 ] || usage
release=$1
shift
case "$release" in
bookworm | trixie) ;;
*)
    echo "unknown release '$release': bookworm (Debian 12) and trixie (Debian 13) are supported" >&2
    exit 2
    ;;
esac

include="git,ca-certificates"
out=""
while [ $# -gt 0 ]; do
    case "$1" in
    --include)
        include="$include,$2"
        shift 2
        ;;
    --out)
        out="$(mkdir -p "$2" && cd "$2" && pwd)"
        shift 2
        ;;
    --)
        shift
        break
        ;;
    *) break ;;
    esac
done
[ $# -ge 1 ] || usage

if [ "$(id -u)" -ne 0 ]; then
    echo "$0 runs as root (mmdebstrap and the copy of the root need it)" >&2
    exit 2
fi
for tool in mmdebstrap bwrap; do
    if ! command -v "$tool" >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap bubblewrap >/dev/null
        break
    fi
done

key="$(printf '%s %s\n' "$release" "$include" | sha256sum | cut -c1-12)"
base="$store/$release-$key"
mkdir -p "$store/apt-$release" "$store/ccache-$release"

# One maker at a time per base root; later callers wait and reuse it.
exec 9>"$store/$release-$key.lock"
flock 9
if [ ! -e "$base/.complete" ]; then
    rm -rf "$base" "$base.new"
    echo "clean-root: making the $release base root (once per machine)" >&2
    mmdebstrap --variant=minbase --include="$include" \
        "$release" "$base.new" http://deb.debian.org/debian >"$store/$release-$key.log" 2>&1 || {
        tail -n 20 "$store/$release-$key.log" >&2
        exit 1
    }
    touch "$base.new/.complete"
    mv "$base.new" "$base"
fi
flock -u 9

work="$(mktemp -d "${TMPDIR:-/tmp}/clean-root.XXXXXX")"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
cp -a --reflink=auto "$base" "$work/root"
mkdir -p "$work/root/root/tralvento"
snapshot="$(git -C "$root" stash create 2>/dev/null || true)"
git -C "$root" archive "${snapshot:-HEAD}" | tar -x -C "$work/root/root/tralvento"
cp /etc/resolv.conf "$work/root/etc/resolv.conf"

binds=(--bind "$store/apt-$release" /var/cache/apt/archives --bind "$store/ccache-$release" /root/.ccache)
if [ -n "$out" ]; then
    binds+=(--bind "$out" /out)
fi

bwrap --bind "$work/root" / --dev /dev --proc /proc --ro-bind /sys /sys \
    --perms 1777 --tmpfs /tmp --tmpfs /run "${binds[@]}" \
    --chdir /root/tralvento --die-with-parent \
    --unsetenv DISPLAY --unsetenv WAYLAND_DISPLAY --unsetenv XDG_RUNTIME_DIR \
    --unsetenv DBUS_SESSION_BUS_ADDRESS --unsetenv SESSION_MANAGER \
    --setenv HOME /root --setenv CCACHE_DIR /root/.ccache \
    --setenv PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    --setenv DEBIAN_FRONTEND noninteractive --setenv LANG C.UTF-8 \
    "$@"
