// depthmap reveal: its options, its help and its run.
#include <cstring>
#include <string>

#include "depthmap/cli/command_support.h"
#include "depthmap/cli/commands.h"
#include "depthmap/reveal_conversion.h"
#include "picture/image_in.h"

namespace {

int fnRunReveal(int argc, char** argv) {
  static const option aLong[] = {{"raw", no_argument, nullptr, 'r'},
                                 {"cross-eyed", no_argument, nullptr, 'x'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  bool fRaw = false;
  bool fCrossEyed = false;
  const int iStatus = fnParseOptions(argc, argv, "rxh", aLong, [&](int iOption, const char*) {
    (iOption == 'r' ? fRaw : fCrossEyed) = true;
    return -1;
  });
  if (iStatus >= 0) return iStatus;
  return fnConvertFiles(argv[optind], argv[optind + 1], [&](std::FILE* pIn, std::FILE* pOut) {
    return fnRevealToPng(pIn, pOut, fRaw, PICTURE_MAX_SIDE, fCrossEyed);
  });
}

}  // namespace

const SUBCOMMAND REVEAL_COMMAND = {
    "reveal", "reveal [--raw] [--cross-eyed] INPUT OUTPUT",
    "  reveal  reads a random-dot stereogram (PCX, PNG, JPEG, GIF, BMP, WebP, PGM,\n"
    "          PPM or PAM) and writes the shape it hides as a grey PNG of its size,\n"
    "          nearer brighter.\n"
    "            -r, --raw       a 16-bit PNG of each pixel's repeat distance\n"
    "                            instead (0 where none is found)\n"
    "            -x, --cross-eyed  a picture for cross-eyed viewing: the\n"
    "                            longer distance shown nearer\n",
    fnRunReveal};
