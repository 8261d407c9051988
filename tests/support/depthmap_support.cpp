#include "support/depthmap_support.h"

#include <spng.h>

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
      std::string strRow((uPerRow * image.iBitDepth + 7) / 8, '\0');
      for (std::size_t u = 0; u < uPerRow; ++u) {
        const std::size_t uBit = u * image.iBitDepth;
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
  if (spng_encode_image(pCtx, strRows.data(), strRows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) ==
      0) {
    std::size_t uLen = 0;
    int iErr = 0;
    void* pv = spng_get_png_buffer(pCtx, &uLen, &iErr);
    if (pv != nullptr) strPng.assign(static_cast<const char*>(pv), uLen);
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
      stream << static_cast<char>(ul >> 8) << static_cast<char>(ul & 0xFF);
    } else {
      stream << static_cast<char>(ul);
    }
  }
  return stream.str();
}

PNGREAD fnReadPng(const std::string& strPng) {
  PNGREAD read;
  spng_ctx* pCtx = spng_ctx_new(0);
  spng_set_png_buffer(pCtx, strPng.data(), strPng.size());
  spng_ihdr ihdr{};
  std::size_t uSize = 0;
  if (spng_get_ihdr(pCtx, &ihdr) != 0) {
    spng_ctx_free(pCtx);
    return read;
  }
  // 16-bit grey as it is stored (big-endian samples), all else as RGBA8.
  const bool fGrey16 = ihdr.bit_depth == 16 && ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
  const int iFormat = fGrey16 ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
  if (spng_decoded_image_size(pCtx, iFormat, &uSize) == 0) {
    std::vector<unsigned char> vb(uSize);
    if (spng_decode_image(pCtx, vb.data(), uSize, iFormat, 0) == 0) {
      read.fOk = true;
      read.iWidth = static_cast<int>(ihdr.width);
      read.iHeight = static_cast<int>(ihdr.height);
      read.iBitDepth = ihdr.bit_depth;
      read.iColorType = ihdr.color_type;
      for (int iY = 0; iY < read.iHeight; ++iY) {
        std::vector<int> vRow;
        for (int iX = 0; iX < read.iWidth; ++iX) {
          const std::size_t uPixel = static_cast<std::size_t>(iY) * read.iWidth + iX;
          vRow.push_back(fGrey16 ? (vb[2 * uPixel] << 8) | vb[2 * uPixel + 1] : vb[uPixel * 4]);
        }
        read.vRows.push_back(vRow);
      }
    }
  }
  spng_ctx_free(pCtx);
  return read;
}

std::uint32_t fnRefBrightness(const SAMPLEIMAGE& image, std::size_t uPixel) {
  const std::uint32_t* pul = image.vSamples.data() + uPixel * image.iChannels;
  std::uint64_t llR = pul[0], llG = pul[0], llB = pul[0];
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
  return static_cast<std::uint32_t>((19595 * llR + 38470 * llG + 7471 * llB + 32768) >> 16);
}

int fnRefLevel(std::uint32_t ulValue, std::uint32_t ulMaxval, int iLevels) {
  const std::uint64_t llTwice = 2 * std::uint64_t{ulValue} * (iLevels - 1) + ulMaxval;
  return static_cast<int>(llTwice / (2 * std::uint64_t{ulMaxval}));
}

int fnRefGrey(int iColour, int iColours) {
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
  stream >> strMagic >> iWidth >> iHeight >> iMaxval;
  if ((strMagic != "P5" && strMagic != "P6") || iMaxval != 255 || stream.get() == EOF) return false;
  const int iChannels = strMagic == "P6" ? 3 : 1;
  std::string strData((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (strData.size() != static_cast<std::size_t>(iWidth) * iHeight * iChannels) return false;
  pvRows->clear();
  for (int iY = 0; iY < iHeight; ++iY) {
    std::vector<int> vRow;
    for (int iX = 0; iX < iWidth; ++iX) {
      vRow.push_back(static_cast<unsigned char>(strData[(iY * iWidth + iX) * iChannels]));
    }
    pvRows->push_back(vRow);
  }
  return true;
}

}  // namespace dmsupport
