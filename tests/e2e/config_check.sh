#!/usr/bin/env bash
# /CHECK on the sample board: a file saved by /DMS holds no difference; edited
# keys are listed with the table's and the file's value and end with status
# 15; nothing is ever written; /JSON /CHECK gives the same as a document;
# after the replay the check is clean; refused files and command lines.
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

new_board
label="clean"
qin /DMS saved.dms
expect_status 0
keep_store
qin /CHECK saved.dms
expect_status 0
has_line "Checking \"saved.dms\" against the table:"
grep -qE '^0 key\(s\) differ, [0-9]+ unchanged: a replay would write nothing$' "$work/out" ||
    fail "no clean summary: $(tail -n 1 "$work/out")"
store_unchanged

label="differences"
# LF line ends, a changed system key, a changed OEM string, a power supply by handle.
printf '[System]\nManufacturer = Example Computers\nProduct = Sample Board QB-100\n\n[OemString]\nString = OEM string one\nString = Line 3\n\n[PowerSupply]\nHandle = 0027\nLocation = Bay X\n' \
    >"$work/line.dms"
qin /check line.dms
expect_status 15
has_line 'line 2: [System] Manufacturer: table "Quillon Systems", file "Example Computers"'
has_line 'line 7: [OemString] String #2: table "OEM string two", file "Line 3"'
has_line 'line 11: [PowerSupply] Location of handle 0027: table "PSU bay 1", file "Bay X"'
has_line '3 key(s) differ, 2 unchanged: a replay would change the table'
has_line 'f - Check: the configuration file differs from the table.'
store_unchanged

label="json"
set +e
(cd "$work" && "$QUILLON" --board="$B" /JSON /CHECK line.dms </dev/null >"$work/check.json" 2>"$work/err")
rc=$?
set -e
expect_status 15
python3 - "$SOURCE_DIR/docs/quillon-output.schema.json" "$work/check.json" <<'PY' || fail "JSON check: $(head -c 300 "$work/check.json")"
import json, sys, jsonschema
schema, doc = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
jsonschema.validate(doc, schema, cls=jsonschema.Draft202012Validator)
c = doc["check"]
assert c["differing"] == 3 and c["unchanged"] == 2, c
first = c["differences"][0]
assert (first["section"], first["key"], first["current"], first["file"], first["line"]) == \
    ("System", "Manufacturer", "Quillon Systems", "Example Computers", 2), first
PY
grep -q '^f - Check: the configuration file differs from the table.$' "$work/err" || fail "the status line is not on standard error"
store_unchanged

label="json refusals"
printf '[System]\nProduct = P\n[PowerSupply]\nHandle = 0999\nLocation = x\n' >"$work/refused.dms"
set +e
(cd "$work" && "$QUILLON" --board="$B" /JSON /CHECK refused.dms </dev/null >"$work/check.json" 2>"$work/err")
rc=$?
set -e
expect_status 218
python3 - "$SOURCE_DIR/docs/quillon-output.schema.json" "$work/check.json" <<'PY' || fail "JSON refusals: $(head -c 400 "$work/check.json")"
import json, sys, jsonschema
schema, doc = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
jsonschema.validate(doc, schema, cls=jsonschema.Draft202012Validator)
c = doc["check"]
assert c["differing"] == 1 and len(c["refusals"]) == 1, c
r = c["refusals"][0]
assert (r["line"], r["section"], r["key"], r["handle"], r["current"], r["file"], r["reason"]) == \
    (5, "PowerSupply", "Location", 0x0999, None, "x", "no type 39 structure has handle 0999h"), r
PY
grep -q '^da - Check: a replay would refuse keys of the configuration file.$' "$work/err" || fail "no status line on stderr"
store_unchanged

label="after the replay"
qin line.dms
expect_status 0
qin /CHECK line.dms
expect_status 0
has_line '0 key(s) differ, 5 unchanged: a replay would write nothing'

label="refused"
keep_store
printf '[System]\r\nColour = red\r\n' >"$work/bad.dms"
qin /CHECK bad.dms
expect_status 255
grep -qxF 'bad.dms: line 2: line not accepted here: "Colour = red" ("Colour" is not a key of [System]); nothing was written' "$work/err" ||
    fail "stderr: $(cat "$work/err")"
printf '[System]\rManufacturer = x\r' >"$work/cr.dms"
qin /CHECK cr.dms
expect_status 255
qin /CHECK missing.dms
expect_status 48
has_line "30 - Error: Problem opening file for reading."
grep -qxF "missing.dms: cannot be opened (No such file or directory); not read, nothing was written" "$work/err" ||
    fail "stderr: $(cat "$work/err")"
for words in "/CHECK" "/CHECK a.dms b.dms" "/CHECK /SM" "/SM /CHECK line.dms" "line.dms /CHECK"; do
    # shellcheck disable=SC2086
    qin $words
    expect_status 1
done
store_unchanged

label="json text that is not UTF-8"
# A manufacturer with a byte that is not UTF-8 (firmware strings may hold any
# bytes): /JSON /ALL and /JSON /CHECK carry the bytes as /DMS saves them, by
# the schema's rule for such text, not with a replacement character.
q /SM $'Maker\xff'
expect_status 0
printf '[System]\nManufacturer = Maker\xff\nProduct = P\xfe\n' >"$work/bytes.dms"
qin /JSON /ALL
expect_status 0
cp "$work/out" "$work/all.json"
qin /JSON /CHECK bytes.dms
expect_status 15
python3 - "$SOURCE_DIR/docs/quillon-output.schema.json" "$work/all.json" "$work/out" <<'PY' || fail "bytes in JSON"
import json, sys, jsonschema
schema, all_doc, check = (json.load(open(p, "rb")) for p in sys.argv[1:])
for doc in (all_doc, check):
    jsonschema.validate(doc, schema, cls=jsonschema.Draft202012Validator)
mfr = [f["value"] for f in all_doc["fields"] if (f["section"], f["key"]) == ("System", "Manufacturer")]
assert mfr == [{"hex": "4D616B6572FF"}], mfr
c = check["check"]
assert c["unchanged"] == 1 and c["differing"] == 1, c
d = c["differences"][0]
assert (d["key"], d["current"], d["file"]) == ("Product", "Sample Board QB-100", {"hex": "50FE"}), d
PY

finish
