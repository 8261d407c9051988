// The two conversions of depthmap, from one open stream to another: a PNG or
// netpbm depth map to the PCX depthdot reads, and a PCX (a depth map or a
// stereogram) to a grey PNG. Both work one row at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "depthmap/image_in.h"

// Default number of depth levels of `depthmap pcx`.
constexpr int DEPTHMAP_DEFAULT_LEVELS = 16;

enum DMSTATUS { DM_OK, DM_BAD_INPUT, DM_BAD_OUTPUT };

struct DMRESULT {
  DMSTATUS status = DM_OK;
  std::string strWhat;     // what went wrong, when status is not DM_OK
  std::string strWarning;  // something the user should know of a success
};

// Quantises the depth map on pIn to iLevels levels (a power of two from 2
// to 256), reversed when fInvert, and writes it to pOut as PCX.
DMRESULT fnImageToPcx(std::FILE* pIn, std::FILE* pOut, int iLevels, bool fInvert,
                      std::uint32_t ulMaxSide = DEPTHMAP_MAX_SIDE);

// Writes the PCX on pIn to pOut as a grey PNG: grey = colour number * 255 /
// (2^bits - 1), rounded; a 1-bit image becomes a 1-bit PNG.
DMRESULT fnPcxToPng(std::FILE* pIn, std::FILE* pOut);

// Writes the repeat distances of the stereogram on pIn (PCX, PNG or netpbm)
// to pOut as a grey PNG of the same size: with fRaw 16-bit distances (0
// where none is found), else an 8-bit view, nearer (shorter) brighter.
// ulMaxSide bounds its width and height.
DMRESULT fnRevealToPng(std::FILE* pIn, std::FILE* pOut, bool fRaw,
                       std::uint32_t ulMaxSide = DEPTHMAP_MAX_SIDE);
