#!/usr/bin/env bash
# The user filter and the morphology filters beside ImageMagick on one 24-megapixel picture
# (6000 x 4000, gray gradient with noise, 24 bits).
#
#   bench/effects_peers_magick.sh [BENCH]      (default: build/bench/bench/bench_effects)
#   RUNS=5 (repetitions on both sides)
#
# Ours: bench_effects (Google Benchmark): the filter on a picture in memory, in process, timed
# per run from the call to its return; that includes everything the filter does (its row copies,
# starting its threads). It runs on bands of rows, one thread per core
# (std::thread::hardware_concurrency, printed below). CPU time is the whole process's.
#
# Peer: ImageMagick's `convert pic.ppm -morphology Correlate|Dilate|Erode KERNEL out.ppm`, the
# same kernel on the same picture (the tests check the results are the same where both clamp
# alike). It is a whole process, so its operation's time is the run minus a run of
# `convert pic.ppm out.ppm` (the same start, read and write without the operation); what is left
# is the operation itself plus setting up its output picture. ImageMagick runs as it ships: Q16,
# its morphology on OpenMP threads, as many as its "Thread" resource (one per core, printed
# below), its own resource policy. Tried and not used because they were not faster on this
# machine: a policy keeping both pictures on the heap (by default the second 192 MB pixel cache is
# a memory-mapped temporary file, past the 256 MiB memory limit), that file on /dev/shm, and
# 1, 4 or 8 threads (one thread is only about 1.3 times slower than fifteen).
#
# Both sides run RUNS times back to back; the table gives the minimum and the median wall time
# of each side and the ratios of both, and the median CPU time (user + system) of each side. The
# picture and ImageMagick's output live in /dev/shm when it is there, so disk writes do not blur
# the difference. The machine's load is printed at the start and the end.
#
# ImageMagick is used here only; nothing in the build needs it. Without it (or without the
# benchmark binary) the script says so and exits 0.
set -euo pipefail

BENCH=${1:-build/bench/bench/bench_effects}
RUNS=${RUNS:-5}
if ! convert -version 2>/dev/null | grep -q ImageMagick || ! convert -list morphology >/dev/null 2>&1; then
    echo "skipped: ImageMagick's convert is not installed"
    exit 0
fi
if [ ! -x "$BENCH" ]; then
    echo "skipped: no benchmark at $BENCH (cmake -B build/bench -DLR_BENCH=ON -DLR_TESTS=OFF)"
    exit 0
fi
if [ ! -x /usr/bin/time ]; then
    echo "skipped: /usr/bin/time is needed for the CPU times"
    exit 0
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lrmagick.XXXXXX")
if [ -d /dev/shm ] && [ -w /dev/shm ]; then rmdir "$WORK"; WORK=$(mktemp -d /dev/shm/lrmagick.XXXXXX); fi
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

echo "load at start: $(uptime)"
echo "cores: $(nproc); ours: one band per core ($(nproc) threads); ImageMagick: $(convert -version | head -1 | cut -d' ' -f2-4), $(convert -list resource | awk '/Thread/ {print $2}') OpenMP threads"

# RUNS lines "wall_ms cpu_ms" of the command.
runs() {
    local t0 t1
    for _ in $(seq "$RUNS"); do
        t0=$(date +%s%N)
        /usr/bin/time -f "%U %S" -o "$WORK/cpu" "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        echo "$(( (t1 - t0) / 1000000 )) $(awk '{printf "%.0f", ($1 + $2) * 1000}' "$WORK/cpu")"
    done
}
# min and median of column $1 of the lines on stdin
stats() { awk -v c="$1" '{print $c}' | sort -n | awk '{v[NR] = $1} END {printf "%s %s", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

io=$(runs convert "$WORK/pic.ppm" "$WORK/out.ppm")
read -r io_min io_med <<<"$(echo "$io" | stats 1)"
read -r _ io_cpu <<<"$(echo "$io" | stats 2)"
# One line per repetition: name wall_ms cpu_ms (the aggregate lines are left out).
ours=$("$BENCH" --benchmark_format=csv --benchmark_repetitions="$RUNS" 2>/dev/null |
       awk -F, 'NR > 1 {gsub(/"/, "", $1); if ($1 ~ /_(mean|median|stddev|cv)$/) next; sub(/\/.*$/, "", $1); print $1, $3, $4}')

printf "%-24s %17s %17s %15s %9s %8s\n" case ours_ms_min/med magick_ms_min/med ratio_min/med ours_cpu magick_cpu
row() {  # name, our benchmark, peer method, kernel
    local o om od oc p pm pd pc
    o=$(echo "$ours" | awk -v n="$2" '$1 == n {print $2, $3}')
    read -r om od <<<"$(echo "$o" | stats 1)"
    read -r _ oc <<<"$(echo "$o" | stats 2)"
    p=$(runs convert "$WORK/pic.ppm" -morphology "$3" "$4" "$WORK/out.ppm")
    read -r pm pd <<<"$(echo "$p" | stats 1)"
    read -r _ pc <<<"$(echo "$p" | stats 2)"
    pm=$(( pm - io_min )); pd=$(awk -v a="$pd" -v b="$io_med" 'BEGIN {printf "%.0f", a - b}')
    pc=$(awk -v a="$pc" -v b="$io_cpu" 'BEGIN {printf "%.0f", a - b}')
    printf "%-24s %8.1f/%-8.1f %8s/%-8s %6s/%-8s %9.0f %8s\n" "$1" "$om" "$od" "$pm" "$pd" \
        "$(awk -v o="$om" -v p="$pm" 'BEGIN {printf "%.0fx", p / o}')" \
        "$(awk -v o="$od" -v p="$pd" 'BEGIN {printf "%.0fx", p / o}')" "$oc" "$pc"
}
row "user filter plus" BM_UserFilterPlus Correlate "3x3:0,1,0,1,1,1,0,1,0"
row "user filter low pass 2" BM_UserFilterLowPass2 Correlate "3x3:0.0625,0.125,0.0625,0.125,0.25,0.125,0.0625,0.125,0.0625"
row "maximum radius 1" BM_MorphMaximum1 Dilate Square:1
row "minimum radius 1" BM_MorphMinimum1 Erode Square:1
row "maximum radius 5" BM_MorphMaximum5 Dilate Square:5
echo "(magick: whole run minus ${io_min}/${io_med} ms (min/median) wall and ${io_cpu} ms CPU of reading and writing the PPM)"
echo "load at end: $(uptime)"
