#!/usr/bin/env bash
# Reveal benchmark: the quality figures over depthdot's own stereograms and
# pamstereogram's, then the speed of depthmap reveal of an 8000 x 6000
# stereogram of each kind beside the time depthdot takes to make it.
#   bench/reveal_bench.sh BUILDDIR   (a Release build with -DDEPTHDOT_BENCH=ON)
# Environment: WIDTH (8000), HEIGHT (6000), TALL (the height of a second run
# of each kind, to show that memory does not grow with the height: 12000),
# RUNS (3: the fastest is shown), DEPTHMAP and ENGINE (another build's depthmap
# and reveal_bench to time), QUALITY=0 (the speed alone).
set -euo pipefail

BUILD=${1:?usage: bench/reveal_bench.sh BUILDDIR}
BUILD=$(cd "$BUILD" && pwd)
WIDTH=${WIDTH:-8000}
HEIGHT=${HEIGHT:-6000}
TALL=${TALL:-12000}
RUNS=${RUNS:-3}
TOOL=$BUILD/bench/reveal_bench
DEPTHDOT=$BUILD/depthdot
DEPTHMAP=${DEPTHMAP:-$BUILD/depthmap}
ENGINE=${ENGINE:-$TOOL}
for EXE in "$TOOL" "$DEPTHDOT" "$DEPTHMAP" "$ENGINE" /usr/bin/time; do
  [ -x "$EXE" ] || { echo "reveal_bench: $EXE not found" >&2; exit 1; }
done

if [ "${QUALITY:-1}" = 1 ]; then
  echo "== quality (test sizes)"
  "$TOOL" quality 300 200
  echo
  echo "== quality (640 x 400)"
  "$TOOL" quality 640 400
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/reveal-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Runs a command under /usr/bin/time; prints "wall-seconds peak-kilobytes".
fnMeasure() {
  local strOut=$1
  shift
  /usr/bin/time -f "%e %M" -o time.txt "$@" > "$strOut" || { cat time.txt >&2; exit 1; }
  tail -n 1 time.txt
}

echo
echo "== speed: $WIDTH x $HEIGHT depth maps (and $WIDTH x $TALL for memory)"
echo "make: depthdot (pamstereogram for the tiles); reveal: depthmap reveal STEREO OUT.png"
echo "(both passes over the file and the PNG); engine: reveal_bench reveal, the same two"
echo "passes without the PNG. Best of RUNS ($RUNS) runs of each, interleaved."
printf '%-16s %9s %10s %11s %7s %10s %12s %10s\n' map "make (s)" "make KB" "reveal (s)" ratio \
  "reveal KB" "KB at $TALL" "engine (s)"
# The fastest of RUNS runs of the making, the reveal and the engine in turn:
# "make-s make-KB reveal-s reveal-KB engine-s".
fnBest() {
  local strBest=""
  for ((iRun = 0; iRun < RUNS; ++iRun)); do
    local M MK R RK E
    if [ "$KIND" = Pamstereogram16 ]; then
      read -r M MK < <(fnMeasure OUT.pam pamstereogram -blackandwhite MAP.pgm)
    else
      # shellcheck disable=SC2086
      read -r M MK < <(fnMeasure log.txt "$DEPTHDOT" $FLAGS MAP.PCX OUT.PCX)
    fi
    read -r R RK < <(fnMeasure reveal.txt "$DEPTHMAP" reveal "$IN" REVEAL.png)
    read -r E _ < <(fnMeasure engine.txt "$ENGINE" reveal "$IN")
    strBest=$(awk -v b="$strBest" -v m="$M" -v mk="$MK" -v r="$R" -v rk="$RK" -v e="$E" 'BEGIN {
      n = split(b, a, " ")
      if (n == 0) { print m, mk, r, rk, e; exit }
      if (m < a[1]) { a[1] = m; a[2] = mk }
      if (r < a[3]) { a[3] = r; a[4] = rk }
      if (e < a[5]) a[5] = e
      print a[1], a[2], a[3], a[4], a[5] }')
  done
  echo "$strBest"
}
for KIND in Shapes2 Steps4Reversed Text16 Hemisphere256 Pamstereogram16; do
  for H in "$HEIGHT" "$TALL"; do
    FLAGS=-o
    [ "$KIND" = Steps4Reversed ] && FLAGS="-o -r"
    if [ "$KIND" = Pamstereogram16 ]; then
      command -v pamstereogram > /dev/null || { echo "pamstereogram not installed"; break 2; }
      "$TOOL" pgm Tiles16 "$WIDTH" "$H" MAP.pgm
      IN=OUT.pam
    else
      "$TOOL" map "$KIND" "$WIDTH" "$H" MAP.PCX
      IN=OUT.PCX
    fi
    if [ "$H" = "$HEIGHT" ]; then
      read -r MAKE MAKEKB REVEAL REVEALKB ENGINESECS < <(fnBest)
      cat engine.txt >&2
    else
      # One run at the tall height, for the memory alone.
      SAVED=$RUNS
      RUNS=1
      read -r _ _ _ TALLKB _ < <(fnBest)
      RUNS=$SAVED
      awk -v k="$KIND" -v m="$MAKE" -v mk="$MAKEKB" -v r="$REVEAL" -v rk="$REVEALKB" \
        -v tk="$TALLKB" -v e="$ENGINESECS" \
        'BEGIN { printf "%-16s %9.2f %10d %11.2f %6.1fx %10d %12d %10.2f\n",
                 k, m, mk, r, (m > 0 ? r / m : 0), rk, tk, e }'
    fi
    rm -f MAP.PCX MAP.pgm OUT.PCX OUT.pam REVEAL.png
  done
done
