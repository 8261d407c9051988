// depthmap stereogram: its options, its help and its run.
#include <cstring>
#include <string>

#include "depthmap/cli/command_support.h"
#include "depthmap/cli/commands.h"
#include "depthmap/stereogram.h"

namespace {

int fnRunStereogram(int argc, char** argv) {
  enum { OPTION_SEED = 256 };
  static const option aLong[] = {{"levels", required_argument, nullptr, 'l'},
                                 {"invert", no_argument, nullptr, 'i'},
                                 {"normalize", no_argument, nullptr, 'n'},
                                 {"depth-step", required_argument, nullptr, 'm'},
                                 {"separation-factor", required_argument, nullptr, 's'},
                                 {"reverse", no_argument, nullptr, 'r'},
                                 {"seed", required_argument, nullptr, OPTION_SEED},
                                 {"format", required_argument, nullptr, 'f'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  STEREOGRAMOPTIONS options;
  const char* szFormat = nullptr;
  const int iStatus =
      fnParseOptions(argc, argv, "l:inm:s:rf:h", aLong, [&](int iOption, const char* szArg) {
        const int iLevelStatus = fnLevelOption(iOption, szArg, &options.levels);
        if (iLevelStatus != 0) return iLevelStatus;
        long long llValue = 0;
        switch (iOption) {
          case 'm':
          case 's':
            if (!fnParseNumber(szArg, 1, INT16_MAX, &llValue)) {
              return fnUsageError(
                  std::string(iOption == 'm' ? "--depth-step " : "--separation-factor ") + szArg +
                  ": must be a whole number from 1 to 32767");
            }
            (iOption == 'm' ? options.sDepthStep : options.sSepFactor) =
                static_cast<std::int16_t>(llValue);
            return -1;
          case 'r':
            options.fReverse = true;
            return -1;
          case OPTION_SEED:
            if (!fnParseNumber(szArg, 0, INT64_MAX, &llValue)) {
              return fnUsageError(std::string("--seed ") + szArg +
                                  ": must be a whole number of seconds, 0 or more");
            }
            options.fSeeded = true;
            options.ullSeed = static_cast<std::uint64_t>(llValue);
            return -1;
          default:  // 'f'
            if (std::strcmp(szArg, "pcx") != 0 && std::strcmp(szArg, "png") != 0) {
              return fnUsageError(std::string("--format ") + szArg + ": must be pcx or png");
            }
            szFormat = szArg;
            return -1;
        }
      });
  if (iStatus >= 0) return iStatus;
  const char* szOut = argv[optind + 1];
  options.fPcx = szFormat != nullptr ? std::strcmp(szFormat, "pcx") == 0
                                     : !fnIsStdio(szOut) && fnHasSuffix(szOut, ".pcx");
  return fnConvertFiles(argv[optind], szOut, [&](std::FILE* pIn, std::FILE* pOut) {
    return fnReadTwice(pIn, options.levels.fNormalize,
                       [&](std::FILE* pFile) { return fnImageToStereogram(pFile, pOut, options); });
  });
}

}  // namespace

const SUBCOMMAND STEREOGRAM_COMMAND = {
    "stereogram", "stereogram [OPTIONS] INPUT OUTPUT",
    "  stereogram  reads a depth map as PNG, JPEG, GIF, BMP, WebP, PGM, PPM or PAM\n"
    "          (bright is near), or a PCX by colour number as depthdot does,\n"
    "          and writes its stereogram as a 1-bit PNG, or as depthdot's PCX\n"
    "          when OUTPUT ends in .pcx: the same picture depthdot makes of the\n"
    "          PCX that `depthmap pcx` writes.\n"
    "            -l, --levels N  depth levels, a power of two from 2 to 256 (16)\n"
    "            -i, --invert    dark is near\n"
    "            -n, --normalize the darkest grey used is the ground, the\n"
    "                            brightest the top level\n"
    "            -m, --depth-step N  depth step per level in pixels, 1 to 32767\n"
    "                            (depthdot's -m; by default 8, 4, 2 for 1, 2,\n"
    "                            3 bits a level, else 1)\n"
    "            -s, --separation-factor N  the width over N is the separation,\n"
    "                            1 to 32767 (depthdot's -s; 20)\n"
    "            -r, --reverse   reversed depth (depthdot's -r): dark shapes on\n"
    "                            a light ground, or a picture for cross-eyed\n"
    "                            viewing\n"
    "            --seed N        the dots depthdot draws when its clock reads N\n"
    "                            seconds (default: the clock)\n"
    "            -f, --format pcx|png  the output's format whatever its name\n",
    fnRunStereogram};
