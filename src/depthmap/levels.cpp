/*
 * Turns the stored values of a depth map into level numbers by way of one lookup table. Opening
 * comes first: when normalizing, the whole map is read once for its range, the stream goes back to
 * its start and the image is opened anew; the table is then built from that range and the image's
 * maxval. Rows are read one after another through that table. Float maps join the same path by
 * having their depths scaled to 16-bit brightness, which is set up before the first row is read.
 */
#include "depthmap/levels.h"

#include <algorithm>
#include <cstring>

#include "picture/image_in.h"

namespace {

// The range of the depths a float map has, the far plane left out: it must
// not stretch the range. No depth at all gives 0 to 0.
bool fnFloatRangeOf(IMAGEIN* pImage, float* pflLow, float* pflHigh, std::string* pstrError) {
  float flLow = 0.0f;
  float flHigh = 0.0f;
  bool fAny = false;
  for (std::uint32_t ulRow = 0; ulRow < pImage->ulHeight; ++ulRow) {
    const unsigned char* pbRow = fnNextStoredRow(pImage, pstrError);
    if (pbRow == nullptr) return false;
    for (std::uint32_t ulX = 0; ulX < pImage->ulWidth; ++ulX) {
      float flValue;
      std::memcpy(&flValue, pbRow + 4 * std::size_t{ulX}, sizeof flValue);
      if (fnIsFarPlane(flValue)) continue;
      // The first depth found sets both ends; left at their starting 0, they would turn depths of
      // 2.5 to 4 into a range of 0 to 4.
      if (!fAny) flLow = flHigh = flValue;
      fAny = true;
      flLow = std::min(flLow, flValue);
      flHigh = std::max(flHigh, flValue);
    }
  }
  *pflLow = flLow;
  *pflHigh = flHigh;
  return true;
}

// The range of the map on pIn, read to its end: its brightness, or for a
// float map its depths (*pfFloat set).
bool fnMapRange(std::FILE* pIn, std::uint32_t ulMaxSide, std::uint32_t* pulLow,
                std::uint32_t* pulHigh, bool* pfFloat, float* pflLow, float* pflHigh,
                std::string* pstrError) {
  IMAGEIN image;
  if (!fnOpenImage(pIn, &image, pstrError, ulMaxSide)) return false;
  *pfFloat = image.fFloat;
  // The float branch leaves *pulLow and *pulHigh untouched, so callers must look at *pfFloat
  // before using either pair.
  if (image.fFloat) return fnFloatRangeOf(&image, pflLow, pflHigh, pstrError);
  std::vector<std::uint16_t> vusRow(image.ulWidth);
  std::uint16_t usLow = UINT16_MAX;
  std::uint16_t usHigh = 0;
  for (std::uint32_t ulRow = 0; ulRow < image.ulHeight; ++ulRow) {
    if (!fnReadBrightness(&image, vusRow.data(), pstrError)) return false;
    const auto [itLow, itHigh] = std::minmax_element(vusRow.begin(), vusRow.end());
    usLow = std::min(usLow, *itLow);
    usHigh = std::max(usHigh, *itHigh);
  }
  *pulLow = usLow;
  *pulHigh = std::max(usLow, usHigh);
  return true;
}

}  // namespace

bool fnBrightnessRange(std::FILE* pIn, std::uint32_t ulMaxSide, std::uint32_t* pulLow,
                       std::uint32_t* pulHigh, std::string* pstrError) {
  bool fFloat = false;
  float flLow = 0.0f;
  float flHigh = 0.0f;
  if (!fnMapRange(pIn, ulMaxSide, pulLow, pulHigh, &fFloat, &flLow, &flHigh, pstrError)) {
    return false;
  }
  if (fFloat) {
    // A float map's depths spread over all 16-bit brightness.
    *pulLow = 0;
    *pulHigh = flHigh > flLow ? 65535 : 0;
  }
  return true;
}

std::vector<std::uint8_t> fnLevelTable(std::uint32_t ulMaxval, std::uint32_t ulLow,
                                       std::uint32_t ulHigh, const LEVELOPTIONS& options) {
  std::vector<std::uint8_t> vbTable(std::size_t{ulMaxval} + 1);
  for (std::uint32_t ulValue = 0; ulValue <= ulMaxval; ++ulValue) {
    std::uint8_t bLevel = 0;
    if (ulHigh > ulLow) {
      // Greys outside the range take its nearer end: with 50 to 200, a value of 30 counts as 0 of
      // 150 and 230 as 150 of 150. Clamping also keeps the unsigned subtraction below from
      // wrapping.
      const std::uint32_t ulClamped = std::min(std::max(ulValue, ulLow), ulHigh);
      bLevel = fnLevelOf(ulClamped - ulLow, ulHigh - ulLow, options.iLevels);
    }
    vbTable[ulValue] =
        options.fInvert ? static_cast<std::uint8_t>(options.iLevels - 1 - bLevel) : bLevel;
  }
  return vbTable;
}

