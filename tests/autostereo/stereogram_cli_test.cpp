// depthmap stereogram's default picture through the real executable, each
// measured from the file it wrote by measure.py (Pillow and numpy alone):
// the repeats the viewing geometry gives in worked numbers, no echo beside
// a box where --classic has one, sub-pixel repeats along a ramp, a
// pattern's colours, the same picture at every thread count, and the
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/depthmap_support.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

// A Python that has Pillow and numpy, or "".
const std::string& fnNumpyPython() {
  static const std::string strPython = [] {
    const std::string strPil = testsupport::fnPillowPython();
    if (strPil.empty()) return std::string();
    return testsupport::fnRunShell(strPil + " -c 'import numpy' 2>/dev/null").iStatus == 0
               ? strPil
               : std::string();
  }();
  return strPython;
}

std::string fnMeasureScript() {
  std::string strHere = __FILE__;
  return strHere.substr(0, strHere.rfind('/')) + "/measure.py";
}

// measure.py's answer, a number; NaN when it fails.
double fnMeasure(const TempDir& dir, const std::string& strArgs, const std::string& strStdin = "") {
  std::string strCommand =
      "cd '" + dir.path() + "' && " + fnNumpyPython() + " '" + fnMeasureScript() + "' " + strArgs;
  if (!strStdin.empty()) {
    testsupport::fnWriteFile(dir.file("stdin.txt"), strStdin);
    strCommand += " < stdin.txt";
  }
  const testsupport::RUNRESULT run = testsupport::fnRunShell(strCommand);
  if (run.iStatus != 0) return std::nan("");
  return std::atof(run.strOut.c_str());
}

// A 16-bit map of iWidth x iHeight; fnNear gives the nearness of a pixel.
template <typename FN>
std::string fnMap(int iWidth, int iHeight, FN fnNear) {
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = iWidth;
  image.iHeight = iHeight;
  image.iBitDepth = 16;
  for (int iY = 0; iY < iHeight; ++iY) {
    for (int iX = 0; iX < iWidth; ++iX) image.vSamples.push_back(fnNear(iX, iY));
  }
  return dmsupport::fnMakePng(image);
}

constexpr int MAP_WIDTH = 700;
constexpr int MAP_HEIGHT = 120;

void fnWriteFlatMaps(const TempDir& dir) {
  testsupport::fnWriteFile(dir.file("far.png"),
                           fnMap(MAP_WIDTH, MAP_HEIGHT, [](int, int) { return 0u; }));
  testsupport::fnWriteFile(dir.file("near.png"),
                           fnMap(MAP_WIDTH, MAP_HEIGHT, [](int, int) { return 65535u; }));
  // Two greys: the darker a thin strip at the left, the rest the brighter.
  testsupport::fnWriteFile(dir.file("narrow.png"), fnMap(MAP_WIDTH, MAP_HEIGHT, [](int iX, int) {
                             return iX < 4 ? 1000u : 2000u;
                           }));
}

struct MODECASE {
  const char* szName;
  std::vector<std::string> vArgs;
  const char* szMap;
  const char* szOut;
  const char* szMode;  // Pillow's mode of the output
  double dRepeat;      // the repeat expected, worked out by hand
  double dWithin;      // how close the measure must come
};

void PrintTo(const MODECASE& c, std::ostream* pOs) { *pOs << c.szName; }

class StereogramMode : public ::testing::TestWithParam<MODECASE> {};

