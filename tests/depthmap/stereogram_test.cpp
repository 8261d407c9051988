// depthmap stereogram --classic through the real executable: for the same levels,
// settings and seed its picture is the one depthdot makes of the PCX that
// `depthmap pcx` writes (PCX byte for byte, PNG pixel for pixel as Pillow
// reads it); bad values, awkward names, pipes, refusals and warnings.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "stereo/settings.h"
#include "support/depthmap_support.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

// 1993-10-04 00:00:00 UTC: the clock of depthdot's run and the seed.
constexpr std::time_t STEREO_CLOCK = 749692800;

// A 16-bit map of 123 x 37: a sloping ramp with a raised block, so that
// every level is used and the edges are sharp.
dmsupport::SAMPLEIMAGE fnMap(int iWidth = 123, int iHeight = 37, int iChannels = 1) {
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = iWidth;
  image.iHeight = iHeight;
  image.iBitDepth = 16;
  image.iChannels = iChannels;
  for (int iY = 0; iY < iHeight; ++iY) {
    for (int iX = 0; iX < iWidth; ++iX) {
      const bool fBlock = iX > 40 && iX < 80 && iY > 10 && iY < 25;
      const std::uint32_t ulGrey = fBlock ? 60000 : static_cast<std::uint32_t>(iX * 400 + iY * 90);
      for (int iC = 0; iC < iChannels; ++iC) {
        // The alpha of an RGBA map: transparent at the left edge.
        image.vSamples.push_back(iC == 3 ? (iX < 3 ? 0 : 65535) : ulGrey);
      }
    }
  }
  return image;
}

// The rows of 0/1 pixels of a PNG as Pillow reads them, or empty.
std::vector<std::vector<int>> fnPillowBits(const std::string& strPython,
                                           const std::string& strPng) {
  std::vector<std::vector<int>> vRows;
  if (!testsupport::fnPillowPixels(strPython, strPng, "L", &vRows)) vRows.clear();
  for (auto& vRow : vRows) {
    for (int& iValue : vRow) iValue = iValue != 0 ? 1 : 0;
  }
  return vRows;
}

struct SAMECASE {
  const char* szName;
  std::vector<std::string> vPcxArgs;     // depthmap pcx's options
  std::vector<std::string> vDepthdot;    // depthdot's settings as its options
  std::vector<std::string> vStereoArgs;  // depthmap stereogram's options
};

class StereogramSame : public ::testing::TestWithParam<SAMECASE> {};

TEST_P(StereogramSame, AsDepthdotMakesIt) {
  const SAMECASE& c = GetParam();
  TempDir dir;
  testsupport::fnWriteFile(dir.file("MAP.png"), dmsupport::fnMakePng(fnMap()));
  std::vector<std::string> vArgs = {"pcx"};
  vArgs.insert(vArgs.end(), c.vPcxArgs.begin(), c.vPcxArgs.end());
  vArgs.insert(vArgs.end(), {"MAP.png", "MAP.PCX"});
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), vArgs).iStatus, 0);

  // depthdot's picture, in this process with its clock fixed.
  testsupport::GLOBALSGUARD guard;
  for (const std::string& strOption : c.vDepthdot) {
    const int iValue = std::atoi(strOption.c_str() + 2);
    if (strOption[1] == 's') sSepFactor = static_cast<std::int16_t>(iValue);
    if (strOption[1] == 'm') sUseMinDepth = static_cast<std::int16_t>(iValue);
    if (strOption[1] == 'r') fReverse = TRUE;
  }
  const testsupport::CONVERTED conv =
      testsupport::fnConvertInProcess(testsupport::fnReadFile(dir.file("MAP.PCX")), STEREO_CLOCK);
  ASSERT_EQ(conv.result, CONV_DONE);

  for (const char* szOut : {"out file.pcx", "OUT.PNG"}) {
    SCOPED_TRACE(szOut);
    vArgs = {"stereogram", "--classic", "--seed", std::to_string(STEREO_CLOCK)};
    vArgs.insert(vArgs.end(), c.vStereoArgs.begin(), c.vStereoArgs.end());
    vArgs.insert(vArgs.end(), {"MAP.png", szOut});
    const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), vArgs);
    ASSERT_EQ(run.iStatus, 0) << run.strErr;
    const std::string strOut = testsupport::fnReadFile(dir.file(szOut));
    if (std::string(szOut) == "out file.pcx") {
      EXPECT_TRUE(strOut == conv.strFile) << "the PCX differs from depthdot's";
      continue;
    }
    // One bit a pixel, grey: IHDR's depth and colour type.
    ASSERT_GT(strOut.size(), 26u);
    EXPECT_EQ(strOut[24], 1);
    EXPECT_EQ(strOut[25], 0);
    const std::string strPython = testsupport::fnPillowPython();
    if (strPython.empty()) continue;
    const testsupport::BITIMAGE ref = testsupport::fnReadBitImage(conv.strFile);
    ASSERT_TRUE(ref.fOk);
    EXPECT_EQ(fnPillowBits(strPython, dir.file(szOut)), ref.vRows);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StereogramSame,
    ::testing::Values(SAMECASE{"Defaults", {}, {}, {}},
                      SAMECASE{"TwoLevelsInverted",
                               {"--levels", "2", "--invert"},
                               {},
                               {"--levels", "2", "--invert"}},
                      // Three bits a level: three planes of one bit.
                      SAMECASE{"EightLevels", {"--levels", "8"}, {}, {"--levels", "8"}},
                      SAMECASE{"AllLevelsNormalized",
                               {"--levels", "256", "--normalize"},
                               {},
                               {"--levels", "256", "--normalize"}},
                      SAMECASE{"DepthStepAndSeparation",
                               {},
                               {"-m3", "-s9"},
                               {"--depth-step", "3", "--separation-factor", "9"}},
                      SAMECASE{"Reversed", {"-l", "4"}, {"-r"}, {"-l", "4", "-r"}}),
    [](const ::testing::TestParamInfo<SAMECASE>& info) { return std::string(info.param.szName); });

