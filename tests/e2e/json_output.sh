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

    # The editable fields are the lines of the configuration file.
    q "$board" /JSON /ALL
    [ "$rc" = 0 ] || fail "/JSON /ALL: status $rc"
    validate out.json
    python3 -c 'import json; [print("%s = %s" % (f["key"], f["value"])) for f in json.load(open("out.json"))["fields"]]' >json-keys.txt
    rm -f cfg.dms
    "$QUILLON" --board="$board" /DMS cfg.dms </dev/null >/dev/null 2>&1 || fail "/DMS failed"
    tr -d '\r' <cfg.dms | grep -v -e '^\[' -e '^$' >dms-keys.txt || true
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
