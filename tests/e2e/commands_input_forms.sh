#!/usr/bin/env bash
# quillon takes input only in the forms it documents. Configuration lines
# that are not a whole key, its separator and a value of the field's form
# are refused before anything is written (status 255, the line and the
# reason on standard error); the forms it takes write exactly the value.
# A path after a field option, a string number beyond the strings present,
# a dump type word that names no type, /JSON with what it cannot render and
# files that cannot be read all end with their reason, the board unchanged.
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

view() { "$DMIDECODE" --from-dump "$B/smbios.bin" 2>/dev/null | grep -vE '^# dmidecode|^Reading SMBIOS/DMI'; }
keep_view() { view >"$work/view.kept"; }
view_unchanged() { view | cmp -s - "$work/view.kept" || fail "dmidecode sees a change: $last_args"; }

# Lines and values refused whole: TEXT (printf %b) and the reason.
new_board
label="refused lines"
keep_view
while IFS='|' read -r text line reason; do
    [ -n "$text" ] || continue
    printf '%b' "$text" >"$work/bad.dms"
    qin bad.dms
    expect_status 255
    lacks_text "Updating"
    shown=$(printf '%b' "$text" | sed -n "${line}p" | tr -d '\r' | sed 's/\xEF\xBB\xBF/\\xEF\\xBB\\xBF/')
    grep -qxF "bad.dms: line $line: line not accepted here: \"$shown\" ($reason); nothing was written" "$work/err" ||
        fail "$text: $(grep -v '^Emulated' "$work/err")"
    view_unchanged
done <<'CASES'
[System]\r\nSerialNumber = ABC\r\n|2|"SerialNumber" is not a key of [System]
[System]\r\nManufacturerX = v\r\n|2|"ManufacturerX" is not a key of [System]
[System]\r\nProduct = ok\r\nManufacturer Quillon\r\n|3|no "=" after the key "Manufacturer"
[Chassis]\r\nChassisType = 0x03\r\n|2|ChassisType takes a hexadecimal number of at most 2 digits
[Chassis]\r\nChassisType = 103\r\n|2|ChassisType takes a hexadecimal number of at most 2 digits
[Chassis]\r\nChassisOEM = 12345678G\r\n|2|ChassisOEM takes a hexadecimal number of at most 8 digits
[PowerSupply]\r\nHandle = 0027\r\nMaxPowerCap = 10000\r\n|3|MaxPowerCap takes a hexadecimal number of at most 4 digits
[PowerSupply]\r\nHandle = 12345\r\n|2|Handle takes a hexadecimal handle of at most 4 digits
[System]\r\nUUID = 0011\r\n|2|UUID takes 32 hexadecimal digits
\xEF\xBB\xBF[System]\r\nProduct = x\r\n|1|the file begins with a UTF-8 byte-order mark (bytes EF BB BF); save it without one
CASES

# A section whose structure the table lacks: the sample's type 4 made an OEM type.
label="absent structure"
patch_store "$B" 0x0004 0 0x84
keep_view
printf '[Processor]\r\nSerialNum = x\r\n' >"$work/bad.dms"
qin bad.dms
expect_status 255
grep -qxF 'bad.dms: line 2: line not accepted here: "SerialNum = x" (the table has no type 4 structure, so [Processor] takes no keys); nothing was written' \
    "$work/err" || fail "stderr: $(grep -v '^Emulated' "$work/err")"
view_unchanged

# The forms taken: blanks of any number around "=", the saved form keeping
# the value's own leading blanks, numbers with leading zeros.
new_board
label="accepted forms"
printf '[System]\r\nManufacturer=Quillon Systems X\r\nProduct  =  Board P\r\nFamily\t=\tFam\r\nVersion =  two blanks\r\nSKUNum=eq\r\n[Chassis]\r\nChassisType = 0004\r\n' \
    >"$work/ok.dms"
qin ok.dms
expect_status 0
has_line "Replay: 6 changed, 0 unchanged, 0 failed"
dmi_has 0x0001 "Manufacturer: Quillon Systems X"
dmi_has 0x0001 "Product Name: Board P"
dmi_has 0x0001 "Family: Fam"
dmi_has 0x0001 "SKU Number: eq"
dmi_has 0x0003 "Type: Low Profile Desktop"
python3 - "$B/smbios.bin" <<'PY' || fail "the saved form's value lost its leading blank"
import sys
sys.exit(0 if b"\0 two blanks\0" in open(sys.argv[1], "rb").read() else 1)
PY

