// End to end: depth maps written by netpbm and by Pillow, converted by the
// executable, and the whole stereogram read back by pcxtoppm and by Pillow
// as the bits the tests' own decoder reads, every line following the depth.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/synth_support.h"
#include "support/test_support.h"

using namespace synthsupport;
using namespace testsupport;

namespace {

struct E2ECASE {
  const char* szName;
  bool fPillow;        // made by Pillow, else by netpbm
  const char* szMake;  // shell command (netpbm) or mode and size (Pillow)
  int iPlanes, iBits;  // the layout the tool should write
  std::vector<std::string> vOptions;
};

const E2ECASE aE2eCases[] = {
    {"NetpbmPlanar16", false, "pgmramp -ellipse 61 23 | pnmquant 16 | ppmtopcx", 4, 1, {}},
    // 31 bytes a line: not even.
    {"NetpbmPacked16Reversed",
     false,
     "pgmramp -ellipse 61 23 | pnmquant 16 | ppmtopcx -packed",
     1,
     4,
     {"-r"}},
    {"NetpbmPacked4",
     false,
     "pgmramp -diagonal 53 17 | pnmquant 4 | ppmtopcx -packed",
     1,
     2,
     {"-m3"}},
    {"NetpbmPlanar2", false, "pgmramp -lr 45 9 | pnmquant 2 | ppmtopcx", 1, 1, {}},
    // 256-colour palette after the image data.
    {"Netpbm8Bit", false, "pgmramp -rectangle 37 19 | ppmtopcx -8bit", 1, 8, {"-s7"}},
    {"PillowL", true, "L 41 13", 1, 8, {"-m2", "-r"}},
    {"PillowP", true, "P 37 11", 1, 8, {}},
    {"Pillow1", true, "1 39 15", 1, 1, {"-r"}},
};

void PrintTo(const E2ECASE& c, std::ostream* pos) { *pos << c.szName; }

// "make MODE W H OUT" draws a depth map without symmetry (a raised square
// on a sloping ground) and saves it as PCX; "read IN" prints the pixels of
// a PCX file as numbers (0 and 1 for one bit), one row a line.
const char* const szPillowScript = R"(import sys
from PIL import Image
if sys.argv[1] == "make":
    mode, w, h = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    im = Image.new(mode, (w, h))
    if mode == "P":
        im.putpalette([(i * 7 + c * 50) % 256 for i in range(256) for c in range(3)])
    for y in range(h):
        for x in range(w):
            v = 200 if 5 <= x < 20 and 3 <= y < 9 else (x * 3 + y * y) % 120
            im.putpixel((x, y), (255 if v > 100 or (x + y) % 3 == 0 else 0) if mode == "1" else v)
    im.save(sys.argv[5])
else:
    im = Image.open(sys.argv[2])
    w, h = im.size
    data = list(im.getdata())
    for y in range(h):
        row = data[y * w:(y + 1) * w]
        print(" ".join(str(min(v, 1) if im.mode == "1" else v) for v in row))
)";

// The pixels of a PCX file as Pillow reads them.
DEPTHROWS fnPillowRead(const std::string& strPython, const TempDir& dir,
                       const std::string& strFile) {
  std::istringstream in(fnRunShell("cd '" + dir.path() + "' && " + strPython + " pil.py read " +
                                   strFile + " 2>/dev/null")
                            .strOut);
  DEPTHROWS vRows;
  for (std::string strLine; std::getline(in, strLine);) {
    std::istringstream line(strLine);
    vRows.emplace_back();
    for (int i; line >> i;) vRows.back().push_back(i);
  }
  return vRows;
}

