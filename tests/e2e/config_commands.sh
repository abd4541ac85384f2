#!/usr/bin/env bash
# The whole-table commands on the sample board: /ALL to the screen and into a
# file, /DMS, the argument-count rules, files that cannot be created, and
# replays of malformed files (nothing written), failing keys (status 214),
# and the "/SMI:" port check.
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

new_board

# /ALL on a terminal: every field, page pauses, handle rows once per structure.
label="/ALL screen"
last_args="/ALL on a terminal"
qterm /ALL
[ "$rc" = 0 ] || fail "/ALL on a terminal: status $rc"
has_line "(/SM)System manufacture      R    Done   \"Quillon Systems\""
has_line "(/PCH)Power Cur. Probe Hand. R    Done   \"FFFFh\""
grep -q -- '-- More --' "$work/out" || fail "no page pause"
[ "$(grep -c '^BaseBoardHandle = ' "$work/out")" = 2 ] || fail "baseboard handle rows: $(grep -c '^BaseBoardHandle = ' "$work/out")"
[ "$(grep -c '^(/BM)' "$work/out")" = 1 ] || fail "plain baseboard rows listed more than once"
lacks_text "(/U)"
lacks_text "(/O)"
sed -n '/^(\/IV)/,$p' "$work/out" | grep -v -- '-- More --' >"$work/screen.txt"
cp "$work/out" "$work/all_pages.txt"

# q at the first prompt ends the listing there, the status unchanged.
label="/ALL quit"
last_args="/ALL on a terminal, q at the prompt"
QTERM_KEY=q qterm /ALL
[ "$rc" = 0 ] || fail "/ALL ended with q: status $rc"
[ "$(tail -n 1 "$work/out")" = "-- More --" ] || fail "/ALL ended with q: printed on after the prompt: $(tail -n 1 "$work/out")"
grep -qx 'on_terminal: 1 keys' "$work/err" || fail "/ALL ended with q: $(grep on_terminal "$work/err")"
cmp -s "$work/out" <(head -n "$(wc -l <"$work/out")" "$work/all_pages.txt") ||
    fail "/ALL ended with q: the first page differs from the full listing's"
[ "$(wc -l <"$work/out")" -lt "$(wc -l <"$work/all_pages.txt")" ] || fail "/ALL ended with q: nothing was left out"

# /ALL into a relative file: the same lines, "Creating ... Done".
label="/ALL file"
qin /ALL list.txt
expect_status 0
has_line "Creating \"list.txt\" file... ... Done"
[ -f "$work/list.txt" ] || fail "list.txt not written"
tr -d '\r' <"$work/list.txt" | sed -n '/^(\/IV)/,$p' >"$work/file.txt"
cmp -s "$work/screen.txt" "$work/file.txt" || fail "file listing differs from the screen: $(diff "$work/screen.txt" "$work/file.txt" | head -4 | tr '\n' ' ')"
lacks_text "-- More --"

# An absolute path is a file name (its case kept), not an option.
label="absolute paths"
mkdir -p "$work/Abs Dir"
run 0 /ALL "$work/Abs Dir/list.txt"
has_line "Creating \"$work/Abs Dir/list.txt\" file... ... Done"
cmp -s "$work/list.txt" "$work/Abs Dir/list.txt" || fail "/ALL into an absolute path differs from the relative one"
# A path is a file name only where a command takes one: after a field
# option it is an unknown word, and nothing is written.
keep_store
run 1 /SS "/SN/7"
has_line "Unknown command or option : /SN/7"
lacks_text "(/SS)"
store_unchanged
run 0 /SS SN-7
run 0 /DMS "$work/Abs Dir/Line.dms"
[ -f "$work/Abs Dir/Line.dms" ] || fail "/DMS did not write the absolute path"
sed -i 's|^SerialNum = SN-7\r$|SerialNum = ABS-REPLAY\r|' "$work/Abs Dir/Line.dms"
run 0 "$work/Abs Dir/Line.dms"
has_line "Updating system serial number...Done"
[ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-serial-number)" = ABS-REPLAY ] ||
    fail "replay of an absolute path did not write the serial number"
# One leading "/" and nothing more is still an option word.
run 1 /ALL /abs.txt
has_line "Unknown command or option : /ABS.TXT"

# Argument counts.
label="counts"
for words in "/ALL a b" "/DMS a b" "/SM /ALL" "/SM /DMS" "cfg.dms /SM" "/DUMP 1 /ALL"; do
    # shellcheck disable=SC2086
    qin $words
    expect_status 1
done
qin /SM /ALL
has_line "Unknown command or option : /ALL"
qin /ALL /SM
expect_status 0
[ "$(grep -c '^(/SM)System manufacture ' "$work/out")" = 2 ] || fail "/ALL /SM does not list and then read /SM"

