#include "picture/image_in.h"

#include <cstring>

#include "pcx/pixel.h"
#include "picture/bmp_in.h"
#include "picture/exr_in.h"
#include "picture/gif_in.h"
#include "picture/jpeg_in.h"
#include "picture/png_in.h"
#include "picture/pnm_in.h"
#include "picture/stream.h"
#include "picture/tiff_in.h"
#include "picture/webp_in.h"

namespace {

bool fnFail(std::string* pstrError, const std::string& strWhat) {
  *pstrError = strWhat;
  return false;
}

// Sample iIndex of a stored row: packed most significant bit first below 8
// bits, 16-bit samples high byte first. PNG rows are decoded raw, so that
// they are laid out as netpbm's.
inline std::uint32_t fnSample(const unsigned char* pbRow, std::size_t uIndex, int iBitDepth) {
  if (iBitDepth == 8) return pbRow[uIndex];
  if (iBitDepth == 16) return (std::uint32_t{pbRow[2 * uIndex]} << 8) | pbRow[2 * uIndex + 1];
  return static_cast<std::uint32_t>(
      fnGetPixel(pbRow, static_cast<std::int16_t>(uIndex), static_cast<std::int16_t>(iBitDepth)));
}

}  // namespace

std::string fnSideLimit(std::uint32_t ulMaxSide) {
  return "wider or taller than " + std::to_string(ulMaxSide) + " pixels, the most a PCX holds";
}

std::string fnNotAPicture() {
  return "not a PNG, JPEG, GIF, BMP, WebP, TIFF, OpenEXR, PGM, PPM or PAM image";
}

bool fnOpenImage(std::FILE* pFile, IMAGEIN* pImage, std::string* pstrError,
                 const PICTURELIMITS& limits) {
  // Every format read starts with a byte of its own (and none with PCX's
  // 10), so one byte pushed back tells the reader; each reader checks the
  // rest of its signature itself and refuses as fnNotAPicture when it
  // differs.
  const int iFirst = fnPeekByte(pFile, pstrError);
  if (iFirst == EOF) return false;
  switch (iFirst) {
    case 0x89:
      return fnOpenPngImage(pFile, pImage, limits, pstrError);
    case 0xFF:
      return fnOpenJpegImage(pFile, pImage, limits, pstrError);
    case 'P':
      return fnOpenPnmImage(pFile, pImage, limits, pstrError);
    case 'B':
      return fnOpenBmpImage(pFile, pImage, limits, pstrError);
    case 'G':
      return fnOpenGifImage(pFile, pImage, limits, pstrError);
    case 'R':
      return fnOpenWebpImage(pFile, pImage, limits, pstrError);
    case 'I':
    case 'M':
      return fnOpenTiffImage(pFile, pImage, limits, pstrError);
    case 0x76:
      return fnOpenExrImage(pFile, pImage, limits, pstrError);
    default:
      return fnFail(pstrError, fnNotAPicture());
  }
}

const unsigned char* fnNextStoredRow(IMAGEIN* pImage, std::string* pstrError,
                                     unsigned char* pbInto) {
  if (pImage->ulRow >= pImage->ulHeight || pImage->pSource == nullptr) {
    fnFail(pstrError, "no rows left");
    return nullptr;
  }
  const unsigned char* pbRow =
      pImage->pSource->fnNextRow(pImage->fDecodesInto ? pbInto : nullptr, pstrError);
  if (pbRow != nullptr) ++pImage->ulRow;
  pImage->pbLastRow = pbRow;
  return pbRow;
}

namespace {

// Sample uIndex of a row of 8 or 16 bits a sample.
template <int DEPTH>
inline std::uint32_t fnSampleOf(const unsigned char* pbRow, std::size_t uIndex) {
  if constexpr (DEPTH == 8) {
    return pbRow[uIndex];
  } else {
    return (std::uint32_t{pbRow[2 * uIndex]} << 8) | pbRow[2 * uIndex + 1];
  }
}

// The first sample of each pixel of CHANNELS samples (grey, or grey+alpha).
template <int CHANNELS, int DEPTH>
void fnGreyRow(const unsigned char* pbRow, std::uint32_t ulWidth, std::uint16_t* pusRow) {
  for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX) {
    pusRow[ulX] = static_cast<std::uint16_t>(fnSampleOf<DEPTH>(pbRow, std::size_t{ulX} * CHANNELS));
  }
}

