#include "support/depthmap_support.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#ifndef DEPTHMAP_EXE
#error "DEPTHMAP_EXE must name the depthmap executable"
#endif

namespace dmsupport {

namespace {

// Packs samples of iBits bits into a PNG row layout (most significant bit
// first); 16-bit samples in host order, as libspng's SPNG_FMT_PNG takes them.
std::string fnPackRows(const SAMPLEIMAGE& image) {
  // vSamples must hold iWidth * iHeight * iChannels values that fit iBitDepth; at 1, 2 or 4 bits a
  // larger one would spill into its neighbour.
  std::string strOut;
  const std::size_t uPerRow = static_cast<std::size_t>(image.iWidth) * image.iChannels;
  for (int iY = 0; iY < image.iHeight; ++iY) {
    const std::uint32_t* pul = image.vSamples.data() + iY * uPerRow;
    if (image.iBitDepth == 16) {
      for (std::size_t u = 0; u < uPerRow; ++u) {
        const auto us = static_cast<std::uint16_t>(pul[u]);
        strOut.append(reinterpret_cast<const char*>(&us), 2);
      }
    } else {
      // Rounded up to whole bytes, so each row starts on its own byte and spare bits stay zero: 5
      // samples of 2 bits take 2 bytes.
      std::string strRow((uPerRow * image.iBitDepth + 7) / 8, '\0');
      for (std::size_t u = 0; u < uPerRow; ++u) {
        const std::size_t uBit = u * image.iBitDepth;
        // The shift places the sample after the bits already filled: with 2 bits and u = 2, uBit
        // is 4 and the shift 8 - 2 - 4 = 2.
        strRow[uBit / 8] = static_cast<char>(static_cast<unsigned char>(strRow[uBit / 8]) |
                                             (pul[u] << (8 - image.iBitDepth - uBit % 8)));
      }
      strOut += strRow;
    }
  }
  return strOut;
}

}  // namespace

std::string fnMakePng(const SAMPLEIMAGE& image) {
  spng_ctx* pCtx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(pCtx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.iWidth);
  ihdr.height = static_cast<std::uint32_t>(image.iHeight);
  ihdr.bit_depth = static_cast<std::uint8_t>(image.iBitDepth);
  static const std::uint8_t abTypes[] = {0, SPNG_COLOR_TYPE_GRAYSCALE,
                                         SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, SPNG_COLOR_TYPE_TRUECOLOR,
                                         SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
  // Without a palette iChannels must be 1 to 4, as it indexes the table. With one it must be 1,
  // because fnPackRows still multiplies by it.
  ihdr.color_type =
      image.vPalette.empty() ? abTypes[image.iChannels] : std::uint8_t{SPNG_COLOR_TYPE_INDEXED};
  ihdr.interlace_method = image.fInterlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(pCtx, &ihdr);
  if (!image.vPalette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(image.vPalette.size());
    for (std::size_t u = 0; u < image.vPalette.size(); ++u) {
      plte.entries[u].red = image.vPalette[u][0];
      plte.entries[u].green = image.vPalette[u][1];
      plte.entries[u].blue = image.vPalette[u][2];
    }
    spng_set_plte(pCtx, &plte);
  }
  std::string strRows = fnPackRows(image);
  std::string strPng;
  // Rows go in from top to bottom even for Adam7; libspng makes the passes. An error leaves strPng
  // empty, the caller's only sign of it.
  if (spng_encode_image(pCtx, strRows.data(), strRows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) ==
      0) {
    std::size_t uLen = 0;
    int iErr = 0;
    void* pv = spng_get_png_buffer(pCtx, &uLen, &iErr);
    if (pv != nullptr) strPng.assign(static_cast<const char*>(pv), uLen);
    // The buffer from spng_get_png_buffer belongs to the caller, so it is freed once copied; free
    // accepts null.
    std::free(pv);
  }
  spng_ctx_free(pCtx);
  return strPng;
}

std::string fnMakePnm(const SAMPLEIMAGE& image, char chType, std::uint32_t ulMaxval) {
  std::ostringstream stream;
  if (chType == '7') {
    stream << "P7\nWIDTH " << image.iWidth << "\nHEIGHT " << image.iHeight << "\nDEPTH "
           << image.iChannels << "\nMAXVAL " << ulMaxval << "\n# a comment\nTUPLTYPE "
           << (image.iChannels >= 3 ? "RGB" : "GRAYSCALE") << (image.iChannels % 2 ? "" : "_ALPHA")
           << "\nENDHDR\n";
  } else {
    // These headers have no field for the channels, so iChannels must already suit chType: 1 for
    // '2' and '5', 3 for '3' and '6'.
    stream << 'P' << chType << "\n# made by the tests\n"
           << image.iWidth << ' ' << image.iHeight << "\n"
           << ulMaxval << "\n";
  }
  const bool fPlain = chType == '2' || chType == '3';
  for (std::size_t u = 0; u < image.vSamples.size(); ++u) {
    const std::uint32_t ul = image.vSamples[u];
    if (fPlain) {
      stream << ul << ((u + 1) % 12 == 0 ? '\n' : ' ');
    } else if (ulMaxval > 255) {
      // The maxval, not the sample, sets the width: with maxval 1000 a sample of 5 becomes bytes 0
      // and 5, high byte first.
      stream << static_cast<char>(ul >> 8) << static_cast<char>(ul & 0xFF);
    } else {
      stream << static_cast<char>(ul);
    }
  }
  return stream.str();
}

namespace {

constexpr char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";

std::uint32_t fnBig32(const std::string& str, std::size_t uOffset) {
  std::uint32_t ul = 0;
  for (int i = 0; i < 4; ++i) ul = (ul << 8) | static_cast<unsigned char>(str[uOffset + i]);
  return ul;
}

void fnAppendBig32(std::string* pstr, std::uint32_t ul) {
  for (int i = 0; i < 4; ++i) pstr->push_back(static_cast<char>(ul >> (24 - 8 * i)));
}

// The length counts the data alone, while the checksum covers type and data; the empty IEND still
// has one over its four letters.
void fnAppendChunk(std::string* pstrPng, const char* szType, const std::string& strData) {
  fnAppendBig32(pstrPng, static_cast<std::uint32_t>(strData.size()));
  const std::string strBody = szType + strData;
  *pstrPng += strBody;
  fnAppendBig32(pstrPng,
                static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(strBody.data()),
                                                 static_cast<uInt>(strBody.size()))));
}

// Picks whichever of left, above and above-left is nearest to iA + iB - iC. Ties go to iA, then
// iB, an order the PNG format fixes. For 10, 20 and 15 the estimate is 15, so iC wins.
int fnPaeth(int iA, int iB, int iC) {
  const int iP = iA + iB - iC;
  const int iPa = std::abs(iP - iA), iPb = std::abs(iP - iB), iPc = std::abs(iP - iC);
  if (iPa <= iPb && iPa <= iPc) return iA;
  return iPb <= iPc ? iB : iC;
}

}  // namespace

