#!/usr/bin/env bash
# /JSON on the sample board and on every real table of the shared dumps: each
# document validates against docs/quillon-output.schema.json; its structures
# are dmidecode's (type and handle, in table order); its editable fields are
# the lines /DMS writes; reads agree with dmidecode; standard output holds the
# document alone; a write is refused with nothing written.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

work=$(mktemp -d "$BUILD_DIR/json_output.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL [$label]: $*"
    failures=$((failures + 1))
}
SCHEMA=$SOURCE_DIR/docs/quillon-output.schema.json
python3 -c 'import jsonschema' 2>/dev/null || skip "python3-jsonschema is not installed"

# validate FILE: the document against the schema (draft 2020-12).
validate() {
    python3 - "$SCHEMA" "$1" <<'PY' || fail "$1 does not validate"
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
errors = list(jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2]))))
for e in errors[:5]:
    print("  %s: %s" % ("/".join(map(str, e.absolute_path)), e.message))
sys.exit(1 if errors else 0)
PY
}

# q BOARD ARGS...: quillon with the document on standard output (out.json), the rest in err.txt.
q() {
    local board=$1
    shift
    rc=0
    "$QUILLON" --board="$board" "$@" </dev/null >out.json 2>err.txt || rc=$?
}

check_board() {  # check_board NAME BOARD
    label=$1
    local board=$2
    q "$board" /JSON /DUMPALL
    [ "$rc" = 0 ] || fail "/JSON /DUMPALL: status $rc"
    validate out.json
    # The structures: dmidecode's list of types and handles, in table order.
    python3 -c 'import json,sys; [print("%d %04x" % (s["type"], s["handle"])) for s in json.load(open("out.json"))["structures"]]' \
        >json-structures.txt
    dmidecode --from-dump "$board/smbios.bin" 2>/dev/null |
        sed -n 's/^Handle 0x\([0-9A-F]*\), DMI type \([0-9]*\),.*/\2 \1/p' | tr 'A-F' 'a-f' >dmi-structures.txt
    cmp -s json-structures.txt dmi-structures.txt ||
        fail "structures differ from dmidecode's: $(diff json-structures.txt dmi-structures.txt | head -4 | tr '\n' ' ')"
    python3 -c 'import json,sys; d=json.load(open("out.json")); sys.exit(0 if d["entry_point"]["anchor"] in ("_SM_","_SM3_") else 1)' ||
        fail "no entry point"
    python3 -c 'import json,sys; d=json.load(open("out.json")); sys.exit(0 if d["version"] == 2 and d["problems"] == [] else 1)' ||
        fail "not version 2, or problems on a sound table"

    # The editable fields are the lines of the configuration file, each
    # under the section /DMS writes it in.
    q "$board" /JSON /ALL
    [ "$rc" = 0 ] || fail "/JSON /ALL: status $rc"
    validate out.json
    python3 -c 'import json; [print("[%s] %s = %s" % (f["section"], f["key"], f["value"])) for f in json.load(open("out.json"))["fields"]]' >json-keys.txt
    rm -f cfg.dms
    "$QUILLON" --board="$board" /DMS cfg.dms </dev/null >/dev/null 2>&1 || fail "/DMS failed"
    tr -d '\r' <cfg.dms | awk '/^\[/ { section = $0; next } /./ { print section " " $0 }' >dms-keys.txt
    cmp -s json-keys.txt dms-keys.txt ||
        fail "/JSON /ALL differs from /DMS: $(diff json-keys.txt dms-keys.txt | head -4 | tr '\n' ' ')"

    # A read, a dump by type with an absent type.
    q "$board" /JSON /SM /SS
    validate out.json
    got=$(python3 -c 'import json; print("|".join(f["value"] for f in json.load(open("out.json"))["fields"]))')
    want="$(dmidecode --from-dump "$board/smbios.bin" -s system-manufacturer 2>/dev/null)|$(dmidecode --from-dump "$board/smbios.bin" -s system-serial-number 2>/dev/null)"
    # Blanks at the ends are shown differently by the two; compare without them.
    got=$(sed 's/ *|/|/; s/ *$//' <<<"$got")
    want=$(sed 's/ *|/|/; s/ *$//' <<<"$want")
    [ "$got" = "$want" ] || fail "reads: '$got', dmidecode: '$want'"
    q "$board" /JSON /DUMP 17 199
    [ "$rc" = 0 ] || fail "/JSON /DUMP: status $rc"
    validate out.json
    python3 -c 'import json,sys; d=json.load(open("out.json")); sys.exit(0 if d["absent_types"]==[199] and all(s["type"]==17 for s in d["structures"]) else 1)' ||
        fail "/DUMP 17 199: wrong structures or absent types"
}

