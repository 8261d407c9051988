#include "depthmap/image_in.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "depthmap/stream.h"
#include "pcx/pixel.h"

namespace {

// Largest ancillary chunk kept and all of them together: text and profiles
// are never needed, so these stay small and a hostile file cannot make them
// grow.
constexpr std::size_t PNG_CHUNK_LIMIT = std::size_t{1} << 24;
constexpr std::size_t PNG_CACHE_LIMIT = std::size_t{1} << 26;
// Longest line of a PAM header.
constexpr int PAM_MAX_LINE = 1024;
// A header number above this is refused whatever it stands for.
constexpr std::uint32_t PNM_NUMBER_CAP = 1u << 30;

bool fnFail(std::string* pstrError, const std::string& strWhat) {
  *pstrError = strWhat;
  return false;
}

std::string fnSideLimit(std::uint32_t ulMaxSide) {
  return "wider or taller than " + std::to_string(ulMaxSide) + " pixels, the most a PCX holds";
}

// A libspng error as one line of text.
bool fnPngFail(int iErr, std::string* pstrError, std::uint32_t ulMaxSide) {
  switch (iErr) {
    case SPNG_IO_EOF:
      return fnFail(pstrError, "the PNG file ends early (truncated)");
    case SPNG_IO_ERROR:
      return fnFail(pstrError, "read error");
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
      return fnFail(pstrError, fnSideLimit(ulMaxSide));
    default:
      return fnFail(pstrError, std::string("bad PNG: ") + spng_strerror(iErr));
  }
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

bool fnOpenPng(IMAGEIN* pImage, std::string* pstrError, std::uint32_t ulMaxSide) {
  pImage->pCtx.reset(spng_ctx_new(0));
  spng_ctx* pCtx = pImage->pCtx.get();
  if (pCtx == nullptr) return fnFail(pstrError, "out of memory");
  // The limits come first, so that a file claiming a huge size is refused
  // before anything is allocated for it.
  int iErr = spng_set_image_limits(pCtx, ulMaxSide, ulMaxSide);
  if (iErr == 0) iErr = spng_set_chunk_limits(pCtx, PNG_CHUNK_LIMIT, PNG_CACHE_LIMIT);
  if (iErr == 0) iErr = spng_set_png_file(pCtx, pImage->pFile);
  spng_ihdr ihdr{};
  if (iErr == 0) iErr = spng_get_ihdr(pCtx, &ihdr);
  if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide);

  pImage->ulWidth = ihdr.width;
  pImage->ulHeight = ihdr.height;
  pImage->iBitDepth = ihdr.bit_depth;
  pImage->ulMaxval = (1u << ihdr.bit_depth) - 1;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      pImage->iChannels = 1;
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      pImage->iChannels = 3;
      break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      pImage->iChannels = 2;
      break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      pImage->iChannels = 4;
      break;
    default: {
      // Indexed colour: the depth is the brightness of each pixel's colour.
      pImage->iChannels = 1;
      pImage->fPalette = true;
      pImage->ulMaxval = 255;
      spng_plte plte{};
      iErr = spng_get_plte(pCtx, &plte);
      if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide);
      pImage->ulPaletteSize = plte.n_entries;
      for (std::uint32_t ul = 0; ul < plte.n_entries && ul < 256; ++ul) {
        const spng_plte_entry& entry = plte.entries[ul];
        pImage->ausPaletteLuma[ul] = fnLuma(entry.red, entry.green, entry.blue);
      }
    }
  }

  std::size_t uImageBytes = 0;
  iErr = spng_decoded_image_size(pCtx, SPNG_FMT_RAW, &uImageBytes);
  if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide);
  pImage->uRowBytes = uImageBytes / ihdr.height;
  try {
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
      // The passes of an interlaced image cover the whole image before the
      // first row is complete: it is decoded whole.
      pImage->abWhole.resize(uImageBytes);
      iErr = spng_decode_image(pCtx, pImage->abWhole.data(), uImageBytes, SPNG_FMT_RAW, 0);
    } else {
      pImage->abRow.resize(pImage->uRowBytes);
      iErr = spng_decode_image(pCtx, nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE);
    }
  } catch (const std::bad_alloc&) {
    return fnFail(pstrError, "not enough memory for an interlaced image this large");
  }
  if (iErr != 0) return fnPngFail(iErr, pstrError, ulMaxSide);
  return true;
}

