#!/usr/bin/env bash
# Side-by-side benchmark: depthdot against `pamstereogram -blackandwhite` on
# six depth maps (the same depths as PCX for depthdot and as PGM for
# pamstereogram), the two run in turn, RUNS times each; prints the median
# wall times, their ratio and the peak memory of each. Then times the parts
# of the least work a conversion of the 8-bit hemisphere needs (reading the
# input, writing and syncing a file of the output's size in 256 KB writes,
# a minimal decode loop, a minimal encode loop, the random strip) and gives
# depthdot's ratio to their sum. Every timed command starts after a sync and
# writes a new file; depthdot over an existing output is timed apart.
#   bench/compare.sh BUILDDIR   (a Release build with -DDEPTHDOT_BENCH=ON)
# Environment: RUNS (9), WIDTH and HEIGHT (8000 x 6000; the large map is
# twice both), LARGE=0 leaves the large map out, DEPTHDOT (the executable to
# time, by default BUILDDIR's), WORKDIR (where the maps and outputs go, by
# default BUILDDIR: input and output on one file system).
set -euo pipefail

BUILD=${1:?usage: bench/compare.sh BUILDDIR}
BUILD=$(cd "$BUILD" && pwd)
RUNS=${RUNS:-9}
WIDTH=${WIDTH:-8000}
HEIGHT=${HEIGHT:-6000}
LARGE=${LARGE:-1}
DEPTHDOT=$(realpath "${DEPTHDOT:-$BUILD/depthdot}")
MKMAPS=$BUILD/bench/mkmaps
FLOOR=$BUILD/bench/floor
for TOOL in "$DEPTHDOT" "$MKMAPS" "$FLOOR" /usr/bin/time; do
  [ -x "$TOOL" ] || { echo "compare: $TOOL not found" >&2; exit 1; }
done
HAVE_PEER=0
command -v pamstereogram >/dev/null && HAVE_PEER=1

