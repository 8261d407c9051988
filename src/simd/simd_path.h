// Which instructions the fast loops of the codec, the line copy and the
// random strip use.
#pragma once

#include <cstdint>

// Instructions beyond the compiler's own target (SSSE3, AVX2) are built in
// for x86 processors with GCC or Clang and used where the processor has
// them.
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define SIMD_X86_BUILT 1
#endif

// Plain C++ alone; also the compiler's built-ins and its own SIMD target
// (SSE2 on x86-64); also byte shuffles (SSSE3); also AVX2. Each path uses
// what the ones before it use. The program starts on the best path this
// processor has; tests run the same work on every path.
enum SIMDPATH : std::int16_t { SIMD_PLAIN, SIMD_TARGET, SIMD_SHUFFLE, SIMD_AVX2 };
extern SIMDPATH eSimdPath;

// The best path of this processor.
SIMDPATH fnBestSimdPath();
