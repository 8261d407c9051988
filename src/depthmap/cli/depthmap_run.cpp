#include "depthmap/cli/depthmap_run.h"

#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "depthmap/conversions.h"
#include "picture/pcx_out.h"
#include "depthmap/reveal_conversion.h"
#include "depthmap/stereogram.h"
#include "picture/stream.h"
#include "outfile/outfile.h"

#ifndef DEPTHMAP_VERSION
#define DEPTHMAP_VERSION "unknown"
#endif

namespace {

const char szHelp[] =
    "Usage: depthmap stereogram [OPTIONS] INPUT OUTPUT\n"
    "       depthmap pcx [--levels N] [--invert] [--normalize] INPUT OUTPUT\n"
    "       depthmap png INPUT OUTPUT\n"
    "       depthmap reveal [--raw] [--cross-eyed] INPUT OUTPUT\n"
    "       depthmap --help | --version\n"
    "\n"
    "Makes random-dot stereograms of depth maps, brings depth maps to depthdot\n"
    "and its stereograms back out.\n"
    "\n"
    "  stereogram  reads a depth map as PNG, JPEG, PGM, PPM or PAM (bright is\n"
    "          near), or a PCX by colour number as depthdot does, and writes\n"
    "          its stereogram as a 1-bit PNG, or as depthdot's PCX when OUTPUT\n"
    "          ends in .pcx: the same picture depthdot makes of the PCX that\n"
    "          `depthmap pcx` writes.\n"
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
    "            -f, --format pcx|png  the output's format whatever its name\n"
    "  pcx     reads a depth map as PNG (grey, grey+alpha, RGB, RGBA or palette,\n"
    "          1 to 16 bits), JPEG (grey, colour or CMYK), or netpbm PGM, PPM or\n"
    "          PAM (maxval up to 65535); bright is near. Writes the PCX that\n"
    "          depthdot reads: colour number = level. --levels, --invert and\n"
    "          --normalize as for stereogram.\n"
    "  png     reads any PCX that depthdot reads, a depth map or a stereogram,\n"
    "          and writes a grey PNG: grey = colour number * 255 / (2^bits - 1).\n"
    "  reveal  reads a random-dot stereogram (PCX, PNG, JPEG, PGM, PPM or PAM) and\n"
    "          writes the shape it hides as a grey PNG of its size, nearer\n"
    "          brighter.\n"
    "            -r, --raw       a 16-bit PNG of each pixel's repeat distance\n"
    "                            instead (0 where none is found)\n"
    "            -x, --cross-eyed  a picture for cross-eyed viewing: the\n"
    "                            longer distance shown nearer\n"
    "\n"
    "INPUT or OUTPUT \"-\" is standard input or output. Exit status: 0 success,\n"
    "1 usage error, 2 input it cannot use or an output it cannot write.\n";

// One usage error line; returns the usage status.
int fnUsageError(const std::string& strWhat) {
  std::fprintf(stderr, "depthmap: %s (see depthmap --help)\n", strWhat.c_str());
  return DEPTHMAP_EXIT_USAGE;
}

int fnDataError(const char* szFile, const std::string& strWhat) {
  std::fprintf(stderr, "depthmap: %s: %s\n", szFile, strWhat.c_str());
  return DEPTHMAP_EXIT_DATA;
}

bool fnIsStdio(const char* szName) { return std::strcmp(szName, "-") == 0; }

// True when the output szOut (standard output for "-") is the very regular
// file open as pIn: same device and inode, whatever names or links lead
// there. (A terminal may well be both standard input and output.)
bool fnIsInputFile(std::FILE* pIn, const char* szOut) {
  struct stat statIn {};
  struct stat statOut {};
  if (fstat(fileno(pIn), &statIn) != 0 || !S_ISREG(statIn.st_mode)) return false;
  const int iOut = fnIsStdio(szOut) ? fstat(fileno(stdout), &statOut) : stat(szOut, &statOut);
  return iOut == 0 && statIn.st_dev == statOut.st_dev && statIn.st_ino == statOut.st_ino;
}

using CONVERTER = std::function<DMRESULT(std::FILE* pIn, std::FILE* pOut)>;

// Runs a conversion; memory that cannot be had (a line buffer of a huge
// picture) is input that cannot be used, not a crash.
DMRESULT fnConvertSafely(const CONVERTER& fnConvert, std::FILE* pIn, std::FILE* pOut) {
  try {
    return fnConvert(pIn, pOut);
  } catch (const std::bad_alloc&) {
    return fnDmResult(DM_BAD_INPUT, "not enough memory for this picture");
  }
}

// Runs a conversion from the file szIn to szOut. A named output is written
// to a temporary file that takes its name only when the run succeeded.
int fnConvertFiles(const char* szIn, const char* szOut, const CONVERTER& fnConvert) {
  const char* szInName = fnIsStdio(szIn) ? "(standard input)" : szIn;
  const char* szOutName = fnIsStdio(szOut) ? "(standard output)" : szOut;
  FILEPTR pOwnedIn;
  std::FILE* pIn = stdin;
  if (!fnIsStdio(szIn)) {
    pOwnedIn.reset(std::fopen(szIn, "rb"));
    pIn = pOwnedIn.get();
    if (pIn == nullptr) return fnDataError(szInName, std::strerror(errno));
  }
  // Writing the input while it is read would destroy it.
  if (fnIsInputFile(pIn, szOut)) {
    std::fprintf(stderr, "depthmap: %s: input and output are the same file\n", szOutName);
    return DEPTHMAP_EXIT_USAGE;
  }

  DMRESULT result;
  bool fCommitted = true;
  if (fnIsStdio(szOut)) {
    result = fnConvertSafely(fnConvert, pIn, stdout);
    errno = 0;
    if (result.status == DM_OK && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
      fCommitted = false;
    }
  } else {
    OUTFILE outfile;
    errno = 0;
    if (!fnOpenOutFile(szOut, &outfile)) {
      return fnDataError(szOutName, fnCannotWrite("not a writable regular file"));
    }
    result = fnConvertSafely(fnConvert, pIn, outfile.pFile);
    if (result.status == DM_OK) {
      errno = 0;
      fCommitted = fnCommitOutFile(&outfile);
    } else {
      fnDiscardOutFile(&outfile);
    }
  }
  if (result.status == DM_BAD_INPUT) return fnDataError(szInName, result.strWhat);
  if (result.status == DM_BAD_OUTPUT) return fnDataError(szOutName, result.strWhat);
  if (!fCommitted) return fnDataError(szOutName, fnCannotWrite());
  if (!result.strWarning.empty()) {
    std::fprintf(stderr, "depthmap: %s: warning: %s\n", szInName, result.strWarning.c_str());
  }
  return DEPTHMAP_EXIT_OK;
}

// Parses the options of a subcommand (argv[0] is its name); the file names
// are left from optind on. Returns -1 to go on, or the status to end with.
int fnParseOptions(int argc, char** argv, const char* szShort, const option* aLong,
                   const std::function<int(int iOption, const char* szArg)>& fnOption) {
  opterr = 0;  // the messages are this program's own
  optind = 0;  // a full reset of getopt's state
  int iOption;
  while ((iOption = getopt_long(argc, argv, szShort, aLong, nullptr)) != -1) {
    if (iOption == 'h') {
      std::fputs(szHelp, stdout);
      return DEPTHMAP_EXIT_OK;
    }
    if (iOption == '?' || iOption == ':') {
      return fnUsageError(std::string(argv[0]) +
                          ": unknown option or missing value: " + argv[optind - 1]);
    }
    const int iStatus = fnOption(iOption, optarg);
    if (iStatus >= 0) return iStatus;
  }
  if (argc - optind > 2) return fnUsageError(std::string(argv[0]) + ": too many arguments");
  if (argc - optind != 2) return fnUsageError(std::string(argv[0]) + " needs INPUT and OUTPUT");
  return -1;
}

// A whole number from lLow to lHigh, or false.
bool fnParseNumber(const char* szArg, long long llLow, long long llHigh, long long* pllValue) {
  char* pchEnd = nullptr;
  errno = 0;
  const long long llValue = std::strtoll(szArg, &pchEnd, 10);
  if (errno != 0 || *szArg == '\0' || *pchEnd != '\0' || llValue < llLow || llValue > llHigh) {
    return false;
  }
  *pllValue = llValue;
  return true;
}

// The options of the levels, shared by pcx and stereogram; -1 when iOption
// is one of them and its value is good, 0 when it is none of them, else the
// status to end with.
int fnLevelOption(int iOption, const char* szArg, LEVELOPTIONS* pLevels) {
  long long llValue = 0;
  switch (iOption) {
    case 'i':
      pLevels->fInvert = true;
      return -1;
    case 'n':
      pLevels->fNormalize = true;
      return -1;
    case 'l':
      if (!fnParseNumber(szArg, 2, 256, &llValue) || !fnIsLevelCount(static_cast<int>(llValue))) {
        return fnUsageError(std::string("--levels ") + szArg +
                            ": must be a power of two from 2 to 256");
      }
      pLevels->iLevels = static_cast<int>(llValue);
      return -1;
    default:
      return 0;
  }
}

// Runs a conversion that reads its input twice when fTwice: a standard
// input or a pipe is kept in a temporary file first.
DMRESULT fnReadTwice(std::FILE* pIn, bool fTwice,
                     const std::function<DMRESULT(std::FILE* pIn)>& fnConvert) {
  if (!fTwice) return fnConvert(pIn);
  FILEPTR pCopy;
  std::string strError;
  std::FILE* pFile = fnRewindable(pIn, &pCopy, &strError);
  if (pFile == nullptr) return fnDmResult(DM_BAD_INPUT, strError);
  return fnConvert(pFile);
}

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
  return fnConvertFiles(argv[optind], argv[optind + 1], [&](std::FILE* pIn, std::FILE* pOut) {
    return fnReadTwice(pIn, levels.fNormalize,
                       [&](std::FILE* pFile) { return fnImageToPcx(pFile, pOut, levels); });
  });
}

