#!/usr/bin/env bash
# depthmap reveal beside OpenCV's block matcher (cv2.StereoBM, python3-opencv),
# both as whole processes on the same pictures: ours finds its own range,
# StereoBM is handed it (the range ours found). Stereograms of a hemisphere
# made by depthmap stereogram (grey; also as the clean PNG it wrote) and by
# pamstereogram -color, saved as JPEG quality 75 by Pillow, at SIZES.
#   bench/reveal_opencv.sh BUILDDIR
# Environment: RUNS (5): the median of RUNS runs of each, interleaved;
# THREADS (nproc): StereoBM's threads in its second column (cv2.setNumThreads)
# and, when set, ours (--threads; unset: ours as it runs by default, every
# core for as many threads as the work is worth); SIZES ("2000x1000
# 2000x4000 8000x1000 8000x4000"). The peak memory (KB) is that of one
# thread.
set -euo pipefail
BUILD=$(cd "${1:?usage: bench/reveal_opencv.sh BUILDDIR}" && pwd)
RUNS=${RUNS:-5}
OURTHREADS=()
[ -n "${THREADS:-}" ] && OURTHREADS=(--threads "$THREADS")
THREADS=${THREADS:-$(nproc)}
HERE=$(cd "$(dirname "$0")" && pwd)
PY=/usr/bin/python3
"$PY" -c 'import cv2, PIL, numpy' 2> /dev/null || { echo "needs python3-opencv, python3-pil, python3-numpy" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/reveal-opencv.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Seconds of wall time and peak kilobytes of a command.
fnMeasure() {
  /usr/bin/time -f "%e %M" -o time.txt "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  tail -n 1 time.txt
}
fnMedian() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

SIZES=${SIZES:-"2000x1000 2000x4000 8000x1000 8000x4000"}
printf '%-22s %7s %9s %9s %9s %10s %9s %9s\n' picture range "ours 1" "ours all" "ours KB" "BM 1 (s)" "BM $THREADS" "BM 1 KB"
for SIZE in $SIZES; do
  W=${SIZE%x*}
  H=${SIZE#*x}
  "$PY" - "$W" "$H" << 'PYEOF'
import sys
import numpy as np
from PIL import Image
w, h = int(sys.argv[1]), int(sys.argv[2])
yy, xx = np.mgrid[0:h, 0:w]
r = 0.4 * min(w, h)
d = np.clip(1 - ((xx - w / 2) ** 2 + (yy - h / 2) ** 2) / r ** 2, 0, 1) ** 0.5
Image.fromarray((d * 255).astype(np.uint8)).save("map.png")
Image.fromarray((d * 255).astype(np.uint8)).save("map.pgm")
PYEOF
  "$BUILD/depthmap" stereogram map.png grey.png > /dev/null 2>&1
  pamstereogram -color map.pgm 2> /dev/null | pamtopnm > colour.ppm 2> /dev/null
  "$PY" -c "from PIL import Image; Image.open('grey.png').convert('L').save('grey.jpg', quality=75); Image.open('colour.ppm').save('colour.jpg', quality=75)"
  for PICTURE in grey.jpg colour.jpg grey.png; do
    RANGE=$("$BUILD/depthmap" reveal -v "$PICTURE" out.png 2>&1 | sed -n 's/^range: //p')
    MIN=${RANGE%-*}
    MAX=${RANGE#*-}
    OURS1=() OURSN=() BM1=() BMN=()
    for ((i = 0; i < RUNS; ++i)); do
      read -r S K < <(fnMeasure "$BUILD/depthmap" reveal --threads 1 --raw "$PICTURE" out.png)
      OURS1+=("$S")
      OURSKB=$K
      read -r S _ < <(fnMeasure "$BUILD/depthmap" reveal "${OURTHREADS[@]}" --raw "$PICTURE" out.png)
      OURSN+=("$S")
      read -r S K < <(fnMeasure "$PY" "$HERE/reveal_opencv.py" "$PICTURE" bm.png "$MIN" "$MAX" 1)
      BM1+=("$S")
      BMKB=$K
      read -r S _ < <(fnMeasure "$PY" "$HERE/reveal_opencv.py" "$PICTURE" bm.png "$MIN" "$MAX" "$THREADS")
      BMN+=("$S")
    done
    printf '%-22s %7s %9s %9s %9s %10s %9s %9s\n' "$PICTURE $SIZE" "$RANGE" \
      "$(printf '%s\n' "${OURS1[@]}" | fnMedian)" "$(printf '%s\n' "${OURSN[@]}" | fnMedian)" \
      "$OURSKB" "$(printf '%s\n' "${BM1[@]}" | fnMedian)" "$(printf '%s\n' "${BMN[@]}" | fnMedian)" \
      "$BMKB"
  done
done
