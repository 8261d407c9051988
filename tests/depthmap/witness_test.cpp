// Third-party witnesses of depthmap's files: netpbm's pcxtoppm and Pillow
// read the levels of the PCX files `depthmap pcx` writes, depthdot converts
// every one of them, and Pillow reads the greys of `depthmap png`.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/depthmap_support.h"
#include "support/synth_support.h"

namespace {

using dmsupport::SAMPLEIMAGE;
using testsupport::TempDir;
using ROWS = std::vector<std::vector<int>>;

constexpr int WIDTH = 45;
constexpr int HEIGHT = 7;

// A 16-bit map: a ramp across with a different slope on every row.
SAMPLEIMAGE fnRampImage() {
  SAMPLEIMAGE image;
  image.iWidth = WIDTH;
  image.iHeight = HEIGHT;
  image.iBitDepth = 16;
  for (int iY = 0; iY < HEIGHT; ++iY) {
    for (int iX = 0; iX < WIDTH; ++iX) {
      image.vSamples.push_back(
          static_cast<std::uint32_t>((iX * 65535 / (WIDTH - 1)) * (iY + 1) / HEIGHT));
    }
  }
  return image;
}

// The rows Pillow reads from a file, converted to grey ("L").
bool fnPillowRows(const std::string& strPython, const std::string& strFile, ROWS* pvRows) {
  return testsupport::fnPillowPixels(strPython, strFile, "L", pvRows);
}

ROWS fnExpectedGreys(const ROWS& vLevels, int iLevels) {
  ROWS vGreys = vLevels;
  for (auto& vRow : vGreys) {
    for (int& iValue : vRow) iValue = dmsupport::fnRefGrey(iValue, iLevels);
  }
  return vGreys;
}

TEST(DepthmapWitness, PcxReadsAsTheLevelsElsewhere) {
  const bool fNetpbm = testsupport::fnHaveTool("pcxtoppm");
  const std::string strPython = testsupport::fnPillowPython();
  TempDir dir;
  const SAMPLEIMAGE image = fnRampImage();
  testsupport::fnWriteFile(dir.file("in.png"), dmsupport::fnMakePng(image));
  ROWS vLevels(HEIGHT, std::vector<int>(WIDTH));
  for (const int iLevels : {2, 4, 8, 16, 32, 64, 128, 256}) {
    SCOPED_TRACE("levels " + std::to_string(iLevels));
    for (int iY = 0; iY < HEIGHT; ++iY) {
      for (int iX = 0; iX < WIDTH; ++iX) {
        vLevels[iY][iX] = dmsupport::fnRefLevel(image.vSamples[iY * WIDTH + iX], 65535, iLevels);
      }
    }
    ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(),
                                       {"pcx", "-l", std::to_string(iLevels), "in.png", "map.pcx"})
                  .iStatus,
              0);
    // netpbm reads up to 4 planes of 1 bit: 32 to 128 levels are beyond it.
    if (fNetpbm && (iLevels <= 16 || iLevels == 256)) {
      ROWS vRows;
      ASSERT_TRUE(dmsupport::fnParsePnm(
          testsupport::fnRunShell("cd '" + dir.path() + "' && pcxtoppm map.pcx 2>/dev/null").strOut,
          &vRows));
      EXPECT_EQ(vRows, fnExpectedGreys(vLevels, iLevels)) << "pcxtoppm";
    }
    // Pillow 9 reads one plane of 1 or 8 bits, and 2 or 4 planes of 1 bit.
    if (!strPython.empty() && (iLevels == 2 || iLevels == 256)) {
      ROWS vRows;
      ASSERT_TRUE(fnPillowRows(strPython, dir.file("map.pcx"), &vRows));
      EXPECT_EQ(vRows, fnExpectedGreys(vLevels, iLevels)) << "Pillow";
    }
    // depthdot converts it, and the stereogram follows the levels.
    const auto run = testsupport::fnRunConverter(dir.path(), {"-o", "map.pcx", "st.pcx"});
    ASSERT_EQ(run.iStatus, 0);
    const auto stereogram =
        testsupport::fnReadBitImage(testsupport::fnReadFile(dir.file("st.pcx")));
    ASSERT_TRUE(stereogram.fOk) << run.strOut;
    int iBits = 0;
    while ((1 << iBits) < iLevels) ++iBits;
    EXPECT_EQ(synthsupport::fnCheckStereogram(stereogram, vLevels,
                                              synthsupport::fnRefGeometry(WIDTH, iBits), false),
              "");
  }
  if (!fNetpbm || strPython.empty()) GTEST_SKIP() << "netpbm or Pillow missing: witnesses skipped";
}

