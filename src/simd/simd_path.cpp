#include "simd/simd_path.h"

namespace {

// The path chosen, made on first use (the processor check may run before
// the library's own start-up).
SIMDPATH& fnChosen() {
  static SIMDPATH eChosen = fnBestSimdPath();
  return eChosen;
}

}  // namespace

SIMDPATH fnBestSimdPath() {
#if defined(SIMD_X86_BUILT)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SIMD_AVX2;
  if (__builtin_cpu_supports("ssse3")) return SIMD_SSSE3;
#endif
  return SIMD_SSE2;
}

SIMDPATH fnSimdPath() { return fnChosen(); }

void fnSetSimdPath(SIMDPATH ePath) { fnChosen() = ePath; }
