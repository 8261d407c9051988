// Helpers of the depthmap tests: depth maps written as PNG (with libspng
// directly) and as netpbm files, PNG files read back, the reference level
// and grey formulas, and runs of the depthmap executable.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/image_in.h"
#include "support/test_support.h"

namespace dmsupport {

// An image to write: samples row by row, the channels of a pixel together.
struct SAMPLEIMAGE {
  int iWidth = 0;
  int iHeight = 0;
  int iChannels = 1;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA; 1 for palette indices
  int iBitDepth = 8;  // PNG bits per sample
  bool fInterlaced = false;
  std::vector<std::uint32_t> vSamples;
  std::vector<std::array<std::uint8_t, 3>> vPalette;  // a palette PNG when not empty
};

// The image as a PNG file.
std::string fnMakePng(const SAMPLEIMAGE& image);

// The image as netpbm: chType '2', '3', '5', '6' or '7' (PAM), with maxval.
std::string fnMakePnm(const SAMPLEIMAGE& image, char chType, std::uint32_t ulMaxval);

// The image as a PNG made by this file's own encoder (zlib and the chunk
// layout, nothing of libspng): 8 or 16 bits, any channels, no palette, not
// interlaced.
std::string fnEncodePng(const SAMPLEIMAGE& image);

// A grey, not interlaced PNG (what depthmap writes) read back by this
// file's own decoder (chunks and their checksums, zlib, the five filters),
// nothing of libspng: below 8 bits every pixel scaled to 0 to 255, at 8 and
// 16 bits its value.
struct PNGREAD {
  bool fOk = false;
  int iWidth = 0;
  int iHeight = 0;
  int iBitDepth = 0;
  int iColorType = -1;
  std::vector<std::vector<int>> vRows;
};
PNGREAD fnReadPng(const std::string& strPng);

// The brightness of pixel iPixel with the stated maxval: its grey, its
// luma in Pillow's integer form, or its palette colour's luma.
std::uint32_t fnRefBrightness(const SAMPLEIMAGE& image, std::size_t uPixel);

// floor(v * (N - 1) / maxval + 1/2), in integers.
int fnRefLevel(std::uint32_t ulValue, std::uint32_t ulMaxval, int iLevels);

// The grey of colour iColour of a ramp of iColours, rounded.
int fnRefGrey(int iColour, int iColours);

// Runs the depthmap executable in strDir.
testsupport::RUNRESULT fnRunDepthmap(const std::string& strDir,
                                     const std::vector<std::string>& vArgs,
                                     const std::string& strStdin = "");

// Decodes a binary PPM or PGM (any maxval, two bytes a sample above 255)
// into rows of the first sample of each pixel.
bool fnParsePnm(const std::string& strPnm, std::vector<std::vector<int>>* pvRows);

// Reads every row of the picture on pFile as brightness within limits; ""
// when all went well, else the message. pFile stays open.
std::string fnReadEveryRow(std::FILE* pFile, const PICTURELIMITS& limits);

}  // namespace dmsupport
