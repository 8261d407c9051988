// The whole-byte and whole-word paths of the line synthesis and the plane
// merge against plain bit-by-bit references, over many random layouts:
// the random strip drawn eight bits at a time, the line copy with its runs
// of one depth (both on every SIMD path), and the merge by table.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pcx/codec.h"
#include "stereo/random.h"
#include "stereo/synth.h"
#include "support/codec_support.h"
#include "support/synth_support.h"

using namespace synthsupport;
using namespace testsupport;

namespace {

int fnBit(const BYTES& v, long lBit) {
  return (v[static_cast<std::size_t>(lBit >> 3)] >> (7 - (lBit & 7))) & 1;
}

void fnPutBit(BYTES* pv, long lBit, int iValue) {
  unsigned char& b = (*pv)[static_cast<std::size_t>(lBit >> 3)];
  const auto bMask = static_cast<unsigned char>(0x80 >> (lBit & 7));
  b = static_cast<unsigned char>(iValue ? (b | bMask) : (b & ~bMask));
}

TEST(FastPaths, StripHasTheDrawsOfSingleCalls) {
  const SIMDPATHGUARD guard;
  std::mt19937 random(11);
  for (int iCase = 0; iCase < 76 * static_cast<int>(fnSimdPaths().size()); ++iCase) {
    const int iCount = iCase % 76;
    fnSetSimdPath(fnSimdPaths()[static_cast<std::size_t>(iCase / 76)]);
    SCOPED_TRACE("columns " + std::to_string(iCount) + ", " + fnSimdPathName(fnSimdPath()));
    BYTES vFast(16 + PCX_LINE_SPARE);
    for (unsigned char& b : vFast) b = static_cast<unsigned char>(random());
    BYTES vSlow = vFast;
    const auto usSeed = static_cast<std::uint16_t>(random());
    fnSeedRandom(usSeed);
    fnRandomStrip(vFast.data(), static_cast<std::int16_t>(iCount));
    const std::int16_t sNextFast = fnRandom();
    fnSeedRandom(usSeed);
    for (int i = 0; i < iCount; ++i) fnPutBit(&vSlow, i, fnRandom() & 1);
    EXPECT_EQ(vFast, vSlow);
    EXPECT_EQ(sNextFast, fnRandom()) << "a different number of draws";
  }
}

// Depth values in runs of random colours and lengths (mostly long, some of
// one column), packed at iBits bits.
BYTES fnRunsLine(std::mt19937* pRandom, int iWidth, int iBits, int iBytes) {
  BYTES vLine(static_cast<std::size_t>(iBytes) + PCX_LINE_SPARE);
  for (unsigned char& b : vLine) b = static_cast<unsigned char>((*pRandom)());
  int iX = 0;
  while (iX < iWidth) {
    const int iColour = static_cast<int>((*pRandom)() % (1U << iBits));
    const int iLength = (*pRandom)() % 4 == 0 ? 1 : 1 + static_cast<int>((*pRandom)() % 300);
    for (int i = 0; i < iLength && iX < iWidth; ++i, ++iX) {
      for (int iB = 0; iB < iBits; ++iB) {
        fnPutBit(&vLine, static_cast<long>(iX) * iBits + iB, (iColour >> (iBits - 1 - iB)) & 1);
      }
    }
  }
  return vLine;
}

// Synthesises one line of iWidth depth values of iBits bits (vIn) over an
// output line of noise and compares it with a column-by-column copy.
void fnExpectLineCopy(std::mt19937* pRandom, const BYTES& vIn, const REFGEOM& g,
                      const STEREOGEOM& geom, int iWidth, int iBits, bool fRev,
                      std::uint16_t usSeed) {
  BYTES vOut(static_cast<std::size_t>(g.iOutBytes) + PCX_LINE_SPARE);
  for (unsigned char& b : vOut) b = static_cast<unsigned char>((*pRandom)());
  BYTES vRef = vOut;
  fnSeedRandom(usSeed);
  fnSynthLine(vIn.data(), vOut.data(), geom, fRev ? TRUE : FALSE);

  fnSeedRandom(usSeed);
  for (int iX = 0; iX < g.iBorder; ++iX) fnPutBit(&vRef, iX, fnRandom() & 1);
  for (int iX = 0; iX < iWidth; ++iX) {
    int iColour = 0;
    for (int iB = 0; iB < iBits; ++iB)
      iColour = (iColour << 1) | fnBit(vIn, static_cast<long>(iX) * iBits + iB);
    fnPutBit(&vRef, g.iBorder + iX, fnBit(vRef, fnRefSource(g, iX, iColour, fRev)));
  }
  ASSERT_EQ(vOut, vRef);
}

TEST(FastPaths, LineCopyMatchesColumnByColumn) {
  const SIMDPATHGUARD guard;
  std::mt19937 random(12);
  for (int iCase = 0; iCase < 600; ++iCase) {
    const int iBits = 1 + iCase % 8;
    // The first case of each width of a depth value is 0 columns wide.
    const int iWidth = iCase < 8 ? 0 : 1 + static_cast<int>(random() % 1500);
    // Small separation factors and large depth steps give short repeat
    // distances, down to a single column.
    const int iSepFactor = 1 + static_cast<int>(random() % 120);
    const int iUseMinDepth = random() % 3 == 0 ? static_cast<int>(random() % 40) : 0;
    const bool fRev = random() % 2 == 0;
    const REFGEOM g = fnRefGeometry(iWidth, iBits, iSepFactor, iUseMinDepth);
    if (g.iOutWidth > 32000) continue;
    const STEREOGEOM geom = fnToGeom(g, iWidth, iBits, 1);
    const int iInBytes = (iWidth * iBits + 7) / 8;
    SCOPED_TRACE("bits " + std::to_string(iBits) + ", width " + std::to_string(iWidth) + ", -s " +
                 std::to_string(iSepFactor) + ", -m " + std::to_string(iUseMinDepth) +
                 (fRev ? ", reverse" : ""));
    const BYTES vIn = fnRunsLine(&random, iWidth, iBits, iInBytes);
    for (const SIMDPATH ePath : fnSimdPaths()) {
      fnSetSimdPath(ePath);
      SCOPED_TRACE(fnSimdPathName(ePath));
      fnExpectLineCopy(&random, vIn, g, geom, iWidth, iBits, fRev,
                       static_cast<std::uint16_t>(iCase));
    }
  }
}

// Lines of 1, 2 and 4 bits that are noise, wholly or in stretches between
// runs, go through the copy by bit planes (64 columns at a time, and 256
// with AVX2 where the shortest repeat allows); every path must give what
// the column-by-column copy gives, at every offset of the strip's end in
// its byte and from short repeats to long ones.
TEST(FastPaths, NoisyPackedLinesMatchColumnByColumn) {
  const SIMDPATHGUARD guard;
  std::mt19937 random(15);
  for (int iCase = 0; iCase < 240; ++iCase) {
    const int aiBits[] = {1, 2, 4};
    const int iBits = aiBits[iCase % 3];
    const int iWidth = 1 + static_cast<int>(random() % 3000);
    const int iSepFactor = 1 + static_cast<int>(random() % 40);
    const int iUseMinDepth = random() % 4 == 0 ? static_cast<int>(random() % 30) : 0;
    const bool fRev = random() % 2 == 0;
    const REFGEOM g = fnRefGeometry(iWidth, iBits, iSepFactor, iUseMinDepth);
    if (g.iOutWidth > 32000) continue;
    const STEREOGEOM geom = fnToGeom(g, iWidth, iBits, 1);
    const int iInBytes = (iWidth * iBits + 7) / 8;
    // Noise throughout, or noise between runs of one depth.
    BYTES vIn = fnRunsLine(&random, iWidth, iBits, iInBytes);
    const bool fAllNoise = iCase % 2 == 0;
    const int iFrom = fAllNoise ? 0 : static_cast<int>(random() % (iInBytes + 1));
    const int iTo =
        fAllNoise ? iInBytes : iFrom + static_cast<int>(random() % (iInBytes - iFrom + 1));
    for (int i = iFrom; i < iTo; ++i)
      vIn[static_cast<std::size_t>(i)] = static_cast<unsigned char>(random());
    SCOPED_TRACE("bits " + std::to_string(iBits) + ", width " + std::to_string(iWidth) + ", -s " +
                 std::to_string(iSepFactor) + ", -m " + std::to_string(iUseMinDepth) +
                 (fRev ? ", reverse" : "") + ", noise in bytes " + std::to_string(iFrom) + " to " +
                 std::to_string(iTo));
    for (const SIMDPATH ePath : fnSimdPaths()) {
      fnSetSimdPath(ePath);
      SCOPED_TRACE(fnSimdPathName(ePath));
      fnExpectLineCopy(&random, vIn, g, geom, iWidth, iBits, fRev,
                       static_cast<std::uint16_t>(iCase));
    }
  }
}

// Busy 8-bit lines whose deepest columns (half of them) repeat at 1 to 7
// columns, so that their sources lie among the eight columns copied with
// them. The settings never give such a geometry (the separation exceeds the
// largest depth by an eighth of it); the line copy is not told so.
TEST(FastPaths, BusyEightBitLineWithShortRepeats) {
  std::mt19937 random(14);
  const int iWidth = 600;
  for (int iDistance = 1; iDistance <= 9; ++iDistance) {
    SCOPED_TRACE("shortest repeat " + std::to_string(iDistance));
    REFGEOM g = fnRefGeometry(iWidth, 8, 20, 1);
    g.iSeperation = g.iMaxDepth + iDistance - 1;
    g.iBorder = g.iSeperation + g.iMaxDepth + 1;
    g.iOutWidth = iWidth + g.iBorder + 1;
    g.iOutWidth += g.iOutWidth % 2;
    g.iOutBytes = (g.iOutWidth + 7) / 8;
    BYTES vIn(static_cast<std::size_t>(iWidth) + PCX_LINE_SPARE);
    for (unsigned char& b : vIn) b = static_cast<unsigned char>(random() % 2 == 0 ? 255 : random());
    fnExpectLineCopy(&random, vIn, g, fnToGeom(g, iWidth, 8, 1), iWidth, 8, false,
                     static_cast<std::uint16_t>(iDistance));
  }
}

TEST(FastPaths, MergeByTableMatchesReference) {
  struct LAYOUT {
    int iPlanes;
    int iBits;
  };
  const LAYOUT aLayouts[] = {{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1},
                             {8, 1}, {2, 2}, {3, 2}, {4, 2}, {2, 4}, {2, 3}};
  std::mt19937 random(13);
  for (const LAYOUT& layout : aLayouts) {
    for (int iWidth = 1; iWidth <= 90; ++iWidth) {
      SCOPED_TRACE(std::to_string(layout.iPlanes) + " planes of " + std::to_string(layout.iBits) +
                   " bits, width " + std::to_string(iWidth));
      // One or two bytes more than the pixels need, with noise after them.
      const int iBytes = (iWidth * layout.iBits + 7) / 8 + static_cast<int>(random() % 3);
      BYTES vBuf(static_cast<std::size_t>(iBytes * layout.iPlanes) + PCX_LINE_SPARE);
      for (unsigned char& b : vBuf) b = static_cast<unsigned char>(random());
      const BYTES vExpected = fnRefMerge(vBuf, iBytes, layout.iPlanes, layout.iBits, iWidth);
      BYTES vScratch(vBuf.size(), 0x5A);
      fnMergePlanes(vBuf.data(), vScratch.data(), static_cast<std::int16_t>(iBytes),
                    static_cast<std::int16_t>(layout.iPlanes),
                    static_cast<std::int16_t>(layout.iBits), static_cast<std::int16_t>(iWidth));
      ASSERT_EQ(vBuf, vExpected);
    }
  }
}

}  // namespace
