// The two conversions of depthmap, from one open stream to another: a PNG,
// JPEG or netpbm depth map to the PCX depthdot reads, and a PCX (a depth map or a
// stereogram) to a grey PNG. Both work one row at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "depthmap/levels.h"
#include "depthmap/result.h"
#include "picture/image_in.h"

// Quantises the depth map on pIn to levels as options say and writes it to
// pOut as PCX. With fNormalize pIn is read twice, so it must seek.
DMRESULT fnImageToPcx(std::FILE* pIn, std::FILE* pOut, const LEVELOPTIONS& options,
                      std::uint32_t ulMaxSide = PICTURE_MAX_SIDE);

// The same with iLevels levels (a power of two from 2 to 256) over the
// whole range of greys, reversed when fInvert.
inline DMRESULT fnImageToPcx(std::FILE* pIn, std::FILE* pOut, int iLevels, bool fInvert,
                             std::uint32_t ulMaxSide = PICTURE_MAX_SIDE) {
  LEVELOPTIONS options;
  options.iLevels = iLevels;
  options.fInvert = fInvert;
  return fnImageToPcx(pIn, pOut, options, ulMaxSide);
}

// Writes the PCX on pIn to pOut as a grey PNG: grey = colour number * 255 /
// (2^bits - 1), rounded; an image of 1, 2, 4 or 8 bits a pixel becomes a PNG
// of that depth, any other an 8-bit PNG.
DMRESULT fnPcxToPng(std::FILE* pIn, std::FILE* pOut);
