#!/usr/bin/env bash
# Long parallel fuzzing of one harness with libFuzzer's fork mode.
#   fuzz/run_long.sh HARNESS [SECONDS] [JOBS]
# HARNESS is a folder of fuzz/corpus/ (convert, png, reveal, ...); its
# dictionary fuzz/dict/HARNESS.dict is used when there is one. SECONDS
# defaults to 3600 and
# JOBS (parallel fuzzing processes) to 4. The corpus grows in
# build-fuzz/corpus-long-HARNESS (seeded from fuzz/corpus/HARNESS and kept
# between runs); every crash, hang or memory blow-up is kept in
# build-fuzz/findings-long-HARNESS/ and the run goes on. The status is 1
# when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."

szHarness=${1:?"usage: fuzz/run_long.sh HARNESS [SECONDS] [JOBS]"}
iSeconds=${2:-3600}
iJobs=${3:-4}
szBuild=${BUILD_DIR:-build-fuzz}
[ -d "fuzz/corpus/$szHarness" ] || { echo "no harness '$szHarness'" >&2; exit 2; }

if [ ! -f "$szBuild/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$szBuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDEPTHDOT_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
fi
# Runs of other harnesses may be building the same tree: one build at a
# time, or one would delete a library the other is linking.
(
  flock 9
  cmake --build "$szBuild" -j "$iJobs" --target "${szHarness}_fuzzer" >/dev/null
) 9>"$szBuild/.build-lock"

szCorpus="$szBuild/corpus-long-$szHarness"
szFindings="$szBuild/findings-long-$szHarness"
szLog="$szBuild/fuzz-long-$szHarness.log"
mkdir -p "$szCorpus" "$szFindings"
cp -n "fuzz/corpus/$szHarness"/* "$szCorpus/"

aszDict=()
[ -f "fuzz/dict/$szHarness.dict" ] && aszDict=("-dict=fuzz/dict/$szHarness.dict")
# The harness's own libFuzzer flags, one a line, in fuzz/options/HARNESS.options.
aszOptions=()
[ -f "fuzz/options/$szHarness.options" ] &&
  mapfile -t aszOptions < <(grep -v -e '^#' -e '^$' "fuzz/options/$szHarness.options")

# Fork mode runs iJobs fuzzing processes that merge into one corpus; the
# ignore flags keep it going past a finding, whose input is still saved.
"$szBuild/fuzz/${szHarness}_fuzzer" -fork="$iJobs" -max_total_time="$iSeconds" -timeout=10 \
  -rss_limit_mb=2048 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -print_final_stats=1 "${aszDict[@]}" "${aszOptions[@]}" -artifact_prefix="$szFindings/" \
  "$szCorpus" >"$szLog" 2>&1 || true

grep -E '^#[0-9]+: cov:' "$szLog" | tail -n 1 || true
grep -E '^INFO: (fuzzed for|exiting)|^Done ' "$szLog" || true
iFound=$(find "$szFindings" -type f | wc -l)
echo "${szHarness}_fuzzer: $iFound finding(s) in $szFindings/ (log: $szLog)"
[ "$iFound" -eq 0 ]
