#!/usr/bin/env bash
# A synthetic SMBIOS 3.x table larger than 64 KiB on a board: the sample's
# structures behind a _SM3_ entry point, with about 90 KiB of OEM-specific
# structures between type 0 and the rest, so every field the commands touch
# lies beyond the first 64 KiB. Read, write, /ALL, /DMS and its replay, and
# the dump, with the entry point in the BIOS segment and in high memory.
set -euo pipefail
source "$(dirname "$0")/smbios3_lib.bash"

# big_store SAMPLE_BIN OUT: the sample's table grown past 64 KiB behind a 3.2 _SM3_ entry point.
big_store() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
length = struct.unpack_from('<H', data, 0x16)[0]
table = data[0x20:0x20 + length]
def next_structure(t, p):
    q = p + t[p + 1]
    while t[q:q + 2] != b'\0\0':
        q += 1
    return q + 2
first = next_structure(table, 0)            # the type 0 structure stays first
filler = b''
for i in range(800):                        # type 200, 4 formatted bytes, one string
    filler += bytes([200, 4]) + struct.pack('<H', 0x2000 + i) + (b'OEM filler %04d ' % i) + b'.' * 90 + b'\0\0'
table = table[:first] + filler + table[first:]
ep = bytearray(b'_SM3_' + bytes(19))
ep[6] = 0x18; ep[7] = 3; ep[8] = 2; ep[9] = 0; ep[10] = 1
struct.pack_into('<I', ep, 0x0C, len(table))
struct.pack_into('<Q', ep, 0x10, 0x20)
ep[5] = (-sum(ep)) & 0xFF
open(sys.argv[2], 'wb').write(bytes(ep) + bytes(8) + table)
PY
}

"$MKBOARD" --sample "$WORK/sample" >/dev/null
big_store "$WORK/sample/smbios.bin" "$WORK/big.bin"
size=$(( $(stat -c %s "$WORK/big.bin") - 32 ))
[ "$size" -gt 81920 ] || { echo "FAIL: the synthetic table has only $size bytes"; exit 1; }

for places in segment efi; do
  label=$places
  B=$WORK/board-$places
  "$MKBOARD" --dump "$WORK/big.bin" "$B" --set entry_points=store --set "entry_point_places=$places" >/dev/null ||
    { fail "mkboard refused the $size-byte 3.x table"; continue; }

  q "$B" /SM
  [ "$rc" = 0 ] && grep -q '"Quillon Systems"' "$WORK/out" || fail "/SM read: status $rc, $(tail -n 1 "$WORK/out")"

  q "$B" /DUMPALL dump.txt
  tr -d '\r' <"$WORK/dump.txt" >"$WORK/dump.lf" 2>/dev/null || true
  [ "$(grep -c '^\[Type 200\]' "$WORK/dump.lf")" = 800 ] || fail "/DUMPALL does not show the 800 filler structures"
  grep -q '^\[Type 127\]' "$WORK/dump.lf" || fail "/DUMPALL stops before the end-of-table structure"
  grep -q "^ Data : $size bytes\$" "$WORK/dump.lf" || fail "/DUMPALL entry point lacks the maximum table size $size"
  grep -q '"Quillon Systems"' "$WORK/dump.lf" || fail "/DUMPALL lacks the type 1 beyond 64 KiB"

  q "$B" /SM "Big Table Maker"
  [ "$rc" = 0 ] || fail "/SM write ended with $rc: $(tail -n 2 "$WORK/out")"
  [ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-manufacturer)" = "Big Table Maker" ] ||
    fail "the write did not reach the store"
  q "$B" /SM
  grep -q '"Big Table Maker"' "$WORK/out" || fail "the written value does not read back after power-on"

  q "$B" /ALL
  [ "$rc" = 0 ] || fail "/ALL ended with $rc"
  grep -q 'Big Table Maker' "$WORK/out" || fail "/ALL does not list the system manufacturer"
  [ "$(grep -c '/PBL' "$WORK/out" || true)" -ge 2 ] || fail "/ALL does not list both batteries beyond 64 KiB"

  rm -f "$WORK/big.dms"
  q "$B" /DMS big.dms
  [ "$rc" = 0 ] && [ -s "$WORK/big.dms" ] || { fail "/DMS ended with $rc"; continue; }
  grep -q $'^Manufacturer = Big Table Maker\r$' "$WORK/big.dms" || fail "/DMS lacks the system manufacturer"
  sed -i 's/^Manufacturer = Big Table Maker\r$/Manufacturer = Replayed Maker\r/' "$WORK/big.dms"
  q "$B" big.dms
  [ "$rc" = 0 ] || fail "replay ended with $rc: $(grep -i 'fail' "$WORK/out" | head -n 2)"
  [ "$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-manufacturer)" = "Replayed Maker" ] ||
    fail "the replay did not reach the store"
  [ "$(( $(stat -c %s "$B/smbios.bin") - 32 ))" -gt 65535 ] || fail "the store shrank below 64 KiB"
done

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "3.x table of $size bytes on segment and efi boards: read, write, /ALL, dump, /DMS and replay"
