#!/usr/bin/env bash
# The whole path with this project's tools alone: mkdepth makes two sample
# depth maps as 16-bit grey PNG files (as a renderer or a depth-estimation
# model would), `depthmap pcx` brings them to 16 levels of PCX, depthdot
# turns them into stereograms, and `depthmap png` shows the depth maps and
# the stereograms as PNG. The README's pictures under docs/ are made by
# these steps with the clock fixed (so the dots are known); a test makes
# them again and compares them.
#   samples/demo.sh [BUILDDIR]   (default: build; run by `make demo`)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case $BUILD in
  /*) ;;
  *) BUILD=$PWD/$BUILD ;;
esac
MKDEPTH=$BUILD/samples/mkdepth
DEPTHDOT=$BUILD/depthdot
DEPTHMAP=$BUILD/depthmap
for TOOL in "$MKDEPTH" "$DEPTHDOT" "$DEPTHMAP"; do
  if [ ! -x "$TOOL" ]; then
    echo "demo: $TOOL not found; build first (make demo builds it)" >&2
    exit 1
  fi
done

OUT=$ROOT/samples/out
mkdir -p "$OUT"
cd "$OUT"

for NAME in HEMI WORD; do
  KIND=hemisphere
  [ "$NAME" = WORD ] && KIND=word
  "$MKDEPTH" "$KIND" "$NAME.png"
  "$DEPTHMAP" pcx "$NAME.png" "$NAME.PCX"
  # depthdot takes relative names here: an argument that begins with a
  # slash would be read as an option. -o replaces the results of a former
  # run.
  "$DEPTHDOT" -o "$NAME.PCX"
  echo
  "$DEPTHMAP" png "$NAME.PCX" "$NAME-16.png"
  "$DEPTHMAP" png "${NAME}3D.PCX" "${NAME}3D.png"
  # The shape the stereogram hides, found again from its dots alone.
  "$DEPTHMAP" reveal "${NAME}3D.PCX" "${NAME}3D-revealed.png"
done

# depthmap stereogram's own picture, of the map's size: colour dots, the
# word map as a pattern, and a slope in whole pixels and in quarters.
"$MKDEPTH" ramp8 RAMP.png
"$DEPTHMAP" stereogram --seed 1 --dots colour --quality 85 HEMI.png HEMI-colour.jpg
"$DEPTHMAP" stereogram --seed 1 --pattern WORD.png --quality 85 HEMI.png HEMI-pattern.jpg
"$DEPTHMAP" stereogram --seed 1 --dots grey --oversample 1 RAMP.png RAMP-whole.png
"$DEPTHMAP" stereogram --seed 1 --dots grey RAMP.png RAMP-oversampled.png
# Beside the letters: depthdot's picture leaves echo stripes, the new one
# none, as depthmap check tells.
"$DEPTHMAP" stereogram --seed 1 WORD.png WORD-new.png
for PICTURE in WORD3D.PCX WORD-new.png; do
  echo "depthmap check $PICTURE:"
  "$DEPTHMAP" check "$PICTURE" | sed 's/^/  /'
done
# A box on wide ground, classic beside new: the classic picture repeats the
# box's dots in stripes on the ground to its right, the new one does not.
"$MKDEPTH" box BOX.png 480 240
"$DEPTHMAP" stereogram --classic --seed 1 BOX.png BOX-classic.png
"$DEPTHMAP" stereogram --seed 1 BOX.png BOX-new.png
cp BOX-classic.png "$ROOT/docs/box-classic.png"
cp BOX-new.png "$ROOT/docs/box-new.png"
cp HEMI-colour.jpg "$ROOT/docs/colour-stereogram.jpg"
cp HEMI-pattern.jpg "$ROOT/docs/pattern-stereogram.jpg"
cp RAMP-whole.png "$ROOT/docs/slope-whole-pixels.png"
cp RAMP-oversampled.png "$ROOT/docs/slope-oversampled.png"

echo "Files in $OUT:"
echo "  16-bit depth maps:       HEMI.png WORD.png"
echo "  16-level PCX maps:       HEMI.PCX WORD.PCX (previews HEMI-16.png WORD-16.png)"
echo "  stereograms:             HEMI3D.PCX WORD3D.PCX (previews HEMI3D.png WORD3D.png)"
echo "  revealed shapes:         HEMI3D-revealed.png WORD3D-revealed.png"
echo "  depthmap stereogram:     HEMI-colour.jpg HEMI-pattern.jpg RAMP-whole.png"
echo "                           RAMP-oversampled.png WORD-new.png (of RAMP.png, a slope)"
echo "  classic against new:     BOX-classic.png BOX-new.png (of BOX.png, a box)"
