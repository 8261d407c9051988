// The encoder's leaf helpers for x86: busy stretches coded by SSSE3 byte
// shuffles (built for every x86 processor, used where it has them), as the
// plain code in encode.cpp codes them eight bytes at a time.
// Each helper is static: the one file that includes this header makes
// every call, which the compiler then sees whole.
#pragma once

#include <cstdint>

#include "pcx/codec.h"
#include "simd/simd_path.h"

#if defined(SIMD_X86_BUILT)
#include <tmmintrin.h>

// The shuffle that puts a count byte of 1 before each of eight bytes of the
// set (bit i for byte i): for each code byte the place of its byte among
// the eight, or 8 where a count byte goes (the count byte stands there in
// the shuffled register); and the code's length.
struct SHUFFLESINGLES {
  unsigned char aabIndex[256][16];
  unsigned char abLength[256];
};
constexpr SHUFFLESINGLES fnShuffleSinglesTable() {
  SHUFFLESINGLES table{};
  for (unsigned uCounted = 0; uCounted < 256; ++uCounted) {
    unsigned uAt = 0;
    for (unsigned u = 0; u < 8; ++u) {
      if ((uCounted >> u & 1U) != 0) table.aabIndex[uCounted][uAt++] = 8;
      table.aabIndex[uCounted][uAt++] = static_cast<unsigned char>(u);
    }
    for (; uAt < 16; ++uAt) table.aabIndex[uCounted][uAt] = 0x80;
    table.abLength[uCounted] = static_cast<unsigned char>(8 + __builtin_popcount(uCounted));
  }
  return table;
}
static constexpr SHUFFLESINGLES SHUFFLE_SINGLES_TABLE = fnShuffleSinglesTable();

// Codes the eight bytes in the low half of xmmBytes as units of one at
// pbOut, their bytes with both top bits set in uCounted; returns the
// position after them. Sixteen bytes are stored.
__attribute__((target("ssse3"))) static inline unsigned char* fnPutHalfShuffle(unsigned char* pbOut,
                                                                               __m128i xmmBytes,
                                                                               unsigned uCounted) {
  const __m128i xmmSource =
      _mm_unpacklo_epi64(xmmBytes, _mm_set1_epi8(static_cast<char>(PCX_COUNT_ONE)));
  const __m128i xmmIndex =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(SHUFFLE_SINGLES_TABLE.aabIndex[uCounted]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pbOut), _mm_shuffle_epi8(xmmSource, xmmIndex));
  return pbOut + SHUFFLE_SINGLES_TABLE.abLength[uCounted];
}

// The busy stretch of fnWriteScanLine by shuffles: codes the bytes from pb
// on as units of one, eight at a time, while none of the eight equals the
// byte after it and lAfter (the bytes after pb) leaves a byte after them;
// sixteen at a time where it can. Returns the bytes coded; *ppbOut moves
// past their code.
__attribute__((target("ssse3"))) static inline std::int32_t fnPutSinglesShuffle(
    const unsigned char* pb, std::int32_t lAfter, unsigned char** ppbOut) {
  const __m128i xmmTops = _mm_set1_epi8(static_cast<char>(PCX_COUNT_FLAG));
  unsigned char* pbOut = *ppbOut;
  std::int32_t lDone = 0;
  for (; lAfter - lDone >= 16; lDone += 16) {
    const __m128i xmm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + lDone));
    const __m128i xmmNext = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + lDone + 1));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(xmm, xmmNext)) != 0) break;
    const auto uCounted = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(xmm, xmmTops), xmmTops)));
    pbOut = fnPutHalfShuffle(pbOut, xmm, uCounted & 0xFFU);
    pbOut = fnPutHalfShuffle(pbOut, _mm_unpackhi_epi64(xmm, xmm), uCounted >> 8);
  }
  for (; lAfter - lDone >= 8; lDone += 8) {
    const __m128i xmm = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + lDone));
    const __m128i xmmNext = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + lDone + 1));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(xmm, xmmNext)) & 0xFF) != 0) break;
    const auto uCounted = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(xmm, xmmTops), xmmTops)));
    pbOut = fnPutHalfShuffle(pbOut, xmm, uCounted & 0xFFU);
  }
  *ppbOut = pbOut;
  return lDone;
}
#endif
