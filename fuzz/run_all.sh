#!/usr/bin/env bash
# Every libFuzzer harness at once, side by side.
#   fuzz/run_all.sh SECONDS JOBS [HARNESS...]
# Builds every harness once in build-fuzz/ (or $BUILD_DIR), then runs them
# all (or the HARNESSes named: convert, png, ...; or all but those
# $FUZZ_SKIP names, space-separated) at the same time for
# SECONDS of wall time each, each in libFuzzer's fork mode with JOBS
# processes, and prints each one's runs, runs per second and findings. A
# harness is a folder of fuzz/corpus/; its dictionary, when it has one, is
# fuzz/dict/HARNESS.dict. Each corpus grows in $FUZZ_WORK/corpus-HARNESS
# (default build-fuzz/run-all; kept between runs, seeded from fuzz/corpus),
# and every crash, hang or memory blow-up is kept in
# $FUZZ_WORK/findings-HARNESS/ while the run goes on. The status is 1 when
# anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."

szUsage="usage: fuzz/run_all.sh SECONDS JOBS [HARNESS...]"
iSeconds=${1:?$szUsage}
iJobs=${2:?$szUsage}
shift 2
szBuild=${BUILD_DIR:-build-fuzz}
szWork=${FUZZ_WORK:-$szBuild/run-all}

if [ $# -gt 0 ]; then
  aszHarnesses=("$@")
else
  # Every harness but those $FUZZ_SKIP names (space-separated).
  aszHarnesses=()
  for szDir in fuzz/corpus/*/; do
    szName=$(basename "$szDir")
    case " ${FUZZ_SKIP:-} " in *" $szName "*) continue ;; esac
    aszHarnesses+=("$szName")
  done
fi
for szHarness in "${aszHarnesses[@]}"; do
  [ -d "fuzz/corpus/$szHarness" ] || { echo "no harness '$szHarness'" >&2; exit 2; }
done

# One build of every harness, under the lock fuzz/run_long.sh takes too, so
# that no two builds of one tree race.
if [ ! -f "$szBuild/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$szBuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDEPTHDOT_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
fi
mkdir -p "$szWork"
(
  flock 9
  cmake --build "$szBuild" -j "$(nproc 2>/dev/null || echo 2)" --target fuzzers >/dev/null
) 9>"$szBuild/.build-lock"

for szHarness in "${aszHarnesses[@]}"; do
  [ -x "$szBuild/fuzz/${szHarness}_fuzzer" ] || { echo "${szHarness}_fuzzer was not built" >&2; exit 2; }
done

# Fork mode runs JOBS fuzzing processes that merge into one corpus; the
# ignore flags keep it going past a finding, whose input is still saved.
iStart=$(date +%s)
aiPids=()
for szHarness in "${aszHarnesses[@]}"; do
  szCorpus="$szWork/corpus-$szHarness"
  szFindings="$szWork/findings-$szHarness"
  mkdir -p "$szCorpus" "$szFindings"
  cp -n "fuzz/corpus/$szHarness"/* "$szCorpus/"
  aszDict=()
  [ -f "fuzz/dict/$szHarness.dict" ] && aszDict=("-dict=fuzz/dict/$szHarness.dict")
  # A harness's own libFuzzer flags, one a line, in fuzz/options/HARNESS.options.
  aszOptions=()
  [ -f "fuzz/options/$szHarness.options" ] &&
    mapfile -t aszOptions < <(grep -v -e '^#' -e '^$' "fuzz/options/$szHarness.options")
  # A run that does not end by itself is stopped a little after its time.
  timeout -k 30 $((iSeconds + 120)) "$szBuild/fuzz/${szHarness}_fuzzer" -fork="$iJobs" \
    -max_total_time="$iSeconds" -timeout=10 -rss_limit_mb=2048 -ignore_crashes=1 \
    -ignore_timeouts=1 -ignore_ooms=1 "${aszDict[@]}" "${aszOptions[@]}" \
    -artifact_prefix="$szFindings/" "$szCorpus" >"$szWork/$szHarness.log" 2>&1 &
  aiPids+=($!)
done
for iPid in "${aiPids[@]}"; do wait "$iPid" || true; done
iElapsed=$(($(date +%s) - iStart))
[ "$iElapsed" -gt 0 ] || iElapsed=1

# Fork mode's status lines carry the runs so far: "#RUNS: cov: ...".
iFoundAll=0
printf '%-12s %12s %10s %12s %8s %9s\n' harness runs runs/s "runs/s/job" corpus findings
for szHarness in "${aszHarnesses[@]}"; do
  szLog="$szWork/$szHarness.log"
  szLast=$(grep -E '^#[0-9]+: cov:' "$szLog" | tail -n 1 || true)
  iRuns=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"${szLast:-#0:}")
  iCorpus=$(find "$szWork/corpus-$szHarness" -type f | wc -l)
  iFound=$(find "$szWork/findings-$szHarness" -type f | wc -l)
  iFoundAll=$((iFoundAll + iFound))
  printf '%-12s %12d %10d %12d %8d %9d\n' "$szHarness" "$iRuns" $((iRuns / iElapsed)) \
    $((iRuns / iElapsed / iJobs)) "$iCorpus" "$iFound"
done
echo "wall time: ${iElapsed} s, $iJobs job(s) a harness, logs and findings in $szWork/"
if [ "$iFoundAll" -gt 0 ]; then
  for szHarness in "${aszHarnesses[@]}"; do
    if [ -n "$(find "$szWork/findings-$szHarness" -type f)" ]; then
      echo "== ${szHarness}_fuzzer found:"
      ls "$szWork/findings-$szHarness/"
      grep -E -m 5 -A 12 'ERROR: |fault: ' "$szWork/$szHarness.log" || true
    fi
  done
  exit 1
fi
