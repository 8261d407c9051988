// A depth map to the stereogram of src/autostereo: the map read at its full
// precision as nearness, rows made in bands on several threads, written as
// PNG, JPEG or (black and white) PCX as they come. The picture has the
// map's size and is the same at every thread count.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "autostereo/autostereo.h"
#include "depthmap/result.h"
#include "picture/image_in.h"

enum AUTOFORMAT { AUTO_FORMAT_PNG, AUTO_FORMAT_JPEG, AUTO_FORMAT_PCX };

struct AUTOSTEREOGRAMOPTIONS {
  AUTOOPTIONS engine;       // geometry, dots, guides, seed
  bool fInvert = false;     // --invert: dark is near
  bool fNormalize = false;  // --normalize: the greys used span the depth
  AUTOFORMAT eFormat = AUTO_FORMAT_PNG;
  int iQuality = 90;       // --quality, for JPEG
  std::string strPattern;  // --pattern: the tile picture's file
  unsigned uThreads = 0;   // threads making rows; 0: one a core
};

// Makes the stereogram of the depth map on pIn (any picture depthmap
// reads) on pOut. With fNormalize pIn is read twice, so it must seek.
DMRESULT fnImageToAutostereogram(std::FILE* pIn, std::FILE* pOut,
                                 const AUTOSTEREOGRAMOPTIONS& options,
                                 const PICTURELIMITS& limits = PICTURELIMITS{});

// Reads the tile picture on pIn as RGB. False with *pstrError set.
bool fnReadPattern(std::FILE* pIn, const PICTURELIMITS& limits, AUTOPATTERN* pPattern,
                   std::string* pstrError);
