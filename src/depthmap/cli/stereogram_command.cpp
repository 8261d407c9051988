// depthmap stereogram: its options, its help and its run. The default is
// the picture of src/autostereo; --classic is depthdot's own.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "depthmap/autostereogram.h"
#include "depthmap/cli/command_support.h"
#include "depthmap/cli/commands.h"
#include "depthmap/cli/view_options.h"
#include "depthmap/stereogram.h"
#include "picture/jpeg_out.h"
#include "picture/stream.h"

namespace {

// Codes for options with a long form only. They start at 256, above every value of an unsigned
// char, so none can be mistaken for a short option's letter such as 'l' or 'f'.
enum {
  OPTION_SEED = 256,
  OPTION_CLASSIC,
  OPTION_DPI,
  OPTION_EYE,
  OPTION_DEPTH,
  OPTION_OVERSAMPLE,
  OPTION_DOTS,
  OPTION_PATTERN,
  OPTION_PATTERN_SCALE,
  OPTION_GUIDES,
  OPTION_CROSS_EYED,
  OPTION_QUALITY,
  OPTION_THREADS,
};

// Everything the command line says, for either picture.
struct STEREOARGS {
  // Both sets of options are filled side by side, because --classic may come after options that
  // belong to either picture. fnRunStereogram picks the set to use once the whole line is read.
  STEREOGRAMOPTIONS classic;
  AUTOSTEREOGRAMOPTIONS autostereo;
  bool fClassic = false;
  std::string strClassicOnly;  // the first option only --classic takes
  std::string strNewOnly;      // the first option --classic refuses
  // Points into argv and is not owned; null means that the output's name decides the format.
  const char* szFormat = nullptr;
  // Kept apart from ullSeed because 0 is a valid seed and so cannot stand for "none given".
  bool fSeeded = false;
  std::uint64_t ullSeed = 0;
  // Tells --dots on the command line from the default dots, so that only an explicit --dots
  // clashes with --pattern.
  bool fDotsGiven = false;
};

// Builds one message such as "--dpi 0: must be a whole number from 1 to 10000" and hands back the
// status of fnUsageError, so callers can return it directly.
int fnBadValue(const char* szOption, const char* szArg, const char* szRule) {
  return fnUsageError(std::string(szOption) + " " + szArg + ": " + szRule);
}

// One option into *pArgs; -1 when taken, else the status to end with.
int fnTakeOption(int iOption, const char* szArg, STEREOARGS* pArgs) {
  STEREOGRAMOPTIONS& classic = pArgs->classic;
  AUTOSTEREOGRAMOPTIONS& autostereo = pArgs->autostereo;
  AUTOOPTIONS& engine = autostereo.engine;
  // An option of the wrong picture cannot be refused on the spot, since --classic may still
  // follow. Its name is noted here, the first one only, and fnRunClassic or fnRunNew reports it
  // after parsing.
  const auto fnClassicOnly = [pArgs](const char* szName) {
    if (pArgs->strClassicOnly.empty()) pArgs->strClassicOnly = szName;
  };
  const auto fnNewOnly = [pArgs](const char* szName) {
    if (pArgs->strNewOnly.empty()) pArgs->strNewOnly = szName;
  };
  // Noted before fnLevelOption, which takes this option and makes the function return below.
  // --invert and --normalize are not noted, as both pictures accept them.
  if (iOption == 'l') fnClassicOnly("--levels");
  // A status of 0 means the option is none of the level options and goes on to the switches;
  // anything else ends this call.
  const int iLevelStatus = fnLevelOption(iOption, szArg, &classic.levels);
  if (iLevelStatus != 0) {
    // fnLevelOption writes to the classic settings only, so the two flags shared with the new
    // picture are copied across. Without this, --invert and --normalize would have no effect
    // there.
    autostereo.fInvert = classic.levels.fInvert;
    autostereo.fNormalize = classic.levels.fNormalize;
    return iLevelStatus;
  }
  long long llValue = 0;
  // The first switch takes the classic options and those not tied to one picture; whatever it does
  // not know falls through its default to the second switch, where each option is marked as new
  // only.
  switch (iOption) {
    case 'm':
    case 's':
      fnClassicOnly(iOption == 'm' ? "--depth-step" : "--separation-factor");
      // INT16_MAX keeps the value within the 16-bit fields it is cast to below.
      if (!fnParseNumber(szArg, 1, INT16_MAX, &llValue)) {
        return fnBadValue(iOption == 'm' ? "--depth-step" : "--separation-factor", szArg,
                          "must be a whole number from 1 to 32767");
      }
      (iOption == 'm' ? classic.sDepthStep : classic.sSepFactor) =
          static_cast<std::int16_t>(llValue);
      return -1;
    case 'r':
      fnClassicOnly("--reverse");
      classic.fReverse = true;
      return -1;
    case OPTION_CLASSIC:
      pArgs->fClassic = true;
      return -1;
    // Seeds use the whole unsigned 64-bit range, which fnParseNumber's long long result cannot
    // hold, hence strtoull here.
    case OPTION_SEED: {
      char* pchEnd = nullptr;
      // strtoull sets errno on overflow but never clears it, so a stale value would make a good
      // seed look bad.
      errno = 0;
      const unsigned long long ullSeed = std::strtoull(szArg, &pchEnd, 10);
      // strtoull itself would skip leading blanks and accept a sign, turning "-1" into 2^64 - 1;
      // asking for a digit first rules that out. The end pointer catches "12x", and errno catches
      // 18446744073709551616, which is 2^64.
      if (*szArg < '0' || *szArg > '9' || *pchEnd != '\0' || errno != 0) {
        return fnBadValue("--seed", szArg, "must be a whole number from 0 to 2^64 - 1");
      }
      pArgs->fSeeded = true;
      pArgs->ullSeed = ullSeed;
      return -1;
    }
    case 'f':
      // Only these three words get through, and fnOutputFormat relies on it: it takes any word
      // other than pcx and jpeg as PNG.
      if (std::strcmp(szArg, "pcx") != 0 && std::strcmp(szArg, "png") != 0 &&
          std::strcmp(szArg, "jpeg") != 0) {
        return fnBadValue("--format", szArg, "must be png, jpeg or pcx");
      }
      pArgs->szFormat = szArg;
      return -1;
    case OPTION_THREADS:
      if (!fnParseNumber(szArg, 1, 1024, &llValue)) {
        return fnBadValue("--threads", szArg, "must be a whole number from 1 to 1024");
      }
      autostereo.uThreads = static_cast<unsigned>(llValue);
      return -1;
    default:
      break;
  }
  // The options of the new picture.
  switch (iOption) {
    case OPTION_DPI:
      fnNewOnly("--dpi");
      // The limit is written out again in the message, so a change of VIEW_MAX_DPI has to be made
      // there too. The same holds for AUTO_MAX_OVERSAMPLE and the message of --oversample.
      if (!fnParseNumber(szArg, 1, VIEW_MAX_DPI, &llValue)) {
        return fnBadValue("--dpi", szArg, "must be a whole number from 1 to 10000");
      }
      engine.view.ulDpi = static_cast<std::uint32_t>(llValue);
      return -1;
    case OPTION_EYE:
      fnNewOnly("--eye-separation");
      if (!fnParseLength(szArg, &engine.view.ulEyeUm)) {
        return fnBadValue("--eye-separation", szArg, VIEW_LENGTH_RULE);
      }
      return -1;
    case OPTION_DEPTH:
      fnNewOnly("--depth");
      // fnParseFraction checks the number before rounding it to 1/65536, so one just under 1 can
      // still round up to a full 1: 0.999999 * 65536 is 65535.93, stored as 65536. The second test
      // refuses that.
      if (!fnParseFraction(szArg, 0, 1, &engine.view.ulDepth) || engine.view.ulDepth >= AUTO_ONE) {
        return fnBadValue("--depth", szArg, "must be a number between 0 and 1");
      }
      return -1;
    case OPTION_OVERSAMPLE:
      fnNewOnly("--oversample");
      if (!fnParseNumber(szArg, 1, AUTO_MAX_OVERSAMPLE, &llValue)) {
        return fnBadValue("--oversample", szArg, "must be a whole number from 1 to 16");
      }
      engine.view.ulOversample = static_cast<std::uint32_t>(llValue);
      return -1;
    case OPTION_DOTS:
      fnNewOnly("--dots");
      if (std::strcmp(szArg, "bw") == 0) {
        engine.eDots = AUTO_DOTS_BW;
      } else if (std::strcmp(szArg, "grey") == 0 || std::strcmp(szArg, "gray") == 0) {
        engine.eDots = AUTO_DOTS_GREY;
      } else if (std::strcmp(szArg, "colour") == 0 || std::strcmp(szArg, "color") == 0) {
        engine.eDots = AUTO_DOTS_COLOUR;
      } else {
        return fnBadValue("--dots", szArg, "must be bw, grey or colour");
      }
      pArgs->fDotsGiven = true;
      return -1;
    case OPTION_PATTERN:
      fnNewOnly("--pattern");
      // Only the name is kept here; fnRunNew opens and reads the file once the other options are
      // known to fit.
      autostereo.strPattern = szArg;
      return -1;
    case OPTION_PATTERN_SCALE:
      fnNewOnly("--pattern-scale");
      // Both bounds of fnParseFraction are exclusive, so the upper one lies just above 16 to let
      // 16 itself in, stored as 16 * 65536 = 1048576.
      if (!fnParseFraction(szArg, 0, 16.0001, &engine.ulPatternScale)) {
        return fnBadValue("--pattern-scale", szArg, "must be a number above 0, at most 16");
      }
      return -1;
    case OPTION_GUIDES:
      fnNewOnly("--guides");
      if (std::strcmp(szArg, "top") == 0) {
        engine.eGuides = AUTO_GUIDES_TOP;
      } else if (std::strcmp(szArg, "bottom") == 0) {
        engine.eGuides = AUTO_GUIDES_BOTTOM;
      } else if (std::strcmp(szArg, "both") == 0) {
        engine.eGuides = AUTO_GUIDES_BOTH;
      } else if (std::strcmp(szArg, "none") == 0) {
        engine.eGuides = AUTO_GUIDES_NONE;
      } else {
        return fnBadValue("--guides", szArg, "must be top, bottom, both or none");
      }
      return -1;
    case OPTION_CROSS_EYED:
      fnNewOnly("--cross-eyed");
      engine.fCrossEyed = true;
      return -1;
    // Being the default, this branch would also receive any new option code that has no case in
    // either switch, and would read its argument as a quality.
    default:  // OPTION_QUALITY
      fnNewOnly("--quality");
      if (!fnParseNumber(szArg, 1, 100, &llValue)) {
        return fnBadValue("--quality", szArg, "must be a whole number from 1 to 100");
      }
      autostereo.iQuality = static_cast<int>(llValue);
      return -1;
  }
}

// The output's format from --format or the name; false for a name that
// tells none.
bool fnOutputFormat(const char* szFormat, const char* szOut, AUTOFORMAT* peFormat) {
  // Without --format the name decides. Standard output has no suffix to go by and gets PNG. With
  // --format the name is not looked at, so "-f jpeg out.png" writes a JPEG.
  if (szFormat == nullptr) {
    if (fnIsStdio(szOut) || fnHasSuffix(szOut, ".png")) {
      *peFormat = AUTO_FORMAT_PNG;
    } else if (fnHasSuffix(szOut, ".jpg") || fnHasSuffix(szOut, ".jpeg")) {
      *peFormat = AUTO_FORMAT_JPEG;
    } else if (fnHasSuffix(szOut, ".pcx")) {
      *peFormat = AUTO_FORMAT_PCX;
    } else {
      return false;
    }
    return true;
  }
  *peFormat = std::strcmp(szFormat, "pcx") == 0    ? AUTO_FORMAT_PCX
              : std::strcmp(szFormat, "jpeg") == 0 ? AUTO_FORMAT_JPEG
                                                   : AUTO_FORMAT_PNG;
  return true;
}

// A seed when none is given: the clock and the process.
std::uint64_t fnFreshSeed() {
  // Mixes a clock that counts steadily with the time of day, so the seed does not hang on either
  // alone.
  const auto llNow = std::chrono::steady_clock::now().time_since_epoch().count() ^
                     std::chrono::system_clock::now().time_since_epoch().count();
  // Multiplication binds tighter than ^, so the process number goes in last. Multiplying by an odd
  // constant maps 64-bit values one to one while carrying small differences into the higher bits;
  // two processes that read the same clock values still differ by their numbers.
  return static_cast<std::uint64_t>(llNow) * 0x9E3779B97F4A7C15ull ^
         static_cast<std::uint64_t>(getpid());
}

// Makes the --classic picture. Options of the new picture and JPEG output are refused first; then
// the seed and the format, which were parsed for either picture, are copied into the classic
// options that fnImageToStereogram reads.
int fnRunClassic(STEREOARGS* pArgs, const char* szIn, const char* szOut, AUTOFORMAT eFormat) {
  if (!pArgs->strNewOnly.empty()) {
    return fnUsageError(pArgs->strNewOnly + " is not for --classic pictures");
  }
  if (eFormat == AUTO_FORMAT_JPEG) {
    return fnUsageError("--classic writes PNG or PCX, not JPEG");
  }
  STEREOGRAMOPTIONS& options = pArgs->classic;
  options.fSeeded = pArgs->fSeeded;
  options.ullSeed = pArgs->ullSeed;
  options.fPcx = eFormat == AUTO_FORMAT_PCX;
  return fnConvertFiles(szIn, szOut, [&](std::FILE* pIn, std::FILE* pOut) {
    return fnReadTwice(pIn, options.levels.fNormalize,
                       [&](std::FILE* pFile) { return fnImageToStereogram(pFile, pOut, options); });
  });
}

// Makes the new picture. Combinations are checked first, then the tile is loaded, and only then
// does fnConvertFiles run, so a bad option or an unreadable tile ends the command before the
// conversion starts.
int fnRunNew(STEREOARGS* pArgs, const char* szIn, const char* szOut, AUTOFORMAT eFormat) {
  if (!pArgs->strClassicOnly.empty()) {
    return fnUsageError(pArgs->strClassicOnly + " is for --classic pictures only");
  }
  AUTOSTEREOGRAMOPTIONS& options = pArgs->autostereo;
  AUTOOPTIONS& engine = options.engine;
  // A pattern replaces the dots, so eDots is overwritten here, after the clash with an explicit
  // --dots is ruled out. It has to come before the PCX test, which thereby refuses patterns as
  // well.
  if (!options.strPattern.empty()) {
    if (pArgs->fDotsGiven) return fnUsageError("--pattern and --dots: give one of them");
    engine.eDots = AUTO_DOTS_PATTERN;
  }
  if (eFormat == AUTO_FORMAT_PCX && engine.eDots != AUTO_DOTS_BW) {
    return fnUsageError("PCX holds black-and-white dots only: write PNG or JPEG");
  }
  // The separation comes in thousandths of a pixel, so 2000 is 2 pixels. It is taken at depth 0,
  // the far plane, and depends on dpi and eye separation together, which is why neither option
  // could check it alone.
  if (fnSepMilliPixels(engine.view, 0) < 2000) {
    return fnUsageError("--dpi and --eye-separation: the far repeat would be under 2 pixels");
  }
  options.eFormat = eFormat;
  engine.ullSeed = pArgs->fSeeded ? pArgs->ullSeed : fnFreshSeed();
  // Declared out here rather than in the block below because engine.pPattern points to it, and the
  // conversion reads it through that pointer after the block has ended.
  AUTOPATTERN pattern;
  if (!options.strPattern.empty()) {
    const char* szPattern = options.strPattern.c_str();
    FILEPTR pFile(std::fopen(szPattern, "rb"));
    // The message is built from errno at once, before another library call can change it.
    if (!pFile) return fnDataError(szPattern, std::strerror(errno));
    std::string strError;
    if (!fnReadPattern(pFile.get(), PICTURELIMITS{}, &pattern, &strError)) {
      return fnDataError(szPattern, strError);
    }
    engine.pPattern = &pattern;
  }
  // options is captured by reference and carries the seed, format and pattern set above.
  // fnReadTwice gets fNormalize because finding the darkest and brightest grey takes a pass of its
  // own.
  return fnConvertFiles(szIn, szOut, [&](std::FILE* pIn, std::FILE* pOut) {
    return fnReadTwice(pIn, options.fNormalize, [&](std::FILE* pFile) {
      return fnImageToAutostereogram(pFile, pOut, options);
    });
  });
}

// Parses everything into args, settles the output format, and hands over to one of the two runs.
// The format comes first because both runs refuse some formats: classic takes no JPEG, and the new
// picture writes PCX only with black-and-white dots.
int fnRunStereogram(int argc, char** argv) {
  static const option aLong[] = {
      {"levels", required_argument, nullptr, 'l'},
      {"invert", no_argument, nullptr, 'i'},
      {"normalize", no_argument, nullptr, 'n'},
      {"depth-step", required_argument, nullptr, 'm'},
      {"separation-factor", required_argument, nullptr, 's'},
      {"reverse", no_argument, nullptr, 'r'},
      {"seed", required_argument, nullptr, OPTION_SEED},
      {"format", required_argument, nullptr, 'f'},
      {"classic", no_argument, nullptr, OPTION_CLASSIC},
      {"dpi", required_argument, nullptr, OPTION_DPI},
      {"eye-separation", required_argument, nullptr, OPTION_EYE},
      {"depth", required_argument, nullptr, OPTION_DEPTH},
      {"oversample", required_argument, nullptr, OPTION_OVERSAMPLE},
      {"dots", required_argument, nullptr, OPTION_DOTS},
      {"pattern", required_argument, nullptr, OPTION_PATTERN},
      {"pattern-scale", required_argument, nullptr, OPTION_PATTERN_SCALE},
      {"guides", required_argument, nullptr, OPTION_GUIDES},
      {"cross-eyed", no_argument, nullptr, OPTION_CROSS_EYED},
      {"quality", required_argument, nullptr, OPTION_QUALITY},
      {"threads", required_argument, nullptr, OPTION_THREADS},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};
  STEREOARGS args;
  // Options absent from this short string, such as --seed and --dpi, have a long form only and
  // arrive as OPTION_ codes.
  const int iStatus = fnParseOptions(
      argc, argv, "l:inm:s:rf:h", aLong,
      [&](int iOption, const char* szArg) { return fnTakeOption(iOption, szArg, &args); });
  if (iStatus >= 0) return iStatus;
  const char* szIn = argv[optind];
  const char* szOut = argv[optind + 1];
  AUTOFORMAT eFormat = AUTO_FORMAT_PNG;
  if (!fnOutputFormat(args.szFormat, szOut, &eFormat)) {
    return fnUsageError(std::string(szOut) +
                        ": the output's name must end in .png, .jpg, .jpeg or .pcx (or give "
                        "--format)");
  }
  return args.fClassic ? fnRunClassic(&args, szIn, szOut, eFormat)
                       : fnRunNew(&args, szIn, szOut, eFormat);
}

}  // namespace

