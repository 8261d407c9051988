// depthmap check's thresholds, each pinned by two pictures on either
// side of it, made by depthmap stereogram itself: a near repeat of 39 px is
// too few dots, 40 is enough; the dots of a classic picture retoned to two
// greys 24 apart count as alike (no echo can be told), 25 apart as unlike
// (its echo is found); a narrow stripe's repeats count as a depth on a
// ground 16000 px long and not on one 32000 px long.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/depthmap_support.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

// A 16-bit grey map of iWidth x iHeight: 0 (the far plane) everywhere but
// the box from (iLeft, iTop), iSide square, at the nearest.
std::string fnBoxMap(int iWidth, int iHeight, int iLeft, int iTop, int iSide) {
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = iWidth;
  image.iHeight = iHeight;
  image.iBitDepth = 16;
  for (int iY = 0; iY < iHeight; ++iY) {
    for (int iX = 0; iX < iWidth; ++iX) {
      const bool fBox = iX >= iLeft && iX < iLeft + iSide && iY >= iTop && iY < iTop + iSide;
      image.vSamples.push_back(fBox ? 65535 : 0);
    }
  }
  return dmsupport::fnMakePng(image);
}

// The value of "key: value" in check's output, or "".
std::string fnValue(const std::string& strOut, const std::string& strKey) {
  const std::string strLines = "\n" + strOut;
  const std::size_t uAt = strLines.find("\n" + strKey + ": ");
  if (uAt == std::string::npos) return "";
  const std::size_t uFrom = uAt + strKey.size() + 3;
  return strLines.substr(uFrom, strLines.find('\n', uFrom) - uFrom);
}

// A flat map at the far plane repeats at E / 2: an eye separation of 0.78 in
// at 100 dpi gives 39 px, 0.80 in 40 px.
struct MINREPEATCASE {
  const char* szEyes;
  const char* szNear;  // check's near repeat
  bool fTooFew;        // comfort says too few dots per repeat
};

class CheckMinRepeat : public ::testing::TestWithParam<MINREPEATCASE> {};

TEST_P(CheckMinRepeat, TooFewDotsBelowFortyPixels) {
  const MINREPEATCASE& c = GetParam();
  TempDir dir;
  testsupport::fnWriteFile(dir.file("flat.png"), fnBoxMap(400, 200, 0, 0, 0));
  ASSERT_EQ(
      dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "--seed", "3", "--guides", "none",
                                            "--eye-separation", c.szEyes, "flat.png", "st.png"})
          .iStatus,
      0);
  const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), {"check", "st.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  EXPECT_EQ(fnValue(run.strOut, "near repeat").rfind(c.szNear, 0), 0u) << run.strOut;
  const std::string strComfort = fnValue(run.strOut, "comfort");
  EXPECT_EQ(strComfort.find("too few dots per repeat") != std::string::npos, c.fTooFew)
      << strComfort;
}

INSTANTIATE_TEST_SUITE_P(Thresholds, CheckMinRepeat,
                         ::testing::Values(MINREPEATCASE{"0.78in", "39 px", true},
                                           MINREPEATCASE{"0.80in", "40 px", false}),
                         [](const ::testing::TestParamInfo<MINREPEATCASE>& info) {
                           return std::string(info.param.fTooFew ? "Near39" : "Near40");
                         });

// A classic picture of a box (its ground right of the box echoes it), its
// black dots made grey 100 and its white ones 100 + the step, as an 8-bit
// grey PNG.
struct SAMEVALUECASE {
  int iStep;
  const char* szEcho;  // how check's echo line begins
};

class CheckSameValue : public ::testing::TestWithParam<SAMEVALUECASE> {};

TEST_P(CheckSameValue, DotsWithinTwentyFourAreAlike) {
  const SAMEVALUECASE& c = GetParam();
  TempDir dir;
  testsupport::fnWriteFile(dir.file("box.png"), fnBoxMap(480, 240, 96, 60, 120));
  ASSERT_EQ(dmsupport::fnRunDepthmap(
                dir.path(), {"stereogram", "--classic", "--seed", "1", "box.png", "classic.png"})
                .iStatus,
            0);
  const dmsupport::PNGREAD read =
      dmsupport::fnReadPng(testsupport::fnReadFile(dir.file("classic.png")));
  ASSERT_TRUE(read.fOk);
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = read.iWidth;
  image.iHeight = read.iHeight;
  for (const std::vector<int>& viRow : read.vRows) {
    for (const int iGrey : viRow) image.vSamples.push_back(iGrey > 127 ? 100 + c.iStep : 100);
  }
  testsupport::fnWriteFile(dir.file("toned.png"), dmsupport::fnMakePng(image));
  const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), {"check", "toned.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  EXPECT_EQ(fnValue(run.strOut, "stereogram"), "found");
  EXPECT_EQ(fnValue(run.strOut, "echo stripes").rfind(c.szEcho, 0), 0u) << run.strOut;
}

INSTANTIATE_TEST_SUITE_P(Thresholds, CheckSameValue,
                         ::testing::Values(SAMEVALUECASE{24, "none"}, SAMEVALUECASE{25, "found"}),
                         [](const ::testing::TestParamInfo<SAMEVALUECASE>& info) {
                           return "Step" + std::to_string(info.param.iStep);
                         });

// A stripe of 8 columns at the nearest depth down a ground 32 rows tall:
// on a ground 16000 px long its repeats are a depth of their own, on one
// 32000 px long (its share of the decoded pixels half that) they are
// too few to count.
struct DEPTHSHARECASE {
  int iWidth;
  bool fStripeCounts;
};

class CheckDepthShare : public ::testing::TestWithParam<DEPTHSHARECASE> {};

TEST_P(CheckDepthShare, ADepthTakesItsShareOfThePixels) {
  const DEPTHSHARECASE& c = GetParam();
  TempDir dir;
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = c.iWidth;
  image.iHeight = 32;
  image.iBitDepth = 16;
  for (int iY = 0; iY < image.iHeight; ++iY) {
    for (int iX = 0; iX < image.iWidth; ++iX)
      image.vSamples.push_back(iX >= 1000 && iX < 1008 ? 65535 : 0);
  }
  testsupport::fnWriteFile(dir.file("stripe.png"), dmsupport::fnMakePng(image));
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "--seed", "2", "--guides", "none",
                                                  "--oversample", "1", "stripe.png", "st.png"})
                .iStatus,
            0);
  const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), {"check", "st.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  EXPECT_EQ(fnValue(run.strOut, "far repeat").rfind("128 px", 0), 0u) << run.strOut;
  const int iDepths = std::stoi(fnValue(run.strOut, "distinct depths"));
  if (c.fStripeCounts) {
    EXPECT_GE(iDepths, 2) << run.strOut;
  } else {
    EXPECT_EQ(iDepths, 1) << run.strOut;
  }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, CheckDepthShare,
                         ::testing::Values(DEPTHSHARECASE{16000, true},
                                           DEPTHSHARECASE{32000, false}),
                         [](const ::testing::TestParamInfo<DEPTHSHARECASE>& info) {
                           return "Ground" + std::to_string(info.param.iWidth);
                         });

}  // namespace