label=sample
"$MKBOARD" --sample sample >/dev/null
check_board sample sample

# Standard output holds the document alone; the banner goes to standard error.
label="streams"
q sample /JSON /SM
python3 -m json.tool out.json >/dev/null || fail "standard output is not one JSON document"
grep -q 'QUILLON Utility' err.txt || fail "the banner is not on standard error"
# /JSON into a file named after /DUMPALL or /ALL (an absolute path), nothing on standard output.
q sample /DUMPALL "$work/dump.json" /JSON
[ "$rc" = 0 ] && [ ! -s out.json ] || fail "/DUMPALL file /JSON: status $rc, output $(head -c 80 out.json)"
validate "$work/dump.json"
q sample /JSON /ALL "$work/all.json"
[ "$rc" = 0 ] || fail "/ALL file: status $rc"
validate "$work/all.json"
# /JSON reads only: a write is refused, the store unchanged, no document printed.
label="no writes"
cp sample/smbios.bin store.kept
q sample /JSON /SM Changed
[ "$rc" = 1 ] || fail "/JSON /SM Changed: status $rc"
[ ! -s out.json ] || fail "a document was printed after the refusal"
grep -qxF 'Error: /JSON renders /ALL, /DUMP, /DUMPALL, /CHECK and field reads, not a write (/SM); nothing was done.' err.txt ||
    fail "no refusal line: $(cat err.txt)"
cmp -s sample/smbios.bin store.kept || fail "the store changed"