// The ranges quoted in this help repeat the ones fnTakeOption enforces, so the two have to be
// changed together.
const SUBCOMMAND STEREOGRAM_COMMAND = {
    "stereogram", "stereogram [OPTIONS] INPUT OUTPUT",
    "  stereogram  reads a depth map as PNG, JPEG, GIF, BMP, WebP, TIFF,\n"
    "          OpenEXR, PGM, PPM or PAM (bright is near; see pcx) and writes its\n"
    "          stereogram, of the map's own size, as PNG (OUTPUT *.png or -),\n"
    "          JPEG (*.jpg, *.jpeg) or PCX (*.pcx, black and white only):\n"
    "          without echoes, at the map's full precision.\n"
    "            -i, --invert    dark is near\n"
    "            -n, --normalize the darkest grey used is the far plane, the\n"
    "                            brightest the nearest\n"
    "            --dpi N         the dots per inch it is shown or printed at (100)\n"
    "            --eye-separation LEN  in, mm or cm; a bare number is mm (2.56in)\n"
    "            --depth F       the depth of the scene as a fraction of the\n"
    "                            distance to the screen, 0 < F < 1 (0.3333)\n"
    "            --oversample N  sub-pixels a pixel for smooth depth, 1 to 16 (4)\n"
    "            --dots bw|grey|colour  the dots (bw: a 1-bit picture)\n"
    "            --pattern FILE  a tile picture instead of dots, fitted to the\n"
    "                            far repeat\n"
    "            --pattern-scale F  the tile's size times F after fitting (1)\n"
    "            --guides top|bottom|both|none  two marks a far repeat apart (top)\n"
    "            --cross-eyed    for cross-eyed viewing\n"
    "            --seed N        the dots, 0 to 2^64 - 1: the same picture on\n"
    "                            every machine (default: fresh dots)\n"
    "            --quality N     JPEG quality, 1 to 100 (90)\n"
    "            --threads N     threads making rows (default: one a core)\n"
    "            -f, --format png|jpeg|pcx  the output's format whatever its name\n"
    "            --classic       depthdot's picture instead: 1-bit dots, its\n"
    "                            marks band, wider than the map, the same\n"
    "                            picture depthdot makes of the PCX that\n"
    "                            `depthmap pcx` writes (a PCX map is read by\n"
    "                            colour number); with it also:\n"
    "            -l, --levels N  depth levels, a power of two from 2 to 256 (16)\n"
    "            -m, --depth-step N  depth step per level in pixels, 1 to 32767\n"
    "                            (depthdot's -m; by default 8, 4, 2 for 1, 2,\n"
    "                            3 bits a level, else 1)\n"
    "            -s, --separation-factor N  the width over N is the separation,\n"
    "                            1 to 32767 (depthdot's -s; 20)\n"
    "            -r, --reverse   reversed depth (depthdot's -r)\n"
    "            --seed N        with --classic: the dots depthdot draws when its\n"
    "                            clock reads N seconds\n",
    fnRunStereogram};
