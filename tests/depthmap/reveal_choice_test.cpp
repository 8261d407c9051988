// depthmap reveal on the pictures people have, through the executable: a
// clean stereogram goes through the exact reveal, its JPEG through the
// similarity reveal and gives the same distances nearly everywhere; a page
// of text gives nothing and the warning; --cross-eyed turns the view;
// --raw-subpixel gives sixteenths of a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/depthmap_support.h"
#include "support/test_support.h"

#ifndef MKDEPTH_EXE
#error "MKDEPTH_EXE must name the sample depth map maker"
#endif

namespace {

using ROWS = std::vector<std::vector<int>>;

// Runs a Pillow script in strDir; false when Pillow is missing or it fails.
bool fnPillow(const std::string& strPython, const std::string& strDir, const std::string& strCode) {
  testsupport::fnWriteFile(strDir + "/make.py", "from PIL import Image, ImageDraw\n" + strCode);
  return testsupport::fnRunShell("cd '" + strDir + "' && " + strPython + " make.py").iStatus == 0;
}

class RevealChoice : public ::testing::Test {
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
  ROWS fnRaw(const std::string& strIn, const std::vector<std::string>& vOptions = {}) {
    std::vector<std::string> vArgs = {"reveal"};
    vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
    vArgs.insert(vArgs.end(), {strIn, "OUT.png"});
    const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), vArgs);
    EXPECT_EQ(run.iStatus, 0) << run.strErr;
    strErr = run.strErr;
    ROWS vRows;
    EXPECT_TRUE(testsupport::fnPillowPixels(strPython, dir.file("OUT.png"), "", &vRows));
    return vRows;
  }
  testsupport::TempDir dir;
  std::string strPython;
  std::string strErr;
};

TEST_F(RevealChoice, JpegGivesTheCleanDistances) {
  ASSERT_TRUE(fnPillow(strPython, dir.path(),
                       "Image.open('W3D.png').convert('L').save('W3D.jpg', quality=75)\n"));
  const ROWS vClean = fnRaw("W3D.png", {"--raw"});
  const ROWS vJpeg = fnRaw("W3D.jpg", {"--raw"});
  ASSERT_EQ(vJpeg.size(), vClean.size());
  long lGiven = 0;
  long lSame = 0;
  for (std::size_t uY = 0; uY < vClean.size(); ++uY) {
    for (std::size_t uX = 0; uX < vClean[uY].size(); ++uX) {
      if (vClean[uY][uX] == 0) continue;
      ++lGiven;
      lSame += vJpeg[uY][uX] == vClean[uY][uX];
    }
  }
  // Most of the picture has a distance, and the JPEG's are the same on
  // nearly all of them (99.4 % measured).
  ASSERT_GT(lGiven, 0);
  EXPECT_GE(lSame * 100, lGiven * 97) << lSame << " of " << lGiven;
}

