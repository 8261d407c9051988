#include "stereo/synth.h"

#include "simd/simd_path.h"
#include "stereo/line_copy.h"
#include "stereo/random.h"

void fnSynthLine(const unsigned char* abInputBuf, unsigned char* abOutBuf, const STEREOGEOM& geom,
                 BOOL fReverseDepth) {
  fnRandomStrip(abOutBuf, geom.sBorder);
  fnCopyLine(abInputBuf, abOutBuf, geom, fReverseDepth);
}

void fnCopyLine(const unsigned char* abInputBuf, unsigned char* abOutBuf, const STEREOGEOM& geom,
                BOOL fReverseDepth) {
  // The source of input column sInX is sInX + sMaxDepth + d, d being the
  // colour times the depth step (negated for reversed depth). It lies
  // between sInX and sBorder + sInX - 1, so it always holds its final value
  // for this line when it is copied.
  std::int16_t asSource[256];
  const std::int16_t sStep =
      fReverseDepth ? static_cast<std::int16_t>(-geom.sMinDepth) : geom.sMinDepth;
  for (int iColour = 0; iColour < (1 << geom.sInBits2Pixel); ++iColour) {
    asSource[iColour] = static_cast<std::int16_t>(geom.sMaxDepth + iColour * sStep);
  }
  // The repeat distance is sSeperation + 1 for colour 0 and shrinks by the
  // step per colour, or grows with reversed depth.
  const auto sMinDistance =
      static_cast<std::int16_t>(geom.sSeperation + 1 - (fReverseDepth ? 0 : geom.sMaxDepth));
  const PFNCOPYLINE pfnCopyLine = geom.sInBits2Pixel == 8
                                      ? fnByteLineCopy(fnSimdPath())
                                      : fnPackedLineCopy(geom.sInBits2Pixel, fnSimdPath());
  pfnCopyLine(abInputBuf, abOutBuf, geom, asSource, sMinDistance);
}
