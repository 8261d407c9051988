// libFuzzer harness over the whole conversion in memory: five leading bytes
// choose the settings, the rest is the PCX file (see fuzz_targets.h).
// Build (from the repository root; every library instrumented):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDEPTHDOT_FUZZ=ON -DBUILD_TESTING=OFF
//   cmake --build build-fuzz --target convert_fuzzer
// Run: build-fuzz/fuzz/convert_fuzzer -max_total_time=60 <copy of fuzz/corpus/convert>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The conversion prints its progress on standard output; libFuzzer
  // reports on standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t uSize) {
  const std::string strFault = fnFuzzConvert(pbData, uSize);
  if (!strFault.empty()) {
    std::fprintf(stderr, "conversion fault: %s\n", strFault.c_str());
    std::abort();
  }
  return 0;
}
