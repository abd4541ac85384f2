#!/usr/bin/env bash
# quillon carries its 112-byte auxiliary-file area, finds its own file when
# started from the PATH, and starts with extra or damaged records appended.
set -euo pipefail
source "$(dirname "$0")/skip.bash"
fail() { echo "FAIL: $*" >&2; exit 1; }
UAF=${UAF:-$BUILD_DIR/uaf}
[ -x "$UAF" ] || skip "no uaf tool in $BUILD_DIR"
WORK=$(mktemp -d "$BUILD_DIR/platform_uaf.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
"$MKBOARD" --sample "$WORK/board" >/dev/null || fail "mkboard failed"

# The area as built: header of 112 bytes and the "@UII" record, at the end.
"$UAF" list "$QUILLON" >"$WORK/list" || fail "uaf list failed"
grep -q '^area at 0x[0-9a-f]*, 112 bytes$' "$WORK/list" || fail "area: $(head -1 "$WORK/list")"
grep -q '^@UII  record     96  stored       64  original       64  stored$' "$WORK/list" || fail "no @UII record: $(cat "$WORK/list")"
[ "$(tail -c 112 "$QUILLON" | head -c 16 | od -An -tx1 | tr -s ' ')" = " 40 55 41 46 70 00 00 00 01 64 10 00 ff ff ff ff" ] ||
  fail "the file does not end with the area header"
"$UAF" export "$QUILLON" @UII "$WORK/uii" || fail "export of @UII failed"
[ "$(tail -c 32 "$WORK/uii" | tr -d '\0')" = "[VLK Framework Library v2.12]" ] || fail "banner: $(tail -c 32 "$WORK/uii")"

starts() {  # starts PROGRAM WHAT [DIR]: usage box on the board, status 0
  local rc=0
  (cd "${3:-$WORK}" && "$1" "--board=$WORK/board" >"$WORK/out" 2>"$WORK/err") || rc=$?
  [ "$rc" = 0 ] || fail "$2: status $rc: $(tail -2 "$WORK/out")"
  grep -q 'QUILLON Utility' "$WORK/out" || fail "$2: no usage box"
}

# Started by name from the PATH, from a directory that holds no quillon.
mkdir -p "$WORK/bin" "$WORK/elsewhere"
cp "$QUILLON" "$WORK/bin/quillon"
rc=0
(cd "$WORK/elsewhere" && PATH="$WORK/bin:$PATH" quillon "--board=$WORK/board" >"$WORK/out" 2>"$WORK/err") || rc=$?
[ "$rc" = 0 ] || fail "started from the PATH: status $rc: $(tail -1 "$WORK/out")"

# More records, stored and -lh5- compressed, appended to a copy.
cp "$QUILLON" "$WORK/more"
printf 'stored record data\n' >"$WORK/data.txt"
"$UAF" add "$WORK/more" DATA "$WORK/data.txt" || fail "uaf add failed"
if command -v jlha >/dev/null && command -v lhasa >/dev/null; then
  seq 1 5000 >"$WORK/seq.txt"
  (cd "$WORK" && jlha c0o5q seq.lzh seq.txt >/dev/null)
  "$UAF" add-lh5 "$WORK/more" SEQT "$WORK/seq.lzh" || fail "uaf add-lh5 failed"
  "$UAF" export "$WORK/more" SEQT "$WORK/seq.out" -d || fail "export -d failed"
  cmp -s "$WORK/seq.out" "$WORK/seq.txt" || fail "decompressed record differs from its file"
else
  skip_part "compressed record: jlha or lhasa is not installed"
fi
"$UAF" export "$WORK/more" DATA "$WORK/data.out" || fail "export failed"
cmp -s "$WORK/data.out" "$WORK/data.txt" || fail "stored record differs from its file"
starts "$WORK/more" "with more records"

# A damaged record (its length runs past the end) ends the walk, not the run.
cp "$QUILLON" "$WORK/damaged"
printf '@BAD\377\377\377\177' >>"$WORK/damaged"
head -c 8 /dev/zero >>"$WORK/damaged"
starts "$WORK/damaged" "with a damaged record"
echo "platform_uaf: ok"
end_with 0
