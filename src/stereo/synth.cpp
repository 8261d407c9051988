#include "stereo/synth.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pcx/codec.h"
#include "pcx/pixel.h"
#include "simd/bits.h"
#include "simd/simd_path.h"
#include "stereo/random.h"

namespace {

// Sets one pixel of a mark; pixels that fall outside the line (marks of very
// narrow images) are left out, so the bits after the line stay 0.
void fnSetMarkPixel(unsigned char* abOutBuf, std::int32_t lColumn, std::int16_t sOutWidth,
                    std::int16_t sVal) {
  if (lColumn >= 0 && lColumn < sOutWidth) {
    fnSetPixel(abOutBuf, static_cast<std::int16_t>(lColumn), 1, sVal);
  }
}

// Sets the pixels at distance sDist on both sides of both marks (the mark
// column itself for a distance of 0), left mark first.
void fnSetMarkPair(unsigned char* abOutBuf, std::int16_t sLMark, std::int16_t sRMark,
                   std::int16_t sOutWidth, int iDist, std::int16_t sVal) {
  for (const std::int32_t lMark : {std::int32_t{sLMark}, std::int32_t{sRMark}}) {
    fnSetMarkPixel(abOutBuf, lMark - iDist, sOutWidth, sVal);
    if (iDist != 0) fnSetMarkPixel(abOutBuf, lMark + iDist, sOutWidth, sVal);
  }
}

}  // namespace

void fnWriteBand(std::FILE* pFile, unsigned char* abOutBuf, const STEREOGEOM& geom,
                 std::int16_t sOutBytes) {
  const auto sLMark = static_cast<std::int16_t>(geom.sOutWidth / 2 - geom.sSeperation / 2);
  const auto sRMark = static_cast<std::int16_t>(sLMark + geom.sSeperation);

  for (std::int16_t sOutX = 0; sOutX < geom.sOutWidth; ++sOutX) fnSetPixel(abOutBuf, sOutX, 1, 1);
  fnWriteScanLine(pFile, abOutBuf, sOutBytes);
  // Rows 1 to 4 widen the two diamonds, rows 5 to 8 narrow them again.
  for (int iDist = 0; iDist <= 3; ++iDist) {
    fnSetMarkPair(abOutBuf, sLMark, sRMark, geom.sOutWidth, iDist, 0);
    fnWriteScanLine(pFile, abOutBuf, sOutBytes);
  }
  for (int iDist = 3; iDist >= 0; --iDist) {
    fnSetMarkPair(abOutBuf, sLMark, sRMark, geom.sOutWidth, iDist, 1);
    fnWriteScanLine(pFile, abOutBuf, sOutBytes);
  }
  fnWriteScanLine(pFile, abOutBuf, sOutBytes);
}

