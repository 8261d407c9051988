#!/usr/bin/env bash
# depthmap stereogram against the routes it replaces, on a 16-bit grey PNG
# depth map (mkdepth hemisphere, 8000 x 6000 by default):
#   - `depthmap stereogram MAP.png ST.png`, one command;
#   - the three commands of before: `depthmap pcx`, `depthdot`, `depthmap png`;
#   - netpbm: `pngtopam | pamstereogram -blackandwhite | pnmtopng`.
# The three run in turn, RUNS times each, every run after a sync and onto a
# new file; prints the median wall time, the fastest and slowest, the ratio
# to the one command and the peak resident memory (/usr/bin/time -v; for a
# route or a pipeline, that of its largest process). Then the peak memory of
# each at SHORT and TALL rows, the sizes of the stereogram PNG, of the same
# picture through `pngtopam | pnmtopng` and of netpbm's own picture, and with
# PROFILE=1 where the instructions of the three depthmap commands go
# (valgrind's callgrind on a map of PROFILE_SIZE).
#   bench/run_stereogram.sh BUILDDIR   (a Release build; this script builds nothing)
# Environment: RUNS (7), WIDTH (8000), HEIGHT (6000), SHORT (1000), TALL
# (12000), DEPTHMAP and DEPTHDOT (the executables to time, by default
# BUILDDIR's: say, another commit's), WORKDIR (the maps and outputs, by
# default BUILDDIR), PROFILE (0), PROFILE_SIZE ("2000 1500").
set -euo pipefail

BUILD=${1:?usage: bench/run_stereogram.sh BUILDDIR}
BUILD=$(cd "$BUILD" && pwd)
RUNS=${RUNS:-7}
WIDTH=${WIDTH:-8000}
HEIGHT=${HEIGHT:-6000}
SHORT=${SHORT:-1000}
TALL=${TALL:-12000}
PROFILE=${PROFILE:-0}
read -r PROFILE_W PROFILE_H <<< "${PROFILE_SIZE:-2000 1500}"
DEPTHMAP=$(realpath "${DEPTHMAP:-$BUILD/depthmap}")
DEPTHDOT=$(realpath "${DEPTHDOT:-$BUILD/depthdot}")
MKDEPTH=$BUILD/samples/mkdepth
for TOOL in "$DEPTHMAP" "$DEPTHDOT" "$MKDEPTH" /usr/bin/time; do
  [ -x "$TOOL" ] || { echo "run_stereogram: $TOOL not found" >&2; exit 1; }
done
HAVE_NETPBM=1
for TOOL in pngtopam pamstereogram pnmtopng; do
  command -v "$TOOL" >/dev/null || HAVE_NETPBM=0
done
((HAVE_NETPBM)) || echo "run_stereogram: netpbm not found; its pipeline is left out" >&2

