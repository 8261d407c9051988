// depthmap reveal on the command line: a stereogram as PCX, PNG or PGM, from
// a file or standard input, gives the same distances; the view is brighter
// where the shape is nearer; a picture without repeats gives zeros and a
// warning; bad input is refused as by the other subcommands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/depthmap_support.h"
#include "support/synth_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// A 16-colour depth map of 200 x 80: a block of colour 9 on a ground of 0.
constexpr int MAP_WIDTH = 200;
constexpr int MAP_HEIGHT = 80;
bool fnInBlock(int iX, int iY) { return iX >= 60 && iX < 140 && iY >= 20 && iY < 60; }

// Writes the depth map, its stereogram ST.PCX (made by depthdot) and the
// stereogram as PNG and as PGM into the directory; returns the geometry.
synthsupport::REFGEOM fnMakeStereogram(const TempDir& dir) {
  fnWriteFile(dir.file("MAP.PCX"),
              fnMakePcx(fnPatternMap(MAP_WIDTH, MAP_HEIGHT, 1, 4,
                                     [](int iX, int iY) { return fnInBlock(iX, iY) ? 9 : 0; })));
  EXPECT_EQ(fnRunConverter(dir.path(), {"-v-", "MAP.PCX", "ST.PCX"}).iStatus, 0);
  EXPECT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"png", "ST.PCX", "ST.png"}).iStatus, 0);
  const BITIMAGE image = fnReadBitImage(fnReadFile(dir.file("ST.PCX")));
  std::string strPgm =
      "P5\n" + std::to_string(image.iWidth) + " " + std::to_string(image.iHeight) + "\n255\n";
  for (const auto& vRow : image.vRows) {
    for (const int iBit : vRow) strPgm.push_back(static_cast<char>(iBit != 0 ? 255 : 0));
  }
  fnWriteFile(dir.file("ST.pgm"), strPgm);
  return synthsupport::fnRefGeometry(MAP_WIDTH, 4);
}

}  // namespace

TEST(DepthmapReveal, EveryInputFormGivesTheTrueDistances) {
  TempDir dir;
  const synthsupport::REFGEOM g = fnMakeStereogram(dir);
  const std::string strPcx = fnReadFile(dir.file("ST.PCX"));
  const struct {
    const char* szName;
    std::vector<std::string> vArgs;
    std::string strStdin;
  } aCases[] = {
      {"PCX", {"reveal", "--raw", "ST.PCX", "pcx.png"}, ""},
      {"PNG", {"reveal", "-r", "ST.png", "png.png"}, ""},
      {"PGM", {"reveal", "--raw", "ST.pgm", "pgm.png"}, ""},
      // A pipe cannot be read twice: the input is kept aside first.
      {"StandardInput", {"reveal", "--raw", "-", "stdin.png"}, strPcx},
  };
  std::vector<std::vector<int>> vFirst;
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.szName);
    const RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), c.vArgs, c.strStdin);
    ASSERT_EQ(run.iStatus, 0) << run.strErr;
    EXPECT_EQ(run.strErr, "");
    const dmsupport::PNGREAD raw = dmsupport::fnReadPng(fnReadFile(dir.file(c.vArgs.back())));
    ASSERT_TRUE(raw.fOk);
    EXPECT_EQ(raw.iBitDepth, 16);
    ASSERT_EQ(raw.iWidth, g.iOutWidth);
    ASSERT_EQ(raw.iHeight, MAP_HEIGHT + 10);
    // The band has no repeat; inside the block and on the ground far from
    // its edges the distance is the one depthdot used.
    for (int iY = 0; iY < 10; ++iY) {
      EXPECT_TRUE(
          std::all_of(raw.vRows[iY].begin(), raw.vRows[iY].end(), [](int iD) { return iD == 0; }))
          << "band row " << iY;
    }
    const int iGround = g.iSeperation + 1;
    const int iBlock = g.iSeperation + 1 - 9 * g.iMinDepth;
    EXPECT_EQ(raw.vRows[10 + 40][g.iBorder + 100], iBlock);
    EXPECT_EQ(raw.vRows[10 + 40][g.iBorder + 180], iGround);
    EXPECT_EQ(raw.vRows[10 + 5][g.iBorder + 100], iGround);
    if (vFirst.empty()) {
      vFirst = raw.vRows;
    } else {
      EXPECT_EQ(raw.vRows, vFirst) << "differs from the PCX input's";
    }
  }
}

