#!/usr/bin/env bash
# The type commands against firmware that refuses, fails halfway, keeps its
# strings at fixed length, reports an older DMI revision, or is not supported;
# and the command lines the modules refuse while parsing.
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

# run_case STATUS "ARGS" "LINE;LINE;..." : run, expect the status and lines.
run_case() {
    local status=$1 argline=$2 lines=$3 line
    local -a args
    read -r -a args <<<"$argline"
    run "$status" "${args[@]}"
    IFS=';' read -r -a expected <<<"$lines"
    for line in "${expected[@]}"; do has_line "$line"; done
}

# --- Refused while parsing, or addressing nothing: the store stays as it was ---
# status | args | expected lines
new_board
while IFS='|' read -r status argline lines; do
    label="$argline"
    keep_store
    run_case "$status" "$argline" "$lines"
    store_unchanged
    if [ "$status" = 1 ]; then
        # Nothing executes after a refused command line.
        lacks_text "Initializing the SMBIOS interface."
    fi
done <<'EOF'
1|/PBL|Error(/PBL):Please enter device handle number.;Unknown command or option : /PBL;1 - Error: Unknown command.
1|/pbl|Error(/PBL):Please enter device handle number.;Unknown command or option : /PBL
1|/BMH 2g X|Error device handle number format.;Unknown command or option : /BMH;1 - Error: Unknown command.
1|/PU /PL 27|Error(/PU):Please enter device handle number.;Unknown command or option : /PU
1|/OS 2|Unknown command or option : 2
1|-IV|Unknown command or option : -IV
1|/SM -x|Unknown command or option : -X
1|/PH 27|Unknown command or option : /PH
1|/BH 2|Unknown command or option : /BH
1|/IV one two|Unknown command or option : two
213|/BMH 5|(/BMH)Baseboard manufacture  R  Invalid ;d5 - Error: DMI Data read failed.
213|/PL 16|(/PL)Power Location          R  Invalid ;d5 - Error: DMI Data read failed.
214|/PBL 27 X|(/PBL)PortBat Location       W   Failed  "X" ;d6 - Error: DMI Data write failed.
EOF

# --- Every firmware status of a refused write --------------------------------------
# status byte | line the status prints ("-" for none)
while IFS='|' read -r code name; do
    label="firmware status ${code}h"
    new_board --set "fault=52h status=${code}h"
    keep_store
    run 214 /SM Refused
    if [ "$name" = - ]; then lacks_text "ERR_DMI_"; else has_line "$name"; fi
    has_line '(/SM)System manufacture      W   Failed  "Refused" '
    has_line 'd6 - Error: DMI Data write failed.'
    store_unchanged
done <<'EOF'
81|ERR_DMI_UNKNOWN_FUNCTION
82|ERR_DMI_FUNC_NOT_SUPPORTED
83|ERR_DMI_INVALID_HANDLE
84|ERR_DMI_BAD_PARAMETER
85|ERR_DMI_INVALID_SUBFUNCTION
86|ERR_DMI_NO_CHANGE
87|ERR_DMI_ADD_STRUCTURE_0
8D|ERR_DMI_READ_ONLY
90|ERR_DMI_LOCK_NOT_SUPPORTED
91|ERR_DMI_CURRENTLY_LOCKED
92|ERR_DMI_INVALID_LOCK
88|-
EOF

# --- Two writes, the second refused: the first is kept and shown -------------------
label="second write refused"
new_board --set "fault=52h handle=0001 offset=5 status=8Dh"
run 214 /SM First /SP Second
has_line '(/SM)System manufacture      W    Done   "First" '
has_line '(/SP)System product          W   Failed  "Second" '
done_at=$(grep -n '^(/SM).*Done' "$work/out" | cut -d: -f1)
error_at=$(grep -n '^d6 - Error: DMI Data write failed.$' "$work/out" | cut -d: -f1)
[ -n "$done_at" ] && [ -n "$error_at" ] && [ "$done_at" -lt "$error_at" ] ||
    fail "the completed write is not shown before the error line"
dmi_has 0x0001 "Manufacturer: First"
dmi_has 0x0001 "Product Name: Sample Board QB-100"

