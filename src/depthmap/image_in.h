// Reading a depth map given as PNG (through libspng), JPEG (through
// libjpeg-turbo) or as netpbm PGM, PPM or PAM, one row at a time, as brightness values from 0
// (black) to the image's maxval (white). The format is told by the file's first bytes. Colour
// becomes its Rec. 601 luma; a palette image gives the luma of each pixel's colour; alpha is
// ignored.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "depthmap/jpeg_in.h"
#include "depthmap/png_ctx.h"

// Largest width and height read: the most a PCX window holds.
constexpr std::uint32_t DEPTHMAP_MAX_SIDE = 32767;

enum IMAGEKIND { IMAGE_PNG, IMAGE_JPEG, IMAGE_PNM_PLAIN, IMAGE_PNM_RAW };

// A depth map being read; it frees what it holds (not the stream).
struct IMAGEIN {
  std::uint32_t ulWidth = 0;
  std::uint32_t ulHeight = 0;
  std::uint32_t ulMaxval = 0;  // brightness of white: 2^bits - 1, or the netpbm maxval
  // Internal state of the reader.
  IMAGEKIND kind = IMAGE_PNG;
  std::FILE* pFile = nullptr;
  PNGCTX pCtx;
  JPEGIN jpeg;
  int iChannels = 1;  // samples per pixel as stored
  int iBitDepth = 8;  // bits per sample (PNG), 8 (JPEG), or 8/16 for raw netpbm
  bool fPalette = false;
  std::uint16_t ausPaletteLuma[256] = {};
  std::uint32_t ulPaletteSize = 0;
  std::vector<unsigned char> abRow;    // one stored row
  std::vector<unsigned char> abWhole;  // an interlaced PNG, decoded whole
  std::size_t uRowBytes = 0;
  std::uint32_t ulRow = 0;                   // rows delivered so far
  const unsigned char* pbLastRow = nullptr;  // the stored row last delivered
};

// Reads the header of the image on pFile; ulMaxSide bounds width and height.
// False with *pstrError set when the file is not an image that can be read.
bool fnOpenImage(std::FILE* pFile, IMAGEIN* pImage, std::string* pstrError,
                 std::uint32_t ulMaxSide = DEPTHMAP_MAX_SIDE);

// Reads the next row as ulWidth brightness values into pusRow. False with
// *pstrError set when the data is bad or ends early.
bool fnReadBrightness(IMAGEIN* pImage, std::uint16_t* pusRow, std::string* pstrError);

// Reads the next row as ulWidth pixel values into pulRow, compared as they
// are: the grey, the palette index, or red, green and blue in one number
// (alpha ignored). False with *pstrError set when the data is bad or ends
// early.
bool fnReadPixels(IMAGEIN* pImage, std::uint32_t* pulRow, std::string* pstrError);

// True when the image's pixels carry alpha (grey+alpha, RGBA).
inline bool fnRowHasAlpha(const IMAGEIN& image) {
  return !image.fPalette && (image.iChannels == 2 || image.iChannels == 4);
}

// The alpha, 0 (transparent) to maxval, of pixel ulX of the row last read.
std::uint32_t fnAlphaOf(const IMAGEIN& image, std::uint32_t ulX);

// Rec. 601 luma of a colour whose samples are 0 to maxval, in Pillow's
// integer form: (19595 R + 38470 G + 7471 B + 32768) >> 16.
inline std::uint16_t fnLuma(std::uint32_t ulRed, std::uint32_t ulGreen, std::uint32_t ulBlue) {
  const std::uint64_t llSum = std::uint64_t{19595} * ulRed + std::uint64_t{38470} * ulGreen +
                              std::uint64_t{7471} * ulBlue + 32768;
  return static_cast<std::uint16_t>(llSum >> 16);
}

// The level, 0 to iLevels - 1, of a brightness from 0 to ulMaxval, rounded
// to the nearest: (v * (N - 1) + maxval / 2) / maxval.
inline std::uint8_t fnLevelOf(std::uint32_t ulValue, std::uint32_t ulMaxval, int iLevels) {
  const std::uint64_t llScaled =
      std::uint64_t{ulValue} * static_cast<std::uint64_t>(iLevels - 1) + ulMaxval / 2;
  return static_cast<std::uint8_t>(llScaled / ulMaxval);
}
