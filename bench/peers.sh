#!/usr/bin/env bash
# Peer figures for bench_resample: ImageMagick `convert -resize` and libvips `vips resize`
# on the same 6000 x 4000 picture, to 1500 x 1000 and to 12000 x 8000. Installs the two
# tools with apt-get when they are missing (needs root). Times are wall-clock milliseconds,
# best of RUNS, each run including the tool's read of a raw native-format file
# (ImageMagick writes to null:, libvips to its native format).
set -euo pipefail

RUNS=${RUNS:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/lrpeers.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

need_install=()
# A `convert` on PATH may be something else: only one that names ImageMagick counts.
IM=""
for c in /usr/bin/convert "$(command -v convert || true)"; do
    if [ -n "$c" ] && [ -x "$c" ] && "$c" -version 2>/dev/null | grep -q ImageMagick; then IM=$c; break; fi
done
[ -z "$IM" ] && need_install+=(imagemagick)
command -v vips >/dev/null 2>&1 || need_install+=(libvips-tools)
if [ ${#need_install[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need_install[@]}" >/dev/null
        [ -z "$IM" ] && /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick && IM=/usr/bin/convert
    else
        echo "missing: ${need_install[*]} (run as root to install)" >&2
    fi
fi

# The picture: gradients with shapes, like the benchmark's own source.
python3 - "$WORK/src.ppm" <<'EOF'
import sys
w, h = 6000, 4000
row = bytearray(w * 3)
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        g = y * 255 // h
        for x in range(w):
            r = x * 255 // w
            b = 255 if ((x // 200 + y // 200) & 1) else 40
            row[3 * x] = r; row[3 * x + 1] = g; row[3 * x + 2] = b
        f.write(row)
EOF

# Milliseconds of one run, or "failed" when the tool reports an error.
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

if [ -n "$IM" ]; then
    # Debian's default policy caps the pixel cache far below a 12000 x 8000 result; a
    # private policy with room for it (the tools' own limits can only be lowered).
    cat > "$WORK/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
    export MAGICK_CONFIGURE_PATH="$WORK"
    "$IM" "$WORK/src.ppm" "$WORK/src.mpc"
    for size in 1500x1000 12000x8000; do
        # rfLanczos3 = Lanczos (3 lobes); rfBicubic = cubic convolution a = -1 (B = 0, C = 1);
        # rfFastLinear = Triangle.
        echo "imagemagick lanczos3 6000x4000->$size ms=$(best "$IM" "$WORK/src.mpc" -filter Lanczos -resize "$size!" null:)"
        echo "imagemagick bicubic  6000x4000->$size ms=$(best "$IM" "$WORK/src.mpc" -filter Cubic -define filter:b=0 -define filter:c=1 -resize "$size!" null:)"
        echo "imagemagick triangle 6000x4000->$size ms=$(best "$IM" "$WORK/src.mpc" -filter Triangle -resize "$size!" null:)"
    done
    echo "imagemagick read only (null: output) ms=$(best "$IM" "$WORK/src.mpc" null:)"
    echo "imagemagick: $("$IM" -version | head -1)"
fi
if command -v vips >/dev/null 2>&1; then
    vips copy "$WORK/src.ppm" "$WORK/src.v"
    echo "vips lanczos3 6000x4000->1500x1000   ms=$(best vips resize "$WORK/src.v" "$WORK/out.v" 0.25 --kernel lanczos3)"
    echo "vips lanczos3 6000x4000->12000x8000  ms=$(best vips resize "$WORK/src.v" "$WORK/out.v" 2 --kernel lanczos3)"
    echo "vips read+write only                 ms=$(best vips copy "$WORK/src.v" "$WORK/out.v")"
    echo "vips: $(vips --version)"
fi