label="first write refused"
new_board --set "fault=52h handle=0001 status=8Dh"
keep_store
run 214 /SM First /SP Second
[ "$(grep -c '^ERR_DMI_READ_ONLY$' "$work/out")" = 1 ] || fail "more than one write attempted"
lacks_text "(/SP)"
store_unchanged

label="later modules stop"
new_board --set "fault=52h handle=0003 status=8Dh"
run 214 /SM Kept /CM Refused /PSN Never
has_line '(/SM)System manufacture      W    Done   "Kept" '
has_line '(/CM)Chassis manufacture     W   Failed  "Refused" '
lacks_text "(/PSN)"
dmi_has 0x0001 "Manufacturer: Kept"
dmi_has 0x0004 "Serial Number: CPU-SN-0004"

# --- Fixed-length strings: padded or cut to the length in place --------------------
label="fixed-length strings"
new_board
# Bit 0 of byte 0Eh of the type 0 structure (the first one, at 20h) clear.
byte=$(od -An -tu1 -j46 -N1 "$B/smbios.bin" | tr -d ' ')
printf "$(printf '\\%03o' $((byte & 0xFE)))" | dd of="$B/smbios.bin" bs=1 seek=46 conv=notrunc status=none
run 0 /SM ABC /SP ABCDEFGHIJKLMNOPQRSTUVWXY
run 0 /OS 1 X
run 0 /SM /SP /OS
has_line '(/SM)System manufacture      R    Done   "ABC            "'
has_line '(/SP)System product          R    Done   "ABCDEFGHIJKLMNOPQRS"'
has_line '(/OS)OEM string         #1   R    Done   "X             "'
dmi_has 0x0001 "Manufacturer: ABC            "
dmi_has 0x000B "String 1: X             "
# A longer OEM string is not cut, and the firmware refuses it; the count byte
# pointed at the string for the change is restored.
keep_store
run 214 /OS 2 a-longer-oem-string-two
store_unchanged

# --- The 64-character limit before DMI BIOS revision 27h --------------------------
s64=$(printf 'a%.0s' $(seq 64))
s65=$(printf 'b%.0s' $(seq 65))
# revision | value | status word
while IFS='|' read -r revision value status; do
    label="revision $revision, ${#value} characters"
    new_board --set "dmi_bios_revision=$revision"
    run 0 /SM "$value"
    has_line "(/SM)System manufacture      W   $status\"$value\" "
    dmi_has 0x0001 "Manufacturer: $value"
done <<EOF
26h|$s64| Done   
26h|$s65|Warning 
27h|$s65| Done   
EOF

# --- Firmware the editor does not support --------------------------------------------
for kind in legacy unknown-ignores-probe; do
    label="firmware $kind"
    new_board --set "firmware=$kind"
    keep_store
    run 215 /SM NewMaker
    has_line "d7 - Error: System doesn't support."
    lacks_text "(/SM)"
    store_unchanged
done

label="firmware answering the flash probe"
new_board --set "firmware=unknown-answers-probe"
run 0 /SM NewMaker
has_line '(/SM)System manufacture      W    Done   "NewMaker" '

label="no reserved buffer on a XEN kernel"
new_board --set "memory_hole=0" --set "kernel_release=4.19.0-21-xen-amd64"
run 215 /SM
has_line "d7 - Error: System doesn't support."
lacks_text "QUILLON Utility"
[ "$(wc -l <"$work/out")" = 1 ] || fail "more than the error line: $(cat "$work/out")"

label="no reserved buffer: the driver's buffer"
new_board --set "memory_hole=0"
run 0 /SM DriverMaker
has_line '(/SM)System manufacture      W    Done   "DriverMaker" '
dmi_has 0x0001 "Manufacturer: DriverMaker"

# --- DMI functions not handled: reads from the table copy, writes fail ------------
label="function 50h not handled"
new_board --set "fault=50h status=50h"
run 0 /SM
has_line "Error: Fail to initialize SMBIOS."
has_line '(/SM)System manufacture      R    Done   "Quillon Systems"'
keep_store
run 214 /SM NewMaker
has_line '(/SM)System manufacture      W   Failed  "NewMaker" '
store_unchanged

finish
