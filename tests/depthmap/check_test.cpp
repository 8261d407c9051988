// depthmap check through the real executable: on our own stereogram of a
// box (its worked repeats, no echoes, the map carried), on depthdot's of
// the same box (echoes found), on a photo (no stereogram, status 3) and on
// a file that is no picture (status 2).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/depthmap_support.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

// A 16-bit map of 700 x 200: the nearest box on the far plane.
std::string fnBoxMap() {
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = 700;
  image.iHeight = 200;
  image.iBitDepth = 16;
  for (int iY = 0; iY < image.iHeight; ++iY) {
    for (int iX = 0; iX < image.iWidth; ++iX) {
      const bool fBox = iX >= 250 && iX < 400 && iY >= 40 && iY < 160;
      image.vSamples.push_back(fBox ? 65535 : 0);
    }
  }
  return dmsupport::fnMakePng(image);
}

// A colour picture of smooth random shades, as a photo has: value noise on
// a grid of 16 pixels, interpolated.
std::string fnPhoto() {
  constexpr int PHOTO_W = 480;
  constexpr int PHOTO_H = 320;
  constexpr int CELL = 16;
  std::mt19937 rng(7);
  std::vector<std::uint32_t> vGrid((PHOTO_W / CELL + 2) * (PHOTO_H / CELL + 2) * 3);
  for (std::uint32_t& ul : vGrid) ul = rng() % 256;
  const int iGridW = PHOTO_W / CELL + 2;
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = PHOTO_W;
  image.iHeight = PHOTO_H;
  image.iChannels = 3;
  image.iBitDepth = 8;
  for (int iY = 0; iY < PHOTO_H; ++iY) {
    for (int iX = 0; iX < PHOTO_W; ++iX) {
      const int iGx = iX / CELL;
      const int iGy = iY / CELL;
      const double dFx = (iX % CELL) / double{CELL};
      const double dFy = (iY % CELL) / double{CELL};
      for (int iC = 0; iC < 3; ++iC) {
        const auto fnAt = [&](int iU, int iV) {
          return static_cast<double>(vGrid[((iGy + iV) * iGridW + iGx + iU) * 3 + iC]);
        };
        const double dTop = fnAt(0, 0) * (1 - dFx) + fnAt(1, 0) * dFx;
        const double dBottom = fnAt(0, 1) * (1 - dFx) + fnAt(1, 1) * dFx;
        image.vSamples.push_back(static_cast<std::uint32_t>(dTop * (1 - dFy) + dBottom * dFy));
      }
    }
  }
  return dmsupport::fnMakePng(image);
}

// The value of "key: value" in strLines, or "".
std::string fnValue(const std::string& strLines, const std::string& strKey) {
  const std::size_t uAt = strLines.find("\n" + strKey + ": ");
  if (uAt == std::string::npos) return "";
  const std::size_t uFrom = uAt + strKey.size() + 3;
  return strLines.substr(uFrom, strLines.find('\n', uFrom) - uFrom);
}

class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::fnWriteFile(dir_.file("box.png"), fnBoxMap());
    ASSERT_EQ(
        dmsupport::fnRunDepthmap(dir_.path(), {"stereogram", "--seed", "4", "box.png", "new.png"})
            .iStatus,
        0);
    ASSERT_EQ(dmsupport::fnRunDepthmap(
                  dir_.path(), {"stereogram", "--classic", "--seed", "4", "box.png", "classic.pcx"})
                  .iStatus,
              0);
  }
  TempDir dir_;
};

// E = 256 px at 100 dpi: the far plane 128 px apart (32.5 mm), the box
// 102.4 (the middle sub-pixel of each pixel: 102 or 103).
TEST_F(Check, OurPictureItsRepeatsNoEchoesTheMapCarried) {
  const testsupport::RUNRESULT run =
      dmsupport::fnRunDepthmap(dir_.path(), {"check", "--map", "box.png", "new.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  const std::string strLines = "\n" + run.strOut;
  EXPECT_EQ(fnValue(strLines, "stereogram"), "found");
  EXPECT_EQ(fnValue(strLines, "far repeat"), "128 px (32.5 mm)");
  const std::string strNear = fnValue(strLines, "near repeat");
  EXPECT_TRUE(strNear.rfind("102 px", 0) == 0 || strNear.rfind("103 px", 0) == 0) << strNear;
  EXPECT_EQ(fnValue(strLines, "echo stripes").rfind("none", 0), 0u) << strLines;
  EXPECT_EQ(fnValue(strLines, "comfort"), "good");
  EXPECT_GT(std::stod(fnValue(strLines, "map carried")), 80.0) << strLines;
  EXPECT_GT(std::stod(fnValue(strLines, "decoded")), 70.0) << strLines;
  EXPECT_EQ(run.strErr, "");
}

TEST_F(Check, ClassicPictureHasEchoes) {
  const testsupport::RUNRESULT run =
      dmsupport::fnRunDepthmap(dir_.path(), {"check", "classic.pcx"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  EXPECT_EQ(fnValue("\n" + run.strOut, "echo stripes").rfind("found", 0), 0u) << run.strOut;
}

// At 40 dpi the far repeat, 128 px, is 81.3 mm: wider than the eyes.
TEST_F(Check, FarRepeatWiderThanTheEyes) {
  const testsupport::RUNRESULT run =
      dmsupport::fnRunDepthmap(dir_.path(), {"check", "--dpi", "40", "new.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  const std::string strComfort = fnValue("\n" + run.strOut, "comfort");
  EXPECT_NE(strComfort.find("the far repeat, 81.3 mm, is wider than the eyes' 65.0 mm apart"),
            std::string::npos)
      << strComfort;
}

TEST_F(Check, PhotoAndNoPictureAreRefused) {
  testsupport::fnWriteFile(dir_.file("photo.png"), fnPhoto());
  testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(dir_.path(), {"check", "photo.png"});
  EXPECT_EQ(run.iStatus, 3);
  EXPECT_EQ(fnValue("\n" + run.strOut, "stereogram"), "none found");
  EXPECT_EQ(run.strErr,
            "depthmap: photo.png: warning: no stereogram found (nothing repeats along its rows)\n");
  testsupport::fnWriteFile(dir_.file("note.txt"), "not a picture\n");
  run = dmsupport::fnRunDepthmap(dir_.path(), {"check", "note.txt"});
  EXPECT_EQ(run.iStatus, 2);
  EXPECT_EQ(run.strErr.rfind("depthmap: note.txt: ", 0), 0u) << run.strErr;
  EXPECT_EQ(run.strOut, "");
}

}  // namespace
