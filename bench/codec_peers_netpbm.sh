#!/usr/bin/env bash
# Decode speed of the PCX, Targa (run-length) and PPM readers beside netpbm's converters,
# both as whole processes on the same 24-megapixel files (6000 x 4000, 24 bits).
#
#   bench/codec_peers_netpbm.sh [LRTOOL]      (default: build/bench/tools/lrtool)
#
# Ours: `lrtool convert FILE /dev/null --format bmp`: start-up, the file read, and a 72 MB
# BMP written to /dev/null (lrtool writes a target that is not a regular file directly).
# A raw PPM goes to BMP by blocks of rows, as netpbm's converters go (the picture is never
# held whole); the row "ppm whole" forces the ordinary path (--keep-params gives the same
# file here) that decodes into a 72 MB bitmap first, for comparison.
# Peer: netpbm's `pcxtoppm FILE`, `tgatoppm FILE` and `ppmtoppm < FILE`, each writing PPM to
# /dev/null: netpbm is the reference toolkit for these formats and its converters are plain
# C streaming decoders without a framework around them, the fastest honest way to decode
# these files from a shell. Both sides are whole processes started the same way, run
# alternately RUNS times (default 5); wall-clock milliseconds, best and median of the runs.
#
# netpbm is used here only; nothing in the build or the tests needs it. Without it (or
# without lrtool) the script says so and exits 0.
set -euo pipefail

LRTOOL=${1:-build/bench/tools/lrtool}
RUNS=${RUNS:-5}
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
trap 'rm -rf "$WORK"' EXIT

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
# "best median" of a list of times.
stats() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{a[NR] = $1} END {printf "%d %d", a[1], (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

# The same files for both readers: written by our writers (run-length coded PCX and
# Targa), the PPM as made above.
"$LRTOOL" convert "$WORK/pic.ppm" "$WORK/pic.pcx"
"$LRTOOL" convert "$WORK/pic.ppm" "$WORK/pic.tga"
cp "$WORK/pic.ppm" "$WORK/in.ppm"
# Both sides must read the files: netpbm's output is compared with the source picture.
pcxtoppm "$WORK/pic.pcx" | cmp -s - "$WORK/pic.ppm" || echo "warning: pcxtoppm's decode differs from the source"
tgatoppm "$WORK/pic.tga" | cmp -s - "$WORK/pic.ppm" || echo "warning: tgatoppm's decode differs from the source"

ppm_peer() { ppmtoppm < "$1"; }
echo "load: $(uptime | sed 's/.*load average: //')"
printf "%-12s %7s %15s %15s %13s\n" "24 MP file" "size MB" "ours best/med" "netpbm best/med" "ratio best/med"
for kind in pcx tga ppm ppm-whole; do
    f="$WORK/pic.$kind"
    extra=()
    case $kind in
        ppm) f="$WORK/in.ppm" ;;
        ppm-whole) f="$WORK/in.ppm"; extra=(--keep-params) ;;
    esac
    ours="" peer=""
    for _ in $(seq "$RUNS"); do
        ours="$ours $(ms "$LRTOOL" convert "$f" /dev/null --format bmp "${extra[@]}")"
        case $kind in
            pcx) peer="$peer $(ms pcxtoppm "$f")" ;;
            tga) peer="$peer $(ms tgatoppm "$f")" ;;
            ppm*) peer="$peer $(ms ppm_peer "$f")" ;;
        esac
    done
    read -r ob om <<<"$(echo "$ours" | stats)"
    read -r pb pm <<<"$(echo "$peer" | stats)"
    size=$(($(stat -c %s "$f") / 1000000))
    ratio=$(awk -v a="$ob" -v b="$pb" -v c="$om" -v d="$pm" 'BEGIN { printf "%.2f/%.2f", (a > 0 ? b / a : 0), (c > 0 ? d / c : 0) }')
    name=$kind
    case $kind in pcx | tga) name="$kind (RLE)" ;; ppm-whole) name="ppm whole" ;; esac
    printf "%-12s %7s %15s %15s %13s\n" "$name" "$size" "$ob/$om" "$pb/$pm" "${ratio}x"
done
echo "ratio = netpbm time / our time (above 1: ours is faster); load: $(uptime | sed 's/.*load average: //')"
if [ -n "${KEEP:-}" ]; then cp "$WORK"/pic.* "$KEEP"/ && echo "pictures kept in $KEEP"; fi
