// depthmap reveal: its options, its help and its run.
#include <cstdio>
#include <cstring>
#include <string>

#include "depthmap/cli/command_support.h"
#include "depthmap/cli/commands.h"
#include "depthmap/reveal_conversion.h"
#include "picture/image_in.h"

namespace {

// "MIN-MAX", two whole numbers from 1 to 65535, MIN not above MAX.
bool fnParseRange(const char* szArg, REVEALSETTINGS* pSettings) {
  // Splits at the first dash: "64-128" gives "64" and "128". A second dash stays in the right-hand
  // part and is left for fnParseNumber to judge.
  const char* pchDash = std::strchr(szArg, '-');
  if (pchDash == nullptr) return false;
  const std::string strMin(szArg, static_cast<std::size_t>(pchDash - szArg));
  long long llMin = 0;
  long long llMax = 0;
  // Both ends go into locals first, so a bad range leaves *pSettings as it was. Equal ends pass:
  // "80-80" searches one distance.
  if (!fnParseNumber(strMin.c_str(), 1, 65535, &llMin) ||
      !fnParseNumber(pchDash + 1, 1, 65535, &llMax) || llMin > llMax) {
    return false;
  }
  // The casts lose nothing, since both values were held to 65535, the largest a 16-bit field
  // takes.
  pSettings->usMinD = static_cast<std::uint16_t>(llMin);
  pSettings->usMaxD = static_cast<std::uint16_t>(llMax);
  return true;
}

// The view named szArg, or false.
bool fnParseView(const char* szArg, REVEALVIEW* peView) {
  static const struct {
    const char* szName;
    REVEALVIEW eView;
  } aViews[] = {{"depth", REVEAL_VIEW_DEPTH},
                {"relief", REVEAL_VIEW_RELIEF},
                {"anaglyph", REVEAL_VIEW_ANAGLYPH},
                {"side-by-side", REVEAL_VIEW_SIDE_BY_SIDE},
                {"crossed-pair", REVEAL_VIEW_CROSSED_PAIR},
                {"wiggle", REVEAL_VIEW_WIGGLE}};
  // Names must match whole and in lower case; an abbreviation such as "side" is refused. *peView
  // is written only on a match, so a refused name leaves the caller's view alone.
  for (const auto& view : aViews) {
    if (std::strcmp(szArg, view.szName) == 0) {
      *peView = view.eView;
      return true;
    }
  }
  return false;
}

// Collects the options in settings, tests the combinations that no single option can judge, then
// converts and prints the report. A status of 0 or more at any check ends the command before the
// conversion.
int fnRunReveal(int argc, char** argv) {
  // 'S' is missing from the short option string below, so --raw-subpixel has a long form only; its
  // code just has to differ from the others in this table.
  static const option aLong[] = {{"raw", no_argument, nullptr, 'r'},
                                 {"raw-subpixel", no_argument, nullptr, 'S'},
                                 {"cross-eyed", no_argument, nullptr, 'x'},
                                 {"range", required_argument, nullptr, 'R'},
                                 {"verbose", no_argument, nullptr, 'v'},
                                 {"view", required_argument, nullptr, 'V'},
                                 {"threads", required_argument, nullptr, 'T'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  REVEALSETTINGS settings;
  settings.ulMaxSide = PICTURE_MAX_SIDE;
  bool fVerbose = false;
  // The handler returns -1 for an option it has taken and the status of fnUsageError for a bad
  // value. Options are stored as they come, so a repeated --range or --view overrides the earlier
  // one.
  const int iStatus =
      fnParseOptions(argc, argv, "rxR:vV:T:h", aLong, [&](int iOption, const char* szArg) {
        switch (iOption) {
          case 'r':
            settings.fRaw = true;
            return -1;
          case 'S':
            // Sixteenths are a finer kind of raw output, so fRaw is set too and the check against
            // --view covers both options. A distance of 80.5 pixels is written as 80.5 * 16 =
            // 1288.
            settings.fRaw = true;
            settings.fRawSixteenths = true;
            return -1;
          case 'x':
            settings.fCrossEyed = true;
            return -1;
          case 'v':
            fVerbose = true;
            return -1;
          // The braces give llThreads a scope of its own; without them the later case labels would
          // jump past its initialisation, which C++ forbids.
          case 'T': {
            long long llThreads = 0;
            if (fnParseNumber(szArg, 1, 1024, &llThreads)) {
              settings.iThreads = static_cast<int>(llThreads);
              return -1;
            }
            return fnUsageError(std::string("reveal: --threads wants a number from 1 to 1024: ") +
                                szArg);
          }
          case 'V':
            if (fnParseView(szArg, &settings.eView)) return -1;
            return fnUsageError(std::string("reveal: --view wants depth, relief, anaglyph, "
                                            "side-by-side, crossed-pair or wiggle: ") +
                                szArg);
          // This branch serves 'R'. A new option needs a case of its own above, or its argument
          // would be parsed as a range.
          default:
            if (fnParseRange(szArg, &settings)) return -1;
            return fnUsageError(
                std::string("reveal: --range wants MIN-MAX, two distances from 1 to "
                            "65535, the first not above the second: ") +
                szArg);
        }
      });
  if (iStatus >= 0) return iStatus;
  // Tested after parsing so that the order of --raw and --view does not matter. An explicit
  // "--view depth" beside --raw passes, because it equals the view tested for here.
  if (settings.fRaw && settings.eView != REVEAL_VIEW_DEPTH) {
    return fnUsageError(
        "reveal: --raw and --raw-subpixel write the distances themselves, not a --view");
  }
  // The wiggle is a GIF, every other output a PNG.
  const int iNameStatus =
      settings.eView == REVEAL_VIEW_WIGGLE
          ? fnCheckOutputName("reveal --view wiggle", argv[optind + 1], {".gif"})
          : fnCheckOutputName("reveal", argv[optind + 1], {".png"});
  if (iNameStatus >= 0) return iNameStatus;
  std::string strVerbose;
  // settings holds only a pointer, so strVerbose has to live until fnConvertFiles has returned.
  if (fVerbose) settings.pstrVerbose = &strVerbose;
  const int iExit = fnConvertFiles(
      argv[optind], argv[optind + 1],
      [&](std::FILE* pIn, std::FILE* pOut) { return fnRevealToPng(pIn, pOut, settings); });
  // Printed whatever iExit is, so that the reason for a refused picture is shown too. Without
  // --verbose nothing was given the string's address; it is still empty and prints nothing.
  std::fputs(strVerbose.c_str(), stderr);
  return iExit;
}

}  // namespace

const SUBCOMMAND REVEAL_COMMAND = {
    "reveal",
    "reveal [--raw | --raw-subpixel | --view KIND] [--cross-eyed] [--range MIN-MAX] [--verbose] "
    "[--threads N] INPUT OUTPUT",
    "  reveal  reads a random-dot stereogram (PCX, PNG, JPEG, GIF, BMP, WebP,\n"
    "          TIFF, OpenEXR, PGM, PPM or PAM) and writes the shape it hides as\n"
    "          a grey PNG of its size, nearer brighter.\n"
    "            -r, --raw       a 16-bit PNG of each pixel's repeat distance\n"
    "                            instead (0 where none is found)\n"
    "                --raw-subpixel  the same in sixteenths of a pixel (16 times\n"
    "                            the distance), between whole pixels where the\n"
    "                            picture is rescaled or oversampled\n"
    "            -x, --cross-eyed  a picture for cross-eyed viewing: the\n"
    "                            longer distance shown nearer\n"
    "            -R, --range MIN-MAX  search these repeat distances (in pixels)\n"
    "                            instead of the range found in the picture\n"
    "            -V, --view KIND  depth (the default), relief (the depth as a lit\n"
    "                            surface), anaglyph (red-cyan), side-by-side\n"
    "                            (a pair for parallel viewing), crossed-pair,\n"
    "                            or wiggle (an animated GIF between the two views)\n"
    "            -v, --verbose   tell on standard error, as \"key: value\" lines,\n"
    "                            the range found, the share of the picture that\n"
    "                            fits it, or why the picture was refused\n"
    "            -T, --threads N  share the work among N threads (all cores by\n"
    "                            default; the result is the same)\n",
    fnRunReveal};
