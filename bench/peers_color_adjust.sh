#!/usr/bin/env bash
# Peer figures for bench_color_adjust: ImageMagick `convert` on the same 6000 x 4000 picture
# (an MPC copy, so reading is a memory map), with each operation and without any, output to
# null:. The operation's own time is the difference. Wall-clock milliseconds, best of RUNS.
set -euo pipefail

RUNS=${RUNS:-5}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/lrpeers.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

IM=""
for c in /usr/bin/convert "$(command -v convert || true)"; do
    if [ -n "$c" ] && [ -x "$c" ] && "$c" -version 2>/dev/null | grep -q ImageMagick; then IM=$c; break; fi
done
if [ -z "$IM" ]; then echo "ImageMagick's convert is not installed" >&2; exit 1; fi

python3 - "$WORK/src.ppm" <<'PY'
import sys
w, h = 6000, 4000
row = bytearray(w * 3)
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        g = y * 255 // h
        for x in range(w):
            row[3 * x] = x * 255 // w
            row[3 * x + 1] = g
            row[3 * x + 2] = 255 if ((x // 200 + y // 200) & 1) else 40
        f.write(row)
PY

cat > "$WORK/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH="$WORK"
"$IM" "$WORK/src.ppm" "$WORK/src.mpc"

ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null 2>"$WORK/err" || { echo failed; return; }; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )); }
best() {
    local b=999999999 t i
    for ((i = 0; i < RUNS; i++)); do
        t=$(ms "$@")
        if [ "$t" = failed ]; then echo "failed ($(head -c 200 "$WORK/err"))"; return; fi
        ((t < b)) && b=$t
    done
    echo "$b"
}

base=$(best "$IM" "$WORK/src.mpc" null:)
echo "imagemagick read only (MPC, null: output) ms=$base"
MATRIX="0.21 0.71 0.08 0 0 -0.0019412 0.21 0.71 0.08 0 0 -0.0019412 0.21 0.71 0.08 0 0 -0.0019412 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1"
run() {
    local name=$1; shift
    local t; t=$(best "$IM" "$WORK/src.mpc" "$@" null:)
    echo "imagemagick $name ms=$t op_ms=$((t - base))"
}
run gamma -gamma 2.0
run levels -level 5140,60395
run negate -negate
run gray -color-matrix "$MATRIX"
run brightness -evaluate add 12850
echo "imagemagick: $("$IM" -version | head -1)"
