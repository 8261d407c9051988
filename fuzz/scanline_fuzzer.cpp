// libFuzzer harness over the scan-line decoder and the plane merge alone:
// six leading bytes choose the line layout, the rest is the code stream,
// decoded line after line and compared with a reference decoder (see
// fuzz_targets.h).
// Build (from the repository root):
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Ifuzz -Isrc/pcx -Isrc/stereo \
//     fuzz/scanline_fuzzer.cpp fuzz/fuzz_targets.cpp src/pcx/*.cpp src/stereo/*.cpp -o
//     scanline_fuzzer
// Run: ./scanline_fuzzer -max_total_time=60 <copy of fuzz/corpus/scanline>
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t uSize) {
  const std::string strFault = fnFuzzScanLine(pbData, uSize);
  if (!strFault.empty()) {
    std::fprintf(stderr, "scan-line fault: %s\n", strFault.c_str());
    std::abort();
  }
  return 0;
}
