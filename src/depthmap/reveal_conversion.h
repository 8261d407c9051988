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

// What is written (--raw aside): the depth as grey, nearer brighter; the
// depth as a lit surface; the two eyes' views of that surface in red and
// cyan, side by side for parallel viewing or for crossed viewing, or as an
// animated GIF that turns between them.
enum REVEALVIEW {
  REVEAL_VIEW_DEPTH,
  REVEAL_VIEW_RELIEF,
  REVEAL_VIEW_ANAGLYPH,
  REVEAL_VIEW_SIDE_BY_SIDE,
  REVEAL_VIEW_CROSSED_PAIR,
  REVEAL_VIEW_WIGGLE,
};
// Hundredths of a second each frame of the wiggle shows.
constexpr int REVEAL_WIGGLE_DELAY = 15;

// What a reveal is asked for.
struct REVEALSETTINGS {
  REVEALVIEW eView = REVEAL_VIEW_DEPTH;
  bool fRaw = false;
  // With fRaw: the distances in sixteenths of a pixel (16 D), refined
  // between whole pixels where the picture was read by similarity.
  bool fRawSixteenths = false;
  bool fCrossEyed = false;
  std::uint32_t ulMaxSide = PICTURE_MAX_SIDE;
  // The distances to search, 1 <= usMinD <= usMaxD below the width; 0: found
  // from the picture.
  std::uint16_t usMinD = 0;
  std::uint16_t usMaxD = 0;
  int iThreads = 0;  // threads to reveal with (0: every core)
  // When set, gets "key: value" lines: the range and where it came from, the
  // share of stretches that fit better than chance, the share of pixels
  // given a distance, or why the picture was refused.
  std::string* pstrVerbose = nullptr;
};
DMRESULT fnRevealToPng(std::FILE* pIn, std::FILE* pOut, const REVEALSETTINGS& settings);
