// depthmap check: its options, its help and its run.
#include <cerrno>
#include <cstring>
#include <string>

#include "depthmap/check.h"
#include "depthmap/cli/command_support.h"
#include "depthmap/cli/commands.h"
#include "depthmap/cli/view_options.h"
#include "picture/stream.h"

namespace {

// Status of a picture in which no stereogram is found.
constexpr int CHECK_EXIT_NONE = 3;

// Numbering from 256 keeps these codes above any character value, so none can equal 'h' or the '?'
// that getopt_long returns for a bad option.
enum { OPTION_MAP = 256, OPTION_DPI, OPTION_EYE, OPTION_DEPTH };

// Returns status 0 when a stereogram is found, 1 for a bad command line, 2 for an unusable file
// and 3 when nothing is found. Options are parsed before any file is opened, so a usage error
// touches no file.
int fnRunCheck(int argc, char** argv) {
  static const option aLong[] = {{"map", required_argument, nullptr, OPTION_MAP},
                                 {"dpi", required_argument, nullptr, OPTION_DPI},
                                 {"eye-separation", required_argument, nullptr, OPTION_EYE},
                                 {"depth", required_argument, nullptr, OPTION_DEPTH},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  CHECKOPTIONS options;
  const char* szMap = nullptr;
  opterr = 0;
  optind = 0;
  int iOption;
  while ((iOption = getopt_long(argc, argv, "h", aLong, nullptr)) != -1) {
    long long llValue = 0;
    switch (iOption) {
      case 'h':
        fnPrintHelp();
        return DEPTHMAP_EXIT_OK;
      case OPTION_MAP:
        szMap = optarg;
        break;
      case OPTION_DPI:
        if (!fnParseNumber(optarg, 1, VIEW_MAX_DPI, &llValue)) {
          return fnUsageError(std::string("--dpi ") + optarg +
                              ": must be a whole number from 1 to 10000");
        }
        options.view.ulDpi = static_cast<std::uint32_t>(llValue);
        break;
      case OPTION_EYE:
        if (!fnParseLength(optarg, &options.view.ulEyeUm)) {
          return fnUsageError(std::string("--eye-separation ") + optarg + ": " + VIEW_LENGTH_RULE);
        }
        break;
      case OPTION_DEPTH:
        // The upper end is left out: a value that parses but reaches AUTO_ONE is refused as well.
        if (!fnParseFraction(optarg, 0, 1, &options.view.ulDepth) ||
            options.view.ulDepth >= AUTO_ONE) {
          return fnUsageError(std::string("--depth ") + optarg +
                              ": must be a number between 0 and 1");
        }
        break;
      default:
        return fnUsageError(std::string("check: unknown option or missing value: ") +
                            argv[optind - 1]);
    }
  }
  // One file name must remain: for check --dpi 200 a.png, argc is 4 and optind ends at 3, which
  // leaves 1.
  if (argc - optind != 1) return fnUsageError("check needs one STEREOGRAM");
  const char* szIn = argv[optind];
  const char* szInName = fnIsStdio(szIn) ? "(standard input)" : szIn;
  FILEPTR pOwnedIn;
  std::FILE* pIn = nullptr;
  if (const int iStatus = fnOpenInput(szIn, &pOwnedIn, &pIn); iStatus >= 0) return iStatus;
  FILEPTR pMap;
  // The map is opened by its name alone, so "-" here means a file of that name, not standard
  // input.
  if (szMap != nullptr) {
    pMap.reset(std::fopen(szMap, "rb"));
    if (!pMap) return fnDataError(szMap, std::strerror(errno));
  }
  CHECKREPORT report;
  // The check needs a file that seeks, so a piped stereogram is copied first. The map does not
  // pass through this step and is handed over as opened, or as nullptr without --map.
  const DMRESULT result = fnReadTwice(pIn, true, [&](std::FILE* pFile) {
    return fnCheckStereogram(pFile, pMap.get(), options, &report);
  });
  if (result.status != DM_OK) {
    // A fault in the map is told by the 7 characters "--map: " at the start of the message. They
    // are cut off and the map's name takes their place: "--map: bad size" for m.png prints as
    // "depthmap: m.png: bad size".
    const bool fMapFault = result.strWhat.rfind("--map: ", 0) == 0;
    return fnDataError(fMapFault ? szMap : szInName,
                       fMapFault ? result.strWhat.substr(7) : result.strWhat);
  }
  // The lines go out even when nothing was found; the warning goes to standard error, so the
  // report on standard output stays plain key: value lines.
  std::fputs(report.strLines.c_str(), stdout);
  if (!report.fFound) {
    std::fprintf(stderr,
                 "depthmap: %s: warning: no stereogram found (nothing repeats along its rows)\n",
                 szInName);
    return CHECK_EXIT_NONE;
  }
  return DEPTHMAP_EXIT_OK;
}

}  // namespace

// A const object at namespace scope is local to its file by default; the extern declaration in
// commands.h is what lets the subcommand table link to it.
const SUBCOMMAND CHECK_COMMAND = {
    "check", "check [--map DEPTHMAP] [--dpi N] [--eye-separation LEN] [--depth F] STEREOGRAM",
    "  check   reads a stereogram (any picture reveal reads) and prints what it\n"
    "          holds as key: value lines: its near and far repeats in pixels and\n"
    "          millimetres, the distinct depths, the share that decodes, echo\n"
    "          stripes, and a verdict on viewing comfort. Status 0 a stereogram,\n"
    "          2 unreadable, 3 no stereogram found.\n"
    "            --map DEPTHMAP  also the share of the map's depths it carries\n"
    "            --dpi N, --eye-separation LEN, --depth F  the viewing geometry\n"
    "                            (100, 2.56in, 0.3333; as for stereogram)\n",
    fnRunCheck};
