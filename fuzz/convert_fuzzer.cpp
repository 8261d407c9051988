// libFuzzer harness over the whole conversion in memory: five leading bytes
// choose the settings, the rest is the PCX file (see fuzz_targets.h).
// Build (from the repository root):
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Ifuzz -Isrc/pcx -Isrc/stereo \
//     fuzz/convert_fuzzer.cpp fuzz/fuzz_targets.cpp src/pcx/*.cpp src/stereo/*.cpp -o
//     convert_fuzzer
// Run: ./convert_fuzzer -max_total_time=60 <copy of fuzz/corpus/convert>
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.h"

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
