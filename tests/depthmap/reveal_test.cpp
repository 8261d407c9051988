// The reveal engine over stereograms whose true repeat distances are known:
// depthdot's own, made in memory from maps of 2, 4, 16 and 256 levels;
// pamstereogram's, whose distances only have to follow the depth; and
// pictures that repeat nowhere.
#include "reveal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/reveal_support.h"
#include "support/test_support.h"

using namespace revealsupport;
using namespace testsupport;

namespace {

constexpr int MAP_WIDTH = 300;
constexpr int MAP_HEIGHT = 200;

class RevealDepthdot : public testing::TestWithParam<REVEALMAP> {};

TEST_P(RevealDepthdot, FindsTheTrueDistances) {
  const REVEALMAP& m = GetParam();
  const STEREOGRAM st = fnDepthdotStereogram(m);
  ASSERT_TRUE(st.fOk);
  const REVEALED revealed = fnReveal(st.vPixels, st.iWidth);
  ASSERT_TRUE(revealed.fInOrder);
  EXPECT_EQ(revealed.range.lBandRows, REVEAL_BAND_ROWS);
  EXPECT_EQ(revealed.range.lSeperation, st.iSeperation);
  const QUALITY q = fnQuality(st.vTrueD, revealed.vD);
  RecordProperty("flat_exact", std::to_string(q.dFlatExact));
  std::printf("%s: flat %ld exact %.4f, edge %ld exact %.4f, smooth %ld within 1 %.4f\n",
              m.strName.c_str(), q.lFlat, q.dFlatExact, q.lEdge, q.dEdgeExact, q.lSmooth,
              q.dSmoothNear);
  if (m.fSmooth) {
    EXPECT_GE(q.dSmoothNear, 0.98);
  } else {
    EXPECT_GE(q.dFlatExact, 0.995);
  }
  // Nothing in the band, nor in the random strip away from its last
  // columns (where the first depth may seem to reach on by chance).
  for (int iY = 0; iY < st.iHeight; ++iY) {
    const int iEnd = iY < REVEAL_BAND_ROWS ? st.iWidth : st.iBorder - 8;
    for (int iX = 0; iX < iEnd; ++iX) ASSERT_EQ(revealed.vD[iY][iX], 0) << iX << ", " << iY;
  }
}

std::vector<REVEALMAP> fnMaps() { return fnRevealMaps(MAP_WIDTH, MAP_HEIGHT); }

INSTANTIATE_TEST_SUITE_P(Maps, RevealDepthdot, testing::ValuesIn(fnMaps()),
                         [](const testing::TestParamInfo<REVEALMAP>& info) {
                           return info.param.strName;
                         });

}  // namespace
