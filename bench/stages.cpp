// Times the parts of one conversion in-process, line by line as the
// conversion runs them (so each line is in the cache as it would be), the
// image repeated and the fastest run kept: decoding the depth map's lines,
// building the stereogram's lines, and coding them; and the random strips
// alone. Steadier than timing the whole program, so a change to one part
// shows.
//   build/bench/stages DEPTHMAP.PCX [RUNS] [-r] [-mN]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pcx/codec.h"
#include "pcx/pcx_header.h"
#include "stereo/random.h"
#include "stereo/settings.h"
#include "stereo/setup.h"
#include "stereo/synth.h"

namespace {

using CLOCK = std::chrono::steady_clock;

double fnMs(CLOCK::time_point tStart) {
  return std::chrono::duration<double, std::milli>(CLOCK::now() - tStart).count();
}

struct IMAGE {
  PCXHEADER fhIn{};
  PCXHEADER fhOut{};
  STEREOGEOM geom{};
  std::size_t uInLine = 0;   // bytes of a decoded line, spare included
  std::size_t uOutLine = 0;  // bytes of an output line, spare included
};

// Reads the header and sets up the conversion; false with a message.
bool fnOpenImage(const char* szName, IMAGE* pImage, std::FILE** ppFile) {
  *ppFile = std::fopen(szName, "rb");
  if (*ppFile == nullptr || !fnReadHeader(*ppFile, &pImage->fhIn)) {
    std::fprintf(stderr, "stages: cannot read %s\n", szName);
    return false;
  }
  if (const char* szRefusal = fnSetupGeometry(pImage->fhIn, &pImage->geom, &pImage->fhOut)) {
    std::fprintf(stderr, "stages: %s", szRefusal);
    return false;
  }
  pImage->uInLine =
      static_cast<std::size_t>(pImage->fhIn.bNPlanes) * pImage->fhIn.sBytesPerLine + PCX_LINE_SPARE;
  pImage->uOutLine = static_cast<std::size_t>(pImage->fhOut.sBytesPerLine) + PCX_LINE_SPARE;
  return true;
}

struct TIMES {
  double dDecode = 0;
  double dSynth = 0;
  double dEncode = 0;
};

// Converts the image once, line by line, into pNull; the time of each part.
TIMES fnTimeParts(const char* szName, std::FILE* pNull) {
  IMAGE image;
  std::FILE* pFile = nullptr;
  if (!fnOpenImage(szName, &image, &pFile)) std::exit(1);
  static char achBuf[256 * 1024];
  std::setvbuf(pFile, achBuf, _IOFBF, sizeof achBuf);
  std::vector<unsigned char> vbIn(image.uInLine);
  std::vector<unsigned char> vbOut(image.uOutLine);
  fnSeedRandom(1);
  TIMES times;
  for (std::int16_t sY = 0; sY < image.geom.sInHeight; ++sY) {
    const CLOCK::time_point tStart = CLOCK::now();
    if (!fnReadScanLine(pFile, vbIn.data(), image.fhIn.sBytesPerLine, image.fhIn.bNPlanes,
                        image.fhIn.bBits2Pixel, image.geom.sInWidth)) {
      std::fprintf(stderr, "stages: %s ends early\n", szName);
      std::exit(1);
    }
    const CLOCK::time_point tDecoded = CLOCK::now();
    fnSynthLine(vbIn.data(), vbOut.data(), image.geom, fReverse);
    const CLOCK::time_point tBuilt = CLOCK::now();
    fnWriteScanLine(pNull, vbOut.data(), image.fhOut.sBytesPerLine);
    const CLOCK::time_point tCoded = CLOCK::now();
    times.dDecode += std::chrono::duration<double, std::milli>(tDecoded - tStart).count();
    times.dSynth += std::chrono::duration<double, std::milli>(tBuilt - tDecoded).count();
    times.dEncode += std::chrono::duration<double, std::milli>(tCoded - tBuilt).count();
  }
  std::fflush(pNull);
  std::fclose(pFile);
  return times;
}

// The random strips of the whole image alone.
double fnTimeStrips(const char* szName) {
  IMAGE image;
  std::FILE* pFile = nullptr;
  if (!fnOpenImage(szName, &image, &pFile)) std::exit(1);
  std::fclose(pFile);
  std::vector<unsigned char> vbOut(image.uOutLine);
  fnSeedRandom(1);
  const CLOCK::time_point tStart = CLOCK::now();
  for (std::int16_t sY = 0; sY < image.geom.sInHeight; ++sY) {
    fnRandomStrip(vbOut.data(), image.geom.sBorder);
  }
  return fnMs(tStart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stages DEPTHMAP.PCX [RUNS] [-r] [-mN]\n");
    return 2;
  }
  int iRuns = 5;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "-r") == 0) {
      fReverse = TRUE;
    } else if (std::strncmp(argv[i], "-m", 2) == 0) {
      sUseMinDepth = static_cast<std::int16_t>(std::atoi(argv[i] + 2));
    } else {
      iRuns = std::atoi(argv[i]);
    }
  }
  std::FILE* pNull = std::fopen("/dev/null", "wb");
  static char achOut[256 * 1024];
  std::setvbuf(pNull, achOut, _IOFBF, sizeof achOut);
  TIMES best{1e30, 1e30, 1e30};
  double dStrip = 1e30;
  for (int iRun = 0; iRun < iRuns; ++iRun) {
    const TIMES times = fnTimeParts(argv[1], pNull);
    best.dDecode = std::min(best.dDecode, times.dDecode);
    best.dSynth = std::min(best.dSynth, times.dSynth);
    best.dEncode = std::min(best.dEncode, times.dEncode);
    dStrip = std::min(dStrip, fnTimeStrips(argv[1]));
  }
  std::printf("decode %.2f ms, lines %.2f ms (of which strips alone %.2f ms), encode %.2f ms\n",
              best.dDecode, best.dSynth, dStrip, best.dEncode);
  return 0;
}
