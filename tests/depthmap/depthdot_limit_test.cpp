// `depthmap pcx` makes a map depthdot refuses at its defaults (too wide for
// its stereogram, or too tall) with one warning line that says the limit,
// and status 0. depthdot itself witnesses the limits: it converts a map at
// the limit and refuses one beyond it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/depthmap_support.h"

namespace {

using testsupport::TempDir;

constexpr const char* STEREO_TOO_LARGE = "Sorry, can't handle an image this large";

// A grey ramp of iWidth x iHeight as PGM.
std::string fnRampPgm(int iWidth, int iHeight) {
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = iWidth;
  image.iHeight = iHeight;
  for (int i = 0; i < iWidth * iHeight; ++i) image.vSamples.push_back(i % 256);
  return dmsupport::fnMakePnm(image, '5', 255);
}

// Makes map.pcx of the given size and levels; returns what depthmap said.
std::string fnMakeMap(const TempDir& dir, int iWidth, int iHeight, int iLevels) {
  testsupport::fnWriteFile(dir.file("in.pgm"), fnRampPgm(iWidth, iHeight));
  const auto run = dmsupport::fnRunDepthmap(
      dir.path(), {"pcx", "-l", std::to_string(iLevels), "in.pgm", "map.pcx"});
  EXPECT_EQ(run.iStatus, 0) << run.strErr;
  EXPECT_EQ(run.strOut, "");
  return run.strErr;
}

bool fnDepthdotConverts(const TempDir& dir) {
  const auto run = testsupport::fnRunConverter(dir.path(), {"-o", "-v-", "map.pcx", "st.pcx"});
  EXPECT_EQ(run.iStatus == 0, (run.strOut + run.strErr).find(STEREO_TOO_LARGE) == std::string::npos)
      << run.strOut;
  return run.iStatus == 0;
}

std::string fnWideWarning(int iLimit, int iLevels) {
  return "depthmap: in.pgm: warning: wider than depthdot converts with its default settings (" +
         std::to_string(iLimit) + " columns at most at " + std::to_string(iLevels) + " levels)\n";
}

// The widths of the README at 1 and 8 bits; at every level count the limit
// the warning names is where depthdot starts to refuse.
TEST(DepthmapDepthdotLimit, TooWideIsMadeWithOneWarningOfTheLimit) {
  struct WIDTHCASE {
    int iLevels;
    int iLimit;  // 0: as the warning says
  };
  const WIDTHCASE aCases[] = {{2, 31191}, {256, 30956}, {4, 0},  {8, 0},
                              {16, 0},    {32, 0},      {64, 0}, {128, 0}};
  for (const WIDTHCASE& c : aCases) {
    SCOPED_TRACE("levels " + std::to_string(c.iLevels));
    TempDir dir;
    int iLimit = c.iLimit;
    if (iLimit == 0) {
      const std::string strWarning = fnMakeMap(dir, 32766, 1, c.iLevels);
      const std::size_t uAt = strWarning.find(" (");
      ASSERT_NE(uAt, std::string::npos) << strWarning;
      iLimit = std::stoi(strWarning.substr(uAt + 2));
      EXPECT_GT(iLimit, 30000);
    }
    EXPECT_EQ(fnMakeMap(dir, iLimit + 1, 1, c.iLevels), fnWideWarning(iLimit, c.iLevels));
    EXPECT_FALSE(fnDepthdotConverts(dir));
    EXPECT_EQ(fnMakeMap(dir, iLimit, 1, c.iLevels), "");
    EXPECT_TRUE(fnDepthdotConverts(dir));
  }
}

TEST(DepthmapDepthdotLimit, TooTallIsMadeWithOneWarningOfTheLimit) {
  TempDir dir;
  EXPECT_EQ(fnMakeMap(dir, 1, 32758, 2),
            "depthmap: in.pgm: warning: taller than depthdot converts (32757 rows at most)\n");
  EXPECT_FALSE(fnDepthdotConverts(dir));
  EXPECT_EQ(fnMakeMap(dir, 1, 32757, 2), "");
  EXPECT_TRUE(fnDepthdotConverts(dir));
}

}  // namespace

namespace {

// Settings that leave the stereogram no room say which value to change and
// how far; settings that make it wider than 16384 columns, though the map
// is not, warn of it; a flat map is told so. The figures are worked from
// the geometry: for 15 depth steps of s pixels the stereogram is
// 800 + 15s + floor(15s / 8) + 15s + 2 columns, made even, and 32760 at
// most: s = 1002 gives 32740, s = 1003 gives 32772, s = 1000 gives 32678.
TEST(DepthmapSettingsRoom, SaysWhatToLowerAndWarnsOfWidth) {
  TempDir dir;
  testsupport::fnWriteFile(dir.file("map.pgm"), fnRampPgm(800, 30));
  dmsupport::SAMPLEIMAGE flat;
  flat.iWidth = 90;
  flat.iHeight = 20;
  flat.vSamples.assign(90 * 20, 77);
  testsupport::fnWriteFile(dir.file("flat.pgm"), dmsupport::fnMakePnm(flat, '5', 255));
  struct ROOMCASE {
    std::vector<std::string> vArgs;
    int iStatus;
    const char* szErr;
  };
  const ROOMCASE aCases[] = {
      {{"--depth-step", "2000", "map.pgm"},
       2,
       "depthmap: map.pgm: --depth-step 2000 leaves no room for a map of 800 columns at 16 "
       "levels: lower it to 1002 or less\n"},
      {{"--depth-step", "1003", "map.pgm"}, 2, "depthmap: map.pgm: --depth-step 1003 leaves"},
      {{"--depth-step", "1002", "map.pgm"},
       0,
       "depthmap: map.pgm: warning: the stereogram is 32740 columns wide for a map of 800"},
      {{"--depth-step", "1000", "map.pgm"},
       0,
       "depthmap: map.pgm: warning: the stereogram is 32678 columns wide for a map of 800"},
      {{"map.pgm"}, 0, ""},
      {{"flat.pgm"}, 0, "depthmap: flat.pgm: warning: the map is flat: every pixel has one level"},
      // Normalizing cannot help a flat map: it is told the same.
      {{"--normalize", "flat.pgm"},
       0,
       "depthmap: flat.pgm: warning: the map is flat: every pixel has one level"},
  };
  for (const ROOMCASE& c : aCases) {
    std::vector<std::string> vArgs = {"stereogram", "--classic"};
    vArgs.insert(vArgs.end(), c.vArgs.begin(), c.vArgs.end());
    vArgs.push_back("out.png");
    SCOPED_TRACE(vArgs[2]);
    const auto run = dmsupport::fnRunDepthmap(dir.path(), vArgs);
    EXPECT_EQ(run.iStatus, c.iStatus) << run.strErr;
    EXPECT_EQ(run.strErr.rfind(c.szErr, 0), 0u) << run.strErr;
    if (*c.szErr == '\0') {
      EXPECT_EQ(run.strErr, "");
    }
  }
}

}  // namespace