// True when szName ends in ".pcx", in any letter case.
bool fnHasPcxSuffix(const char* szName) {
  const std::size_t uLength = std::strlen(szName);
  return uLength >= 4 && strcasecmp(szName + uLength - 4, ".pcx") == 0;
}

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
                                     : !fnIsStdio(szOut) && fnHasPcxSuffix(szOut);
  return fnConvertFiles(argv[optind], szOut, [&](std::FILE* pIn, std::FILE* pOut) {
    return fnReadTwice(pIn, options.levels.fNormalize,
                       [&](std::FILE* pFile) { return fnImageToStereogram(pFile, pOut, options); });
  });
}

int fnRunPng(int argc, char** argv) {
  static const option aLong[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  const int iStatus = fnParseOptions(argc, argv, "h", aLong, [](int, const char*) { return -1; });
  if (iStatus >= 0) return iStatus;
  return fnConvertFiles(argv[optind], argv[optind + 1], fnPcxToPng);
}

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

struct SUBCOMMAND {
  const char* szName;
  int (*pfnRun)(int argc, char** argv);
};

// The subcommands, looked up by their word; a new one joins this table.
const SUBCOMMAND aSubcommands[] = {
    {"stereogram", fnRunStereogram},
    {"pcx", fnRunPcx},
    {"png", fnRunPng},
    {"reveal", fnRunReveal},
};

}  // namespace

int fnRunDepthmap(int argc, char** argv) {
  if (argc < 2) return fnUsageError("no subcommand given");
  const std::string strWord = argv[1];
  if (strWord == "--help" || strWord == "-h") {
    std::fputs(szHelp, stdout);
    return DEPTHMAP_EXIT_OK;
  }
  if (strWord == "--version" || strWord == "-V") {
    std::printf("depthmap %s\n", DEPTHMAP_VERSION);
    return DEPTHMAP_EXIT_OK;
  }
  for (const SUBCOMMAND& subcommand : aSubcommands) {
    if (strWord == subcommand.szName) return subcommand.pfnRun(argc - 1, argv + 1);
  }
  return fnUsageError("unknown subcommand '" + strWord + "'");
}
