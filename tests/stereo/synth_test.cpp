// One random-dot line at a time: fnCopyLine over a strip drawn from a
// generator of the test's own, checked bit by bit against a line built here
// from the depth values, and the program's generator itself.
#include "stereo/synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "pcx/codec.h"
#include "stereo/random.h"
#include "stereo/setup.h"
#include "support/codec_support.h"
#include "support/synth_support.h"

using namespace synthsupport;
using testsupport::BYTES;
using testsupport::fnRefGetPixel;
using testsupport::fnRefSetPixel;

namespace {

enum DRAWMODE { DRAW_MIXED, DRAW_EVEN, DRAW_ODD };

// Every draw of the test's generator, in order.
DRAWMODE drawMode = DRAW_MIXED;
std::uint32_t ulDrawState = 0;
std::vector<int> viDraws;

// Values of 0 to 32767 whose bits all vary; even-only and odd-only on demand
// (never 0 and rarely 1, so that only the lowest bit tells them apart).
std::int16_t fnTestDraw() {
  ulDrawState = ulDrawState * 1664525u + 1013904223u;
  std::uint32_t ul = ulDrawState ^ (ulDrawState >> 15);
  ul *= 0x2C1B3C6Du;
  int iValue = static_cast<int>((ul >> 12) & 0x7FFF);
  if (drawMode == DRAW_EVEN) iValue = (iValue & 0x7FFE) | 0x0100;
  if (drawMode == DRAW_ODD) iValue |= 0x0101;
  viDraws.push_back(iValue);
  return static_cast<std::int16_t>(iValue);
}

// Starts the test's generator afresh.
void fnStartDraws(DRAWMODE mode) {
  drawMode = mode;
  ulDrawState = 12345;
  viDraws.clear();
}

// The strip of a line from the test's generator: one draw a column, its
// lowest bit the column's bit.
void fnDrawStrip(BYTES* pvOut, int iBorder) {
  for (int iX = 0; iX < iBorder; ++iX) fnRefSetPixel(pvOut, iX, 1, fnTestDraw() & 1);
}

struct LINECASE {
  const char* szName;
  int iInWidth, iPlanes, iBits, iSepFactor, iUseMinDepth;
};

const LINECASE aLineCases[] = {
    {"Bits1Width37", 37, 1, 1, 20, 0},
    // Shortest repeat distance 2: copies from within the same byte.
    {"Bits2Width61Sep7", 61, 1, 2, 7, 0},
    {"Bits2Width40Step3", 40, 1, 2, 20, 3},
    // A border of 32, so the copied columns start on a byte.
    {"Bits4Width45Sep3", 45, 1, 4, 3, 0},
    {"Bits8Width37", 37, 1, 8, 20, 0},
    {"Bits8Width19Step2", 19, 1, 8, 20, 2},
    {"Bits8Width301", 301, 1, 8, 20, 0},
    // Planes merged: 4 of 1 bit, 3 of 1 bit (shortest distance 7) and 3 of
    // 2 bits (shortest distance exactly 8).
    {"Planes4x1Width53", 53, 4, 1, 20, 0},
    {"Planes3x1Width29", 29, 3, 1, 20, 0},
    {"Planes3x2Width37", 37, 3, 2, 20, 0},
    {"Planes2x4Width23", 23, 2, 4, 20, 0},
    {"Width0", 0, 1, 1, 20, 0},
    {"Width1", 1, 1, 4, 20, 0},
};

void PrintTo(const LINECASE& c, std::ostream* pos) { *pos << c.szName; }

// The decoded depth line as the synthesis gets it: each plane packed on its
// own, then merged into one value per pixel (plane 0 in the low bits).
BYTES fnInputLine(const std::vector<int>& viColours, int iPlanes, int iBits) {
  const int iWidth = static_cast<int>(viColours.size());
  const int iBytes = std::max(2, (iWidth * iBits + 15) / 16 * 2);
  BYTES vPlanar(static_cast<std::size_t>(iPlanes * iBytes + PCX_LINE_SPARE), 0);
  for (int iPlane = 0; iPlane < iPlanes; ++iPlane) {
    BYTES vPlane(static_cast<std::size_t>(iBytes), 0);
    for (int iX = 0; iX < iWidth; ++iX) {
      fnRefSetPixel(
          &vPlane, iX, iBits,
          (viColours[static_cast<std::size_t>(iX)] >> (iPlane * iBits)) & ((1 << iBits) - 1));
    }
    std::copy(vPlane.begin(), vPlane.end(), vPlanar.begin() + iPlane * iBytes);
  }
  if (iPlanes == 1) return vPlanar;
  return testsupport::fnRefMerge(vPlanar, iBytes, iPlanes, iBits, iWidth);
}

// Four depth rows: every colour in no particular order, with a stretch of
// the largest; colour 0 throughout; the largest colour throughout; steps of
// 13 columns of one colour each, so whole output bytes come from one colour.
std::vector<std::vector<int>> fnDepthRows(int iWidth, int iInBits) {
  const int iMax = (1 << iInBits) - 1;
  std::vector<int> viMixed;
  for (int iX = 0; iX < iWidth; ++iX) {
    viMixed.push_back(iX % 11 > 7 ? iMax : (iX * iX * 7 + iX * 3 + 5) % (iMax + 1));
  }
  std::vector<int> viSteps;
  for (int iX = 0; iX < iWidth; ++iX) viSteps.push_back((iX / 13 * 5 + 1) % (iMax + 1));
  return {viMixed, std::vector<int>(static_cast<std::size_t>(iWidth), 0),
          std::vector<int>(static_cast<std::size_t>(iWidth), iMax), viSteps};
}

// Columns of a line buffer as '0'/'1', read bit by bit.
std::string fnLineBits(const BYTES& vBuf, int iFrom, int iTo) {
  std::string str;
  for (int iX = iFrom; iX < iTo; ++iX) str += fnRefGetPixel(vBuf, iX, 1) ? '1' : '0';
  return str;
}

class Line : public testing::TestWithParam<LINECASE> {};

}  // namespace

