// The line copy by bit planes on x86: the planes of a line of 2- or 4-bit
// depth values split by SSE2 (the compiler's target on x86-64), 16 bytes of
// the line spread to one byte a column and bit k of every column gathered
// by one byte mask, as the plain code in copy_packed.cpp gathers it by
// shifts; and the copy itself 256 columns at a time by AVX2 (built for
// every x86 processor, used where it has it), as the plain code does it 64
// at a time.
// Each helper is static: the one file that includes this header makes
// every call, which the compiler then sees whole.
#pragma once

#include <cstdint>

#include "simd/simd_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>

// The 16 bytes of xmm with each group of eight in reverse order.
static inline __m128i fnReverseEights(__m128i xmm) {
  xmm = _mm_shufflehi_epi16(_mm_shufflelo_epi16(xmm, 0x1B), 0x1B);
  return _mm_or_si128(_mm_slli_epi16(xmm, 8), _mm_srli_epi16(xmm, 8));
}

// Bit k of the 16 column values (one a byte, each below 128) of xmm, given
// with each group of eight reversed: two bytes of a plane, first column
// highest in the first byte.
static inline unsigned fnPlaneBits16(__m128i xmmReversed, int k) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_sll_epi16(xmmReversed, _mm_cvtsi32_si128(7 - k))));
}

// Stores ullBits (its low iBytes bytes, first plane byte lowest) at pb.
static inline void fnStorePlaneBytes(unsigned char* pb, std::uint64_t ullBits, int iBytes) {
  for (int i = 0; i < iBytes; ++i) pb[i] = static_cast<unsigned char>(ullBits >> (8 * i));
}

// The planes of the 32 4-bit values in the 16 bytes at pb: four bytes of
// each of the four planes at apbPlane[k].
static inline void fnSplitPlanes4Sse2(const unsigned char* pb, unsigned char* const* apbPlane) {
  const __m128i xmmLow4 = _mm_set1_epi8(0x0F);
  const __m128i xmm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
  const __m128i xmmHigh = _mm_and_si128(_mm_srli_epi16(xmm, 4), xmmLow4);
  const __m128i xmmLow = _mm_and_si128(xmm, xmmLow4);
  const __m128i xmm0 = fnReverseEights(_mm_unpacklo_epi8(xmmHigh, xmmLow));
  const __m128i xmm1 = fnReverseEights(_mm_unpackhi_epi8(xmmHigh, xmmLow));
  for (int k = 0; k < 4; ++k) {
    const std::uint64_t ullBits = fnPlaneBits16(xmm0, k) | (fnPlaneBits16(xmm1, k) << 16);
    fnStorePlaneBytes(apbPlane[k], ullBits, 4);
  }
}

// The planes of the 64 2-bit values in the 16 bytes at pb: eight bytes of
// each of the two planes.
static inline void fnSplitPlanes2Sse2(const unsigned char* pb, unsigned char* const* apbPlane) {
  const __m128i xmmLow2 = _mm_set1_epi8(0x03);
  const __m128i xmm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
  // The four values of each byte, first to last, in four registers.
  const __m128i xmmV0 = _mm_and_si128(_mm_srli_epi16(xmm, 6), xmmLow2);
  const __m128i xmmV1 = _mm_and_si128(_mm_srli_epi16(xmm, 4), xmmLow2);
  const __m128i xmmV2 = _mm_and_si128(_mm_srli_epi16(xmm, 2), xmmLow2);
  const __m128i xmmV3 = _mm_and_si128(xmm, xmmLow2);
  const __m128i xmmA = _mm_unpacklo_epi8(xmmV0, xmmV1);
  const __m128i xmmB = _mm_unpacklo_epi8(xmmV2, xmmV3);
  const __m128i xmmC = _mm_unpackhi_epi8(xmmV0, xmmV1);
  const __m128i xmmD = _mm_unpackhi_epi8(xmmV2, xmmV3);
  const __m128i axmm[4] = {
      fnReverseEights(_mm_unpacklo_epi16(xmmA, xmmB)),
      fnReverseEights(_mm_unpackhi_epi16(xmmA, xmmB)),
      fnReverseEights(_mm_unpacklo_epi16(xmmC, xmmD)),
      fnReverseEights(_mm_unpackhi_epi16(xmmC, xmmD)),
  };
  for (int k = 0; k < 2; ++k) {
    std::uint64_t ullBits = 0;
    for (int i = 0; i < 4; ++i) ullBits |= std::uint64_t{fnPlaneBits16(axmm[i], k)} << (16 * i);
    fnStorePlaneBytes(apbPlane[k], ullBits, 8);
  }
}
#endif

#if defined(SIMD_X86_BUILT)
#include <immintrin.h>