// E = 2.56 in x 100 dpi = 256 px; D(z) = E (1 - z/3) / (2 - z/3): 128 for
// the far plane, 256 x (2/3) / (5/3) = 102.4 for the nearest.
TEST_P(StereogramMode, RepeatsAsTheGeometrySays) {
  if (fnNumpyPython().empty()) GTEST_SKIP() << "Pillow or numpy not installed";
  const MODECASE& c = GetParam();
  TempDir dir;
  fnWriteFlatMaps(dir);
  std::vector<std::string> vArgs = {"stereogram", "--seed", "11"};
  vArgs.insert(vArgs.end(), c.vArgs.begin(), c.vArgs.end());
  vArgs.insert(vArgs.end(), {c.szMap, c.szOut});
  const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), vArgs);
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  const testsupport::RUNRESULT info = testsupport::fnRunShell(
      "cd '" + dir.path() + "' && " + fnNumpyPython() +
      " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "print(im.mode, *im.size)' '" +
      c.szOut + "'");
  EXPECT_EQ(info.strOut, std::string(c.szMode) + " " + std::to_string(MAP_WIDTH) + " " +
                             std::to_string(MAP_HEIGHT) + "\n");
  const int iLow = static_cast<int>(c.dRepeat * 0.8);
  const int iHigh = static_cast<int>(c.dRepeat * 1.25);
  const double dRepeat = fnMeasure(dir, std::string("repeat '") + c.szOut + "' 350 650 " +
                                            std::to_string(iLow) + " " + std::to_string(iHigh));
  EXPECT_NEAR(dRepeat, c.dRepeat, c.dWithin);
}

INSTANTIATE_TEST_SUITE_P(
    Options, StereogramMode,
    ::testing::Values(
        MODECASE{"Far", {}, "far.png", "st.png", "1", 128, 0.05},
        // Black and white takes each pixel's middle sub-pixel: 102 or 103.
        MODECASE{"Near", {}, "near.png", "st.png", "1", 102.4, 0.2},
        // 4 sub-pixels a pixel: 409.6 rounds to 410, 102.5 pixels.
        MODECASE{"NearGrey", {"--dots", "grey"}, "near.png", "st.png", "L", 102.4, 0.15},
        MODECASE{"NearWhole",
                 {"--oversample", "1", "--dots", "grey"},
                 "near.png",
                 "st.png",
                 "L",
                 102,
                 0.05},
        MODECASE{"Dpi200", {"--dpi", "200"}, "far.png", "st.png", "1", 256, 0.05},
        // 3 in: E = 300, the nearest 300 x 0.4 = 120.
        MODECASE{"EyeInches",
                 {"--eye-separation", "3in", "--dots", "colour"},
                 "near.png",
                 "st.png",
                 "RGB",
                 120,
                 0.15},
        // 13 cm at 50 dpi: E = 255.9, the far plane 127.95; a bare number
        // is millimetres.
        MODECASE{"EyeCentimetres",
                 {"--eye-separation", "13cm", "--dpi", "50"},
                 "far.png",
                 "st.png",
                 "1",
                 127.95,
                 0.3},
        MODECASE{"EyeMillimetres",
                 {"--eye-separation", "130", "--dpi", "50"},
                 "far.png",
                 "st.png",
                 "1",
                 127.95,
                 0.3},
        // mu = 1/2: 256 x (1/2) / (3/2) = 85.33.
        MODECASE{
            "Depth", {"--depth", "0.5", "--dots", "grey"}, "near.png", "st.png", "L", 85.33, 0.15},
        MODECASE{
            "CrossEyed", {"--cross-eyed", "--dots", "grey"}, "far.png", "st.png", "L", 102.4, 0.15},
        MODECASE{"Invert", {"--invert", "--dots", "grey"}, "far.png", "st.png", "L", 102.4, 0.15},
        MODECASE{"Normalize",
                 {"--normalize", "--dots", "grey"},
                 "narrow.png",
                 "st.png",
                 "L",
                 102.4,
                 0.15},
        MODECASE{"Jpeg", {"--dots", "grey", "--quality", "95"}, "far.png", "st.jpg", "L", 128, 0.1},
        MODECASE{"JpegColour", {"--dots", "colour"}, "near.png", "st.jpeg", "RGB", 102.4, 0.2},
        MODECASE{"Pcx", {}, "far.png", "st.pcx", "1", 128, 0.05},
        MODECASE{"FormatOverridesTheName",
                 {"--format", "jpeg", "--dots", "colour"},
                 "far.png",
                 "st.png",
                 "RGB",
                 128,
                 0.1}),
    [](const ::testing::TestParamInfo<MODECASE>& info) { return std::string(info.param.szName); });

