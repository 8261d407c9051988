// libFuzzer harness over depthmap's two readers: the first byte chooses the
// reader and the levels, the rest is the file (see depthmap_targets.h).
// Build (from the repository root):
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Ifuzz -Isrc/pcx -Isrc/outfile \
//     -Isrc/depthmap fuzz/depthmap_fuzzer.cpp fuzz/depthmap_targets.cpp src/pcx/*.cpp \
//     src/outfile/*.cpp src/depthmap/[!d]*.cpp -lspng -o depthmap_fuzzer
// Run: ./depthmap_fuzzer -max_total_time=60 <copy of fuzz/corpus/depthmap>
#include <cstdio>
#include <cstdlib>

#include "depthmap_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t uSize) {
  const std::string strFault = fnFuzzDepthmap(pbData, uSize);
  if (!strFault.empty()) {
    std::fprintf(stderr, "depthmap fault: %s\n", strFault.c_str());
    std::abort();
  }
  return 0;
}
