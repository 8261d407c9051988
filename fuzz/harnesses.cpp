/*
 * Keeps the one table that ties each harness name to its target function, and finds a target in it
 * by name for callers that know only the name.
 */
#include "fuzz/harnesses.h"

const std::vector<FUZZTARGET>& fnFuzzTargets() {
  // Built at the first call and kept until the program ends, so the reference returned stays
  // valid.
  static const std::vector<FUZZTARGET> vTargets = {
      {"png", fnFuzzPngReader},          // picture/png_in.h
      {"jpeg", fnFuzzJpegReader},        // picture/jpeg_in.h
      {"pnm", fnFuzzPnmReader},          // picture/pnm_in.h
      {"pcx", fnFuzzPcxReader},          // picture/pcx_in.h
      {"bmp", fnFuzzBmpReader},          // picture/bmp_in.h
      {"gif", fnFuzzGifReader},          // picture/gif_in.h
      {"webp", fnFuzzWebpReader},        // picture/webp_in.h
      {"tiff", fnFuzzTiffReader},        // picture/tiff_in.h
      {"exr", fnFuzzExrReader},          // picture/exr_in.h
      {"stereogram", fnFuzzStereogram},  // depthmap/stereogram.h, autostereo/autostereo.h
      {"reveal", fnFuzzReveal},          // reveal/reveal.h, reveal/exact.h
  };
  return vTargets;
}

PFNFUZZTARGET fnFuzzTargetNamed(const std::string& strName) {
  for (const FUZZTARGET& target : fnFuzzTargets()) {
    // Compares the characters, not the pointers, and case counts.
    if (strName == target.szName) return target.pfnRun;
  }
  return nullptr;
}
