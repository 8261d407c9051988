// depthmap reveal: the repeat distances of a stereogram as a PNG, from one
// open stream to another.
#pragma once

#include <cstdint>
#include <cstdio>

#include "depthmap/result.h"
#include "picture/image_in.h"

// Writes the repeat distances of the stereogram on pIn (PCX, PNG, JPEG or
// netpbm) to pOut as a grey PNG of the same size: with fRaw 16-bit
// distances (0 where none is found), else an 8-bit view, nearer brighter:
// the shorter distance, or with fCrossEyed the longer. ulMaxSide bounds its
// width and height.
DMRESULT fnRevealToPng(std::FILE* pIn, std::FILE* pOut, bool fRaw,
                       std::uint32_t ulMaxSide = PICTURE_MAX_SIDE, bool fCrossEyed = false);
