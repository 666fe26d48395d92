#!/usr/bin/env bash
# Whole-process comparison of `lrtool render` with a one-thread QPainter program
# (render_peer.cpp) on a plan of 20,000 long lines over a 1600 x 1000 picture.
# Usage: bench/render_peer.sh LRTOOL [RUNS]   (prints the best wall-clock time of each)
set -euo pipefail
LRTOOL=${1:?usage: render_peer.sh LRTOOL [RUNS]}
RUNS=${2:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/lrpeer.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

g++ -std=c++20 -O2 -fPIC "$HERE/render_peer.cpp" -o "$WORK/render_peer" $(pkg-config --cflags --libs Qt6Gui)

# The plan: walls (horizontal and vertical) and some slanted lines, 40 to 900 units long.
python3 - "$WORK/plan.dxf" <<'PY'
import math, random, sys
random.seed(11)
out = ["0", "SECTION", "2", "HEADER", "9", "$EXTMIN", "10", "0", "20", "0",
       "9", "$EXTMAX", "10", "1600", "20", "1000", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"]
for i in range(20000):
    x, y, l, d = random.uniform(0, 1600), random.uniform(0, 1000), random.uniform(40, 900), random.randrange(10)
    a = 0 if d < 4 else (math.pi / 2 if d < 8 else (d - 7) * 0.7)
    x2, y2 = min(max(x + math.cos(a) * l, 0), 1600), min(max(y + math.sin(a) * l, 0), 1000)
    out += ["0", "LINE", "8", "0", "10", "%.3f" % x, "20", "%.3f" % y, "11", "%.3f" % x2, "21", "%.3f" % y2]
out += ["0", "ENDSEC", "0", "EOF"]
open(sys.argv[1], "w").write("\n".join(out) + "\n")
PY
convert -size 1600x1000 gradient:'#3060a0-#e0c080' -swirl 40 "$WORK/bg.png"
"$LRTOOL" dxf "$WORK/plan.dxf" "$WORK/plan.lrv" --size 1600x1000
"$LRTOOL" objects "$WORK/plan.lrv" > "$WORK/objects.txt"
echo "lines: $(grep -c $'\tline\t' "$WORK/objects.txt")"

best() {
    local best=999999
    for _ in $(seq "$RUNS"); do
        local t0 t1
        t0=$(date +%s%N)
        "$@" > /dev/null
        t1=$(date +%s%N)
        local ms=$(( (t1 - t0) / 1000000 ))
        (( ms < best )) && best=$ms
    done
    echo "$best"
}
ours=$(best "$LRTOOL" render "$WORK/plan.lrv" "$WORK/ours.png" --background "$WORK/bg.png")
peer=$(best "$WORK/render_peer" "$WORK/objects.txt" "$WORK/bg.png" "$WORK/peer.png")
echo "lrtool render: ${ours} ms   one-thread QPainter program: ${peer} ms   ratio: $(python3 -c "print(round($ours / $peer, 2))")"
echo "cores: $(nproc)"
