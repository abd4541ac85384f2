#!/usr/bin/env bash
# mkboard --sample: the board's files, its SMBIOS store as dmidecode reads it
# (from smbios.bin and, through its entry point, from physical memory), and
# refusals of bad settings.
set -euo pipefail
source "$(dirname "$0")/skip.bash"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v dmidecode >/dev/null || skip "dmidecode not installed"
WORK=$(mktemp -d "$BUILD_DIR/board_sample.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
B=$WORK/sample

"$MKBOARD" --sample "$B" || fail "mkboard --sample failed"
for f in board.ini smbios.bin flash.bin physmem root/proc/devices root/sys/firmware/acpi/tables/FACP; do
  [ -e "$B/$f" ] || fail "sample board lacks $f"
done
[ "$(stat -c %s "$B/physmem")" = 4294967296 ] || fail "physmem is not 4 GiB"
[ "$(stat -c %s "$B/flash.bin")" = 1048576 ] || fail "flash.bin is not 1 MiB"
[ "$(head -c 23 "$B/flash.bin")" = "QBOARD FLASH BLOCK 0000" ] || fail "flash.bin content not recognisable"
[ "$(stat -c %s "$B/root/sys/firmware/acpi/tables/FACP")" = 244 ] || fail "FADT is not 244 bytes"
# SMI_CMD at byte 48 of the FADT.
[ "$(od -An -tx4 -j48 -N4 "$B/root/sys/firmware/acpi/tables/FACP" | tr -d ' ')" = 000000b2 ] || fail "FADT SMI_CMD is not B2h"

OUT=$(dmidecode --from-dump "$B/smbios.bin") || fail "dmidecode cannot read smbios.bin"
grep -q '^SMBIOS 2.7 present.' <<<"$OUT" || fail "not an SMBIOS 2.7 table"
grep -q '^17 structures occupying' <<<"$OUT" || fail "expected 17 structures"
for want in "0 1" "1 1" "2 2" "3 2" "4 1" "11 1" "12 1" "16 1" "17 1" "22 2" "32 1" "39 2" "127 1"; do
  set -- $want
  got=$(grep -c "^Handle 0x[0-9A-F]*, DMI type $1," <<<"$OUT" || true)
  [ "$got" = "$2" ] || fail "type $1: $got structures, expected $2"
done
grep -q '^Handle 0x0102, DMI type 2,' <<<"$OUT" || fail "no second baseboard at handle 0102h"
grep -q 'Contained Elements: 3' <<<"$OUT" || fail "first chassis has not 3 contained elements"
grep -q 'SKU Number: CH-SKU-1' <<<"$OUT" || fail "chassis SKU behind the contained elements not read"
[ "$(dmidecode --from-dump "$B/smbios.bin" -s system-manufacturer)" = "Quillon Systems" ] || fail "system manufacturer"
dmidecode --from-dump "$B/smbios.bin" 2>&1 | found -i -E 'invalid|checksum|truncated|wrong' && fail "dmidecode complains about the sample"

# With both anchors dmidecode finds the 16-byte aligned _SM3_ in physmem and
# reads the same table from the board's memory.
B2=$WORK/both
"$MKBOARD" --sample "$B2" --set entry_points=both --set smi_port=0xB0 || fail "mkboard --set failed"
grep -q '^smi_port = 0xB0$' "$B2/board.ini" || fail "--set did not replace smi_port"
[ "$(grep -c '^smi_port' "$B2/board.ini")" = 1 ] || fail "--set left two smi_port lines"
strip() { grep -v -E '^(# dmidecode|Reading SMBIOS|Scanning|SMBIOS .* present|Table at|[0-9]+ structures occupying)'; }
diff <(dmidecode --no-sysfs -d "$B2/physmem" | strip) <(dmidecode --from-dump "$B2/smbios.bin" | strip) >/dev/null \
  || fail "physical memory does not hold the store's table"

# Bad settings are refused with one line and no board is made.
for bad in "bogus=1" "fadt=99" "flash_size=123"; do
  if err=$("$MKBOARD" --sample "$WORK/bad" --set "$bad" 2>&1); then fail "mkboard accepted --set $bad"; fi
  [ "$(wc -l <<<"$err")" = 1 ] || fail "--set $bad: not one error line: $err"
  grep -q 'board.ini' <<<"$err" || fail "--set $bad: error does not name board.ini: $err"
  [ ! -e "$WORK/bad" ] || fail "--set $bad left a board behind"
done
if "$MKBOARD" --dump "$WORK/none.bin" "$WORK/bad" 2>/dev/null; then fail "mkboard accepted a missing dump"; fi
if "$MKBOARD" 2>/dev/null; then fail "mkboard without arguments succeeded"; fi
echo "board_sample: ok"
