// Which instructions the fast loops of the codec, the line copy and the
// random strip use. The path is chosen once: at start-up the best this
// processor has, or another one when fnSetSimdPath says so (the tests and
// fuzzers run the same work on every path). Each subsystem keeps a table of
// its kernels, one entry a path, and takes the current path's entry.
#pragma once

#include <cstdint>

// Instructions beyond the compiler's own target (SSSE3, AVX2) are built in
// for x86 processors with GCC or Clang and used where the processor has
// them.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define SIMD_X86_BUILT 1
#endif

// By instruction set: plain C++ alone; the compiler's own target (SSE2 on
// x86-64, the scalar built-ins elsewhere); byte shuffles (SSSE3); AVX2. Each
// path uses what the ones before it use.
enum SIMDPATH : std::int16_t { SIMD_PLAIN, SIMD_SSE2, SIMD_SSSE3, SIMD_AVX2 };
// Paths in all, the size of every kernel table.
constexpr int SIMD_PATHS = SIMD_AVX2 + 1;

// The best path of this processor.
SIMDPATH fnBestSimdPath();

// The path the fast loops take now.
SIMDPATH fnSimdPath();

// Makes ePath (at most the best path of this processor) the one every
// subsystem takes from now on.
void fnSetSimdPath(SIMDPATH ePath);

// Keeps the path of its creation and sets it again when it goes, whatever
// was chosen in between; with a path, takes that one meanwhile.
class SIMDPATHGUARD {
 public:
  SIMDPATHGUARD() : eSaved(fnSimdPath()) {}
  explicit SIMDPATHGUARD(SIMDPATH ePath) : eSaved(fnSimdPath()) { fnSetSimdPath(ePath); }
  ~SIMDPATHGUARD() { fnSetSimdPath(eSaved); }
  SIMDPATHGUARD(const SIMDPATHGUARD&) = delete;
  SIMDPATHGUARD& operator=(const SIMDPATHGUARD&) = delete;

 private:
  SIMDPATH eSaved;
};