namespace {

// Copies input columns sFrom to sTo - 1 one pixel at a time, reading depth
// values of the constant width W. asSource[colour] is the distance of the
// source column to the right of the input column.
template <std::int16_t W>
void fnCopyPixels(const unsigned char* abInputBuf, unsigned char* abOutBuf, std::int16_t sFrom,
                  std::int16_t sTo, std::int16_t sBorder, const std::int16_t* asSource) {
  for (std::int16_t sInX = sFrom; sInX < sTo; ++sInX) {
    const std::int16_t sColour = fnGetPixel(abInputBuf, sInX, W);
    const auto sSource = static_cast<std::int16_t>(sInX + asSource[sColour]);
    fnSetPixel(abOutBuf, static_cast<std::int16_t>(sBorder + sInX), 1,
               fnGetPixel(abOutBuf, sSource, 1));
  }
}

// The 64 line bits from bit lBit on, the first one highest. Reads the nine
// bytes from the one holding bit lBit; every line buffer has the room.
inline std::uint64_t fnLoadBits(const unsigned char* Buf, std::int32_t lBit) {
  const unsigned char* pb = Buf + (lBit >> 3);
  const int iShift = static_cast<int>(lBit & 7);
  return (fnLoadBig64(pb) << iShift) | ((unsigned{pb[8]} << iShift) >> 8);
}

// True when the eight depth values from column lX on are equal: bits W to
// 8W - 1 then repeat bits 0 to 7W - 1.
template <std::int16_t W>
inline bool fnIsFlat8(const unsigned char* abInputBuf, std::int32_t lX) {
  const std::uint64_t ull = fnLoadBits(abInputBuf, lX * W);
  return ((ull ^ (ull << W)) >> (64 - 7 * W)) == 0;
}

// fnRunEnd for widths 1, 2, 4 and 8, where a run is a string of bytes that
// all hold the run's value in every pixel: the rest of lX's byte pixel by
// pixel, then eight bytes at a time, then the first differing byte pixel by
// pixel.
template <std::int16_t W>
std::int32_t fnRunEndBytes(const unsigned char* abInputBuf, std::int32_t lX, std::int32_t lWidth) {
  constexpr std::int32_t PIXELS = 8 / W;  // pixels in a byte
  const auto sColour = fnGetPixel(abInputBuf, static_cast<std::int16_t>(lX), W);
  std::int32_t lNext = lX + 1;
  for (; lNext % PIXELS != 0 && lNext < lWidth; ++lNext) {
    if (fnGetPixel(abInputBuf, static_cast<std::int16_t>(lNext), W) != sColour) return lNext;
  }
  std::uint64_t ullRun = static_cast<unsigned>(sColour);
  for (int iShift = W; iShift < 64; iShift *= 2) ullRun |= ullRun << iShift;
  for (; lNext < lWidth; lNext += 8 * PIXELS) {
    const std::uint64_t ullDiff = fnLoadBig64(abInputBuf + lNext / PIXELS) ^ ullRun;
    if (ullDiff == 0) continue;
    lNext += fnLeadingZeros(ullDiff) / 8 * PIXELS;
    for (; lNext < lWidth; ++lNext) {
      if (fnGetPixel(abInputBuf, static_cast<std::int16_t>(lNext), W) != sColour) return lNext;
    }
  }
  return lWidth;
}

// The first column after lX whose depth value differs from that of lX, or
// lWidth. Depth values repeat exactly where every bit equals the bit W
// before it, so the first differing bit ends the run.
template <std::int16_t W>
std::int32_t fnRunEnd(const unsigned char* abInputBuf, std::int32_t lX, std::int32_t lWidth) {
  if (fnIsByteAligned(W)) return fnRunEndBytes<W>(abInputBuf, lX, lWidth);
  const std::int32_t lEndBit = lWidth * W;
  for (std::int32_t lBit = (lX + 1) * W; lBit < lEndBit; lBit += 56) {
    std::uint64_t ullDiff = fnLoadBits(abInputBuf, lBit) ^ fnLoadBits(abInputBuf, lBit - W);
    const std::int32_t lBits = std::min<std::int32_t>(56, lEndBit - lBit);
    ullDiff &= ~(~std::uint64_t{0} >> lBits);
    if (ullDiff != 0) return (lBit + fnLeadingZeros(ullDiff)) / W;
  }
  return lWidth;
}

// The eight 1-bit pixels from column lColumn on, as one byte. Read a byte at
// a time: the bytes were stored only just before, and a wider load across
// several such stores would wait for them to finish.
inline unsigned fnGetBits8(const unsigned char* Buf, std::int32_t lColumn) {
  const unsigned char* pb = Buf + (lColumn >> 3);
  const unsigned uWindow = (unsigned{pb[0]} << 8) | pb[1];
  return (uWindow >> (8 - (lColumn & 7))) & 0xFF;
}

// Copies lCount columns (a multiple of 8) from output column lT on (which
// begins a byte) from the columns lDistance (at least 8) to their left, in
// pieces whose source lies wholly before them: words of 64 columns when the
// distance allows, else bytes.
void fnCopyRunBytes(unsigned char* abOutBuf, std::int32_t lT, std::int32_t lCount,
                    std::int32_t lDistance) {
  unsigned char* pbOut = abOutBuf + (lT >> 3);
  std::int32_t lDone = 0;
  // Whole words where the source lies a word or more behind.
  if (lDistance >= 64) {
    for (; lCount - lDone >= 64; lDone += 64, pbOut += 8) {
      fnStoreBig64(pbOut, fnLoadBits(abOutBuf, lT + lDone - lDistance));
    }
  }
  for (; lDone < lCount; lDone += 8) {
    *pbOut++ = static_cast<unsigned char>(fnGetBits8(abOutBuf, lT + lDone - lDistance));
  }
}

// Copies output columns lT to lT + lCount - 1 from the columns lDistance to
// their left, as a run of one depth does. The source of each piece lies
// wholly before it, so a piece is at most lDistance columns, and at most
// what one word holds from the target's bit offset on.
void fnCopyRun(unsigned char* abOutBuf, std::int32_t lT, std::int32_t lCount,
               std::int32_t lDistance) {
  while (lCount > 0) {
    const int iOffset = static_cast<int>(lT & 7);
    const std::int32_t lPiece = std::min<std::int32_t>({lCount, lDistance, 64 - iOffset});
    const std::uint64_t ullSource = fnLoadBits(abOutBuf, lT - lDistance) >> iOffset;
    const std::uint64_t ullMask =
        (~std::uint64_t{0} >> iOffset) & ~(~std::uint64_t{0} >> (iOffset + lPiece - 1) >> 1);
    unsigned char* pb = abOutBuf + (lT >> 3);
    fnStoreBig64(pb, (fnLoadBig64(pb) & ~ullMask) | (ullSource & ullMask));
    lT += lPiece;
    lCount -= lPiece;
  }
}

// fnCopyRun for any target: the whole bytes of the run through
// fnCopyRunBytes where the distance allows, the columns around them by
// fnCopyRun.
void fnCopyRunAligned(unsigned char* abOutBuf, std::int32_t lT, std::int32_t lCount,
                      std::int32_t lDistance) {
  if (lDistance >= 8) {
    const std::int32_t lHead = std::min<std::int32_t>((8 - (lT & 7)) & 7, lCount);
    fnCopyRun(abOutBuf, lT, lHead, lDistance);
    const std::int32_t lWhole = (lCount - lHead) & ~7;
    fnCopyRunBytes(abOutBuf, lT + lHead, lWhole, lDistance);
    lT += lHead + lWhole;
    lCount -= lHead + lWhole;
  }
  fnCopyRun(abOutBuf, lT, lCount, lDistance);
}

// Builds the output byte of the eight columns from sInX on (whose first
// output column begins a byte) in a register. Valid only when every source
// lies at least 8 columns left of its target: the source then never falls
// in the byte being built.
template <std::int16_t W>
inline void fnCopyByte(const unsigned char* abInputBuf, unsigned char* abOutBuf, std::int16_t sInX,
                       std::int16_t sBorder, const std::int16_t* asSource) {
  unsigned uByte = 0;
  for (std::int16_t sBit = 0; sBit < 8; ++sBit) {
    const auto sColumn = static_cast<std::int16_t>(sInX + sBit);
    const std::int16_t sColour = fnGetPixel(abInputBuf, sColumn, W);
    const auto sSource = static_cast<std::int16_t>(sColumn + asSource[sColour]);
    uByte = (uByte << 1) | static_cast<unsigned>(fnGetPixel(abOutBuf, sSource, 1));
  }
  abOutBuf[(sBorder + sInX) >> 3] = static_cast<unsigned char>(uByte);
}

// Copies every input column of one line: pixel by pixel up to the first
// whole output byte, then eight columns at a time, then pixel by pixel
// again. Eight columns of one depth start a run: its whole bytes are copied
// as a shifted copy of the line behind them. Other groups of eight are
// built in a register where the shortest repeat distance allows it.
template <std::int16_t W>
void fnCopyLine(const unsigned char* abInputBuf, unsigned char* abOutBuf, const STEREOGEOM& geom,
                const std::int16_t* asSource, std::int16_t sMinDistance) {
  const std::int16_t sInWidth = geom.sInWidth;
  const std::int16_t sBorder = geom.sBorder;
  std::int16_t sInX =
      std::min<std::int16_t>(static_cast<std::int16_t>((8 - (sBorder & 7)) & 7), sInWidth);
  fnCopyPixels<W>(abInputBuf, abOutBuf, 0, sInX, sBorder, asSource);
  while (sInWidth - sInX >= 8) {
    if (fnIsFlat8<W>(abInputBuf, sInX)) {
      const std::int32_t lEnd = fnRunEnd<W>(abInputBuf, sInX + 7, sInWidth);
      const std::int32_t lCount = (lEnd - sInX) & ~7;
      const std::int16_t sColour = fnGetPixel(abInputBuf, sInX, W);
      const std::int32_t lDistance = sBorder - asSource[sColour];
      if (lDistance >= 8) {
        fnCopyRunBytes(abOutBuf, sBorder + sInX, lCount, lDistance);
      } else {
        fnCopyRun(abOutBuf, sBorder + sInX, lCount, lDistance);
      }
      sInX = static_cast<std::int16_t>(sInX + lCount);
      continue;
    }
    if (sMinDistance >= 8) {
      fnCopyByte<W>(abInputBuf, abOutBuf, sInX, sBorder, asSource);
    } else {
      fnCopyPixels<W>(abInputBuf, abOutBuf, sInX, static_cast<std::int16_t>(sInX + 8), sBorder,
                      asSource);
    }
    sInX = static_cast<std::int16_t>(sInX + 8);
  }
  fnCopyPixels<W>(abInputBuf, abOutBuf, sInX, sInWidth, sBorder, asSource);
}

// Columns of the line being built by the column copy, one byte (0 or 1)
// each, with room for copies that run up to 15 bytes past the line.
unsigned char abColumns[STEREO_MAX_OUT_WIDTH + 32];

// The eight columns of one output byte as bytes of 0 or 1, first column at
// the lowest address, for each byte value.
struct COLUMNTABLE {
  std::uint64_t aull[256];
};
constexpr COLUMNTABLE fnColumnTable() {
  COLUMNTABLE table{};
  for (unsigned uByte = 0; uByte < 256; ++uByte) {
    for (unsigned uBit = 0; uBit < 8; ++uBit) {
      table.aull[uByte] |= std::uint64_t{(uByte >> (7 - uBit)) & 1U} << (8 * uBit);
    }
  }
  return table;
}
constexpr COLUMNTABLE COLUMN_TABLE = fnColumnTable();

// Copies lCount column bytes from lDistance (at least 1) bytes before pb:
// 16 or 8 at a time where the source lies wholly before the piece, which
// may run up to 15 bytes past the count.
inline void fnCopyColumnRun(unsigned char* pb, std::int32_t lCount, std::int32_t lDistance) {
  std::int32_t lDone = 0;
  if (lDistance >= 16) {
    for (; lDone < lCount; lDone += 16) std::memcpy(pb + lDone, pb + lDone - lDistance, 16);
  } else if (lDistance >= 8) {
    for (; lDone < lCount; lDone += 8) std::memcpy(pb + lDone, pb + lDone - lDistance, 8);
  } else {
    for (; lDone < lCount; ++lDone) pb[lDone] = pb[lDone - lDistance];
  }
}

#if defined(__SSE2__)
// The bytes of the 32 at pb that equal the run value in every byte of
// xmmRun: bit i for byte i.
inline unsigned fnSameMask32(const unsigned char* pb, __m128i xmmRun) {
  const __m128i xmm0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
  const __m128i xmm1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(xmm0, xmmRun))) |
         (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(xmm1, xmmRun))) << 16);
}
#endif

