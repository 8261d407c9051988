#include "depthmap/cli/depthmap_run.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "depthmap/conversions.h"
#include "depthmap/pcx_out.h"
#include "depthmap/reveal_conversion.h"
#include "depthmap/stream.h"
#include "outfile/outfile.h"

#ifndef DEPTHMAP_VERSION
#define DEPTHMAP_VERSION "unknown"
#endif

namespace {

const char szHelp[] =
    "Usage: depthmap pcx [--levels N] [--invert] INPUT OUTPUT\n"
    "       depthmap png INPUT OUTPUT\n"
    "       depthmap reveal [--raw] INPUT OUTPUT\n"
    "       depthmap --help | --version\n"
    "\n"
    "Brings depth maps to depthdot and its stereograms back out.\n"
    "\n"
    "  pcx     reads a depth map as PNG (grey, grey+alpha, RGB, RGBA or palette,\n"
    "          1 to 16 bits) or netpbm PGM, PPM or PAM (maxval up to 65535);\n"
    "          bright is near. Writes the PCX that depthdot reads: colour number\n"
    "          = level.\n"
    "            -l, --levels N  depth levels, a power of two from 2 to 256 (16)\n"
    "            -i, --invert    dark is near\n"
    "  png     reads any PCX that depthdot reads, a depth map or a stereogram,\n"
    "          and writes a grey PNG: grey = colour number * 255 / (2^bits - 1).\n"
    "  reveal  reads a random-dot stereogram (PCX, PNG, PGM, PPM or PAM) and\n"
    "          writes the shape it hides as a grey PNG of its size, nearer\n"
    "          brighter.\n"
    "            -r, --raw       a 16-bit PNG of each pixel's repeat distance\n"
    "                            instead (0 where none is found)\n"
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

int fnRunPcx(int argc, char** argv) {
  static const option aLong[] = {{"levels", required_argument, nullptr, 'l'},
                                 {"invert", no_argument, nullptr, 'i'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  int iLevels = DEPTHMAP_DEFAULT_LEVELS;
  bool fInvert = false;
  const int iStatus =
      fnParseOptions(argc, argv, "l:ih", aLong, [&](int iOption, const char* szArg) {
        if (iOption == 'i') {
          fInvert = true;
          return -1;
        }
        char* pchEnd = nullptr;
        errno = 0;
        const long lLevels = std::strtol(szArg, &pchEnd, 10);
        if (errno != 0 || *szArg == '\0' || *pchEnd != '\0' || lLevels < 2 || lLevels > 256 ||
            !fnIsLevelCount(static_cast<int>(lLevels))) {
          return fnUsageError(std::string("--levels ") + szArg +
                              ": must be a power of two from 2 to 256");
        }
        iLevels = static_cast<int>(lLevels);
        return -1;
      });
  if (iStatus >= 0) return iStatus;
  return fnConvertFiles(argv[optind], argv[optind + 1], [&](std::FILE* pIn, std::FILE* pOut) {
    return fnImageToPcx(pIn, pOut, iLevels, fInvert);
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
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  bool fRaw = false;
  const int iStatus = fnParseOptions(argc, argv, "rh", aLong, [&](int, const char*) {
    fRaw = true;
    return -1;
  });
  if (iStatus >= 0) return iStatus;
  return fnConvertFiles(argv[optind], argv[optind + 1], [&](std::FILE* pIn, std::FILE* pOut) {
    return fnRevealToPng(pIn, pOut, fRaw);
  });
}

struct SUBCOMMAND {
  const char* szName;
  int (*pfnRun)(int argc, char** argv);
};

// The subcommands, looked up by their word; a new one joins this table.
const SUBCOMMAND aSubcommands[] = {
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
