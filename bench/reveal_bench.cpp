// reveal_bench: quality figures and a streaming driver of the reveal engine
// (bench/reveal_bench.sh runs it; built with -DDEPTHDOT_BENCH=ON).
//
//   reveal_bench quality [width height]     figures over depthdot's own
//                                           stereograms and pamstereogram's
//   reveal_bench map KIND W H OUT.PCX       writes a depth map of a kind
//   reveal_bench pgm KIND W H OUT.pgm       the same map as PGM
//   reveal_bench reveal IN [VIEW.pgm]       reveals a 1-bit PCX or a PBM/PAM
//                                           in two streaming passes
//
// KIND is one of Shapes2, Steps4Reversed, Text16, Hemisphere256, Tiles16.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pcx/codec.h"
#include "pcx/pcx_header.h"
#include "pcx/pixel.h"
#include "reveal/exact.h"
#include "support/reveal_support.h"
#include "support/test_support.h"

using namespace revealsupport;

namespace {

// The maps of the tests, and the tiles pamstereogram is judged on.
std::vector<REVEALMAP> fnKinds(int iWidth, int iHeight) {
  std::vector<REVEALMAP> vMaps = fnRevealMaps(iWidth, iHeight);
  // The products are taken before the integer divisions, so each axis gives a step of 0 to 3. In a
  // 300 x 200 map the pixel (150, 100) has 150 * 4 / 300 = 2 and 100 * 4 / 200 = 2, so its colour
  // is 2 + 4 * 2 = 10. This map must stay last in the vector, because fnPrintQuality picks it with
  // back().
  vMaps.push_back({"Tiles16", iWidth, iHeight, 1, 4,
                   [=](int iX, int iY) { return iX * 4 / iWidth + 4 * (iY * 4 / iHeight); }, false,
                   0, false});
  return vMaps;
}

// The result points into vMaps, so the caller must keep that vector alive and unchanged while it
// uses the map.
const REVEALMAP* fnKind(const std::vector<REVEALMAP>& vMaps, const char* szName) {
  for (const REVEALMAP& m : vMaps) {
    if (m.strName == szName) return &m;
  }
  std::fprintf(stderr, "reveal_bench: no map kind '%s'\n", szName);
  return nullptr;
}

// Writes the map as PCX one line at a time (planes split as the format has them).
int fnWriteMapPcx(const REVEALMAP& m, const char* szFile) {
  std::FILE* pFile = std::fopen(szFile, "wb");
  if (pFile == nullptr) return 1;
  // The zeros matter: the upper left corner stays at (0, 0), so fnOpenPicture gets the same width
  // and height back from the lower right corner.
  PCXHEADER fh{};
  fh.bPcxFlag = PCX_FLAG;
  fh.bVersion = 5;
  fh.bEncoding = 1;
  fh.bBits2Pixel = static_cast<std::int8_t>(m.iBits);
  fh.sXlr = static_cast<std::int16_t>(m.iWidth - 1);
  fh.sYlr = static_cast<std::int16_t>(m.iHeight - 1);
  fh.bNPlanes = static_cast<std::int8_t>(m.iPlanes);
  // Rounds a plane's row up to an even number of bytes. 300 pixels of 1 bit give (300 + 15) / 16 *
  // 2 = 38 bytes.
  const int iBytes = (m.iWidth * m.iBits + 15) / 16 * 2;
  fh.sBytesPerLine = static_cast<std::int16_t>(iBytes);
  fh.sPaletteInfo = 2;
  fnWriteHeader(pFile, fh);
  std::vector<unsigned char> abLine(static_cast<std::size_t>(m.iPlanes) * iBytes + PCX_LINE_SPARE);
  for (int iY = 0; iY < m.iHeight; ++iY) {
    std::fill(abLine.begin(), abLine.end(), 0);
    for (int iX = 0; iX < m.iWidth; ++iX) {
      const int iColour = m.fnColour(iX, iY);
      // Plane 0 takes the lowest bits of the colour. With 4 planes of 1 bit, colour 10 is passed
      // on as 10, 5, 2 and 1, whose low bits 0, 1, 0 and 1 are the planes' bits.
      for (int iPlane = 0; iPlane < m.iPlanes; ++iPlane) {
        fnSetPixel(abLine.data() + iPlane * iBytes, static_cast<std::int16_t>(iX),
                   static_cast<std::int16_t>(m.iBits),
                   static_cast<std::int16_t>(iColour >> (iPlane * m.iBits)));
      }
    }
    fnWriteScanLine(pFile, abLine.data(), static_cast<std::int16_t>(m.iPlanes * iBytes));
  }
  // Closing flushes the last buffered bytes, so a failure to write them shows up here.
  return std::fclose(pFile) == 0 ? 0 : 1;
}

int fnWriteMapPgm(const REVEALMAP& m, const char* szFile) {
  std::FILE* pFile = std::fopen(szFile, "wb");
  if (pFile == nullptr) return 1;
  const int iMax = (1 << (m.iPlanes * m.iBits)) - 1;
  std::fprintf(pFile, "P5\n%d %d\n255\n", m.iWidth, m.iHeight);
  std::vector<unsigned char> abRow(static_cast<std::size_t>(m.iWidth));
  for (int iY = 0; iY < m.iHeight; ++iY) {
    for (int iX = 0; iX < m.iWidth; ++iX) {
      // Stretches the colours to the full grey range, multiplying first to keep the precision.
      // With 4 bits iMax is 15, so colour 1 becomes 17, colour 10 becomes 170 and colour 15
      // becomes 255.
      abRow[iX] = static_cast<unsigned char>(m.fnColour(iX, iY) * 255 / iMax);
    }
    std::fwrite(abRow.data(), 1, abRow.size(), pFile);
  }
  return std::fclose(pFile) == 0 ? 0 : 1;
}

// A picture read one row at a time: a PCX of any layout or a PBM/PAM.
struct PICTURE {
  std::FILE* pFile = nullptr;
  bool fPcx = false;
  bool fPacked = false;  // PBM rows: 8 pixels a byte
  // fnRevealFile seeks back to this offset to start its second pass.
  long lData = 0;        // offset of the first row
  int iWidth = 0;
  int iHeight = 0;
  PCXHEADER fh{};
  // Holds one row as it is stored in the file, reused for each row; its size is set by
  // fnOpenPicture according to the format.
  std::vector<unsigned char> abLine;
};

// Reads a netpbm header number; -1 on anything else.
long fnHeaderNumber(std::FILE* pFile) {
  // The character that ends the number is consumed as well. After the height of a PBM that is the
  // single white space before the pixels, so the stream then stands at the first row.
  int iCh = std::fgetc(pFile);
  while (iCh == ' ' || iCh == '\n' || iCh == '\r' || iCh == '\t' || iCh == '#') {
    if (iCh == '#') {
      while (iCh != '\n' && iCh != EOF) iCh = std::fgetc(pFile);
    }
    iCh = std::fgetc(pFile);
  }
  long lValue = -1;
  // The limit stops the loop once the value has seven digits, so it can't exceed 9,999,999 and
  // fits an int.
  while (iCh >= '0' && iCh <= '9' && lValue < 1000000) {
    // The max turns the starting -1 into 0 at the first digit; without a digit the -1 remains as
    // the mark of failure.
    lValue = std::max(lValue, 0L) * 10 + (iCh - '0');
    iCh = std::fgetc(pFile);
  }
  return lValue;
}

bool fnOpenPicture(const char* szFile, PICTURE* pPicture) {
  PICTURE& pic = *pPicture;
  pic.pFile = std::fopen(szFile, "rb");
  if (pic.pFile == nullptr) return false;
  char achMagic[2] = {};
  if (std::fread(achMagic, 1, 2, pic.pFile) != 2) return false;
  if (achMagic[0] == 'P' && achMagic[1] == '4') {
    pic.fPacked = true;
    pic.iWidth = static_cast<int>(fnHeaderNumber(pic.pFile));
    pic.iHeight = static_cast<int>(fnHeaderNumber(pic.pFile));
  } else if (achMagic[0] == 'P' && achMagic[1] == '7') {
    // Only the fields needed here: WIDTH, HEIGHT, and one sample of one byte.
    char achLine[256];
    // A line that doesn't match leaves the fields as they were. Since fgets also takes the newline
    // after ENDHDR, the samples begin right after the loop.
    while (std::fgets(achLine, sizeof achLine, pic.pFile) != nullptr) {
      if (std::strncmp(achLine, "ENDHDR", 6) == 0) break;
      std::sscanf(achLine, "WIDTH %d", &pic.iWidth);
      std::sscanf(achLine, "HEIGHT %d", &pic.iHeight);
    }
  } else {
    // The two bytes read as a magic number belong to the PCX header, so they have to be read
    // again.
    std::rewind(pic.pFile);
    if (!fnReadHeader(pic.pFile, &pic.fh) || pic.fh.bPcxFlag != PCX_FLAG) return false;
    pic.fPcx = true;
    // Both corners lie inside the picture, hence the + 1: columns 0 to 299 make a width of 300.
    pic.iWidth = pic.fh.sXlr - pic.fh.sXul + 1;
    pic.iHeight = pic.fh.sYlr - pic.fh.sYul + 1;
    const int iBits = pic.fh.bNPlanes * pic.fh.bBits2Pixel;
    // A pixel of all planes together must have 1 to 8 bits, and a plane's row must hold the full
    // width. For 300 pixels of 1 bit, 38 bytes pass with 304 bits while 36 bytes fail with 288.
    if (iBits < 1 || iBits > 8 || pic.fh.sBytesPerLine * 8 < pic.iWidth * pic.fh.bBits2Pixel) {
      return false;
    }
    pic.abLine.assign(
        static_cast<std::size_t>(pic.fh.bNPlanes) * pic.fh.sBytesPerLine + PCX_LINE_SPARE, 0);
  }
  pic.lData = std::ftell(pic.pFile);
  if (!pic.fPcx) {
    // PBM rows are padded to whole bytes, so 300 pixels take 38; a PAM row here has one byte a
    // pixel.
    pic.abLine.assign(pic.fPacked ? (pic.iWidth + 7) / 8 : pic.iWidth, 0);
  }
  return pic.iWidth > 0 && pic.iHeight > 0;
}

// Turns the next row of either format into one number per pixel. pvRow must already have iWidth
// elements, and the rows come strictly in file order, as the stream is just read on.
bool fnReadRow(PICTURE& pic, std::vector<std::uint32_t>* pvRow) {
  std::vector<std::uint32_t>& vRow = *pvRow;
  if (pic.fPcx) {
    if (!fnReadScanLine(pic.pFile, pic.abLine.data(), pic.fh.sBytesPerLine, pic.fh.bNPlanes,
                        pic.fh.bBits2Pixel, static_cast<std::int16_t>(pic.iWidth))) {
      return false;
    }
    // The read has merged the planes into packed pixels, so 4 planes of 1 bit are fetched as one
    // plane of 4 bits.
    const auto sBits = static_cast<std::int16_t>(pic.fh.bNPlanes * pic.fh.bBits2Pixel);
    for (int iX = 0; iX < pic.iWidth; ++iX) {
      vRow[iX] = static_cast<std::uint32_t>(
          fnGetPixel(pic.abLine.data(), static_cast<std::int16_t>(iX), sBits));
    }
    return true;
  }
  if (std::fread(pic.abLine.data(), 1, pic.abLine.size(), pic.pFile) != pic.abLine.size()) {
    return false;
  }
  for (int iX = 0; iX < pic.iWidth; ++iX) {
    // The leftmost pixel is the highest bit: pixel 10 lies in byte 1 and is shifted down by 7 - 2
    // = 5.
    vRow[iX] = pic.fPacked ? (pic.abLine[iX / 8] >> (7 - iX % 8)) & 1 : pic.abLine[iX];
  }
  return true;
}

struct VIEWSINK {
  std::FILE* pView;
  REVEALRANGE range;
  int iWidth;
  std::vector<std::uint8_t> abView;
  // Counts the pixels whose distance isn't 0, over all rows.
  long long llFound;
  std::uint64_t ullSum;
};

// Called by the revealer with a row of distances. The row number is ignored, so the view's rows
// are written in the order in which they arrive.
void fnTakeRow(void* pContext, std::int32_t, const std::uint16_t* ausD) {
  auto* pSink = static_cast<VIEWSINK*>(pContext);
  for (int iX = 0; iX < pSink->iWidth; ++iX) {
    pSink->llFound += ausD[iX] != 0;
    // A checksum that depends on order and wraps modulo 2^64, to compare the results of two runs
    // by one number. Distances 0, 5, 7 give 0, then 5, then 5 * 31 + 7 = 162.
    pSink->ullSum = pSink->ullSum * 31 + ausD[iX];
  }
  if (pSink->pView != nullptr) {
    fnRevealView(ausD, pSink->iWidth, pSink->range, pSink->abView.data());
    std::fwrite(pSink->abView.data(), 1, pSink->abView.size(), pSink->pView);
  }
}

int fnRevealFile(const char* szIn, const char* szView) {
  PICTURE pic;
  if (!fnOpenPicture(szIn, &pic)) {
    std::fprintf(stderr, "reveal_bench: %s: not a picture this driver reads\n", szIn);
    return 2;
  }
  std::vector<std::uint32_t> vRow(static_cast<std::size_t>(pic.iWidth));
  EXACTSURVEY* pSurvey = fnExactSurveyOpen(pic.iWidth, pic.iHeight);
  // The first pass only finds the range the second one needs. It ends early if the picture has
  // fewer rows than its header says.
  for (int iY = 0; pSurvey != nullptr && iY < pic.iHeight && fnReadRow(pic, &vRow); ++iY) {
    fnExactSurveyRow(pSurvey, vRow.data());
  }
  if (pSurvey == nullptr) return 2;
  const REVEALRANGE range = fnExactSurveyClose(pSurvey);
  // Seeking also clears the end-of-file mark, so the same stream can deliver the rows again.
  std::fseek(pic.pFile, pic.lData, SEEK_SET);
  VIEWSINK sink{nullptr, range, pic.iWidth, std::vector<std::uint8_t>(pic.iWidth), 0, 0};
  if (szView != nullptr) {
    sink.pView = std::fopen(szView, "wb");
    if (sink.pView == nullptr) return 1;
    std::fprintf(sink.pView, "P5\n%d %d\n255\n", pic.iWidth, pic.iHeight);
  }
  EXACTREVEALER* pReveal = fnExactRevealOpen(pic.iWidth, pic.iHeight, range, fnTakeRow, &sink);
  for (int iY = 0; iY < pic.iHeight && fnReadRow(pic, &vRow); ++iY) {
    fnExactRevealRow(pReveal, vRow.data());
  }
  // The revealer was given the address of sink, so it is closed while sink and the view's file
  // still exist, and the totals are read only afterwards.
  fnExactRevealClose(pReveal);
  std::fclose(pic.pFile);
  if (sink.pView != nullptr) std::fclose(sink.pView);
  std::printf("%s: %d x %d, band %d, distances %d..%d, found at %.2f %% (sum %016llx)\n", szIn,
              pic.iWidth, pic.iHeight, range.lBandRows, range.usMinD, range.usMaxD,
              100.0 * static_cast<double>(sink.llFound) / pic.iWidth / pic.iHeight,
              static_cast<unsigned long long>(sink.ullSum));
  return 0;
}

int fnPrintQuality(int iWidth, int iHeight) {
  std::printf("depthdot stereograms of %d x %d maps (default settings)\n", iWidth, iHeight);
  std::printf("%-16s %-9s %10s %10s %10s %10s %10s %10s\n", "map", "range", "flat px", "exact",
              "edge px", "exact", "smooth px", "within 1");
  // Goes through the maps without the tiles, which are kept for pamstereogram below. Each
  // stereogram is revealed from its pixels alone and then compared with the true distances it was
  // made with.
  for (const REVEALMAP& m : fnRevealMaps(iWidth, iHeight)) {
    const STEREOGRAM st = fnDepthdotStereogram(m);
    if (!st.fOk) return 1;
    const REVEALED revealed = fnReveal(st.vPixels, st.iWidth);
    const QUALITY q = fnQuality(st.vTrueD, revealed.vD);
    const std::string strRange =
        std::to_string(revealed.range.usMinD) + ".." + std::to_string(revealed.range.usMaxD);
    std::printf("%-16s %-9s %10ld %9.2f%% %10ld %9.2f%% %10ld %9.2f%%\n", m.strName.c_str(),
                strRange.c_str(), q.lFlat, 100 * q.dFlatExact, q.lEdge, 100 * q.dEdgeExact,
                q.lSmooth, 100 * q.dSmoothNear);
  }
  if (!testsupport::fnHaveTool("pamstereogram")) {
    std::printf("pamstereogram not installed\n");
    return 0;
  }
  // A copy, not a reference, because the vector of maps is gone at the end of this statement.
  const REVEALMAP m = fnKinds(iWidth, iHeight).back();
  testsupport::TempDir dir;
  testsupport::fnWriteFile(dir.file("in.pgm"), fnPgmOf(m));
  // The shell's result isn't looked at here; output that can't be read as a picture is caught by
  // the fOk test below.
  testsupport::fnRunShell("cd '" + dir.path() +
                          "' && pamstereogram -blackandwhite in.pgm > out.pam 2>/dev/null");
  const PNMREAD pnm = fnReadPbm(testsupport::fnReadFile(dir.file("out.pam")));
  if (!pnm.fOk) return 1;
  const REVEALED revealed = fnReveal(pnm.vPixels, pnm.iWidth);
  std::vector<std::vector<int>> vviByLevel = fnDistancesByLevel(revealed, m, 16);
  std::printf("pamstereogram -blackandwhite of 16 levels in tiles: median D by level\n");
  for (int iLevel = 0; iLevel < 16; ++iLevel) {
    std::vector<int>& vi = vviByLevel[iLevel];
    // A level without pixels has no median, and indexing its vector would be out of bounds.
    if (vi.empty()) continue;
    // Puts just the middle element in its place, which is cheaper than a full sort. For an even
    // count it is the upper of the two middle values: index 2 of 4.
    std::nth_element(vi.begin(), vi.begin() + vi.size() / 2, vi.end());
    std::printf("  level %2d: %d (%zu pixels)\n", iLevel, vi[vi.size() / 2], vi.size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string strCommand = argc > 1 ? argv[1] : "";
  if (strCommand == "quality") {
    // The size counts only when both numbers are given; a width alone leaves 300 x 200.
    return fnPrintQuality(argc > 3 ? std::atoi(argv[2]) : 300, argc > 3 ? std::atoi(argv[3]) : 200);
  }
  if ((strCommand == "map" || strCommand == "pgm") && argc == 6) {
    const std::vector<REVEALMAP> vMaps = fnKinds(std::atoi(argv[3]), std::atoi(argv[4]));
    const REVEALMAP* pMap = fnKind(vMaps, argv[2]);
    if (pMap == nullptr) return 2;
    return strCommand == "map" ? fnWriteMapPcx(*pMap, argv[5]) : fnWriteMapPgm(*pMap, argv[5]);
  }
  if (strCommand == "reveal" && (argc == 3 || argc == 4)) {
    return fnRevealFile(argv[2], argc == 4 ? argv[3] : nullptr);
  }
  std::fprintf(stderr,
               "usage: reveal_bench quality [W H] | map KIND W H OUT.PCX | pgm KIND W H OUT.pgm"
               " | reveal IN [VIEW.pgm]\n");
  return 2;
}
