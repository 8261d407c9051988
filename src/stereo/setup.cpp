#include "stereo/setup.h"

#include <cstring>

namespace {

// Colour map entries 0 and 1 of every stereogram: black, then white.
constexpr std::int8_t STEREO_BLACK_WHITE[6] = {0, 0, 0, -1, -1, -1};

// Depth step per colour for 1 to 8 bits per pixel: halves from 8 to 1 over
// the first four depths, then stays 1.
constexpr std::int16_t asDepthStep[8] = {8, 4, 2, 1, 1, 1, 1, 1};

// The low 16 bits of a value, as a signed 16-bit number.
std::int16_t fnLow16(std::int32_t lValue) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lValue & 0xFFFF));
}

}  // namespace

const char* fnSetupGeometry(const PCXHEADER& fhInFile, const STEREOSETTINGS& settings,
                            STEREOGEOM* pGeom, PCXHEADER* pfhOutFile) {
  const std::int16_t sSepFactor = settings.sSepFactor;
  const std::int16_t sUseMinDepth = settings.sUseMinDepth;
  switch (fnCheckHeader(fhInFile)) {
    case PCX_CHECK_NOT_PCX:
      return "File not flagged as PCX file\n";
    case PCX_CHECK_TOO_DEEP:
      return "Sorry, can't handle this complex a colorset\n";
    case PCX_CHECK_INVALID:
      return "Invalid PCX header\n";
    case PCX_CHECK_OK:
      break;
  }
  if (sSepFactor == 0) return "Error: Separation factor must not be 0\n";
  const std::int32_t lBits = fhInFile.bNPlanes * fhInFile.bBits2Pixel;

  // Windows are measured modulo 65536 (fnCheckHeader has refused negative
  // sizes). Everything below is computed exactly in 32 bits and refused
  // before any value would leave the 16-bit range.
  const std::int32_t lWidth = fnWindowSize(fhInFile.sXul, fhInFile.sXlr);
  const std::int32_t lHeight = fnWindowSize(fhInFile.sYul, fhInFile.sYlr);

  const std::int32_t lMinDepth = sUseMinDepth > 0 ? sUseMinDepth : asDepthStep[lBits - 1];
  const std::int32_t lMaxDepth = ((std::int32_t{1} << lBits) - 1) * lMinDepth;
  std::int32_t lSeperation = lWidth / sSepFactor;
  if (lSeperation < lMaxDepth) lSeperation = lMaxDepth + lMaxDepth / 8;
  if (lSeperation < sSepFactor) lSeperation = sSepFactor;
  const std::int32_t lBorder = lSeperation + lMaxDepth + 1;
  std::int32_t lOutWidth = lWidth + lBorder + 1;
  lOutWidth += lOutWidth % 2;
  if (lHeight + STEREO_BAND_ROWS > INT16_MAX || lOutWidth > STEREO_MAX_OUT_WIDTH) {
    return "Sorry, can't handle an image this large\n";
  }

  STEREOGEOM& geom = *pGeom;
  geom.sInWidth = static_cast<std::int16_t>(lWidth);
  geom.sInHeight = static_cast<std::int16_t>(lHeight);
  geom.sInBits2Pixel = static_cast<std::int16_t>(lBits);
  geom.sMinDepth = static_cast<std::int16_t>(lMinDepth);
  geom.sMaxDepth = static_cast<std::int16_t>(lMaxDepth);
  geom.sSeperation = static_cast<std::int16_t>(lSeperation);
  geom.sBorder = static_cast<std::int16_t>(lBorder);
  geom.sOutWidth = static_cast<std::int16_t>(lOutWidth);
  geom.sOutHeight = static_cast<std::int16_t>(lHeight + STEREO_BAND_ROWS);

  PCXHEADER& fhOut = *pfhOutFile;
  fhOut = fhInFile;
  fhOut.bNPlanes = 1;
  fhOut.bBits2Pixel = 1;
  fhOut.sPaletteInfo = 1;
  // A black-and-white picture: bit 0 black, bit 1 white, whatever near-black
  // greys the depth map's first two colours were (readers such as pcxtoppm
  // draw a 1-bit image in these two entries).
  std::memcpy(fhOut.achColorMap, STEREO_BLACK_WHITE, sizeof STEREO_BLACK_WHITE);
  fhOut.sHScreenSize = geom.sOutWidth;
  fhOut.sXlr = fnLow16(std::int32_t{fhOut.sXul} + geom.sOutWidth - 1);
  fhOut.sBytesPerLine = static_cast<std::int16_t>((lOutWidth + 7) / 8);
  fhOut.sVScreenSize = geom.sOutHeight;
  fhOut.sYlr = fnLow16(std::int32_t{fhOut.sYul} + geom.sOutHeight - 1);
  return nullptr;
}