# Damaged tables: each damage is named in "problems" (at the offset where it
# starts) and, in text mode, in a warning line on standard error; no
# structure is made up from bytes that are not one. dmidecode, reading the
# same store, shows the damage it can see (a bad string index, the handle
# twice), so the two are checked against each other.
damage() {  # damage KIND IN OUT: a copy of a --dump-bin store with one kind of damage
    python3 - "$@" <<'PY'
import struct, sys
kind, src, dst = sys.argv[1:]
d = bytearray(open(src, "rb").read())
ep, table = d[:0x20], bytearray(d[0x20:0x20 + struct.unpack_from("<H", d, 0x16)[0]])
starts, p = [], 0
while p + 4 <= len(table):
    starts.append(p)
    if table[p] == 127:
        break
    q = p + table[p + 1]
    while table[q] or table[q + 1]:
        q += 1
    p = q + 2
by_type = {table[s]: s for s in reversed(starts)}
if kind == "trailing":
    table += bytes([0, 0, 0, 0, 0, 0, 0x16])
elif kind == "badstring":
    table[by_type[1] + 4] = 9
elif kind == "twice":
    table[by_type[2] + 2:by_type[2] + 4] = table[by_type[1] + 2:by_type[1] + 4]
struct.pack_into("<H", ep, 0x16, len(table))
struct.pack_into("<H", ep, 0x1C, len(starts))
ep[0x15] = 0
ep[0x15] = (-sum(ep[0x10:0x1F])) & 0xFF
ep[0x04] = 0
ep[0x04] = (-sum(ep[0:ep[5]])) & 0xFF
open(dst, "wb").write(bytes(ep) + bytes(table))
PY
}
"$MKBOARD" --sample sound >/dev/null
# (A table cut short inside a structure is refused by mkboard; the unit tests have it.)
for kind in trailing badstring twice; do
    label="damaged table ($kind)"
    damage "$kind" sound/smbios.bin "$kind.bin"
    rm -rf "board-$kind"
    "$MKBOARD" --dump "$kind.bin" "board-$kind" >/dev/null || { fail "mkboard refused the store"; continue; }
    q "board-$kind" /JSON /DUMPALL
    [ "$rc" = 0 ] || fail "/JSON /DUMPALL: status $rc"
    validate out.json
    python3 -c 'import json; [print(p["offset"], p["what"]) for p in json.load(open("out.json"))["problems"]]' >problems.txt
    python3 -c 'import json; [print("%d %04x" % (s["type"], s["handle"])) for s in json.load(open("out.json"))["structures"]]' >json-structures.txt
    "$QUILLON" --board="board-$kind" /DUMPALL </dev/null >text.txt 2>text-err.txt || fail "/DUMPALL: status $?"
    dmidecode --from-dump "$kind.bin" >dmi.txt 2>/dev/null || true
    case $kind in
    trailing)
        # The seven bytes after the end of table start where the table ended before.
        want="$(( $(stat -c %s sound/smbios.bin) - 0x20 )) 7 bytes after the end-of-table structure"
        [ "$(cat problems.txt)" = "$want" ] || fail "problems: $(cat problems.txt), wanted: $want"
        [ "$(tail -1 json-structures.txt | cut -d' ' -f1)" = 127 ] || fail "a structure after the end of table: $(tail -1 json-structures.txt)"
        [ "$(grep -c '^\[Type ' text.txt)" = "$(grep -c '^Handle 0x' dmi.txt)" ] ||
            fail "the text report shows $(grep -c '^\[Type ' text.txt) structures, dmidecode $(grep -c '^Handle 0x' dmi.txt)"
        ;;
    badstring)
        grep -q 'Manufacturer: <BAD INDEX>' dmi.txt || fail "dmidecode does not see the bad string index"
        grep -q ' string number 9 has no string' problems.txt || fail "problems: $(cat problems.txt)"
        python3 -c 'import json,sys; s=[s for s in json.load(open("out.json"))["structures"] if s["type"]==1][0]; sys.exit(0 if s["fields"]["manufacturer"]["value"] is None else 1)' ||
            fail "the field of a missing string is not null"
        ;;
    twice)
        handle=$(sed -n 's/^Handle 0x\([0-9A-F]*\), DMI type 1,.*/\1/p' dmi.txt)
        [ "$(grep -c "^Handle 0x$handle," dmi.txt)" = 2 ] || fail "dmidecode does not show handle $handle twice"
        grep -q " handle ${handle}h is carried twice" problems.txt || fail "problems: $(cat problems.txt)"
        ;;
    esac
    # The same damage, one warning line each, on standard error in text mode.
    grep '^warning: the structure table is damaged at offset' text-err.txt | sed 's/^warning: the structure table is damaged at offset \([0-9]*\) ([0-9A-F]*h): /\1 /' >warned.txt
    cmp -s warned.txt problems.txt || fail "text-mode warnings differ from the problems: $(cat text-err.txt)"
done

# Every real table of the shared dumps.
tables=("${SHARED_DIR:-/nonexistent}"/smbios-dumps/*.bin)
if [ ! -f "${tables[0]}" ]; then
    skip_part "no real tables in ${SHARED_DIR:-SHARED_DIR}/smbios-dumps"
else
    for bin in "${tables[@]}"; do
        name=$(basename "$bin" .bin)
        rm -rf "board-$name"
        "$MKBOARD" --dump "$bin" "board-$name" >/dev/null || { fail "mkboard --dump $name"; continue; }
        check_board "$name" "board-$name"
    done
    echo "checked the sample board and ${#tables[@]} real tables"
fi

[ "$failures" -eq 0 ] && echo "json_output: all checks passed"
end_with "$failures"
