#!/usr/bin/env bash
# depthmap reveal beside the plain numpy window method (bench/reveal_numpy.py)
# on JPEG colour stereograms, run in turn (interleaved), single-threaded;
# then depthmap's peak memory at 1000 and at 12000 rows of the same width.
#   bench/reveal_compare.sh BUILDDIR
# Environment: SIZES ("2000x1500 8000x6000"), RUNS (3: the fastest is shown),
# TALL ("1000 12000": the heights of the memory runs), PYTHON (/usr/bin/python3).
# The stereograms are pamstereogram's (-color) of a depth map of tiles and a
# disc, saved as JPEG quality 75 by Pillow and decoded back to PPM (depthmap
# reads no JPEG). numpy is handed the range depthmap found, so that both
# search the same distances.
set -euo pipefail

BUILD=${1:?usage: bench/reveal_compare.sh BUILDDIR}
BUILD=$(cd "$BUILD" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
SIZES=${SIZES:-"2000x1500 8000x6000"}
RUNS=${RUNS:-3}
TALL=${TALL:-"1000 12000"}
PYTHON=${PYTHON:-/usr/bin/python3}
DEPTHMAP=$BUILD/depthmap
for EXE in "$DEPTHMAP" /usr/bin/time "$PYTHON"; do
  [ -x "$EXE" ] || { echo "reveal_compare: $EXE not found" >&2; exit 1; }
done
command -v pamstereogram > /dev/null || { echo "reveal_compare: pamstereogram not installed" >&2; exit 1; }
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1

WORK=$(mktemp -d "${TMPDIR:-/tmp}/reveal-compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# A JPEG colour stereogram of W x H, decoded to IN.ppm.
fnMake() {
  "$PYTHON" - "$1" "$2" << 'PY'
import sys
import numpy as np
w, h = int(sys.argv[1]), int(sys.argv[2])
y, x = np.mgrid[0:h, 0:w]
d = (x * 4 // w + 4 * (y * 4 // h)) * 12
d[(x - w / 2) ** 2 + (y - h / 2) ** 2 < (h / 4) ** 2] = 255
with open("MAP.pgm", "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (w, h))
    f.write(d.astype(np.uint8).tobytes())
PY
  pamstereogram -color MAP.pgm 2> /dev/null | pamtopnm > CLEAN.ppm
  "$PYTHON" "$HERE/../tests/reveal/reveal_fixtures.py" jpeg CLEAN.ppm IN.ppm 75
  rm -f MAP.pgm CLEAN.ppm
}

# Runs a command under /usr/bin/time; prints "wall-seconds peak-kilobytes".
fnMeasure() {
  /usr/bin/time -f "%e %M" -o time.txt "$@" > /dev/null 2> err.txt || { cat err.txt time.txt >&2; exit 1; }
  tail -n 1 time.txt
}

printf '%-11s %9s %10s %11s %10s %8s %s\n' size "ours (s)" "ours KB" "numpy (s)" "numpy KB" speed-up range
for SIZE in $SIZES; do
  W=${SIZE%x*}
  H=${SIZE#*x}
  fnMake "$W" "$H"
  # The range depthmap searched: the least and greatest distance it gives.
  "$DEPTHMAP" reveal --raw IN.ppm RAW.png
  read -r LO HI < <("$PYTHON" -c "
import numpy as np; from PIL import Image
a = np.asarray(Image.open('RAW.png')).astype(np.uint32)
a = a[a > 0]
# Samples read in the other byte order show as multiples of 256.
if a.size and (a & 255 == 0).mean() > 0.9: a = (a >> 8) | ((a & 255) << 8)
print(a.min() if a.size else 2, a.max() if a.size else 2)")
  BEST_O=""; BEST_OK=""; BEST_N=""; BEST_NK=""
  for ((iRun = 0; iRun < RUNS; ++iRun)); do
    read -r T K < <(fnMeasure "$DEPTHMAP" reveal IN.ppm OURS.png)
    if [ -z "$BEST_O" ] || awk -v a="$T" -v b="$BEST_O" 'BEGIN { exit !(a < b) }'; then
      BEST_O=$T; BEST_OK=$K
    fi
    read -r T K < <(fnMeasure "$PYTHON" "$HERE/reveal_numpy.py" IN.ppm NUMPY.pgm --range "$LO" "$HI")
    if [ -z "$BEST_N" ] || awk -v a="$T" -v b="$BEST_N" 'BEGIN { exit !(a < b) }'; then
      BEST_N=$T; BEST_NK=$K
    fi
  done
  awk -v s="$SIZE" -v o="$BEST_O" -v ok="$BEST_OK" -v n="$BEST_N" -v nk="$BEST_NK" \
    -v r="$LO..$HI" 'BEGIN { printf "%-11s %9.2f %10d %11.2f %10d %7.1fx %s\n",
      s, o, ok, n, nk, (o > 0 ? n / o : 0), r }'
  rm -f IN.ppm RAW.png OURS.png NUMPY.pgm
done

echo
echo "depthmap's peak memory by height (width of the last size):"
W=${SIZES##* }
W=${W%x*}
for H in $TALL; do
  fnMake "$W" "$H"
  read -r T K < <(fnMeasure "$DEPTHMAP" reveal IN.ppm OURS.png)
  printf '  %5d x %-6d %8.2f s %10d KB\n' "$W" "$H" "$T" "$K"
  rm -f IN.ppm OURS.png
done
