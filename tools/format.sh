#!/usr/bin/env bash
# Formats the project's C and C++ sources with .clang-format, or with --check
# lists the files that differ from it and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
CF=${CLANG_FORMAT:-clang-format}
# The test BIOS libraries are mingw C in the style of its target's headers.
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' | grep -v -E '^fixtures/(biosdll|pflashdll)/.*\.c$')
if [ "${1:-}" = --check ]; then
    bad=0
    for f in "${files[@]}"; do
        [ -f "$f" ] || continue
        if ! "$CF" --dry-run --Werror "$f" >/dev/null 2>&1; then
            echo "format: $f differs from .clang-format (run tools/format.sh)" >&2
            bad=1
        fi
    done
    exit $bad
fi
"$CF" -i "${files[@]}"
