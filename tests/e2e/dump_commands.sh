#!/usr/bin/env bash
# /DUMP and /DUMPALL on the sample board: type order, absent-type notices,
# the file report (read like dmidecode reads the table), and the parse and
# file errors with their exit statuses.
set -euo pipefail
source "$(dirname "$0")/skip.bash"
command -v dmidecode >/dev/null || skip "dmidecode is not installed"
compare="$(cd "$(dirname "$0")" && pwd)/dump_compare.awk"

work=$(mktemp -d "${BUILD_DIR}/dump_commands.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$MKBOARD" --sample board > mkboard.log 2>&1 || { echo "FAIL: mkboard --sample"; cat mkboard.log; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs quillon on the board with no keyboard; output in out.txt (CR removed), status in $status.
run() {
    status=0
    "$QUILLON" --board=board "$@" < /dev/null > out.raw 2> err.txt || status=$?
    tr -d '\r' < out.raw > out.txt
}

# Types in the order given, each structure of a type in table order, notices for absent ones.
run /dump 4 200 0 5 4
[[ $status -eq 0 ]] || fail "/DUMP 4 200 0 5 4 ended with status $status"
titles=$(grep -E '^\[Type [0-9]{3}\] -- ' out.txt | cut -c1-10 | tr '\n' ' ')
[[ "$titles" == "[Type 004] [Type 200] [Type 000] [Type 005] [Type 004] " ]] ||
    fail "/DUMP 4 200 0 5 4 titles: $titles"
grep -qx '\[Type 200\] -- Unknown Type' out.txt || fail "no unknown-type notice for 200"
grep -A1 -x '\[Type 005\] -- Memory controller Information' out.txt | grep -x "The type doesn't exist in SMBIOS" >/dev/null ||
    fail "no absent-type notice for 5"
grep -q '^\[SMBIOS Header\]' out.txt && fail "/DUMP shows the entry point"

# Two structures of one type are both shown.
run /DUMP 22
[[ $(grep -c '^\[Type 022\] -- Portable Battery' out.txt) -eq 2 ]] || fail "/DUMP 22 does not show both batteries"

# The file report: creating line, done line, the entry point first and every structure.
run /DUMPALL Report.TXT
[[ $status -eq 0 ]] || fail "/DUMPALL Report.TXT ended with status $status"
grep -qx 'Creating "Report.TXT" file......' out.txt || fail "no creating line naming Report.TXT"
grep -qx 'Done' out.txt || fail "no Done line"
[[ -f Report.TXT ]] || fail "Report.TXT was not written (name case kept)"
if [[ -f Report.TXT ]]; then
    [[ $(head -1 Report.TXT) == $'[SMBIOS Header]\r' ]] || fail "report does not start with the entry point"
    structures=$(dmidecode --from-dump board/smbios.bin 2>/dev/null | grep -c '^Handle' || true)
    shown=$(grep -c '^\[Type ' Report.TXT || true)
    [[ "$shown" -eq "$structures" ]] || fail "report shows $shown structures, the table has $structures"
    dmidecode --from-dump board/smbios.bin >dmidecode.txt 2>/dev/null
    result=$(awk -f "$compare" Report.TXT dmidecode.txt) || fail "report disagrees with dmidecode: $result"
fi

# The same report on a terminal is paged; into a pipe it is not.
status=0
python3 "$SOURCE_DIR/tests/e2e/on_terminal.py" "$QUILLON" --board=board /DUMPALL > out.raw 2> err.txt || status=$?
tr -d '\r' < out.raw > out.txt
[[ $status -eq 0 ]] || fail "/DUMPALL on a terminal ended with status $status"
grep -q -- '-- More --' out.txt || fail "/DUMPALL on a terminal is not paged"
run /DUMPALL
[[ $status -eq 0 ]] || fail "/DUMPALL ended with status $status"
grep -q -- '-- More --' out.txt && fail "/DUMPALL into a pipe pauses"

# Absolute paths are file names, not options: the report lands there.
rm -f "$work/abs-report.txt"
run /DUMPALL "$work/abs-report.txt"
[[ $status -eq 0 ]] || fail "/DUMPALL with an absolute path ended with status $status"
cmp -s Report.TXT "$work/abs-report.txt" || fail "/DUMPALL with an absolute path did not write the report there"

# Parse errors: the usage box and code 1.
for words in "/DUMP" "/DUMP 4 /SM" "/SM /DUMPALL"; do
    # shellcheck disable=SC2086
    run $words
    [[ $status -eq 1 ]] || fail "'$words' ended with status $status, expected 1"
    grep -qx '1 - Error: Unknown command.' out.txt || fail "'$words' shows no unknown-command error"
done

# An output file that cannot be created: both lines, then error 50.
run /DUMPALL no-such-dir/r.txt
[[ $status -eq 50 ]] || fail "unwritable report ended with status $status, expected 50"
grep -qx 'Done' out.txt || fail "no Done line before the write error"
grep -qx '32 - Error: Problem opening file to write.' out.txt || fail "no write error line"

# A dump reads the table copy alone: on legacy firmware without a reserved
# SMI buffer, without a compiler for the driver, on a Xen kernel and with a
# firmware that does not answer function 50h, it prints what the sample
# board prints. Any SMI buffer set-up would end with 24h or d7, the kind
# probe with d7, and function 50h would show "Fail to initialize SMBIOS".
# The runs there happen in an empty folder, which must stay empty.
mkdir bare-cwd
for words in "/DUMPALL" "/DUMP 1 4" "/dumpall Bare.txt"; do
    # shellcheck disable=SC2086
    (cd bare-cwd && "$QUILLON" --board=../board $words < /dev/null > ../expected.raw 2> /dev/null) ||
        fail "'$words' on the sample board failed"
    [[ -f bare-cwd/Bare.txt ]] && mv bare-cwd/Bare.txt expected-file.txt
    for settings in "firmware=legacy memory_hole=0 gcc=absent" \
        "memory_hole=0 gcc=absent kernel_release=4.19.0-21-xen-amd64 fault=50h+status=50h"; do
        rm -rf bare
        args=()
        for s in $settings; do args+=(--set "${s//+/ }"); done
        "$MKBOARD" --sample bare "${args[@]}" > mkboard.log 2>&1 || { fail "mkboard $settings"; cat mkboard.log; continue; }
        status=0
        # shellcheck disable=SC2086
        (cd bare-cwd && "$QUILLON" --board=../bare $words < /dev/null > ../out.raw 2> ../err.txt) || status=$?
        tr -d '\r' < out.raw > out.txt
        [[ $status -eq 0 ]] || fail "'$words' on a board with $settings ended with status $status: $(tail -2 out.txt)"
        cmp -s out.raw expected.raw || fail "'$words' on a board with $settings differs from the sample board's"
        if [[ -f expected-file.txt ]]; then
            cmp -s bare-cwd/Bare.txt expected-file.txt || fail "the report file on a board with $settings differs"
            rm -f bare-cwd/Bare.txt
        fi
        [[ -z "$(ls -A bare/root/dev)" ]] || fail "'$words' made a node: $(ls -A bare/root/dev)"
        [[ -z "$(ls -A bare-cwd)" ]] || fail "'$words' left files behind: $(ls -A bare-cwd)"
    done
    rm -f expected-file.txt
done
# Every other command keeps the firmware set-up: a field read there ends with d7.
run_bare() { status=0; "$QUILLON" --board=bare "$@" < /dev/null > out.raw 2> err.txt || status=$?; tr -d '\r' < out.raw > out.txt; }
rm -rf bare
"$MKBOARD" --sample bare --set firmware=legacy > mkboard.log 2>&1 || fail "mkboard legacy"
for words in "/SM" "/DUMPALL /SM" "/ALL"; do
    # shellcheck disable=SC2086
    run_bare $words
    [[ $status -eq 215 ]] || fail "'$words' on legacy firmware ended with status $status, expected 215"
    grep -qx "d7 - Error: System doesn't support." out.txt || fail "'$words' on legacy firmware: no d7 line"
done

if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "dump commands: all checks passed"
