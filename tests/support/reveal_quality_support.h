// Helpers of the reveal quality test: pictures in netpbm files (as Pillow
// and pamstereogram write them), the reveal of a picture held in memory with
// options, the true distances of pamstereogram's and of rescaled pictures,
// and the shares the quality bars are about.
#pragma once

#include <string>
#include <vector>

#include "reveal/reveal.h"
#include "support/reveal_support.h"

namespace revealquality {

using revealsupport::DROWS;
using revealsupport::PIXELROWS;

// A PGM or PPM (P5/P6, maxval 255) or a PAM (P7, 1 or 3 channels, maxval
// 255): grey levels, or red << 16 | green << 8 | blue.
struct PICTURE {
  bool fOk = false;
  int iWidth = 0;
  int iHeight = 0;
  REVEALPIXEL ePixel = REVEAL_PIXEL_LEVEL;
  PIXELROWS vPixels;
};
PICTURE fnReadNetpbm(const std::string& strFile);

// Grey pixels (0 .. 255) as a binary PGM.
std::string fnPgmOfPixels(const PIXELROWS& vPixels, int iWidth);

// Survey and reveal with options; the rows come out in order.
struct REVEALEDPIC {
  REVEALRANGE range{0, 0, 0, 0};
  DROWS vD;
};
REVEALEDPIC fnRevealPicture(const PICTURE& pic, const REVEALOPTIONS& options = REVEALOPTIONS{});

// The true distances of a picture rescaled by dFactor from one whose true
// distances are vTrue: each pixel's source pixel's distance times dFactor,
// rounded.
DROWS fnScaledTruth(const DROWS& vTrue, double dFactor, int iWidth, int iHeight);

// pamstereogram's true distances: for each level of the map (fnLevel(x, y)
// from 0 to iLevels - 1), the distance at which the clean picture repeats
// exactly where the pair is centred on that level; then each pixel x takes
// the distance of the level at x - D / 2. 0 where no level fits alone.
DROWS fnCentredTruth(const PICTURE& clean, int iLevels,
                     const std::function<int(int iX, int iY)>& fnLevel);

// Of the pixels whose 5 x 5 neighbourhood has one true distance (non-zero),
// the share found within iTolerance of it; plIn gets their number.
double fnShareWithin(const DROWS& vTrue, const DROWS& vFound, int iTolerance, long* plIn);

// Of the pixels near a depth edge (a true distance, but not one alone in
// their 5 x 5 neighbourhood), the share found within iTolerance of it.
double fnShareOnEdges(const DROWS& vTrue, const DROWS& vFound, int iTolerance);

// The share of all pixels given a distance.
double fnShareGiven(const DROWS& vFound);

}  // namespace revealquality
