// libFuzzer harness over depthmap's readers, its reveal and its stereogram:
// the first byte chooses the conversion and its settings, the rest is the
// file (see depthmap_targets.h).
// Build (from the repository root; every library instrumented):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDEPTHDOT_FUZZ=ON -DBUILD_TESTING=OFF
//   cmake --build build-fuzz --target depthmap_fuzzer
// Run: build-fuzz/fuzz/depthmap_fuzzer -max_total_time=60 <copy of fuzz/corpus/depthmap>
#include <cstdio>
#include <cstdlib>

#include "fuzz/depthmap_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t uSize) {
  const std::string strFault = fnFuzzDepthmap(pbData, uSize);
  if (!strFault.empty()) {
    std::fprintf(stderr, "depthmap fault: %s\n", strFault.c_str());
    std::abort();
  }
  return 0;
}
