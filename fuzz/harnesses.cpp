#include "fuzz/harnesses.h"

const std::vector<FUZZTARGET>& fnFuzzTargets() {
  static const std::vector<FUZZTARGET> vTargets = {
      {"png", fnFuzzPngReader},         {"jpeg", fnFuzzJpegReader}, {"pnm", fnFuzzPnmReader},
      {"pcx", fnFuzzPcxReader},         {"bmp", fnFuzzBmpReader},   {"gif", fnFuzzGifReader},
      {"stereogram", fnFuzzStereogram}, {"reveal", fnFuzzReveal},
  };
  return vTargets;
}

PFNFUZZTARGET fnFuzzTargetNamed(const std::string& strName) {
  for (const FUZZTARGET& target : fnFuzzTargets()) {
    if (strName == target.szName) return target.pfnRun;
  }
  return nullptr;
}