// The end of a run of the value bValue from pbFrom on, at most pbEnd:
// eight values at a time (32 with SSE2), the first differing one found in
// its word.
template <SIMDPATH PATH>
inline const unsigned char* fnRunEnd8(const unsigned char* pbFrom, const unsigned char* pbEnd,
                                      unsigned char bValue) {
#if defined(__SSE2__)
  if constexpr (PATH >= SIMD_SSE2) {
    const __m128i xmmRun = _mm_set1_epi8(static_cast<char>(bValue));
    for (; pbEnd - pbFrom >= 32; pbFrom += 32) {
      const unsigned uSame = fnSameMask32(pbFrom, xmmRun);
      if (uSame != 0xFFFFFFFFU) return pbFrom + fnTrailingZeros(~uSame);
    }
  }
#endif
  const std::uint64_t ullRun = fnBroadcast8(bValue);
  for (; pbEnd - pbFrom >= 8; pbFrom += 8) {
    const std::uint64_t ullDiff = fnLoadLittle64(pbFrom) ^ ullRun;
    if (ullDiff != 0) {
      return pbFrom + fnTrailingZeros(fnNonZeroBytes(ullDiff)) / 8;
    }
  }
  while (pbFrom < pbEnd && *pbFrom == bValue) ++pbFrom;
  return pbFrom;
}

