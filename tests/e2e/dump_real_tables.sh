#!/usr/bin/env bash
# /DUMPALL on boards made from real SMBIOS tables, checked against dmidecode's
# reading of the same table: structure count, handles and types in order,
# every string value, and the enumerations both tools name alike.
set -euo pipefail
source "$(dirname "$0")/skip.bash"

[[ -n "${SHARED_DIR:-}" && -d "${SHARED_DIR}/smbios-dumps" ]] || skip "no shared SMBIOS dumps"

work=$(mktemp -d "${BUILD_DIR}/dump_real_tables.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Reads the dump report (first file) and dmidecode's text (second file) and
# prints one line per disagreement; exit status 1 when there is any.
compare_program='
function trim(s) { sub(/[ \t]+$/, "", s); return s }
# Our texts write "bit" inside names as "Bit." followed by the next word.
function norm(s) { s = tolower(s); gsub(/bit\./, "bit ", s); return s }
# Fields whose decoded text both tools spell alike: type SUBSEP our name -> dmidecode key.
BEGIN {
    enumKey[1, "Wake-up Type"] = "Wake-up Type"
    enumKey[3, "Type"] = "Type"
    enumKey[3, "Bootup State"] = "Boot-up State"
    enumKey[3, "Power Supply State"] = "Power Supply State"
    enumKey[3, "Thermal State"] = "Thermal State"
    enumKey[3, "Security Status"] = "Security Status"
    enumKey[4, "Processor Type"] = "Type"
    enumKey[7, "System Cache Type"] = "System Type"
    enumKey[7, "Error Correction Type"] = "Error Correction Type"
    enumKey[8, "Port Type"] = "Port Type"
    enumKey[9, "Current Usage"] = "Current Usage"
    enumKey[16, "Use"] = "Use"
    enumKey[16, "Memory Error Correction"] = "Error Correction Type"
    enumKey[17, "Form Factor"] = "Form Factor"
    enumKey[17, "Memory Type"] = "Type"
}
FNR == 1 { file++ }
{ sub(/\r$/, "") }
# ---- the dump report ----
file == 1 && /^\[Type [0-9]+\] -- / {
    t = substr($0, 7, 3) + 0
    pendingTitle = 1
    next
}
file == 1 && /^    Name  : / {
    name = substr($0, 13)
    sub(/ *Style : .*$/, "", name)
    style = $0
    sub(/^.*Style : /, "", style)
    inData = 0
    next
}
file == 1 && /^    Data  : / {
    value = substr($0, 13)
    if (pendingTitle && (name == "Struc. Handle" || name == "Handle")) {
        handle = substr(value, 1, 4)
        pendingTitle = 0
        # A type 10 structure repeats its title for every device.
        if (!(n > 0 && t == 10 && ourType[n] == 10 && ourHandle[n] == handle)) {
            n++
            ourType[n] = t
            ourHandle[n] = handle
        }
    }
    if (style == "STRING" && value ~ /^".*"$/) {
        s = substr(value, 2, length(value) - 2)
        if (s != "") { ns++; strHandle[ns] = ourHandle[n]; strName[ns] = name; strValue[ns] = s }
    }
    inData = 1
    firstDecoded = 1
    next
}
file == 1 && /^            -- / {
    if (inData && firstDecoded && ((t, name) in enumKey)) {
        ne++; enHandle[ne] = ourHandle[n]; enKey[ne] = enumKey[t, name]
        enName[ne] = name; enValue[ne] = substr($0, 16)
    }
    firstDecoded = 0
    next
}
file == 1 && /^    String#[0-9]+  : / {
    s = $0
    sub(/^    String#[0-9]+  : /, "", s)
    if (s != "<empty>" && s != "") { ns++; strHandle[ns] = ourHandle[n]; strName[ns] = "String"; strValue[ns] = s }
    next
}
# ---- dmidecode ----
file == 2 && /^Handle 0x[0-9A-F]+, DMI type [0-9]+,/ {
    m++
    h = substr($2, 3, 4)
    ty = $5
    sub(/,/, "", ty)
    dmiHandle[m] = h
    dmiType[m] = ty + 0
    next
}
file == 2 && m > 0 && /^\t/ {
    line = $0
    sub(/^\t+/, "", line)
    known[dmiHandle[m], line] = 1
    if (index(line, ": ") > 0) {
        key = substr(line, 1, index(line, ": ") - 1)
        val = substr(line, index(line, ": ") + 2)
        known[dmiHandle[m], val] = 1
        if ((dmiHandle[m], key) in keyed) keyed[dmiHandle[m], key] = keyed[dmiHandle[m], key] "\t" val
        else keyed[dmiHandle[m], key] = val
    }
    next
}
END {
    bad = 0
    if (n != m) { printf "structure count: dump %d, dmidecode %d\n", n, m; bad++ }
    for (i = 1; i <= n && i <= m; i++)
        if (ourHandle[i] != dmiHandle[i] || ourType[i] != dmiType[i]) {
            printf "structure %d: dump handle %s type %d, dmidecode handle %s type %d\n",
                   i, ourHandle[i], ourType[i], dmiHandle[i], dmiType[i]
            if (++bad > 20) exit 1
        }
    for (i = 1; i <= ns; i++) {
        # dmidecode leaves out the fields of an empty memory slot.
        if ((strHandle[i], "Size: No Module Installed") in known) continue
        if (!((strHandle[i], strValue[i]) in known) && !((strHandle[i], trim(strValue[i])) in known)) {
            printf "handle %s: string %s \"%s\" not in dmidecode output\n", strHandle[i], strName[i], strValue[i]
            bad++
        }
    }
    checked = 0
    for (i = 1; i <= ne; i++) {
        if (enValue[i] == "Not define") continue
        if (!((enHandle[i], enKey[i]) in keyed)) continue
        nv = split(keyed[enHandle[i], enKey[i]], vals, "\t")
        found = 0
        for (v = 1; v <= nv; v++) if (norm(vals[v]) == norm(enValue[i])) found = 1
        checked++
        if (!found) {
            printf "handle %s: %s is \"%s\", dmidecode says \"%s\"\n", enHandle[i], enName[i], enValue[i], vals[1]
            bad++
        }
    }
    printf "%d structures, %d strings, %d enumerations compared\n", n, ns, checked
    exit bad > 0
}'

failures=0
compared=0
for bin in "$SHARED_DIR"/smbios-dumps/*.bin; do
    name=$(basename "$bin" .bin)
    expected="${bin%.bin}.dmidecode.txt"
    [[ -f "$expected" ]] || continue
    compared=$((compared + 1))
    board="$work/$name"
    if ! "$MKBOARD" --dump "$bin" "$board" > "$work/$name.mkboard.log" 2>&1; then
        echo "FAIL $name: mkboard could not make the board"; cat "$work/$name.mkboard.log"
        failures=$((failures + 1)); continue
    fi
    # Relative output name: a word beginning with "/" would be taken as an option.
    if ! (cd "$work" && "$QUILLON" --board="$board" /DUMPALL "$name.txt" < /dev/null > "$name.stdout" 2> "$name.stderr"); then
        echo "FAIL $name: quillon /DUMPALL failed"; cat "$work/$name.stdout" "$work/$name.stderr"
        failures=$((failures + 1)); continue
    fi
    if ! grep -q "^Creating \"$name.txt\" file......" "$work/$name.stdout" || ! grep -q '^Done$' "$work/$name.stdout"; then
        echo "FAIL $name: missing the creating or done line"; cat "$work/$name.stdout"
        failures=$((failures + 1))
    fi
    if result=$(awk "$compare_program" "$work/$name.txt" "$expected"); then
        echo "ok   $name: $(tail -1 <<< "$result")"
    else
        echo "FAIL $name: dump disagrees with dmidecode"; echo "$result" | head -40
        failures=$((failures + 1))
    fi
done

if [[ $failures -ne 0 ]]; then
    echo "$failures table(s) failed"
    exit 1
fi
[[ $compared -gt 0 ]] || skip "no dump with its dmidecode text under \$SHARED_DIR/smbios-dumps"
