// libFuzzer harness over the whole front end: arguments, the answers on
// standard input and the input file's bytes, run in a scratch directory
// that holds an existing output (see fuzz_targets.h).
// Build (from the repository root; every library instrumented):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDEPTHDOT_FUZZ=ON -DBUILD_TESTING=OFF
//   cmake --build build-fuzz --target frontend_fuzzer
// Run: build-fuzz/fuzz/frontend_fuzzer -max_total_time=60 <copy of fuzz/corpus/frontend>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t uSize) {
  const std::string strFault = fnFuzzFrontEnd(pbData, uSize);
  if (!strFault.empty()) {
    std::fprintf(stderr, "front-end fault: %s\n", strFault.c_str());
    std::abort();
  }
  return 0;
}
