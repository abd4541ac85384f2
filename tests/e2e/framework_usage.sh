#!/usr/bin/env bash
# The usage box on a sample board (no argument, an unknown option) and the
# start-up failure without a memory device.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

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

# The whole usage box: "\r" at a line end stands for a carriage return,
# "@PAUSE@" for the page prompt "<Press any key to continue>" and its carriage
# return, which a terminal receives (expected_box terminal) and a file or a
# pipe does not (expected_box).
expected_box() {
    local pause=""
    [ "${1:-}" = terminal ] && pause=$'<Press any key to continue>\r'
    {
        sed -e "s/^@PAUSE@/$pause/" -e 's/\\r$/\r/' <<'BOX'
+---------------------------------------------------------------------------+
|                       QUILLON Utility (Nimbo)  v2.12                      |
| Reads, changes and dumps the SMBIOS (DMI) data of this machine.           |
+---------------------------------------------------------------------------+
| Commands:                                                                 |
|      /JSON  <command>  Print the output of the command as JSON:           |
|             /ALL, /DUMP, /DUMPALL, /CHECK and field reads.                |
|     /CHECK  <FileName>  Compare a configuration file with the table.      |
|       /ALL  [FileName]  Output SMBIOS string to screen/file.              |\r
|       /DMS  [FileName]  Create configuration file.                        |
|   /DUMPALL  [FileName]  Output all SMBIOS data to screen/file.            |\r
|      /DUMP  # [#] [#]...  Read Type # data.                               |\r
+---------------------------------------------------------------------------+
| Options:                                                                  |
|        /IV  ["String"]  Read/Write BIOS version in Type 0.                |\r
|        /ID  ["String"]  Read/Write BIOS release date in Type 0.           |\r
|        /SM  ["String"]  Read/Write System manufacture in Type 1.          |\r
@PAUSE@|        /SP  ["String"]  Read/Write System product in Type 1.              |\r
|        /SV  ["String"]  Read/Write System version in Type 1.              |\r
|        /SS  ["String"]  Read/Write System Serial number in Type 1.        |\r
|        /SU  ["String"]  Read/Write System UUID in Type 1.                 |\r
|        /SU  AUTO Generates system UUID automatically and update Type 1.   |\r
|        /SK  ["String"]  Read/Write System SKU number in Type 1.           |\r
|        /SF  ["String"]  Read/Write System family in Type 1.               |\r
|        /BM  ["String"]  Read/Write Baseboard manufacture in Type 2.       |\r
|        /BP  ["String"]  Read/Write Baseboard product in Type 2.           |\r
|        /BV  ["String"]  Read/Write Baseboard version in Type 2.           |\r
|        /BS  ["String"]  Read/Write Baseboard Serial number in Type 2.     |\r
|        /BT  ["String"]  Read/Write Baseboard Asset Tag  in Type 2.        |\r
|       /BLC  ["String"]  Read/Write Baseboard Loc. in Chassis  in Type 2.  |\r
|       /BMH   <handle #> ["String"]                                        |
|             Read/Write Baseboard manufacture in Type 2.                   |
|       /BPH   <handle #> ["String"]                                        |
|             Read/Write Baseboard product in Type 2.                       |
|       /BVH   <handle #> ["String"]                                        |
|             Read/Write Baseboard version in Type 2.                       |
@PAUSE@|       /BSH   <handle #> ["String"]                                        |
|             Read/Write Baseboard Serial number in Type 2.                 |
|       /BTH   <handle #> ["String"]                                        |
|             Read/Write Baseboard Asset Tag  in Type 2.                    |
|      /BLCH   <handle #> ["String"]                                        |
|             Read/Write Baseboard Loc. in Chassis  in Type 2.              |
|        /CM  ["String"]  Read/Write Chassis manufacture in Type 3.         |\r
|        /CT  [1 Byte]      Read/Write Chassis type in Type 3.              |\r
|        /CV  ["String"]  Read/Write Chassis version in Type 3.             |\r
|        /CS  ["String"]  Read/Write Chassis Serial number in Type 3.       |\r
|        /CA  ["String"]  Read/Write Chassis Tag number in Type 3.          |\r
|        /CO  [4 Bytes]     Read/Write Chassis OEM-defined value in Type 3. |\r
|       /CSK  ["String"]  Read/Write Chassis SKU number in Type 3.          |\r
|       /CMH   <handle #> ["String"]                                        |
|             Read/Write Chassis manufacture in Type 3.                     |
|       /CTH   <handle #> ["String"]                                        |
|             Read/Write Chassis type in Type 3.                            |
|       /CVH   <handle #> ["String"]                                        |
|             Read/Write Chassis version in Type 3.                         |
@PAUSE@|       /CSH   <handle #> ["String"]                                        |
|             Read/Write Chassis Serial number in Type 3.                   |
|       /CAH   <handle #> ["String"]                                        |
|             Read/Write Chassis Tag number in Type 3.                      |
|       /COH   <handle #> ["String"]                                        |
|             Read/Write Chassis OEM-defined value in Type 3.               |
|      /CSKH   <handle #> ["String"]                                        |
|             Read/Write Chassis SKU number in Type 3.                      |
|       /PSN  ["String"]  Read/Write Processor serial number in Type 4.     |\r
|       /PAT  ["String"]  Read/Write Processor asset tag in Type 4.         |\r
|       /PPN  ["String"]  Read/Write Processor part number in Type 4.       |\r
|        /OS  [<Number> <"String">]                                         |
|             Read/Write OEM string in Type 11.                             |
|       /SCO  [<Number> <"String">]                                         |
|             Read/Write Sys. Configuration Op. in Type 12.                 |
|       /PBL  <handle #> ["String"]                                         |
|             Read/Write Port. Battery Location in Type 22.                 |
|       /PBM   <handle #> ["String"]                                        |
|             Read/Write Port. Battery Manufacturer in Type 22.             |
|       /PBD   <handle #> ["String"]                                        |
|             Read/Write Port. Battery ManuDate in Type 22.                 |
|       /PBS   <handle #> ["String"]                                        |
|             Read/Write Port. Battery Serial Number in Type 22.            |
@PAUSE@|       /PBN   <handle #> ["String"]                                        |
|             Read/Write Port. Battery Device Name in Type 22.              |
|      /PBCH   <handle #> ["String"]                                        |
|             Read/Write Port. Battery Device Chemistry in Type 22.         |
|      /PBCA   <handle #> ["String"]                                        |
|             Read/Write Port. Battery Design Capacity in Type 22.          |
|       /PBV   <handle #> ["String"]                                        |
|             Read/Write Port. Battery Design Voltage in Type 22.           |
|      /PBSV   <handle #> ["String"]                                        |
|             Read/Write Port. Battery SBDS Ver. Num. in Type 22.           |
|       /PBE   <handle #> ["String"]                                        |
|             Read/Write Port. Battery Maxmum Error in Type 22.             |
|      /PBSN   <handle #> ["String"]                                        |
|             Read/Write Port. Battery in SBDS Ser. Num. in Type 22.        |
|      /PBSD   <handle #> ["String"]                                        |
|             Read/Write Port. Battery in SBDS Manu. Date. in Type 22.      |
|      /PBSC   <handle #> ["String"]                                        |
|             Read/Write Port. Battery in SBDS Dev. Chem. in Type 22.       |
@PAUSE@|      /PBCM   <handle #> ["String"]                                        |
|             Read/Write Port. Battery in Design Cap Multi in Type 22.      |
|       /PBO   <handle #> ["String"]                                        |
|             Read/Write Por. Bat. in OEM-Specific Type 22.                 |
|        /PU   <handle #> ["String"]                                        |\r
|             Read/Write Power supply unit group in Type 39.                |\r
|        /PL   <handle #> ["String"]                                        |\r
|             Read/Write Power supply location in Type 39.                  |\r
|        /PD   <handle #> ["String"]                                        |\r
|             Read/Write Power supply device name in Type 39.               |\r
|        /PM   <handle #> ["String"]                                        |\r
|             Read/Write Power supply manufacturer in Type 39.              |\r
|        /PS   <handle #> ["String"]                                        |\r
|             Read/Write Power supply serial number in Type 39.             |\r
|        /PT   <handle #> ["String"]                                        |\r
|             Read/Write Power supply asset tag number in Type 39.          |\r
|        /PN   <handle #> ["String"]                                        |\r
|             Read/Write Power supply model part number in Type 39.         |\r
@PAUSE@|        /PR   <handle #> ["String"]                                        |\r
|             Read/Write Power supply revision level in Type 39.            |\r
|        /PP   <handle #> ["String"]                                        |\r
|             Read/Write Power supply max power capacity in Type 39.        |\r
|        /PC   <handle #> ["String"]                                        |\r
|             Read/Write Power supply characteristics in Type 39.           |\r
|       /PVH   <handle #> ["String"]                                        |\r
|             Read/Write Power supply voltage probe handle in Type 39.      |\r
|       /PDH   <handle #> ["String"]                                        |\r
|             Read/Write Power supply cooling dev. handle in Type 39.       |\r
|       /PCH   <handle #> ["String"]                                        |\r
|             Read/Write Power supply current probe handle in Type 39.      |\r
+---------------------------------------------------------------------------+
| 1. The expression enclosed by <> means it is a mandatory field.           |
| 2. The expression enclosed by [] means it is an optional field.           |
| 3. A command without parameter means it is a read command.                |
| 4. A command with necessary parameter means it is a write command.        |
| 5. The format of BIOS release date is "mm/dd/yyyy".                       |
+---------------------------------------------------------------------------+
BOX
        # The notes box fills the last page: one more prompt ends the box.
        printf '%s' "$pause"
    }
}

