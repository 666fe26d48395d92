#!/usr/bin/env bash
# Decode speed of the PCX, Targa (run-length) and PPM readers beside netpbm's converters,
# both as whole processes on the same 24-megapixel files (6000 x 4000, 24 bits).
#
#   bench/codec_peers_netpbm.sh [LRTOOL]      (default: build/bench/tools/lrtool)
#
# Ours: `lrtool convert FILE out.bmp`: start-up, read into a bitmap, and a 72 MB BMP written.
# lrtool writes through a temporary file and a rename, so it cannot write to /dev/null; the
# BMP goes to /dev/shm (memory) when it is there, else to the work folder, and the peer is
# spared that write, which makes the comparison conservative.
# Peer: netpbm's `pcxtoppm FILE`, `tgatoppm FILE` and `ppmtoppm < FILE`, each writing PPM to
# /dev/null: netpbm is the reference toolkit for these formats and its converters are plain
# C streaming decoders without a framework around them, the fastest honest way to decode
# these files from a shell. Times are wall-clock milliseconds, best of RUNS (default 3).
#
# netpbm is used here only; nothing in the build or the tests needs it. Without it (or
# without lrtool) the script says so and exits 0.
set -euo pipefail

LRTOOL=${1:-build/bench/tools/lrtool}
RUNS=${RUNS:-3}
for t in pcxtoppm tgatoppm ppmtoppm; do
    if ! command -v "$t" >/dev/null 2>&1; then
        echo "skipped: netpbm ($t) is not installed"
        exit 0
    fi
done
if [ ! -x "$LRTOOL" ]; then
    echo "skipped: no lrtool at $LRTOOL (build the Release tree: cmake -B build/bench -DLR_BENCH=ON -DLR_TESTS=OFF)"
    exit 0
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/lrnetpbm.XXXXXX")
OUT=$WORK
if [ -d /dev/shm ] && [ -w /dev/shm ]; then OUT=$(mktemp -d /dev/shm/lrnetpbm.XXXXXX); fi
trap 'rm -rf "$WORK" "$OUT"' EXIT

# The picture: smooth gradients, flat bands and noisy patches, so that run-length coding
# meets both long runs and short literal stretches, as in scanned drawings and photos.
python3 - "$WORK/pic.ppm" <<'EOF'
import random, sys
w, h = 6000, 4000
random.seed(11)
noise = bytes(random.getrandbits(8) for _ in range(w * 3))
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        band = (y // 250) % 4
        if band == 0:    # horizontal gradient
            row = bytes(v for x in range(0, w, 8) for v in (x * 255 // w, y * 255 // h, 90) * 8)[: w * 3]
        elif band == 1:  # flat colour with a stripe
            row = bytes((200, 180, 40)) * (w // 2) + bytes((30, 60, 200)) * (w - w // 2)
        elif band == 2:  # noise
            k = (y * 37) % 1024
            row = noise[k * 3:] + noise[: k * 3]
        else:            # gradient with noise in one channel
            row = bytearray(noise)
            row[0::3] = bytes(x * 255 // w for x in range(w))
            row = bytes(row)
        f.write(row)
EOF

ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
best() {
    local b=999999999 t
    for _ in $(seq "$RUNS"); do
        t=$(ms "$@")
        [ "$t" -lt "$b" ] && b=$t
    done
    echo "$b"
}

# The same files for both readers: written by our writers (run-length coded PCX and
# Targa), the PPM as made above.
"$LRTOOL" convert "$WORK/pic.ppm" "$WORK/pic.pcx"
"$LRTOOL" convert "$WORK/pic.ppm" "$WORK/pic.tga"
cp "$WORK/pic.ppm" "$WORK/in.ppm"
# Both sides must read the files: netpbm's output is compared with the source picture.
pcxtoppm "$WORK/pic.pcx" | cmp -s - "$WORK/pic.ppm" || echo "warning: pcxtoppm's decode differs from the source"
tgatoppm "$WORK/pic.tga" | cmp -s - "$WORK/pic.ppm" || echo "warning: tgatoppm's decode differs from the source"

ppm_peer() { ppmtoppm < "$1"; }
printf "%-16s %9s %14s %8s %7s\n" "24 MP file" "size MB" "ours to BMP" "netpbm" "ratio"
for kind in pcx tga ppm; do
    f="$WORK/pic.$kind"
    [ "$kind" = ppm ] && f="$WORK/in.ppm"
    ours=$(best "$LRTOOL" convert "$f" "$OUT/out.bmp")
    case $kind in
        pcx) peer=$(best pcxtoppm "$f") ;;
        tga) peer=$(best tgatoppm "$f") ;;
        ppm) peer=$(best ppm_peer "$f") ;;
    esac
    size=$(($(stat -c %s "$f") / 1000000))
    ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')
    name=$kind; [ "$kind" != ppm ] && name="$kind (RLE)"
    printf "%-16s %9s %14s %8s %6sx\n" "$name" "$size" "$ours" "$peer" "$ratio"
done
echo "ratio = netpbm time / our time (above 1: ours is faster)"
if [ -n "${KEEP:-}" ]; then cp "$WORK"/pic.* "$KEEP"/ && echo "pictures kept in $KEEP"; fi
