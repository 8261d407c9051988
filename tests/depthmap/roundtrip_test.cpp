// depthmap pcx then depthmap png: every kind of input at every level count
// gives back exactly the quantised levels, in the PCX as colour numbers and
// in the PNG as greys; the PCX has the layout depthdot reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/depthmap_support.h"
#include "support/synth_support.h"

namespace {

using dmsupport::SAMPLEIMAGE;
using testsupport::TempDir;

constexpr int WIDTH = 37;  // odd, so padding bits and bytes show
constexpr int HEIGHT = 5;
const int aiLevelCounts[] = {2, 4, 8, 16, 32, 64, 128, 256};

// A small deterministic generator, so that the fixtures need no files.
std::uint32_t fnNext(std::uint32_t* pulState) {
  *pulState = *pulState * 1103515245u + 12345u;
  return (*pulState >> 8) & 0xFFFFFF;
}

// WIDTH x HEIGHT samples below ulLimit, with 0 and ulLimit - 1 at the
// start so that both ends of the range are there.
SAMPLEIMAGE fnImage(int iChannels, int iBitDepth, std::uint32_t ulLimit) {
  SAMPLEIMAGE image;
  image.iWidth = WIDTH;
  image.iHeight = HEIGHT;
  image.iChannels = iChannels;
  image.iBitDepth = iBitDepth;
  std::uint32_t ulState = 7 + static_cast<std::uint32_t>(iChannels * 31 + iBitDepth);
  const std::size_t uCount = static_cast<std::size_t>(WIDTH) * HEIGHT * iChannels;
  for (std::size_t u = 0; u < uCount; ++u) image.vSamples.push_back(fnNext(&ulState) % ulLimit);
  for (int iC = 0; iC < iChannels; ++iC) {
    image.vSamples[iC] = 0;
    image.vSamples[iChannels + iC] = ulLimit - 1;
  }
  return image;
}

// A palette image whose colours are in no order of brightness.
SAMPLEIMAGE fnPaletteImage(int iBitDepth) {
  SAMPLEIMAGE image = fnImage(1, iBitDepth, 1u << iBitDepth);
  std::uint32_t ulState = 99;
  for (int i = 0; i < (1 << iBitDepth); ++i) {
    image.vPalette.push_back({static_cast<std::uint8_t>(fnNext(&ulState)),
                              static_cast<std::uint8_t>(fnNext(&ulState)),
                              static_cast<std::uint8_t>(fnNext(&ulState))});
  }
  image.vPalette[3] = {255, 255, 255};
  image.vPalette[5] = {0, 0, 0};
  return image;
}

struct INPUTCASE {
  const char* szName;
  std::function<std::string(SAMPLEIMAGE*, std::uint32_t*)> fnMake;  // file, image, maxval
};

INPUTCASE fnPng(const char* szName, int iChannels, int iBits, bool fInterlaced = false) {
  return {szName, [=](SAMPLEIMAGE* pImage, std::uint32_t* pulMaxval) {
            *pImage = fnImage(iChannels, iBits, 1u << iBits);
            pImage->fInterlaced = fInterlaced;
            *pulMaxval = (1u << iBits) - 1;
            return dmsupport::fnMakePng(*pImage);
          }};
}

INPUTCASE fnPalette(const char* szName, int iBits) {
  return {szName, [=](SAMPLEIMAGE* pImage, std::uint32_t* pulMaxval) {
            *pImage = fnPaletteImage(iBits);
            *pulMaxval = 255;
            return dmsupport::fnMakePng(*pImage);
          }};
}

INPUTCASE fnPnm(const char* szName, char chType, int iChannels, std::uint32_t ulMaxval) {
  return {szName, [=](SAMPLEIMAGE* pImage, std::uint32_t* pulMaxval) {
            *pImage = fnImage(iChannels, 16, ulMaxval + 1);
            *pulMaxval = ulMaxval;
            return dmsupport::fnMakePnm(*pImage, chType, ulMaxval);
          }};
}

const INPUTCASE aInputs[] = {
    fnPng("png_grey1", 1, 1),
    fnPng("png_grey2", 1, 2),
    fnPng("png_grey4", 1, 4),
    fnPng("png_grey8", 1, 8),
    fnPng("png_grey16", 1, 16),
    fnPng("png_grey16_interlaced", 1, 16, true),
    fnPng("png_grey_alpha8", 2, 8),
    fnPng("png_grey_alpha16", 2, 16),
    fnPng("png_rgb8", 3, 8),
    fnPng("png_rgb16", 3, 16),
    fnPng("png_rgba8", 4, 8),
    fnPng("png_rgba16", 4, 16),
    fnPalette("png_palette8_shuffled", 8),
    fnPalette("png_palette4_shuffled", 4),
    fnPnm("pgm_raw_65535", '5', 1, 65535),
    fnPnm("pgm_raw_1000", '5', 1, 1000),  // a wide maxval that is no power of two
    fnPnm("pgm_raw_200", '5', 1, 200),
    fnPnm("pgm_plain_100", '2', 1, 100),
    fnPnm("ppm_raw_255", '6', 3, 255),
    fnPnm("ppm_plain_4095", '3', 3, 4095),
    fnPnm("pam_grey_alpha_65535", '7', 2, 65535),
    fnPnm("pam_rgb_255", '7', 3, 255),
};

class RoundTrip : public ::testing::TestWithParam<INPUTCASE> {};

TEST_P(RoundTrip, LevelsComeBackExactly) {
  TempDir dir;
  SAMPLEIMAGE image;
  std::uint32_t ulMaxval = 0;
  testsupport::fnWriteFile(dir.file("in.img"), GetParam().fnMake(&image, &ulMaxval));
  for (const int iLevels : aiLevelCounts) {
    SCOPED_TRACE("levels " + std::to_string(iLevels));
    const auto pcx = dmsupport::fnRunDepthmap(
        dir.path(), {"pcx", "--levels", std::to_string(iLevels), "in.img", "out.pcx"});
    ASSERT_EQ(pcx.iStatus, 0) << pcx.strErr;
    EXPECT_EQ(pcx.strErr + pcx.strOut, "");
    const auto png = dmsupport::fnRunDepthmap(dir.path(), {"png", "out.pcx", "back.png"});
    ASSERT_EQ(png.iStatus, 0) << png.strErr;

    const auto depth = synthsupport::fnReadDepthPcx(testsupport::fnReadFile(dir.file("out.pcx")));
    const auto back = dmsupport::fnReadPng(testsupport::fnReadFile(dir.file("back.png")));
    ASSERT_TRUE(back.fOk);
    ASSERT_EQ(back.iWidth, WIDTH);
    ASSERT_EQ(back.iHeight, HEIGHT);
    // One plane of 1, 2 or 4 bits keeps its depth (the same greys); 8 bits
    // and the maps of several planes come back as 8-bit grey.
    const int iPngBits = iLevels == 2 ? 1 : iLevels == 4 ? 2 : iLevels == 16 ? 4 : 8;
    EXPECT_EQ(back.iBitDepth, iPngBits);
    int iFaults = 0;
    for (int iY = 0; iY < HEIGHT; ++iY) {
      for (int iX = 0; iX < WIDTH; ++iX) {
        const int iLevel = dmsupport::fnRefLevel(
            dmsupport::fnRefBrightness(image, static_cast<std::size_t>(iY * WIDTH + iX)), ulMaxval,
            iLevels);
        if (depth.vRows[iY][iX] != iLevel ||
            back.vRows[iY][iX] != dmsupport::fnRefGrey(iLevel, iLevels)) {
          if (++iFaults < 5) {
            ADD_FAILURE() << "pixel " << iX << "," << iY << ": level " << depth.vRows[iY][iX]
                          << " grey " << back.vRows[iY][iX] << ", expected level " << iLevel;
          }
        }
      }
    }
    EXPECT_EQ(iFaults, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, RoundTrip, ::testing::ValuesIn(aInputs),
                         [](const auto& info) { return std::string(info.param.szName); });

// The PCX layout for every level count: bits and planes, even bytes per
// line, the grey ramp, and the 256-colour palette block at 256 levels.
TEST(DepthmapPcx, LayoutForEveryLevelCount) {
  struct LAYOUT {
    int iLevels, iPlanes, iBits;
  };
  const LAYOUT aLayouts[] = {{2, 1, 1},  {4, 1, 2},  {8, 3, 1},   {16, 1, 4},
                             {32, 5, 1}, {64, 6, 1}, {128, 7, 1}, {256, 1, 8}};
  TempDir dir;
  testsupport::fnWriteFile(dir.file("in.png"), dmsupport::fnMakePng(fnImage(1, 16, 65536)));
  for (const LAYOUT& layout : aLayouts) {
    SCOPED_TRACE("levels " + std::to_string(layout.iLevels));
    ASSERT_EQ(dmsupport::fnRunDepthmap(
                  dir.path(), {"pcx", "-l", std::to_string(layout.iLevels), "in.png", "out.pcx"})
                  .iStatus,
              0);
    const std::string strPcx = testsupport::fnReadFile(dir.file("out.pcx"));
    ASSERT_GE(strPcx.size(), 128u);
    EXPECT_EQ(strPcx[0], 10);
    EXPECT_EQ(strPcx[1], 5);  // version
    EXPECT_EQ(strPcx[2], 1);  // run-length coded
    EXPECT_EQ(strPcx[3], layout.iBits);
    EXPECT_EQ(strPcx[65], layout.iPlanes);
    for (const int iOffset : {4, 6}) EXPECT_EQ(testsupport::fnHeaderWord(strPcx, iOffset), 0);
    EXPECT_EQ(testsupport::fnHeaderWord(strPcx, 8), WIDTH - 1);
    EXPECT_EQ(testsupport::fnHeaderWord(strPcx, 10), HEIGHT - 1);
    EXPECT_EQ(testsupport::fnHeaderWord(strPcx, 66), (WIDTH * layout.iBits + 15) / 16 * 2);
    for (int iColour = 0; iColour < 16 && iColour < layout.iLevels; ++iColour) {
      const int iGrey = dmsupport::fnRefGrey(iColour, layout.iLevels);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<unsigned char>(strPcx[16 + 3 * iColour + i]), iGrey) << iColour;
      }
    }
    // At 256 levels the file ends in the mark 12 and a grey ramp of 256.
    std::string strRamp(1, '\x0C');
    for (int iColour = 0; iColour < 256; ++iColour) strRamp.append(3, static_cast<char>(iColour));
    const bool fPalette =
        strPcx.size() >= 128 + strRamp.size() &&
        strPcx.compare(strPcx.size() - strRamp.size(), strRamp.size(), strRamp) == 0;
    EXPECT_EQ(fPalette, layout.iLevels == 256);
    // The data alone decodes to exactly the lines of the image.
    const int iLineBytes = testsupport::fnHeaderWord(strPcx, 66) * layout.iPlanes;
    const auto lines = synthsupport::fnDecodeLines(
        strPcx.substr(128, strPcx.size() - 128 - (layout.iLevels == 256 ? 769 : 0)), iLineBytes);
    EXPECT_TRUE(lines.fOk);
    EXPECT_EQ(lines.vLines.size(), static_cast<std::size_t>(HEIGHT));
  }
}

TEST(DepthmapPcx, DefaultIs16LevelsAndInvertReverses) {
  TempDir dir;
  const SAMPLEIMAGE image = fnImage(1, 16, 65536);
  testsupport::fnWriteFile(dir.file("in.png"), dmsupport::fnMakePng(image));
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"pcx", "in.png", "plain.pcx"}).iStatus, 0);
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"pcx", "-i", "in.png", "inverted.pcx"}).iStatus,
            0);
  const auto plain = synthsupport::fnReadDepthPcx(testsupport::fnReadFile(dir.file("plain.pcx")));
  const auto inverted =
      synthsupport::fnReadDepthPcx(testsupport::fnReadFile(dir.file("inverted.pcx")));
  EXPECT_EQ(plain.iBits * plain.iPlanes, 4);
  for (int iX = 0; iX < WIDTH; ++iX) {
    const int iLevel = dmsupport::fnRefLevel(image.vSamples[iX], 65535, 16);
    EXPECT_EQ(plain.vRows[0][iX], iLevel);
    EXPECT_EQ(inverted.vRows[0][iX], 15 - iLevel);
  }
}

