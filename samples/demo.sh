#!/usr/bin/env bash
# Makes two sample depth maps with mkdepth, converts them with depthdot and,
# where netpbm is installed, writes PNG previews of both.
#   samples/demo.sh [BUILDDIR]   (default: build; run by `make demo`)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case $BUILD in
  /*) ;;
  *) BUILD=$PWD/$BUILD ;;
esac
MKDEPTH=$BUILD/samples/mkdepth
DEPTHDOT=$BUILD/src/cli/depthdot
for TOOL in "$MKDEPTH" "$DEPTHDOT"; do
  if [ ! -x "$TOOL" ]; then
    echo "demo: $TOOL not found; build first (make demo builds it)" >&2
    exit 1
  fi
done

OUT=$ROOT/samples/out
mkdir -p "$OUT"
cd "$OUT"

# The converter takes relative names here: an argument that begins with a
# slash would be read as an option. -o replaces the results of a former run.
"$MKDEPTH" hemisphere HEMI.PCX
"$MKDEPTH" word WORD.PCX
for NAME in HEMI WORD; do
  "$DEPTHDOT" -o "$NAME.PCX"
  echo
done

if command -v pcxtoppm >/dev/null && command -v pnmtopng >/dev/null &&
   command -v ppmtopgm >/dev/null; then
  # The depth maps carry a grey ramp in level order and the stereograms are
  # black and white, so their own colour maps give the previews.
  for NAME in HEMI HEMI3D WORD WORD3D; do
    pcxtoppm "$NAME.PCX" | ppmtopgm | pnmtopng > "$NAME.png"
  done
  PREVIEWS="HEMI.png HEMI3D.png WORD.png WORD3D.png"
else
  echo "netpbm not found (pcxtoppm, ppmtopgm, pnmtopng): no PNG previews"
  PREVIEWS=
fi

echo "Files in $OUT:"
echo "  depth maps:   HEMI.PCX WORD.PCX"
echo "  stereograms:  HEMI3D.PCX WORD3D.PCX"
if [ -n "$PREVIEWS" ]; then
  echo "  previews:     $PREVIEWS"
fi