// The start of the run of the value bValue that ends at pbEnd, at least
// pbBegin: eight values at a time from the end (32 with SSE2), the last
// differing one found in its word.
template <SIMDPATH PATH>
inline const unsigned char* fnRunStart8(const unsigned char* pbBegin, const unsigned char* pbEnd,
                                        unsigned char bValue) {
#if defined(__SSE2__)
  if constexpr (PATH >= SIMD_SSE2) {
    const __m128i xmmRun = _mm_set1_epi8(static_cast<char>(bValue));
    for (; pbEnd - pbBegin >= 32; pbEnd -= 32) {
      const unsigned uSame = fnSameMask32(pbEnd - 32, xmmRun);
      if (uSame != 0xFFFFFFFFU) return pbEnd - 32 + (63 - fnLeadingZeros(~uSame)) + 1;
    }
  }
#endif
  const std::uint64_t ullRun = fnBroadcast8(bValue);
  for (; pbEnd - pbBegin >= 8; pbEnd -= 8) {
    const std::uint64_t ullDiff = fnLoadLittle64(pbEnd - 8) ^ ullRun;
    if (ullDiff != 0) {
      // The highest byte with its top bit set is the last one that differs.
      return pbEnd - 8 + (63 - fnLeadingZeros(fnNonZeroBytes(ullDiff))) / 8 + 1;
    }
  }
  while (pbEnd > pbBegin && pbEnd[-1] == bValue) --pbEnd;
  return pbEnd;
}