WORK=$(mktemp -d "${WORKDIR:-$BUILD}/compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Runs a command once under /usr/bin/time -v, its standard output to $1;
# prints "milliseconds peak-kilobytes" (wall time clocked here, since
# /usr/bin/time gives hundredths).
fnOnce() {
  local strOut=$1
  shift
  local lStart lEnd
  lStart=$(date +%s%N)
  if ! /usr/bin/time -v -o time.txt "$@" > "$strOut"; then
    echo "compare: '$*' failed" >&2
    cat time.txt >&2
    exit 1
  fi
  lEnd=$(date +%s%N)
  echo "$(((lEnd - lStart) / 1000)) $(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)"
}

# Median of the numbers on standard input.
fnMedian() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Microseconds as milliseconds.
fnMs() { awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }

# Wall time of a shell command, median of RUNS, in microseconds.
fnShellMedian() {
  local i lStart lEnd
  for ((i = 0; i < RUNS; ++i)); do
    eval "${2:-:}"
    lStart=$(date +%s%N)
    eval "$1"
    lEnd=$(date +%s%N)
    echo $(((lEnd - lStart) / 1000))
  done | fnMedian
}

MAPS=("hemi8 $WIDTH $HEIGHT 8-bit hemisphere")
((LARGE)) && MAPS+=("hemi8 $((2 * WIDTH)) $((2 * HEIGHT)) 8-bit hemisphere, large")
MAPS+=("noise8 $WIDTH $HEIGHT 8-bit random noise" "hemi4 $WIDTH $HEIGHT 4-bit packed hemisphere"
       "hemi4p $WIDTH $HEIGHT 4 planes x 1 bit hemisphere" "disc1 $WIDTH $HEIGHT 1-bit disc")

TABLE="| depth map | size | depthdot | ns/px | pamstereogram | ratio | depthdot peak | pamstereogram peak |
|---|---|---|---|---|---|---|---|"
HEMI_MS=
for MAP in "${MAPS[@]}"; do
  read -r KIND W H LABEL <<< "$MAP"
  echo "making $LABEL, $W x $H ..." >&2
  "$MKMAPS" "$KIND" "$W" "$H" IN.PCX IN.pgm
  : > d.txt
  : > p.txt
  # Each run starts after a sync, outside the timing: depthdot syncs its
  # output, and on a journalling file system that sync would otherwise also
  # wait for the peer's unwritten output of the run before.
  # Each program writes a new file, as the floor's writes do: the output
  # of the run before is removed (outside the timing) first.
  for ((i = 0; i < RUNS; ++i)); do
    rm -f OUT.PCX
    sync
    fnOnce log.txt "$DEPTHDOT" -o IN.PCX OUT.PCX >> d.txt
    if ((HAVE_PEER)); then
      rm -f OUT.pam
      sync
      fnOnce OUT.pam pamstereogram -blackandwhite IN.pgm >> p.txt
    fi
  done
  D_US=$(fnMedian < d.txt)
  D_KB=$(awk '$2 > m { m = $2 } END { print m }' d.txt)
  NSPX=$(awk -v u="$D_US" -v n="$((W * H))" 'BEGIN { printf "%.2f", u * 1000 / n }')
  P_MS=- RATIO=- P_KB=-
  if ((HAVE_PEER)); then
    P_US=$(fnMedian < p.txt)
    P_MS="$(fnMs "$P_US") ms"
    RATIO=$(awk -v a="$P_US" -v b="$D_US" 'BEGIN { printf "%.1f×", a / b }')
    P_KB="$(awk '$2 > m { m = $2 } END { printf "%.1f", m / 1024 }' p.txt) MB"
  fi
  TABLE+="
| $LABEL | $W × $H | $(fnMs "$D_US") ms | $NSPX | $P_MS | $RATIO | $(awk -v k="$D_KB" 'BEGIN { printf "%.1f", k / 1024 }') MB | $P_KB |"

  if [ "$KIND $W" = "hemi8 $WIDTH" ]; then
    # The same conversion over an existing output, whose blocks are freed
    # when the new file is renamed onto its name.
    : > r.txt
    for ((i = 0; i < RUNS; ++i)); do
      sync
      fnOnce log.txt "$DEPTHDOT" -o IN.PCX OUT.PCX >> r.txt
    done
    REPLACE_MS=$(fnMs "$(fnMedian < r.txt)")
    # The floor of this map, measured while its files are here.
    HEMI_MS=$(fnMs "$D_US")
    echo "timing the floor ..." >&2
    OUT_BYTES=$(stat -c %s OUT.PCX)
    BLOCKS=$(((OUT_BYTES + 262143) / 262144))
    # Starting a command costs about the same as the short ones below, so
    # the start of /bin/true is taken off each.
    SPAWN_US=$(fnShellMedian '/bin/true')
    CAT_US=$(fnShellMedian 'cat IN.PCX > /dev/null')
    WRITE_US=$(fnShellMedian "dd if=/dev/zero of=W.bin bs=256K count=$BLOCKS status=none" 'rm -f W.bin; sync')
    SYNC_US=$(fnShellMedian "dd if=/dev/zero of=W.bin bs=256K count=$BLOCKS status=none conv=fsync" 'rm -f W.bin; sync')
    rm -f W.bin
    read -r DECODE_MS ENCODE_MS STRIP_MS < <("$FLOOR" IN.PCX OUT.PCX "$RUNS")
  fi
  rm -f IN.PCX IN.pgm OUT.PCX OUT.pam
done

echo
echo "$TABLE"
if [ -n "$HEMI_MS" ]; then
  FSYNC_US=$((SYNC_US > WRITE_US ? SYNC_US - WRITE_US : 0))
  CAT_US=$((CAT_US > SPAWN_US ? CAT_US - SPAWN_US : 0))
  WRITE_US=$((WRITE_US > SPAWN_US ? WRITE_US - SPAWN_US : 0))
  echo
  echo "Floor of the 8-bit hemisphere, $WIDTH × $HEIGHT (median of $RUNS; the start of a command, $(fnMs "$SPAWN_US") ms, taken off the first two):"
  echo
  echo "| part | ms |"
  echo "|---|---|"
  echo "| cat of the input | $(fnMs "$CAT_US") |"
  echo "| writing $OUT_BYTES bytes in 256 KB writes | $(fnMs "$WRITE_US") |"
  echo "| fsync after those writes | $(fnMs "$FSYNC_US") |"
  echo "| minimal decode loop | $DECODE_MS |"
  echo "| minimal encode loop | $ENCODE_MS |"
  echo "| random strip | $STRIP_MS |"
  awk -v c="$CAT_US" -v w="$WRITE_US" -v f="$FSYNC_US" -v d="$DECODE_MS" -v e="$ENCODE_MS" \
      -v s="$STRIP_MS" -v h="$HEMI_MS" 'BEGIN {
    t = (c + w + f) / 1000 + d + e + s
    printf "| **floor** | **%.1f** |\n\ndepthdot: %.1f ms, %.2f× the floor\n", t, h, h / t }'
  echo
  echo "depthdot over an existing output (freed at the rename onto it): $REPLACE_MS ms"
fi
