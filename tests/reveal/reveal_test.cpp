// The reveal engine over stereograms whose true repeat distances are known:
// depthdot's own, made in memory from maps of 2, 4, 16 and 256 levels;
// pamstereogram's, whose distances only have to follow the depth; and
// pictures that repeat nowhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "reveal/exact.h"
#include "reveal/view.h"
#include "support/reveal_quality_support.h"
#include "support/reveal_support.h"
#include "support/test_support.h"

namespace revealsupport {
void PrintTo(const REVEALMAP& m, std::ostream* pos) { *pos << m.strName; }
}  // namespace revealsupport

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
  // The range searched holds every true distance.
  int iMinTrue = 1 << 30;
  int iMaxTrue = 0;
  for (const auto& viRow : st.vTrueD) {
    for (const int iD : viRow) {
      if (iD != 0) iMinTrue = std::min(iMinTrue, iD);
      iMaxTrue = std::max(iMaxTrue, iD);
    }
  }
  EXPECT_LE(revealed.range.usMinD, iMinTrue);
  EXPECT_GE(revealed.range.usMaxD, iMaxTrue);
  const QUALITY q = fnQuality(st.vTrueD, revealed.vD);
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

// Without the band the range comes from the picture's own repeats alone.
TEST(RevealEngine, FindsTheRangeWithoutTheBand) {
  for (const int iMap : {0, 1}) {
    const REVEALMAP m = fnRevealMaps(MAP_WIDTH, MAP_HEIGHT)[iMap];
    STEREOGRAM st = fnDepthdotStereogram(m);
    ASSERT_TRUE(st.fOk);
    st.vPixels.erase(st.vPixels.begin(), st.vPixels.begin() + REVEAL_BAND_ROWS);
    st.vTrueD.erase(st.vTrueD.begin(), st.vTrueD.begin() + REVEAL_BAND_ROWS);
    const REVEALED revealed = fnReveal(st.vPixels, st.iWidth);
    EXPECT_EQ(revealed.range.lBandRows, 0) << m.strName;
    EXPECT_GE(fnQuality(st.vTrueD, revealed.vD).dFlatExact, 0.995) << m.strName;
  }
}

// Values other than 0 and 1, as a colour picture holds them, reveal the
// same distances; a reveal fed fewer rows than announced hands out every
// row, the missing ones empty.
TEST(RevealEngine, ComparesAnyValuesAndHandsOutEveryRow) {
  const REVEALMAP m = fnRevealMaps(MAP_WIDTH, MAP_HEIGHT)[1];
  const STEREOGRAM st = fnDepthdotStereogram(m);
  ASSERT_TRUE(st.fOk);
  PIXELROWS vColour = st.vPixels;
  for (auto& vRow : vColour) {
    for (std::uint32_t& ulPixel : vRow) ulPixel = ulPixel != 0 ? 0xFFA050u : 0x10FF20u;
  }
  const REVEALED binary = fnReveal(st.vPixels, st.iWidth);
  const REVEALED colour = fnReveal(vColour, st.iWidth);
  EXPECT_EQ(colour.range.usMinD, binary.range.usMinD);
  EXPECT_EQ(colour.range.usMaxD, binary.range.usMaxD);
  EXPECT_TRUE(colour.vD == binary.vD);

  const int iFed = 100;
  REVEALED part;
  std::vector<int> viRows;
  struct SINK {
    REVEALED* pPart;
    std::vector<int>* pviRows;
    int iWidth;
  } sink{&part, &viRows, st.iWidth};
  EXACTREVEALER* pReveal = fnExactRevealOpen(
      st.iWidth, st.iHeight, binary.range,
      [](void* pContext, std::int32_t lRow, const std::uint16_t* ausD) {
        auto* pSink = static_cast<SINK*>(pContext);
        pSink->pviRows->push_back(lRow);
        pSink->pPart->vD.emplace_back(ausD, ausD + pSink->iWidth);
      },
      &sink);
  ASSERT_NE(pReveal, nullptr);
  for (int iY = 0; iY < iFed; ++iY) fnExactRevealRow(pReveal, st.vPixels[iY].data());
  fnExactRevealClose(pReveal);
  ASSERT_EQ(viRows.size(), static_cast<std::size_t>(st.iHeight));
  for (int iY = 0; iY < st.iHeight; ++iY) {
    ASSERT_EQ(viRows[iY], iY);
    const std::vector<int> viZeros(st.iWidth, 0);
    // Rows above the reach of growth from below are as in the whole reveal.
    if (iY < iFed - 40) {
      EXPECT_TRUE(part.vD[iY] == binary.vD[iY]) << iY;
    }
    if (iY >= iFed + 2) {
      EXPECT_TRUE(part.vD[iY] == viZeros) << iY;
    }
  }
}

