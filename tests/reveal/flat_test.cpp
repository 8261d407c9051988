// The flat windows: on hand-made rows of channels, and in the
// whole reveal on a floor that recedes by a distance a row below a back
// plane with a sphere before it, clean, rescaled by Pillow and as Pillow's
// JPEG.
#include "reveal/flat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/reveal_quality_support.h"
#include "support/test_support.h"

using namespace revealquality;
using namespace testsupport;

namespace {

constexpr int ROW_WIDTH = 157;
constexpr std::uint16_t ROW_FIRST = 10;  // distances 10 to 30 searched
constexpr std::uint16_t ROW_LAST = 30;

// The sums of one grey row as the choice takes them: the range's slots
// and the row's channels (vbRow, which must outlive them), the rows above
// and below it the same; no window sums (the flat windows make their own).
reveal::ROWSUMS fnRowSums(const std::vector<std::uint8_t>& vbRow) {
  reveal::ROWSUMS sums;
  sums.lWidth = static_cast<std::int32_t>(vbRow.size());
  sums.iChannels = 1;
  sums.usFirst = ROW_FIRST;
  sums.uSlots = 1 + (ROW_LAST - ROW_FIRST + 1);
  for (const std::uint8_t*& pRow : sums.apRows) pRow = vbRow.data();
  return sums;
}

// A row of random levels that repeats at iD from the left.
std::vector<std::uint8_t> fnRepeating(int iD, std::uint32_t ulSeed) {
  std::mt19937 rng(ulSeed);
  std::vector<std::uint8_t> vbRow(ROW_WIDTH);
  for (int iX = 0; iX < ROW_WIDTH; ++iX) {
    vbRow[iX] = iX >= iD ? vbRow[iX - iD] : static_cast<std::uint8_t>(rng() % 256);
  }
  return vbRow;
}

struct ROWCASE {
  const char* szWhat;
  std::vector<std::uint8_t> vbRow;
  std::uint16_t usExpected;  // what every pixel not given one before takes (0: none)
};

TEST(RevealFlat, GivesTheClearBestOfTheRowAlone) {
  std::vector<std::uint8_t> vbNowhere(ROW_WIDTH);
  std::mt19937 rng(5);
  for (std::uint8_t& b : vbNowhere) b = static_cast<std::uint8_t>(rng() % 256);
  // Levels that repeat every 6 pixels repeat at 12, 18, 24 and 30 alike.
  std::vector<std::uint8_t> vbSix = fnRepeating(6, 9);
  // Steps of 2 levels from pixel to pixel are too little texture to read.
  std::vector<std::uint8_t> vbFaint(ROW_WIDTH);
  for (int iX = 0; iX < ROW_WIDTH; ++iX)
    vbFaint[iX] = static_cast<std::uint8_t>(100 + 2 * (iX % 23 % 2));
  const ROWCASE aCases[] = {
      {"repeats at 23", fnRepeating(23, 1), 23},
      {"repeats at 16, its double in the range", fnRepeating(16, 2), 16},
      {"repeats at 30, its last", fnRepeating(30, 3), 30},
      {"repeats nowhere", vbNowhere, 0},
      {"repeats at every multiple of 6", vbSix, 0},
      {"too faint", vbFaint, 0},
  };
  for (const ROWCASE& c : aCases) {
    const reveal::ROWSUMS sums = fnRowSums(c.vbRow);
    // Pixels 60 to 69 have a distance already, which stays.
    std::vector<std::uint16_t> vusD(ROW_WIDTH, 0);
    for (int iX = 60; iX < 70; ++iX) vusD[iX] = 17;
    std::vector<std::uint16_t> vusD16(ROW_WIDTH, 0);
    reveal::FLATSCRATCH scratch;
    reveal::fnFlatFill(sums, &scratch, vusD.data(), vusD16.data());
    // A window must lie in the row with all its partners; the rows that
    // repeat at no one distance are looked at where every distance has them.
    const int iHalf = reveal::REVEAL_FLAT_COLUMNS / 2;
    const int iFrom = (c.usExpected != 0 ? c.usExpected : ROW_LAST) + iHalf;
    for (int iX = 0; iX < ROW_WIDTH; ++iX) {
      if (iX >= 60 && iX < 70) {
        EXPECT_EQ(vusD[iX], 17) << c.szWhat << ", column " << iX;
        continue;
      }
      if (c.usExpected == 0 && iX < iFrom) continue;
      const bool fReads = c.usExpected != 0 && iX >= iFrom && iX + iHalf < ROW_WIDTH;
      EXPECT_EQ(vusD[iX], fReads ? c.usExpected : 0) << c.szWhat << ", column " << iX;
      if (fReads) {
        EXPECT_EQ(vusD16[iX], 16 * c.usExpected) << c.szWhat << ", column " << iX;
      }
    }
  }
}

// A row sampled from a smooth pattern of period 20.4 pixels (sines of
// periods 20.4 / 3, / 5 and / 7): it repeats between 20 and 21, nearer 20.
// Sums of differences grow about linearly off the repeat, so the costs at
// 19, 20 and 21 go as 1.4, 0.4 and 0.6, and the parabola through them has
// its least at 20 + 0.8 / 2.4 = 20.33 pixels, 325.3 sixteenths.
TEST(RevealFlat, RefinesBetweenWholePixels) {
  constexpr double PERIOD = 20.4;
  std::vector<std::uint8_t> vbRow(ROW_WIDTH);
  for (int iX = 0; iX < ROW_WIDTH; ++iX) {
    const double dT = 2 * M_PI * iX / PERIOD;
    vbRow[iX] = static_cast<std::uint8_t>(std::lround(
        128 + 50 * std::sin(3 * dT) + 40 * std::sin(5 * dT + 1) + 30 * std::sin(7 * dT + 2)));
  }
  const reveal::ROWSUMS sums = fnRowSums(vbRow);
  std::vector<std::uint16_t> vusD(ROW_WIDTH, 0);
  std::vector<std::uint16_t> vusD16(ROW_WIDTH, 0);
  reveal::FLATSCRATCH scratch;
  reveal::fnFlatFill(sums, &scratch, vusD.data(), vusD16.data());
  int iGiven = 0;
  for (int iX = 0; iX < ROW_WIDTH; ++iX) {
    if (vusD[iX] == 0) continue;
    ++iGiven;
    EXPECT_EQ(vusD[iX], 20) << "column " << iX;
    EXPECT_NEAR(vusD16[iX], 325.3, 2) << "column " << iX;
  }
  EXPECT_GT(iGiven, ROW_WIDTH / 2);
}

// The floor picture: colour random dots of FLOOR_WIDTH x FLOOR_HEIGHT; a
// back plane at distance 100 down to row FLOOR_TOP, from there a floor one
// distance nearer each row; before the back plane a sphere (nearest 75) and
// a box whose front stands at 56.
constexpr int FLOOR_WIDTH = 480;
constexpr int FLOOR_HEIGHT = 200;
constexpr int FLOOR_TOP = 152;
constexpr int FLOOR_FAR = 100;

int fnFloorDistance(int iX, int iY) {
  if (iY >= FLOOR_TOP) return FLOOR_FAR - (iY - FLOOR_TOP + 1);
  if (iX >= 40 && iX < 140 && iY >= 30 && iY < 120) return 56;
  const double dR2 = (std::pow(iX - 320.0, 2) + std::pow(iY - 75.0, 2)) / (55.0 * 55.0);
  if (dR2 >= 1) return FLOOR_FAR;
  return static_cast<int>(std::lround(FLOOR_FAR - 25 * std::sqrt(1 - dR2)));
}

// The picture (each pixel a copy of the one its distance to the left, as a
// plain random-dot stereogram is drawn) and its true distances (0 where a
// pixel has no partner).
PICTURE fnFloorPicture(DROWS* pvTrue) {
  std::mt19937 rng(31);
  PICTURE pic;
  pic.iWidth = FLOOR_WIDTH;
  pic.iHeight = FLOOR_HEIGHT;
  pic.ePixel = REVEAL_PIXEL_RGB;
  pic.vPixels.assign(FLOOR_HEIGHT, std::vector<std::uint32_t>(FLOOR_WIDTH, 0));
  pvTrue->assign(FLOOR_HEIGHT, std::vector<int>(FLOOR_WIDTH, 0));
  for (int iY = 0; iY < FLOOR_HEIGHT; ++iY) {
    for (int iX = 0; iX < FLOOR_WIDTH; ++iX) {
      const int iD = fnFloorDistance(iX, iY);
      if (iX >= iD) {
        pic.vPixels[iY][iX] = pic.vPixels[iY][iX - iD];
        (*pvTrue)[iY][iX] = iD;
      } else {
        pic.vPixels[iY][iX] = rng() & 0xFFFFFFu;
      }
    }
  }
  pic.fOk = true;
  return pic;
}

std::string fnPpmOf(const PICTURE& pic) {
  std::string strPpm =
      "P6\n" + std::to_string(pic.iWidth) + " " + std::to_string(pic.iHeight) + "\n255\n";
  for (const auto& vRow : pic.vPixels) {
    for (const std::uint32_t ulPixel : vRow) {
      strPpm += static_cast<char>(ulPixel >> 16);
      strPpm += static_cast<char>(ulPixel >> 8);
      strPpm += static_cast<char>(ulPixel);
    }
  }
  return strPpm;
}

struct FLOORCASE {
  const char* szName;
  const char* szPillow;  // the fixture script's step ("" for the clean picture)
  double dFactor;        // the scale it makes
  int iTolerance;        // a distance within this of the true one counts
  double dFloorBar;      // share of the floor's pixels with a partner that must count
  double dWrongBar;      // share of them that may be given a distance that does not
};

void PrintTo(const FLOORCASE& c, std::ostream* pos) { *pos << c.szName; }

const FLOORCASE FLOOR_CASES[] = {
    // Measured: 0.902, 0.901 and 0.902 of the floor within the tolerance,
    // none wrong (0 without the flat windows); the pixels left are those
    // nearer the left or the right edge than a distance and half a window.
    {"Clean", "", 1, 0, 0.85, 0.005},
    {"Scaled130", "scale 1.3", 1.3, 1, 0.85, 0.005},
    {"Jpeg75", "jpeg 75", 1, 1, 0.85, 0.005},
};

class RevealFlatFloor : public testing::TestWithParam<FLOORCASE> {};

TEST_P(RevealFlatFloor, ReadsTheFloor) {
  const FLOORCASE& c = GetParam();
  DROWS vTrue;
  PICTURE pic = fnFloorPicture(&vTrue);
  if (c.szPillow[0] != '\0') {
    const std::string strPython = fnPillowPython();
    if (strPython.empty()) GTEST_SKIP() << "Pillow not installed";
    TempDir dir;
    fnWriteFile(dir.file("clean.ppm"), fnPpmOf(pic));
    const std::string strStep = c.szPillow;
    const std::size_t uSpace = strStep.find(' ');
    const std::string strScript =
        std::string(DEPTHDOT_SOURCE_DIR) + "/tests/reveal/reveal_fixtures.py";
    ASSERT_EQ(
        fnRunShell("cd '" + dir.path() + "' && " + strPython + " '" + strScript + "' " +
                   strStep.substr(0, uSpace) + " clean.ppm out.ppm " + strStep.substr(uSpace + 1))
            .iStatus,
        0);
    pic = fnReadNetpbm(dir.file("out.ppm"));
    ASSERT_TRUE(pic.fOk);
    vTrue = fnScaledTruth(vTrue, c.dFactor, pic.iWidth, pic.iHeight);
  }
  const REVEALEDPIC revealed = fnRevealPicture(pic, REVEALOPTIONS{pic.ePixel, false});
  ASSERT_EQ(revealed.vD.size(), static_cast<std::size_t>(pic.iHeight));
  // The floor: below the rows whose square windows reach the back plane,
  // the pixels with a partner.
  const int iFloorTop = static_cast<int>(std::lround((FLOOR_TOP + REVEAL_LAG) * c.dFactor));
  long lFloor = 0, lRight = 0, lWrong = 0;
  for (int iY = iFloorTop; iY < pic.iHeight; ++iY) {
    for (int iX = 0; iX < pic.iWidth; ++iX) {
      if (vTrue[iY][iX] == 0) continue;
      ++lFloor;
      const int iFound = revealed.vD[iY][iX];
      if (iFound == 0) continue;
      (std::abs(iFound - vTrue[iY][iX]) <= c.iTolerance ? lRight : lWrong) += 1;
    }
  }
  // The back plane and the sphere.
  const double dAbove = fnShareWithin(
      DROWS(vTrue.begin(), vTrue.begin() + iFloorTop - 4),
      DROWS(revealed.vD.begin(), revealed.vD.begin() + iFloorTop - 4), c.iTolerance, nullptr);
  ASSERT_GT(lFloor, 1000);
  const double dFloor = static_cast<double>(lRight) / lFloor;
  const double dWrong = static_cast<double>(lWrong) / lFloor;
  std::printf("%s: range %d..%d, floor %.4f within %d, %.4f wrong; above it %.4f\n", c.szName,
              revealed.range.usMinD, revealed.range.usMaxD, dFloor, c.iTolerance, dWrong, dAbove);
  EXPECT_GE(dFloor, c.dFloorBar);
  EXPECT_LE(dWrong, c.dWrongBar);
  EXPECT_GE(dAbove, 0.95);
  // The flat windows read the rows the ring of channels holds, on the
  // thread that hands the rows out: the same with threads summing and
  // choosing other rows meanwhile.
  for (const int iThreads : {3, 8}) {
    EXPECT_EQ(fnRevealPicture(pic, REVEALOPTIONS{pic.ePixel, false, iThreads}).vD, revealed.vD)
        << iThreads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RevealFlatFloor, testing::ValuesIn(FLOOR_CASES),
                         [](const testing::TestParamInfo<FLOORCASE>& info) {
                           return std::string(info.param.szName);
                         });

}  // namespace
