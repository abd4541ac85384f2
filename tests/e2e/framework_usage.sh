#!/usr/bin/env bash
# The usage box on a sample board (no argument, an unknown option) and the
# start-up failure without a memory device.
set -euo pipefail

fail=0
check() {  # check <description> <condition...>
    local what=$1
    shift
    if ! "$@"; then
        echo "FAIL: $what"
        fail=1
    fi
}

work=$(mktemp -d "$BUILD_DIR/framework_usage.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Every line of the box is a rule or a "|" framed text line of 77 columns.
# Page prompts ("<Press any key to continue>" and a carriage return) and the
# carriage returns of CR LF lines are not columns.
box_is_framed() {
    local file=$1 rule
    rule="+$(printf '%75s' '' | tr ' ' '-')+"
    sed -e 's/<Press any key to continue>\r//g' -e 's/\r$//' "$file" | awk -v rule="$rule" '
        /^Unknown command or option : / || /^[0-9a-f]+ - / { exit bad }
        {
            n++
            if (length($0) != 77) { printf "line %d is %d columns: %s\n", n, length($0), $0; bad = 1 }
            else if ($0 != rule && !($0 ~ /^\|.*\|$/)) { printf "line %d is not framed: %s\n", n, $0; bad = 1 }
        }
        END { if (n < 15) { print "only " n " lines"; bad = 1 }; exit bad }'
}

box_sections_in_order() {
    local file=$1
    local title="|                       QUILLON Utility (Nimbo)  v2.12"
    awk -v title="$title" '
        index($0, title) == 1 && step == 0 { step = 1 }
        /^\| Commands: +\|/ && step == 1 { step = 2 }
        /^\| Options: +\|/ && step == 2 { step = 3 }
        /^\| 5\. The format of BIOS release date is "mm\/dd\/yyyy"\. +\|/ && step == 3 { step = 4 }
        END { exit step == 4 ? 0 : 1 }' "$file"
}

board="$work/board"
if "$MKBOARD" --sample "$board" >"$work/mkboard.out" 2>&1 && [ -f "$board/board.ini" ]; then
    status=0
    "$QUILLON" --board="$board" </dev/null >"$work/none.out" 2>"$work/none.err" || status=$?
    check "no argument exits 0 (got $status)" test "$status" -eq 0
    check "no argument prints a framed usage box" box_is_framed "$work/none.out"
    check "no argument prints banner, commands, options and notes in order" \
        box_sections_in_order "$work/none.out"
    check "no argument prints no error line" \
        bash -c "! grep -Eq '^[0-9a-f]+ - |Unknown command' '$work/none.out'"

    status=0
    "$QUILLON" --board="$board" /xyz </dev/null >"$work/xyz.out" 2>"$work/xyz.err" || status=$?
    check "/xyz exits 1 (got $status)" test "$status" -eq 1
    check "/xyz prints a framed usage box" box_is_framed "$work/xyz.out"
    check "/xyz prints the sections in order" box_sections_in_order "$work/xyz.out"
    check "/xyz ends with the unknown-option and error lines" \
        bash -c "tail -n 2 '$work/xyz.out' | diff - <(printf '%s\n' 'Unknown command or option : /XYZ' '1 - Error: Unknown command.') >/dev/null"
    check "/xyz prints only the banner inside the box" \
        test "$(grep -c 'QUILLON Utility (Nimbo)' "$work/xyz.out")" -eq 1
    check "both runs print the same box" \
        bash -c "diff <(cat '$work/none.out') <(head -n -2 '$work/xyz.out') >/dev/null"
else
    echo "skipped: sample board not available yet ($("$MKBOARD" --sample "$work/probe" 2>&1 | head -n 1))"
fi

if [ -e /dev/mem ]; then
    echo "skipped: this machine has /dev/mem, the missing-device start-up cannot be checked"
else
    status=0
    "$QUILLON" </dev/null >"$work/nomem.out" 2>&1 || status=$?
    check "without /dev/mem exits 32 (got $status)" test "$status" -eq 32
    check "without /dev/mem prints the open error and code 20" \
        diff <(printf '%s\n' ' error opening /dev/mem!' '20 - Error: Unable to initialize memory manager.') "$work/nomem.out"
fi

[ "$fail" -eq 0 ] && echo "framework_usage: all checks passed"
exit "$fail"