// The next stored PNG row, or nullptr with *pstrError set. It is decoded
// into pbInto when given (uRowBytes bytes), else into the reader's own row.
const unsigned char* fnNextPngRow(IMAGEIN* pImage, std::string* pstrError, unsigned char* pbInto) {
  if (!pImage->abWhole.empty()) return pImage->abWhole.data() + pImage->ulRow * pImage->uRowBytes;
  unsigned char* pbRow = pbInto != nullptr ? pbInto : pImage->abRow.data();
  const int iErr = spng_decode_row(pImage->pCtx.get(), pbRow, pImage->uRowBytes);
  const bool fLast = pImage->ulRow + 1 == pImage->ulHeight;
  if (iErr == SPNG_EOI && fLast) {
    // The chunks after the image, up to the end marker, are read too: a file
    // cut short after its image data is refused like any other.
    const int iTail = spng_decode_chunks(pImage->pCtx.get());
    if (iTail != 0) {
      fnPngFail(iTail, pstrError, DEPTHMAP_MAX_SIDE);
      return nullptr;
    }
  } else if (iErr != 0) {
    fnPngFail(iErr == SPNG_EOI ? SPNG_IO_EOF : iErr, pstrError, DEPTHMAP_MAX_SIDE);
    return nullptr;
  }
  return pbRow;
}

// Skips white space and comments; returns the next character, consumed.
int fnSkipSpace(std::FILE* pFile) {
  for (;;) {
    int iChar = getc_unlocked(pFile);
    if (iChar == '#') {
      while (iChar != '\n' && iChar != '\r' && iChar != EOF) iChar = getc_unlocked(pFile);
      continue;
    }
    if (iChar != ' ' && iChar != '\t' && iChar != '\n' && iChar != '\r' && iChar != '\v' &&
        iChar != '\f') {
      return iChar;
    }
  }
}

bool fnIsSpace(int iChar) {
  return iChar == ' ' || iChar == '\t' || iChar == '\n' || iChar == '\r' || iChar == '\v' ||
         iChar == '\f';
}

// Reads a decimal number (capped at PNM_NUMBER_CAP); the character after it
// is consumed when it is white space. False when no digit comes first.
bool fnReadNumber(std::FILE* pFile, std::uint32_t* pulValue, bool* pfEof = nullptr) {
  int iChar = fnSkipSpace(pFile);
  if (pfEof != nullptr) *pfEof = iChar == EOF;
  if (iChar < '0' || iChar > '9') return false;
  std::uint32_t ulValue = 0;
  while (iChar >= '0' && iChar <= '9') {
    ulValue = ulValue * 10 + static_cast<std::uint32_t>(iChar - '0');
    if (ulValue > PNM_NUMBER_CAP) ulValue = PNM_NUMBER_CAP + 1;
    iChar = getc_unlocked(pFile);
  }
  if (!fnIsSpace(iChar) && iChar != EOF) ungetc(iChar, pFile);
  *pulValue = ulValue;
  return true;
}

// The fields of a PAM header up to ENDHDR.
bool fnReadPamHeader(IMAGEIN* pImage, std::string* pstrError) {
  std::uint32_t ulDepth = 0;
  char achLine[PAM_MAX_LINE];
  for (;;) {
    if (std::fgets(achLine, sizeof achLine, pImage->pFile) == nullptr) {
      return fnFail(pstrError, "the PAM header ends early (truncated)");
    }
    if (std::strchr(achLine, '\n') == nullptr) return fnFail(pstrError, "bad PAM header line");
    char achKey[16] = {};
    unsigned long ulValue = 0;
    const int iFields = std::sscanf(achLine, " %15s %lu", achKey, &ulValue);
    if (iFields < 1 || achKey[0] == '#') continue;
    const std::string strKey = achKey;
    if (strKey == "ENDHDR") break;
    const auto ulField =
        static_cast<std::uint32_t>(std::min<unsigned long>(ulValue, PNM_NUMBER_CAP + 1));
    if (strKey == "WIDTH" && iFields == 2) {
      pImage->ulWidth = ulField;
    } else if (strKey == "HEIGHT" && iFields == 2) {
      pImage->ulHeight = ulField;
    } else if (strKey == "DEPTH" && iFields == 2) {
      ulDepth = ulField;
    } else if (strKey == "MAXVAL" && iFields == 2) {
      pImage->ulMaxval = ulField;
    } else if (strKey != "TUPLTYPE") {
      return fnFail(pstrError, "bad PAM header line");
    }
  }
  if (ulDepth < 1 || ulDepth > 4) {
    return fnFail(pstrError, "PAM depth " + std::to_string(ulDepth) + " is neither grey nor RGB");
  }
  pImage->iChannels = static_cast<int>(ulDepth);
  return true;
}

