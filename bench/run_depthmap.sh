#!/usr/bin/env bash
# depthmap benchmark: a 16-bit grey PNG depth map of 16000 x 12000 (mkdepth
# hemisphere) to PCX with `depthmap pcx`, against netpbm's
# `pngtopam | pamdepth 15 | ppmtopcx`; and that PCX back to PNG with
# `depthmap png`, against `pcxtoppm | pnmtopng`. Reports the fastest wall
# time of RUNS runs and the peak resident memory (the largest process of a
# pipeline) from /usr/bin/time -v.
#   bench/run_depthmap.sh BUILDDIR   (a Release build; this script builds nothing)
# Environment: RUNS (default 3), WIDTH (16000), HEIGHT (12000), DEPTHMAP (the
# executable to time, by default BUILDDIR's: say, another commit's).
set -euo pipefail

BUILD=${1:?usage: bench/run_depthmap.sh BUILDDIR}
BUILD=$(cd "$BUILD" && pwd)
RUNS=${RUNS:-3}
WIDTH=${WIDTH:-16000}
HEIGHT=${HEIGHT:-12000}
MKDEPTH=$BUILD/samples/mkdepth
DEPTHMAP=$(realpath "${DEPTHMAP:-$BUILD/depthmap}")
for TOOL in "$MKDEPTH" "$DEPTHMAP" /usr/bin/time; do
  [ -x "$TOOL" ] || { echo "run_depthmap: $TOOL not found" >&2; exit 1; }
done
HAVE_NETPBM=1
for TOOL in pngtopam pamdepth ppmtopcx pcxtoppm pnmtopng; do
  command -v "$TOOL" >/dev/null || HAVE_NETPBM=0
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$MKDEPTH" hemisphere map.png "$WIDTH" "$HEIGHT"
echo "input: map.png, $WIDTH x $HEIGHT, 16-bit grey, $(stat -c %s map.png) bytes"

# Runs a shell command RUNS times; prints the fastest wall time and the
# largest peak memory seen.
fnMeasure() {
  local szLabel=$1 szCommand=$2 fBest="" lPeak=0
  for ((i = 0; i < RUNS; i++)); do
    /usr/bin/time -v -o time.txt bash -c "$szCommand"
    local szWall lKb fSec
    szWall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.txt)
    fSec=$(echo "$szWall" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
    lKb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
    if [ -z "$fBest" ] || awk "BEGIN { exit !($fSec < $fBest) }"; then fBest=$fSec; fi
    if [ "$lKb" -gt "$lPeak" ]; then lPeak=$lKb; fi
  done
  printf '%-44s %8.2f s %10.1f MB\n' "$szLabel" "$fBest" "$(echo "$lPeak" | awk '{ print $1 / 1024 }')"
}

printf '%-44s %10s %13s\n' "command" "wall" "peak memory"
fnMeasure "depthmap pcx (16 levels)" "'$DEPTHMAP' pcx map.png map.pcx"
[ $HAVE_NETPBM = 1 ] && fnMeasure "pngtopam | pamdepth 15 | ppmtopcx" \
  "pngtopam map.png | pamdepth 15 | ppmtopcx > netpbm.pcx 2>/dev/null"
fnMeasure "depthmap png" "'$DEPTHMAP' png map.pcx back.png"
[ $HAVE_NETPBM = 1 ] && fnMeasure "pcxtoppm | pnmtopng" "pcxtoppm map.pcx | pnmtopng > netpbm.png"
echo "sizes: map.pcx $(stat -c %s map.pcx), back.png $(stat -c %s back.png) bytes"