// The line copy of the columns lFrom to lTo - 1 of 8-bit depth values on a
// line of one byte per column: the bits of the columns their sources can lie
// in are spread into abColumns, every column is copied there (a gather of
// one byte for a busy stretch, a block copy for a run of one depth), and the
// copied columns are packed back into bits. The columns before lFrom hold
// their final bits; the bits after lTo are kept.
// WIDE: every source lies at least 8 columns left of its target, so the
// eight bytes of a busy stretch are gathered in a word and stored at once.
// STEP: 1 or -1 where the depth step is 1 (the source of depth c then lies
// asSource[0] + STEP * c columns on, with no table to read), else 0.
template <bool WIDE, SIMDPATH PATH, int STEP>
void fnCopyColumnsBytes(const unsigned char* abInputBuf, unsigned char* abOutBuf,
                        std::int32_t lFrom, std::int32_t lTo, std::int32_t lBorder,
                        const std::int16_t* asSource) {
  // Sources of the columns from lFrom on lie from output column lFrom on.
  for (std::int32_t lByte = lFrom >> 3; lByte * 8 < lFrom + lBorder; ++lByte) {
    std::memcpy(abColumns + 8 * lByte, &COLUMN_TABLE.aull[abOutBuf[lByte]], 8);
  }
  // Column x takes the byte at abColumns + x + asSource[its depth] and is
  // stored at abColumns + lBorder + x.
  const unsigned char* pbIn = abInputBuf + lFrom;
  const unsigned char* const pbInEnd = abInputBuf + lTo;
  unsigned char* pbColumn = abColumns + lFrom;
  while (pbInEnd - pbIn >= 9) {
    if (fnLoadLittle64(pbIn) == fnLoadLittle64(pbIn + 1)) {
      // Nine columns of one depth: the run is copied as a block.
      const auto lCount =
          static_cast<std::int32_t>(fnRunEnd8<PATH>(pbIn + 9, pbInEnd, *pbIn) - pbIn);
      fnCopyColumnRun(pbColumn + lBorder, lCount, lBorder - asSource[*pbIn]);
      pbIn += lCount;
      pbColumn += lCount;
      continue;
    }
    // A busy stretch: one byte gathered for each column.
    if (WIDE) {
      std::uint64_t ullBytes = 0;
      // With STEP -1 the source of depth c is found from 255 - c (all
      // eight made at once), added to a base 255 columns lower.
      unsigned char abFlipped[8];
      if (STEP == -1) fnStoreLittle64(abFlipped, ~fnLoadLittle64(pbIn));
      const unsigned char* const pbBase = pbColumn + asSource[0] - (STEP == -1 ? 255 : 0);
      const unsigned char* const pbDepth = STEP == -1 ? abFlipped : pbIn;
      for (int i = 0; i < 8; ++i) {
        const unsigned char bSource =
            STEP != 0 ? (pbBase + i)[std::size_t{pbDepth[i]}] : (pbColumn + i)[asSource[pbIn[i]]];
        ullBytes |= std::uint64_t{bSource} << (8 * i);
      }
      fnStoreLittle64(pbColumn + lBorder, ullBytes);
    } else {
      for (int i = 0; i < 8; ++i) pbColumn[lBorder + i] = (pbColumn + i)[asSource[pbIn[i]]];
    }
    pbIn += 8;
    pbColumn += 8;
  }
  for (; pbIn < pbInEnd; ++pbIn, ++pbColumn) pbColumn[lBorder] = pbColumn[asSource[*pbIn]];
  // Whole output bytes from the one holding the first copied column (its
  // columns before that were spread above), then the copied columns of the
  // last partial one.
  const std::int32_t lEnd = lBorder + lTo;
  for (std::int32_t lByte = (lBorder + lFrom) >> 3; lByte < lEnd / 8; ++lByte) {
    abOutBuf[lByte] =
        static_cast<unsigned char>(fnGatherLowsReversed(fnLoadLittle64(abColumns + 8 * lByte)));
  }
  for (std::int32_t lColumn = std::max(lEnd & ~7, lBorder + lFrom); lColumn < lEnd; ++lColumn) {
    fnSetPixel(abOutBuf, static_cast<std::int16_t>(lColumn), 1, abColumns[lColumn]);
  }
}

