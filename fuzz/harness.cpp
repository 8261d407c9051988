// The libFuzzer entry point of each of depthmap's small harnesses: the
// build names the target (FUZZ_TARGET_NAME, one of fnFuzzTargets()), and
// the harness is that name with _fuzzer.
// Build (from the repository root; every library instrumented):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDEPTHDOT_FUZZ=ON -DBUILD_TESTING=OFF
//   cmake --build build-fuzz --target png_fuzzer
// Run: build-fuzz/fuzz/png_fuzzer -dict=fuzz/dict/png.dict <copy of fuzz/corpus/png>
// (or every harness at once: fuzz/run_all.sh).
#include <cstdio>
#include <cstdlib>

#include "fuzz/harnesses.h"

namespace {

PFNFUZZTARGET pfnTarget = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pfnTarget = fnFuzzTargetNamed(FUZZ_TARGET_NAME);
  if (pfnTarget == nullptr) {
    std::fprintf(stderr, "no fuzz target named %s\n", FUZZ_TARGET_NAME);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t uSize) {
  const FUZZOUTCOME outcome = pfnTarget(pbData, uSize);
  if (!outcome.strFault.empty()) {
    std::fprintf(stderr, "%s fault: %s\n", FUZZ_TARGET_NAME, outcome.strFault.c_str());
    std::abort();
  }
  return 0;
}
