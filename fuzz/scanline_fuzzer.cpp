// libFuzzer harness over the scan-line decoder and the plane merge alone:
// six leading bytes choose the line layout, the rest is the code stream,
// decoded line after line and compared with a reference decoder (see
// fuzz_targets.h).
// Build (from the repository root; every library instrumented):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDEPTHDOT_FUZZ=ON -DBUILD_TESTING=OFF
//   cmake --build build-fuzz --target scanline_fuzzer
// Run: build-fuzz/fuzz/scanline_fuzzer -max_total_time=60 <copy of fuzz/corpus/scanline>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t uSize) {
  const std::string strFault = fnFuzzScanLine(pbData, uSize);
  if (!strFault.empty()) {
    std::fprintf(stderr, "scan-line fault: %s\n", strFault.c_str());
    std::abort();
  }
  return 0;
}
