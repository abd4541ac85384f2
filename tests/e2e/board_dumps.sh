#!/usr/bin/env bash
# Boards made from the real machines' dumps: the store is the dump itself
# (dmidecode reads both alike), and a 3.x dump also gets a 2.x entry point
# in the BIOS segment of physical memory.
set -euo pipefail
source "$(dirname "$0")/skip.bash"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v dmidecode >/dev/null || skip "dmidecode not installed"
DUMPS=${SHARED_DIR:-}/smbios-dumps
[ -n "${SHARED_DIR:-}" ] && [ -d "$DUMPS" ] || skip "no shared dumps"
WORK=$(mktemp -d "$BUILD_DIR/board_dumps.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
strip() { grep -v -E '^(# dmidecode|Reading SMBIOS|Scanning|Table at)'; }

count=0
for dump in "$DUMPS"/*.bin; do
  name=$(basename "$dump" .bin)
  B=$WORK/$name
  "$MKBOARD" --dump "$dump" "$B" || fail "$name: mkboard --dump failed"
  cmp -s "$dump" "$B/smbios.bin" || fail "$name: smbios.bin differs from the dump"
  diff <(dmidecode --from-dump "$B/smbios.bin" | strip) <(dmidecode --from-dump "$dump" | strip) >/dev/null \
    || fail "$name: dmidecode reads the board differently from the dump"
  if [ "$(head -c 5 "$dump")" = "_SM3_" ]; then
    grep -q '^entry_points = both$' "$B/board.ini" || fail "$name: 3.x dump without entry_points = both"
    [ "$(dd if="$B/physmem" bs=1 skip=$((0xF4A63)) count=4 status=none)" = "_SM_" ] \
      || fail "$name: no _SM_ beside _SM3_ in the BIOS segment"
    diff <(dmidecode --no-sysfs -d "$B/physmem" | strip | grep -v 'present\.$') \
         <(dmidecode --from-dump "$dump" | strip | grep -v 'present\.$') >/dev/null \
      || fail "$name: physical memory does not hold the dump's table"
  else
    grep -q '^entry_points = store$' "$B/board.ini" || fail "$name: 2.x dump should keep its own entry point"
    [ "$(dd if="$B/physmem" bs=1 skip=$((0xF4A40)) count=5 status=none | tr -d '\0')" = "" ] \
      || fail "$name: a 2.x dump got an _SM3_ it did not ask for"
  fi
  count=$((count + 1))
done
[ "$count" -gt 0 ] || skip "no dumps in $DUMPS"
echo "board_dumps: $count boards ok"
