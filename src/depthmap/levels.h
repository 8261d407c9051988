// From brightness to depth level: the table every row goes through, and the
// range of greys a map really uses, for --normalize.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Default number of depth levels.
constexpr int DEPTHMAP_DEFAULT_LEVELS = 16;

// How greys become levels.
struct LEVELOPTIONS {
  int iLevels = DEPTHMAP_DEFAULT_LEVELS;  // a power of two from 2 to 256
  bool fInvert = false;                   // dark is near
  bool fNormalize = false;  // the darkest grey used is level 0, the brightest the top level
};

// The lowest and highest brightness of the whole image on pIn, read to its
// end (a float map: 0 and 65535, or 0 and 0 when flat); ulMaxSide bounds
// its size. False with *pstrError set when it cannot be read.
bool fnBrightnessRange(std::FILE* pIn, std::uint32_t ulMaxSide, std::uint32_t* pulLow,
                       std::uint32_t* pulHigh, std::string* pstrError);

// The level of every brightness 0 to ulMaxval: the greys ulLow to ulHigh
// spread over the levels, rounded to the nearest (those outside clamped;
// all level 0 when ulHigh is not above ulLow), reversed with fInvert.
std::vector<std::uint8_t> fnLevelTable(std::uint32_t ulMaxval, std::uint32_t ulLow,
                                       std::uint32_t ulHigh, const LEVELOPTIONS& options);

struct IMAGEIN;
// Opens the map on pIn for its depths: with fNormalize it is read once for
// the range of brightness it has (*pulLow to *pulHigh), then again from the
// start (pIn must seek); without, the range is 0 to its maxval. A float
// map's depths are set to become brightness over all of that range (see
// fnOpenLevels), its far plane the far end whether fInvert or not.
struct PICTURELIMITS;
bool fnOpenDepthImage(std::FILE* pIn, bool fNormalize, bool fInvert, const PICTURELIMITS& limits,
                      IMAGEIN* pImage, std::uint32_t* pulLow, std::uint32_t* pulHigh,
                      std::string* pstrError);

// Opens the image on pIn for its levels: with fNormalize it is read once for
// its range and then again from the start (pIn must seek). Fills *pvbTable.
// A float map's depths must lie in 0 to 1 unless fNormalize spreads the
// range found (the far plane left out); the far plane is level 0, inverted
// or not.
bool fnOpenLevels(std::FILE* pIn, const LEVELOPTIONS& options, std::uint32_t ulMaxSide,
                  IMAGEIN* pImage, std::vector<std::uint8_t>* pvbTable, std::string* pstrError);

// Reads the next row of *pImage into abLevels as levels through vbTable;
// pusBrightness holds a row of brightness on the way. False with *pstrError
// set when the row cannot be read.
bool fnReadLevelRow(IMAGEIN* pImage, const std::vector<std::uint8_t>& vbTable,
                    std::uint16_t* pusBrightness, std::uint8_t* abLevels, std::string* pstrError);

// What the user should know of a map that uses iUsed of its levels: that it
// is flat (one level, so no shape shows and --normalize cannot help), or
// that it uses a quarter or fewer (try --normalize, when not given); ""
// otherwise.
std::string fnLevelsUsedWarning(int iUsed, const LEVELOPTIONS& options);
