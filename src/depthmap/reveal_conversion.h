// depthmap reveal: the repeat distances of a stereogram as a PNG, from one
// open stream to another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "depthmap/result.h"
#include "picture/image_in.h"

// Writes the repeat distances of the stereogram on pIn (PCX, PNG, JPEG or
// netpbm) to pOut as a grey PNG of the same size: with fRaw 16-bit
// distances (0 where none is found), else an 8-bit view, nearer brighter:
// the shorter distance, or with fCrossEyed the longer. ulMaxSide bounds its
// width and height.
DMRESULT fnRevealToPng(std::FILE* pIn, std::FILE* pOut, bool fRaw,
                       std::uint32_t ulMaxSide = PICTURE_MAX_SIDE, bool fCrossEyed = false);

// What a reveal is asked for.
struct REVEALSETTINGS {
  bool fRaw = false;
  bool fCrossEyed = false;
  std::uint32_t ulMaxSide = PICTURE_MAX_SIDE;
  // The distances to search, 1 <= usMinD <= usMaxD below the width; 0: found
  // from the picture.
  std::uint16_t usMinD = 0;
  std::uint16_t usMaxD = 0;
  // When set, gets "key: value" lines: the range and where it came from, the
  // share of stretches that fit better than chance, the share of pixels
  // given a distance, or why the picture was refused.
  std::string* pstrVerbose = nullptr;
};
DMRESULT fnRevealToPng(std::FILE* pIn, std::FILE* pOut, const REVEALSETTINGS& settings);
