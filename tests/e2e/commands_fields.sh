#!/usr/bin/env bash
# Every field option of the type commands through the binary on the sample
# board: a write, the board's store read back by dmidecode, and a read of the
# field in the next run. Then the handle words, the value checks per field
# size, OEM strings and the UUID forms.
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

# --- The system manufacturer, end to end -----------------------------------
label="system manufacturer"
new_board
run 0 /SM
has_line '          Name              R/W  Status  Information'
has_line '--------------------------  ---  ------  ----------------------------------'
has_line '(/SM)System manufacture      R    Done   "Quillon Systems"'
run 0 /SM NewMaker
has_line '(/SM)System manufacture      W    Done   "NewMaker" '
got=$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-manufacturer)
[ "$got" = NewMaker ] || fail "dmidecode -s system-manufacturer printed '$got'"
run 0 /sm
has_line '(/SM)System manufacture      R    Done   "NewMaker"'

# --- Every option: write, dmidecode, read back ------------------------------
# option | handle word (- for none) | value | read-back text | dmidecode handle | dmidecode line (- for none)
# Rows run in order on one board (PBCM scales the capacity PBCA wrote).
fields=$(cat <<'EOF'
IV|-|QB.9.99|QB.9.99|0x0000|Version: QB.9.99
ID|-|01/02/2027|01/02/2027|0x0000|Release Date: 01/02/2027
SM|-|Maker-1|Maker-1|0x0001|Manufacturer: Maker-1
SP|-|Prod-1|Prod-1|0x0001|Product Name: Prod-1
SV|-|V1.9|V1.9|0x0001|Version: V1.9
SS|-|SER-1|SER-1|0x0001|Serial Number: SER-1
SU|-|00112233445566778899AABBCCDDEEFF|00112233445566778899AABBCCDDEEFFh|0x0001|UUID: 33221100-5544-7766-8899-aabbccddeeff
SK|-|SKU-1|SKU-1|0x0001|SKU Number: SKU-1
SF|-|Fam-1|Fam-1|0x0001|Family: Fam-1
BM|-|BoardMaker|BoardMaker|0x0002|Manufacturer: BoardMaker
BP|-|BoardProd|BoardProd|0x0002|Product Name: BoardProd
BV|-|BoardVer|BoardVer|0x0002|Version: BoardVer
BS|-|BoardSer|BoardSer|0x0002|Serial Number: BoardSer
BT|-|BoardTag|BoardTag|0x0002|Asset Tag: BoardTag
BLC|-|SlotX|SlotX|0x0002|Location In Chassis: SlotX
BMH|102|RiserMaker|RiserMaker|0x0102|Manufacturer: RiserMaker
BPH|102|RiserProd|RiserProd|0x0102|Product Name: RiserProd
BVH|102|RiserVer|RiserVer|0x0102|Version: RiserVer
BSH|102|RiserSer|RiserSer|0x0102|Serial Number: RiserSer
BTH|102|RiserTag|RiserTag|0x0102|Asset Tag: RiserTag
BLCH|102|SlotY|SlotY|0x0102|Location In Chassis: SlotY
CM|-|CaseCo|CaseCo|0x0003|Manufacturer: CaseCo
CT|-|11|11h|0x0003|Type: Main Server Chassis
CV|-|CaseVer|CaseVer|0x0003|Version: CaseVer
CS|-|CaseSer|CaseSer|0x0003|Serial Number: CaseSer
CA|-|CaseTag|CaseTag|0x0003|Asset Tag: CaseTag
CO|-|0000ABCD|0000ABCDh|0x0003|OEM Information: 0x0000ABCD
CSK|-|CaseSku|CaseSku|0x0003|SKU Number: CaseSku
CMH|103|Case2Co|Case2Co|0x0103|Manufacturer: Case2Co
CTH|103|0a|0Ah|0x0103|Type: Notebook
CVH|103|Case2Ver|Case2Ver|0x0103|Version: Case2Ver
CSH|103|Case2Ser|Case2Ser|0x0103|Serial Number: Case2Ser
CAH|103|Case2Tag|Case2Tag|0x0103|Asset Tag: Case2Tag
COH|103|12345678|12345678h|0x0103|OEM Information: 0x12345678
CSKH|103|Case2Sku|Case2Sku|0x0103|SKU Number: Case2Sku
PSN|-|CpuSer|CpuSer|0x0004|Serial Number: CpuSer
PAT|-|CpuTag|CpuTag|0x0004|Asset Tag: CpuTag
PPN|-|CpuPart|CpuPart|0x0004|Part Number: CpuPart
PBL|16|LeftBay|LeftBay|0x0016|Location: LeftBay
PBM|16|CellCo|CellCo|0x0016|Manufacturer: CellCo
PBD|16|01/01/2027|01/01/2027|0x0016|Manufacture Date: 01/01/2027
PBS|16|BatSer|BatSer|0x0016|Serial Number: BatSer
PBN|16|BatName|BatName|0x0016|Name: BatName
PBCH|16|03|03h|0x0016|Chemistry: Lead Acid
PBCA|16|1388|1388h|0x0016|Design Capacity: 50000 mWh
PBV|16|2EE0|2EE0h|0x0016|Design Voltage: 12000 mV
PBSV|16|SBDS2|SBDS2|0x0016|SBDS Version: SBDS2
PBE|16|05|05h|0x0016|Maximum Error: 5%
PBSN|16|4321|4321h|0x0016|-
PBSD|16|5C70|5C70h|0x0016|-
PBSC|16|LiP|LiP|0x0016|-
PBCM|116|02|02h|0x0116|Design Capacity: 9600 mWh
PBO|16|12345678|12345678h|0x0016|OEM-specific Information: 0x12345678
PU|27|02|02h|0x0027|Power Unit Group: 2
PL|27|Bay9|Bay9|0x0027|Location: Bay9
PD|27|PsuName|PsuName|0x0027|Name: PsuName
PM|27|PowerCo|PowerCo|0x0027|Manufacturer: PowerCo
PS|27|PsuSer|PsuSer|0x0027|Serial Number: PsuSer
PT|27|PsuTag|PsuTag|0x0027|Asset Tag: PsuTag
PN|27|PsuPart|PsuPart|0x0027|Model Part Number: PsuPart
PR|27|RevC|RevC|0x0027|Revision: RevC
PP|27|01F4|01F4h|0x0027|Max Power Capacity: 500 W
PC|27|11A2|11A2h|0x0027|-
PVH|27|0004|0004h|0x0027|Input Voltage Probe Handle: 0x0004
PDH|27|0005|0005h|0x0027|Cooling Device Handle: 0x0005
PCH|127|0006|0006h|0x0127|Input Current Probe Handle: 0x0006
EOF
)

