#include "depthmap/depthdot_limit.h"

#include "picture/pcx_out.h"
#include "stereo/setup.h"

namespace {

bool fnConverts(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels) {
  STEREOGEOM geom{};
  PCXHEADER fhOut{};
  return fnSetupGeometry(fnDepthPcxHeader(ulWidth, ulHeight, iLevels), STEREOSETTINGS{}, &geom,
                         &fhOut) == nullptr;
}

// Widest PCX written at iLevels levels.
std::uint32_t fnMaxPcxWidth(int iLevels) { return iLevels == 256 ? INT16_MAX - 1 : INT16_MAX; }

}  // namespace

std::uint32_t fnDepthdotMaxWidth(int iLevels) {
  // The stereogram grows with the map's width: the last width that converts
  // is found by halving.
  std::uint32_t ulGood = 0;
  std::uint32_t ulBad = fnMaxPcxWidth(iLevels) + 1;
  while (ulBad - ulGood > 1) {
    const std::uint32_t ulMid = ulGood + (ulBad - ulGood) / 2;
    (fnConverts(ulMid, 1, iLevels) ? ulGood : ulBad) = ulMid;
  }
  return ulGood;
}

std::uint32_t fnDepthdotMaxHeight() { return INT16_MAX - STEREO_BAND_ROWS; }

std::string fnDepthdotWarning(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels) {
  if (fnConverts(ulWidth, ulHeight, iLevels)) return "";
  const std::uint32_t ulMaxWidth = fnDepthdotMaxWidth(iLevels);
  if (ulWidth > ulMaxWidth) {
    return "wider than depthdot converts with its default settings (" + std::to_string(ulMaxWidth) +
           " columns at most at " + std::to_string(iLevels) + " levels)";
  }
  return "taller than depthdot converts (" + std::to_string(fnDepthdotMaxHeight()) +
         " rows at most)";
}