WORK=$(mktemp -d "${WORKDIR:-$BUILD}/stereogram.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# The commands, each one shell line on map.png; depthdot wants 8.3 names in
# capitals and prints its banner. Outputs are removed before each run.
LABELS=("depthmap stereogram" "depthmap pcx + depthdot + depthmap png")
COMMANDS=("'$DEPTHMAP' stereogram --classic --seed 1 map.png st.png"
  "'$DEPTHMAP' pcx map.png MAP.PCX && '$DEPTHDOT' -o MAP OUT > /dev/null && '$DEPTHMAP' png OUT.PCX out.png")
OUTPUTS=("st.png" "MAP.PCX OUT.PCX out.png")
if ((HAVE_NETPBM)); then
  LABELS+=("pngtopam | pamstereogram -blackandwhite | pnmtopng")
  COMMANDS+=("pngtopam map.png | pamstereogram -blackandwhite | pnmtopng > np.png")
  OUTPUTS+=("np.png")
fi

# Runs shell line $1 once under /usr/bin/time -v; prints "microseconds
# peak-kilobytes" (the wall time clocked here, /usr/bin/time gives
# hundredths).
fnOnce() {
  local lStart lEnd
  lStart=$(date +%s%N)
  if ! /usr/bin/time -v -o time.txt bash -c "$1" 2> err.txt; then
    echo "run_stereogram: '$1' failed" >&2
    cat err.txt time.txt >&2
    exit 1
  fi
  lEnd=$(date +%s%N)
  echo "$(((lEnd - lStart) / 1000)) $(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)"
}

# Median, least and largest of the first column of file $1.
fnMedian() { cut -d' ' -f1 "$1" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
fnLeast() { awk 'NR == 1 || $1 < m { m = $1 } END { print m }' "$1"; }
fnLargest() { awk '$1 > m { m = $1 } END { print m }' "$1"; }
fnPeakMb() { awk '$2 > m { m = $2 } END { printf "%.1f", m / 1024 }' "$1"; }
fnMs() { awk -v u="$1" 'BEGIN { printf "%.1f", u / 1000 }'; }

echo "making the maps ..." >&2
"$MKDEPTH" hemisphere map.png "$WIDTH" "$HEIGHT"
MAP_BYTES=$(stat -c %s map.png)

for ((c = 0; c < ${#COMMANDS[@]}; ++c)); do : > "t$c.txt"; done
for ((i = 0; i < RUNS; ++i)); do
  for ((c = 0; c < ${#COMMANDS[@]}; ++c)); do
    # shellcheck disable=SC2086
    rm -f ${OUTPUTS[c]}
    sync
    fnOnce "${COMMANDS[c]}" >> "t$c.txt"
  done
done

ONE_US=$(fnMedian t0.txt)
echo
echo "$WIDTH × $HEIGHT, 16-bit grey PNG of $MAP_BYTES bytes; median of $RUNS runs in turn:"
echo
echo "| command | median | fastest – slowest | × the one command | peak memory |"
echo "|---|---|---|---|---|"
for ((c = 0; c < ${#COMMANDS[@]}; ++c)); do
  US=$(fnMedian "t$c.txt")
  echo "| ${LABELS[c]//|/\\|} | $(fnMs "$US") ms | $(fnMs "$(fnLeast "t$c.txt")") – $(fnMs "$(fnLargest "t$c.txt")") ms | $(awk -v a="$US" -v b="$ONE_US" 'BEGIN { printf "%.2f", a / b }') | $(fnPeakMb "t$c.txt") MB |"
done

# The sizes, while the outputs of the last runs are here.
ST_BYTES=$(stat -c %s st.png)
ROUTE_BYTES=$(stat -c %s out.png)
SIZES="| depthmap stereogram's PNG | $ST_BYTES |
| depthmap png of depthdot's PCX (the route) | $ROUTE_BYTES |"
if ((HAVE_NETPBM)); then
  pngtopam st.png | pnmtopng > st_netpbm.png
  SIZES+="
| the same picture through pngtopam \\| pnmtopng | $(stat -c %s st_netpbm.png) |
| netpbm's own picture (pamstereogram) | $(stat -c %s np.png) |"
fi

# Peak memory at two heights: it should not grow with the rows.
echo
echo "Peak memory (MB) of one run, $WIDTH wide:"
echo
echo "| command | $SHORT rows | $TALL rows |"
echo "|---|---|---|"
for ROWS in "$SHORT" "$TALL"; do
  "$MKDEPTH" hemisphere map.png "$WIDTH" "$ROWS"
  for ((c = 0; c < ${#COMMANDS[@]}; ++c)); do
    # shellcheck disable=SC2086
    rm -f ${OUTPUTS[c]}
    fnOnce "${COMMANDS[c]}" > "m$c-$ROWS.txt"
  done
done
for ((c = 0; c < ${#COMMANDS[@]}; ++c)); do
  echo "| ${LABELS[c]//|/\\|} | $(fnPeakMb "m$c-$SHORT.txt") | $(fnPeakMb "m$c-$TALL.txt") |"
done

echo
echo "Sizes in bytes, $WIDTH × $HEIGHT:"
echo
echo "| file | bytes |"
echo "|---|---|"
echo "$SIZES"

((PROFILE)) || exit 0
command -v valgrind >/dev/null || { echo "run_stereogram: valgrind not found" >&2; exit 1; }

# Instructions of function $2 in callgrind file $1, with its callees (the
# largest of its entries: a part split off by the compiler is listed too).
fnIr() {
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    awk -v f="$2" '{ n = $0; sub(/^[^:]*:/, "", n); sub(/[ (].*/, "", n)
                     if (n == f) { gsub(",", "", $1); if ($1 + 0 > s) s = $1 + 0 } } END { print s + 0 }'
}
fnTotal() { callgrind_annotate "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'; }

"$MKDEPTH" hemisphere small.png "$PROFILE_W" "$PROFILE_H"
"$DEPTHMAP" pcx small.png SMALL.PCX
"$DEPTHMAP" stereogram --classic --seed 1 --format pcx small.png SMALLST.PCX
PROFILES=("stereogram --classic --seed 1 small.png small_st.png" "pcx small.png small.pcx"
  "png SMALLST.PCX small_back.png" "png SMALL.PCX small_map.png")
PROFILE_LABELS=("stereogram" "pcx (16 levels)" "png of the stereogram's PCX" "png of the 16-level map")
echo
echo "Where the instructions go (callgrind, $PROFILE_W × $PROFILE_H; millions, share of the run):"
echo
echo "| depthmap | total | PNG decode | of it inflate | adler32 (both ways) | PNG encode | of it deflate | PCX coding | synthesis | the rest: our loops |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for ((p = 0; p < ${#PROFILES[@]}; ++p)); do
  # shellcheck disable=SC2086
  valgrind --tool=callgrind --callgrind-out-file="cg$p.out" "$DEPTHMAP" ${PROFILES[p]} 2> /dev/null
  TOTAL=$(fnTotal "cg$p.out")
  DEC=$(fnIr "cg$p.out" spng_decode_row)
  INF=$(fnIr "cg$p.out" inflate)
  ADLER=$(fnIr "cg$p.out" adler32)
  ENC=$(fnIr "cg$p.out" spng_encode_row)
  DEF=$(fnIr "cg$p.out" deflate)
  PCX=$(($(fnIr "cg$p.out" fnWriteScanLine) + $(fnIr "cg$p.out" fnDecodeLine) + $(fnIr "cg$p.out" fnMergePlanes)))
  SYN=$(fnIr "cg$p.out" fnSynthLine)
  awk -v name="${PROFILE_LABELS[p]}" -v t="$TOTAL" -v d="$DEC" -v i="$INF" -v a="$ADLER" -v e="$ENC" \
      -v z="$DEF" -v x="$PCX" -v s="$SYN" 'function f(v) { return sprintf("%.1f (%.0f %%)", v / 1e6, 100 * v / t) }
    BEGIN { printf "| %s | %.1f | %s | %s | %s | %s | %s | %s | %s | %s |\n", name, t / 1e6, f(d), f(i), f(a),
            f(e), f(z), f(x), f(s), f(t - d - e - x - s) }'
done
