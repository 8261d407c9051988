// The random strip's leaf helper for AVX2 (built for every x86 processor,
// used where it has it): the eight draws of a strip byte side by side, as
// the plain code in random.cpp makes them one after another.
// Each helper is static: the one file that includes this header makes
// every call, which the compiler then sees whole.
#pragma once

#include <cstdint>

#include "simd/simd_path.h"
#include "stereo/pcg.h"

#if defined(SIMD_X86_BUILT)
#include <immintrin.h>

// The strip's whole bytes with AVX2: the eight draws of a byte side by
// side, in two registers of four states (the first holding draws 7 to 4,
// so that each register's sign mask is a half byte in order). A state's
// product is made of 32-bit products, as AVX2 has no 64-bit multiply.
struct PCGLANES {
  std::uint64_t aullMul[8];    // per lane: the multiplier of the draw
  std::uint64_t aullMulHi[8];  // its high half
  std::uint64_t aullAdd[8];    // and the increment
};
constexpr PCGLANES fnPcgLanes() {
  PCGLANES lanes{};
  for (int iLane = 0; iLane < 8; ++iLane) {
    const int iDraw = 7 - iLane;
    lanes.aullMul[iLane] = PCG_JUMPS.aullMul[iDraw];
    lanes.aullMulHi[iLane] = PCG_JUMPS.aullMul[iDraw] >> 32;
    lanes.aullAdd[iLane] = PCG_JUMPS.aullAdd[iDraw];
  }
  return lanes;
}
static constexpr PCGLANES PCG_LANES = fnPcgLanes();

// The draws of lanes iLane to iLane + 3 from the state in ymmState (in
// every lane; its high half in ymmStateHi): bit 17 of each draw's output
// moved to the top bit of its lane. That bit is bit (17 + rotation) mod 32
// of the xorshifted word, so bit 27 higher of the state xored with itself
// shifted right by 18.
__attribute__((target("avx2"))) static inline __m256i fnPcgTops(__m256i ymmState,
                                                                __m256i ymmStateHi, int iLane) {
  const auto* pMul = reinterpret_cast<const __m256i*>(PCG_LANES.aullMul + iLane);
  const auto* pMulHi = reinterpret_cast<const __m256i*>(PCG_LANES.aullMulHi + iLane);
  const auto* pAdd = reinterpret_cast<const __m256i*>(PCG_LANES.aullAdd + iLane);
  const __m256i ymmMul = _mm256_loadu_si256(pMul);
  const __m256i ymmCross = _mm256_add_epi64(_mm256_mul_epu32(ymmStateHi, ymmMul),
                                            _mm256_mul_epu32(ymmState, _mm256_loadu_si256(pMulHi)));
  const __m256i ymmAt = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_mul_epu32(ymmState, ymmMul), _mm256_slli_epi64(ymmCross, 32)),
      _mm256_loadu_si256(pAdd));
  const __m256i ymmMixed = _mm256_xor_si256(ymmAt, _mm256_srli_epi64(ymmAt, 18));
  const __m256i ymmBit =
      _mm256_and_si256(_mm256_add_epi64(_mm256_srli_epi64(ymmAt, 59), _mm256_set1_epi64x(17)),
                       _mm256_set1_epi64x(31));
  return _mm256_sllv_epi64(ymmMixed, _mm256_sub_epi64(_mm256_set1_epi64x(63 - 27), ymmBit));
}

// Draws lBytes whole bytes of the strip into Buf from the state
// *pullState, which it leaves eight steps on for each byte.
__attribute__((target("avx2"))) static inline void fnStripBytesAvx2(unsigned char* Buf,
                                                                    std::int32_t lBytes,
                                                                    std::uint64_t* pullState) {
  std::uint64_t ullState = *pullState;
  for (std::int32_t lByte = 0; lByte < lBytes; ++lByte) {
    const __m256i ymmState = _mm256_set1_epi64x(static_cast<long long>(ullState));
    const __m256i ymmStateHi = _mm256_set1_epi64x(static_cast<long long>(ullState >> 32));
    const auto uLow = static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(fnPcgTops(ymmState, ymmStateHi, 0))));
    const auto uHigh = static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(fnPcgTops(ymmState, ymmStateHi, 4))));
    Buf[lByte] = static_cast<unsigned char>(uLow | (uHigh << 4));
    ullState = ullState * PCG_JUMPS.aullMul[8] + PCG_JUMPS.aullAdd[8];
  }
  *pullState = ullState;
}
#endif
