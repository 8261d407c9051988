#include "simd/simd_path.h"

SIMDPATH fnBestSimdPath() {
#if defined(SIMD_X86_BUILT)
  __builtin_cpu_init();  // may run before the library's own start-up
  if (__builtin_cpu_supports("avx2")) return SIMD_AVX2;
  if (__builtin_cpu_supports("ssse3")) return SIMD_SHUFFLE;
#endif
  return SIMD_TARGET;
}

SIMDPATH eSimdPath = fnBestSimdPath();
