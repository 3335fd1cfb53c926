#!/usr/bin/env bash
# The Debian package, in two steps on one release:
#
#   scripts/package-test.sh BUILD_DIR OUT_DIR
#       builds the package in a release build directory and checks it: the
#       desktop entry, AppStream data and manual page validators, lintian,
#       and the package's files against `cmake --install`; the package is
#       copied to OUT_DIR.
#   scripts/package-test.sh --installed DEB PORT
#       on a fresh machine of the same release (scripts/clean-root.sh):
#       installs DEB with apt-get, then checks the installed program's
#       --version and translate against the loopback test server on PORT,
#       and that Depends covers what it loads.
#
# Each check prints an "ok:" or "FAILED:" line; the last line counts them.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/checks.sh
. "$root/scripts/checks.sh"
finish() {
    echo "package checks: $passed passed, $failed failed"
    [ "$failed" = 0 ]
}

if [ "${1:-}" = "--installed" ]; then
    deb="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")" port=$3
    work="$(mktemp -d /tmp/tralvento-installed.XXXXXX)"
    trap 'rm -rf "$work"' EXIT
    # As a user would run it: a clean environment and a home of its own.
    as_user() {
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME="$work/home" \
            XDG_CONFIG_HOME="$work/home/.config" "$@"
    }
    # The package that owns a file, whichever of its names (merged /usr)
    # dpkg knows it by.
    owner_of() {
        local path real
        real="$(realpath "$1")"
        for path in "$1" "$real" "${real#/usr}"; do
            dpkg-query -S "$path" 2>/dev/null | head -n1 | cut -d: -f1 | grep . && return
        done
        return 0
    }

    if dpkg-query -W tralvento >/dev/null 2>&1; then
        echo "FAILED: the fresh root already has tralvento"
        exit 1
    fi
    apt-get update -qq >"$work/apt.log" 2>&1
    status=0
    apt-get install -y --no-install-recommends "$deb" >>"$work/apt.log" 2>&1 || status=$?
    check "apt-get install ./$(basename "$deb") on a fresh $(. /etc/os-release && echo "$PRETTY_NAME")" test $status = 0
    [ $status = 0 ] || { tail -n 20 "$work/apt.log"; finish; exit 1; }

    version="$(as_user tralvento --version)"
    echo "installed: $version"
    check "installed tralvento --version names the package version" \
        test "$version" = "tralvento $(dpkg-query -W -f '${Version}' tralvento)"

    check "installed tralvento hands capture to the desktop program" \
        bash -c 'tralvento capture --help | grep -q "^Usage: tralvento capture"'

    status=0
    answer="$(as_user TRALVENTO_API_KEY=package-test-key tralvento translate \
        --endpoint "http://127.0.0.1:$port/v1" --model package-test "We need to align on the deliverables" \
        2>"$work/translate.err")" || status=$?
    echo "installed translate answered: $answer"
    [ $status = 0 ] || cat "$work/translate.err"
    check "installed tralvento translate streams the loopback server's answer" \
        test "$status:$answer" = "0:Agree on what we deliver."

    apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
        --no-replaces --no-enhances tralvento | grep -v '^ ' | sort -u >"$work/closure"
    missing=()
    for program in /usr/bin/tralvento /usr/libexec/tralvento/tralvento-desktop /usr/libexec/tralvento/tralvento-translate; do
        [ -x "$program" ] || missing+=("$program (not installed)")
        while read -r library; do
            owner="$(owner_of "$library")"
            grep -qx "$owner" "$work/closure" || missing+=("$library (${owner:-no package})")
        done < <(ldd "$program" | awk '$3 ~ /^\// { print $3 }')
    done
    qml="$(qtpaths6 --query QT_INSTALL_QML 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/qml)"
    for module in $(find "$root/src" -name '*.qml' -exec sed -n 's/^import \(Qt[A-Za-z0-9.]*\).*/\1/p' {} + | sort -u); do
        owner="$(owner_of "$qml/${module//.//}/qmldir")"
        grep -qx "$owner" "$work/closure" || missing+=("QML module $module (${owner:-no package})")
    done
    for plugin in platforms/libqxcb.so platforms/libqwayland-generic.so imageformats/libqsvg.so; do
        owner="$(dpkg-query -S "*/qt6/plugins/$plugin" 2>/dev/null | head -n1 | cut -d: -f1)"
        grep -qx "$owner" "$work/closure" || missing+=("Qt plug-in $plugin (${owner:-no package})")
    done
    [ ${#missing[@]} = 0 ] || printf '  not covered by Depends: %s\n' "${missing[@]}"
    check "Depends covers the libraries, QML modules and plug-ins the program loads" test ${#missing[@]} = 0
    finish
    exit
fi

build="$(cd "${1:?usage: scripts/package-test.sh BUILD_DIR OUT_DIR}" && pwd)"
out="${2:?usage: scripts/package-test.sh BUILD_DIR OUT_DIR}"
mkdir -p "$out"
work="$(mktemp -d /tmp/tralvento-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT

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

cp "$deb" "$out/"
finish
