#!/usr/bin/env bash
# Checks that every source file includes only what its build target may use:
# the libraries form a tree (README, Layout), and a file may include headers
# of its own target and of the targets below it. Also:
#   - the targets without a display (store, settings, engine, codec) and
#     their tests include no Qt Widgets header;
#   - FreeRDP's headers stay inside the engine (and the tests that drive it
#     directly): it is a private dependency;
#   - session/engine/RdpCore.h, the engine's private header, is included only
#     by the engine's own sources.
# Prints each offending line and exits 1; prints a summary and exits 0.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The target of a project file, by its folder (tests mirror the folders).
target_of() {
    local path=${1#tests/}
    case $path in
    store/*) echo store ;;
    ui/settings/*) echo settings ;;
    session/engine/*) echo engine ;;
    tools/codec/*) echo codec ;;
    session/*) echo session ;;
    tools/*) echo tools ;;
    ui/*) echo ui ;;
    app/*) echo app ;;
    *) echo other ;;
    esac
}

# What each target may include: itself and everything below it in the tree.
declare -A ALLOWED=(
    [store]="store"
    [settings]="settings store"
    [engine]="engine store"
    [codec]="codec store"
    [session]="session engine settings store"
    [tools]="tools codec session engine settings store"
    [ui]="ui tools codec session engine settings store"
    [app]="app ui tools codec session engine settings store"
    [other]="app ui tools codec session engine settings store"
)
declare -A NO_WIDGETS=([store]=1 [settings]=1 [engine]=1 [codec]=1)

QT_WIDGETS_DIR=$(find /usr/include -maxdepth 3 -type d -name QtWidgets -path '*qt6*' 2>/dev/null | head -n 1)
widget_headers="QtWidgets"
if [[ -n $QT_WIDGETS_DIR ]]; then
    widget_headers+=" $(ls "$QT_WIDGETS_DIR" | grep -v '\.h$' | tr '\n' ' ')"
fi
declare -A IS_WIDGET_HEADER=()
for header in $widget_headers; do IS_WIDGET_HEADER[$header]=1; done

failures=0
checked=0
fail() {
    echo "$1: $2"
    failures=$((failures + 1))
}

while IFS= read -r file; do
    checked=$((checked + 1))
    target=$(target_of "$file")
    in_tests=0
    [[ $file == tests/* ]] && in_tests=1
    while IFS= read -r line; do
        number=${line%%:*}
        text=${line#*:}
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            header=${BASH_REMATCH[1]}
            [[ $header == tests/* ]] && continue
            [[ $header != */* ]] && continue # a file beside it (generated moc, ui)
            header_target=$(target_of "$header")
            if [[ " ${ALLOWED[$target]} " != *" $header_target "* ]]; then
                fail "$file:$number" "$target may not include $header ($header_target)"
            fi
            if [[ $header == session/engine/RdpCore.h && ($in_tests == 1 || $file != session/engine/*.cpp) ]]; then
                fail "$file:$number" "RdpCore.h is the engine's private header"
            fi
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
            header=${BASH_REMATCH[1]}
            base=${header#QtWidgets/}
            if [[ -n ${NO_WIDGETS[$target]:-} && ($header == QtWidgets/* || -n ${IS_WIDGET_HEADER[$base]:-}) ]]; then
                fail "$file:$number" "$target links no Qt Widgets: <$header>"
            fi
            if [[ ($header == freerdp/* || $header == winpr/*) && $target != engine && $in_tests == 0 ]]; then
                fail "$file:$number" "FreeRDP belongs to the engine: <$header>"
            fi
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files -- '*.cpp' '*.h' | grep -E '^(store|ui|session|tools|app|tests)/' | grep -v '^tests/support/' | grep -v '^tests/fuzz/')

if ((failures)); then
    echo "include check: $failures includes outside the target tree ($checked files)"
    exit 1
fi
echo "include check: $checked files, every include inside the target tree"
