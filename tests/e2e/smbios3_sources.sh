#!/usr/bin/env bash
# Boards whose firmware keeps no _SM_ in the BIOS segment: only _SM3_ there,
# only an EFI system table naming entry points in high memory, only the
# kernel's sysfs copies, and the real 3.x dump without a synthesized 2.x
# entry point. quillon reads and writes through each, and the dump's
# entry-point section names the source.
set -euo pipefail
source "$(dirname "$0")/smbios3_lib.bash"

# The anchors in the board's F0000h segment, e.g. "_SM3_" or "_SM_ _SM3_".
segment_anchors() {
  dd if="$1/physmem" bs=4096 skip=240 count=16 2>/dev/null | grep -a -o -E '_SM3?_' | sort -u | tr '\n' ' ' | sed 's/ $//'
}

# The structures of a whole-table dump, without the entry-point section.
structures() { sed -n '/^\[Type /,$p' "$1"; }

# store kind | entry_points | entry_point_places | anchors in F0000h | source line in the dump
cases=$(cat <<'EOF_CASES'
sample3|store|segment|_SM3_|BIOS segment, _SM3_ at 000F4A40h
sample3|store|efi||EFI system table, SMBIOS3=7E100000h
sample3|both|efi||EFI system table, SMBIOS3=7E100000h
sample2|store|efi||EFI system table, SMBIOS=7E100040h
sample3|store|sysfs||/sys/firmware/dmi/tables
sample2|store|sysfs||/sys/firmware/dmi/tables
sample3|store|efi,sysfs||EFI system table, SMBIOS3=7E100000h
sample2|both|segment,efi,sysfs|_SM3_ _SM_|
EOF_CASES
)

# A 3.x store of the sample: its table behind a _SM3_ entry point.
"$MKBOARD" --sample "$WORK/sample" >/dev/null
cp "$WORK/sample/smbios.bin" "$WORK/sample2.bin"
python3 - "$WORK/sample2.bin" "$WORK/sample3.bin" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
table = data[0x20:0x20 + struct.unpack_from('<H', data, 0x16)[0]]
ep = bytearray(b'_SM3_' + bytes(19))
ep[6] = 0x18; ep[7] = 3; ep[8] = 3; ep[10] = 1
struct.pack_into('<I', ep, 0x0C, len(table))
struct.pack_into('<Q', ep, 0x10, 0x20)
ep[5] = (-sum(ep)) & 0xFF
open(sys.argv[2], 'wb').write(bytes(ep) + bytes(8) + table)
PY
"$DMIDECODE" --from-dump "$WORK/sample3.bin" 2>&1 | grep 'SMBIOS 3.3.0 present' >/dev/null || { echo "FAIL: the 3.x sample store is not valid"; exit 1; }

n=0
while IFS='|' read -r store entry_points places anchors source; do
  n=$((n + 1))
  label="$store $entry_points $places"
  B=$WORK/board$n
  "$MKBOARD" --dump "$WORK/$store.bin" "$B" --set "entry_points=$entry_points" --set "entry_point_places=$places" >/dev/null ||
    { fail "mkboard"; continue; }
  [ "$(segment_anchors "$B")" = "$anchors" ] || fail "BIOS segment anchors '$(segment_anchors "$B")', expected '$anchors'"
  case $places in *efi*) [ -s "$B/root/sys/firmware/efi/systab" ] || fail "no EFI system table" ;;
                  *) [ ! -e "$B/root/sys/firmware/efi/systab" ] || fail "an EFI system table nobody asked for" ;; esac
  case $places in *sysfs*) [ -s "$B/root/sys/firmware/dmi/tables/DMI" ] || fail "no sysfs DMI file" ;;
                  *) [ ! -e "$B/root/sys/firmware/dmi/tables/DMI" ] || fail "a sysfs DMI file nobody asked for" ;; esac

  q "$B" /SM
  [ "$rc" = 0 ] && grep -q '"Quillon Systems"' "$WORK/out" || fail "/SM read: status $rc, $(tail -n 1 "$WORK/out")"

  q "$B" /DUMPALL dump.txt
  tr -d '\r' <"$WORK/dump.txt" >"$WORK/dump.lf"
  if [ -n "$source" ]; then
    grep -A1 '^ Name : Entry Point Source ' "$WORK/dump.lf" | grep -xF " Data : $source" >/dev/null ||
      fail "dump names the source as '$(grep -A1 'Entry Point Source' "$WORK/dump.lf" | tail -n 1)', expected '$source'"
  else
    grep -q 'Entry Point Source' "$WORK/dump.lf" && fail "a source line on a board with _SM_ in the segment"
  fi
  structures "$WORK/dump.lf" >"$WORK/structures.$n"
  cmp -s "$WORK/structures.1" "$WORK/structures.$n" || fail "the structures dump differently from the first board"

  q "$B" /SP "Written Through $n"
  [ "$rc" = 0 ] || fail "/SP write ended with $rc"
  [ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-product-name)" = "Written Through $n" ] || fail "write not in the store"
  q "$B" /SP
  grep -q "\"Written Through $n\"" "$WORK/out" || fail "the write does not read back after power-on"
done <<<"$cases"

# An unknown place is refused in one line, the board unchanged.
label="bad place"
set +e
"$MKBOARD" --sample "$WORK/bad" --set entry_point_places=segment,rom >/dev/null 2>"$WORK/err"
status=$?
set -e
[ "$status" != 0 ] && grep -q 'entry_point_places' "$WORK/err" || fail "entry_point_places=segment,rom was accepted"

# The real 3.x dumps on boards without the synthesized _SM_: the same
# structures as with it, and the same reads.
shopt -s nullglob
for dump in "${SHARED_DIR:-/nonexistent}"/smbios-dumps/*.bin; do
  [ "$(head -c 5 "$dump")" = "_SM3_" ] || continue
  label=${dump##*/}
  for ep in both store; do
    "$MKBOARD" --dump "$dump" "$WORK/real-$ep" --set "entry_points=$ep" >/dev/null
    q "$WORK/real-$ep" /DUMPALL "real-$ep.txt"
    [ "$rc" = 0 ] || fail "/DUMPALL with entry_points=$ep ended with $rc"
    q "$WORK/real-$ep" /SM
    cp "$WORK/out" "$WORK/real-$ep.sm"
  done
  [ "$(segment_anchors "$WORK/real-store")" = "_SM3_" ] || fail "the store board shows $(segment_anchors "$WORK/real-store")"
  cmp -s <(tr -d '\r' <"$WORK/real-both.txt" | structures /dev/stdin) <(tr -d '\r' <"$WORK/real-store.txt" | structures /dev/stdin) ||
    fail "the structures dump differently without the _SM_ anchor"
  want=$("$DMIDECODE" --from-dump "$dump" -s system-manufacturer)
  grep -qF "\"$want\"" "$WORK/real-store.sm" || fail "/SM without _SM_ does not read '$want'"
  grep -q '^ Data : _SM3_' <(tr -d '\r' <"$WORK/real-store.txt") || fail "the dump does not show the _SM3_ entry point"
  rm -rf "$WORK"/real-*
done

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "$n placements and the real 3.x dumps: read, write and dump through every source"
