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

step "a line that is not a whole key of its section is refused before anything is written"
printf '[System]\r\nSerialNumber = ABC\r\n' >"$BUILD_DIR/demo-bad.dms"
echo "file: [System] / SerialNumber = ABC"
q /CHECK demo-bad.dms
q demo-bad.dms
show dmidecode --from-dump "$BOARD/smbios.bin" -s system-serial-number

step "the same fields and table for programs: /JSON"
show "$QUILLON" --board="$BOARD" /JSON /SM /SS 2>/dev/null
q /JSON /DUMPALL "$BUILD_DIR/demo-dump.json" 2>/dev/null
python3 - "$BUILD_DIR/demo-dump.json" <<'EOF2'
import json, sys
d = json.load(open(sys.argv[1]))
print("JSON format version", d["version"], "-", len(d["structures"]), "structures, problems:", len(d["problems"]))
s = next(s for s in d["structures"] if s["type"] == 1)
print("type 1,", s["name"], "handle", s["handle_text"] + ":", "serial_number =", json.dumps(s["fields"]["serial_number"]["value"]))
EOF2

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

  # The library is a suspect: tarnflash judges the part by its own read.
  FX="$BUILD_DIR/fixtures"
  if [ -f "$FX/hostile_lie_readback.dll" ] && [ -f "$FX/hostile_loop.dll" ]; then
    step "a library that reports success without flashing: tarnflash's own read of the part decides, and the old BIOS goes back"
    suspect="$BUILD_DIR/demo-suspect-board"
    rm -rf "$suspect" && mkboard --sample "$suspect" >/dev/null && cp "$suspect/flash.bin" "$BUILD_DIR/demo-part-before.bin"
    printf '$ tarnflash --board=%s -l hostile_lie_readback.dll -i bios.bin -b before.bin\n' "$suspect"
    run32 "$(realpath "$TARNFLASH")" --board="$suspect" -l "$FX/hostile_lie_readback.dll" -i "$FX/bios.bin" \
      -b "$BUILD_DIR/demo-before.bin" </dev/null 2>/dev/null |
      grep -E '^(Saving|The flash part|Turn Back|BIOS flash update|The update did not|Writing back|The previous BIOS|Update BIOS)'
    echo "[exit status ${PIPESTATUS[0]}]  (the library's own line says 'completed and verified'; tarnflash's read says otherwise)"
    if cmp -s "$suspect/flash.bin" "$BUILD_DIR/demo-part-before.bin"; then echo "flash.bin holds the old part again"; else echo "flash.bin differs from the old part"; fi

    step "an update cut off half-way (tarnflash killed): the next run says so and prints the command that writes the copy back"
    rm -f "$BUILD_DIR/demo-before.bin" "$suspect/root/var/lib/tarnflash/journal"
    printf '$ tarnflash --board=%s -l hostile_loop.dll -i bios.bin -b before.bin   (killed with SIGKILL mid-flash)\n' "$suspect"
    # Started directly (not through run32) so that the kill reaches tarnflash itself.
    runner=(); [ -z "$(command -v qemu-i386-static)" ] || runner=(qemu-i386-static)
    "${runner[@]}" "$(realpath "$TARNFLASH")" --board="$suspect" -l "$FX/hostile_loop.dll" -i "$FX/bios.bin" \
      -b "$BUILD_DIR/demo-before.bin" </dev/null >"$BUILD_DIR/demo-cut.txt" 2>&1 &
    cut=$!
    for _ in $(seq 100); do grep -q 'Flash Erase, block_addr 00050000' "$BUILD_DIR/demo-cut.txt" && break; sleep 0.1; done
    sleep 1; kill -KILL "$cut"; wait "$cut" 2>/dev/null
    printf '$ tarnflash --board=%s -i bios.bin\n' "$suspect"
    run32 "$(realpath "$TARNFLASH")" --board="$suspect" -i "$FX/bios.bin" </dev/null 2>/dev/null | tee "$BUILD_DIR/demo-next.txt"
    echo "[exit status ${PIPESTATUS[0]}]"
    restore=$(sed -n 's/^To write it back: //p' "$BUILD_DIR/demo-next.txt")
    if [ -n "$restore" ]; then
      printf '$ %s\n' "$restore"
      run32 "$(realpath "$TARNFLASH")" ${restore#tarnflash } </dev/null 2>/dev/null | tail -n 1; echo "[exit status ${PIPESTATUS[0]}]"
      if cmp -s "$suspect/flash.bin" "$BUILD_DIR/demo-part-before.bin"; then echo "flash.bin holds the old part again"; else echo "flash.bin differs from the old part"; fi
    fi
  fi
fi
