// Helpers of the reveal tests and of the reveal quality benchmark: the depth
// maps, a depthdot stereogram of one made in memory with its true repeat
// distances, the reveal of a whole picture, and the quality figures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reveal/exact.h"
#include "support/test_support.h"

namespace revealsupport {

using PIXELROWS = std::vector<std::vector<std::uint32_t>>;
using DROWS = std::vector<std::vector<int>>;

// A named depth map with the settings of its conversion.
struct REVEALMAP {
  std::string strName;
  int iWidth = 0;
  int iHeight = 0;
  int iPlanes = 1;
  int iBits = 1;
  std::function<int(int iX, int iY)> fnColour;
  bool fReverse = false;
  int iUseMinDepth = 0;
  bool fSmooth = false;  // judged by the smooth-surface figure
};

// The maps of the quality goal at iWidth x iHeight: 2 levels (shapes),
// 4 levels (steps, reversed), 16 levels (text), the 256-level hemisphere;
// and a map of the ground alone.
std::vector<REVEALMAP> fnRevealMaps(int iWidth, int iHeight);

// A hemisphere of 16 levels on the ground, "Dome16".
REVEALMAP fnDome16Map(int iWidth, int iHeight);

// The map as the tests' PCX writer takes it.
testsupport::DEPTHMAP fnMapOf(const REVEALMAP& m);

// A depthdot stereogram of a map: its pixels (0 or 1) and the true
// repeat distance of every pixel (0 in the band, the random strip and the
// right edge).
struct STEREOGRAM {
  bool fOk = false;
  int iWidth = 0;
  int iHeight = 0;
  int iSeperation = 0;
  int iBorder = 0;  // columns of the random strip
  PIXELROWS vPixels;
  DROWS vTrueD;
};
STEREOGRAM fnDepthdotStereogram(const REVEALMAP& m);

// Survey and reveal of a whole picture held in memory.
struct REVEALED {
  REVEALRANGE range{0, 0, 0, 0};
  DROWS vD;
  bool fInOrder = true;  // rows came out once each, in order
};
REVEALED fnReveal(const PIXELROWS& vPixels, int iWidth);

// Shares of pixels, by the true distances of their 5 x 5 neighbourhood
// (inside the picture and all of them non-zero).
struct QUALITY {
  long lFlat = 0;         // one depth in the neighbourhood
  double dFlatExact = 0;  // ... with the exact D
  long lEdge = 0;         // more than one depth
  double dEdgeExact = 0;
  long lSmooth = 0;        // depths within 3 of each other
  double dSmoothNear = 0;  // ... within 1 of the true D
};
QUALITY fnQuality(const DROWS& vTrue, const DROWS& vFound);

// The distances found, grouped by the map's level under each pixel's pair
// (the column D / 2 to its left, as pamstereogram pairs them); pixels with
// none found or a pair outside the picture are left out.
std::vector<std::vector<int>> fnDistancesByLevel(const REVEALED& revealed, const REVEALMAP& m,
                                                 int iLevels);

// The map as a binary PGM, colour numbers stretched to levels 0 to 255.
std::string fnPgmOf(const REVEALMAP& m);

// A PBM (P4) or PAM (P7, one channel) file's pixels; fOk false otherwise.
struct PNMREAD {
  bool fOk = false;
  int iWidth = 0;
  int iHeight = 0;
  PIXELROWS vPixels;
};
PNMREAD fnReadPbm(const std::string& strFile);

}  // namespace revealsupport
