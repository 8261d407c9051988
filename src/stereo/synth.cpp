#include "synth.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "codec.h"
#include "pixel.h"
#include "random.h"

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

// True when the eight bytes at pb are equal: eight 8-bit depth values of
// one colour.
inline bool fnIsFlat8(const unsigned char* pb) {
  std::uint64_t ullBytes;
  std::memcpy(&ullBytes, pb, sizeof ullBytes);
  return ullBytes == (ullBytes & 0xFF) * 0x0101010101010101ULL;
}

// The eight 1-bit pixels from column sColumn on, as one byte.
inline unsigned char fnGetBits8(const unsigned char* Buf, std::int16_t sColumn) {
  const unsigned char* pbStart = Buf + (sColumn >> 3);
  const unsigned uWindow = (unsigned{pbStart[0]} << 8) | pbStart[1];
  return static_cast<unsigned char>(uWindow >> (8 - (sColumn & 7)));
}

// Copies eight columns at a time from sFrom (whose output column begins a
// byte) while eight remain before sTo, building each output byte in a
// register. Valid only when every source lies at least 8 columns left of
// its target: the source then never falls in the byte being built. Returns
// the first column not copied.
template <std::int16_t W>
std::int16_t fnCopyBytes(const unsigned char* abInputBuf, unsigned char* abOutBuf,
                         std::int16_t sFrom, std::int16_t sTo, std::int16_t sBorder,
                         const std::int16_t* asSource) {
  std::int16_t sInX = sFrom;
  for (; sTo - sInX >= 8; sInX = static_cast<std::int16_t>(sInX + 8)) {
    if (W == 8 && fnIsFlat8(abInputBuf + sInX)) {
      // One colour for all eight: their sources are eight adjacent columns.
      const auto sSource = static_cast<std::int16_t>(sInX + asSource[abInputBuf[sInX]]);
      abOutBuf[(sBorder + sInX) >> 3] = fnGetBits8(abOutBuf, sSource);
      continue;
    }
    unsigned uByte = 0;
    for (std::int16_t sBit = 0; sBit < 8; ++sBit) {
      const auto sColumn = static_cast<std::int16_t>(sInX + sBit);
      const std::int16_t sColour = fnGetPixel(abInputBuf, sColumn, W);
      const auto sSource = static_cast<std::int16_t>(sColumn + asSource[sColour]);
      uByte = (uByte << 1) | static_cast<unsigned>(fnGetPixel(abOutBuf, sSource, 1));
    }
    abOutBuf[(sBorder + sInX) >> 3] = static_cast<unsigned char>(uByte);
  }
  return sInX;
}

// Copies every input column of one line: pixel by pixel up to the first
// whole output byte, then byte by byte where the shortest repeat distance
// allows it, then pixel by pixel again.
template <std::int16_t W>
void fnCopyLine(const unsigned char* abInputBuf, unsigned char* abOutBuf, const STEREOGEOM& geom,
                const std::int16_t* asSource, std::int16_t sMinDistance) {
  const std::int16_t sInWidth = geom.sInWidth;
  const std::int16_t sBorder = geom.sBorder;
  std::int16_t sInX =
      std::min<std::int16_t>(static_cast<std::int16_t>((8 - (sBorder & 7)) & 7), sInWidth);
  fnCopyPixels<W>(abInputBuf, abOutBuf, 0, sInX, sBorder, asSource);
  if (sMinDistance >= 8) {
    sInX = fnCopyBytes<W>(abInputBuf, abOutBuf, sInX, sInWidth, sBorder, asSource);
  }
  fnCopyPixels<W>(abInputBuf, abOutBuf, sInX, sInWidth, sBorder, asSource);
}

// The line copy for each width of a depth value, 1 to 8 bits.
using PFNCOPYLINE = void (*)(const unsigned char*, unsigned char*, const STEREOGEOM&,
                             const std::int16_t*, std::int16_t);
constexpr PFNCOPYLINE apfnCopyLine[8] = {fnCopyLine<1>, fnCopyLine<2>, fnCopyLine<3>,
                                         fnCopyLine<4>, fnCopyLine<5>, fnCopyLine<6>,
                                         fnCopyLine<7>, fnCopyLine<8>};

}  // namespace

void fnSynthLine(const unsigned char* abInputBuf, unsigned char* abOutBuf, const STEREOGEOM& geom,
                 BOOL fReverseDepth) {
  const std::int16_t sBorder = geom.sBorder;
  for (std::int16_t sOutX = 0; sOutX < sBorder; ++sOutX) {
    fnSetPixel(abOutBuf, sOutX, 1, pfnRandom());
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
  apfnCopyLine[geom.sInBits2Pixel - 1](abInputBuf, abOutBuf, geom, asSource, sMinDistance);
}
