// depthmap png: its options, its help and its run.
#include <cstring>
#include <string>

#include "depthmap/cli/command_support.h"
#include "depthmap/cli/commands.h"
#include "depthmap/conversions.h"

namespace {

// Takes no option but --help, so the handler has nothing to store and its -1 just lets parsing go
// on. A status of 0 or more from either check ends the command.
int fnRunPng(int argc, char** argv) {
  static const option aLong[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  const int iStatus = fnParseOptions(argc, argv, "h", aLong, [](int, const char*) { return -1; });
  if (iStatus >= 0) return iStatus;
  const int iNameStatus = fnCheckOutputName("png", argv[optind + 1], {".png"});
  if (iNameStatus >= 0) return iNameStatus;
  // fnPcxToPng reads its input once and needs no settings, so it is passed as it stands, without a
  // lambda or fnReadTwice.
  return fnConvertFiles(argv[optind], argv[optind + 1], fnPcxToPng);
}

}  // namespace

// The grey formula by example: colour number 7 of a 4-bit PCX becomes 7 * 255 / 15 = 119.
const SUBCOMMAND PNG_COMMAND = {
    "png", "png INPUT OUTPUT",
    "  png     reads any PCX that depthdot reads, a depth map or a stereogram,\n"
    "          and writes a grey PNG: grey = colour number * 255 / (2^bits - 1).\n",
    fnRunPng};
