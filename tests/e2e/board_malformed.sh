#!/usr/bin/env bash
# A program started on a malformed board says what is wrong in one line on
# standard error, ends with a nonzero status, and leaves the board alone.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
WORK=$(mktemp -d "$BUILD_DIR/board_malformed.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
B=$WORK/b
"$MKBOARD" --sample "$B" || fail "mkboard --sample failed"

# A sound board: one notice line naming it, nothing else on stderr.
set +e
"$QUILLON" --board="$B" </dev/null >"$WORK/out" 2>"$WORK/err"
rc=$?
set -e
[ "$rc" = 0 ] || fail "quillon on the sample board without arguments: status $rc"
[ "$(cat "$WORK/err")" = "Emulated board: $(cd "$B" && pwd -P)" ] || fail "board notice: $(cat "$WORK/err")"
grep -q -- '--board' "$WORK/out" && fail "the board word reached the program's arguments"

state() {
  md5sum "$B/board.ini" "$B/smbios.bin" "$B/flash.bin" "$B/root/proc/devices"
  stat -c '%Y %s' "$B/physmem"
}
check_refused() {  # file expected-text
  local before after rc
  before=$(state)
  set +e
  "$QUILLON" --board="$B" /SM >"$WORK/out" 2>"$WORK/err"
  rc=$?
  set -e
  [ "$rc" != 0 ] || fail "$1: quillon succeeded on a malformed board"
  [ "$(wc -l <"$WORK/err")" = 1 ] || fail "$1: not one error line: $(cat "$WORK/err")"
  grep -q "$B/$1: " "$WORK/err" || grep -q "/$1: " "$WORK/err" || fail "$1: error does not name the file: $(cat "$WORK/err")"
  grep -q "$2" "$WORK/err" || fail "$1: error does not say '$2': $(cat "$WORK/err")"
  [ ! -s "$WORK/out" ] || fail "$1: the program ran on a malformed board"
  after=$(state)
  [ "$before" = "$after" ] || fail "$1: the board changed"
}

sleep 1  # so a rebuilt physmem would show in its time stamp
cp "$B/board.ini" "$WORK/board.ini.good"
printf 'firmware = smi\nsmi_prot = B2h\n' >"$B/board.ini"
check_refused board.ini 'line 2: unknown key "smi_prot"'
printf 'memory_hole = lots\n' >"$B/board.ini"
check_refused board.ini 'is not a number'
cp "$WORK/board.ini.good" "$B/board.ini"

cp "$B/smbios.bin" "$WORK/smbios.bin.good"
head -c 100 "$WORK/smbios.bin.good" >"$B/smbios.bin"
check_refused smbios.bin 'names a table of'
printf 'not an smbios store at all, not even close' >"$B/smbios.bin"
check_refused smbios.bin 'no _SM_ or _SM3_ entry point'
cp "$WORK/smbios.bin.good" "$B/smbios.bin"

set +e
"$QUILLON" --board="$WORK/absent" >/dev/null 2>"$WORK/err"
rc=$?
set -e
[ "$rc" != 0 ] || fail "a missing board directory was accepted"
[ "$(wc -l <"$WORK/err")" = 1 ] || fail "missing board: not one error line"
echo "board_malformed: ok"
