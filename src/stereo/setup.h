// Conversion set-up: validates the depth map's header against the settings
// and derives the stereogram's geometry and header.
#pragma once

#include <cstdint>

#include "pcx/pcx_header.h"
#include "stereo/settings.h"

// The geometry that the set-up derives and the synthesis reads.
struct STEREOGEOM {
  std::int16_t sInWidth;       // columns of the depth map
  std::int16_t sInHeight;      // rows of the depth map
  std::int16_t sInBits2Pixel;  // bits of one depth value, planes merged (1 to 8)
  std::int16_t sMinDepth;      // depth offset per colour step, in output pixels
  std::int16_t sMaxDepth;      // largest depth offset
  std::int16_t sSeperation;    // base separation
  std::int16_t sBorder;        // width of the random strip at the left
  std::int16_t sOutWidth;      // columns of the stereogram, always even
  std::int16_t sOutHeight;     // rows of the stereogram: the band and the image
};

// Rows of the alignment-mark band above the image.
constexpr int STEREO_BAND_ROWS = 10;
// Largest output width whose bytes per line, (width + 7) / 8, fit in 16 bits.
constexpr int STEREO_MAX_OUT_WIDTH = 32760;

// Checks fhInFile with the given settings and, when it can be converted,
// fills *pGeom and *pfhOutFile. Returns nullptr on success, otherwise the
// line to print for the refusal.
const char* fnSetupGeometry(const PCXHEADER& fhInFile, const STEREOSETTINGS& settings,
                            STEREOGEOM* pGeom, PCXHEADER* pfhOutFile);

// The same with depthdot's own settings as its command line left them.
inline const char* fnSetupGeometry(const PCXHEADER& fhInFile, STEREOGEOM* pGeom,
                                   PCXHEADER* pfhOutFile) {
  return fnSetupGeometry(fhInFile, STEREOSETTINGS{sSepFactor, sUseMinDepth}, pGeom, pfhOutFile);
}
