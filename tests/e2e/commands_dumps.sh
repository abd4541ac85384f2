#!/usr/bin/env bash
# The type commands on boards made from real machines' SMBIOS dumps: every
# read agrees with dmidecode, and a write lands in the store, fitted to the
# string in place when the firmware keeps strings at fixed length.
set -euo pipefail
source "$(dirname "$0")/commands_lib.bash"

shopt -s nullglob
dumps=("${SHARED_DIR:-/nonexistent}"/smbios-dumps/*.bin)
[ "${#dumps[@]}" -gt 0 ] || skip "no SMBIOS dumps under \$SHARED_DIR/smbios-dumps"

# option | report title | dmidecode keyword
fields=$(cat <<'EOF'
IV|BIOS version            |bios-version
ID|BIOS release date       |bios-release-date
SM|System manufacture      |system-manufacturer
SP|System product          |system-product-name
SV|System version          |system-version
SS|System Serial number    |system-serial-number
BM|Baseboard manufacture   |baseboard-manufacturer
BP|Baseboard product       |baseboard-product-name
CM|Chassis manufacture     |chassis-manufacturer
CV|Chassis version         |chassis-version
EOF
)

for dump in "${dumps[@]}"; do
    name=${dump##*/}
    rm -rf "$B"
    if ! "$MKBOARD" --dump "$dump" "$B" >/dev/null; then
        label=$name
        fail "mkboard --dump"
        continue
    fi

    while IFS='|' read -r opt title keyword; do
        label="$name /$opt"
        expected=$("$DMIDECODE" --from-dump "$B/smbios.bin" -s "$keyword" | sed -n 1p)
        # dmidecode names a missing string; the editor shows it empty.
        [ "$expected" = "Not Specified" ] && continue
        run 0 "/$opt"
        has_line "(/$opt)${title}R    Done   \"$expected\""
    done <<<"$fields"

    # Byte 0Eh of the type 0 structure, bit 0 clear: fixed-length strings.
    bios_bytes=$("$DMIDECODE" --from-dump "$B/smbios.bin" -u -t 0 | sed -n '/Header and Data:/{n;p}' | sed -n 1p)
    read -r -a bytes <<<"$bios_bytes"
    current=$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-manufacturer | sed -n 1p)
    value="Written-By-Quillon"
    if (( (16#${bytes[14]} & 1) == 0 )); then
        stored=$(printf '%-*.*s' "${#current}" "${#current}" "$value")
    else
        stored=$value
    fi

    label="$name write"
    run 0 /SM "$value"
    has_line "(/SM)System manufacture      W    Done   \"$value\" "
    got=$("$DMIDECODE" --from-dump "$B/smbios.bin" -s system-manufacturer | sed -n 1p)
    [ "$got" = "$stored" ] || fail "dmidecode shows '$got', expected '$stored'"
    run 0 /SM
    has_line "(/SM)System manufacture      R    Done   \"$stored\""
    run 0 /ALL
    has_line "(/SM)System manufacture      R    Done   \"$stored\""
done

finish
