#!/usr/bin/env bash
# Imports one 4000 x 3000 24-bit TIFF photo at colour depth 8 with our import
# (picimport: read, reduce to 235 colours, band, draw, save as PNG) and with
# ImageMagick on one thread (`convert -colors 235`, also saved as PNG) in
# one run, best of N runs each, and prints both times and their ratio
# (convert's time / ours, above 1 means ours is faster) and the error of
# each against the photo. It builds nothing and never fails.
#
#   bench/picimport_bench.sh [PICIMPORT]   (default build/default/tools/picimport/picimport)
#   env: PB_RUNS (default 3)
set -u
PICIMPORT=${1:-$(dirname "$0")/../build/default/tools/picimport/picimport}
RUNS=${PB_RUNS:-3}
WORK=$(mktemp -d /tmp/picimport_bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

report() { echo "picimport_bench: $*"; exit 0; }
command -v convert >/dev/null || report "ImageMagick not installed"
[ -x "$PICIMPORT" ] || report "no picimport at $PICIMPORT (build target picimport)"

# A photo-like picture: a fractal plasma, fixed seed, 8 bits a sample.
convert -seed 11 -size 4000x3000 plasma:fractal -blur 0x1 -depth 8 -type truecolor \
  -compress none "$WORK/photo.tif" || report "cannot make the photo"

best() {  # best wall time in seconds of RUNS runs of the command
  local best="" t
  for _ in $(seq "$RUNS"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || return 1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

ours=$(best "$PICIMPORT" "$WORK/photo.tif" "$WORK/ours.png" --depth 8) || report "picimport failed"
theirs=$(best convert -limit thread 1 "$WORK/photo.tif" -colors 235 "$WORK/theirs.png") || report "convert failed"
ratio=$(echo "$theirs / $ours" | bc -l)
errOurs=$(compare -metric RMSE "$WORK/photo.tif" "$WORK/ours.png" null: 2>&1 | cut -d' ' -f1)
errTheirs=$(compare -metric RMSE "$WORK/photo.tif" "$WORK/theirs.png" null: 2>&1 | cut -d' ' -f1)
printf 'picimport_bench: ours %.2f s, convert %.2f s, ratio %.2f (above 1: ours faster)\n' "$ours" "$theirs" "$ratio"
printf 'picimport_bench: RMSE ours %s, convert %s (of 65535)\n' "$errOurs" "$errTheirs"