// "-" reads standard input and writes standard output, with the same bytes
// as named files.
TEST(DepthmapStdio, BothSubcommandsStreamThrough) {
  TempDir dir;
  const std::string strPng = dmsupport::fnMakePng(fnImage(3, 16, 65536));
  testsupport::fnWriteFile(dir.file("in.png"), strPng);
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"pcx", "-l", "8", "in.png", "named.pcx"}).iStatus,
            0);
  const auto pcx = dmsupport::fnRunDepthmap(dir.path(), {"pcx", "-l", "8", "-", "-"}, strPng);
  ASSERT_EQ(pcx.iStatus, 0) << pcx.strErr;
  EXPECT_EQ(pcx.strOut, testsupport::fnReadFile(dir.file("named.pcx")));

  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"png", "named.pcx", "named.png"}).iStatus, 0);
  const auto png = dmsupport::fnRunDepthmap(dir.path(), {"png", "-", "-"}, pcx.strOut);
  ASSERT_EQ(png.iStatus, 0) << png.strErr;
  EXPECT_EQ(png.strErr, "");
  EXPECT_EQ(png.strOut, testsupport::fnReadFile(dir.file("named.png")));
  EXPECT_EQ(testsupport::fnListDir(dir.path()),
            (std::vector<std::string>{"in.png", "named.pcx", "named.png"}));
}

}  // namespace