same_text() {  # same_text <expected file> <actual file>
    if ! cmp -s "$1" "$2"; then
        diff <(cat -A "$1") <(cat -A "$2") | head -n 8
        return 1
    fi
}

board="$work/board"
if ! "$MKBOARD" --sample "$board" >"$work/mkboard.out" 2>&1 || [ ! -f "$board/board.ini" ]; then
    echo "FAIL: mkboard --sample: $(sed -n 1p "$work/mkboard.out")"
    exit 1
fi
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
expected_box >"$work/box.expected"
check "no argument prints exactly the usage box" same_text "$work/box.expected" "$work/none.out"
{ cat "$work/box.expected"; printf '%s\n' 'Unknown command or option : /XYZ' '1 - Error: Unknown command.'; } >"$work/xyz.expected"
check "/xyz prints exactly the usage box and the two lines" same_text "$work/xyz.expected" "$work/xyz.out"

# A value takes one word: the second is claimed by nobody, nothing is written.
cp "$board/smbios.bin" "$work/smbios.before"
status=0
"$QUILLON" --board="$board" /IV one two </dev/null >"$work/iv.out" 2>"$work/iv.err" || status=$?
check "/IV one two exits 1 (got $status)" test "$status" -eq 1
{ cat "$work/box.expected"; printf '%s\n' 'Unknown command or option : two' '1 - Error: Unknown command.'; } >"$work/iv.expected"
check "/IV one two names the word two after the usage box" same_text "$work/iv.expected" "$work/iv.out"
check "/IV one two leaves the SMBIOS store unchanged" cmp -s "$work/smbios.before" "$board/smbios.bin"

