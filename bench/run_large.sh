#!/usr/bin/env bash
# Whole-conversion benchmark: converts an 8-bit depth map of 16000 x 12000
# (and one of 16000 x 1000, to show that memory does not grow with the
# height) with depthdot and, where netpbm is installed, the same depth map
# as PGM with `pamstereogram -blackandwhite`. Reports the fastest wall time
# of RUNS runs (and its CPU time), nanoseconds per input pixel and peak
# memory of each.
#   bench/run_large.sh BUILDDIR   (a Release build; this script builds nothing)
# Environment: RUNS (default 3), WIDTH (16000), HEIGHTS ("12000 1000").
set -euo pipefail

BUILD=${1:?usage: bench/run_large.sh BUILDDIR}
BUILD=$(cd "$BUILD" && pwd)
RUNS=${RUNS:-3}
WIDTH=${WIDTH:-16000}
HEIGHTS=${HEIGHTS:-"12000 1000"}
MKDEPTH=$BUILD/samples/mkdepth
DEPTHDOT=$BUILD/depthdot
for TOOL in "$MKDEPTH" "$DEPTHDOT" /usr/bin/time; do
  [ -x "$TOOL" ] || { echo "run_large: $TOOL not found" >&2; exit 1; }
done
BUILD_TYPE=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
if [ "$BUILD_TYPE" != Release ]; then
  echo "run_large: warning: $BUILD is a '${BUILD_TYPE:-unknown}' build, not Release" >&2
fi
HAVE_NETPBM=0
if command -v pamstereogram >/dev/null && command -v pcxtoppm >/dev/null &&
   command -v ppmtopgm >/dev/null; then
  HAVE_NETPBM=1
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/depthdot-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Runs a command RUNS times under /usr/bin/time -v, its standard output to
# the file $1; prints "wall-seconds cpu-seconds peak-kilobytes" of the run
# with the shortest wall time (clocked here to the nanosecond, since
# /usr/bin/time gives hundredths) and the peak over all runs.
fnMeasure() {
  local strOut=$1
  shift
  local dBest= dBestCpu= iPeak=0 i
  for ((i = 0; i < RUNS; ++i)); do
    local lStart lEnd
    lStart=$(date +%s%N)
    if ! /usr/bin/time -v -o time.txt "$@" > "$strOut"; then
      echo "run_large: '$*' failed" >&2
      cat time.txt >&2
      exit 1
    fi
    lEnd=$(date +%s%N)
    local dWall dCpu iKb
    dWall=$(awk -v a="$lStart" -v b="$lEnd" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    dCpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' time.txt)
    iKb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
    if [ -z "$dBest" ] || awk -v a="$dWall" -v b="$dBest" 'BEGIN { exit !(a < b) }'; then
      dBest=$dWall
      dBestCpu=$dCpu
    fi
    ((iKb > iPeak)) && iPeak=$iKb
  done
  echo "$dBest $dBestCpu $iPeak"
}

ROWS=()
for HEIGHT in $HEIGHTS; do
  NAME=R$HEIGHT
  echo "making a depth map of $WIDTH x $HEIGHT, 8 bits ..." >&2
  "$MKDEPTH" ramp8 "$NAME.PCX" "$WIDTH" "$HEIGHT"
  echo "depthdot on $WIDTH x $HEIGHT ($RUNS runs) ..." >&2
  read -r DWALL DCPU DKB < <(fnMeasure log.txt "$DEPTHDOT" -o "$NAME.PCX" OUT.PCX)
  PWALL=- PCPU=- PKB=-
  if ((HAVE_NETPBM)); then
    # The PGM is made outside the timing; pamstereogram reads it whole from
    # a file, as depthdot reads its PCX.
    pcxtoppm "$NAME.PCX" | ppmtopgm > "$NAME.pgm"
    echo "pamstereogram on $WIDTH x $HEIGHT ($RUNS runs) ..." >&2
    read -r PWALL PCPU PKB < <(fnMeasure OUT.pam pamstereogram -blackandwhite "$NAME.pgm")
    rm -f "$NAME.pgm" OUT.pam
  fi
  ROWS+=("$HEIGHT $DWALL $DCPU $DKB $PWALL $PCPU $PKB")
  rm -f "$NAME.PCX" OUT.PCX
done

echo
printf '%-14s %-12s %9s %8s %9s %10s\n' tool size "wall (s)" "cpu (s)" "ns/pixel" "peak RSS"
for ROW in "${ROWS[@]}"; do
  read -r HEIGHT DWALL DCPU DKB PWALL PCPU PKB <<< "$ROW"
  PIXELS=$((WIDTH * HEIGHT))
  fnRow() {
    awk -v t="$1" -v w="$WIDTH" -v h="$HEIGHT" -v s="$2" -v c="$3" -v kb="$4" -v n="$PIXELS" \
      -v x="$5" 'BEGIN { printf "%-14s %-12s %9.3f %8.2f %9.2f %7.2f MB%s\n",
                         t, w "x" h, s, c, s * 1e9 / n, kb / 1024, x }'
  }
  fnRow depthdot "$DWALL" "$DCPU" "$DKB" ""
  if [ "$PWALL" != - ]; then
    fnRow pamstereogram "$PWALL" "$PCPU" "$PKB" \
      "$(awk -v p="$PWALL" -v d="$DWALL" 'BEGIN { printf "   (depthdot %.1fx faster)", p / d }')"
  fi
done
if ((!HAVE_NETPBM)); then
  echo "(netpbm not found: pamstereogram not measured)"
fi