// Ground right of a nearer box: depthdot's one-sided copy leaves it
// repeating at the box's distance; symmetric linking leaves it at chance.
TEST(StereogramEcho, NoneBesideABoxWhereClassicHasThem) {
  if (fnNumpyPython().empty()) GTEST_SKIP() << "Pillow or numpy not installed";
  TempDir dir;
  testsupport::fnWriteFile(dir.file("box.png"), fnMap(700, 200, [](int iX, int iY) {
                             return iX >= 250 && iX < 400 && iY >= 40 && iY < 160 ? 65535u : 0u;
                           }));
  ASSERT_EQ(
      dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "--seed", "3", "box.png", "new.png"})
          .iStatus,
      0);
  ASSERT_EQ(dmsupport::fnRunDepthmap(
                dir.path(), {"stereogram", "--classic", "--seed", "3", "box.png", "classic.png"})
                .iStatus,
            0);
  // depthdot's picture starts with its 10-row band and a 51-column border
  // (separation 35 + largest shift 15 + 1): the box ends at column 451.
  const double dClassic = fnMeasure(dir, "echo classic.png 60 140 451 10 30 31 40");
  const double dNew = fnMeasure(dir, "echo new.png 50 130 400 90 115 120 135");
  EXPECT_GT(dClassic, 0.6);
  EXPECT_NEAR(dNew, 0.5, 0.04);
}

// A ramp from the far plane to the nearest across the map: along each row
// the repeat follows D(z) to within 0.2 px with the default oversampling,
// and not with whole pixels.
TEST(StereogramRamp, RepeatsWithinAFifthOfAPixel) {
  if (fnNumpyPython().empty()) GTEST_SKIP() << "Pillow or numpy not installed";
  TempDir dir;
  constexpr int RAMP_WIDTH = 1024;
  testsupport::fnWriteFile(dir.file("ramp.png"), fnMap(RAMP_WIDTH, 100, [](int iX, int) {
                             return static_cast<std::uint32_t>(iX * 65535 / (RAMP_WIDTH - 1));
                           }));
  std::string strExpected;
  for (int iX = 0; iX < RAMP_WIDTH; ++iX) {
    const double dZ = static_cast<double>(iX * 65535 / (RAMP_WIDTH - 1)) / 65535;
    strExpected += std::to_string(256 * (1 - dZ / 3) / (2 - dZ / 3)) + "\n";
  }
  for (const char* szOversample : {"4", "1"}) {
    SCOPED_TRACE(szOversample);
    std::vector<std::string> vArgs = {"stereogram", "--seed", "5",        "--dots",    "grey",
                                      "--guides",   "none",   "ramp.png", "ramp3d.png"};
    if (std::string(szOversample) == "1") vArgs.insert(vArgs.begin() + 1, {"--oversample", "1"});
    ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), vArgs).iStatus, 0);
    const double dError = fnMeasure(dir, "ramp ramp3d.png 12", strExpected);
    if (std::string(szOversample) == "4") {
      EXPECT_LT(dError, 0.2);
    } else {
      EXPECT_GT(dError, 0.2);
    }
  }
}