// The similarity reveal reads levels by their span, however wide: a
// stereogram of short distances (read at twice its size, where neighbours
// are mixed) gives the same distances in levels 0 and 1 as in levels of 32
// bits.
TEST(RevealEngine, SimilarityReadsLevelsOfAnyWidthAlike) {
  const STEREOGRAM st = fnDepthdotStereogram(fnRevealMaps(MAP_WIDTH, MAP_HEIGHT)[0]);
  ASSERT_TRUE(st.fOk);
  revealquality::PICTURE narrow;
  narrow.fOk = true;
  narrow.iWidth = st.iWidth;
  narrow.iHeight = st.iHeight;
  narrow.vPixels = st.vPixels;
  revealquality::PICTURE wide = narrow;
  for (auto& vRow : wide.vPixels) {
    for (std::uint32_t& ulPixel : vRow) ulPixel = ulPixel != 0 ? 0xF0000000u : 0x10000000u;
  }
  const revealquality::REVEALEDPIC fromNarrow = revealquality::fnRevealPicture(narrow);
  const revealquality::REVEALEDPIC fromWide = revealquality::fnRevealPicture(wide);
  ASSERT_NE(fromNarrow.range.usMaxD, 0);
  ASSERT_LE(fromNarrow.range.usMaxD, 30);
  EXPECT_EQ(fromWide.range.usMinD, fromNarrow.range.usMinD);
  EXPECT_EQ(fromWide.range.usMaxD, fromNarrow.range.usMaxD);
  EXPECT_TRUE(fromWide.vD == fromNarrow.vD);
}

// Pictures without a repeat: noise of two values, noise of many, one value.
TEST(RevealEngine, NoRepeatGivesZeros) {
  struct NOREPEAT {
    const char* szName;
    std::uint32_t ulValues;  // number of values the pixels take, 1 for uniform
  };
  const NOREPEAT aCases[] = {{"BinaryNoise", 2}, {"GreyNoise", 256}, {"Uniform", 1}};
  std::mt19937 rng(12);
  for (const NOREPEAT& c : aCases) {
    PIXELROWS vPixels(MAP_HEIGHT, std::vector<std::uint32_t>(MAP_WIDTH));
    for (auto& vRow : vPixels) {
      for (std::uint32_t& ulPixel : vRow) ulPixel = 7 + rng() % c.ulValues;
    }
    const REVEALED revealed = fnReveal(vPixels, MAP_WIDTH);
    EXPECT_EQ(revealed.range.usMinD, 0) << c.szName;
    EXPECT_EQ(revealed.range.lBandRows, 0) << c.szName;
    ASSERT_EQ(revealed.vD.size(), static_cast<std::size_t>(MAP_HEIGHT)) << c.szName;
    for (const auto& vRow : revealed.vD) {
      ASSERT_EQ(*std::max_element(vRow.begin(), vRow.end()), 0) << c.szName;
    }
  }
}

