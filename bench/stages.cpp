// Times the parts of one conversion in-process, each over the whole image
// and repeated, fastest run kept: decoding the depth map's lines, the
// random strips, building the lines, and coding them. Steadier than timing
// the whole program, so a change to one part shows.
//   build/bench/stages DEPTHMAP.PCX [RUNS] [-r] [-mN]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec.h"
#include "pcx_header.h"
#include "random.h"
#include "settings.h"
#include "setup.h"
#include "synth.h"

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
  pImage->uInLine = static_cast<std::size_t>(pImage->fhIn.bNPlanes) * pImage->fhIn.sBytesPerLine +
                    PCX_LINE_SPARE;
  pImage->uOutLine = static_cast<std::size_t>(pImage->fhOut.sBytesPerLine) + PCX_LINE_SPARE;
  return true;
}

// Decodes every line into vbLines; the time taken.
double fnTimeDecode(const char* szName, IMAGE* pImage, std::vector<unsigned char>* pvbLines) {
  std::FILE* pFile = nullptr;
  if (!fnOpenImage(szName, pImage, &pFile)) std::exit(1);
  static char achBuf[256 * 1024];
  std::setvbuf(pFile, achBuf, _IOFBF, sizeof achBuf);
  pvbLines->assign(pImage->uInLine * static_cast<std::size_t>(pImage->geom.sInHeight), 0);
  const CLOCK::time_point tStart = CLOCK::now();
  for (std::int16_t sY = 0; sY < pImage->geom.sInHeight; ++sY) {
    if (!fnReadScanLine(pFile, pvbLines->data() + pImage->uInLine * static_cast<std::size_t>(sY),
                        pImage->fhIn.sBytesPerLine, pImage->fhIn.bNPlanes,
                        pImage->fhIn.bBits2Pixel, pImage->geom.sInWidth)) {
      std::fprintf(stderr, "stages: %s ends early\n", szName);
      std::exit(1);
    }
  }
  const double dMs = fnMs(tStart);
  std::fclose(pFile);
  return dMs;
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
  IMAGE image;
  std::vector<unsigned char> vbLines;
  double dDecode = 1e30;
  double dStrip = 1e30;
  double dSynth = 1e30;
  double dEncode = 1e30;
  std::FILE* pNull = std::fopen("/dev/null", "wb");
  static char achOut[256 * 1024];
  std::setvbuf(pNull, achOut, _IOFBF, sizeof achOut);
  for (int iRun = 0; iRun < iRuns; ++iRun) {
    const double dMs = fnTimeDecode(argv[1], &image, &vbLines);
    if (dMs < dDecode) dDecode = dMs;
    const STEREOGEOM& geom = image.geom;
    std::vector<unsigned char> vbOut(image.uOutLine * static_cast<std::size_t>(geom.sInHeight));

    fnSeedRandom(1);
    CLOCK::time_point tStart = CLOCK::now();
    for (std::int16_t sY = 0; sY < geom.sInHeight; ++sY) {
      fnRandomStrip(vbOut.data() + image.uOutLine * static_cast<std::size_t>(sY), geom.sBorder);
    }
    dStrip = std::min(dStrip, fnMs(tStart));

    // Each line is built in one buffer, as the conversion does, and kept.
    std::vector<unsigned char> vbLine(image.uOutLine);
    fnSeedRandom(1);
    tStart = CLOCK::now();
    for (std::int16_t sY = 0; sY < geom.sInHeight; ++sY) {
      fnSynthLine(vbLines.data() + image.uInLine * static_cast<std::size_t>(sY), vbLine.data(),
                  geom, fReverse);
      std::memcpy(vbOut.data() + image.uOutLine * static_cast<std::size_t>(sY), vbLine.data(),
                  image.uOutLine);
    }
    dSynth = std::min(dSynth, fnMs(tStart));

    tStart = CLOCK::now();
    for (std::int16_t sY = 0; sY < geom.sInHeight; ++sY) {
      fnWriteScanLine(pNull, vbOut.data() + image.uOutLine * static_cast<std::size_t>(sY),
                      image.fhOut.sBytesPerLine);
    }
    std::fflush(pNull);
    dEncode = std::min(dEncode, fnMs(tStart));
  }
  std::printf("decode %.2f ms, strip %.2f ms, lines (strip included) %.2f ms, encode %.2f ms\n",
              dDecode, dStrip, dSynth, dEncode);
  return 0;
}