# A path is a value nowhere: after a field option it is an unknown word.
label="path after a field option"
keep_view
for words in "/SM /tmp/x" "/BMH 2 /tmp/x" "/OS 1 /tmp/x"; do
    # shellcheck disable=SC2086
    qin $words
    expect_status 1
    grep -q '^Unknown command or option : ' "$work/out" || fail "no unknown-option line: $words"
    lacks_text " W "
    view_unchanged
done

# A count byte claiming more strings than the set holds: the string number
# is checked against the strings present.
label="string count byte claims more"
patch_store "$B" 0x000B 4 5
keep_view
run 214 /OS 5 five
has_line '(/OS)OEM string              W   Failed  "5" "five" '
grep -qxF "(/OS) string 5 does not exist: the type 11 structure holds 3 (its count byte says 5); nothing was written" \
    "$work/err" || fail "stderr: $(grep -v '^Emulated' "$work/err")"
view_unchanged
run 0 /OS 3 third
dmi_has 0x000B "String 3: third"

# Dump types: decimal numbers and dmidecode's type words.
new_board
label="dump type words"
# The titles come in the order of the types, one block per type (a type the
# table lacks is named and said to be absent); each structure of the types,
# as dmidecode counts them, is dumped.
while read -r word types; do
    run 0 /DUMP "$word"
    got=$(sed -nE 's/^\[Type ([0-9]{3})\] --.*/\1/p' "$work/out" | sed -E 's/^0+([0-9])/\1/' | uniq | tr '\n' ' ')
    [ "$got" = "$types " ] || fail "/DUMP $word dumped the types [$got], not [$types]"
    # shellcheck disable=SC2046,SC2086
    present=$("$DMIDECODE" --from-dump "$B/smbios.bin" $(printf -- '-t %s ' $types) 2>/dev/null | grep -c '^Handle ' || true)
    dumped=$(grep -c '^\[Type ' "$work/out" || true)
    absent=$(grep -c "^The type doesn't exist in SMBIOS" "$work/out" || true)
    [ "$((dumped - absent))" = "$present" ] || fail "/DUMP $word: $((dumped - absent)) structures, dmidecode $present"
done <<'WORDS'
system 1 12 15 23 32
BIOS 0 13
baseboard 2 10 41
memory 5 6 16 17
017 17
WORDS
for word in 0x11 256 -1 systemx 1.5; do
    run 1 /DUMP "$word"
    grep -q "is not a structure type: give a number from 0 to 255 or one of bios, system, baseboard, chassis, processor, memory, cache, connector, slot.$" \
        "$work/out" || fail "/DUMP $word: no message naming the word"
    lacks_text "[Type "
done

# /JSON with what it cannot render: one refusal wherever the word stands.
label="JSON refusals"
printf '[System]\r\nProduct = J\r\n' >"$work/j.dms"
keep_view
while IFS='|' read -r words what; do
    # shellcheck disable=SC2086
    qin $words
    expect_status 1
    grep -qxF "Error: /JSON renders /ALL, /DUMP, /DUMPALL, /CHECK and field reads, $what; nothing was done." \
        "$work/err" || fail "$words: $(grep -v '^Emulated' "$work/err")"
    [ ! -s "$work/out" ] || fail "$words: printed $(head -c 200 "$work/out")"
    view_unchanged
done <<'WORDS'
/JSON /DMS|not /DMS
/DMS /json|not /DMS
/JSON j.dms|not a replay of a configuration file
j.dms /JSON|not a replay of a configuration file
/JSON /SS /SM x|not a write (/SM)
/SM x /JSON|not a write (/SM)
/JSON|and none was given
/JSON /gendrv OUTPUT=kit|not /GENDRV
/makedrv /JSON|not /MAKEDRV
WORDS
[ ! -e "$work/kit" ] && [ -z "$(find "$work" -maxdepth 1 -name '*.ko')" ] || fail "a driver was built"

# Files that are not read: the reason and a status of their own.
label="not read"
mkfifo "$work/fifo.dms"
for words in "missing.dms|48|30 - Error: Problem opening file for reading." \
    "/CHECK missing.dms|48|30 - Error: Problem opening file for reading." \
    "fifo.dms|49|31 - Error: Problem reading file." "/CHECK fifo.dms|49|31 - Error: Problem reading file."; do
    IFS='|' read -r args status line <<<"$words"
    # shellcheck disable=SC2086
    qin $args
    expect_status "$status"
    has_line "$line"
    grep -qE '^(missing|fifo)\.dms: (cannot be opened \(No such file or directory\)|is not a regular file); not read, nothing was written$' \
        "$work/err" || fail "$args: $(grep -v '^Emulated' "$work/err")"
    lacks_text "write failed"
done
view_unchanged

finish
