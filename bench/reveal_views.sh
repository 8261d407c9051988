#!/usr/bin/env bash
# What the views cost beside the grey depth view of the same reveal:
# depthmap reveal of a hemisphere's stereogram (depthmap stereogram, grey,
# saved as JPEG quality 75 by Pillow) at SIZES, once per view, one thread.
#   bench/reveal_views.sh BUILDDIR
# Environment: RUNS (5): the median wall time of RUNS runs of each,
# interleaved; SIZES ("2000x1000 8000x1000 2000x4000"); BEFORE, another
# build folder, timed in the same rounds beside it. Peak memory in KB.
set -euo pipefail
BUILD=$(cd "${1:?usage: bench/reveal_views.sh BUILDDIR}" && pwd)
BEFORE=${BEFORE:+$(cd "$BEFORE" && pwd)}
RUNS=${RUNS:-5}
PY=/usr/bin/python3
"$PY" -c 'import PIL, numpy' 2> /dev/null || { echo "needs python3-pil, python3-numpy" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/reveal-views.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Seconds of wall time and peak kilobytes of a command.
fnMeasure() {
  /usr/bin/time -f "%e %M" -o time.txt "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  tail -n 1 time.txt
}
fnMedian() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

BUILDS=("$BUILD")
[ -n "$BEFORE" ] && BUILDS+=("$BEFORE")
VIEWS="depth relief anaglyph side-by-side wiggle"
SIZES=${SIZES:-"2000x1000 8000x1000 2000x4000"}
printf '%-10s %-13s %-6s %8s %9s\n' size view build seconds "peak KB"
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
PYEOF
  "$BUILD/depthmap" stereogram --seed 1 map.png grey.png > /dev/null 2>&1
  "$PY" -c "from PIL import Image; Image.open('grey.png').convert('L').save('grey.jpg', quality=75)"
  declare -A SECONDS_OF=() KB_OF=()
  for ((i = 0; i < RUNS; ++i)); do
    for VIEW in $VIEWS; do
      OUT=out.png
      [ "$VIEW" = wiggle ] && OUT=out.gif
      for B in "${!BUILDS[@]}"; do
        read -r S K < <(fnMeasure "${BUILDS[$B]}/depthmap" reveal --threads 1 --view "$VIEW" grey.jpg "$OUT")
        SECONDS_OF[$VIEW,$B]+="$S "
        KB_OF[$VIEW,$B]=$K
      done
    done
  done
  for VIEW in $VIEWS; do
    for B in "${!BUILDS[@]}"; do
      NAME=this
      [ "$B" = 1 ] && NAME=before
      S=$(tr ' ' '\n' <<< "${SECONDS_OF[$VIEW,$B]}" | grep . | fnMedian)
      printf '%-10s %-13s %-6s %8s %9s\n' "$SIZE" "$VIEW" "$NAME" "$S" "${KB_OF[$VIEW,$B]}"
    done
  done
  unset SECONDS_OF KB_OF
done
