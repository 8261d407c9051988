#!/usr/bin/env bash
# The default picture of `depthmap stereogram` against netpbm's route, on a
# 16-bit grey PNG depth map (mkdepth hemisphere, 8000 x 6000 by default):
#   black and white: --dots bw        against pngtopam | pamstereogram -blackandwhite | pnmtopng
#   colour:          --dots colour    against ... pamstereogram -color ...
#   pattern:         --pattern P.png  against ... pamstereogram -patfile P.ppm ...
# Each pair runs in turn (interleaved), RUNS times; prints the median wall
# time of each, their ratio, and the peak memory of ours at two heights
# (SHORT and HEIGHT rows, /usr/bin/time's maximum resident size).
#   bench/stereogram_speed.sh BUILDDIR   (a Release build; this script builds nothing)
# Environment: RUNS (5), WIDTH (8000), HEIGHT (6000), SHORT (1500).
set -euo pipefail

BUILD=${1:?usage: bench/stereogram_speed.sh BUILDDIR}
BUILD=$(cd "$BUILD" && pwd)
RUNS=${RUNS:-5}
WIDTH=${WIDTH:-8000}
HEIGHT=${HEIGHT:-6000}
SHORT=${SHORT:-1500}
DEPTHMAP=$BUILD/depthmap
MKDEPTH=$BUILD/samples/mkdepth
for TOOL in "$DEPTHMAP" "$MKDEPTH" /usr/bin/time bc pngtopam pamstereogram pnmtopng; do
  command -v "$TOOL" >/dev/null || { echo "stereogram_speed: $TOOL not found" >&2; exit 1; }
done

WORK=$(mktemp -d "$BUILD/speed.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$MKDEPTH" hemisphere map.png "$WIDTH" "$HEIGHT"
"$MKDEPTH" hemisphere short.png "$WIDTH" "$SHORT"
# A pattern of 128 x 128 random colours (the far repeat at the defaults).
python3 - <<'PY' 2>/dev/null || pgmnoise 128 128 | pgmtoppm white > tile.ppm
import random
random.seed(1)
with open("tile.ppm", "wb") as f:
    f.write(b"P6 128 128 255\n" + bytes(random.randrange(256) for _ in range(128 * 128 * 3)))
PY
pnmtopng tile.ppm > tile.png

# Wall time of shell line $1 in seconds.
fnWall() {
  local T0 T1
  T0=$(date +%s.%N)
  sh -c "$1"
  T1=$(date +%s.%N)
  echo "$T1 - $T0" | bc
}
fnMedian() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
fnPeakKb() { /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -1; }

NAMES=("black and white" "colour" "pattern")
OURS=("'$DEPTHMAP' stereogram --seed 1 map.png st.png"
  "'$DEPTHMAP' stereogram --seed 1 --dots colour map.png st.png"
  "'$DEPTHMAP' stereogram --seed 1 --pattern tile.png map.png st.png")
THEIRS=("pngtopam map.png | pamstereogram -blackandwhite | pnmtopng > np.png"
  "pngtopam map.png | pamstereogram -color | pnmtopng > np.png"
  "pngtopam map.png | pamstereogram -patfile tile.ppm | pnmtopng > np.png")

echo "| $WIDTH x $HEIGHT, $RUNS interleaved runs | depthmap stereogram | netpbm route | ratio | our peak at $SHORT rows | at $HEIGHT rows |"
echo "|---|---|---|---|---|---|"
for I in 0 1 2; do
  : > ours.txt
  : > theirs.txt
  for ((R = 0; R < RUNS; ++R)); do
    fnWall "${OURS[I]}" >> ours.txt
    fnWall "${THEIRS[I]}" >> theirs.txt
  done
  O=$(fnMedian < ours.txt)
  T=$(fnMedian < theirs.txt)
  RATIO=$(echo "scale=1; $T / $O" | bc)
  SHORT_KB=$(fnPeakKb "${OURS[I]//map.png/short.png}")
  TALL_KB=$(fnPeakKb "${OURS[I]}")
  printf '| %s | %.2f s | %.2f s | %sx | %d MB | %d MB |\n' "${NAMES[I]}" "$O" "$T" "$RATIO" \
    $((SHORT_KB / 1024)) $((TALL_KB / 1024))
done
