#!/usr/bin/env bash
# Side-by-side benchmark: depthdot against `pamstereogram -blackandwhite` on
# six depth maps (the same depths as PCX for depthdot and as PGM for
# pamstereogram), the two run in turn, RUNS times each; prints the median
# wall times (clocked by the shell), their ratio and the peak memory of each
# (of one more run under /usr/bin/time -v). Then, for the 8-bit
# hemisphere, the floor: the least work its conversion must do, part by part,
# each part the cheapest way this machine does it (bench/floor: a bare read
# of the input, the faster of our own kernel and a plain loop for the
# decode, the random strip and the encode, a memcpy of each line's image
# bytes for the line copy, a bare write of the output's bytes and the fsync
# after the same early write-back as depthdot's), with the start of one
# process, clocked as depthdot is; and depthdot's ratio to their sum. Every
# timed command starts after a sync and writes a new file; depthdot over an
# existing output is timed apart.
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
[ -n "${EPOCHREALTIME:-}" ] || { echo "compare: needs bash 5 or later" >&2; exit 1; }
HAVE_PEER=0
command -v pamstereogram >/dev/null && HAVE_PEER=1

WORK=$(mktemp -d "${WORKDIR:-$BUILD}/compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM HUP
cd "$WORK"

# Runs a command once, its standard output to $1; prints its wall time in
# microseconds, clocked by the shell itself (no clock process is started
# inside the timing).
fnOnce() {
  local strOut=$1
  shift
  local lStart lEnd
  lStart=${EPOCHREALTIME//[!0-9]/}
  "$@" > "$strOut" || { echo "compare: '$*' failed" >&2; exit 1; }
  lEnd=${EPOCHREALTIME//[!0-9]/}
  echo $((lEnd - lStart))
}

# Runs a command once under /usr/bin/time -v, untimed, its standard output
# to $1; prints its peak resident memory in kilobytes.
fnPeak() {
  local strOut=$1
  shift
  if ! /usr/bin/time -v -o time.txt "$@" > "$strOut"; then
    echo "compare: '$*' failed" >&2
    cat time.txt >&2
    exit 1
  fi
  awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt
}

# Median of the numbers on standard input.
fnMedian() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
# Microseconds as milliseconds.
fnMs() { awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }

MAPS=("hemi8 $WIDTH $HEIGHT 8-bit hemisphere")
((LARGE)) && MAPS+=("hemi8 $((2 * WIDTH)) $((2 * HEIGHT)) 8-bit hemisphere, large")
MAPS+=("noise8 $WIDTH $HEIGHT 8-bit random noise" "hemi4 $WIDTH $HEIGHT 4-bit packed hemisphere"
       "hemi4p $WIDTH $HEIGHT 4 planes x 1 bit hemisphere" "disc1 $WIDTH $HEIGHT 1-bit disc")

TABLE="| depth map | size | depthdot | ns/px | pamstereogram | ratio | depthdot peak | pamstereogram peak |
|---|---|---|---|---|---|---|---|"
HEMI_US=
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
  # The peak memory of one more run of each.
  rm -f OUT.PCX OUT.pam
  D_KB=$(fnPeak log.txt "$DEPTHDOT" -o IN.PCX OUT.PCX)
  ((HAVE_PEER)) && P_KB=$(fnPeak OUT.pam pamstereogram -blackandwhite IN.pgm)
  D_US=$(fnMedian < d.txt)
  NSPX=$(awk -v u="$D_US" -v n="$((W * H))" 'BEGIN { printf "%.2f", u * 1000 / n }')
  P_MS=- RATIO=- P_MB=-
  if ((HAVE_PEER)); then
    P_US=$(fnMedian < p.txt)
    P_MS="$(fnMs "$P_US") ms"
    RATIO=$(awk -v a="$P_US" -v b="$D_US" 'BEGIN { printf "%.1f×", a / b }')
    P_MB="$(awk -v k="$P_KB" 'BEGIN { printf "%.1f", k / 1024 }') MB"
  fi
  TABLE+="
| $LABEL | $W × $H | $(fnMs "$D_US") ms | $NSPX | $P_MS | $RATIO | $(awk -v k="$D_KB" 'BEGIN { printf "%.1f", k / 1024 }') MB | $P_MB |"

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
    HEMI_US=$D_US
    echo "timing the floor ..." >&2
    OUT_BYTES=$(stat -c %s OUT.PCX)
    # The start of a process, clocked as depthdot's runs are.
    : > s.txt
    for ((i = 0; i < RUNS; ++i)); do
      fnOnce log.txt /bin/true >> s.txt
    done
    SPAWN_US=$(fnMedian < s.txt)
    FLOOR_OUT=$("$FLOOR" IN.PCX OUT.PCX "$RUNS")
    for PART in read decode strip copy encode write fsync; do
      grep -q "^$PART [0-9]" <<< "$FLOOR_OUT" ||
        { echo "compare: the floor gave no $PART" >&2; exit 1; }
    done
    FLOOR_W=$W
  fi
  rm -f IN.PCX IN.pgm OUT.PCX OUT.pam
done

echo
echo "$TABLE"
if [ -n "$HEMI_US" ]; then
  # Field $2 of the floor's line for part $1 (2: the part's milliseconds).
  fnPart() { awk -v k="$1" -v f="$2" '$1 == k { print $f }' <<< "$FLOOR_OUT"; }
  # Which way of part $1 was the faster, and the other's time.
  fnWay() {
    if [ "$(fnPart "$1" 2)" = "$(fnPart "$1" 4)" ]; then
      echo "our kernel (plain loop $(fnPart "$1" 6) ms)"
    else
      echo "plain loop (our kernel $(fnPart "$1" 4) ms)"
    fi
  }
  echo
  echo "Floor of the 8-bit hemisphere, $WIDTH × $HEIGHT (medians of $RUNS):"
  echo
  echo "| part | the cheapest way | ms |"
  echo "|---|---|---|"
  echo "| start of a process | \`/bin/true\`, clocked as depthdot is | $(fnMs "$SPAWN_US") |"
  echo "| read | read(2) of the input, $(fnPart read 4) KB blocks | $(fnPart read 2) |"
  echo "| decode | $(fnWay decode) | $(fnPart decode 2) |"
  echo "| random strip | $(fnWay strip) | $(fnPart strip 2) |"
  echo "| line copy | memcpy of $((FLOOR_W / 8)) bytes a line | $(fnPart copy 2) |"
  echo "| encode | $(fnWay encode) | $(fnPart encode 2) |"
  echo "| write | $OUT_BYTES bytes in 256 KB writes | $(fnPart write 2) |"
  echo "| fsync | after depthdot's early write-back | $(fnPart fsync 2) |"
  awk -v s="$SPAWN_US" -v r="$(fnPart read 2)" -v d="$(fnPart decode 2)" \
      -v t="$(fnPart strip 2)" -v c="$(fnPart copy 2)" -v e="$(fnPart encode 2)" \
      -v w="$(fnPart write 2)" -v f="$(fnPart fsync 2)" -v h="$HEMI_US" 'BEGIN {
    total = s / 1000 + r + d + t + c + e + w + f
    printf "| **floor** | | **%.1f** |\n\ndepthdot: %.1f ms, %.2f× the floor\n", total, h / 1000, h / 1000 / total }'
  echo
  echo "depthdot over an existing output (freed at the rename onto it): $REPLACE_MS ms"
fi
