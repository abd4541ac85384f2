#!/usr/bin/env bash
# Whole-process speed of the dump: `quillon --board=B /DUMPALL out.txt` against
# `dmidecode --from-dump B/smbios.bin` on the same tables (the real ones in
# $SHARED_DIR/smbios-dumps and a synthetic table at the 64 KiB limit of the
# 2.x entry point). Prints the mean of each and the ratio quillon/dmidecode.
set -euo pipefail

BUILD_DIR=$(realpath "${BUILD_DIR:?BUILD_DIR must name a build directory}")
QUILLON=${QUILLON:-$BUILD_DIR/quillon}
MKBOARD=${MKBOARD:-$BUILD_DIR/mkboard}
RUNS=${RUNS:-20}

for tool in "$QUILLON" "$MKBOARD"; do
    [[ -x "$tool" ]] || { echo "missing $tool (build first)"; exit 1; }
done
command -v dmidecode > /dev/null || { echo "skipped: dmidecode is not installed"; exit 0; }

work=$(mktemp -d "$BUILD_DIR/bench_dump.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Bytes given as decimal numbers, written in binary.
emit() { printf "$(printf '\\%03o' "$@")"; }
le16() { emit $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
checksum_fix() {  # two's complement of the byte sum of a file
    od -An -v -tu1 "$1" | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print (256 - s % 256) % 256 }'
}

# A dump file (entry point at 0, table at 20h) whose table fills the 16-bit
# table length: memory devices with six strings each, then an end-of-table.
make_synthetic() {
    local out=$1 table=$work/synthetic.table count=0 size=0
    local strings='DIMM_A0\0BANK 0\0Synthetic Memory Inc.\0SN-00000000\0AT-0000\0SYN-DDR3-1600-8G  \0\0'
    local device=117  # 40 formatted bytes and 77 bytes of strings
    {
        while ((size + device + 12 <= 65535)); do
            emit 17 40; le16 $count; le16 65534; le16 65534; le16 64; le16 64; le16 8192
            emit 9 0 1 2 24; le16 128; le16 1600; emit 3 4 5 6 1; le32 0; le16 1600
            le16 1500; le16 1500; le16 1500
            printf "$strings"
            count=$((count + 1)); size=$((size + device))
        done
        # One inactive structure fills the table up to 65535 bytes with the end-of-table.
        local pad=$((65535 - size - 12))
        emit 126 $((4 + pad)); le16 $count; head -c "$pad" /dev/zero; emit 0 0
        emit 127 4; le16 $((count + 1)); emit 0 0
    } > "$table"
    count=$((count + 2))
    local length
    length=$(stat -c %s "$table")
    # Intermediate (_DMI_) part, then the whole entry point, each with its checksum.
    local dmi=$work/dmi.part ep=$work/ep.part fix
    { printf '_DMI_'; emit 0; le16 "$length"; le32 32; le16 "$count"; emit 40; } > "$dmi"
    fix=$(checksum_fix "$dmi")
    { printf '_DMI_'; emit "$fix"; le16 "$length"; le32 32; le16 "$count"; emit 40; } > "$dmi"
    { printf '_SM_'; emit 0 31 2 8; le16 128; emit 0 0 0 0 0 0; cat "$dmi"; } > "$ep"
    fix=$(checksum_fix "$ep")
    { printf '_SM_'; emit "$fix" 31 2 8; le16 128; emit 0 0 0 0 0 0; cat "$dmi"; emit 0; } > "$out"
    cat "$table" >> "$out"
}

# Mean wall time in milliseconds of RUNS runs of a command given as words.
mean_ms() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < RUNS; i++)); do "$@" > /dev/null 2>&1 || true; done
    end=$(date +%s%N)
    awk -v ns=$((end - start)) -v n="$RUNS" 'BEGIN { printf "%.2f", ns / n / 1e6 }'
}

tables=()
if [[ -n "${SHARED_DIR:-}" && -d "$SHARED_DIR/smbios-dumps" ]]; then
    tables+=("$SHARED_DIR"/smbios-dumps/*.bin)
fi
make_synthetic "$work/Synthetic-64KiB.bin"
tables+=("$work/Synthetic-64KiB.bin")

printf '%-26s %8s %12s %12s %8s\n' table bytes quillon_ms dmidecode_ms ratio
for bin in "${tables[@]}"; do
    name=$(basename "$bin" .bin)
    board=$work/board-$name
    "$MKBOARD" --dump "$bin" "$board" > /dev/null
    dmidecode --from-dump "$board/smbios.bin" > /dev/null 2>&1 || { echo "$name: dmidecode refuses the board's table"; continue; }
    (cd "$work" && "$QUILLON" --board="$board" /DUMPALL "$name.txt" < /dev/null > /dev/null 2>&1) ||
        { echo "$name: quillon /DUMPALL failed"; continue; }
    if command -v hyperfine > /dev/null; then
        csv=$work/$name.csv
        (cd "$work" && hyperfine -N -w 3 -r "$RUNS" --export-csv "$csv" \
            "$QUILLON --board=$board /DUMPALL $name.txt" \
            "dmidecode --from-dump $board/smbios.bin" > /dev/null 2>&1)
        q=$(awk -F, 'NR == 2 { printf "%.2f", $2 * 1000 }' "$csv")
        d=$(awk -F, 'NR == 3 { printf "%.2f", $2 * 1000 }' "$csv")
    else
        q=$(cd "$work" && mean_ms "$QUILLON" --board="$board" /DUMPALL "$name.txt")
        d=$(mean_ms dmidecode --from-dump "$board/smbios.bin")
    fi
    ratio=$(awk -v q="$q" -v d="$d" 'BEGIN { printf "%.2f", q / d }')
    printf '%-26s %8d %12s %12s %8s\n' "$name" "$(stat -c %s "$bin")" "$q" "$d" "$ratio"
done