// Stereogram or not, over a range of 30 to 50: rows of random dots that
// repeat at 40 along each row are one; a page of dots repeating nowhere or
// a smooth ramp is not, nor one row copied down, repeating or not: its
// rows fit one another as well as the row fits itself (stripes of one
// depth show no shape). Pictures too short to look down are left to the
// range.
TEST(RevealJudge, TellsARepeatAlongRowsFromChance) {
  struct JUDGECASE {
    const char* szName;
    int iHeight;
    bool fRepeat;  // each row repeats at 40
    bool fCopies;  // every row is the first
    bool fRamp;    // a smooth ramp instead of dots
    bool fStereogram;
  };
  const JUDGECASE aCases[] = {
      {"Stereogram", 120, true, false, false, true},
      {"OneRowCopiedDown", 120, true, true, false, false},
      {"OneRandomRowCopiedDown", 120, false, true, false, false},
      {"Noise", 120, false, false, false, false},
      {"Ramp", 120, false, false, true, false},
      {"TwoRowsOfNoise", 2, false, false, false, true},
  };
  for (const JUDGECASE& c : aCases) {
    SCOPED_TRACE(c.szName);
    std::mt19937 rng(21);
    PIXELROWS vPixels(c.iHeight, std::vector<std::uint32_t>(MAP_WIDTH));
    for (int iY = 0; iY < c.iHeight; ++iY) {
      auto& vRow = vPixels[iY];
      for (int iX = 0; iX < MAP_WIDTH; ++iX) {
        if (c.fRamp) {
          vRow[iX] = static_cast<std::uint32_t>(iX * 255 / MAP_WIDTH);
        } else if (c.fCopies && iY > 0) {
          vRow[iX] = vPixels[0][iX];
        } else {
          vRow[iX] = c.fRepeat && iX >= 40 ? vRow[iX - 40] : (rng() & 1) * 255;
        }
      }
    }
    REVEALJUDGE* pJudge = fnJudgeOpen(MAP_WIDTH, c.iHeight);
    ASSERT_NE(pJudge, nullptr);
    for (const auto& vRow : vPixels) fnJudgeRow(pJudge, vRow.data());
    REVEALRANGE range{30, 50, 0, 0};
    const REVEALVERDICT verdict = fnJudgeClose(pJudge, range);
    EXPECT_EQ(verdict.fStereogram, c.fStereogram)
        << verdict.llBetter << " of " << verdict.llTextured;
  }
  // An empty range is no stereogram.
  EXPECT_FALSE(fnJudgeClose(fnJudgeOpen(10, 10), REVEALRANGE{0, 0, 0, 0}).fStereogram);
  EXPECT_EQ(fnJudgeOpen(0, 10), nullptr);
}

// Pictures of a few columns or rows, noise or a pattern of period 3, are
// revealed to the last row (and, under the sanitizers, within bounds).
TEST(RevealEngine, TinyPicturesHandOutEveryRow) {
  std::mt19937 rng(5);
  for (const int iWidth : {1, 2, 3, 5, 8, 63, 64, 65, 130}) {
    for (const int iHeight : {1, 2, 4, 5, 11, 15, 16}) {
      for (const bool fPattern : {false, true}) {
        PIXELROWS vPixels(iHeight, std::vector<std::uint32_t>(iWidth));
        for (auto& vRow : vPixels) {
          for (int iX = 0; iX < iWidth; ++iX) {
            vRow[iX] = fPattern ? (iX % 3 == 0) : static_cast<std::uint32_t>(rng() & 1);
          }
        }
        const REVEALED revealed = fnReveal(vPixels, iWidth);
        ASSERT_TRUE(revealed.fInOrder) << iWidth << " x " << iHeight;
        for (const auto& vRow : revealed.vD) {
          for (const int iD : vRow) {
            ASSERT_TRUE(iD == 0 || (iD >= revealed.range.usMinD && iD <= revealed.range.usMaxD));
          }
        }
      }
    }
  }
}

// Both engines take 1 to REVEAL_MAX_WIDTH columns and at least one row;
// the reveal needs somewhere to send its rows.
TEST(RevealEngine, RefusesSizesOutOfRange) {
  struct SIZECASE {
    std::int32_t lWidth;
    std::int32_t lHeight;
    bool fTaken;
  };
  const SIZECASE aCases[] = {
      {1, 1, true},
      {REVEAL_MAX_WIDTH, 1, true},
      {10, 10, true},
      {0, 10, false},
      {-1, 1, false},
      {INT32_MIN, 1, false},
      {REVEAL_MAX_WIDTH + 1, 10, false},
      {INT32_MAX, 1, false},
      {10, 0, false},
      {1, -1, false},
      {200, INT32_MIN, false},
      {0, 0, false},
  };
  const REVEALRANGE range{10, 20, 0, 0};
  auto fnIgnore = [](void*, std::int32_t, const std::uint16_t*) {};
  for (const SIZECASE& c : aCases) {
    SCOPED_TRACE(std::to_string(c.lWidth) + " x " + std::to_string(c.lHeight));
    EXACTSURVEY* pSurvey = fnExactSurveyOpen(c.lWidth, c.lHeight);
    EXPECT_EQ(pSurvey != nullptr, c.fTaken);
    if (pSurvey != nullptr) fnExactSurveyClose(pSurvey);
    EXACTREVEALER* pReveal = fnExactRevealOpen(c.lWidth, c.lHeight, range, fnIgnore, nullptr);
    EXPECT_EQ(pReveal != nullptr, c.fTaken);
    if (pReveal != nullptr) fnExactRevealClose(pReveal);
  }
  EXPECT_EQ(fnExactRevealOpen(10, 10, range, nullptr, nullptr), nullptr);
}