# Output files that cannot be created: status 50 after the "Creating" text.
label="unwritable"
for cmd in /ALL /DMS; do
    qin "$cmd" no-such-dir/out.txt
    expect_status 50
    has_line "Creating \"no-such-dir/out.txt\" file... ... 32 - Error: Problem opening file to write."
done

# /DMS alone writes Config.dms in the current directory.
label="/DMS"
rm -f "$work/Config.dms"
qin /DMS
expect_status 0
has_line "Creating \"Config.dms\" file... ... Done"
[ -f "$work/Config.dms" ] || fail "Config.dms not created"
head -c 8 "$work/Config.dms" | cmp -s - <(printf '[BIOS]\r\n') || fail "Config.dms does not start with [BIOS] CR LF"

# Replays that write nothing.
label="malformed"
keep_store
printf '[BIOS]\r\nVersion = changed\r\n\r\n[System]\r\nManufacturer = changed\r\n# comment\r\n' >"$work/bad.dms"
qin bad.dms
expect_status 255
store_unchanged
lacks_text "Updating"
grep -qxF 'bad.dms: line 6: line not accepted here: "# comment" (neither a section header nor a key line); nothing was written' "$work/err" ||
    fail "stderr: $(cat "$work/err")"
{ printf '[BIOS]\r\nVersion = '; head -c 600 /dev/zero | tr '\0' 'x'; printf '\r\n'; } >"$work/long.dms"
qin long.dms
expect_status 255
store_unchanged
grep -q 'long.dms: line 2: line longer than 511 characters' "$work/err" || fail "stderr: $(cat "$work/err")"
# Files without any line end: refused whole, status 255, nothing written.
for form in 'CR only:[BIOS]\rVersion = changed\r' 'no line end:[BIOS]'; do
    printf "${form#*:}" >"$work/noend.dms"
    qin noend.dms
    expect_status 255
    store_unchanged
    lacks_text "Updating"
    grep -qxF 'noend.dms: no line ends (lines must end in LF or CR LF; CR alone is not one); nothing was written' \
        "$work/err" || fail "${form%%:*}: stderr: $(cat "$work/err")"
done
qin missing.dms
expect_status 48
has_line "Error opening  missing.dms"
has_line "30 - Error: Problem opening file for reading."
store_unchanged

# LF line ends (and a last line without one) replay like CR LF.
label="LF replay"
printf '[BIOS]\nVersion = LF-Version\n\n[System]\nSKUNum = LF-SKU' >"$work/lf.dms"
qin lf.dms
expect_status 0
has_line "Updating BIOS version...Done"
has_line "Updating system SKU number...Done"
[ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -s bios-version)" = LF-Version ] || fail "LF replay: BIOS version"
[ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-sku-number)" = LF-SKU ] || fail "LF replay: last line"
keep_store
# A key that fails: the rest is written, the run ends with 214.
label="failed key"
printf '[PowerSupply]\r\nHandle = 0999\r\nLocation = nowhere\r\n[BIOS]\r\nVersion = After-Failure\r\n' >"$work/fail.dms"
qin fail.dms
expect_status 214
has_line "Updating PowerSupply Location...Failed"
has_line "Updating BIOS version...Done"
has_line "d6 - Error: DMI Data write failed."
[ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -s bios-version)" = After-Failure ] || fail "BIOS version not written"

# The "/SMI:" port: hexadecimal digits in any case, anything else refused.
label="/SMI:"
run 0 /smi:b2 /IV
has_line "(/IV)BIOS version            R    Done   \"After-Failure\""
for word in /SMI:B2X /SMI:; do
    keep_store
    run 1 "$word" /IV Changed
    has_line "Error: Unknown SMI Port ${word#/SMI:}"
    lacks_text "(/IV)"
    store_unchanged
done

# /ALL after a write to one of two power supplies: each supply's strings are
# its own, as dmidecode reads them from the store.
label="/ALL after a write"
new_board
run 0 /PL 0127 "Spare bay"
run 0 /ALL
for handle in 0027 0127; do
    want=$("$DMIDECODE" --from-dump "$B/smbios.bin" -t 39 | sed -n "/^Handle 0x$handle,/,/^\$/s/^\tLocation: //p")
    got=$(sed -n "/^SystemPowerSupplyHandle = \"${handle}h\"/,/^SystemPowerSupplyHandle/s/^(\/PL)Power Location          R    Done   \"\(.*\)\"\$/\1/p" "$work/out")
    [ -n "$want" ] && [ "$got" = "$want" ] || fail "supply $handle: /ALL shows '$got', dmidecode '$want'"
done
[ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -t 39 | grep -c 'Location: Spare bay')" = 1 ] || fail "the write did not land in one supply"

finish