// Standard input and output, a directory with blanks and a long name.
TEST(Stereogram, PipesAndAwkwardNames) {
  TempDir dir;
  const std::string strMap = dmsupport::fnMakePng(fnMap());
  const testsupport::RUNRESULT piped = dmsupport::fnRunDepthmap(
      dir.path(), {"stereogram", "--classic", "--seed", "7", "--format", "pcx", "-", "-"}, strMap);
  ASSERT_EQ(piped.iStatus, 0) << piped.strErr;
  const std::string strDir = "a folder with blanks/and a rather long name for a folder, too";
  ASSERT_EQ(testsupport::fnRunShell("mkdir -p '" + dir.file(strDir) + "'").iStatus, 0);
  testsupport::fnWriteFile(dir.file(strDir + "/the depth map.png"), strMap);
  const testsupport::RUNRESULT named = dmsupport::fnRunDepthmap(
      dir.path(), {"stereogram", "--classic", "--seed=7", strDir + "/the depth map.png",
                   strDir + "/its stereogram, long named.PCX"});
  ASSERT_EQ(named.iStatus, 0) << named.strErr;
  EXPECT_TRUE(testsupport::fnReadFile(dir.file(strDir + "/its stereogram, long named.PCX")) ==
              piped.strOut);
}

struct BADVALUE {
  std::vector<std::string> vArgs;
  const char* szMessage;
};

TEST(Stereogram, BadValuesAreOneLineAndStatusOne) {
  const BADVALUE aCases[] = {
      {{"--levels", "12"}, "--levels 12: must be a power of two from 2 to 256"},
      {{"--depth-step", "0"}, "--depth-step 0: must be a whole number from 1 to 32767"},
      {{"--depth-step", "40000"}, "--depth-step 40000: must be a whole number from 1 to 32767"},
      {{"--separation-factor", "x"},
       "--separation-factor x: must be a whole number from 1 to 32767"},
      {{"--seed", "-1"}, "--seed -1: must be a whole number from 0 to 2^64 - 1"},
      {{"--format", "gif"}, "--format gif: must be png, jpeg or pcx"},
  };
  TempDir dir;
  testsupport::fnWriteFile(dir.file("MAP.png"), dmsupport::fnMakePng(fnMap()));
  for (const BADVALUE& c : aCases) {
    std::vector<std::string> vArgs = {"stereogram", "--classic"};
    vArgs.insert(vArgs.end(), c.vArgs.begin(), c.vArgs.end());
    vArgs.insert(vArgs.end(), {"MAP.png", "OUT.png"});
    const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), vArgs);
    EXPECT_EQ(run.iStatus, 1) << c.szMessage;
    EXPECT_EQ(run.strErr, std::string("depthmap: ") + c.szMessage + " (see depthmap --help)\n");
    EXPECT_FALSE(testsupport::fnFileExists(dir.file("OUT.png")));
  }
}

// A map too wide for the geometry is refused before anything is written,
// with the limit in numbers; narrower at a larger factor it converts.
TEST(Stereogram, TooWideIsRefusedInNumbers) {
  TempDir dir;
  testsupport::fnWriteFile(dir.file("WIDE.png"), dmsupport::fnMakePng(fnMap(32000, 2)));
  const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(
      dir.path(), {"stereogram", "--classic", "-l2", "WIDE.png", "OUT.png"});
  EXPECT_EQ(run.iStatus, 2);
  // One bit a level at the default factor: 31191 columns is the widest
  // depthdot converts (its manual's figure).
  EXPECT_EQ(run.strErr,
            "depthmap: WIDE.png: 32000 columns are too wide for a stereogram at these "
            "settings (31191 at most)\n");
  EXPECT_FALSE(testsupport::fnFileExists(dir.file("OUT.png")));
}

TEST(Stereogram, WarnsOfFewLevelsAndNearTransparency) {
  TempDir dir;
  // Two greys of a narrow band, levels 7 and 8 of 16.
  dmsupport::SAMPLEIMAGE narrow = fnMap(50, 20);
  for (std::uint32_t& ulValue : narrow.vSamples) ulValue = ulValue > 30000 ? 34000 : 30000;
  testsupport::fnWriteFile(dir.file("NARROW.png"), dmsupport::fnMakePng(narrow));
  testsupport::RUNRESULT run =
      dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "--classic", "NARROW.png", "OUT.png"});
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(run.strErr, "depthmap: NARROW.png: warning: uses 2 of 16 levels; try --normalize\n");
  run = dmsupport::fnRunDepthmap(
      dir.path(), {"stereogram", "--classic", "--normalize", "NARROW.png", "OUT.png"});
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(run.strErr, "depthmap: NARROW.png: warning: uses 2 of 16 levels\n");

  // An RGBA map whose transparent pixels are white, the nearest level.
  dmsupport::SAMPLEIMAGE rgba = fnMap(50, 20, 4);
  for (std::size_t u = 0; u < rgba.vSamples.size(); u += 4) {
    if (rgba.vSamples[u + 3] == 0)
      rgba.vSamples[u] = rgba.vSamples[u + 1] = rgba.vSamples[u + 2] = 65535;
  }
  testsupport::fnWriteFile(dir.file("RGBA.png"), dmsupport::fnMakePng(rgba));
  run = dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "--classic", "RGBA.png", "OUT.png"});
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(run.strErr,
            "depthmap: RGBA.png: warning: its transparent pixels stand nearest (give them the "
            "ground's grey, or use --invert)\n");
}

}  // namespace
