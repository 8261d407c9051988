// The two conversions of depthmap, from one open stream to another: a PNG or
// netpbm depth map to the PCX depthdot reads, and a PCX (a depth map or a
// stereogram) to a grey PNG. Both work one row at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "depthmap/image_in.h"
#include "depthmap/result.h"

// Default number of depth levels of `depthmap pcx`.
constexpr int DEPTHMAP_DEFAULT_LEVELS = 16;

// Quantises the depth map on pIn to iLevels levels (a power of two from 2
// to 256), reversed when fInvert, and writes it to pOut as PCX.
DMRESULT fnImageToPcx(std::FILE* pIn, std::FILE* pOut, int iLevels, bool fInvert,
                      std::uint32_t ulMaxSide = DEPTHMAP_MAX_SIDE);

// Writes the PCX on pIn to pOut as a grey PNG: grey = colour number * 255 /
// (2^bits - 1), rounded; a 1-bit image becomes a 1-bit PNG.
DMRESULT fnPcxToPng(std::FILE* pIn, std::FILE* pOut);
