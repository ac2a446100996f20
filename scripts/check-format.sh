#!/usr/bin/env bash
# Fails on C++ lines that clang-format (.clang-format) would change.
#   check-format.sh            the files changed since FORMAT_BASE (default:
#                              the commit before HEAD) and every file not yet
#                              committed
#   check-format.sh --all      every tracked source file
#   check-format.sh --fix      formats the files it would check, in place
# The whole tree is formatted, so a failure names a line that a change of
# the checked range brought in.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
mode=check
scope=changed
for arg in "$@"; do
    case $arg in
    --all) scope=all ;;
    --fix) mode=fix ;;
    *) echo "usage: check-format.sh [--all] [--fix]" >&2; exit 2 ;;
    esac
done

if [[ $scope == all ]] || ! git rev-parse -q --verify "${FORMAT_BASE:-HEAD~1}" >/dev/null; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t files < <({
        git diff --name-only --diff-filter=d "${FORMAT_BASE:-HEAD~1}" -- '*.cpp' '*.h'
        git ls-files --others --exclude-standard -- '*.cpp' '*.h'
    } | sort -u)
fi
if ((${#files[@]} == 0)); then
    echo "format check: no changed source files"
    exit 0
fi
if [[ $mode == fix ]]; then
    "$CLANG_FORMAT" -i "${files[@]}"
    echo "formatted ${#files[@]} files"
    exit 0
fi
if ! "$CLANG_FORMAT" --dry-run --Werror "${files[@]}"; then
    echo "format check: lines above differ from .clang-format; 'bash scripts/check-format.sh --fix' formats them" >&2
    exit 1
fi
echo "format check: ${#files[@]} files as .clang-format wants them"
