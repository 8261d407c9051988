// mkmaps: writes one depth map of the comparison benchmark twice, as PCX for
// depthdot and as a raw PGM with the same depth numbers (maxval the largest
// colour) for pamstereogram. Each line is built and written by itself.
//
//   mkmaps KIND WIDTH HEIGHT OUT.PCX OUT.PGM
//
// KIND: hemi8 (8-bit hemisphere), noise8 (8-bit random noise), hemi4 (4-bit
// hemisphere packed in one plane), hemi4p (the same as 4 planes of 1 bit),
// disc1 (1-bit disc), noise4 and noise1 (4-bit and 1-bit random noise).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pcx/codec.h"
#include "pcx/pcx_header.h"
#include "pcx/pixel.h"

namespace {

struct MAPKIND {
  const char* szName;
  int iPlanes;
  int iBits;
  bool fNoise;  // random depths instead of a dome
  bool fDisc;   // the dome flattened to one level
};
constexpr MAPKIND aKinds[] = {
    {"hemi8", 1, 8, false, false},  {"noise8", 1, 8, true, false}, {"hemi4", 1, 4, false, false},
    {"hemi4p", 4, 1, false, false}, {"disc1", 1, 1, false, true},  {"noise4", 1, 4, true, false},
    {"noise1", 1, 1, true, false},
};

// The depth of a hemisphere over a circle of 0.4 times the shorter side,
// scaled to colours 0 to iTop (or iTop inside the circle for a disc).
int fnDome(int x, int y, int iWidth, int iHeight, int iTop, bool fDisc) {
  const double dRadius = 0.4 * std::min(iWidth, iHeight);
  const double dX = (x - iWidth / 2.0) / dRadius;
  const double dY = (y - iHeight / 2.0) / dRadius;
  const double dSq = dX * dX + dY * dY;
  if (dSq >= 1.0) return 0;
  return fDisc ? iTop : static_cast<int>(std::lround(iTop * std::sqrt(1.0 - dSq)));
}

// xorshift64: noise that is the same on every run.
std::uint64_t ullNoise = 0x9E3779B97F4A7C15ULL;
int fnNoise(int iTop) {
  ullNoise ^= ullNoise << 13;
  ullNoise ^= ullNoise >> 7;
  ullNoise ^= ullNoise << 17;
  return static_cast<int>((ullNoise >> 24) % static_cast<std::uint64_t>(iTop + 1));
}

bool fnWriteMaps(const MAPKIND& kind, int iWidth, int iHeight, const char* szPcx,
                 const char* szPgm) {
  std::FILE* pfilePcx = std::fopen(szPcx, "wb");
  std::FILE* pfilePgm = std::fopen(szPgm, "wb");
  if (pfilePcx == nullptr || pfilePgm == nullptr) {
    std::printf("mkmaps: cannot create the output files\n");
    return false;
  }
  const int iTop = (1 << (kind.iPlanes * kind.iBits)) - 1;
  PCXHEADER fh{};
  fh.bPcxFlag = PCX_FLAG;
  fh.bVersion = 5;
  fh.bEncoding = 1;
  fh.bBits2Pixel = static_cast<std::int8_t>(kind.iBits);
  fh.sXlr = static_cast<std::int16_t>(iWidth - 1);
  fh.sYlr = static_cast<std::int16_t>(iHeight - 1);
  fh.sHdpi = fh.sVdpi = 72;
  fh.bNPlanes = static_cast<std::int8_t>(kind.iPlanes);
  const int iBytesPerLine = (iWidth * kind.iBits + 15) / 16 * 2;
  fh.sBytesPerLine = static_cast<std::int16_t>(iBytesPerLine);
  fh.sPaletteInfo = 2;
  fnWriteHeader(pfilePcx, fh);
  std::fprintf(pfilePgm, "P5\n%d %d\n%d\n", iWidth, iHeight, iTop);

  std::vector<unsigned char> abLine(static_cast<std::size_t>(kind.iPlanes) * iBytesPerLine +
                                    PCX_LINE_SPARE);
  std::vector<unsigned char> abGrey(static_cast<std::size_t>(iWidth));
  for (int y = 0; y < iHeight; ++y) {
    std::fill(abLine.begin(), abLine.end(), 0);
    for (int x = 0; x < iWidth; ++x) {
      const int iColour =
          kind.fNoise ? fnNoise(iTop) : fnDome(x, y, iWidth, iHeight, iTop, kind.fDisc);
      abGrey[static_cast<std::size_t>(x)] = static_cast<unsigned char>(iColour);
      for (int iPlane = 0; iPlane < kind.iPlanes; ++iPlane) {
        fnSetPixel(abLine.data() + iPlane * iBytesPerLine, static_cast<std::int16_t>(x),
                   static_cast<std::int16_t>(kind.iBits),
                   static_cast<std::int16_t>(iColour >> (iPlane * kind.iBits)));
      }
    }
    fnWriteScanLine(pfilePcx, abLine.data(),
                    static_cast<std::int16_t>(kind.iPlanes * iBytesPerLine));
    std::fwrite(abGrey.data(), 1, abGrey.size(), pfilePgm);
  }
  const bool fOk = std::ferror(pfilePcx) == 0 && std::ferror(pfilePgm) == 0;
  return (std::fclose(pfilePcx) == 0) & (std::fclose(pfilePgm) == 0) & fOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::printf(
        "usage: mkmaps hemi8|noise8|hemi4|hemi4p|disc1|noise4|noise1 WIDTH HEIGHT OUT.PCX "
        "OUT.PGM\n");
    return 1;
  }
  const int iWidth = std::atoi(argv[2]);
  const int iHeight = std::atoi(argv[3]);
  if (iWidth < 1 || iHeight < 1 || iWidth > 32000 || iHeight > 32000) {
    std::printf("mkmaps: width and height must be 1 to 32000\n");
    return 1;
  }
  for (const MAPKIND& kind : aKinds) {
    if (std::strcmp(argv[1], kind.szName) == 0) {
      if (fnWriteMaps(kind, iWidth, iHeight, argv[4], argv[5])) return 0;
      std::printf("mkmaps: error writing the maps\n");
      return 1;
    }
  }
  std::printf("mkmaps: unknown kind '%s'\n", argv[1]);
  return 1;
}