bool fnOpenPnm(IMAGEIN* pImage, std::string* pstrError, std::uint32_t ulMaxSide) {
  std::FILE* pFile = pImage->pFile;
  getc_unlocked(pFile);  // the 'P' already seen
  const int iType = getc_unlocked(pFile);
  if (iType == '1' || iType == '4') {
    return fnFail(pstrError, "PBM bitmaps are not read (make it a PGM first)");
  }
  if (iType != '2' && iType != '3' && iType != '5' && iType != '6' && iType != '7') {
    return fnFail(pstrError, "not a PNG, JPEG, PGM, PPM or PAM image");
  }
  pImage->kind = (iType == '2' || iType == '3') ? IMAGE_PNM_PLAIN : IMAGE_PNM_RAW;
  pImage->iChannels = (iType == '3' || iType == '6') ? 3 : 1;
  if (iType == '7') {
    if (!fnIsSpace(getc_unlocked(pFile))) return fnFail(pstrError, "bad PAM header");
    if (!fnReadPamHeader(pImage, pstrError)) return false;
  } else if (!fnReadNumber(pFile, &pImage->ulWidth) || !fnReadNumber(pFile, &pImage->ulHeight) ||
             !fnReadNumber(pFile, &pImage->ulMaxval)) {
    return fnFail(pstrError, "bad netpbm header");
  }
  if (pImage->ulWidth < 1 || pImage->ulHeight < 1) {
    return fnFail(pstrError, "bad netpbm header: no pixels");
  }
  if (pImage->ulWidth > ulMaxSide || pImage->ulHeight > ulMaxSide) {
    return fnFail(pstrError, fnSideLimit(ulMaxSide));
  }
  if (pImage->ulMaxval < 1 || pImage->ulMaxval > 65535) {
    return fnFail(pstrError, "maxval must be 1 to 65535");
  }
  pImage->iBitDepth = pImage->ulMaxval > 255 ? 16 : 8;
  pImage->uRowBytes = std::size_t{pImage->ulWidth} * static_cast<std::size_t>(pImage->iChannels) *
                      static_cast<std::size_t>(pImage->iBitDepth / 8);
  pImage->abRow.resize(pImage->uRowBytes);
  return true;
}

// The largest sample of a raw netpbm row (8 or big-endian 16 bits).
std::uint32_t fnRawRowMax(const unsigned char* pbRow, std::size_t uSamples, bool fWide) {
  std::uint32_t ulMax = 0;
  if (fWide) {
    for (std::size_t u = 0; u < uSamples; ++u) {
      ulMax = std::max(ulMax, (std::uint32_t{pbRow[2 * u]} << 8) | pbRow[2 * u + 1]);
    }
  } else {
    for (std::size_t u = 0; u < uSamples; ++u) ulMax = std::max<std::uint32_t>(ulMax, pbRow[u]);
  }
  return ulMax;
}

// The next stored netpbm row, in raw layout (8 or big-endian 16 bits), every
// sample checked against the maxval.
const unsigned char* fnNextPnmRow(IMAGEIN* pImage, std::string* pstrError) {
  unsigned char* pbRow = pImage->abRow.data();
  const std::size_t uSamples =
      std::size_t{pImage->ulWidth} * static_cast<std::size_t>(pImage->iChannels);
  const bool fWide = pImage->iBitDepth == 16;
  if (pImage->kind == IMAGE_PNM_RAW) {
    if (std::fread(pbRow, 1, pImage->uRowBytes, pImage->pFile) != pImage->uRowBytes) {
      fnFail(pstrError,
             std::ferror(pImage->pFile) ? "read error" : "the file ends early (truncated)");
      return nullptr;
    }
    // A maxval of 255 or 65535 admits every sample.
    const std::uint32_t ulTypeMax = fWide ? 65535 : 255;
    if (pImage->ulMaxval < ulTypeMax && fnRawRowMax(pbRow, uSamples, fWide) > pImage->ulMaxval) {
      fnFail(pstrError, "sample above maxval");
      return nullptr;
    }
    return pbRow;
  }
  for (std::size_t u = 0; u < uSamples; ++u) {
    std::uint32_t ulValue = 0;
    bool fEof = false;
    if (!fnReadNumber(pImage->pFile, &ulValue, &fEof)) {
      fnFail(pstrError, fEof ? "the file ends early (truncated)" : "bad plain netpbm sample");
      return nullptr;
    }
    if (ulValue > pImage->ulMaxval) {
      fnFail(pstrError, "sample above maxval");
      return nullptr;
    }
    if (fWide) {
      pbRow[2 * u] = static_cast<unsigned char>(ulValue >> 8);
      pbRow[2 * u + 1] = static_cast<unsigned char>(ulValue & 0xFF);
    } else {
      pbRow[u] = static_cast<unsigned char>(ulValue);
    }
  }
  return pbRow;
}

}  // namespace

