// What the line copy's files share: the copy of one line for a width of a
// depth value, given where each depth's source lies and the shortest repeat
// distance, and the bitwise copy of a run of one depth.
#pragma once

#include <cstdint>

#include "simd/simd_path.h"
#include "stereo/setup.h"

// Copies every input column of a line from its source: asSource[colour] is
// the distance of the source column to the right of the input column, and
// no source lies fewer than sMinDistance columns left of its target.
using PFNCOPYLINE = void (*)(const unsigned char* abInputBuf, unsigned char* abOutBuf,
                             const STEREOGEOM& geom, const std::int16_t* asSource,
                             std::int16_t sMinDistance);

// The copy for depth values of sBits bits (1 to 7), packed in the line, on
// the path ePath.
PFNCOPYLINE fnPackedLineCopy(std::int16_t sBits, SIMDPATH ePath);

// The copy for 8-bit depth values on the path ePath.
PFNCOPYLINE fnByteLineCopy(SIMDPATH ePath);

// Copies output columns lT to lT + lCount - 1 from the columns lDistance
// (at least 1) to their left, as a run of one depth does: whole bytes at a
// time where the distance allows, the columns around them in pieces.
void fnCopyRunAligned(unsigned char* abOutBuf, std::int32_t lT, std::int32_t lCount,
                      std::int32_t lDistance);
