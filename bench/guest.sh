#!/usr/bin/env bash
# `quillon /DUMPALL` against `dmidecode` inside one QEMU guest of the kernel
# tier (tests/kernel/run.sh --bench): a real kernel, the table read through
# /dev/mem by quillon and through sysfs by dmidecode, both writing to
# /dev/null, 20 interleaved rounds after 2 warm-ups, whole process. The guest
# checks first that both commands succeed and that the dump decodes the table.
# Ratio: quillon's time over dmidecode's, median of the rounds with quartiles.
# Exit status 77 when the tier's requirements are missing (the line says so).
set -euo pipefail
source "$(dirname "$0")/lib.bash"
GOAL=0.70

rc=0
bash "$BENCH_SRC/../tests/kernel/run.sh" --bench "$BUILD_DIR" >"$WORK/log" 2>&1 || rc=$?
[[ $rc == 77 ]] && skip "$(sed -n 's/^bench guest: SKIPPED: //p' "$WORK/log")"
if [[ $rc != 0 ]]; then
  cat "$WORK/log"
  echo "bench guest: failed (status $rc)"
  exit 1
fi
sed -n 's/^BENCH //p' "$WORK/log" >"$WORK/reply"
driver=$(sed -n 's/^BENCH-DRIVER //p' "$WORK/log")

echo "== quillon /DUMPALL against dmidecode in a QEMU guest (TCG, driver-path SeaBIOS; ratio: quillon time / dmidecode time)"
printf '%-24s %6s %10s %10s %8s %15s  %s\n' machine rounds dmidecode /DUMPALL ratio quartiles "goal <= ${GOAL}x"
met=missed
awk -v r="$(field 1 3)" -v g="$GOAL" 'BEGIN { exit !(r <= g) }' && met=met
printf '%-24s %6d %10.2f %10.2f %7.2fx %7.2f-%.2f  %s\n' "q35 guest, one boot" "$(rounds)" "$(field 2 2)" \
  "$(field 1 2)" "$(field 1 3)" "$(field 1 4)" "$(field 1 5)" "$met"
echo "(times: medians in ms; the kernel driver was ${driver:-?} during the runs)"