# On a terminal the box pauses where its line count reaches a page.
status=0
python3 "$SOURCE_DIR/tests/e2e/on_terminal.py" "$QUILLON" --board="$board" >"$work/tty.out" 2>"$work/tty.err" || status=$?
check "no argument on a terminal exits 0 (got $status)" test "$status" -eq 0
expected_box terminal >"$work/box-tty.expected"
check "no argument on a terminal prints the usage box with its page prompts" \
    same_text "$work/box-tty.expected" "$work/tty.out"
check "a key was pressed at each of the seven prompts" grep -qx 'on_terminal: 7 keys' "$work/tty.err"

if ! dev_mem_hidable; then
    skip_part "missing-device start-up: this machine has /dev/mem and no mount namespace can hide it"
else
    status=0
    # Standard output holds the specified lines; the diagnosis line goes to standard error.
    without_dev_mem "$QUILLON" </dev/null >"$work/nomem.out" 2>"$work/nomem.err" || status=$?
    check "without /dev/mem exits 32 (got $status)" test "$status" -eq 32
    printf '%s\n' ' error opening /dev/mem!' '20 - Error: Unable to initialize memory manager.' >"$work/nomem.expected"
    check "without /dev/mem prints the open error and code 20" same_text "$work/nomem.expected" "$work/nomem.out"
    check "without /dev/mem says why on standard error" grep -q 'does not exist' "$work/nomem.err"
fi

[ "$fail" -eq 0 ] && echo "framework_usage: all checks passed"
end_with "$fail"
