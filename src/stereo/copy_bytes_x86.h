// The 8-bit line copy's leaf helpers for SSE2 (the compiler's target on
// x86-64): runs of one depth looked for 32 columns at a time, as the plain
// code in copy_bytes.cpp looks for them eight at a time.
// Each helper is static: the one file that includes this header makes
// every call, which the compiler then sees whole.
#pragma once

#include <cstdint>

#include "simd/bits.h"

#if defined(__SSE2__)
#include <emmintrin.h>

// The bytes of the 32 at pb that equal the run value in every byte of
// xmmRun: bit i for byte i.
static inline unsigned fnSameMask32(const unsigned char* pb, __m128i xmmRun) {
  const __m128i xmm0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
  const __m128i xmm1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(xmm0, xmmRun))) |
         (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(xmm1, xmmRun))) << 16);
}

// Looks for the end of a run of bValue from *ppbFrom on, 32 values at a
// time while 32 are left before pbEnd. True when the first differing value
// is found (*ppbFrom then points at it); otherwise *ppbFrom is left where
// fewer than 32 remain.
static inline bool fnRunEndSse2(const unsigned char** ppbFrom, const unsigned char* pbEnd,
                                unsigned char bValue) {
  const __m128i xmmRun = _mm_set1_epi8(static_cast<char>(bValue));
  const unsigned char* pbFrom = *ppbFrom;
  for (; pbEnd - pbFrom >= 32; pbFrom += 32) {
    const unsigned uSame = fnSameMask32(pbFrom, xmmRun);
    if (uSame != 0xFFFFFFFFU) {
      *ppbFrom = pbFrom + fnTrailingZeros(~uSame);
      return true;
    }
  }
  *ppbFrom = pbFrom;
  return false;
}

// Looks for the start of the run of bValue that ends at *ppbEnd, 32 values
// at a time from the end while 32 are left after pbBegin. True when the
// last differing value is found (*ppbEnd then points after it); otherwise
// *ppbEnd is left where fewer than 32 remain.
static inline bool fnRunStartSse2(const unsigned char* pbBegin, const unsigned char** ppbEnd,
                                  unsigned char bValue) {
  const __m128i xmmRun = _mm_set1_epi8(static_cast<char>(bValue));
  const unsigned char* pbEnd = *ppbEnd;
  for (; pbEnd - pbBegin >= 32; pbEnd -= 32) {
    const unsigned uSame = fnSameMask32(pbEnd - 32, xmmRun);
    if (uSame != 0xFFFFFFFFU) {
      *ppbEnd = pbEnd - 32 + (63 - fnLeadingZeros(~uSame)) + 1;
      return true;
    }
  }
  *ppbEnd = pbEnd;
  return false;
}
#endif