// A tile of four colours: the picture is made of them (and their blends
// where sub-pixels meet) and repeats at the far plane's 128 px.
TEST(StereogramPattern, ItsColoursInTheOutput) {
  if (fnNumpyPython().empty()) GTEST_SKIP() << "Pillow or numpy not installed";
  TempDir dir;
  fnWriteFlatMaps(dir);
  dmsupport::SAMPLEIMAGE tile;
  tile.iWidth = 10;
  tile.iHeight = 6;
  tile.iChannels = 3;
  tile.iBitDepth = 8;
  const std::uint32_t aulColours[4][3] = {
      {200, 30, 30}, {30, 160, 40}, {20, 40, 220}, {240, 230, 20}};
  for (int iY = 0; iY < tile.iHeight; ++iY) {
    for (int iX = 0; iX < tile.iWidth; ++iX) {
      const std::uint32_t* pulColour = aulColours[(iX * 7 + iY * 3) % 4];
      tile.vSamples.insert(tile.vSamples.end(), pulColour, pulColour + 3);
    }
  }
  testsupport::fnWriteFile(dir.file("tile.png"), dmsupport::fnMakePng(tile));
  const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(
      dir.path(), {"stereogram", "--pattern", "tile.png", "--guides", "none", "far.png", "st.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  const testsupport::RUNRESULT colours = testsupport::fnRunShell(
      "cd '" + dir.path() + "' && " + fnNumpyPython() +
      " -c 'from PIL import Image; im = Image.open(\"st.png\"); n = im.size[0] * im.size[1]; "
      "c = dict((rgb, k) for k, rgb in im.getcolors(1 << 20)); "
      "print(im.mode, *(round(c.get(t, 0) / n, 2) for t in "
      "[(200, 30, 30), (30, 160, 40), (20, 40, 220), (240, 230, 20)]))'");
  ASSERT_EQ(colours.iStatus, 0) << colours.strErr;
  std::istringstream in(colours.strOut);
  std::string strMode;
  in >> strMode;
  EXPECT_EQ(strMode, "RGB");
  double dSum = 0;
  for (int iC = 0; iC < 4; ++iC) {
    double dShare = 0;
    in >> dShare;
    EXPECT_GT(dShare, 0.1) << "colour " << iC;
    dSum += dShare;
  }
  EXPECT_GT(dSum, 0.6);
  EXPECT_NEAR(fnMeasure(dir, "repeat st.png 350 650 100 160"), 128, 0.05);
}

// One seed, one picture: at every thread count, and again; another seed
// another picture.
TEST(StereogramSeed, SamePictureAtEveryThreadCount) {
  TempDir dir;
  testsupport::fnWriteFile(dir.file("map.png"), fnMap(301, 97, [](int iX, int iY) {
                             return static_cast<std::uint32_t>((iX * 211 + iY * iY * 7) % 65536);
                           }));
  std::vector<std::string> vPictures;
  for (const char* szThreads : {"1", "3", "16"}) {
    for (const char* szSeed : {"18446744073709551615", "42"}) {
      const testsupport::RUNRESULT run =
          dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "--dots", "colour", "--seed", szSeed,
                                                "--threads", szThreads, "map.png", "-"});
      ASSERT_EQ(run.iStatus, 0) << run.strErr;
      vPictures.push_back(run.strOut);
    }
  }
  for (std::size_t u = 2; u < vPictures.size(); ++u) {
    EXPECT_TRUE(vPictures[u] == vPictures[u % 2]) << "thread case " << u / 2;
  }
  EXPECT_FALSE(vPictures[0] == vPictures[1]);
}

// Two black squares in white frames, D(0) = 128 px apart about the middle
// of 700 columns (centres 286 and 414), over the first or last rows.
TEST(StereogramGuides, TwoMarksAFarRepeatApart) {
  if (fnNumpyPython().empty()) GTEST_SKIP() << "Pillow or numpy not installed";
  TempDir dir;
  fnWriteFlatMaps(dir);
  const char* szScript =
      "import sys, numpy as np; from PIL import Image; "
      "a = np.asarray(Image.open(sys.argv[1]).convert(\"L\")).astype(int); "
      "mark = lambda r: all((a[r, c - 3:c + 3] == 0).all() and a[r, c - 5] == 255 and "
      "a[r, c + 4] == 255 for c in (286, 414)); "
      "print(int(any(mark(r) for r in range(20))), "
      "int(any(mark(r) for r in range(a.shape[0] - 20, a.shape[0]))))";
  const struct {
    const char* szGuides;
    const char* szFound;  // marks at the top, at the bottom
  } aCases[] = {{"top", "1 0\n"}, {"bottom", "0 1\n"}, {"both", "1 1\n"}, {"none", "0 0\n"}};
  for (const auto& c : aCases) {
    ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "--seed", "2", "--guides",
                                                    c.szGuides, "far.png", "st.png"})
                  .iStatus,
              0);
    const testsupport::RUNRESULT run = testsupport::fnRunShell(
        "cd '" + dir.path() + "' && " + fnNumpyPython() + " -c '" + szScript + "' st.png");
    EXPECT_EQ(run.strOut, c.szFound) << c.szGuides << run.strErr;
  }
}