// Runs at the ends of a line at least this long are copied as bits.
constexpr std::int32_t STEREO_EDGE_RUN = 64;

// The line copy of 8-bit depth values. A run of one depth at either end of
// the line (the ground around a shape) is a shifted copy of the bits behind
// it, copied a word at a time; the columns between go through the byte per
// column copy. From SSE2 on runs are looked for 32 columns at a time.
template <SIMDPATH PATH>
void fnCopyLineColumns(const unsigned char* abInputBuf, unsigned char* abOutBuf,
                       const STEREOGEOM& geom, const std::int16_t* asSource,
                       std::int16_t sMinDistance) {
  const std::int32_t lWidth = geom.sInWidth;
  const std::int32_t lBorder = geom.sBorder;
  // A depth map 0 columns wide copies nothing: its line is the strip and the
  // right edge alone.
  if (lWidth == 0) return;
  const unsigned char* const pbInEnd = abInputBuf + lWidth;
  std::int32_t lFrom = 0;
  std::int32_t lTo = lWidth;
  const auto lLead = static_cast<std::int32_t>(
      fnRunEnd8<PATH>(abInputBuf + 1, pbInEnd, abInputBuf[0]) - abInputBuf);
  if (lLead >= STEREO_EDGE_RUN || lLead == lWidth) {
    fnCopyRunAligned(abOutBuf, lBorder, lLead, lBorder - asSource[abInputBuf[0]]);
    lFrom = lLead;
    if (lFrom == lWidth) return;
  }
  const unsigned char bLast = abInputBuf[lWidth - 1];
  const auto lTrail = static_cast<std::int32_t>(
      fnRunStart8<PATH>(abInputBuf + lFrom, pbInEnd - 1, bLast) - abInputBuf);
  if (lWidth - lTrail >= STEREO_EDGE_RUN) lTo = lTrail;
  if (lFrom < lTo) {
    const int iStep = asSource[1] - asSource[0];
    if (sMinDistance < 8) {
      fnCopyColumnsBytes<false, PATH, 0>(abInputBuf, abOutBuf, lFrom, lTo, lBorder, asSource);
    } else if (iStep == 1) {
      fnCopyColumnsBytes<true, PATH, 1>(abInputBuf, abOutBuf, lFrom, lTo, lBorder, asSource);
    } else if (iStep == -1) {
      fnCopyColumnsBytes<true, PATH, -1>(abInputBuf, abOutBuf, lFrom, lTo, lBorder, asSource);
    } else {
      fnCopyColumnsBytes<true, PATH, 0>(abInputBuf, abOutBuf, lFrom, lTo, lBorder, asSource);
    }
  }
  if (lTo < lWidth)
    fnCopyRunAligned(abOutBuf, lBorder + lTo, lWidth - lTo, lBorder - asSource[bLast]);
}