// fnSplitPlanes4Sse2 for the 64 4-bit values in the 32 bytes at pb, by
// AVX2: eight bytes of each of the four planes. The words are first
// ordered so that each lane's low and high half spread to 32 values in
// order.
__attribute__((target("avx2"))) static inline void fnSplitPlanes4Avx2(
    const unsigned char* pb, unsigned char* const* apbPlane) {
  const __m256i ymmLow4 = _mm256_set1_epi8(0x0F);
  const __m256i ymmReverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                              7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m256i ymm =
      _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb)), 0xD8);
  const __m256i ymmHigh = _mm256_and_si256(_mm256_srli_epi16(ymm, 4), ymmLow4);
  const __m256i ymmLow = _mm256_and_si256(ymm, ymmLow4);
  const __m256i ymm0 = _mm256_shuffle_epi8(_mm256_unpacklo_epi8(ymmHigh, ymmLow), ymmReverse);
  const __m256i ymm1 = _mm256_shuffle_epi8(_mm256_unpackhi_epi8(ymmHigh, ymmLow), ymmReverse);
  for (int k = 0; k < 4; ++k) {
    const __m128i xmmShift = _mm_cvtsi32_si128(7 - k);
    const auto ul0 =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_sll_epi16(ymm0, xmmShift)));
    const auto ul1 =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_sll_epi16(ymm1, xmmShift)));
    fnStorePlaneBytes(apbPlane[k], ul0 | (std::uint64_t{ul1} << 32), 8);
  }
}

// Reads 256 line bits from a fixed bit offset within bytes, in the line's own
// layout (first bit highest in each byte, bytes in order): byte i of the
// result is (byte i << r) | (byte i + 1 >> (8 - r)), made by 16-bit shifts
// and masks that keep each byte's own bits.
struct BITSHIFT256 {
  __m128i xmmLeft;   // r
  __m128i xmmRight;  // 8 - r
  __m256i ymmLeftMask;
  __m256i ymmRightMask;
};

__attribute__((target("avx2"))) static inline BITSHIFT256 fnBitShift256(std::int32_t lBit) {
  const int r = static_cast<int>(lBit & 7);
  return {_mm_cvtsi32_si128(r), _mm_cvtsi32_si128(8 - r),
          _mm256_set1_epi8(static_cast<char>((0xFF << r) & 0xFF)),
          _mm256_set1_epi8(static_cast<char>(0xFF >> (8 - r)))};
}

// The 256 bits from bit lBit on of Buf, whose offset within its byte is the
// one shift was made for; 33 bytes are read from the one holding bit lBit.
__attribute__((target("avx2"))) static inline __m256i fnLoadBits256(const unsigned char* Buf,
                                                                    std::int32_t lBit,
                                                                    const BITSHIFT256& shift) {
  const unsigned char* pb = Buf + (lBit >> 3);
  const __m256i ymmA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb));
  const __m256i ymmB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + 1));
  return _mm256_or_si256(
      _mm256_and_si256(_mm256_sll_epi16(ymmA, shift.xmmLeft), shift.ymmLeftMask),
      _mm256_and_si256(_mm256_srl_epi16(ymmB, shift.xmmRight), shift.ymmRightMask));
}

// The plane copy of fnCopyPlanesLine for lPieces pieces of 256 columns
// from input column lX on, whose first output column lBorder + lX begins a
// byte. Needs a shortest repeat distance of 256 or more, so that the
// sources of a piece are final. apbPlane[k]: the bits k of the depth
// values, input column 0 at the first bit; alDistance: each depth's
// distance to its source.
template <int W>
__attribute__((target("avx2"))) static void fnCopyPlanesAvx2(const unsigned char* const* apbPlane,
                                                             unsigned char* abOutBuf,
                                                             std::int32_t lX, std::int32_t lPieces,
                                                             std::int32_t lBorder,
                                                             const std::int32_t* alDistance) {
  constexpr int COLOURS = 1 << W;
  // The offsets within their bytes stay the same from piece to piece.
  const BITSHIFT256 planeShift = fnBitShift256(lX);
  BITSHIFT256 aSourceShift[COLOURS];
  for (int i = 0; i < COLOURS; ++i) aSourceShift[i] = fnBitShift256(lBorder + lX - alDistance[i]);
  for (std::int32_t lPiece = 0; lPiece < lPieces; ++lPiece, lX += 256) {
    const std::int32_t lT = lBorder + lX;
    __m256i aymm[COLOURS];
    for (int i = 0; i < COLOURS; ++i) {
      aymm[i] = fnLoadBits256(abOutBuf, lT - alDistance[i], aSourceShift[i]);
    }
    for (int k = 0; k < W; ++k) {
      const __m256i ymmPlane = fnLoadBits256(apbPlane[k], lX, planeShift);
      for (int i = 0; i < (COLOURS >> (k + 1)); ++i) {
        const __m256i ymmDiff =
            _mm256_and_si256(_mm256_xor_si256(aymm[2 * i], aymm[2 * i + 1]), ymmPlane);
        aymm[i] = _mm256_xor_si256(aymm[2 * i], ymmDiff);
      }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(abOutBuf + (lT >> 3)), aymm[0]);
  }
}
#endif
