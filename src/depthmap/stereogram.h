// A depth map straight to its stereogram, in one pass and in this process:
// the levels `depthmap pcx` would write (or a PCX's own colour numbers) go
// row by row through depthdot's own geometry and synthesis, and out as a
// 1-bit PNG or as depthdot's PCX. For the same levels, settings and seed the
// picture is bit for bit the one depthdot makes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "depthmap/conversions.h"
#include "depthmap/levels.h"
#include "depthmap/result.h"
#include "stereo/settings.h"

struct STEREOGRAMOPTIONS {
  LEVELOPTIONS levels;                                      // --levels, --invert, --normalize
  std::int16_t sDepthStep = STEREOSETTINGS{}.sUseMinDepth;  // --depth-step: depthdot's -m
  std::int16_t sSepFactor = STEREOSETTINGS{}.sSepFactor;    // --separation-factor: -s
  bool fReverse = false;                                    // --reverse: depthdot's -r
  bool fSeeded = false;                                     // --seed given
  std::uint64_t ullSeed = 0;  // --seed: the clock reading, in seconds, of the dots
  bool fPcx = false;          // depthdot's PCX instead of a 1-bit PNG
};

// Makes the stereogram of the depth map on pIn (PNG, JPEG, netpbm, or a PCX
// read by colour number) on pOut. With fNormalize pIn is read twice, so it
// must seek. ulMaxSide bounds the map's width and height.
DMRESULT fnImageToStereogram(std::FILE* pIn, std::FILE* pOut, const STEREOGRAMOPTIONS& options,
                             std::uint32_t ulMaxSide = PICTURE_MAX_SIDE);
