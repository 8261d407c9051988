// Writing a depth map as the PCX file depthdot reads, one row of levels at a
// time: colour number = level, at exactly log2 N bits per pixel (1, 2, 4 or
// 8 bits as one plane; 3, 5, 6 or 7 bits as that many planes of 1 bit),
// version 5, run-length coded, even bytes per line, the header colour map a
// grey ramp in level order and, for 256 levels, the 256-colour palette
// block after the data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "pcx/pcx_header.h"

// A depth-map PCX being written.
struct PCXOUT {
  std::FILE* pFile = nullptr;
  std::int16_t sWidth = 0;
  std::int16_t sPlanes = 1;  // colour planes
  std::int16_t sBits = 1;    // bits per pixel in each plane
  std::int16_t sBytesPerLine = 0;
  int iLevels = 2;
  std::vector<unsigned char> abLine;  // one plane line and its spare bytes
};

// True when iLevels is a power of two from 2 to 256.
bool fnIsLevelCount(int iLevels);

// The header of a map of ulWidth x ulHeight pixels (1 to 32767, at 256
// levels 32766 wide at most) at iLevels levels.
PCXHEADER fnDepthPcxHeader(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels);

// nullptr when a map of ulWidth x ulHeight pixels at iLevels levels fits a
// PCX, else what forbids the size.
const char* fnDepthPcxRefusal(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels);

// Writes the header of a map of ulWidth x ulHeight pixels at iLevels levels.
// Returns nullptr, or what forbids the size.
const char* fnStartDepthPcx(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight,
                            int iLevels, PCXOUT* pOut);

// Packs ulCount values of sBits bits (1 to 8, higher bits ignored) into
// pbLine as the pixel routines lay them out, most significant bit first,
// eight values at a time: (ulCount + 7) / 8 * sBits bytes are written, the
// bits after the last value 0.
void fnPackPixels(const std::uint8_t* abValues, std::uint32_t ulCount, std::int16_t sBits,
                  unsigned char* pbLine);

// The inverse: the ulCount values of sBits bits at pbLine, which holds
// (ulCount + 7) / 8 * sBits bytes.
void fnUnpackPixels(const unsigned char* pbLine, std::uint32_t ulCount, std::int16_t sBits,
                    std::uint8_t* abValues);

// Writes one row of ulWidth levels (each below iLevels).
void fnWriteLevelRow(PCXOUT* pOut, const std::uint8_t* abLevels);

// Writes what follows the last row (the palette block at 256 levels).
void fnFinishDepthPcx(PCXOUT* pOut);