TEST(DepthmapReveal, ViewIsBrighterWhereNearer) {
  TempDir dir;
  const synthsupport::REFGEOM g = fnMakeStereogram(dir);
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"reveal", "--raw", "ST.PCX", "raw.png"}).iStatus,
            0);
  const RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), {"reveal", "ST.PCX", "view.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  const dmsupport::PNGREAD raw = dmsupport::fnReadPng(fnReadFile(dir.file("raw.png")));
  const dmsupport::PNGREAD view = dmsupport::fnReadPng(fnReadFile(dir.file("view.png")));
  ASSERT_TRUE(view.fOk);
  EXPECT_EQ(view.iBitDepth, 8);
  ASSERT_EQ(view.iWidth, raw.iWidth);
  ASSERT_EQ(view.iHeight, raw.iHeight);
  // Black where no distance was found, and a shorter distance never darker.
  std::vector<int> viGreyOf(65536, -1);
  for (int iY = 0; iY < raw.iHeight; ++iY) {
    for (int iX = 0; iX < raw.iWidth; ++iX) {
      const int iD = raw.vRows[iY][iX];
      const int iGrey = view.vRows[iY][iX];
      if (iD == 0) {
        EXPECT_EQ(iGrey, 0) << iX << ", " << iY;
      } else {
        EXPECT_GT(iGrey, 0) << iX << ", " << iY;
        viGreyOf[iD] = iGrey;
      }
    }
  }
  const int iBlock = g.iSeperation + 1 - 9 * g.iMinDepth;
  EXPECT_GT(viGreyOf[iBlock], viGreyOf[g.iSeperation + 1]);
  int iLast = 256;
  for (const int iGrey : viGreyOf) {
    if (iGrey < 0) continue;
    EXPECT_LE(iGrey, iLast);
    iLast = iGrey;
  }
}

TEST(DepthmapReveal, NoRepeatGivesZerosAndOneWarning) {
  TempDir dir;
  std::mt19937 rng(11);
  std::string strPgm = "P5\n301 97\n255\n";
  for (int i = 0; i < 301 * 97; ++i) strPgm.push_back(static_cast<char>(rng() & 1 ? 255 : 0));
  fnWriteFile(dir.file("noise.pgm"), strPgm);
  const RUNRESULT run =
      dmsupport::fnRunDepthmap(dir.path(), {"reveal", "--raw", "noise.pgm", "raw.png"});
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(run.strErr, "depthmap: noise.pgm: warning: no repeat found: every distance is 0\n");
  const dmsupport::PNGREAD raw = dmsupport::fnReadPng(fnReadFile(dir.file("raw.png")));
  ASSERT_TRUE(raw.fOk);
  ASSERT_EQ(raw.iWidth, 301);
  ASSERT_EQ(raw.iHeight, 97);
  for (const auto& vRow : raw.vRows) {
    EXPECT_TRUE(std::all_of(vRow.begin(), vRow.end(), [](int iD) { return iD == 0; }));
  }
}