new_board
while IFS='|' read -r opt handle value readback dmihandle dmiline; do
    label="/$opt"
    args=("/$opt")
    [ "$handle" = - ] || args+=("$handle")
    run 0 "${args[@]}" "$value"
    written=$(grep -c "^(/$opt).*W    Done   \"$value\" \$" "$work/out" || true)
    [ "$written" = 1 ] || fail "no ' Done' write line for /$opt: $(grep "^(/$opt)" "$work/out" || true)"
    [ "$dmiline" = - ] || dmi_has "$dmihandle" "$dmiline"
    run 0 "${args[@]}"
    read_back=$(grep -c "^(/$opt).*R    Done   \"$readback\"\$" "$work/out" || true)
    [ "$read_back" = 1 ] || fail "read back of /$opt: $(grep "^(/$opt)" "$work/out" || true)"
done <<<"$fields"

# Writes through one handle leave the other structure of the type alone.
label="structures kept apart"
dmi_has 0x0002 "Manufacturer: BoardMaker"
dmi_has 0x0116 "Location: Rear bay"
dmi_has 0x0127 "Max Power Capacity: 750 W"

# --- Handle words ------------------------------------------------------------
# word | handle it addresses
new_board
while IFS='|' read -r word handle; do
    label="handle word $word"
    run 0 /bsh "$word" "S-$word"
    has_line "(/BSH)Baseboard Serial numberW    Done   \"S-$word\" "
    dmi_has "$handle" "Serial Number: S-$word"
done <<'EOF'
2|0x0002
02|0x0002
0002|0x0002
00002|0x0002
10002|0x0002
102|0x0102
fff0102|0x0102
EOF

# --- Value checks by field size ----------------------------------------------
# args | status | report line ("-" for none) | dmidecode handle | dmidecode line ("-" for none)
new_board
while IFS='|' read -r argline status line dmihandle dmiline; do
    label="$argline"
    keep_store
    read -r -a args <<<"$argline"
    run "$status" "${args[@]}"
    [ "$line" = - ] || has_line "$line"
    if [ "$dmiline" = - ]; then store_unchanged; else dmi_has "$dmihandle" "$dmiline"; fi
done <<'EOF'
/CT 3|0|(/CT)Chassis type            W    Done   "3" |0x0003|Type: Desktop
/CT 103|214|(/CT)Chassis type            W   Invalid |-|-
/CT 1G|214|(/CT)Chassis type            W   Invalid |-|-
/PP 27 12345|0|(/PP)Power Max Power Cap.    W   Warning "12345" |0x0027|Max Power Capacity: 9029 W
/PP 27 12G|214|(/PP)Power Max Power Cap.    W   Invalid |-|-
/CO 1234|0|(/CO)Chassis OEM value       W   Warning "1234" |0x0003|OEM Information: 0x00001234
/CO 0000ABCG|214|(/CO)Chassis OEM value       W   Invalid |-|-
/SU 00g1|214|(/SU)System UUID             W   Invalid |-|-
/SU 001122334455667788990011223344556|214|(/SU)System UUID             W   Invalid |-|-
EOF