// A plain PPM as bits: white is 1 and black is 0, any other colour -1. The
// colour of (0, 0), in the all-ones top row, must be white and the left
// mark's top black, whatever grey the depth map's first colours were.
DEPTHROWS fnPpmBits(const std::string& strPpm, const REFGEOM& g) {
  std::istringstream in(strPpm);
  std::string strMagic;
  int iWidth = 0, iHeight = 0, iMaxval = 0;
  in >> strMagic >> iWidth >> iHeight >> iMaxval;
  std::vector<std::vector<long>> vRgb(static_cast<std::size_t>(iHeight));
  for (auto& vRow : vRgb) {
    for (int iX = 0; iX < iWidth; ++iX) {
      long lRed = 0, lGreen = 0, lBlue = 0;
      in >> lRed >> lGreen >> lBlue;
      vRow.push_back((lRed << 16) | (lGreen << 8) | lBlue);
    }
  }
  if (!in || strMagic != "P3" || iHeight < 2 || iWidth != g.iOutWidth) return {};
  const long lOne = vRgb[0][0];
  const long lZero = vRgb[1][static_cast<std::size_t>(g.iLMark)];
  if (lOne != 0xFFFFFF || lZero != 0) return {};
  DEPTHROWS vBits;
  for (const auto& vRow : vRgb) {
    vBits.emplace_back();
    for (const long lPixel : vRow) {
      vBits.back().push_back(lPixel == lOne ? 1 : lPixel == lZero ? 0 : -1);
    }
  }
  return vBits;
}

class EndToEnd : public testing::TestWithParam<E2ECASE> {};

}  // namespace

TEST_P(EndToEnd, ThirdPartyReadersSeeTheDepth) {
  const E2ECASE& c = GetParam();
  const std::string strPython = fnPillowPython();
  const bool fNetpbm = fnHaveTool("pgmramp") && fnHaveTool("pnmquant") && fnHaveTool("ppmtopcx") &&
                       fnHaveTool("pcxtoppm");
  if (c.fPillow ? strPython.empty() : !fNetpbm)
    GTEST_SKIP() << (c.fPillow ? "Pillow" : "netpbm") << " not installed";
  TempDir dir;
  fnWriteFile(dir.file("pil.py"), szPillowScript);
  const std::string strMake = c.fPillow ? strPython + " pil.py make " + c.szMake + " IN.PCX"
                                        : std::string(c.szMake) + " > IN.PCX";
  ASSERT_EQ(fnRunShell("cd '" + dir.path() + "' && (" + strMake + ") 2>/dev/null").iStatus, 0);

  // The depth map by our own reading, and by Pillow's where it can.
  const DEPTHREAD depth = fnReadDepthPcx(fnReadFile(dir.file("IN.PCX")));
  ASSERT_TRUE(depth.fOk);
  ASSERT_EQ(depth.iPlanes, c.iPlanes);
  ASSERT_EQ(depth.iBits, c.iBits);
  const bool fPillowReads = depth.iBits == 8 || (depth.iBits == 1 && depth.iPlanes != 3);
  if (!strPython.empty() && fPillowReads) {
    EXPECT_EQ(fnPillowRead(strPython, dir, "IN.PCX"), depth.vRows);
  }

  std::vector<std::string> vArgs = c.vOptions;
  for (const char* sz : {"-v-", "IN.PCX", "OUT.PCX"}) vArgs.push_back(sz);
  const RUNRESULT run = fnRunConverter(dir.path(), vArgs);
  ASSERT_EQ(run.iStatus, 0) << run.strOut;
  int iSepFactor = 20, iUseMinDepth = 0;
  bool fReverse = false;
  for (const std::string& strOption : c.vOptions) {
    if (strOption[1] == 's') iSepFactor = std::stoi(strOption.substr(2));
    if (strOption[1] == 'm') iUseMinDepth = std::stoi(strOption.substr(2));
    if (strOption[1] == 'r') fReverse = !fReverse;
  }
  const REFGEOM g =
      fnRefGeometry(depth.iWidth, depth.iPlanes * depth.iBits, iSepFactor, iUseMinDepth);
  const BITIMAGE image = fnReadBitImage(fnReadFile(dir.file("OUT.PCX")));
  ASSERT_EQ(fnCheckStereogram(image, depth.vRows, g, fReverse), "");

  if (fNetpbm) {
    const RUNRESULT ppm =
        fnRunShell("cd '" + dir.path() + "' && pcxtoppm -plain OUT.PCX 2>/dev/null");
    ASSERT_EQ(ppm.iStatus, 0);
    EXPECT_EQ(fnPpmBits(ppm.strOut, g), image.vRows) << "pcxtoppm";
  }
  if (!strPython.empty()) {
    EXPECT_EQ(fnPillowRead(strPython, dir, "OUT.PCX"), image.vRows) << "Pillow";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(aE2eCases),
                         [](const testing::TestParamInfo<E2ECASE>& info) {
                           return info.param.szName;
                         });
