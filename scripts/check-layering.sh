#!/usr/bin/env bash
# Fails when a layer includes a header it must not see: core, settings and
# system nothing of a desktop toolkit or display server; ui and app nothing
# of X11, D-Bus, GLib, libsecret or AT-SPI (those stay below src/platform).
# Inside src/platform, each folder includes the interfaces at its root, its
# own headers and the shared protocol folders it is allowed; a session
# backend never includes another.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
qt="$(dirname "$(find /usr/include -maxdepth 3 -type d -name QtCore -path '*qt6*' | head -n1)")"

system_pattern='^(X11|xcb|xkbcommon|dbus|glib|gio|gobject|atspi|libsecret|wayland)[/-]|^(glib|gio)\.h$|^xcb\.h$'
include_pattern='^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"]'
quoted_include_pattern='^[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
gui_modules=(QtGui QtWidgets QtQuick QtQml QtDBus QtQuickControls2 QtQuickTest QtSvg QtOpenGL)
desktop_modules=(QtDBus)

status=0
# check LAYER-DIR FORBIDDEN-QT-MODULES...
check() {
    local dir=$1
    shift
    local modules=("$@")
    while IFS= read -r line; do
        local file=${line%%:*}
        # Bash's own matching: a process for each line makes this slow.
        local header=$line
        if [[ $line =~ $include_pattern ]]; then
            header=${BASH_REMATCH[1]}
        fi
        local bad=""
        if [[ $header =~ $system_pattern ]]; then
            bad="a display-server or desktop-service header"
        else
            local module
            for module in "${modules[@]}"; do
                if [ "${header%%/*}" = "$module" ] || [ -e "$qt/$module/$header" ]; then
                    bad="a $module header"
                    break
                fi
            done
        fi
        if [ -n "$bad" ]; then
            echo "${file#"$root"/}: includes <$header>, $bad" >&2
            status=1
        fi
    done < <(grep -rnE '^\s*#\s*include' "$root/$dir" --include='*.h' --include='*.cpp' || true)
}

check src/net "${gui_modules[@]}"
check src/core "${gui_modules[@]}"
check src/settings "${gui_modules[@]}"
check src/system "${gui_modules[@]}"
check src/ui "${desktop_modules[@]}"
check src/app "${desktop_modules[@]}"

# The folder that holds each header of src/platform, by file name: includes
# are written without a folder.
declare -A folder_of
while IFS= read -r header; do
    relative=${header#"$root/src/platform/"}
    # Parameter expansion, not basename and dirname: a process for each
    # header makes this slow.
    folder="."
    [[ $relative == */* ]] && folder=${relative%/*}
    folder_of[${header##*/}]=$folder
done < <(find "$root/src/platform" -name '*.h')

# check_folder FOLDER ALLOWED-FOLDERS...
check_folder() {
    local dir=$1
    shift
    local allowed=" . $dir $* "
    while IFS= read -r line; do
        local file=${line%%:*}
        local header=$line
        if [[ $line =~ $quoted_include_pattern ]]; then
            header=${BASH_REMATCH[1]}
        fi
        local owner=${folder_of[${header##*/}]:-}
        if [ -n "$owner" ] && [[ $allowed != *" $owner "* ]]; then
            local shown=${file#"$root"/}
            echo "${shown/\/.\//\/}: includes \"$header\" of src/platform/$owner" >&2
            status=1
        fi
    done < <(find "$root/src/platform/$dir" -maxdepth 1 \( -name '*.h' -o -name '*.cpp' \) -exec grep -HnE '^\s*#\s*include\s*"' {} + || true)
}

check_folder . # the interfaces: nothing of a folder below
check_folder fake
check_folder xcb
check_folder portal
check_folder linux portal
check_folder atspi xcb
check_folder x11 xcb atspi portal linux
check_folder xwayland xcb
check_folder wayland xcb atspi portal
for dir in "$root"/src/platform/*/; do
    name=${dir%/}
    name=${name##*/}
    case $name in
    fake | xcb | portal | linux | atspi | x11 | xwayland | wayland | session) ;;
    *)
        echo "src/platform/$name: a folder the layering check does not know" >&2
        status=1
        ;;
    esac
done

# Between the layers of src, includes and links go one way only (each layer
# names those it may use), and a layer links another only where it includes
# one of its headers.
declare -A allowed_below=(
    [net]=""
    [core]="net"
    [platform]=""
    [settings]="core platform"
    [system]="core platform"
    [ui]="core platform settings"
    [app]="core platform settings system ui"
)
declare -A layer_of_header
while IFS= read -r header; do
    relative=${header#"$root/src/"}
    layer_of_header[${header##*/}]=${relative%%/*}
done < <(find "$root/src" -name '*.h')

# Sets `linked` to the layer a library of ours belongs to, from its name.
layer_of_library() {
    linked=""
    case $1 in
    TralventoNet) linked=net ;;
    TralventoCore) linked=core ;;
    TralventoPlatform*) linked=platform ;;
    TralventoSettings) linked=settings ;;
    TralventoSystem) linked=system ;;
    TralventoUi) linked=ui ;;
    TralventoTranslate | TralventoApp) linked=app ;;
    esac
}

for layer in "${!allowed_below[@]}"; do
    allowed=" $layer ${allowed_below[$layer]} "
    declare -A included=()
    while IFS= read -r line; do
        [[ $line =~ $include_pattern ]] || continue
        header=${BASH_REMATCH[1]}
        owner=${layer_of_header[${header##*/}]:-}
        [ -n "$owner" ] || continue
        included[$owner]=1
        if [[ $allowed != *" $owner "* ]]; then
            file=${line%%:*}
            echo "${file#"$root"/}: includes \"$header\" of src/$owner, which src/$layer may not use" >&2
            status=1
        fi
    done < <(grep -rHnE '^\s*#\s*include\s*"' "$root/src/$layer" --include='*.h' --include='*.cpp' || true)
    while IFS= read -r file; do
        for library in $(grep -oE '\bTralvento[A-Za-z]+\b' <(sed -n '/target_link_libraries/,/)/p' "$file") | sort -u); do
            layer_of_library "$library"
            [ -n "$linked" ] && [ "$linked" != "$layer" ] || continue
            if [[ $allowed != *" $linked "* ]]; then
                echo "${file#"$root"/}: links $library of src/$linked, which src/$layer may not use" >&2
                status=1
            elif [ -z "${included[$linked]:-}" ]; then
                echo "${file#"$root"/}: links $library of src/$linked without including any of its headers" >&2
                status=1
            fi
        done
    done < <(find "$root/src/$layer" -name CMakeLists.txt)
    unset included
done

if [ "$status" -eq 0 ]; then
    echo "layering: every layer includes and links only what it may"
fi
exit "$status"
