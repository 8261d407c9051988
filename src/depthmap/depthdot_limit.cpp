/*
 * Decides whether a depth map of a given size can become a stereogram by running the geometry
 * setup on a made-up PCX header, so no pixels are needed. A null return from that setup means
 * success, and both the yes/no test and the width query rest on it. Limits and advice come from
 * repeating the query with other widths or settings until the answer changes. No state is kept
 * between calls.
 */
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
  // Neither end is tested: ulBad starts one past the widest PCX (32767 at 256 levels, otherwise
  // 32768) and ulGood at 0, so 0 comes back when no width converts. The search relies on every
  // width above a refused one being refused too. With 0 and 32768 the first probe is 16384. Height
  // 1 keeps the row limit out of the answer.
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
  // Width is checked first, so a map both too wide and too tall is reported as too wide; any other
  // refusal is put down to height.
  if (ulWidth > ulMaxWidth) {
    return "wider than depthdot converts with its default settings (" + std::to_string(ulMaxWidth) +
           " columns at most at " + std::to_string(iLevels) + " levels)";
  }
  return "taller than depthdot converts (" + std::to_string(fnDepthdotMaxHeight()) +
         " rows at most)";
}

std::uint32_t fnStereogramWidth(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels,
                                const STEREOSETTINGS& settings) {
  STEREOGEOM geom{};
  PCXHEADER fhOut{};
  if (fnSetupGeometry(fnDepthPcxHeader(ulWidth, ulHeight, iLevels), settings, &geom, &fhOut) !=
      nullptr) {
    // Callers read 0 as "refused", so the setup's own message is dropped here.
    return 0;
  }
  return static_cast<std::uint32_t>(geom.sOutWidth);
}

std::string fnStereogramRefusal(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels,
                                const STEREOSETTINGS& settings) {
  if (fnStereogramWidth(ulWidth, ulHeight, iLevels, settings) > 0) return "";
  // Height comes before the settings are tried, since the row limit doesn't depend on them.
  if (ulHeight > fnDepthdotMaxHeight()) {
    return std::to_string(ulHeight) + " rows are too tall for a stereogram (" +
           std::to_string(fnDepthdotMaxHeight()) + " at most)";
  }
  const std::string strMap =
      "a map of " + std::to_string(ulWidth) + " columns at " + std::to_string(iLevels) + " levels";
  // The widest setting that fits, each tried alone (a few thousand steps
  // of arithmetic): a larger depth step widens the picture, and so does a
  // smaller separation factor.
  if (settings.sUseMinDepth > 0) {
    // Counting down from just below the current step makes the first fit the largest one: from 20,
    // if 19 and 18 fail and 17 fits, the advice is 17.
    for (std::int32_t lStep = settings.sUseMinDepth - 1; lStep >= 1; --lStep) {
      STEREOSETTINGS tried = settings;
      tried.sUseMinDepth = static_cast<std::int16_t>(lStep);
      if (fnStereogramWidth(ulWidth, ulHeight, iLevels, tried) > 0) {
        return "--depth-step " + std::to_string(settings.sUseMinDepth) + " leaves no room for " +
               strMap + ": lower it to " + std::to_string(lStep) + " or less";
      }
    }
  }
  // At depthdot's own factor the map itself is too wide; another factor
  // the user gave is told how far to move.
  const bool fOwnFactor = settings.sSepFactor == STEREOSETTINGS{}.sSepFactor;
  // The 32-bit counter can pass INT16_MAX and end the loop, which a 16-bit one could not. Counting
  // up finds the smallest larger factor that fits.
  for (std::int32_t lFactor = settings.sSepFactor + 1; !fOwnFactor && lFactor <= INT16_MAX;
       ++lFactor) {
    STEREOSETTINGS tried = settings;
    tried.sSepFactor = static_cast<std::int16_t>(lFactor);
    if (fnStereogramWidth(ulWidth, ulHeight, iLevels, tried) > 0) {
      return "--separation-factor " + std::to_string(settings.sSepFactor) + " leaves no room for " +
             strMap + ": raise it to " + std::to_string(lFactor) + " or more";
    }
  }
  return std::to_string(ulWidth) + " columns are too wide for a stereogram at these settings (" +
         std::to_string(fnDepthdotMaxWidth(iLevels)) + " at most)";
}

std::string fnWideStereogramWarning(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels,
                                    const STEREOSETTINGS& settings) {
  const std::uint32_t ulOut = fnStereogramWidth(ulWidth, ulHeight, iLevels, settings);
  // A refused map has ulOut 0 and leaves here without a warning. The second query uses default
  // settings: 20000 columns against 10000 by default warns, but against 17000 it doesn't, as the
  // map itself is then too wide.
  if (ulOut <= DEPTHMAP_WIDE_OUTPUT ||
      fnStereogramWidth(ulWidth, ulHeight, iLevels, STEREOSETTINGS{}) > DEPTHMAP_WIDE_OUTPUT) {
    return "";
  }
  return "the stereogram is " + std::to_string(ulOut) + " columns wide for a map of " +
         std::to_string(ulWidth) + ", because of --depth-step or --separation-factor (few " +
         "programs show more than " + std::to_string(DEPTHMAP_WIDE_OUTPUT) + " columns whole)";
}