TEST(DepthmapReveal, BadInputIsRefusedWithNothingLeft) {
  TempDir dir;
  fnMakeStereogram(dir);
  const std::string strPcx = fnReadFile(dir.file("ST.PCX"));
  const struct {
    const char* szName;
    std::string strInput;
    const char* szWhat;
  } aCases[] = {
      {"Empty", "", "empty file"},
      {"NotAPicture", "hello, world\n", ""},
      {"TruncatedPcx", strPcx.substr(0, strPcx.size() / 2), ""},
      {"HeaderOnly", strPcx.substr(0, 128), ""},
  };
  for (const auto& c : aCases) {
    for (const bool fOld : {false, true}) {
      SCOPED_TRACE(std::string(c.szName) + (fOld ? " over an old output" : ""));
      TempDir work;
      fnWriteFile(work.file("in"), c.strInput);
      if (fOld) fnWriteFile(work.file("out.png"), "old");
      const RUNRESULT run = dmsupport::fnRunDepthmap(work.path(), {"reveal", "in", "out.png"});
      EXPECT_EQ(run.iStatus, 2);
      EXPECT_EQ(run.strErr.rfind("depthmap: in: ", 0), 0u) << run.strErr;
      EXPECT_NE(run.strErr.find(c.szWhat), std::string::npos) << run.strErr;
      EXPECT_EQ(std::count(run.strErr.begin(), run.strErr.end(), '\n'), 1) << run.strErr;
      std::vector<std::string> vWant = {"in"};
      if (fOld) vWant.push_back("out.png");
      EXPECT_EQ(fnListDir(work.path()), vWant);
      if (fOld) {
        EXPECT_EQ(fnReadFile(work.file("out.png")), "old");
      }
    }
  }
}

namespace {

// The values of a 16-bit grey PNG as Pillow reads them, row by row.
bool fnPillowValues(const std::string& strPython, const std::string& strFile,
                    std::vector<std::vector<int>>* pvRows) {
  return testsupport::fnPillowPixels(strPython, strFile, "", pvRows);
}

}  // namespace

// The raw distances are the distances in every reader: netpbm's pngtopam
// and Pillow read the same numbers as the tests' own decoder, the distance
// depthdot used among them (not its bytes swapped).
TEST(DepthmapReveal, RawDistancesReadTheSameElsewhere) {
  const bool fNetpbm = fnHaveTool("pngtopam");
  const std::string strPython = fnPillowPython();
  if (!fNetpbm && strPython.empty()) GTEST_SKIP() << "netpbm and Pillow missing";
  TempDir dir;
  const synthsupport::REFGEOM g = fnMakeStereogram(dir);
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"reveal", "--raw", "ST.PCX", "raw.png"}).iStatus,
            0);
  const dmsupport::PNGREAD raw = dmsupport::fnReadPng(fnReadFile(dir.file("raw.png")));
  ASSERT_TRUE(raw.fOk);
  ASSERT_EQ(raw.vRows[10 + 40][g.iBorder + 100], g.iSeperation + 1 - 9 * g.iMinDepth);
  if (fNetpbm) {
    std::vector<std::vector<int>> vRows;
    ASSERT_TRUE(dmsupport::fnParsePnm(
        fnRunShell("cd '" + dir.path() + "' && pngtopam raw.png 2>/dev/null").strOut, &vRows));
    EXPECT_EQ(vRows, raw.vRows) << "pngtopam";
  }
  if (!strPython.empty()) {
    std::vector<std::vector<int>> vRows;
    ASSERT_TRUE(fnPillowValues(strPython, dir.file("raw.png"), &vRows));
    EXPECT_EQ(vRows, raw.vRows) << "Pillow";
  }
}

namespace {

// The "key: value" line of key in strText, or "" without one.
std::string fnValueOf(const std::string& strText, const std::string& strKey) {
  std::istringstream in(strText);
  for (std::string strLine; std::getline(in, strLine);) {
    if (strLine.rfind(strKey + ": ", 0) == 0) return strLine.substr(strKey.size() + 2);
  }
  return "";
}

}  // namespace