// The view: nothing found is black, the shortest distance of the range
// white, the longest dark grey, beyond the range as its ends.
TEST(RevealEngine, ViewStretchesTheRange) {
  const REVEALRANGE range{100, 200, 0, 0};
  const std::uint16_t ausD[] = {0, 100, 150, 200, 50, 300, 101};
  const std::uint8_t abExpected[] = {0, 255, 152, 48, 255, 48, 253};
  std::uint8_t abView[7] = {};
  fnRevealView(ausD, 7, range, abView);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(abView[i], abExpected[i]) << ausD[i];
  // A range of one distance shows it white.
  const REVEALRANGE one{40, 40, 0, 0};
  const std::uint16_t usForty = 40;
  fnRevealView(&usForty, 1, one, abView);
  EXPECT_EQ(abView[0], 255);
}

// pamstereogram's black-and-white stereogram of 16 levels in tiles: the
// median distance found on each level falls as the level rises. A pixel
// repeats the one D to its left across the point midway, so its level is
// read there.
TEST(RevealPamstereogram, MedianFallsAsTheLevelRises) {
  if (!fnHaveTool("pamstereogram")) GTEST_SKIP() << "pamstereogram not installed";
  constexpr int iWidth = 400;
  constexpr int iHeight = 240;
  REVEALMAP m;
  m.strName = "Tiles16";
  m.iWidth = iWidth;
  m.iHeight = iHeight;
  m.iBits = 4;
  m.fnColour = [](int iX, int iY) { return iX * 4 / iWidth + 4 * (iY * 4 / iHeight); };
  TempDir dir;
  fnWriteFile(dir.file("in.pgm"), fnPgmOf(m));
  ASSERT_EQ(fnRunShell("cd '" + dir.path() +
                       "' && pamstereogram -blackandwhite in.pgm > out.pam 2>/dev/null")
                .iStatus,
            0);
  const PNMREAD pnm = fnReadPbm(fnReadFile(dir.file("out.pam")));
  ASSERT_TRUE(pnm.fOk);
  ASSERT_EQ(pnm.iWidth, iWidth);
  const REVEALED revealed = fnReveal(pnm.vPixels, pnm.iWidth);
  EXPECT_EQ(revealed.range.lBandRows, 0);
  std::vector<std::vector<int>> vviByLevel = fnDistancesByLevel(revealed, m, 16);
  int iPrevious = 1 << 30;
  for (int iLevel = 0; iLevel < 16; ++iLevel) {
    std::vector<int>& vi = vviByLevel[iLevel];
    ASSERT_GT(vi.size(), 100u) << "level " << iLevel;
    std::nth_element(vi.begin(), vi.begin() + vi.size() / 2, vi.end());
    const int iMedian = vi[vi.size() / 2];
    EXPECT_LT(iMedian, iPrevious) << "level " << iLevel;
    iPrevious = iMedian;
  }
}

}  // namespace

