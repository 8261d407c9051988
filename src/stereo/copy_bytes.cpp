// The line copy of 8-bit depth values: runs of one depth at the line's ends
// copied as bits, the columns between through a line of one byte a column
// (a gather for busy stretches, block copies for runs).
#include <algorithm>
#include <cstring>

#include "pcx/pixel.h"
#include "simd/bits.h"
#include "stereo/copy_bytes_x86.h"
#include "stereo/line_copy.h"

namespace {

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

// The end of a run of the value bValue from pbFrom on, at most pbEnd:
// eight values at a time (32 with SSE2), the first differing one found in
// its word.
template <SIMDPATH PATH>
inline const unsigned char* fnRunEnd8(const unsigned char* pbFrom, const unsigned char* pbEnd,
                                      unsigned char bValue) {
#if defined(__SSE2__)
  if constexpr (PATH >= SIMD_SSE2) {
    if (fnRunEndSse2(&pbFrom, pbEnd, bValue)) return pbFrom;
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
    if (fnRunStartSse2(pbBegin, &pbEnd, bValue)) return pbEnd;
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
void fnCopyByteLine(const unsigned char* abInputBuf, unsigned char* abOutBuf,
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

// The line copy on each path (what comes after SSE2 adds nothing to it).
constexpr PFNCOPYLINE apfnByteLineCopy[SIMD_PATHS] = {
    fnCopyByteLine<SIMD_PLAIN>, fnCopyByteLine<SIMD_SSE2>, fnCopyByteLine<SIMD_SSE2>,
    fnCopyByteLine<SIMD_SSE2>};

}  // namespace

PFNCOPYLINE fnByteLineCopy(SIMDPATH ePath) { return apfnByteLineCopy[ePath]; }