// At 256 levels an 8-bit colour's level is its luma: Pillow's grey of it.
TEST(DepthmapWitness, ColourLumaIsPillows) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow missing";
  TempDir dir;
  SAMPLEIMAGE image;
  image.iWidth = WIDTH;
  image.iHeight = HEIGHT;
  image.iChannels = 3;
  std::uint32_t ulState = 5;
  for (int i = 0; i < WIDTH * HEIGHT * 3; ++i) {
    ulState = ulState * 1103515245u + 12345u;
    image.vSamples.push_back((ulState >> 16) & 0xFF);
  }
  testsupport::fnWriteFile(dir.file("in.png"), dmsupport::fnMakePng(image));
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"pcx", "-l", "256", "in.png", "map.pcx"}).iStatus,
            0);
  ROWS vPillow;
  ASSERT_TRUE(fnPillowRows(strPython, dir.file("in.png"), &vPillow));
  EXPECT_EQ(synthsupport::fnReadDepthPcx(testsupport::fnReadFile(dir.file("map.pcx"))).vRows,
            vPillow);
}

// `depthmap png` of PCX files of many layouts (made by the tests' own
// writer) and of a stereogram: Pillow reads colour * 255 / (2^bits - 1).
TEST(DepthmapWitness, PngReadsAsTheGreysInPillow) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow missing";
  struct LAYOUT {
    int iPlanes, iBits;
  };
  TempDir dir;
  for (const LAYOUT& layout : {LAYOUT{1, 1}, LAYOUT{1, 2}, LAYOUT{2, 2}, LAYOUT{3, 1}, LAYOUT{1, 4},
                               LAYOUT{4, 1}, LAYOUT{2, 3}, LAYOUT{1, 8}, LAYOUT{8, 1}}) {
    const int iColours = 1 << (layout.iPlanes * layout.iBits);
    SCOPED_TRACE(std::to_string(layout.iPlanes) + " planes of " + std::to_string(layout.iBits));
    const auto map =
        testsupport::fnPatternMap(WIDTH, HEIGHT, layout.iPlanes, layout.iBits,
                                  [=](int iX, int iY) { return (iX * 7 + iY * 3) % iColours; });
    testsupport::fnWriteFile(dir.file("map.pcx"), testsupport::fnMakePcx(map));
    ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"png", "map.pcx", "map.png"}).iStatus, 0);
    ROWS vRows;
    ASSERT_TRUE(fnPillowRows(strPython, dir.file("map.png"), &vRows));
    EXPECT_EQ(vRows, fnExpectedGreys(map.vRows, iColours));
  }
  // A stereogram comes out pure black and white, pixel for pixel.
  ASSERT_EQ(testsupport::fnRunConverter(dir.path(), {"-o", "map.pcx", "st.pcx"}).iStatus, 0);
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"png", "st.pcx", "st.png"}).iStatus, 0);
  const auto stereogram = testsupport::fnReadBitImage(testsupport::fnReadFile(dir.file("st.pcx")));
  ROWS vRows;
  ASSERT_TRUE(fnPillowRows(strPython, dir.file("st.png"), &vRows));
  EXPECT_EQ(vRows, fnExpectedGreys(stereogram.vRows, 2));
  EXPECT_EQ(dmsupport::fnReadPng(testsupport::fnReadFile(dir.file("st.png"))).iBitDepth, 1);
}

}  // namespace