std::string fnEncodePng(const SAMPLEIMAGE& image) {
  const int iBytes = image.iBitDepth / 8;
  const std::size_t uPerRow = static_cast<std::size_t>(image.iWidth) * image.iChannels;
  std::string strRaw;
  for (int iY = 0; iY < image.iHeight; ++iY) {
    strRaw.push_back('\0');  // filter type None
    for (std::size_t u = 0; u < uPerRow; ++u) {
      const std::uint32_t ul = image.vSamples[iY * uPerRow + u];
      if (iBytes == 2) strRaw.push_back(static_cast<char>(ul >> 8));
      strRaw.push_back(static_cast<char>(ul & 0xFF));
    }
  }
  uLongf uZipped = compressBound(static_cast<uLong>(strRaw.size()));
  std::string strZipped(uZipped, '\0');
  compress(reinterpret_cast<Bytef*>(&strZipped[0]), &uZipped,
           reinterpret_cast<const Bytef*>(strRaw.data()), static_cast<uLong>(strRaw.size()));
  strZipped.resize(uZipped);
  static const char achTypes[] = {0, 0, 4, 2, 6};
  std::string strIhdr;
  fnAppendBig32(&strIhdr, static_cast<std::uint32_t>(image.iWidth));
  fnAppendBig32(&strIhdr, static_cast<std::uint32_t>(image.iHeight));
  strIhdr += {static_cast<char>(image.iBitDepth), achTypes[image.iChannels], 0, 0, 0};
  std::string strPng(PNG_SIGNATURE, 8);
  fnAppendChunk(&strPng, "IHDR", strIhdr);
  fnAppendChunk(&strPng, "IDAT", strZipped);
  fnAppendChunk(&strPng, "IEND", "");
  return strPng;
}