namespace {

// The views on hand-made rows of sixteenths over a range of 10 to 20 (the
// near end 24 pixels above the far one: 0.15 a sixteenth of distance; 16
// pixels of disparity: 0.1 a sixteenth). Lit from (-1, -1, 1.5) / 2.0616:
// a flat surface shows 255 (0.2 + 0.8 x 0.7276) = 199; rising to the right
// by 1.2 pixels a pixel (a distance one shorter every second pixel) its
// normal is (-1.2, 0, 1) / 1.562 and it shows 255 (0.2 + 0.8 x 0.8384) =
// 222; falling so, 255 (0.2 + 0.8 x 0.0932) = 70; rising by 0.6 to the
// right and 0.6 down (4 sixteenths a pixel each way), nearly facing the
// light, 255 (0.2 + 0.8 x 0.9986) = 255.
TEST(RevealViews, ReliefAndPairFromWorkedRows) {
  const REVEALRANGE range{10, 20, 0, 0};
  constexpr int iWidth = 40;
  std::vector<std::uint32_t> vFlat(iWidth, 15 * 16);
  std::vector<std::uint32_t> vRising(iWidth);
  std::vector<std::uint32_t> vFalling(iWidth);
  std::vector<std::uint32_t> vUp(iWidth), vSteep(iWidth), vDown(iWidth);
  for (int iX = 0; iX < iWidth; ++iX) {
    vRising[iX] = static_cast<std::uint32_t>(16 * (20 - iX / 2));
    vFalling[iX] = static_cast<std::uint32_t>(16 * (1 + iX / 2));
    vUp[iX] = static_cast<std::uint32_t>(304 - 4 * iX);
    vSteep[iX] = vUp[iX] - 4;
    vDown[iX] = vUp[iX] - 8;
  }
  vFlat[5] = 0;
  std::vector<std::uint8_t> vb(iWidth);
  fnReliefRow(vFlat.data(), vFlat.data(), vFlat.data(), iWidth, range, vb.data());
  EXPECT_EQ(vb[5], 0);
  EXPECT_EQ(vb[4], 199);
  EXPECT_EQ(vb[6], 199);
  EXPECT_EQ(vb[20], 199);
  fnReliefRow(vRising.data(), vRising.data(), vRising.data(), iWidth, range, vb.data());
  EXPECT_EQ(vb[11], 222);
  fnReliefRow(vFalling.data(), vFalling.data(), vFalling.data(), iWidth, range, vb.data());
  EXPECT_EQ(vb[30], 70);
  fnReliefRow(vUp.data(), vSteep.data(), vDown.data(), iWidth, range, vb.data());
  EXPECT_EQ(vb[10], 255);
  // Cross-eyed the longer distance is nearer: the rising row falls.
  REVEALRANGE crossed = range;
  crossed.fCrossEyed = true;
  fnReliefRow(vRising.data(), vRising.data(), vRising.data(), iWidth, crossed, vb.data());
  EXPECT_EQ(vb[11], 70);

  // The pair: the nearest (10) moves 8 pixels each way, the farthest (20)
  // none, a middle one (15) 4, 15.5 3.6: read between the two pixels
  // around, or next to a pixel without a distance (15, black) the nearer.
  std::vector<std::uint8_t> vRelief(iWidth);
  for (int iX = 0; iX < iWidth; ++iX) vRelief[iX] = static_cast<std::uint8_t>(iX);
  vRelief[15] = 0;
  std::vector<std::uint32_t> vD(iWidth, 20 * 16);
  vD[20] = 10 * 16;
  vD[25] = 15 * 16;
  vD[10] = vD[12] = vD[18] = 15 * 16 + 8;
  std::vector<std::uint8_t> vLeft(iWidth), vRight(iWidth);
  fnStereoRows(vRelief.data(), vD.data(), iWidth, range, vLeft.data(), vRight.data());
  const struct {
    int iX, iLeft, iRight;
  } aPair[] = {{20, 12, 28}, {25, 21, 29}, {30, 30, 30}, {10, 6, 14}, {12, 8, 16}, {18, 14, 22}};
  for (const auto& p : aPair) {
    EXPECT_EQ(vLeft[p.iX], p.iLeft) << p.iX;
    EXPECT_EQ(vRight[p.iX], p.iRight) << p.iX;
  }
}

}  // namespace

