// The alignment-mark band: ten rows drawn one on another in the output line
// buffer, each written as it is done.
#include <initializer_list>

#include "pcx/codec.h"
#include "pcx/pixel.h"
#include "stereo/synth.h"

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

void fnDrawBandRow(unsigned char* abOutBuf, const STEREOGEOM& geom, int iRow) {
  const auto sLMark = static_cast<std::int16_t>(geom.sOutWidth / 2 - geom.sSeperation / 2);
  const auto sRMark = static_cast<std::int16_t>(sLMark + geom.sSeperation);
  if (iRow == 0) {
    for (std::int16_t sOutX = 0; sOutX < geom.sOutWidth; ++sOutX) fnSetPixel(abOutBuf, sOutX, 1, 1);
  } else if (iRow <= 4) {
    // Rows 1 to 4 widen the two diamonds, rows 5 to 8 narrow them again;
    // row 9 repeats row 8.
    fnSetMarkPair(abOutBuf, sLMark, sRMark, geom.sOutWidth, iRow - 1, 0);
  } else if (iRow <= 8) {
    fnSetMarkPair(abOutBuf, sLMark, sRMark, geom.sOutWidth, 8 - iRow, 1);
  }
}

void fnWriteBand(std::FILE* pFile, unsigned char* abOutBuf, const STEREOGEOM& geom,
                 std::int16_t sOutBytes) {
  for (int iRow = 0; iRow < STEREO_BAND_ROWS; ++iRow) {
    fnDrawBandRow(abOutBuf, geom, iRow);
    fnWriteScanLine(pFile, abOutBuf, sOutBytes);
  }
}