// --verbose tells the range and where it came from; --range searches the
// distances given instead, so that a range leaving out the block's distance
// leaves the block without it while the ground keeps its own; a picture
// refused says why. Bad ranges are usage errors.
TEST(DepthmapReveal, RangeAndVerboseTellWhatWasSearched) {
  TempDir dir;
  const synthsupport::REFGEOM g = fnMakeStereogram(dir);
  const int iGround = g.iSeperation + 1;
  const int iBlock = g.iSeperation + 1 - 9 * g.iMinDepth;
  RUNRESULT run =
      dmsupport::fnRunDepthmap(dir.path(), {"reveal", "-r", "--verbose", "ST.pgm", "found.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  EXPECT_EQ(fnValueOf(run.strErr, "range from"),
            "depthdot's marks, " + std::to_string(g.iSeperation) + " apart");
  int iMin = 0;
  int iMax = 0;
  ASSERT_EQ(std::sscanf(fnValueOf(run.strErr, "range").c_str(), "%d-%d", &iMin, &iMax), 2)
      << run.strErr;
  EXPECT_LE(iMin, iBlock);
  EXPECT_GE(iMax, iGround);
  EXPECT_NE(fnValueOf(run.strErr, "given a distance"), "");

  const std::string strGiven = std::to_string(iBlock + 3) + "-" + std::to_string(iGround + 3);
  run = dmsupport::fnRunDepthmap(
      dir.path(), {"reveal", "--raw", "-v", "--range", strGiven, "ST.pgm", "given.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  EXPECT_EQ(fnValueOf(run.strErr, "range"), strGiven);
  EXPECT_EQ(fnValueOf(run.strErr, "range from"), "--range");
  const dmsupport::PNGREAD raw = dmsupport::fnReadPng(fnReadFile(dir.file("given.png")));
  ASSERT_TRUE(raw.fOk);
  EXPECT_NE(raw.vRows[10 + 40][g.iBorder + 100], iBlock);
  EXPECT_EQ(raw.vRows[10 + 40][g.iBorder + 180], iGround);

  std::mt19937 rng(11);
  std::string strPgm = "P5\n301 97\n255\n";
  for (int i = 0; i < 301 * 97; ++i) strPgm.push_back(static_cast<char>(rng() & 1 ? 255 : 0));
  fnWriteFile(dir.file("noise.pgm"), strPgm);
  run = dmsupport::fnRunDepthmap(dir.path(), {"reveal", "-v", "noise.pgm", "noise.png"});
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(fnValueOf(run.strErr, "range"), "none");
  EXPECT_NE(fnValueOf(run.strErr, "refused"), "");

  for (const char* szBad : {"5", "9-3", "0-4", "a-b", "3-70000", "-4", "4-"}) {
    SCOPED_TRACE(szBad);
    run = dmsupport::fnRunDepthmap(dir.path(), {"reveal", "--range", szBad, "ST.pgm", "bad.png"});
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_NE(run.strErr.find("--range wants MIN-MAX"), std::string::npos) << run.strErr;
  }
  run = dmsupport::fnRunDepthmap(dir.path(), {"reveal", "--range", "10-5000", "ST.pgm", "bad.png"});
  EXPECT_EQ(run.iStatus, 2);
  EXPECT_NE(run.strErr.find("--range reaches past the picture"), std::string::npos) << run.strErr;
  EXPECT_FALSE(fnFileExists(dir.file("bad.png")));
}

// The stereogram with every grey level moved a little at random (as JPEG
// moves them: it goes to the reveal by similarity) gives the same file
// byte for byte with one thread and with seven; a count of threads that is
// no number from 1 up is refused.
TEST(DepthmapReveal, ThreadsGiveTheSameFile) {
  TempDir dir;
  fnMakeStereogram(dir);
  std::string strPgm = fnReadFile(dir.file("ST.pgm"));
  std::mt19937 rng(23);
  const std::size_t uHeader = strPgm.size() - std::size_t{MAP_WIDTH} * (MAP_HEIGHT + 10);
  for (std::size_t u = uHeader; u < strPgm.size(); ++u) {
    const int iLevel = static_cast<unsigned char>(strPgm[u]);
    strPgm[u] = static_cast<char>(std::clamp(iLevel + static_cast<int>(rng() % 41) - 20, 0, 255));
  }
  fnWriteFile(dir.file("noisy.pgm"), strPgm);
  RUNRESULT run = dmsupport::fnRunDepthmap(
      dir.path(), {"reveal", "-v", "--raw", "--threads", "1", "noisy.pgm", "one.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  EXPECT_EQ(fnValueOf(run.strErr, "reveal"), "by similarity");
  run = dmsupport::fnRunDepthmap(dir.path(),
                                 {"reveal", "--raw", "--threads", "7", "noisy.pgm", "seven.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  const std::string strOne = fnReadFile(dir.file("one.png"));
  EXPECT_EQ(fnReadFile(dir.file("seven.png")), strOne);
  const dmsupport::PNGREAD raw = dmsupport::fnReadPng(strOne);
  ASSERT_TRUE(raw.fOk);
  EXPECT_NE(raw.vRows[10 + 40][100], 0);
  for (const char* szBad : {"0", "-2", "x", "5000"}) {
    run = dmsupport::fnRunDepthmap(dir.path(), {"reveal", "--threads", szBad, "ST.pgm", "b.png"});
    EXPECT_EQ(run.iStatus, 1) << szBad;
    EXPECT_NE(run.strErr.find("--threads wants a number"), std::string::npos) << run.strErr;
  }
}

// The views, read back by Pillow: the relief is black exactly where no
// distance was found and lit elsewhere; on the ground far from the block
// (disparity 0) the anaglyph's red, green and blue, both halves of the
// side-by-side pair and both frames of the wiggle are the relief itself;
// the crossed pair is the parallel one with its halves swapped; the wiggle
// loops between the left and the right eye's views. --raw takes no view.
TEST(DepthmapReveal, ViewsShowTheReliefAndItsPair) {
  const std::string strPython = fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  fnMakeStereogram(dir);
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"reveal", "--raw", "ST.pgm", "raw.png"}).iStatus,
            0);
  for (const char* szView : {"relief", "anaglyph", "side-by-side", "crossed-pair", "wiggle"}) {
    const RUNRESULT run = dmsupport::fnRunDepthmap(
        dir.path(), {"reveal", "--view", szView, "ST.pgm", std::string(szView) + ".out"});
    ASSERT_EQ(run.iStatus, 0) << szView << ": " << run.strErr;
  }
  fnWriteFile(
      dir.file("check.py"),
      "import numpy as np\n"
      "from PIL import Image, ImageSequence\n"
      "raw = np.array(Image.open('raw.png'), dtype=np.int64)\n"
      "h, w = raw.shape\n"
      "relief = np.array(Image.open('relief.out'))\n"
      "assert Image.open('relief.out').mode == 'L' and relief.shape == (h, w)\n"
      "assert ((relief == 0) == (raw == 0)).all(), 'relief black where none'\n"
      "ground = raw.max()\n"
      "far = np.zeros_like(raw, dtype=bool)\n"
      "far[:, 20:-20] = True\n"
      "for dx in range(-20, 21):\n"
      "    far &= np.roll(raw, dx, axis=1) == ground\n"
      "assert far.sum() > 1000, far.sum()\n"
      "ana = Image.open('anaglyph.out')\n"
      "assert ana.mode == 'RGB' and ana.size == (w, h)\n"
      "a = np.array(ana)\n"
      "for c in range(3):\n"
      "    assert (a[:, :, c][far] == relief[far]).all(), c\n"
      "sbs = np.array(Image.open('side-by-side.out'))\n"
      "assert sbs.shape == (h, 2 * w)\n"
      "assert (sbs[:, :w][far] == relief[far]).all() and (sbs[:, w:][far] == relief[far]).all()\n"
      "crossed = np.array(Image.open('crossed-pair.out'))\n"
      "assert (crossed[:, :w] == sbs[:, w:]).all() and (crossed[:, w:] == sbs[:, :w]).all()\n"
      "assert not (sbs[:, :w] == sbs[:, w:]).all(), 'the two views differ'\n"
      "gif = Image.open('wiggle.out')\n"
      "assert gif.format == 'GIF' and gif.size == (w, h)\n"
      "assert gif.info.get('loop') == 0, gif.info\n"
      "frames = [np.array(f.convert('L')) for f in ImageSequence.Iterator(gif)]\n"
      "assert len(frames) == 2, len(frames)\n"
      "assert (frames[0] == sbs[:, :w]).all() and (frames[1] == sbs[:, w:]).all()\n"
      "print('ok')\n");
  const RUNRESULT check = fnRunShell("cd '" + dir.path() + "' && " + strPython + " check.py 2>&1");
  EXPECT_EQ(check.iStatus, 0) << check.strOut;
  EXPECT_EQ(check.strOut, "ok\n");

  for (const std::vector<std::string>& vArgs :
       {std::vector<std::string>{"reveal", "--raw", "--view", "relief", "ST.pgm", "bad.png"},
        std::vector<std::string>{"reveal", "--view", "3d", "ST.pgm", "bad.png"}}) {
    const RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), vArgs);
    EXPECT_EQ(run.iStatus, 1) << run.strErr;
    EXPECT_FALSE(fnFileExists(dir.file("bad.png")));
  }
}

namespace {

// A hemisphere on a far ground, 256 levels, as depthmap stereogram takes it.
std::string fnDomePgm(int iWidth, int iHeight) {
  std::string strPgm = "P5\n" + std::to_string(iWidth) + " " + std::to_string(iHeight) + "\n255\n";
  const double dRadius = 0.4 * iHeight;
  for (int iY = 0; iY < iHeight; ++iY) {
    for (int iX = 0; iX < iWidth; ++iX) {
      const double dR = std::hypot(iX - iWidth / 2.0, iY - iHeight / 2.0) / dRadius;
      const double dZ = dR < 1 ? std::sqrt(1 - dR * dR) : 0;
      strPgm.push_back(static_cast<char>(static_cast<int>(255 * dZ)));
    }
  }
  return strPgm;
}

struct DOMECASE {
  const char* szName;
  const char* szDots;  // depthmap stereogram --dots
  int iQuality;        // JPEG quality of the rescaled picture, 0: PNG
};

void PrintTo(const DOMECASE& c, std::ostream* pos) { *pos << c.szName; }

class DepthmapRevealDome : public testing::TestWithParam<DOMECASE> {};

// The stereogram of a hemisphere, rescaled 1.3 times by Pillow, repeats
// between whole pixels. Its whole distances (--raw) step from one to the
// next in rings; drawn from them, the relief would be flat inside every
// ring, all its light in the steps. Drawn from the refined distances, the
// slope shows inside the rings too: there the relief is mostly not the
// flat ground's grey, brighter on the quarter facing the light (upper
// left) and darker on the quarter facing away. The light never wraps past
// white to black. Every view keeps the picture's size; the wiggle has two
// frames.
TEST_P(DepthmapRevealDome, ViewsOfARescaledDomeSlopeBetweenWholeDistances) {
  const DOMECASE& c = GetParam();
  const std::string strPython = fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  fnWriteFile(dir.file("dome.pgm"), fnDomePgm(480, 360));
  ASSERT_EQ(dmsupport::fnRunDepthmap(
                dir.path(), {"stereogram", "--seed", "3", "--dots", c.szDots, "dome.pgm", "st.png"})
                .iStatus,
            0);
  const std::string strIn = c.iQuality > 0 ? "in.jpg" : "in.png";
  fnWriteFile(dir.file("scale.py"),
              "import sys\n"
              "from PIL import Image\n"
              "im = Image.open('st.png')\n"
              "im = im.convert('RGB' if im.mode in ('RGB', 'P') else 'L')\n"
              "im = im.resize((round(im.width * 1.3), round(im.height * 1.3)), Image.BILINEAR)\n"
              "q = int(sys.argv[2])\n"
              "im.save(sys.argv[1], **({'quality': q} if q else {}))\n");
  ASSERT_EQ(fnRunShell("cd '" + dir.path() + "' && " + strPython + " scale.py " + strIn + " " +
                       std::to_string(c.iQuality))
                .iStatus,
            0);
  RUNRESULT run = dmsupport::fnRunDepthmap(dir.path(), {"reveal", "--raw", strIn, "raw.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  ASSERT_EQ(run.strErr, "");
  for (const char* szView : {"relief", "anaglyph", "side-by-side", "crossed-pair", "wiggle"}) {
    run = dmsupport::fnRunDepthmap(
        dir.path(), {"reveal", "--view", szView, strIn, std::string(szView) + ".out"});
    ASSERT_EQ(run.iStatus, 0) << szView << ": " << run.strErr;
  }
  fnWriteFile(
      dir.file("check.py"),
      "import numpy as np\n"
      "from PIL import Image\n"
      "d = np.array(Image.open('raw.png'), dtype=np.int64)\n"
      "h, w = d.shape\n"
      "sizes = {'relief': ('L', w, 1), 'anaglyph': ('RGB', w, 1), 'side-by-side': ('L', 2 * w, "
      "1),\n"
      "         'crossed-pair': ('L', 2 * w, 1), 'wiggle': (None, w, 2)}\n"
      "for name, (mode, width, frames) in sizes.items():\n"
      "    im = Image.open(name + '.out')\n"
      "    assert im.size == (width, h) and getattr(im, 'n_frames', 1) == frames, (name, im.size)\n"
      "    assert mode is None or im.mode == mode, (name, im.mode)\n"
      "r = np.array(Image.open('relief.out'), dtype=np.int64)\n"
      "# Lit at least a fifth (51), however steep; black only where no distance.\n"
      "assert ((r == 0) == (d == 0)).all() and (r[d > 0] >= 51).all(), r[d > 0].min()\n"
      "yy, xx = np.mgrid[0:h, 0:w]\n"
      "rr = np.hypot(yy - h / 2, xx - w / 2) / (0.4 * h)\n"
      "flat = np.median(r[(rr > 1.15) & (d > 0) & (xx > 0.3 * w)])\n"
      "# Inside a ring: the same whole distance over 5 columns and 3 rows.\n"
      "p = np.pad(d, 2, mode='edge')\n"
      "same = np.ones_like(d, dtype=bool)\n"
      "for dy in (-1, 0, 1):\n"
      "    for dx in range(-2, 3):\n"
      "        same &= p[2 + dy:2 + dy + h, 2 + dx:2 + dx + w] == d\n"
      "inside = same & (d > 0) & (rr > 0.3) & (rr < 0.8)\n"
      "assert inside.sum() > 20000, inside.sum()\n"
      "assert np.count_nonzero(np.diff(d[h // 2][inside[h // 2]])) >= 4, 'rings'\n"
      "share = (r[inside] == flat).mean()\n"
      "lit = r[inside & (yy < h / 2) & (xx < w / 2)].mean() - flat\n"
      "dark = r[inside & (yy > h / 2) & (xx > w / 2)].mean() - flat\n"
      "assert share < 0.6 and lit > 1 and dark < -1, (share, lit, dark)\n"
      "print('ok')\n");
  const RUNRESULT check = fnRunShell("cd '" + dir.path() + "' && " + strPython + " check.py 2>&1");
  EXPECT_EQ(check.strOut, "ok\n");
}

const DOMECASE DOME_CASES[] = {
    {"BlackAndWhite", "bw", 0},
    {"GreyJpeg90", "grey", 90},
};

INSTANTIATE_TEST_SUITE_P(Pictures, DepthmapRevealDome, testing::ValuesIn(DOME_CASES),
                         [](const testing::TestParamInfo<DOMECASE>& info) {
                           return std::string(info.param.szName);
                         });

}  // namespace
