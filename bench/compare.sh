#!/usr/bin/env bash
# Side-by-side benchmark of whole processes: depthdot, the floor (bench/floor:
# the same conversion but for building the lines, each line one memcpy of
# a line of depthdot's own output) with either decoder, optionally an older
# depthdot, and `pamstereogram -blackandwhite`, on smooth and noisy depth
# maps of 1, 4 and 8 bits at several sizes, on each file system given.
# The programs run in turn, RUNS rounds of one run each, every run after a
# `sync` (untimed) and onto a new file; the table gives the medians, the
# floor as the faster of its two decoders' medians, and the ratios of those
# medians, all from the same rounds. Before the rounds the floor's output
# from a pool of every line of depthdot's is checked to be depthdot's file,
# byte for byte, with both decoders.
#   bench/compare.sh BUILDDIR   (a Release build with -DDEPTHDOT_BENCH=ON)
# Environment: RUNS (5); SIZES ("640x480 2000x1500 8000x6000 16000x12000");
# KINDS ("disc1 noise1 hemi4 noise4 hemi8 noise8", see bench/mkmaps.cpp);
# DIRS, the folders to work in, one per file system (BUILDDIR and
# /dev/shm); DEPTHDOT (BUILDDIR's by default); BEFORE, an older depthdot to
# time beside it; PEER=0 leaves pamstereogram out (it runs in the first
# folder only); POOL, the image lines of the timed floor's pool (64).
set -euo pipefail

BUILD=${1:?usage: bench/compare.sh BUILDDIR}
BUILD=$(cd "$BUILD" && pwd)
RUNS=${RUNS:-5}
SIZES=${SIZES:-"640x480 2000x1500 8000x6000 16000x12000"}
KINDS=${KINDS:-"disc1 noise1 hemi4 noise4 hemi8 noise8"}
DIRS=${DIRS:-"$BUILD /dev/shm"}
POOL=${POOL:-64}
DEPTHDOT=$(realpath "${DEPTHDOT:-$BUILD/depthdot}")
BEFORE=${BEFORE:+$(realpath "$BEFORE")}
MKMAPS=$BUILD/bench/mkmaps
FLOOR=$BUILD/bench/floor
for TOOL in "$DEPTHDOT" "$MKMAPS" "$FLOOR" ${BEFORE:+"$BEFORE"}; do
  [ -x "$TOOL" ] || { echo "compare: $TOOL not found" >&2; exit 1; }
done
[ -n "${EPOCHREALTIME:-}" ] || { echo "compare: needs bash 5 or later" >&2; exit 1; }
PEER=${PEER:-1}
command -v pamstereogram >/dev/null || PEER=0

WORKS=()
fnCleanup() { for W in "${WORKS[@]}"; do rm -rf "$W"; done; }
trap fnCleanup EXIT
trap 'exit 1' INT TERM HUP

# Runs a command once after a sync, its output file $1 removed first and its
# standard output to /dev/null; prints its wall time in microseconds,
# clocked by the shell itself.
fnOnce() {
  local strOut=$1
  shift
  rm -f "$strOut"
  sync
  local lStart lEnd
  lStart=${EPOCHREALTIME//[!0-9]/}
  "$@" > /dev/null || { echo "compare: '$*' failed" >&2; exit 1; }
  lEnd=${EPOCHREALTIME//[!0-9]/}
  echo $((lEnd - lStart))
}

# Median of the numbers on standard input.
fnMedian() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Microseconds as milliseconds; a ratio of two times.
fnMs() { awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }
fnRatio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

HEAD="| map | size | fs | depthdot ms | floor ms (block / plain) | depthdot ÷ floor"
RULE="|---|---|---|---|---|---"
if [ -n "$BEFORE" ]; then
  HEAD+=" | before ms | before ÷ floor"
  RULE+="|---|---"
fi
if ((PEER)); then
  HEAD+=" | pamstereogram ms | pamstereogram ÷ depthdot"
  RULE+="|---|---"
fi
TABLE="$HEAD |
$RULE|"

FIRST=1
for DIR in $DIRS; do
  WORK=$(mktemp -d "$DIR/compare.XXXXXX")
  WORKS+=("$WORK")
  FS=$(findmnt -n -o FSTYPE -T "$WORK" | head -n 1)
  cd "$WORK"
  for SIZE in $SIZES; do
    W=${SIZE%x*}
    H=${SIZE#*x}
    for KIND in $KINDS; do
      echo "$FS: $KIND $W x $H ..." >&2
      "$MKMAPS" "$KIND" "$W" "$H" IN.PCX IN.pgm
      ((FIRST && PEER)) || rm -f IN.pgm
      # depthdot's own output, the pools made from it, and the check that
      # the floor writes depthdot's file where its pool holds every line.
      "$DEPTHDOT" -o IN.PCX REF.PCX > /dev/null
      "$FLOOR" pool REF.PCX ALL.BIN 0
      "$FLOOR" pool REF.PCX POOL.BIN "$POOL"
      for DECODER in block plain; do
        "$FLOOR" run IN.PCX CHECK.PCX ALL.BIN $DECODER
        cmp -s CHECK.PCX REF.PCX ||
          { echo "compare: the floor ($DECODER) does not write depthdot's file" >&2; exit 1; }
      done
      rm -f ALL.BIN CHECK.PCX REF.PCX
      : > d.txt; : > b.txt; : > fb.txt; : > fp.txt; : > p.txt
      for ((i = 0; i < RUNS; ++i)); do
        fnOnce OUT.PCX "$DEPTHDOT" -o IN.PCX OUT.PCX >> d.txt
        [ -n "$BEFORE" ] && fnOnce OUT.PCX "$BEFORE" -o IN.PCX OUT.PCX >> b.txt
        fnOnce FLOOR.PCX "$FLOOR" run IN.PCX FLOOR.PCX POOL.BIN block >> fb.txt
        fnOnce FLOOR.PCX "$FLOOR" run IN.PCX FLOOR.PCX POOL.BIN plain >> fp.txt
        if ((FIRST && PEER)); then
          rm -f OUT.pam
          sync
          lStart=${EPOCHREALTIME//[!0-9]/}
          pamstereogram -blackandwhite IN.pgm > OUT.pam
          lEnd=${EPOCHREALTIME//[!0-9]/}
          echo $((lEnd - lStart)) >> p.txt
        fi
      done
      D_US=$(fnMedian < d.txt)
      FB_US=$(fnMedian < fb.txt)
      FP_US=$(fnMedian < fp.txt)
      F_US=$((FB_US < FP_US ? FB_US : FP_US))
      ROW="| $KIND | $W × $H | $FS | $(fnMs "$D_US") | $(fnMs "$F_US") ($(fnMs "$FB_US") / $(fnMs "$FP_US")) | $(fnRatio "$D_US" "$F_US")×"
      if [ -n "$BEFORE" ]; then
        B_US=$(fnMedian < b.txt)
        ROW+=" | $(fnMs "$B_US") | $(fnRatio "$B_US" "$F_US")×"
      fi
      if ((PEER)); then
        if ((FIRST)); then
          P_US=$(fnMedian < p.txt)
          ROW+=" | $(fnMs "$P_US") | $(fnRatio "$P_US" "$D_US")×"
        else
          ROW+=" | – | –"
        fi
      fi
      TABLE+="
$ROW |"
      echo "$ROW |" >&2
      rm -f IN.PCX IN.pgm OUT.PCX OUT.pam FLOOR.PCX POOL.BIN
    done
  done
  FIRST=0
done

echo
echo "$TABLE"
