// depthmap pcx: its options, its help and its run.
#include <cstring>
#include <string>

#include "depthmap/cli/command_support.h"
#include "depthmap/cli/commands.h"
#include "depthmap/conversions.h"

namespace {

// Parses the options into levels, checks the output's name, then converts. Each of the first two
// steps gives a status: 0 or more ends the command with that exit status, a negative one means go
// on. No file is handed to the conversion before both have passed.
int fnRunPcx(int argc, char** argv) {
  static const option aLong[] = {{"levels", required_argument, nullptr, 'l'},
                                 {"invert", no_argument, nullptr, 'i'},
                                 {"normalize", no_argument, nullptr, 'n'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  LEVELOPTIONS levels;
  const int iStatus = fnParseOptions(
      argc, argv, "l:inh", aLong,
      [&](int iOption, const char* szArg) { return fnLevelOption(iOption, szArg, &levels); });
  if (iStatus >= 0) return iStatus;
  // optind is getopt's index of the first argument that is no option, so INPUT is argv[optind] and
  // OUTPUT the one after it. It is only meaningful once fnParseOptions has run.
  const int iNameStatus = fnCheckOutputName("pcx", argv[optind + 1], {".pcx"});
  if (iNameStatus >= 0) return iNameStatus;
  // Normalizing needs one pass over the input to find its greys and another to convert it, so
  // fNormalize goes to fnReadTwice as well as, inside levels, to fnImageToPcx.
  return fnConvertFiles(argv[optind], argv[optind + 1], [&](std::FILE* pIn, std::FILE* pOut) {
    return fnReadTwice(pIn, levels.fNormalize,
                       [&](std::FILE* pFile) { return fnImageToPcx(pFile, pOut, levels); });
  });
}

}  // namespace

const SUBCOMMAND PCX_COMMAND = {
    "pcx", "pcx [--levels N] [--invert] [--normalize] INPUT OUTPUT",
    "  pcx     reads a depth map as PNG (grey, grey+alpha, RGB, RGBA or palette,\n"
    "          1 to 16 bits), JPEG (grey, colour or CMYK), GIF (first frame),\n"
    "          BMP (1 to 32 bits, RLE), WebP (lossy or lossless), TIFF (1 to 16\n"
    "          bits, or float), OpenEXR (the channel Y, Z, depth or R), or\n"
    "          netpbm PGM, PPM or PAM (maxval up to 65535), told by content;\n"
    "          bright is near (float depths 0 to 1, larger nearer, --invert for\n"
    "          distances; NaN, infinities and 1e10 the far plane).\n"
    "          Writes the PCX that depthdot reads: colour number = level.\n"
    "          --levels, --invert and --normalize as for stereogram.\n",
    fnRunPcx};
