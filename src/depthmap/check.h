// depthmap check: what a stereogram holds and how comfortable it is to
// view, read through the reveal engine's survey and its rows of raw
// distances. See docs/stereogram.md for the measures and thresholds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "autostereo/geometry.h"
#include "depthmap/result.h"

// The tuning values of the verdict, each explained in docs/stereogram.md.
// Distances taken as the near and far repeats: these shares of the decoded
// pixels lie beyond them.
constexpr double CHECK_TAIL_SHARE = 0.01;
// A distance counts as a depth of its own when this share of the decoded
// pixels takes it.
constexpr double CHECK_DEPTH_SHARE = 0.0005;
// Echo stripes: ground beside nearer shapes repeats at the shape's distance
// this much more often than at the distances one pixel beside it; measured
// over at least CHECK_ECHO_PIXELS pixels.
constexpr double CHECK_ECHO_EXCESS = 0.04;
constexpr std::int64_t CHECK_ECHO_PIXELS = 2000;
// Two pixel values differ by at most this much in every channel to count
// as equal (lossy pictures).
constexpr std::int32_t CHECK_SAME_VALUE = 24;
// Too few dots per repeat: a near repeat shorter than this many pixels.
constexpr std::uint32_t CHECK_MIN_REPEAT = 40;
// Depth jumps too wide: neighbours whose distances differ by more than
// this share of the far repeat, on more than CHECK_JUMP_SHARE of the
// neighbouring decoded pairs.
constexpr double CHECK_JUMP_FRACTION = 0.25;
constexpr double CHECK_JUMP_SHARE = 0.001;
// With a map: a pixel carries its depth when its distance is within this
// many pixels of D(z).
constexpr double CHECK_MAP_WITHIN = 1.0;

struct CHECKOPTIONS {
  AUTOVIEW view;  // dpi, eye separation and depth of the viewing
};

// The report, as key: value lines; fFound false when the picture holds no
// stereogram (the lines then say so).
struct CHECKREPORT {
  bool fFound = false;
  std::string strLines;
};

// Checks the stereogram on pIn (a file that seeks), with the depth map on
// pMap when it is not nullptr (of the same size).
DMRESULT fnCheckStereogram(std::FILE* pIn, std::FILE* pMap, const CHECKOPTIONS& options,
                           CHECKREPORT* pReport);