// The luma of each pixel of CHANNELS samples (RGB, or RGBA), as fnLuma
// gives it: the weights sum to 65536, so even at 16 bits the sum stays below
// 2^32.
template <int CHANNELS, int DEPTH>
void fnLumaRow(const unsigned char* pbRow, std::uint32_t ulWidth, std::uint16_t* pusRow) {
  for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX) {
    const std::size_t uFirst = std::size_t{ulX} * CHANNELS;
    const std::uint32_t ulSum = 19595u * fnSampleOf<DEPTH>(pbRow, uFirst) +
                                38470u * fnSampleOf<DEPTH>(pbRow, uFirst + 1) +
                                7471u * fnSampleOf<DEPTH>(pbRow, uFirst + 2) + 32768u;
    pusRow[ulX] = static_cast<std::uint16_t>(ulSum >> 16);
  }
}

// Samples of BITS bits (1, 2 or 4) packed most significant bit first, a byte
// at a time.
template <int BITS>
void fnUnpackRow(const unsigned char* pbRow, std::uint32_t ulWidth, std::uint16_t* pusRow) {
  constexpr std::uint32_t PER_BYTE = 8 / BITS;
  constexpr unsigned MASK = (1u << BITS) - 1;
  std::uint32_t ulX = 0;
  for (; ulX + PER_BYTE <= ulWidth; ulX += PER_BYTE) {
    const unsigned uByte = *pbRow++;
    for (std::uint32_t ul = 0; ul < PER_BYTE; ++ul) {
      pusRow[ulX + ul] = static_cast<std::uint16_t>((uByte >> (8 - BITS * (ul + 1))) & MASK);
    }
  }
  for (std::uint32_t ul = 0; ulX < ulWidth; ++ul, ++ulX) {
    pusRow[ulX] = static_cast<std::uint16_t>((*pbRow >> (8 - BITS * (ul + 1))) & MASK);
  }
}

// The first sample of every pixel, or its luma with three or more channels.
template <int DEPTH>
void fnBrightnessRow(const unsigned char* pbRow, int iChannels, std::uint32_t ulWidth,
                     std::uint16_t* pusRow) {
  switch (iChannels) {
    case 1:
      fnGreyRow<1, DEPTH>(pbRow, ulWidth, pusRow);
      break;
    case 2:
      fnGreyRow<2, DEPTH>(pbRow, ulWidth, pusRow);
      break;
    case 3:
      fnLumaRow<3, DEPTH>(pbRow, ulWidth, pusRow);
      break;
    default:
      fnLumaRow<4, DEPTH>(pbRow, ulWidth, pusRow);
      break;
  }
}

// Puts ulCount 16-bit values stored high byte first in host order, in place.
void fnBigEndianToHost(std::uint16_t* pusValues, std::uint32_t ulCount) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (std::uint32_t ul = 0; ul < ulCount; ++ul) pusValues[ul] = __builtin_bswap16(pusValues[ul]);
#else
  auto* pb = reinterpret_cast<const unsigned char*>(pusValues);
  for (std::uint32_t ul = 0; ul < ulCount; ++ul) {
    pusValues[ul] = static_cast<std::uint16_t>(fnSampleOf<16>(pb, ul));
  }
#endif
}

// True when the stored rows are the brightness values themselves: a grey
// picture of 16 bits whose reader decodes straight into the caller's row.
bool fnDecodesToBrightness(const IMAGEIN& image) {
  return image.fDecodesInto && image.iChannels == 1 && image.iBitDepth == 16 && !image.fPalette;
}

// The brightness of a float row through its range; false at a value
// outside a strict range.
bool fnFloatRow(const unsigned char* pbRow, std::uint32_t ulWidth, const FLOATRANGE& range,
                bool fStrict, std::uint16_t* pusRow, std::string* pstrError) {
  const double dLow = range.flLow;
  const double dSpan = static_cast<double>(range.flHigh) - dLow;
  const double dScale = dSpan > 0 ? 65535.0 / dSpan : 0.0;
  for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX) {
    float flValue;
    std::memcpy(&flValue, pbRow + 4 * std::size_t{ulX}, sizeof flValue);
    if (fnIsFarPlane(flValue)) {
      pusRow[ulX] = range.usFar;
      continue;
    }
    if (flValue < range.flLow || flValue > range.flHigh) {
      if (fStrict) return fnFail(pstrError, fnFloatOutside(flValue, range));
      flValue = flValue < range.flLow ? range.flLow : range.flHigh;
    }
    pusRow[ulX] = static_cast<std::uint16_t>((flValue - dLow) * dScale + 0.5);
  }
  return true;
}

}  // namespace

