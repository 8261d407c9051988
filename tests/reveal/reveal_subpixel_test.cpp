// Distances between whole pixels: a smooth surface rescaled by a factor
// that is no whole number repeats between whole pixels, and the refined
// distances lie nearer its true ones than the whole distances do. The
// pictures are rescaled by Pillow; the true distances are depthdot's own,
// times the factor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "reveal/reveal.h"
#include "reveal/subpixel.h"
#include "support/depthmap_support.h"
#include "support/reveal_quality_support.h"
#include "support/reveal_support.h"
#include "support/test_support.h"

using namespace revealquality;
using namespace revealsupport;
using namespace testsupport;

namespace {

// A slope rising to the right and down over depthdot's 16 levels, or the
// hemisphere of them. Each level repeats at a whole distance; rescaled,
// at that distance times the factor.
REVEALMAP fnSlopeMap(int iWidth, int iHeight, bool fDome) {
  if (fDome) return fnDome16Map(iWidth, iHeight);
  REVEALMAP m;
  m.strName = "Slope16";
  m.iWidth = iWidth;
  m.iHeight = iHeight;
  m.iBits = 4;
  m.fnColour = [iWidth, iHeight](int iX, int iY) {
    return 15 * (iX + iY) / (iWidth + iHeight - 2);
  };
  return m;
}

struct SUBPIXELCASE {
  const char* szName;
  bool fDome;      // the hemisphere, else the slope
  double dFactor;  // Pillow's rescaling
};

void PrintTo(const SUBPIXELCASE& c, std::ostream* pos) { *pos << c.szName; }

// Whole and refined distances of a picture, as the reveal hands them out.
struct BOTHROWS {
  REVEALRANGE range{0, 0, 0, 0};
  DROWS vD;
  DROWS vD16;
};

BOTHROWS fnRevealBoth(const PICTURE& pic) {
  BOTHROWS both;
  REVEALSURVEY* pSurvey = fnSurveyOpen(pic.iWidth, pic.iHeight, REVEALOPTIONS{pic.ePixel, false});
  if (pSurvey == nullptr) return both;
  for (const auto& vRow : pic.vPixels) fnSurveyRow(pSurvey, vRow.data());
  both.range = fnSurveyClose(pSurvey);
  struct SINK {
    BOTHROWS* pBoth;
    int iWidth;
  } sink{&both, pic.iWidth};
  REVEALER* pReveal = fnRevealOpen(
      pic.iWidth, pic.iHeight, both.range,
      [](void* pContext, std::int32_t, const std::uint16_t* ausD) {
        auto* pSink = static_cast<SINK*>(pContext);
        pSink->pBoth->vD.emplace_back(ausD, ausD + pSink->iWidth);
      },
      &sink);
  if (pReveal == nullptr) return both;
  fnRevealSixteenths(pReveal, [](void* pContext, std::int32_t, const std::uint16_t* ausD16) {
    auto* pSink = static_cast<SINK*>(pContext);
    pSink->pBoth->vD16.emplace_back(ausD16, ausD16 + pSink->iWidth);
  });
  for (const auto& vRow : pic.vPixels) fnRevealRow(pReveal, vRow.data());
  fnRevealClose(pReveal);
  return both;
}

// The true distance at pixel (iX, iY) of the picture rescaled by dFactor:
// the source's distances between the four source pixels around it,
// weighted as bilinear scaling weights them, times dFactor; -1 where one
// of them has none, or they differ by more than 2 (a depth edge).
double fnTrueAt(const DROWS& vTrue, double dFactor, int iX, int iY) {
  const double dX = (iX + 0.5) / dFactor - 0.5;
  const double dY = (iY + 0.5) / dFactor - 0.5;
  const int iX0 = static_cast<int>(std::floor(dX));
  const int iY0 = static_cast<int>(std::floor(dY));
  if (iX0 < 0 || iY0 < 0 || iY0 + 1 >= static_cast<int>(vTrue.size()) ||
      iX0 + 1 >= static_cast<int>(vTrue[0].size())) {
    return -1;
  }
  const int ai[4] = {vTrue[iY0][iX0], vTrue[iY0][iX0 + 1], vTrue[iY0 + 1][iX0],
                     vTrue[iY0 + 1][iX0 + 1]};
  int iLow = ai[0];
  int iHigh = ai[0];
  for (const int i : ai) {
    iLow = std::min(iLow, i);
    iHigh = std::max(iHigh, i);
  }
  if (iLow == 0 || iHigh - iLow > 2) return -1;
  const double dFx = dX - iX0;
  const double dFy = dY - iY0;
  const double dTop = ai[0] + (ai[1] - ai[0]) * dFx;
  const double dBottom = ai[2] + (ai[3] - ai[2]) * dFx;
  return dFactor * (dTop + (dBottom - dTop) * dFy);
}

class RevealSubpixel : public testing::TestWithParam<SUBPIXELCASE> {};

TEST_P(RevealSubpixel, RefinedDistancesLieNearerTheTrueOnes) {
  const SUBPIXELCASE& c = GetParam();
  const std::string strPython = fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow not installed";
  const REVEALMAP m = fnSlopeMap(640, 480, c.fDome);
  const STEREOGRAM st = fnDepthdotStereogram(m);
  ASSERT_TRUE(st.fOk);
  TempDir dir;
  PIXELROWS vGrey = st.vPixels;
  for (auto& vRow : vGrey) {
    for (std::uint32_t& ulPixel : vRow) ulPixel = ulPixel != 0 ? 255 : 0;
  }
  fnWriteFile(dir.file("clean.pgm"), fnPgmOfPixels(vGrey, st.iWidth));
  const std::string strScript =
      std::string(DEPTHDOT_SOURCE_DIR) + "/tests/reveal/reveal_fixtures.py";
  char achFactor[32];
  std::snprintf(achFactor, sizeof achFactor, "%.4f", c.dFactor);
  ASSERT_EQ(fnRunShell("cd '" + dir.path() + "' && " + strPython + " '" + strScript +
                       "' scale clean.pgm out.pgm " + achFactor)
                .iStatus,
            0);
  const PICTURE pic = fnReadNetpbm(dir.file("out.pgm"));
  ASSERT_TRUE(pic.fOk);
  const BOTHROWS both = fnRevealBoth(pic);
  ASSERT_EQ(both.vD.size(), static_cast<std::size_t>(pic.iHeight));
  ASSERT_EQ(both.vD16.size(), both.vD.size());
  double dWhole = 0;
  double dRefined = 0;
  long lCounted = 0;
  // Refined at most half a pixel from the whole distance, and from the
  // halved distances of a picture read at twice its size (0.7), whose
  // whole distance is rounded up, three quarters.
  const int iApart = c.dFactor < 1 ? 12 : 8;
  long lApart = 0;
  int iMaxApart = 0;
  for (int iY = 0; iY < pic.iHeight; ++iY) {
    for (int iX = 0; iX < pic.iWidth; ++iX) {
      const int iD = both.vD[iY][iX];
      const int iD16 = both.vD16[iY][iX];
      ASSERT_EQ(iD == 0, iD16 == 0) << iX << "," << iY;
      lApart += std::abs(iD16 - 16 * iD) > iApart;
      iMaxApart = std::max(iMaxApart, std::abs(iD16 - 16 * iD));
      const double dTrue = fnTrueAt(st.vTrueD, c.dFactor, iX, iY);
      // Only where the whole distance is right within 1: the refinement
      // moves a distance between its neighbours, it does not mend a wrong one.
      if (iD == 0 || dTrue < 0 || std::fabs(iD - dTrue) > 1) continue;
      ++lCounted;
      dWhole += std::fabs(iD - dTrue);
      dRefined += std::fabs(iD16 / 16.0 - dTrue);
    }
  }
  ASSERT_GT(lCounted, 10000);
  dWhole /= lCounted;
  dRefined /= lCounted;
  std::printf("%s: %ld pixels, mean error whole %.3f, refined %.3f\n", c.szName, lCounted, dWhole,
              dRefined);
  EXPECT_EQ(lApart, 0) << "as far as " << iMaxApart << " sixteenths";
  EXPECT_LT(dRefined, 0.75 * dWhole);
}

// The refinement on a hand-made table of window sums: one pixel per case,
// distances 10 to 14 searched, the costs at D - 1, D and D + 1 given.
TEST(RevealSubpixelParts, ParabolaThroughWorkedCosts) {
  struct CASE {
    std::uint16_t usD;
    int aiCosts[3];  // at D - 1, D, D + 1
    int iSixteenths;
  };
  const CASE aCases[] = {
      // (30 - 20) / (2 (30 - 2 x 10 + 20)) = 1/6 pixel past D: 2.67 sixteenths.
      {12, {30, 10, 20}, 12 * 16 + 3},
      // The mirror: 1/6 pixel short of D.
      {12, {20, 10, 30}, 12 * 16 - 3},
      // Equal either side: D itself.
      {12, {40, 10, 40}, 12 * 16},
      // As low at D - 1 as at D: (10 - 30) / (2 x 20) = half a pixel short.
      {12, {10, 10, 30}, 12 * 16 - 8},
      // D is not the lowest of the three: left whole.
      {12, {5, 10, 20}, 12 * 16},
      // At the end of the range there is no D + 1: left whole.
      {14, {30, 10, 0}, 14 * 16},
      // No distance, none refined.
      {0, {0, 0, 0}, 0},
  };
  for (const CASE& c : aCases) {
    reveal::WINDOWS w;
    w.lWidth = 1;
    w.usFirst = 10;
    w.uSlots = 1 + 5;
    w.vSum.assign(w.uSlots, 1000);
    for (int i = 0; i < 3; ++i) {
      const int iD = c.usD - 1 + i;
      if (c.usD != 0 && iD >= 10 && iD <= 14) {
        w.vSum[static_cast<std::size_t>(iD - 10 + 1)] = static_cast<reveal::SUM>(c.aiCosts[i]);
      }
    }
    std::uint16_t usD16 = 0xFFFF;
    reveal::fnSixteenths(w, &c.usD, &usD16);
    EXPECT_EQ(usD16, c.iSixteenths)
        << c.usD << ": " << c.aiCosts[0] << " " << c.aiCosts[1] << " " << c.aiCosts[2];
  }
}

// The view of sixteenths over the range 10 to 20: 255 at 10, 48 at 20,
// whole distances as the whole view draws them, 15.5 between.
TEST(RevealSubpixelParts, ViewOfSixteenths) {
  REVEALRANGE range{10, 20, 0, 0};
  const std::uint16_t ausD16[] = {0, 160, 320, 240, 248, 400};
  std::uint8_t abView[6] = {};
  fnRevealViewSixteenths(ausD16, 6, range, abView);
  // 15.5: 255 - 207 x 88 / 160 = 255 - 113.85, the fraction dropped: 142.
  const std::uint8_t abExpected[] = {0, 255, 48, 152, 142, 48};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(abView[i], abExpected[i]) << i;
  const std::uint16_t usWhole = 15;
  std::uint8_t bWhole = 0;
  fnRevealView(&usWhole, 1, range, &bWhole);
  EXPECT_EQ(bWhole, abView[3]);
  range.fCrossEyed = true;
  fnRevealViewSixteenths(ausD16, 6, range, abView);
  EXPECT_EQ(abView[1], 48);
  EXPECT_EQ(abView[2], 255);
}

const SUBPIXELCASE SUBPIXEL_CASES[] = {
    {"Slope130", false, 1.3}, {"Slope70", false, 0.7}, {"Slope175", false, 1.75},
    {"Dome130", true, 1.3},   {"Dome70", true, 0.7},
};

INSTANTIATE_TEST_SUITE_P(Pictures, RevealSubpixel, testing::ValuesIn(SUBPIXEL_CASES),
                         [](const testing::TestParamInfo<SUBPIXELCASE>& info) {
                           return std::string(info.param.szName);
                         });

}  // namespace
