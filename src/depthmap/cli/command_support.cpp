#include "depthmap/cli/command_support.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "outfile/outfile.h"
#include "picture/pcx_out.h"
#include "picture/stream.h"

namespace {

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

// Runs a conversion; memory that cannot be had (a line buffer of a huge
// picture) is input that cannot be used, not a crash.
DMRESULT fnConvertSafely(const CONVERTER& fnConvert, std::FILE* pIn, std::FILE* pOut) {
  try {
    return fnConvert(pIn, pOut);
  } catch (const std::bad_alloc&) {
    return fnDmResult(DM_BAD_INPUT, "not enough memory for this picture");
  }
}

}  // namespace

int fnUsageError(const std::string& strWhat) {
  std::fprintf(stderr, "depthmap: %s (see depthmap --help)\n", strWhat.c_str());
  return DEPTHMAP_EXIT_USAGE;
}

int fnDataError(const char* szFile, const std::string& strWhat) {
  std::fprintf(stderr, "depthmap: %s: %s\n", szFile, strWhat.c_str());
  return DEPTHMAP_EXIT_DATA;
}

int fnRefuseClosedStdio(const char* szName, int iFd) {
  // One closed when the run began stands on /dev/null now, and would read
  // as empty or swallow the picture.
  if (!fnIsStdio(szName) || !fnWasClosedAtStart(iFd)) return -1;
  std::fprintf(stderr, "depthmap: standard %s is closed\n", iFd == 0 ? "input" : "output");
  return DEPTHMAP_EXIT_DATA;
}

int fnOpenInput(const char* szIn, FILEPTR* ppOwned, std::FILE** ppIn) {
  if (const int iStatus = fnRefuseClosedStdio(szIn, 0); iStatus >= 0) return iStatus;
  *ppIn = stdin;
  if (!fnIsStdio(szIn)) {
    ppOwned->reset(std::fopen(szIn, "rb"));
    *ppIn = ppOwned->get();
    if (*ppIn == nullptr) return fnDataError(szIn, std::strerror(errno));
  }
  struct stat statIn {};
  if (fstat(fileno(*ppIn), &statIn) == 0 && S_ISDIR(statIn.st_mode)) {
    return fnDataError(fnIsStdio(szIn) ? "(standard input)" : szIn, "is a directory");
  }
  return -1;
}

bool fnIsStdio(const char* szName) { return std::strcmp(szName, "-") == 0; }

int fnConvertFiles(const char* szIn, const char* szOut, const CONVERTER& fnConvert) {
  const char* szInName = fnIsStdio(szIn) ? "(standard input)" : szIn;
  const char* szOutName = fnIsStdio(szOut) ? "(standard output)" : szOut;
  // The standard streams as they were when the run began.
  for (const int iFd : {0, 1}) {
    if (const int iStatus = fnRefuseClosedStdio(iFd == 0 ? szIn : szOut, iFd); iStatus >= 0) {
      return iStatus;
    }
  }
  // A picture's bytes are no use on a terminal, as gzip holds.
  if (fnIsStdio(szOut) && isatty(fileno(stdout))) {
    std::fprintf(stderr,
                 "depthmap: (standard output): will not write a picture to a terminal; "
                 "redirect it or name an OUTPUT file\n");
    return DEPTHMAP_EXIT_USAGE;
  }
  FILEPTR pOwnedIn;
  std::FILE* pIn = nullptr;
  if (const int iStatus = fnOpenInput(szIn, &pOwnedIn, &pIn); iStatus >= 0) return iStatus;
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
    if (!fnOpenOutFile(szOut, &outfile, true)) {
      // A directory that is not there is named: no directory is made.
      const int iErrno = errno;
      const char* pchSlash = std::strrchr(szOut, '/');
      const std::string strDir(szOut, pchSlash != nullptr ? pchSlash - szOut : 0);
      struct stat statDir {};
      if (!strDir.empty() && stat(strDir.c_str(), &statDir) != 0 && errno == ENOENT) {
        return fnDataError(szOutName, "cannot write: there is no directory " + strDir +
                                          " (make it first: depthmap makes none)");
      }
      errno = iErrno;
      return fnDataError(szOutName, fnCannotWrite("not a writable regular file"));
    }
    result = fnConvertSafely(fnConvert, pIn, outfile.pFile);
    if (result.status == DM_OK) {
      errno = 0;
      fCommitted = fnCommitOutFile(&outfile);
    }
  }
  if (result.status == DM_BAD_INPUT) return fnDataError(szInName, result.strWhat);
  if (result.status == DM_BAD_OUTPUT) return fnDataError(szOutName, result.strWhat);
  if (!fCommitted) return fnDataError(szOutName, fnCannotWrite());
  const std::string strReadWarning = fnTakeReadWarnings();
  if (!strReadWarning.empty()) {
    std::fprintf(stderr, "depthmap: %s: warning: %s\n", szInName, strReadWarning.c_str());
  }
  if (!result.strWarning.empty()) {
    std::fprintf(stderr, "depthmap: %s: warning: %s\n", szInName, result.strWarning.c_str());
  }
  return DEPTHMAP_EXIT_OK;
}

