#include "depthmap/levels.h"

#include <algorithm>

#include "picture/image_in.h"

bool fnBrightnessRange(std::FILE* pIn, std::uint32_t ulMaxSide, std::uint32_t* pulLow,
                       std::uint32_t* pulHigh, std::string* pstrError) {
  IMAGEIN image;
  if (!fnOpenImage(pIn, &image, pstrError, ulMaxSide)) return false;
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

std::vector<std::uint8_t> fnLevelTable(std::uint32_t ulMaxval, std::uint32_t ulLow,
                                       std::uint32_t ulHigh, const LEVELOPTIONS& options) {
  std::vector<std::uint8_t> vbTable(std::size_t{ulMaxval} + 1);
  for (std::uint32_t ulValue = 0; ulValue <= ulMaxval; ++ulValue) {
    std::uint8_t bLevel = 0;
    if (ulHigh > ulLow) {
      const std::uint32_t ulClamped = std::min(std::max(ulValue, ulLow), ulHigh);
      bLevel = fnLevelOf(ulClamped - ulLow, ulHigh - ulLow, options.iLevels);
    }
    vbTable[ulValue] =
        options.fInvert ? static_cast<std::uint8_t>(options.iLevels - 1 - bLevel) : bLevel;
  }
  return vbTable;
}

bool fnOpenLevels(std::FILE* pIn, const LEVELOPTIONS& options, std::uint32_t ulMaxSide,
                  IMAGEIN* pImage, std::vector<std::uint8_t>* pvbTable, std::string* pstrError) {
  std::uint32_t ulLow = 0;
  std::uint32_t ulHigh = 0;
  if (options.fNormalize) {
    if (!fnBrightnessRange(pIn, ulMaxSide, &ulLow, &ulHigh, pstrError)) return false;
    if (std::fseek(pIn, 0, SEEK_SET) != 0) {
      *pstrError = "cannot read it again";
      return false;
    }
  }
  if (!fnOpenImage(pIn, pImage, pstrError, ulMaxSide)) return false;
  if (!options.fNormalize) ulHigh = pImage->ulMaxval;
  *pvbTable = fnLevelTable(pImage->ulMaxval, ulLow, ulHigh, options);
  return true;
}

bool fnReadLevelRow(IMAGEIN* pImage, const std::vector<std::uint8_t>& vbTable,
                    std::uint16_t* pusBrightness, std::uint8_t* abLevels, std::string* pstrError) {
  if (!fnReadBrightness(pImage, pusBrightness, pstrError)) return false;
  const std::uint8_t* pbLevelOf = vbTable.data();
  for (std::uint32_t ulX = 0; ulX < pImage->ulWidth; ++ulX) {
    abLevels[ulX] = pbLevelOf[pusBrightness[ulX]];
  }
  return true;
}
