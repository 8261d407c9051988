// Helpers of the stereogram tests, written apart from the code under test:
// the geometry and the band worked out from their definitions, a decoder of
// coded 1-bit lines, a decoder of depth maps of every layout, and a check of
// a whole stereogram against its depth map.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "stereo/setup.h"
#include "support/test_support.h"

namespace synthsupport {

using DEPTHROWS = std::vector<std::vector<int>>;

// The stereogram's geometry for a depth map iInWidth wide of iInBits bits a
// pixel (planes merged) with the given settings.
struct REFGEOM {
  int iMinDepth = 0;
  int iMaxDepth = 0;
  int iSeperation = 0;
  int iBorder = 0;
  int iOutWidth = 0;
  int iOutBytes = 0;
  int iLMark = 0;
  int iRMark = 0;
};
REFGEOM fnRefGeometry(int iInWidth, int iInBits, int iSepFactor = 20, int iUseMinDepth = 0);

// The library's geometry record for a reference geometry and a depth map of
// iInWidth columns, iInHeight rows and iInBits bits per pixel.
STEREOGEOM fnToGeom(const REFGEOM& g, int iInWidth, int iInBits, int iInHeight);

// The column a copied column takes its value from.
int fnRefSource(const REFGEOM& g, int iInX, int iColour, bool fReverse);

// The ten band rows as strings of '0' and '1', drawn by the rule: row 0 all
// ones, rows 1 to 4 clear the pixels at distance 0 to 3 of both marks, rows
// 5 to 8 set those at distance 3 to 0 again, row 9 repeats row 8. Pixels
// outside the line are left out.
std::vector<std::string> fnRefBand(int iOutWidth, int iSeperation);

// The first iWidth bits of a line as '0' and '1'.
std::string fnBitsOf(const std::string& strLine, int iWidth);
// True when every bit of the line after the first iWidth is 0.
bool fnTailClear(const std::string& strLine, int iWidth);

// Lines of iBytes bytes each, every line coded by itself, as many as the
// data holds. fOk is false when the data ends inside a line or a run
// reaches past the end of a line.
struct CODEDLINES {
  bool fOk = false;
  std::vector<std::string> vLines;  // decoded bytes
  std::vector<std::string> vCodes;  // the coded bytes of each line
};
CODEDLINES fnDecodeLines(const std::string& strData, int iBytes);

// The colour numbers of a PCX file of any planes and bits, planes merged
// with plane 0 in the low-order bits.
struct DEPTHREAD {
  bool fOk = false;
  int iWidth = 0;
  int iHeight = 0;
  int iPlanes = 0;
  int iBits = 0;
  DEPTHROWS vRows;
};
DEPTHREAD fnReadDepthPcx(const std::string& strFile);

// Checks a stereogram against its depth rows: size, the band, and in every
// image line each copied column equal to its source, the right edge 1 and
// the bits after the last pixel 0, nothing after the last line. Returns ""
// or a description of the first fault.
std::string fnCheckStereogram(const testsupport::BITIMAGE& image, const DEPTHROWS& vDepth,
                              const REFGEOM& g, bool fReverse);

}  // namespace synthsupport
