// The decoder's leaf helpers for x86: the count-byte masks of a block by
// SSE2 (the compiler's target on x86-64) and the dropping of count bytes by
// SSSE3 byte shuffles (built for every x86 processor, used where it has
// them). Each gives what the plain code beside it in decode.cpp gives.
// Each helper is static: the one file that includes this header makes
// every call, which the compiler then sees whole.
#pragma once

#include <cstdint>

#include "pcx/codec.h"
#include "simd/simd_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>

// The count bytes (both top bits set) among the 64 bytes at pb, bit i for
// byte i; 16 bytes compared at once.
static inline std::uint64_t fnCountByteMaskSse2(const unsigned char* pb) {
  const __m128i xmmTops = _mm_set1_epi8(static_cast<char>(PCX_COUNT_FLAG));
  std::uint64_t ullMask = 0;
  for (int iPart = 0; iPart < 4; ++iPart) {
    const __m128i xmm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16 * iPart));
    const __m128i xmmCount = _mm_cmpeq_epi8(_mm_and_si128(xmm, xmmTops), xmmTops);
    ullMask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(xmmCount))}
               << (16 * iPart);
  }
  return ullMask;
}

// The bytes equal to the count byte of one among the 64 bytes at pb.
static inline std::uint64_t fnRunOfOneMaskSse2(const unsigned char* pb) {
  const __m128i xmmOne = _mm_set1_epi8(static_cast<char>(PCX_COUNT_ONE));
  std::uint64_t ullMask = 0;
  for (int iPart = 0; iPart < 4; ++iPart) {
    const __m128i xmm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16 * iPart));
    ullMask |=
        std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(xmm, xmmOne)))}
        << (16 * iPart);
  }
  return ullMask;
}
#endif

#if defined(SIMD_X86_BUILT)
#include <tmmintrin.h>

// The shuffle that drops the bytes of each set (bit i for byte i) from
// eight and closes the gaps: the kept bytes' places in order, then 0x80
// (a zero); and how many are kept.
struct SHUFFLEDROP {
  std::uint64_t aullIndex[256];
  unsigned char abLength[256];
};
constexpr SHUFFLEDROP fnShuffleDropTable() {
  SHUFFLEDROP table{};
  for (unsigned uDrop = 0; uDrop < 256; ++uDrop) {
    std::uint64_t ullIndex = 0x8080808080808080ULL;
    unsigned uKept = 0;
    for (unsigned u = 0; u < 8; ++u) {
      if ((uDrop >> u & 1U) != 0) continue;
      ullIndex &= ~(std::uint64_t{0xFF} << (8 * uKept));
      ullIndex |= std::uint64_t{u} << (8 * uKept);
      ++uKept;
    }
    table.aullIndex[uDrop] = ullIndex;
    table.abLength[uDrop] = static_cast<unsigned char>(uKept);
  }
  return table;
}
static constexpr SHUFFLEDROP SHUFFLE_DROP_TABLE = fnShuffleDropTable();

// fnDropBytes8 for uWords words from pbCode on, their dropped bytes in
// ullDrops (eight bits a word), by one shuffle a word; returns the position
// after the kept bytes. Eight bytes are stored for each word.
__attribute__((target("ssse3"))) static inline unsigned char* fnDropWordsShuffle(
    const unsigned char* pbCode, std::uint64_t ullDrops, unsigned uWords, unsigned char* pbOut) {
  for (unsigned uWord = 0; uWord < uWords; ++uWord) {
    const auto uDrop = static_cast<unsigned>(ullDrops >> (8 * uWord)) & 0xFFU;
    const __m128i xmm = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pbCode + 8 * uWord));
    const __m128i xmmIndex =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&SHUFFLE_DROP_TABLE.aullIndex[uDrop]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pbOut), _mm_shuffle_epi8(xmm, xmmIndex));
    pbOut += SHUFFLE_DROP_TABLE.abLength[uDrop];
  }
  return pbOut;
}
#endif
