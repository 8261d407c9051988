// The line copy of depth values of 1 to 7 bits, packed in the line: runs of
// one depth found bitwise a word at a time and copied as shifted words,
// other columns eight to a byte or pixel by pixel.
#include <algorithm>

#include "pcx/pixel.h"
#include "simd/bits.h"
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

// The line copy for each width of a depth value, 1 to 7 bits.
constexpr PFNCOPYLINE apfnPackedLineCopy[7] = {
    fnCopyPackedLine<1>, fnCopyPackedLine<2>, fnCopyPackedLine<3>, fnCopyPackedLine<4>,
    fnCopyPackedLine<5>, fnCopyPackedLine<6>, fnCopyPackedLine<7>};

}  // namespace

PFNCOPYLINE fnPackedLineCopy(std::int16_t sBits) { return apfnPackedLineCopy[sBits - 1]; }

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
