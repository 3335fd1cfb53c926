#!/usr/bin/env bash
# Builds the Debian package in a release build directory and checks it: the
# desktop entry, AppStream data and manual page validators, lintian, the
# package's files against `cmake --install`, an installation with apt-get
# into a throwaway root made from this system, and the installed program's
# --version and translate against the loopback test server. Inside a desktop
# session (scripts/test-session.sh) the bus activation test runs as well.
#
#   scripts/package-test.sh BUILD_DIR [SSE_TEST_SERVER]
#
# Runs as root (the throwaway root is an overlay mount); needs no display.
set -euo pipefail

if [ "${1:-}" = "--in-throwaway-root" ]; then
    in_root=1
    shift
else
    in_root=0
fi

root="$(cd "$(dirname "$0")/.." && pwd)"

# In a private mount namespace: a throwaway overlay of this system, where
# apt-get installs the package (its dependencies are those this system has
# installed). Its checks print "ok:" and "FAILED:" lines that the caller
# counts.
if [ "$in_root" = 1 ]; then
    work=$1 deb=$2 port=$3
    merged="$work/root/merged"
    mkdir -p "$work/root/upper" "$work/root/work" "$merged"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$work/root/upper,workdir=$work/root/work" "$merged"
    mount -t proc proc "$merged/proc"
    mount --rbind /dev "$merged/dev"
    mount -t tmpfs tmpfs "$merged/tmp"
    mount -t tmpfs tmpfs "$merged/run"
    cp "$deb" "$merged/tmp/"
    in_chroot() {
        chroot "$merged" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/tmp/home \
            XDG_CONFIG_HOME=/tmp/home/.config DEBIAN_FRONTEND=noninteractive "$@"
    }
    report() {
        if [ "$2" = 0 ]; then echo "ok: $1"; else echo "FAILED: $1"; fi
    }
    # The package that owns a file, whichever of its names (merged /usr)
    # dpkg knows it by.
    owner_of() {
        local path real
        real="$(in_chroot realpath "$1")"
        for path in "$1" "$real" "${real#/usr}"; do
            in_chroot dpkg-query -S "$path" 2>/dev/null | head -n1 | cut -d: -f1 | grep . && return
        done
        return 0
    }

    set +e
    if in_chroot dpkg-query -W tralvento >/dev/null 2>&1; then
        echo "FAILED: the throwaway root already has tralvento (it is installed on this system)"
        exit 0
    fi
    in_chroot sh -c 'cd /tmp && apt-get install -y ./tralvento_*.deb' >"$work/apt.log" 2>&1
    status=$?
    report "apt-get install ./$(basename "$deb") in a throwaway root" $status
    [ $status = 0 ] || { tail -n 20 "$work/apt.log"; exit 0; }

    version="$(in_chroot tralvento --version)"
    echo "installed: $version"
    # shellcheck disable=SC2016  # a dpkg-query format, not a shell expansion
    [ "$version" = "tralvento $(in_chroot dpkg-query -W -f '${Version}' tralvento)" ]
    report "installed tralvento --version names the package version" $?

    # The launcher finds the desktop program where the package puts it.
    in_chroot tralvento capture --help | grep -q '^Usage: tralvento capture'
    report "installed tralvento hands capture to the desktop program" $?

    answer="$(in_chroot env TRALVENTO_API_KEY=package-test-key tralvento translate \
        --endpoint "http://127.0.0.1:$port/v1" --model package-test "We need to align on the deliverables" 2>"$work/translate.err")"
    status=$?
    echo "installed translate answered: $answer"
    [ $status = 0 ] && [ "$answer" = "Agree on what we deliver." ]
    report "installed tralvento translate streams the loopback server's answer" $?

    # Every shared library the programs load, and every QML module the views
    # import, must come from a package that tralvento depends on, directly or
    # not: apt resolves only what Depends names.
    in_chroot apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
        --no-replaces --no-enhances tralvento | grep -v '^ ' | sort -u >"$work/closure"
    missing=()
    for program in /usr/bin/tralvento /usr/libexec/tralvento/tralvento-desktop /usr/libexec/tralvento/tralvento-translate; do
        [ -x "$merged$program" ] || missing+=("$program (not installed)")
        while read -r library; do
            owner="$(owner_of "$library")"
            grep -qx "$owner" "$work/closure" || missing+=("$library (${owner:-no package})")
        done < <(in_chroot ldd "$program" | awk '$3 ~ /^\// { print $3 }')
    done
    qml="$(in_chroot qtpaths6 --query QT_INSTALL_QML 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/qml)"
    for module in $(find "$root/src" -name '*.qml' -exec sed -n 's/^import \(Qt[A-Za-z0-9.]*\).*/\1/p' {} + | sort -u); do
        owner="$(owner_of "$qml/${module//.//}/qmldir")"
        grep -qx "$owner" "$work/closure" || missing+=("QML module $module (${owner:-no package})")
    done
    for plugin in platforms/libqxcb.so imageformats/libqsvg.so; do
        owner="$(in_chroot dpkg-query -S "*/qt6/plugins/$plugin" 2>/dev/null | head -n1 | cut -d: -f1)"
        grep -qx "$owner" "$work/closure" || missing+=("Qt plug-in $plugin (${owner:-no package})")
    done
    [ ${#missing[@]} = 0 ] || printf '  not covered by Depends: %s\n' "${missing[@]}"
    [ ${#missing[@]} = 0 ]
    report "Depends covers the libraries, QML modules and plug-ins the program loads" $?
    exit 0
fi

build="$(cd "${1:?usage: scripts/package-test.sh BUILD_DIR [SSE_TEST_SERVER]}" && pwd)"
server="${2:-$build/bin/sse_test_server}"
[ -x "$server" ] || { echo "package-test: no loopback test server at $server (build sse_test_server)" >&2; exit 1; }

work="$(mktemp -d /tmp/tralvento-package.XXXXXX)"
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
# Runs a command that prints its own "ok:" and "FAILED:" lines and counts
# them; an exit with an error and no FAILED line counts as one failure.
counted() {
    local log="$work/counted.log" status=0
    "$@" | tee "$log" || status=$?
    passed=$((passed + $(grep -c '^ok: ' "$log" || true)))
    failed=$((failed + $(grep -c '^FAILED: ' "$log" || true)))
    if [ "$status" != 0 ] && ! grep -q '^FAILED: ' "$log"; then
        echo "FAILED: $* exited with $status"
        failed=$((failed + 1))
    fi
}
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

echo "== package"
cmake --build "$build" >/dev/null
rm -f "$build"/tralvento_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$build"/tralvento_*.deb)"
echo "built $deb"
dpkg-deb --field "$deb" Package Version Section Depends Recommends
dpkg-deb -x "$deb" "$work/package"
check "the package's section is utils" test "$(dpkg-deb --field "$deb" Section)" = utils

echo "== validators"
check "desktop-file-validate" desktop-file-validate "$work/package/usr/share/applications/org.tralvento.Tralvento.desktop"
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$work/package/usr/share/metainfo/org.tralvento.Tralvento.metainfo.xml"
check "appstreamcli validate-tree --no-net (metainfo, desktop entry and icon together)" appstreamcli validate-tree --no-net "$work/package"
man_warnings() {
    local out
    out="$(zcat "$work/package/usr/share/man/man1/tralvento.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)"
    [ -z "$out" ] || { echo "$out"; return 1; }
}
check "the manual page renders without warnings" man_warnings
bus_service() {
    local file="$work/package/usr/share/dbus-1/services/org.tralvento.Tralvento.service"
    grep -qx 'Name=org.tralvento.Tralvento' "$file" && grep -qx 'Exec=/usr/bin/tralvento' "$file" \
        && [ -x "$work/package/usr/bin/tralvento" ]
}
check "the bus service names the installed program" bus_service
changelog_names_version() {
    zcat "$work/package/usr/share/doc/tralvento/changelog.gz" | head -n1 \
        | grep -q "^tralvento ($(dpkg-deb --field "$deb" Version)) "
}
check "the changelog's top entry is this version" changelog_names_version

echo "== lintian"
# Errors fail; warnings and notes are listed.
check "lintian finds no error" lintian --fail-on error --display-info "$deb"

echo "== package files against cmake --install"
DESTDIR="$work/installed" cmake --install "$build" --prefix /usr >/dev/null
same_files() {
    diff <(dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort) \
        <(cd "$work/installed" && find . -mindepth 1 | sed 's|^\./|/|' | sort)
}
check "dpkg --contents lists exactly the installed files" same_files
# Programs are stripped in the package; every other file is the same.
same_bytes() {
    local file status=0
    while IFS= read -r file; do
        if ! cmp -s -n 4 "$work/installed/$file" <(printf '\177ELF'); then
            cmp "$work/installed/$file" "$work/package/$file" || status=1
        fi
    done < <(cd "$work/installed" && find . -type f)
    return $status
}
check "the package's data files are those cmake --install writes" same_bytes

echo "== installed"
"$server" "Agree on what we deliver." >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    [ -s "$work/server.out" ] && break
    sleep 0.05
done
port="$(head -n1 "$work/server.out")"
if unshare --mount --propagation private true 2>/dev/null; then
    counted unshare --mount --propagation private -- "$0" --in-throwaway-root "$work" "$deb" "$port"
    check "the installed program sent the key from TRALVENTO_API_KEY" \
        grep -qi '"authorization":"Bearer package-test-key"' "$work/server.out"
else
    echo "FAILED: no private mount namespace here for a throwaway root"
    failed=$((failed + 1))
fi

if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "== bus activation"
    counted "$root/tests/packaging/activation-test.sh" "$build" "$server"
else
    echo "== bus activation: left out, no desktop session (run inside scripts/test-session.sh)"
fi

echo "package checks: $passed passed, $failed failed"
[ "$failed" = 0 ]
