#!/usr/bin/env bash
# The demo of ./run demo: both tools at work on the bundled sample board.
# Needs QUILLON, TARNFLASH, BOARD (a fresh sample board) and BUILD_DIR.
set -uo pipefail
# Absolute paths, and the programs on the PATH, so the shown commands read as typed.
BOARD=$(realpath "$BOARD"); BUILD_DIR=$(realpath "$BUILD_DIR"); TARNFLASH=$(realpath "${TARNFLASH:-/nonexistent}" 2>/dev/null || true)
export PATH="$(dirname "$(realpath "$QUILLON")"):$PATH"
QUILLON=quillon

step() { printf '\n\033[1m==> %s\033[0m\n' "$*"; }
show() { printf '$ %s\n' "$*"; "$@" </dev/null; printf '[exit status %d]\n' $?; }
q() { show "$QUILLON" --board="$BOARD" "$@"; }

step "quillon without arguments: the usage box (status 0)"
q
step "an unknown option: usage box, the unknown-option line, status 1"
q /XYZ 2>&1 | tail -n 3

step "read the system manufacturer and serial number"
q /SM
q /SS
step "write them, then read them back"
q /SM "Quillon Demo Works"
q /SS DEMO-SN-42
q /SM
step "an independent reader agrees: dmidecode on the board's SMBIOS store"
show dmidecode --from-dump "$BOARD/smbios.bin" -s system-manufacturer
show dmidecode --from-dump "$BOARD/smbios.bin" -s system-serial-number

step "baseboard fields by handle, chassis type, an OEM string, a generated UUID"
q /BMH 0002
q /CT
q /OS
q /OS 1 "Rehearsed on a board"
q /SU AUTO
show dmidecode --from-dump "$BOARD/smbios.bin" -s system-uuid

step "list every editable field into a file"
(cd "$BUILD_DIR" && q /ALL demo-all.txt)
head -n 12 "$BUILD_DIR/demo-all.txt" 2>/dev/null

step "save every field to a configuration file, edit one value, check what a replay would change, replay it"
cd "$BUILD_DIR"
rm -f demo.dms
q /DMS "$BUILD_DIR/demo.dms"
if [ -f demo.dms ]; then
  sed -i 's/^SerialNum = DEMO-SN-42/SerialNum = REPLAYED-SN-7/' demo.dms
  echo "edited: $(grep -a -m1 'REPLAYED' demo.dms | tr -d '\r')"
  q /CHECK demo.dms
  q demo.dms
  show dmidecode --from-dump "$BOARD/smbios.bin" -s system-serial-number
  q /CHECK demo.dms
fi

step "the same fields and table for programs: /JSON"
show "$QUILLON" --board="$BOARD" /JSON /SM /SS 2>/dev/null
q /JSON /DUMPALL "$BUILD_DIR/demo-dump.json" 2>/dev/null
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("structures in the JSON dump:", len(d["structures"]), "- first:", d["structures"][0]["title"])' \
  "$BUILD_DIR/demo-dump.json" 2>/dev/null || true

step "dump types 0, 1 and 3 decoded"
q /DUMP 0 1 3 | head -n 40
step "dump the whole table into a file"
q /DUMPALL demo-dump.txt
grep -c '^\[Type' "$BUILD_DIR/demo-dump.txt" 2>/dev/null | sed 's/^/structures dumped: /'

step "a dump needs only the table: on a board with legacy firmware a field read ends with 215, the dump works"
legacy="$BUILD_DIR/demo-legacy-board"
rm -rf "$legacy"
mkboard --sample "$legacy" --set firmware=legacy >/dev/null
show "$QUILLON" --board="$legacy" /SM
show "$QUILLON" --board="$legacy" /DUMP 1

if [ -x "${TARNFLASH:-}" ] && [ -f "$BUILD_DIR/fixtures/bios.bin" ]; then
  run32() { if [ -n "$(command -v qemu-i386-static)" ]; then qemu-i386-static "$@"; else "$@"; fi; }
  step "tarnflash: flash a new BIOS image through the library it carries"
  printf '$ tarnflash --board=%s -i bios.bin\n' "$BOARD"
  run32 "$(realpath "$TARNFLASH")" --board="$BOARD" -i "$BUILD_DIR/fixtures/bios.bin" </dev/null; echo "[exit status $?]"
  step "read the flash back into a file and compare"
  out="$BUILD_DIR/demo-readback.bin"; rm -f "$out"
  printf '$ tarnflash --board=%s -l bioslib.dll -o readback.bin\n' "$BOARD"
  run32 "$(realpath "$TARNFLASH")" --board="$BOARD" -l "$BUILD_DIR/fixtures/bioslib.dll" -o "$out" </dev/null; echo "[exit status $?]"
  if cmp -s "$out" "$BOARD/flash.bin"; then echo "read-back equals the board's flash.bin"; else echo "read-back differs from flash.bin"; fi
fi
