#!/usr/bin/env bash
# The fixed cost of a quillon run on a board (start-up: the program file's
# auxiliary area, powering the board on), against dmidecode's whole run on
# the same small table: `quillon --board=B` (the usage box) and
# `quillon --board=B /SM` (one field read through the firmware), interleaved
# with `dmidecode --from-dump B/smbios.bin` on the sample board.
# Ratios are quillon's time over dmidecode's, medians over the rounds.
# Environment: BUILD_DIR; QUILLON, MKBOARD; ROUNDS (default 41).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
ROUNDS=${ROUNDS:-41}
quillon_tools
need_commands dmidecode
DMIDECODE=$(command -v dmidecode)

board=$WORK/sample
"$MKBOARD" --sample "$board" >/dev/null
interleave -r "$ROUNDS" -w 3 -C "$WORK" \
  "$QUILLON" --board="$board" ::: \
  "$QUILLON" --board="$board" /SM ::: \
  "$DMIDECODE" --from-dump "$board/smbios.bin"
echo "== quillon's fixed cost on the sample board, $(rounds) interleaved rounds (ratio: quillon / dmidecode)"
printf '%-28s %10s %8s %15s\n' command "median ms" ratio quartiles
printf '%-28s %10.2f %7.2fx %7.2f-%.2f\n' "quillon (usage box)" "$(field 1 2)" "$(field 1 3)" "$(field 1 4)" "$(field 1 5)"
printf '%-28s %10.2f %7.2fx %7.2f-%.2f\n' "quillon /SM" "$(field 2 2)" "$(field 2 3)" "$(field 2 4)" "$(field 2 5)"
printf '%-28s %10.2f\n' "dmidecode --from-dump" "$(field 3 2)"