PNGREAD fnReadPng(const std::string& strPng) {
  // fOk stays false until all rows are decoded, so every early return means failure, even with
  // sizes or some rows already filled in.
  PNGREAD read;
  if (strPng.compare(0, 8, PNG_SIGNATURE, 8) != 0) return read;
  std::string strIhdr;
  std::string strZipped;
  bool fEnd = false;
  // The smallest chunk has 12 bytes: length, type and checksum. Running out of bytes before IEND
  // leaves fEnd false and fails below; bytes after IEND are not looked at.
  for (std::size_t uAt = 8; !fEnd && uAt + 12 <= strPng.size();) {
    const std::uint32_t ulLength = fnBig32(strPng, uAt);
    if (uAt + 12 + ulLength > strPng.size()) return read;
    const std::string strBody = strPng.substr(uAt + 4, 4 + ulLength);
    const auto ulCrc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(strBody.data()), static_cast<uInt>(strBody.size())));
    if (ulCrc != fnBig32(strPng, uAt + 8 + ulLength)) return read;
    const std::string strType = strBody.substr(0, 4);
    if (strType == "IHDR") strIhdr = strBody.substr(4);
    // One zlib stream may be split over several IDAT chunks, so their data is joined before
    // inflating.
    if (strType == "IDAT") strZipped += strBody.substr(4);
    fEnd = strType == "IEND";
    uAt += 12 + ulLength;
  }
  // Grey, not interlaced: what depthmap writes.
  if (!fEnd || strIhdr.size() != 13 || strIhdr[9] != 0 || strIhdr[12] != 0) return read;
  read.iWidth = static_cast<int>(fnBig32(strIhdr, 0));
  read.iHeight = static_cast<int>(fnBig32(strIhdr, 4));
  read.iBitDepth = strIhdr[8];
  read.iColorType = 0;
  const int iBits = read.iBitDepth;
  if (iBits != 1 && iBits != 2 && iBits != 4 && iBits != 8 && iBits != 16) return read;
  const std::size_t uRowBytes = (static_cast<std::size_t>(read.iWidth) * iBits + 7) / 8;
  const std::size_t uStride = std::max(1, iBits / 8);  // bytes of one pixel, for the filters
  uLongf uRaw = static_cast<uLongf>((uRowBytes + 1) * read.iHeight);
  // uRaw includes a filter byte for each row. With the spare byte of room, a stream one byte too
  // long shows up as uGot != uRaw, and a longer one makes uncompress fail.
  std::vector<unsigned char> vbRaw(uRaw + 1);
  uLongf uGot = uRaw + 1;
  if (uncompress(vbRaw.data(), &uGot, reinterpret_cast<const Bytef*>(strZipped.data()),
                 static_cast<uLong>(strZipped.size())) != Z_OK ||
      uGot != uRaw) {
    return read;
  }
  std::vector<unsigned char> vbPrior(uRowBytes, 0);
  std::vector<unsigned char> vbRow(uRowBytes);
  const int iMax = (1 << iBits) - 1;
  for (int iY = 0; iY < read.iHeight; ++iY) {
    const unsigned char* pb = vbRaw.data() + iY * (uRowBytes + 1);
    const int iFilter = pb[0];
    for (std::size_t u = 0; u < uRowBytes; ++u) {
      // vbRow to the left of u already holds decoded bytes of this row, so the bytes must be done
      // from left to right.
      const int iA = u >= uStride ? vbRow[u - uStride] : 0;
      const int iB = vbPrior[u];
      const int iC = u >= uStride ? vbPrior[u - uStride] : 0;
      const int aiPredict[] = {0, iA, iB, (iA + iB) / 2, fnPaeth(iA, iB, iC)};
      // The predictions are numbered like the filter types, so a larger type must be turned away
      // before it serves as an index.
      if (iFilter > 4) return read;
      vbRow[u] = static_cast<unsigned char>(pb[1 + u] + aiPredict[iFilter]);
    }
    std::vector<int> vRow;
    for (int iX = 0; iX < read.iWidth; ++iX) {
      if (iBits == 16) {
        vRow.push_back((vbRow[2 * iX] << 8) | vbRow[2 * iX + 1]);
      } else {
        const std::size_t uBit = static_cast<std::size_t>(iX) * iBits;
        const int iValue = (vbRow[uBit / 8] >> (8 - iBits - uBit % 8)) & iMax;
        // 255 is a multiple of 1, 3, 15 and 255, so the scaling is exact: 5 at 4 bits becomes 5 *
        // 255 / 15 = 85.
        vRow.push_back(iValue * 255 / iMax);
      }
    }
    read.vRows.push_back(vRow);
    vbPrior = vbRow;
  }
  read.fOk = true;
  return read;
}

