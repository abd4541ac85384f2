#!/usr/bin/env bash
# The SMI interface as the binary meets it: where the SMI port comes from,
# a firmware buffer that is not page-aligned, the secure-flash query left
# unanswered, two generated UUIDs in one run, a board whose only entry point
# is "_SM3_" (read as usual), and one without any (messages and read failure).
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

# --- The SMI port: FADT, else "$OWL", else B2h ------------------------------------
# mkboard settings | what a write then shows
while IFS='|' read -r settings expect; do
    label="port: $settings"
    read -r -a sets <<<"$settings"
    args=()
    for s in "${sets[@]}"; do args+=(--set "$s"); done
    new_board "${args[@]}"
    if [ "$expect" = done ]; then
        run 0 /SM PortMaker
        has_line '(/SM)System manufacture      W    Done   "PortMaker" '
        dmi_has 0x0001 "Manufacturer: PortMaker"
    else
        # The firmware listens elsewhere: no DMI function answers, reads still
        # come from the table copy, the write fails.
        keep_store
        run 0 /SM
        has_line "Error: Fail to initialize SMBIOS."
        grep -q '^(/SM)System manufacture      R    Done   "' "$work/out" || fail "no read line"
        run 214 /SM PortMaker
        has_line '(/SM)System manufacture      W   Failed  "PortMaker" '
        store_unchanged
    fi
done <<'EOF2'
fadt=244 smi_port=52Eh|done
fadt=none smi_port=B0h owl_port=B0h|done
fadt=116 smi_port=B2h owl_port=none|done
fadt=none smi_port=B0h owl_port=none|missed
EOF2

# --- A reserved buffer that does not start a page is used from its page ----------
label="unaligned memory hole"
new_board --set "memory_hole=7FF00123h"
run 0 /SS HoleSerial
has_line '(/SS)System Serial number    W    Done   "HoleSerial" '
dmi_has 0x0001 "Serial Number: HoleSerial"

# --- Secure-flash policy not answered: nothing reported, editing unaffected -------
label="secure-flash policy ignored"
new_board --set "secure_flash_policy=ignored"
run 0 /SV 2.0
has_line '(/SV)System version          W    Done   "2.0" '
lacks_text "Error"

# --- Two generated UUIDs in one run differ ------------------------------------------
label="two AUTO UUIDs"
new_board
run 0 /SU AUTO /SU auto
mapfile -t uuids < <(sed -n 's/^(\/SU)System UUID             W    Done   "\([0-9A-F]\{32\}\)"$/\1/p' "$work/out")
if [ "${#uuids[@]}" != 2 ]; then
    fail "expected two generated UUID lines: $(cat "$work/out")"
elif [ "${uuids[0]}" = "${uuids[1]}" ]; then
    fail "both writes generated ${uuids[0]}"
else
    # dmidecode prints the first three fields byte-swapped from storage order.
    u=${uuids[1]}
    want="${u:6:2}${u:4:2}${u:2:2}${u:0:2}-${u:10:2}${u:8:2}-${u:14:2}${u:12:2}-${u:16:4}-${u:20:12}"
    got=$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-uuid 2>/dev/null | tr 'a-f' 'A-F')
    [ "$got" = "$want" ] || fail "dmidecode shows $got, the second write echoed $u"
fi

# --- Only a 3.x entry point: found all the same; no entry point anywhere: no table copy
shopt -s nullglob
dumps=("${SHARED_DIR:-/nonexistent}"/smbios-dumps/*.bin)
three=""
for d in "${dumps[@]}"; do
    if [ "$(head -c 5 "$d")" = "_SM3_" ]; then three=$d; break; fi
done
if [ -z "$three" ]; then
    skip_part "no 3.x SMBIOS dump under \$SHARED_DIR/smbios-dumps"
else
    label="only _SM3_ ($(basename "$three"))"
    rm -rf "$B"
    "$MKBOARD" --dump "$three" "$B" --set entry_points=store >/dev/null || { echo "FAIL: mkboard --dump $three"; exit 1; }
    want=$("$DMIDECODE" --from-dump "$three" -s system-manufacturer)
    run 0 /SM
    has_line "(/SM)System manufacture      R    Done   \"$want\""
fi

label="no entry point anywhere"
new_board --set entry_point_places=none
keep_store
run 213 /SM
has_line "Error: Fail At Getting DMI Data."
has_line "d5 - Error: DMI Data read failed."
run 214 /SM X
store_unchanged

finish
