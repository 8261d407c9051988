// depthmap reveal --raw-subpixel: the distances in sixteenths of a pixel.
// A clean stereogram's are 16 times its whole ones; a rescaled one's lie
// between whole pixels, within half a pixel of --raw's, which stays whole.
// Pillow makes the rescaled picture and reads every output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/depthmap_support.h"
#include "support/test_support.h"

#ifndef MKDEPTH_EXE
#error "MKDEPTH_EXE must name the sample depth map maker"
#endif

namespace {

using ROWS = std::vector<std::vector<int>>;

class RevealSubpixelCli : public ::testing::Test {
 protected:
  void SetUp() override {
    strPython = testsupport::fnPillowPython();
    if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
    ASSERT_EQ(testsupport::fnRunExecutable(MKDEPTH_EXE, dir.path(), {"word", "W.png"}).iStatus, 0);
    ASSERT_EQ(
        dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "--seed", "9", "W.png", "W3D.png"})
            .iStatus,
        0);
  }
  ROWS fnReveal(const std::string& strIn, const std::string& strOption) {
    const testsupport::RUNRESULT run =
        dmsupport::fnRunDepthmap(dir.path(), {"reveal", strOption, strIn, "OUT.png"});
    EXPECT_EQ(run.iStatus, 0) << run.strErr;
    ROWS vRows;
    EXPECT_TRUE(testsupport::fnPillowPixels(strPython, dir.file("OUT.png"), "", &vRows));
    return vRows;
  }
  testsupport::TempDir dir;
  std::string strPython;
};

TEST_F(RevealSubpixelCli, CleanGivesSixteenTimesTheWholeDistances) {
  const ROWS vWhole = fnReveal("W3D.png", "--raw");
  const ROWS vSixteenths = fnReveal("W3D.png", "--raw-subpixel");
  ASSERT_EQ(vSixteenths.size(), vWhole.size());
  long lGiven = 0;
  for (std::size_t uY = 0; uY < vWhole.size(); ++uY) {
    ASSERT_EQ(vSixteenths[uY].size(), vWhole[uY].size());
    for (std::size_t uX = 0; uX < vWhole[uY].size(); ++uX) {
      ASSERT_EQ(vSixteenths[uY][uX], 16 * vWhole[uY][uX]) << uX << "," << uY;
      lGiven += vWhole[uY][uX] != 0;
    }
  }
  EXPECT_GT(lGiven, 0);
}

TEST_F(RevealSubpixelCli, RescaledLiesBetweenWholePixels) {
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython +
                                    " -c \"from PIL import Image; im = Image.open('W3D.png')"
                                    ".convert('L'); im.resize((round(im.width * 1.3), "
                                    "round(im.height * 1.3)), Image.BILINEAR).save('W13.png')\"")
                .iStatus,
            0);
  const ROWS vWhole = fnReveal("W13.png", "--raw");
  const ROWS vSixteenths = fnReveal("W13.png", "--raw-subpixel");
  ASSERT_EQ(vSixteenths.size(), vWhole.size());
  long lGiven = 0;
  long lBetween = 0;
  for (std::size_t uY = 0; uY < vWhole.size(); ++uY) {
    ASSERT_EQ(vSixteenths[uY].size(), vWhole[uY].size());
    for (std::size_t uX = 0; uX < vWhole[uY].size(); ++uX) {
      const int iWhole = vWhole[uY][uX];
      const int iSixteenths = vSixteenths[uY][uX];
      ASSERT_EQ(iWhole == 0, iSixteenths == 0) << uX << "," << uY;
      ASSERT_LE(std::abs(iSixteenths - 16 * iWhole), 8) << uX << "," << uY;
      lGiven += iWhole != 0;
      lBetween += iSixteenths % 16 != 0;
    }
  }
  // The word's depths, 1.3 times whole distances, lie between whole pixels
  // on most of the pixels given one.
  EXPECT_GT(lGiven, 0);
  EXPECT_GT(lBetween * 2, lGiven);
}

}  // namespace