std::uint32_t fnRefBrightness(const SAMPLEIMAGE& image, std::size_t uPixel) {
  const std::uint32_t* pul = image.vSamples.data() + uPixel * image.iChannels;
  std::uint64_t llR = pul[0], llG = pul[0], llB = pul[0];
  // Tested before the channel count, because a palette image has one channel and would otherwise
  // return its index as a grey.
  if (!image.vPalette.empty()) {
    llR = image.vPalette[pul[0]][0];
    llG = image.vPalette[pul[0]][1];
    llB = image.vPalette[pul[0]][2];
  } else if (image.iChannels >= 3) {
    llG = pul[1];
    llB = pul[2];
  } else {
    return pul[0];
  }
  // The weights add up to 65536, so equal channels keep their value, and 32768 rounds to nearest:
  // pure red of 255 gives 5029493 >> 16 = 76.
  return static_cast<std::uint32_t>((19595 * llR + 38470 * llG + 7471 * llB + 32768) >> 16);
}

int fnRefLevel(std::uint32_t ulValue, std::uint32_t ulMaxval, int iLevels) {
  // Doubling keeps the half in integers: with maxval 255 and 4 levels, 128 gives 1023 / 510 = 2
  // and 127 gives 1017 / 510 = 1. ulMaxval must not be 0.
  const std::uint64_t llTwice = 2 * std::uint64_t{ulValue} * (iLevels - 1) + ulMaxval;
  return static_cast<int>(llTwice / (2 * std::uint64_t{ulMaxval}));
}

int fnRefGrey(int iColour, int iColours) {
  // Needs at least two colours, or the divisor is 0. Colour 1 of 3 is 127.5, which (510 + 2) / 4
  // rounds up to 128.
  return (2 * iColour * 255 + (iColours - 1)) / (2 * (iColours - 1));
}

testsupport::RUNRESULT fnRunDepthmap(const std::string& strDir,
                                     const std::vector<std::string>& vArgs,
                                     const std::string& strStdin) {
  return testsupport::fnRunExecutable(DEPTHMAP_EXE, strDir, vArgs, strStdin);
}

bool fnParsePnm(const std::string& strPnm, std::vector<std::vector<int>>* pvRows) {
  std::istringstream stream(strPnm);
  std::string strMagic;
  int iWidth = 0, iHeight = 0, iMaxval = 0;
  // Knows no comment lines: a '#' stops the extraction, iMaxval stays 0 and the file is refused,
  // as the output of fnMakePnm would be.
  stream >> strMagic >> iWidth >> iHeight >> iMaxval;
  // get() takes just the one whitespace byte after the maxval; skipping more would eat pixel bytes
  // that look like whitespace.
  if ((strMagic != "P5" && strMagic != "P6") || iMaxval < 1 || iMaxval > 65535 ||
      stream.get() == EOF) {
    return false;
  }
  const int iChannels = strMagic == "P6" ? 3 : 1;
  const int iBytes = iMaxval > 255 ? 2 : 1;
  std::string strData((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // The size has to match exactly, so trailing bytes fail too. pvRows is not touched until this
  // has passed.
  if (strData.size() != static_cast<std::size_t>(iWidth) * iHeight * iChannels * iBytes) {
    return false;
  }
  const auto fnByte = [&](std::size_t u) { return static_cast<unsigned char>(strData[u]); };
  pvRows->clear();
  for (int iY = 0; iY < iHeight; ++iY) {
    std::vector<int> vRow;
    for (int iX = 0; iX < iWidth; ++iX) {
      const std::size_t u = static_cast<std::size_t>(iY * iWidth + iX) * iChannels * iBytes;
      vRow.push_back(iBytes == 2 ? (fnByte(u) << 8) | fnByte(u + 1) : fnByte(u));
    }
    pvRows->push_back(vRow);
  }
  return true;
}

std::string fnReadEveryRow(std::FILE* pFile, const PICTURELIMITS& limits) {
  std::string strError;
  IMAGEIN image;
  if (fnOpenImage(pFile, &image, &strError, limits)) {
    std::vector<std::uint16_t> ausRow(image.ulWidth);
    for (std::uint32_t ul = 0; ul < image.ulHeight && strError.empty(); ++ul) {
      fnReadBrightness(&image, ausRow.data(), &strError);
    }
  }
  return strError;
}

}  // namespace dmsupport
