// Every stereogram is itself a depth map that the converter reads: depth
// maps with windows across the whole 16-bit range are converted, and each
// stereogram is converted once more. pcxtoppm, where installed, draws the
// stereograms in pure black and white.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/synth_support.h"
#include "support/test_support.h"

using namespace synthsupport;
using namespace testsupport;

namespace {

struct WINDOWCASE {
  const char* szName;
  int iXul;
  int iYul;
  bool fEndsWrap;  // a stored window end wraps; pcxtoppm cannot read such files
};

// The depth map is 37 x 70, so the window ends of the depth map or of its
// stereograms wrap past 32767 in most rows of the table.
const WINDOWCASE aWindows[] = {
    {"Origin", 0, 0, false},          {"At100x50", 100, 50, false},
    {"Columns32700", 32700, 0, true}, {"Rows32700", 0, 32700, true},
    {"Top32767", 32767, 32767, true}, {"Bottom32768", -32768, -32768, false},
    {"EndWraps", 32740, 32720, true},  // the depth map's own ends wrap
};

void PrintTo(const WINDOWCASE& c, std::ostream* pos) { *pos << c.szName; }

// Converts strIn (a file in the directory) into strOut and checks the result
// against vDepth; returns the stereogram.
BITIMAGE fnConvertAndCheck(const TempDir& dir, const std::string& strIn, const std::string& strOut,
                           const DEPTHROWS& vDepth, int iBits, int iXul, int iYul) {
  const RUNRESULT run = fnRunConverter(dir.path(), {"-v-", strIn, strOut});
  EXPECT_EQ(run.iStatus, 0) << run.strOut;
  const BITIMAGE image = fnReadBitImage(fnReadFile(dir.file(strOut)));
  const int iWidth = vDepth.empty() ? 0 : static_cast<int>(vDepth[0].size());
  const REFGEOM g = fnRefGeometry(iWidth, iBits);
  EXPECT_EQ(fnCheckStereogram(image, vDepth, g, false), "") << strOut;
  // The window keeps its start, and its stored ends give the true size.
  EXPECT_EQ(fnHeaderWord(image.strHeader, 4), iXul) << strOut;
  EXPECT_EQ(fnHeaderWord(image.strHeader, 6), iYul) << strOut;
  EXPECT_EQ(image.iWidth, g.iOutWidth) << strOut;
  EXPECT_EQ(image.iHeight, static_cast<int>(vDepth.size()) + 10) << strOut;
  return image;
}

// The stereogram as pcxtoppm draws it: 0 for black, 1 for white, -1 for any
// other colour.
DEPTHROWS fnNetpbmBits(const TempDir& dir, const std::string& strFile) {
  std::istringstream in(
      fnRunShell("cd '" + dir.path() + "' && pcxtoppm -plain " + strFile + " 2>/dev/null").strOut);
  std::string strMagic;
  int iWidth = 0, iHeight = 0, iMaxval = 0;
  in >> strMagic >> iWidth >> iHeight >> iMaxval;
  DEPTHROWS vBits(static_cast<std::size_t>(iHeight));
  for (auto& vRow : vBits) {
    for (int iX = 0; iX < iWidth; ++iX) {
      int iRed = 0, iGreen = 0, iBlue = 0;
      in >> iRed >> iGreen >> iBlue;
      const bool fWhite = iRed == iMaxval && iGreen == iMaxval && iBlue == iMaxval;
      const bool fBlack = iRed == 0 && iGreen == 0 && iBlue == 0;
      vRow.push_back(fWhite ? 1 : fBlack ? 0 : -1);
    }
  }
  if (!in || strMagic != "P3") return {};
  return vBits;
}

class StereogramAgain : public testing::TestWithParam<WINDOWCASE> {};

}  // namespace

TEST_P(StereogramAgain, ConvertsExactly) {
  const WINDOWCASE& c = GetParam();
  // 16 colours, no symmetry; the tests' writer gives the map the grey ramp
  // whose entries 0 and 1 are black and a near-black grey.
  DEPTHMAP map = fnPatternMap(37, 70, 1, 4, [](int iX, int iY) {
    return (iX > 9 && iX < 25 && iY > 20 && iY < 50) ? 12 : (iX * 5 + iY * 3) % 7;
  });
  map.iXul = c.iXul;
  map.iYul = c.iYul;
  TempDir dir;
  fnWriteFile(dir.file("IN.PCX"), fnMakePcx(map));

  const BITIMAGE first = fnConvertAndCheck(dir, "IN.PCX", "OUT.PCX", map.vRows, 4, c.iXul, c.iYul);
  ASSERT_TRUE(first.fOk);
  fnConvertAndCheck(dir, "OUT.PCX", "AGAIN.PCX", first.vRows, 1, c.iXul, c.iYul);

  if (!c.fEndsWrap && fnHaveTool("pcxtoppm")) {
    EXPECT_EQ(fnNetpbmBits(dir, "OUT.PCX"), first.vRows) << "pcxtoppm";
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, StereogramAgain, testing::ValuesIn(aWindows),
                         [](const testing::TestParamInfo<WINDOWCASE>& info) {
                           return info.param.szName;
                         });