// Rescaled 1.3 times and saved as JPEG (black and white dots at 75, colour
// at 30), dots no longer repeat pixel for pixel along their rows: at full
// size they fit only a few percent better than chance, and were refused. At
// half size in grey they fit on over a quarter of the stretches, and the
// distances found are the clean picture's times 1.3 nearly everywhere.
TEST_F(RevealChoice, RescaledJpegIsJudgedAtHalfSize) {
  ASSERT_EQ(dmsupport::fnRunDepthmap(
                dir.path(), {"stereogram", "--seed", "9", "--dots", "colour", "W.png", "W3DC.png"})
                .iStatus,
            0);
  const std::pair<const char*, int> aCases[] = {{"W3D.png", 75}, {"W3DC.png", 30}};
  for (const auto& [szClean, iQuality] : aCases) {
    const ROWS vClean = fnRaw(szClean, {"--raw"});
    ASSERT_FALSE(vClean.empty());
    SCOPED_TRACE(std::string(szClean) + " at " + std::to_string(iQuality));
    ASSERT_TRUE(fnPillow(strPython, dir.path(),
                         std::string("im = Image.open('") + szClean +
                             "')\n"
                             "im = im.convert('RGB' if im.mode in ('RGB', 'P') else 'L')\n"
                             "im = im.resize((round(im.width * 1.3), round(im.height * 1.3)), "
                             "Image.BILINEAR)\n"
                             "im.save('S.jpg', quality=" +
                             std::to_string(iQuality) + ")\n"));
    const ROWS vScaled = fnRaw("S.jpg", {"--raw"});
    EXPECT_EQ(strErr, "");
    long lBoth = 0;
    long lNear = 0;
    long lAll = 0;
    long lGiven = 0;
    for (std::size_t uY = 0; uY < vScaled.size(); ++uY) {
      const std::size_t uFromY = std::min(vClean.size() - 1, uY * 10 / 13);
      for (std::size_t uX = 0; uX < vScaled[uY].size(); ++uX) {
        const int iFound = vScaled[uY][uX];
        ++lAll;
        lGiven += iFound != 0;
        const int iClean = vClean[uFromY][std::min(vClean[uFromY].size() - 1, uX * 10 / 13)];
        if (iFound == 0 || iClean == 0) continue;
        ++lBoth;
        lNear += std::abs(10 * iFound - 13 * iClean) <= 20;
      }
    }
    // Measured: 77 % of the pixels given a distance; 98.7 to 99.7 % of
    // those within 2 of 1.3 times the clean distance.
    EXPECT_GE(lGiven * 100, lAll * 60) << lGiven << " of " << lAll;
    EXPECT_GE(lNear * 100, lBoth * 95) << lNear << " of " << lBoth;
  }
}

// A page of 25 lines of one sentence, as PNG and as JPEG; true when made.
bool fnMakeTextPage(const std::string& strPython, const std::string& strDir,
                    const std::string& strLine) {
  return fnPillow(strPython, strDir,
                  "t = Image.new('L', (600, 400), 255)\n"
                  "d = ImageDraw.Draw(t)\n"
                  "for i in range(25):\n"
                  "    d.text((10, 10 + 15 * i), '" +
                      strLine +
                      "', fill=0)\n"
                      "t.save('TEXT.png')\n"
                      "t.save('TEXT.jpg', quality=85)\n");
}

TEST_F(RevealChoice, TextGivesNothingAndTheWarning) {
  ASSERT_TRUE(fnMakeTextPage(strPython, dir.path(),
                             "The quick brown fox jumps over the lazy dog 0123456789 again and "
                             "again"));
  for (const char* szText : {"TEXT.png", "TEXT.jpg"}) {
    SCOPED_TRACE(szText);
    const ROWS vRows = fnRaw(szText, {"--raw"});
    EXPECT_EQ(strErr, std::string("depthmap: ") + szText +
                          ": warning: no repeat found: every distance is 0\n");
    for (const auto& vRow : vRows) {
      for (const int iD : vRow) ASSERT_EQ(iD, 0);
    }
  }
}

// On this shorter line as JPEG the text's own repeats (letters a multiple of
// the pitch apart) fit clearly on about a quarter of the page: they must
// not be taken for depths.
TEST_F(RevealChoice, ShorterTextAsJpegGivesNothing) {
  ASSERT_TRUE(fnMakeTextPage(strPython, dir.path(),
                             "The quick brown fox jumps over the lazy dog 0123456789 again"));
  const ROWS vRows = fnRaw("TEXT.jpg", {"--raw"});
  EXPECT_EQ(strErr, "depthmap: TEXT.jpg: warning: no repeat found: every distance is 0\n");
  long lGiven = 0;
  long lAll = 0;
  for (const auto& vRow : vRows) {
    for (const int iD : vRow) lGiven += iD != 0, ++lAll;
  }
  EXPECT_LE(lGiven * 100, lAll * 5);
}