bool fnOpenDepthImage(std::FILE* pIn, bool fNormalize, bool fInvert, const PICTURELIMITS& limits,
                      IMAGEIN* pImage, std::uint32_t* pulLow, std::uint32_t* pulHigh,
                      std::string* pstrError) {
  std::uint32_t ulLow = 0;
  std::uint32_t ulHigh = 0;
  bool fFloat = false;
  float flLow = 0.0f;
  float flHigh = 0.0f;
  if (fNormalize) {
    if (!fnMapRange(pIn, limits.ulMaxSide, &ulLow, &ulHigh, &fFloat, &flLow, &flHigh, pstrError)) {
      return false;
    }
    // Measuring has used up the stream and fnOpenImage must begin at the header again, so a pipe
    // fails here.
    if (std::fseek(pIn, 0, SEEK_SET) != 0) {
      *pstrError = "cannot read it again";
      return false;
    }
  }
  if (!fnOpenImage(pIn, pImage, pstrError, limits)) return false;
  if (pImage->fFloat) {
    // Floats become 16-bit brightness: 0 to 1, or when normalized the
    // depths the map has, spread over all of it. The far plane stays far
    // when the map is inverted.
    FLOATRANGE& range = pImage->floatRange;
    // With fInvert the far plane takes the top brightness because the table reverses it: of 16
    // levels, 65535 is level 15, and 16 - 1 - 15 gives 0.
    range.usFar = fInvert ? 65535 : 0;
    if (fNormalize) {
      range.flLow = flLow;
      range.flHigh = flHigh;
      range.fStrict = false;
    }
    ulLow = 0;
    ulHigh = range.flHigh > range.flLow ? 65535 : 0;
  } else if (!fNormalize) {
    ulHigh = pImage->ulMaxval;
  }
  *pulLow = ulLow;
  *pulHigh = ulHigh;
  return true;
}

bool fnOpenLevels(std::FILE* pIn, const LEVELOPTIONS& options, std::uint32_t ulMaxSide,
                  IMAGEIN* pImage, std::vector<std::uint8_t>* pvbTable, std::string* pstrError) {
  std::uint32_t ulLow = 0;
  std::uint32_t ulHigh = 0;
  if (!fnOpenDepthImage(pIn, options.fNormalize, options.fInvert, fnLimitsOfSide(ulMaxSide), pImage,
                        &ulLow, &ulHigh, pstrError)) {
    return false;
  }
  *pvbTable = fnLevelTable(pImage->ulMaxval, ulLow, ulHigh, options);
  return true;
}

bool fnReadLevelRow(IMAGEIN* pImage, const std::vector<std::uint8_t>& vbTable,
                    std::uint16_t* pusBrightness, std::uint8_t* abLevels, std::string* pstrError) {
  if (!fnReadBrightness(pImage, pusBrightness, pstrError)) return false;
  const std::uint8_t* pbLevelOf = vbTable.data();
  for (std::uint32_t ulX = 0; ulX < pImage->ulWidth; ++ulX) {
    // The index is not checked: no brightness may exceed the maxval the table was built for, so
    // image and table must come from the same fnOpenLevels call.
    abLevels[ulX] = pbLevelOf[pusBrightness[ulX]];
  }
  return true;
}

std::string fnLevelsUsedWarning(int iUsed, const LEVELOPTIONS& options) {
  // Tested first, since with 2 or 4 levels a single used level would pass the next test (1 * 4 >=
  // 4) and give no warning.
  if (iUsed <= 1) return "the map is flat: every pixel has one level, so no shape shows";
  // Of 16 levels, 3 used give 12 and a warning, while 4 give 16 and none.
  if (iUsed * 4 >= options.iLevels) return "";
  std::string strWarning =
      "uses " + std::to_string(iUsed) + " of " + std::to_string(options.iLevels) + " levels";
  if (!options.fNormalize) strWarning += "; try --normalize";
  return strWarning;
}
