#!/usr/bin/env bash
# The user filter and the morphology filters beside ImageMagick on one 24-megapixel picture
# (6000 x 4000, gray gradient with noise, 24 bits).
#
#   bench/effects_peers_magick.sh [BENCH]      (default: build/bench/bench/bench_effects)
#
# Ours: bench_effects (Google Benchmark, the picture in memory, real time per run).
# Peer: ImageMagick's `convert pic.ppm -morphology Correlate|Dilate|Erode KERNEL out.ppm`; its
# own time is the whole run minus the best run of `convert pic.ppm out.ppm` (the same read and
# write without the operation), so only the operation is compared. ImageMagick runs its
# morphology on all cores, as it ships; ours runs on bands of rows on all cores too. Times are
# wall-clock milliseconds, best of RUNS (default 3). The output goes to /dev/shm when it is
# there so that disk writes do not blur the difference.
#
# ImageMagick is used here only; nothing in the build needs it. Without it (or without the
# benchmark binary) the script says so and exits 0.
set -euo pipefail

BENCH=${1:-build/bench/bench/bench_effects}
RUNS=${RUNS:-3}
if ! convert -version 2>/dev/null | grep -q ImageMagick || ! convert -list morphology >/dev/null 2>&1; then
    echo "skipped: ImageMagick's convert is not installed"
    exit 0
fi
if [ ! -x "$BENCH" ]; then
    echo "skipped: no benchmark at $BENCH (cmake -B build/bench -DLR_BENCH=ON -DLR_TESTS=OFF)"
    exit 0
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lrmagick.XXXXXX")
if [ -d /dev/shm ] && [ -w /dev/shm ]; then WORK=$(mktemp -d /dev/shm/lrmagick.XXXXXX); fi
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK/pic.ppm" <<'PY'
import os, sys
w, h = 6000, 4000
ramp = bytes(x * 255 // w for x in range(w))
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        noise = os.urandom(w)
        row = bytes((r + (n >> 4)) & 0xFF for r, n in zip(ramp, noise))
        f.write(bytes(v for v in row for _ in range(3)))
PY

best() {  # best wall-clock ms of RUNS runs of the command
    local b=999999999 t0 t1 ms
    for _ in $(seq "$RUNS"); do
        t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000000 )); (( ms < b )) && b=$ms
    done
    echo "$b"
}

io=$(best convert "$WORK/pic.ppm" "$WORK/out.ppm")
ours=$("$BENCH" --benchmark_format=csv 2>/dev/null | awk -F, 'NR>1 {gsub(/"/,"",$1); sub(/\/real_time$/,"",$1); print $1, $3}')
peer() { echo $(( $(best convert "$WORK/pic.ppm" -morphology "$1" "$2" "$WORK/out.ppm") - io )); }
printf "%-24s %10s %10s %8s\n" case ours_ms magick_ms ratio
row() {  # name, our benchmark, peer method, kernel
    local o p
    o=$(echo "$ours" | awk -v n="$2" '$1 == n {printf "%.0f", $2}')
    p=$(peer "$3" "$4")
    printf "%-24s %10s %10s %8s\n" "$1" "$o" "$p" "$(awk -v o="$o" -v p="$p" 'BEGIN {printf "%.1fx", p / o}')"
}
row "user filter plus" BM_UserFilterPlus Correlate "3x3:0,1,0,1,1,1,0,1,0"
row "user filter low pass 2" BM_UserFilterLowPass2 Correlate "3x3:0.0625,0.125,0.0625,0.125,0.25,0.125,0.0625,0.125,0.0625"
row "maximum radius 1" BM_MorphMaximum1 Dilate Square:1
row "minimum radius 1" BM_MorphMinimum1 Erode Square:1
row "maximum radius 5" BM_MorphMaximum5 Dilate Square:5
echo "(magick: whole run minus ${io} ms of reading and writing the PPM)"