// A map of two close greys: a flat relief, and the advice; none with
// --normalize, and none for a map of a single grey (the far plane alone).
TEST(StereogramWarning, NarrowGreysSayTryNormalize) {
  TempDir dir;
  fnWriteFlatMaps(dir);
  testsupport::RUNRESULT run =
      dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "narrow.png", "st.png"});
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(run.strErr,
            "depthmap: narrow.png: warning: its greys span 1000 to 2000 of 0 to 65535: the "
            "relief is flat; try --normalize\n");
  for (const char* szMap : {"narrow.png", "far.png"}) {
    std::vector<std::string> vArgs = {"stereogram", szMap, "st.png"};
    if (std::string(szMap) == "narrow.png") vArgs.insert(vArgs.begin() + 1, "--normalize");
    run = dmsupport::fnRunDepthmap(dir.path(), vArgs);
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.strErr, "") << szMap;
  }
}

struct REFUSAL {
  std::vector<std::string> vArgs;
  const char* szOut;
  const char* szMessage;
};

TEST(StereogramRefusal, OneLineStatusOneNoFile) {
  const REFUSAL aCases[] = {
      {{"--levels", "8"}, "OUT.png", "--levels is for --classic pictures only"},
      {{"-r"}, "OUT.png", "--reverse is for --classic pictures only"},
      {{"--classic", "--dpi", "200"}, "OUT.png", "--dpi is not for --classic pictures"},
      {{"--classic"}, "OUT.jpg", "--classic writes PNG or PCX, not JPEG"},
      {{},
       "OUT.gif",
       "OUT.gif: the output's name must end in .png, .jpg, .jpeg or .pcx (or give --format)"},
      {{"--dots", "grey"}, "OUT.pcx", "PCX holds black-and-white dots only: write PNG or JPEG"},
      {{"--depth", "1"}, "OUT.png", "--depth 1: must be a number between 0 and 1"},
      {{"--eye-separation", "3ft"},
       "OUT.png",
       "--eye-separation 3ft: must be a length from 1 mm to 1000 mm, in in, mm or cm (a bare "
       "number is millimetres)"},
      {{"--oversample", "17"}, "OUT.png", "--oversample 17: must be a whole number from 1 to 16"},
      {{"--dots", "red"}, "OUT.png", "--dots red: must be bw, grey or colour"},
      {{"--guides", "left"}, "OUT.png", "--guides left: must be top, bottom, both or none"},
      {{"--quality", "0"}, "OUT.jpg", "--quality 0: must be a whole number from 1 to 100"},
      {{"--dpi", "1"},
       "OUT.png",
       "--dpi and --eye-separation: the far repeat would be under 2 pixels"},
  };
  TempDir dir;
  testsupport::fnWriteFile(dir.file("MAP.png"), fnMap(40, 30, [](int, int) { return 0u; }));
  for (const REFUSAL& c : aCases) {
    std::vector<std::string> vArgs = {"stereogram"};
    vArgs.insert(vArgs.end(), c.vArgs.begin(), c.vArgs.end());
    vArgs.insert(vArgs.end(), {"MAP.png", c.szOut});
    const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), vArgs);
    EXPECT_EQ(run.iStatus, 1) << c.szMessage;
    EXPECT_EQ(run.strErr, std::string("depthmap: ") + c.szMessage + " (see depthmap --help)\n");
    EXPECT_FALSE(testsupport::fnFileExists(dir.file(c.szOut))) << c.szMessage;
  }
  // A pattern that cannot be read: status 2, its name in the line.
  const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(
      dir.path(), {"stereogram", "--pattern", "MAP.txt", "MAP.png", "OUT.png"});
  EXPECT_EQ(run.iStatus, 2);
  EXPECT_EQ(run.strErr.rfind("depthmap: MAP.txt: ", 0), 0u) << run.strErr;
}

}  // namespace
