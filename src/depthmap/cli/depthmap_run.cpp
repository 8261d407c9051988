/*
 * Picks the subcommand named by the first argument and hands it the rest of the command line. One
 * table of pointers serves both the lookup and the help text, so the order of its entries is also
 * the order in which the help lists them.
 */
#include "depthmap/cli/depthmap_run.h"

#include <cstdio>
#include <string>

#include "depthmap/cli/commands.h"

#ifndef DEPTHMAP_VERSION
#define DEPTHMAP_VERSION "unknown"
#endif

namespace {

// The subcommands, looked up by their word; a new one joins this table.
const SUBCOMMAND* const apSubcommands[] = {&STEREOGRAM_COMMAND, &PCX_COMMAND, &PNG_COMMAND,
                                           &REVEAL_COMMAND, &CHECK_COMMAND};

}  // namespace

void fnPrintHelp() {
  const char* szLead = "Usage: ";
  for (const SUBCOMMAND* pCommand : apSubcommands) {
    std::printf("%sdepthmap %s\n", szLead, pCommand->szUsage);
    // Seven spaces, the width of "Usage: ", line up the later usage lines under the first.
    szLead = "       ";
  }
  std::fputs(
      "       depthmap --help | --version\n"
      "\n"
      "Makes random-dot stereograms of depth maps, brings depth maps to depthdot\n"
      "and its stereograms back out.\n"
      "\n",
      stdout);
  for (const SUBCOMMAND* pCommand : apSubcommands) std::fputs(pCommand->szHelp, stdout);
  std::fputs(
      "\n"
      "INPUT or OUTPUT \"-\" is standard input or output. Exit status: 0 success,\n"
      "1 usage error, 2 input it cannot use or an output it cannot write.\n",
      stdout);
}

int fnRunDepthmap(int argc, char** argv) {
  if (argc < 2) return fnUsageError("no subcommand given");
  const std::string strWord = argv[1];
  if (strWord == "--help" || strWord == "-h") {
    fnPrintHelp();
    return DEPTHMAP_EXIT_OK;
  }
  if (strWord == "--version" || strWord == "-V") {
    std::printf("depthmap %s\n", DEPTHMAP_VERSION);
    return DEPTHMAP_EXIT_OK;
  }
  for (const SUBCOMMAND* pCommand : apSubcommands) {
    // The subcommand's word becomes its argv[0], the place getopt_long skips: depthmap check a.png
    // arrives with argc 2 as check a.png.
    if (strWord == pCommand->szName) return pCommand->pfnRun(argc - 1, argv + 1);
  }
  return fnUsageError("unknown subcommand '" + strWord + "'");
}
