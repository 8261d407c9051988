#!/usr/bin/env bash
# Reveal benchmark: the quality figures over depthdot's own stereograms and
# pamstereogram's, then the speed of a reveal of an 8000 x 6000 stereogram
# of each kind beside the time depthdot takes to make it.
#   bench/reveal_bench.sh BUILDDIR   (a Release build with -DDEPTHDOT_BENCH=ON)
# Environment: WIDTH (8000), HEIGHT (6000), TALL (the height of a second run
# of each kind, to show that memory does not grow with the height: 12000).
set -euo pipefail

BUILD=${1:?usage: bench/reveal_bench.sh BUILDDIR}
BUILD=$(cd "$BUILD" && pwd)
WIDTH=${WIDTH:-8000}
HEIGHT=${HEIGHT:-6000}
TALL=${TALL:-12000}
TOOL=$BUILD/bench/reveal_bench
DEPTHDOT=$BUILD/src/cli/depthdot
for EXE in "$TOOL" "$DEPTHDOT" /usr/bin/time; do
  [ -x "$EXE" ] || { echo "reveal_bench: $EXE not found" >&2; exit 1; }
done

echo "== quality (test sizes)"
"$TOOL" quality 300 200
echo
echo "== quality (640 x 400)"
"$TOOL" quality 640 400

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
printf '%-16s %12s %12s %12s %8s %14s %14s\n' map "make (s)" "make RSS KB" "reveal (s)" ratio \
  "reveal RSS KB" "RSS at $TALL"
for KIND in Shapes2 Steps4Reversed Text16 Hemisphere256 Pamstereogram16; do
  for H in "$HEIGHT" "$TALL"; do
    if [ "$KIND" = Pamstereogram16 ]; then
      command -v pamstereogram > /dev/null || { echo "pamstereogram not installed"; break 2; }
      "$TOOL" pgm Tiles16 "$WIDTH" "$H" MAP.pgm
      read -r MAKE MAKEKB < <(fnMeasure OUT.pam pamstereogram -blackandwhite MAP.pgm)
      IN=OUT.pam
    else
      FLAGS=-o
      [ "$KIND" = Steps4Reversed ] && FLAGS="-o -r"
      "$TOOL" map "$KIND" "$WIDTH" "$H" MAP.PCX
      # shellcheck disable=SC2086
      read -r MAKE MAKEKB < <(fnMeasure log.txt "$DEPTHDOT" $FLAGS MAP.PCX OUT.PCX)
      IN=OUT.PCX
    fi
    read -r REVEAL REVEALKB < <(fnMeasure reveal.txt "$TOOL" reveal "$IN")
    if [ "$H" = "$HEIGHT" ]; then
      ROW=$(awk -v k="$KIND" -v m="$MAKE" -v mk="$MAKEKB" -v r="$REVEAL" -v rk="$REVEALKB" \
        'BEGIN { printf "%-16s %12.2f %12d %12.2f %7.1fx %14d", k, m, mk, r, r / m, rk }')
      cat reveal.txt >&2
    else
      printf '%s %14d\n' "$ROW" "$REVEALKB"
    fi
    rm -f MAP.PCX MAP.pgm OUT.PCX OUT.pam
  done
done