std::string fnFloatOutside(float flValue, const FLOATRANGE& range) {
  char szText[96];
  std::snprintf(szText, sizeof szText, "a depth of %g lies outside %g to %g", flValue, range.flLow,
                range.flHigh);
  return std::string(szText) + " (--normalize spreads the depths the map has)";
}

bool fnReadBrightness(IMAGEIN* pImage, std::uint16_t* pusRow, std::string* pstrError) {
  if (pImage->fFloat) {
    const unsigned char* pbRow = fnNextStoredRow(pImage, pstrError);
    return pbRow != nullptr && fnFloatRow(pbRow, pImage->ulWidth, pImage->floatRange,
                                          pImage->floatRange.fStrict, pusRow, pstrError);
  }
  if (fnDecodesToBrightness(*pImage)) {
    if (fnNextStoredRow(pImage, pstrError, reinterpret_cast<unsigned char*>(pusRow)) == nullptr) {
      return false;
    }
    fnBigEndianToHost(pusRow, pImage->ulWidth);
    return true;
  }
  const unsigned char* pbRow = fnNextStoredRow(pImage, pstrError);
  if (pbRow == nullptr) return false;
  const std::uint32_t ulWidth = pImage->ulWidth;
  // Below 8 bits there is one sample a pixel: a grey or a palette index.
  switch (pImage->iBitDepth) {
    case 1:
      fnUnpackRow<1>(pbRow, ulWidth, pusRow);
      break;
    case 2:
      fnUnpackRow<2>(pbRow, ulWidth, pusRow);
      break;
    case 4:
      fnUnpackRow<4>(pbRow, ulWidth, pusRow);
      break;
    case 8:
      fnBrightnessRow<8>(pbRow, pImage->iChannels, ulWidth, pusRow);
      break;
    default:
      fnBrightnessRow<16>(pbRow, pImage->iChannels, ulWidth, pusRow);
      break;
  }
  if (!pImage->fPalette) return true;
  // The indices become the luma of their colours.
  for (std::uint32_t ulX = 0; ulX < ulWidth; ++ulX) {
    const std::uint32_t ulIndex = pusRow[ulX];
    if (ulIndex >= pImage->ulPaletteSize) {
      return fnFail(pstrError, std::string("bad ") + pImage->szFormat +
                                   ": a pixel's colour index is beyond the palette");
    }
    pusRow[ulX] = pImage->ausPaletteLuma[ulIndex];
  }
  return true;
}

bool fnReadPixels(IMAGEIN* pImage, std::uint32_t* pulRow, std::string* pstrError) {
  const unsigned char* pbRow = fnNextStoredRow(pImage, pstrError);
  if (pbRow == nullptr) return false;
  if (pImage->fFloat) {
    // Each float by its brightness, out-of-range values clamped.
    std::vector<std::uint16_t>& vusRow = pImage->vusFloatRow;
    vusRow.resize(pImage->ulWidth);
    fnFloatRow(pbRow, pImage->ulWidth, pImage->floatRange, false, vusRow.data(), pstrError);
    for (std::uint32_t ulX = 0; ulX < pImage->ulWidth; ++ulX) pulRow[ulX] = vusRow[ulX];
    return true;
  }
  const int iDepth = pImage->iBitDepth;
  const std::size_t uChannels = static_cast<std::size_t>(pImage->iChannels);
  for (std::uint32_t ulX = 0; ulX < pImage->ulWidth; ++ulX) {
    const std::size_t uFirst = ulX * uChannels;
    std::uint32_t ulValue = fnSample(pbRow, uFirst, iDepth);
    if (!pImage->fPalette && uChannels >= 3) {
      // Red, green and blue in one number: exact up to 8 bits a sample,
      // mixed beyond (two colours then share a number once in 2^32).
      const std::uint32_t ulGreen = fnSample(pbRow, uFirst + 1, iDepth);
      const std::uint32_t ulBlue = fnSample(pbRow, uFirst + 2, iDepth);
      ulValue = iDepth <= 8 ? (ulValue << 16) | (ulGreen << 8) | ulBlue
                            : (ulValue * 2654435761u) ^ (ulGreen * 40503u) ^ ulBlue;
    }
    pulRow[ulX] = ulValue;
  }
  return true;
}

std::uint32_t fnAlphaOf(const IMAGEIN& image, std::uint32_t ulX) {
  const auto uChannels = static_cast<std::size_t>(image.iChannels);
  return fnSample(image.pbLastRow, ulX * uChannels + uChannels - 1, image.iBitDepth);
}