// The line copy for each width of a depth value, 1 to 7 bits.
using PFNCOPYLINE = void (*)(const unsigned char*, unsigned char*, const STEREOGEOM&,
                             const std::int16_t*, std::int16_t);
constexpr PFNCOPYLINE apfnCopyLine[7] = {fnCopyLine<1>, fnCopyLine<2>, fnCopyLine<3>, fnCopyLine<4>,
                                         fnCopyLine<5>, fnCopyLine<6>, fnCopyLine<7>};
// The line copy of 8-bit depth values on each path (what comes after SSE2
// adds nothing to it).
constexpr PFNCOPYLINE apfnCopyLineColumns[SIMD_PATHS] = {
    fnCopyLineColumns<SIMD_PLAIN>, fnCopyLineColumns<SIMD_SSE2>, fnCopyLineColumns<SIMD_SSE2>,
    fnCopyLineColumns<SIMD_SSE2>};

}  // namespace

void fnSynthLine(const unsigned char* abInputBuf, unsigned char* abOutBuf, const STEREOGEOM& geom,
                 BOOL fReverseDepth) {
  const std::int16_t sBorder = geom.sBorder;
  if (pfnRandom == fnRandom) {
    fnRandomStrip(abOutBuf, sBorder);
  } else {
    for (std::int16_t sOutX = 0; sOutX < sBorder; ++sOutX) {
      fnSetPixel(abOutBuf, sOutX, 1, pfnRandom());
    }
  }
  // The source of input column sInX is sInX + sMaxDepth + d, d being the
  // colour times the depth step (negated for reversed depth). It lies
  // between sInX and sBorder + sInX - 1, so it always holds its final value
  // for this line when it is copied.
  std::int16_t asSource[256];
  const std::int16_t sStep =
      fReverseDepth ? static_cast<std::int16_t>(-geom.sMinDepth) : geom.sMinDepth;
  for (int iColour = 0; iColour < (1 << geom.sInBits2Pixel); ++iColour) {
    asSource[iColour] = static_cast<std::int16_t>(geom.sMaxDepth + iColour * sStep);
  }
  // The repeat distance is sSeperation + 1 for colour 0 and shrinks by the
  // step per colour, or grows with reversed depth.
  const auto sMinDistance =
      static_cast<std::int16_t>(geom.sSeperation + 1 - (fReverseDepth ? 0 : geom.sMaxDepth));
  const PFNCOPYLINE pfnCopyLine = geom.sInBits2Pixel == 8 ? apfnCopyLineColumns[fnSimdPath()]
                                                          : apfnCopyLine[geom.sInBits2Pixel - 1];
  pfnCopyLine(abInputBuf, abOutBuf, geom, asSource, sMinDistance);
}