int fnParseOptions(int argc, char** argv, const char* szShort, const option* aLong,
                   const std::function<int(int iOption, const char* szArg)>& fnOption) {
  opterr = 0;  // the messages are this program's own
  optind = 0;  // a full reset of getopt's state
  int iOption;
  while ((iOption = getopt_long(argc, argv, szShort, aLong, nullptr)) != -1) {
    if (iOption == 'h') {
      fnPrintHelp();
      return DEPTHMAP_EXIT_OK;
    }
    if (iOption == '?' || iOption == ':') {
      // A bad letter inside a cluster ("-in.png") leaves optind on that
      // argument; after the last letter, or a long option, it has moved on.
      const char* szArg = argv[optind - 1];
      if (optopt != 0 && optind < argc && argv[optind][0] == '-' && argv[optind][1] != '-' &&
          std::strchr(argv[optind] + 1, optopt) != nullptr) {
        szArg = argv[optind];
      }
      return fnUsageError(std::string(argv[0]) + ": unknown option or missing value: " + szArg);
    }
    const int iStatus = fnOption(iOption, optarg);
    if (iStatus >= 0) return iStatus;
  }
  if (argc - optind > 2) return fnUsageError(std::string(argv[0]) + ": too many arguments");
  if (argc - optind != 2) return fnUsageError(std::string(argv[0]) + " needs INPUT and OUTPUT");
  return -1;
}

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

DMRESULT fnReadTwice(std::FILE* pIn, bool fTwice,
                     const std::function<DMRESULT(std::FILE* pIn)>& fnConvert) {
  if (!fTwice) return fnConvert(pIn);
  FILEPTR pCopy;
  std::string strError;
  std::FILE* pFile = fnRewindable(pIn, &pCopy, &strError);
  if (pFile == nullptr) return fnDmResult(DM_BAD_INPUT, strError);
  return fnConvert(pFile);
}

int fnCheckOutputName(const char* szCommand, const char* szOut,
                      std::initializer_list<const char*> ilszWritten) {
  // The suffixes of the picture formats anyone might name an output by.
  static const char* const aszKnown[] = {".png",  ".jpg", ".jpeg", ".gif", ".bmp",
                                         ".webp", ".tif", ".tiff", ".exr", ".pcx",
                                         ".pgm",  ".ppm", ".pam",  ".pnm", ".pbm"};
  if (fnIsStdio(szOut)) return -1;
  for (const char* szSuffix : ilszWritten) {
    if (fnHasSuffix(szOut, szSuffix)) return -1;
  }
  for (const char* szKnown : aszKnown) {
    if (!fnHasSuffix(szOut, szKnown)) continue;
    std::string strWritten;
    for (const char* szSuffix : ilszWritten) {
      strWritten += (strWritten.empty() ? "" : " or ") + std::string(szSuffix);
    }
    std::fprintf(stderr,
                 "depthmap: %s: %s writes %s, not %s (name the output %s, or with no "
                 "suffix)\n",
                 szOut, szCommand, strWritten.c_str(), szKnown, strWritten.c_str());
    return DEPTHMAP_EXIT_USAGE;
  }
  return -1;
}

bool fnHasSuffix(const char* szName, const char* szSuffix) {
  const std::size_t uLength = std::strlen(szName);
  const std::size_t uSuffix = std::strlen(szSuffix);
  return uLength >= uSuffix && strcasecmp(szName + uLength - uSuffix, szSuffix) == 0;
}