bool fnOpenImage(std::FILE* pFile, IMAGEIN* pImage, std::string* pstrError,
                 std::uint32_t ulMaxSide) {
  pImage->pFile = pFile;
  const int iFirst = fnPeekByte(pFile, pstrError);
  if (iFirst == EOF) return false;
  if (iFirst == 0x89) {
    pImage->kind = IMAGE_PNG;
    return fnOpenPng(pImage, pstrError, ulMaxSide);
  }
  if (iFirst == 0xFF) {
    pImage->kind = IMAGE_JPEG;
    if (!fnOpenJpeg(pFile, &pImage->jpeg, pstrError, ulMaxSide)) return false;
    pImage->ulWidth = pImage->jpeg.ulWidth;
    pImage->ulHeight = pImage->jpeg.ulHeight;
    pImage->ulMaxval = 255;
    pImage->iChannels = pImage->jpeg.iChannels;
    pImage->iBitDepth = 8;
    return true;
  }
  if (iFirst == 'P') return fnOpenPnm(pImage, pstrError, ulMaxSide);
  return fnFail(pstrError, "not a PNG, JPEG, PGM, PPM or PAM image");
}

namespace {

// The next stored row, or nullptr (with *pstrError set) when there is none.
// A PNG row is decoded into pbInto when given.
const unsigned char* fnNextRow(IMAGEIN* pImage, std::string* pstrError,
                               unsigned char* pbInto = nullptr) {
  if (pImage->ulRow >= pImage->ulHeight) {
    fnFail(pstrError, "no rows left");
    return nullptr;
  }
  const unsigned char* pbRow = nullptr;
  switch (pImage->kind) {
    case IMAGE_PNG:
      pbRow = fnNextPngRow(pImage, pstrError, pbInto);
      break;
    case IMAGE_JPEG:
      pbRow = fnNextJpegRow(&pImage->jpeg, pstrError);
      break;
    case IMAGE_PNM_PLAIN:
    case IMAGE_PNM_RAW:
      pbRow = fnNextPnmRow(pImage, pstrError);
      break;
  }
  if (pbRow != nullptr) ++pImage->ulRow;
  pImage->pbLastRow = pbRow;
  return pbRow;
}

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
// PNG of 16 bits, read row by row, decoded straight into the caller's row.
bool fnDecodesToBrightness(const IMAGEIN& image) {
  return image.kind == IMAGE_PNG && image.abWhole.empty() && image.iChannels == 1 &&
         image.iBitDepth == 16 && !image.fPalette;
}

}  // namespace

bool fnReadBrightness(IMAGEIN* pImage, std::uint16_t* pusRow, std::string* pstrError) {
  if (fnDecodesToBrightness(*pImage)) {
    if (fnNextRow(pImage, pstrError, reinterpret_cast<unsigned char*>(pusRow)) == nullptr) {
      return false;
    }
    fnBigEndianToHost(pusRow, pImage->ulWidth);
    return true;
  }
  const unsigned char* pbRow = fnNextRow(pImage, pstrError);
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
      return fnFail(pstrError, "bad PNG: a pixel's colour index is beyond the palette");
    }
    pusRow[ulX] = pImage->ausPaletteLuma[ulIndex];
  }
  return true;
}

bool fnReadPixels(IMAGEIN* pImage, std::uint32_t* pulRow, std::string* pstrError) {
  const unsigned char* pbRow = fnNextRow(pImage, pstrError);
  if (pbRow == nullptr) return false;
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