// Lines built one after another in one buffer, in both depth
// directions. Before each line the strip and the copied columns hold
// leftovers and the right edge holds 1 or 0: every column must be
// rewritten, and the right edge left as it is.
TEST_P(Line, CopiesEveryColumnFromItsSource) {
  const LINECASE& c = GetParam();
  const int iInBits = c.iPlanes * c.iBits;
  const REFGEOM g = fnRefGeometry(c.iInWidth, iInBits, c.iSepFactor, c.iUseMinDepth);
  const STEREOGEOM geom = fnToGeom(g, c.iInWidth, iInBits, 3);
  const std::vector<std::vector<int>> vvDepth = fnDepthRows(c.iInWidth, iInBits);
  const int iEdge = g.iBorder + c.iInWidth;

  for (const bool fReverseDepth : {false, true}) {
    SCOPED_TRACE(fReverseDepth ? "reversed" : "not reversed");
    fnStartDraws(DRAW_MIXED);
    BYTES vOut(static_cast<std::size_t>(g.iOutBytes + PCX_LINE_SPARE), 0);
    for (int iX = 0; iX < g.iOutWidth; ++iX) fnRefSetPixel(&vOut, iX, 1, 1);
    for (std::size_t uRow = 0; uRow < vvDepth.size(); ++uRow) {
      SCOPED_TRACE("row " + std::to_string(uRow));
      const std::vector<int>& viColours = vvDepth[uRow];
      const int iEdgeBit = uRow == 1 ? 0 : 1;
      for (int iX = 0; iX < g.iOutWidth; ++iX) {
        fnRefSetPixel(&vOut, iX, 1,
                      iX < iEdge ? (iX * 5 + static_cast<int>(uRow)) % 3 == 0 : iEdgeBit);
      }
      const BYTES vIn = fnInputLine(viColours, c.iPlanes, c.iBits);
      const std::size_t uDrawsBefore = viDraws.size();
      fnDrawStrip(&vOut, g.iBorder);

      fnCopyLine(vIn.data(), vOut.data(), geom, fReverseDepth ? TRUE : FALSE);

      // The line built here: the lowest bit of each draw in column order,
      // then every column from its source.
      std::string strWanted;
      for (int iX = 0; iX < g.iBorder; ++iX) {
        strWanted += (viDraws[uDrawsBefore + static_cast<std::size_t>(iX)] & 1) ? '1' : '0';
      }
      for (int iX = 0; iX < c.iInWidth; ++iX) {
        const int iSource =
            fnRefSource(g, iX, viColours[static_cast<std::size_t>(iX)], fReverseDepth);
        ASSERT_GE(iSource, 0);
        ASSERT_LT(iSource, g.iBorder + iX);
        strWanted += strWanted[static_cast<std::size_t>(iSource)];
      }
      strWanted += std::string(static_cast<std::size_t>(g.iOutWidth - iEdge), iEdgeBit ? '1' : '0');
      const std::string strGot = fnLineBits(vOut, 0, g.iOutWidth);
      EXPECT_EQ(strGot, strWanted);
      EXPECT_TRUE(fnTailClear(std::string(vOut.begin(), vOut.end()), g.iOutWidth));

      // The repeat distances of the two flat rows, straight from the line.
      const int iPeriod = uRow == 1       ? g.iSeperation + 1
                          : fReverseDepth ? g.iBorder
                                          : g.iSeperation + 1 - g.iMaxDepth;
      if (uRow == 1 || uRow == 2) {
        for (int iX = g.iBorder; iX < iEdge; ++iX) {
          ASSERT_EQ(strGot[static_cast<std::size_t>(iX)],
                    strGot[static_cast<std::size_t>(iX - iPeriod)])
              << "column " << iX;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Line, testing::ValuesIn(aLineCases),
                         [](const testing::TestParamInfo<LINECASE>& info) {
                           return info.param.szName;
                         });

// Every column comes from the strip in the end: a strip of even draws gives
// a line of zeros up to the right edge, odd draws a line of ones, whatever
// the depth.
TEST(Line, StripOfOneValueFillsTheLine) {
  for (const LINECASE& c : {aLineCases[0], aLineCases[1], aLineCases[4], aLineCases[8]}) {
    for (const DRAWMODE mode : {DRAW_EVEN, DRAW_ODD}) {
      for (const bool fReverseDepth : {false, true}) {
        SCOPED_TRACE(std::string(c.szName) + (mode == DRAW_EVEN ? " even" : " odd") +
                     (fReverseDepth ? " reversed" : ""));
        const int iInBits = c.iPlanes * c.iBits;
        const REFGEOM g = fnRefGeometry(c.iInWidth, iInBits, c.iSepFactor, c.iUseMinDepth);
        fnStartDraws(mode);
        BYTES vOut(static_cast<std::size_t>(g.iOutBytes + PCX_LINE_SPARE), 0);
        for (int iX = 0; iX < g.iOutWidth; ++iX) fnRefSetPixel(&vOut, iX, 1, mode == DRAW_EVEN);
        const BYTES vIn = fnInputLine(fnDepthRows(c.iInWidth, iInBits)[0], c.iPlanes, c.iBits);
        fnDrawStrip(&vOut, g.iBorder);
        fnCopyLine(vIn.data(), vOut.data(), fnToGeom(g, c.iInWidth, iInBits, 3),
                   fReverseDepth ? TRUE : FALSE);
        const int iEdge = g.iBorder + c.iInWidth;
        EXPECT_EQ(fnLineBits(vOut, 0, iEdge),
                  std::string(static_cast<std::size_t>(iEdge), mode == DRAW_EVEN ? '0' : '1'));
        EXPECT_EQ(fnLineBits(vOut, iEdge, g.iOutWidth),
                  std::string(static_cast<std::size_t>(g.iOutWidth - iEdge),
                              mode == DRAW_EVEN ? '1' : '0'));
      }
    }
  }
}

// The program's generator: one seed, one sequence; values of 0 to 32767;
// a lowest bit without a short period, about as often 1 as 0; and every
// 16-bit seed a sequence of its own.
TEST(Random, SeedsGiveTheirOwnSequences) {
  for (const std::uint16_t usSeed :
       {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{0x8000}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE("seed " + std::to_string(usSeed));
    fnSeedRandom(usSeed);
    std::vector<int> viLow;
    std::vector<int> viFirst;
    for (int i = 0; i < 4096; ++i) {
      const int iValue = fnRandom();
      ASSERT_GE(iValue, 0);
      ASSERT_LE(iValue, 32767);
      if (i < 16) viFirst.push_back(iValue);
      viLow.push_back(iValue & 1);
    }
    int iOnes = 0;
    for (const int iBit : viLow) iOnes += iBit;
    EXPECT_GT(iOnes, 4096 * 45 / 100);
    EXPECT_LT(iOnes, 4096 * 55 / 100);
    for (std::size_t uPeriod = 1; uPeriod <= 256; ++uPeriod) {
      bool fRepeats = true;
      for (std::size_t u = 0; u + uPeriod < viLow.size() && fRepeats; ++u) {
        fRepeats = viLow[u] == viLow[u + uPeriod];
      }
      EXPECT_FALSE(fRepeats) << "the lowest bit repeats every " << uPeriod << " draws";
    }
    fnSeedRandom(usSeed);
    for (const int iValue : viFirst) EXPECT_EQ(fnRandom(), iValue);
  }

  std::unordered_set<std::uint64_t> setStrips;
  for (std::uint32_t ulSeed = 0; ulSeed <= 0xFFFF; ++ulSeed) {
    fnSeedRandom(static_cast<std::uint16_t>(ulSeed));
    std::uint64_t ullStrip = 0;
    for (int i = 0; i < 64; ++i) {
      ullStrip = (ullStrip << 1) | static_cast<std::uint64_t>(fnRandom() & 1);
    }
    setStrips.insert(ullStrip);
  }
  EXPECT_EQ(setStrips.size(), 65536u) << "two seeds start with the same 64 lowest bits";
}