// One row of random values copied down 500 rows repeats nowhere along its
// rows; its 5 x 5 and 11 x 11 windows hold only five and eleven values of
// their own, and black and white dots (the seeds here) once fitted short
// distances by chance over 80 to 89 % of the picture. Grey and colour too.
TEST_F(RevealChoice, OneRowCopiedDownGivesNothingAndTheWarning) {
  ASSERT_TRUE(fnPillow(
      strPython, dir.path(),
      "import random\n"
      "for name, mode, width, seed, value in (\n"
      "    ('DOTS5', 'L', 300, 5, lambda: 255 * random.randrange(2)),\n"
      "    ('DOTS12', 'L', 400, 12, lambda: 255 * random.randrange(2)),\n"
      "    ('GREY', 'L', 300, 4, lambda: random.randrange(256)),\n"
      "    ('COLOUR', 'RGB', 300, 4, lambda: tuple(random.randrange(256) for _ in 'rgb'))):\n"
      "    random.seed(seed)\n"
      "    row = [value() for _ in range(width)]\n"
      "    im = Image.new(mode, (width, 500))\n"
      "    im.putdata(row * 500)\n"
      "    im.save(name + '.png')\n"));
  for (const char* szName : {"DOTS5.png", "DOTS12.png", "GREY.png", "COLOUR.png"}) {
    SCOPED_TRACE(szName);
    const ROWS vRows = fnRaw(szName, {"--raw"});
    EXPECT_EQ(strErr, std::string("depthmap: ") + szName +
                          ": warning: no repeat found: every distance is 0\n");
    for (const auto& vRow : vRows) {
      for (const int iD : vRow) ASSERT_EQ(iD, 0);
    }
  }
}

TEST_F(RevealChoice, CrossEyedTurnsTheView) {
  const ROWS vRaw = fnRaw("W3D.png", {"--raw"});
  const ROWS vWall = fnRaw("W3D.png");
  const ROWS vCross = fnRaw("W3D.png", {"--cross-eyed"});
  int iMin = 1 << 16;
  int iMax = 0;
  for (const auto& vRow : vRaw) {
    for (const int iD : vRow) {
      if (iD != 0) iMin = std::min(iMin, iD), iMax = std::max(iMax, iD);
    }
  }
  ASSERT_LT(iMin, iMax);
  for (std::size_t uY = 0; uY < vRaw.size(); ++uY) {
    for (std::size_t uX = 0; uX < vRaw[uY].size(); ++uX) {
      const int iD = vRaw[uY][uX];
      if (iD == iMin) {
        ASSERT_GT(vWall[uY][uX], vCross[uY][uX]);
      } else if (iD == iMax) {
        ASSERT_LT(vWall[uY][uX], vCross[uY][uX]);
      } else if (iD == 0) {
        ASSERT_EQ(vCross[uY][uX], 0);
      }
    }
  }
}

// --raw-subpixel: a clean stereogram's distances in sixteenths are 16 times
// its whole ones; a rescaled one's lie between whole pixels, within half a
// pixel of --raw's, which stays whole.
TEST_F(RevealChoice, SubpixelCleanGivesSixteenTimesTheWholeDistances) {
  const ROWS vWhole = fnRaw("W3D.png", {"--raw"});
  const ROWS vSixteenths = fnRaw("W3D.png", {"--raw-subpixel"});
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

TEST_F(RevealChoice, SubpixelRescaledLiesBetweenWholePixels) {
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython +
                                    " -c \"from PIL import Image; im = Image.open('W3D.png')"
                                    ".convert('L'); im.resize((round(im.width * 1.3), "
                                    "round(im.height * 1.3)), Image.BILINEAR).save('W13.png')\"")
                .iStatus,
            0);
  const ROWS vWhole = fnRaw("W13.png", {"--raw"});
  const ROWS vSixteenths = fnRaw("W13.png", {"--raw-subpixel"});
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