label="empty string value"
run 0 /SM ""
has_line '(/SM)System manufacture      W    Done   "" '
dmi_has 0x0001 "Manufacturer:  "
run 0 /SM
has_line '(/SM)System manufacture      R    Done   " "'

label="value longer than 511 characters"
keep_store
long=$(printf 'x%.0s' $(seq 512))
run 214 /SM "$long"
has_line '(/SM)System manufacture      W   Invalid '
store_unchanged

# --- UUID forms ------------------------------------------------------------------
label="UUID short value"
run 0 /SU 0011
run 0 /SU
has_line '(/SU)System UUID             R    Done   "00110000000000000000000000000000h"'

uuid_echo() { grep -o '^(/S\?U)System UUID             W    Done   "[0-9A-F]\{32\}"' "$work/out" | grep -o '[0-9A-F]\{32\}'; }
previous=00110000000000000000000000000000
for form in "/SU AUTO" "/SU auto" "/SU AuTo" "/U ignored-value" "/u"; do
    label="UUID $form"
    read -r -a args <<<"$form"
    run 0 "${args[@]}"
    if [ "$form" = /u ]; then
        # /U alone reads like /SU.
        has_line "(/U)System UUID             R    Done   \"${previous}h\""
        continue
    fi
    new=$(uuid_echo || true)
    if [ -z "$new" ] || [ "$new" = "$previous" ]; then
        fail "no new UUID echoed: $(grep 'System UUID' "$work/out" || true)"
        continue
    fi
    run 0 /SU
    has_line "(/SU)System UUID             R    Done   \"${new}h\""
    previous=$new
done

# --- OEM strings and configuration options -----------------------------------------
label="OEM strings"
new_board
run 0 /OS
has_line '(/OS)OEM string         #1   R    Done   "OEM string one"'
has_line '(/OS)OEM string         #2   R    Done   "OEM string two"'
has_line '(/OS)OEM string         #3   R    Done   "OEM string three"'
run 0 /OS 2 Second /O 3 Third /SCO 1 Jumper-X
has_line '(/OS)OEM string              W    Done   "2" "Second" '
has_line '(/O)OEM string                 W    Done   "3" "Third" '
has_line '(/SCO)System Conf. Op.       W    Done   "1" "Jumper-X" '
"$DMIDECODE" --from-dump "$B/smbios.bin" -t 11,12 | sed 's/^\t*//' >"$work/dmi"
for line in "String 1: OEM string one" "String 2: Second" "String 3: Third" \
    "Option 1: Jumper-X" "Option 2: Jumper J2: recovery"; do
    grep -qxF -- "$line" "$work/dmi" || fail "dmidecode lacks '$line'"
done
run 0 /os
has_line '(/OS)OEM string         #2   R    Done   "Second"'
has_line '(/OS)OEM string         #3   R    Done   "Third"'

label="title once, page pause in a long report"
last_args="/OS x8 /SM /CM on a terminal"
qterm /OS /OS /OS /OS /OS /OS /OS /OS /SM /CM
[ "$rc" = 0 ] || fail "status $rc on a terminal"
[ "$(grep -c '^          Name              R/W  Status  Information$' "$work/out")" = 1 ] ||
    fail "the report title is not printed exactly once"
# Each module's report pages on its own: the 23rd line end of the OEM report
# (24 lines) becomes the prompt, so it follows the 23rd line.
grep -A 24 '^(/OS)OEM string         #1' "$work/out" | sed -n 1,25p >"$work/oem"
[ "$(sed -n 24p "$work/oem")" = "-- More --" ] || fail "no prompt after the 23rd OEM line"
[ "$(grep -c -- '-- More --' "$work/out")" = 1 ] || fail "not exactly one page prompt"
[ "$(grep -c '^(/OS)' "$work/out")" = 24 ] || fail "OEM lines missing"
grep -v -x -- '-- More --' "$work/out" >"$work/paged"
# Without a terminal (a pipe, a file) the same report runs on without a prompt.
run 0 /OS /OS /OS /OS /OS /OS /OS /OS /SM /CM
lacks_text "-- More --"
cmp -s "$work/paged" "$work/out" || fail "the report without a terminal differs beyond the prompt"

label="OEM string number beyond the count"
keep_store
run 214 /OS 4 Fourth
has_line '(/OS)OEM string              W   Failed  "4" "Fourth" '
has_line "d6 - Error: DMI Data write failed."
grep -qxF "(/OS) string 4 does not exist: the type 11 structure holds 3; nothing was written" "$work/err" ||
    fail "stderr: $(cat "$work/err")"
store_unchanged
# Strings are numbered from 1: 0 or an empty number names none.
label="OEM string number 0 or empty"
for number in 0 00 ""; do
    run 214 /OS "$number" Zero
    has_line '(/OS)OEM string              W   Invalid '
    store_unchanged
done

finish
