// libFuzzer harness over the whole front end: arguments, the answers on
// standard input and the input file's bytes, run in a scratch directory
// that holds an existing output (see fuzz_targets.h).
// Build (from the repository root):
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -Ifuzz -Isrc/pcx -Isrc/stereo \
//     -Isrc/cli -Isrc/outfile fuzz/frontend_fuzzer.cpp fuzz/fuzz_targets.cpp src/pcx/*.cpp \
//     src/stereo/*.cpp src/outfile/*.cpp src/cli/dos_path.cpp src/cli/options.cpp \
//     src/cli/run.cpp -o frontend_fuzzer
// Run: ./frontend_fuzzer -max_total_time=60 <copy of fuzz/corpus/frontend>
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t uSize) {
  const std::string strFault = fnFuzzFrontEnd(pbData, uSize);
  if (!strFault.empty()) {
    std::fprintf(stderr, "front-end fault: %s\n", strFault.c_str());
    std::abort();
  }
  return 0;
}
