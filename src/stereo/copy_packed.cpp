// The line copy of depth values of 1 to 7 bits, packed in the line. At 1, 2
// and 4 bits the line is taken by bit planes, up to 64 columns at a time;
// otherwise (and where repeats are shorter than a byte) runs of one depth
// are found bitwise a word at a time and copied as shifted words, other
// columns eight to a byte or pixel by pixel.
#include <algorithm>
#include <cstddef>

#include "pcx/pixel.h"
#include "simd/bits.h"
#include "stereo/copy_planes_x86.h"
#include "stereo/line_copy.h"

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
void fnCopyPackedLine(const unsigned char* abInputBuf, unsigned char* abOutBuf,
                      const STEREOGEOM& geom, const std::int16_t* asSource,
                      std::int16_t sMinDistance) {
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

// The bit planes of a line of 2- or 4-bit depth values: plane k holds bit k
// of every column's value, one bit a column, first column highest, with
// room to read a word and a byte past the widest line.
constexpr std::size_t STEREO_PLANE_BYTES = STEREO_MAX_OUT_WIDTH / 8 + 32;
unsigned char aabPlanes[4][STEREO_PLANE_BYTES];

// Bit k of each of the 64 / W values of W bits in ullValues (first value
// highest), gathered into the low 64 / W bits, first value highest: each
// step closes the gaps between pairs of the bits kept.
template <int W>
inline std::uint64_t fnGatherPlane(std::uint64_t ullValues, int k) {
  if (W == 2) {
    std::uint64_t ull = (ullValues >> k) & 0x5555555555555555ULL;
    ull = (ull | (ull >> 1)) & 0x3333333333333333ULL;
    ull = (ull | (ull >> 2)) & 0x0F0F0F0F0F0F0F0FULL;
    ull = (ull | (ull >> 4)) & 0x00FF00FF00FF00FFULL;
    ull = (ull | (ull >> 8)) & 0x0000FFFF0000FFFFULL;
    return (ull | (ull >> 16)) & 0xFFFFFFFFULL;
  }
  std::uint64_t ull = (ullValues >> k) & 0x1111111111111111ULL;
  ull = (ull | (ull >> 3)) & 0x0303030303030303ULL;
  ull = (ull | (ull >> 6)) & 0x000F000F000F000FULL;
  ull = (ull | (ull >> 12)) & 0x000000FF000000FFULL;
  return (ull | (ull >> 24)) & 0xFFFFULL;
}

// Splits the first lWidth values of W bits (2 or 4) of the line into the
// planes: 32 bytes at a time by AVX2 (4 bits) and 16 by SSE2 where they lie
// inside the line,
// the rest eight bytes at a time (the line buffer's spare bytes hold the
// last eight). Plane bits past the line are left as they are.
template <int W, SIMDPATH PATH>
void fnSplitPlanes(const unsigned char* abInputBuf, std::int32_t lWidth) {
  constexpr int PLANE_BYTES_PER_WORD = 8 / W;  // plane bytes from 8 line bytes
  const std::int32_t lLineBytes = (lWidth * W + 7) / 8;
  std::int32_t lByte = 0;
  unsigned char* apbPlane[W];
  for (int k = 0; k < W; ++k) apbPlane[k] = aabPlanes[k];
#if defined(SIMD_X86_BUILT)
  if constexpr (PATH >= SIMD_AVX2 && W == 4) {
    for (; lByte + 32 <= lLineBytes; lByte += 32) {
      fnSplitPlanes4Avx2(abInputBuf + lByte, apbPlane);
      for (int k = 0; k < W; ++k) apbPlane[k] += 8;
    }
  }
#endif
#if defined(__SSE2__)
  if constexpr (PATH >= SIMD_SSE2) {
    for (; lByte + 16 <= lLineBytes; lByte += 16) {
      if (W == 4) {
        fnSplitPlanes4Sse2(abInputBuf + lByte, apbPlane);
      } else {
        fnSplitPlanes2Sse2(abInputBuf + lByte, apbPlane);
      }
      for (int k = 0; k < W; ++k) apbPlane[k] += 2 * PLANE_BYTES_PER_WORD;
    }
  }
#endif
  for (; lByte < lLineBytes; lByte += 8) {
    const std::uint64_t ullValues = fnLoadBig64(abInputBuf + lByte);
    for (int k = 0; k < W; ++k) {
      const std::uint64_t ullPlane = fnGatherPlane<W>(ullValues, k);
      for (int i = 0; i < PLANE_BYTES_PER_WORD; ++i) {
        apbPlane[k][i] =
            static_cast<unsigned char>(ullPlane >> (8 * (PLANE_BYTES_PER_WORD - 1 - i)));
      }
      apbPlane[k] += PLANE_BYTES_PER_WORD;
    }
  }
}

// The bits of a piece at output column lT whose depth changes only at the
// columns ullChanges (a few): each stretch of one depth is taken from its
// source word, from the first column (the highest bit) on.
template <int W>
inline std::uint64_t fnCopyStretches(const unsigned char* abOutBuf, std::int32_t lT,
                                     const std::uint64_t* aullPlane, std::uint64_t ullChanges,
                                     const std::int32_t* alDistance) {
  std::uint64_t ullBits = 0;
  int iTop = 63;  // the stretch's first column, as a bit
  for (;;) {
    int iColour = 0;
    for (int k = 0; k < W; ++k) iColour |= static_cast<int>((aullPlane[k] >> iTop) & 1U) << k;
    const std::uint64_t ullFrom = ~std::uint64_t{0} >> (63 - iTop);
    const int iNext = ullChanges == 0 ? -1 : 63 - fnLeadingZeros(ullChanges);
    const std::uint64_t ullStretch =
        iNext < 0 ? ullFrom : ullFrom & ~((std::uint64_t{2} << iNext) - 1);
    ullBits |= fnLoadBits(abOutBuf, lT - alDistance[iColour]) & ullStretch;
    if (iNext < 0) return ullBits;
    ullChanges &= ~(std::uint64_t{1} << iNext);
    iTop = iNext;
  }
}

// Whether a line of 2- or 4-bit depth values goes by planes or by runs is
// told by a sample of STEREO_SAMPLE_WORDS words spread over it: by planes
// when its depth changes between more than one in STEREO_BUSY_SHARE pairs
// of neighbouring columns. The copy by runs costs a few operations a
// column wherever a group of eight columns holds a change, the copy by
// planes about half of that everywhere; at one change in 12 pairs about
// half the groups hold one.
constexpr int STEREO_SAMPLE_WORDS = 16;
constexpr int STEREO_BUSY_SHARE = 12;

template <int W>
bool fnIsBusyLine(const unsigned char* abInputBuf, std::int32_t lWidth) {
  constexpr int PAIRS = 64 / W - 1;  // neighbouring values within a word
  constexpr std::uint64_t ullFieldLows = W == 2 ? 0x5555555555555555ULL : 0x1111111111111111ULL;
  const std::int32_t lWords = lWidth * W / 64;
  if (lWords == 0) return false;
  int iChanges = 0;
  for (int i = 0; i < STEREO_SAMPLE_WORDS; ++i) {
    const std::uint64_t ull = fnLoadBig64(abInputBuf + 8 * (lWords * i / STEREO_SAMPLE_WORDS));
    // Each value against the one before it, the first value left out.
    std::uint64_t ullDiff = (ull ^ (ull >> W)) & (~std::uint64_t{0} >> W);
    for (int iBit = 1; iBit < W; ++iBit) ullDiff |= ullDiff >> iBit;
    iChanges += fnPopCount(ullDiff & ullFieldLows);
  }
  return iChanges * STEREO_BUSY_SHARE > PAIRS * STEREO_SAMPLE_WORDS;
}

// The line copy of depth values of W bits (1, 2 or 4) by bit planes, up to
// 64 columns at a time. Every column of a piece takes its bit from the
// source of its depth, which for the piece's columns are 1 << W words of
// the line shifted by the depths' distances; each column picks its word by
// the bits of its depth, a selection by one plane at a time. A piece is at
// most the shortest repeat distance long, so its sources are final. A piece
// of one depth throughout takes that depth's word alone. Where the shortest
// distance is below 8 the packed copy does the line.
template <int W, SIMDPATH PATH>
void fnCopyPlanesLine(const unsigned char* abInputBuf, unsigned char* abOutBuf,
                      const STEREOGEOM& geom, const std::int16_t* asSource,
                      std::int16_t sMinDistance) {
  if (sMinDistance < 8 || (W > 1 && !fnIsBusyLine<W>(abInputBuf, geom.sInWidth))) {
    fnCopyPackedLine<W>(abInputBuf, abOutBuf, geom, asSource, sMinDistance);
    return;
  }
  constexpr int COLOURS = 1 << W;
  const std::int32_t lWidth = geom.sInWidth;
  const std::int32_t lBorder = geom.sBorder;
  const unsigned char* apbPlane[W];
  if (W == 1) {
    apbPlane[0] = abInputBuf;
  } else {
    fnSplitPlanes<W, PATH>(abInputBuf, lWidth);
    for (int k = 0; k < W; ++k) apbPlane[k] = aabPlanes[k];
  }
  std::int32_t alDistance[COLOURS];
  for (int iColour = 0; iColour < COLOURS; ++iColour) {
    alDistance[iColour] = lBorder - asSource[iColour];
  }
  // The columns before the first whole output byte one at a time.
  std::int32_t lX = std::min<std::int32_t>((8 - (lBorder & 7)) & 7, lWidth);
  fnCopyPixels<W>(abInputBuf, abOutBuf, 0, static_cast<std::int16_t>(lX),
                  static_cast<std::int16_t>(lBorder), asSource);
#if defined(SIMD_X86_BUILT)
  if constexpr (PATH >= SIMD_AVX2) {
    if (sMinDistance >= 256) {
      const std::int32_t lPieces = (lWidth - lX) / 256;
      fnCopyPlanesAvx2<W>(apbPlane, abOutBuf, lX, lPieces, lBorder, alDistance);
      lX += 256 * lPieces;
    }
  }
#endif
  const std::int32_t lPiece = std::min<std::int32_t>(64, sMinDistance & ~7);
  while (lX < lWidth) {
    const std::int32_t lCount = std::min(lPiece, lWidth - lX);
    const std::uint64_t ullValid = ~std::uint64_t{0} << (64 - lCount);
    const std::int32_t lT = lBorder + lX;
    std::uint64_t aullPlane[W];
    int iColour = 0;
    bool fFlat = true;
    for (int k = 0; k < W; ++k) {
      aullPlane[k] = fnLoadBits(apbPlane[k], lX) & ullValid;
      if (aullPlane[k] == ullValid) {
        iColour |= 1 << k;
      } else if (aullPlane[k] != 0) {
        fFlat = false;
      }
    }
    // Where the depth changes between columns of the piece.
    std::uint64_t ullChanges = 0;
    for (int k = 0; k < W; ++k) ullChanges |= aullPlane[k] ^ (aullPlane[k] >> 1);
    ullChanges &= ullValid & (ullValid >> 1) & ~(std::uint64_t{1} << 63);
    std::uint64_t ullBits;
    if (fFlat) {
      ullBits = fnLoadBits(abOutBuf, lT - alDistance[iColour]);
    } else if (W > 1 && fnPopCount(ullChanges) < W) {
      ullBits = fnCopyStretches<W>(abOutBuf, lT, aullPlane, ullChanges, alDistance);
    } else {
      // Level k picks, for every column, between the words of the depths
      // that differ in bit k alone.
      std::uint64_t aull[COLOURS];
      for (int i = 0; i < COLOURS; ++i) aull[i] = fnLoadBits(abOutBuf, lT - alDistance[i]);
      for (int k = 0; k < W; ++k) {
        for (int i = 0; i < (COLOURS >> (k + 1)); ++i) {
          aull[i] = aull[2 * i] ^ ((aull[2 * i] ^ aull[2 * i + 1]) & aullPlane[k]);
        }
      }
      ullBits = aull[0];
    }
    unsigned char* const pb = abOutBuf + (lT >> 3);
    if (lCount == 64) {
      fnStoreBig64(pb, ullBits);
    } else {
      fnStoreBig64(pb, (fnLoadBig64(pb) & ~ullValid) | (ullBits & ullValid));
    }
    lX += lCount;
  }
}

// The line copy for each width of a depth value, 1 to 7 bits; widths 1, 2
// and 4 by planes, on each path.
template <SIMDPATH PATH>
constexpr PFNCOPYLINE apfnPackedLineCopy[7] = {fnCopyPlanesLine<1, PATH>, fnCopyPlanesLine<2, PATH>,
                                               fnCopyPackedLine<3>,       fnCopyPlanesLine<4, PATH>,
                                               fnCopyPackedLine<5>,       fnCopyPackedLine<6>,
                                               fnCopyPackedLine<7>};

}  // namespace

PFNCOPYLINE fnPackedLineCopy(std::int16_t sBits, SIMDPATH ePath) {
  // SSSE3 adds nothing to the planes' split.
  switch (ePath) {
    case SIMD_PLAIN:
      return apfnPackedLineCopy<SIMD_PLAIN>[sBits - 1];
    case SIMD_SSE2:
    case SIMD_SSSE3:
      return apfnPackedLineCopy<SIMD_SSE2>[sBits - 1];
    case SIMD_AVX2:
      break;
  }
  return apfnPackedLineCopy<SIMD_AVX2>[sBits - 1];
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