namespace {

// 16-bit PNG depth maps, written by the tests' own encoder (most
// significant byte first, as the format stores them), give the levels of
// their values, not of their bytes swapped: samples whose two bytes differ
// widely tell the orders apart. The libspng-made fixtures of the round trip
// hold the same bytes, read by the tests' own decoder.
TEST(DepthmapPcx, SixteenBitPngSamplesAreReadMostSignificantByteFirst) {
  const std::uint32_t aulValues[] = {0x00FF, 0xFF00, 0x0100, 0x01FF, 0x8000, 0x7FFF, 0, 0xFFFF};
  constexpr int SIDE = 8;
  for (int iChannels = 1; iChannels <= 4; ++iChannels) {
    SCOPED_TRACE(std::to_string(iChannels) + " channels");
    SAMPLEIMAGE image;
    image.iWidth = SIDE;
    image.iHeight = 2;
    image.iChannels = iChannels;
    image.iBitDepth = 16;
    for (int i = 0; i < SIDE * 2 * iChannels; ++i) image.vSamples.push_back(aulValues[i % SIDE]);
    TempDir dir;
    testsupport::fnWriteFile(dir.file("in.png"), dmsupport::fnEncodePng(image));
    const auto run =
        dmsupport::fnRunDepthmap(dir.path(), {"pcx", "-l", "256", "in.png", "out.pcx"});
    ASSERT_EQ(run.iStatus, 0) << run.strErr;
    const auto depth = synthsupport::fnReadDepthPcx(testsupport::fnReadFile(dir.file("out.pcx")));
    ASSERT_EQ(depth.vRows.size(), 2u);
    for (int iX = 0; iX < SIDE; ++iX) {
      const std::uint32_t ulBrightness = dmsupport::fnRefBrightness(image, iX);
      EXPECT_EQ(depth.vRows[0][iX], dmsupport::fnRefLevel(ulBrightness, 65535, 256)) << iX;
    }
  }
  SAMPLEIMAGE grey = fnImage(1, 16, 65536);
  const dmsupport::PNGREAD read = dmsupport::fnReadPng(dmsupport::fnMakePng(grey));
  ASSERT_TRUE(read.fOk);
  for (int iX = 0; iX < WIDTH; ++iX) EXPECT_EQ(read.vRows[0][iX], int(grey.vSamples[iX])) << iX;
}

}  // namespace