namespace {

// The similarity survey and reveal of a picture with iThreads threads.
REVEALED fnRevealWithThreads(const PIXELROWS& vPixels, int iWidth, REVEALPIXEL ePixel,
                             int iThreads) {
  const auto lHeight = static_cast<std::int32_t>(vPixels.size());
  REVEALOPTIONS options;
  options.ePixel = ePixel;
  options.iThreads = iThreads;
  REVEALSURVEY* pSurvey = fnSurveyOpen(iWidth, lHeight, options);
  for (const auto& vRow : vPixels) fnSurveyRow(pSurvey, vRow.data());
  REVEALED revealed;
  revealed.range = fnSurveyClose(pSurvey);
  struct SINK {
    REVEALED* pRevealed;
    int iWidth;
  } sink{&revealed, iWidth};
  REVEALER* pReveal = fnRevealOpen(
      iWidth, lHeight, revealed.range,
      [](void* pContext, std::int32_t, const std::uint16_t* ausD) {
        auto* pSink = static_cast<SINK*>(pContext);
        pSink->pRevealed->vD.emplace_back(ausD, ausD + pSink->iWidth);
      },
      &sink);
  for (const auto& vRow : vPixels) fnRevealRow(pReveal, vRow.data());
  fnRevealClose(pReveal);
  return revealed;
}

}  // namespace

// The survey and the reveal share their distances among threads: a picture
// that JPEG has touched (each colour channel moved a little, at random),
// one of short distances (read at twice its size) and one of longer, gives
// the same range and the same distances, pixel for pixel, with one thread
// and with several, an odd count and more than there are cores among them;
// the exact survey of the clean picture the same range.
TEST(RevealEngine, ThreadsGiveTheSameDistances) {
  for (const int iMap : {0, 1}) {
    const REVEALMAP m = fnRevealMaps(MAP_WIDTH, MAP_HEIGHT)[iMap];
    const STEREOGRAM st = fnDepthdotStereogram(m);
    ASSERT_TRUE(st.fOk);
    std::mt19937 rng(17);
    PIXELROWS vColour = st.vPixels;
    for (auto& vRow : vColour) {
      for (std::uint32_t& ulPixel : vRow) {
        std::uint32_t ulPacked = 0;
        for (int iC = 0; iC < 3; ++iC) {
          const int iBase = ulPixel != 0 ? 200 - 40 * iC : 40 + 30 * iC;
          const int iValue = std::clamp(iBase + static_cast<int>(rng() % 25) - 12, 0, 255);
          ulPacked = ulPacked << 8 | static_cast<std::uint32_t>(iValue);
        }
        ulPixel = ulPacked;
      }
    }
    // The exact survey of the clean picture, with its distances shared out.
    const auto fnExactRange = [&](int iThreads) {
      EXACTSURVEY* pSurvey =
          fnExactSurveyOpen(st.iWidth, static_cast<std::int32_t>(st.vPixels.size()), iThreads);
      for (const auto& vRow : st.vPixels) fnExactSurveyRow(pSurvey, vRow.data());
      return fnExactSurveyClose(pSurvey);
    };
    const REVEALRANGE exact = fnExactRange(1);
    ASSERT_NE(exact.usMinD, 0) << m.strName;
    for (const int iThreads : {3, 8, 33}) {
      const REVEALRANGE many = fnExactRange(iThreads);
      EXPECT_EQ(many.usMinD, exact.usMinD) << m.strName << ", " << iThreads;
      EXPECT_EQ(many.usMaxD, exact.usMaxD) << m.strName << ", " << iThreads;
    }
    const REVEALED one = fnRevealWithThreads(vColour, st.iWidth, REVEAL_PIXEL_RGB, 1);
    ASSERT_NE(one.range.usMinD, 0) << m.strName;
    // Not a picture of zeros: most of it is found.
    EXPECT_GE(fnQuality(st.vTrueD, one.vD).dFlatExact, 0.5) << m.strName;
    for (const int iThreads : {3, 8, 33}) {
      const REVEALED many = fnRevealWithThreads(vColour, st.iWidth, REVEAL_PIXEL_RGB, iThreads);
      EXPECT_EQ(many.range.usMinD, one.range.usMinD) << m.strName << ", " << iThreads;
      EXPECT_EQ(many.range.usMaxD, one.range.usMaxD) << m.strName << ", " << iThreads;
      EXPECT_TRUE(many.vD == one.vD) << m.strName << ", " << iThreads << " threads";
    }
  }
}
