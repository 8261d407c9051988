// The reveal on the stereograms people have: depthdot's own clean, as JPEG
// and rescaled; pamstereogram's colour and textured ones as JPEG; and
// pictures that repeat nowhere (a photo-like picture, a page of text). The
// pictures are made and decoded by Pillow and netpbm, not by us.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/reveal_quality_support.h"
#include "support/reveal_support.h"
#include "support/test_support.h"

using namespace revealquality;
using namespace revealsupport;
using namespace testsupport;

namespace {

constexpr int QUALITY_WIDTH = 400;
constexpr int QUALITY_HEIGHT = 300;
// Depthdot's stereograms of 16 levels are judged at a screen's size: at 400
// columns its distances run from 5 to 21 only, and half of that is shorter
// than the window can tell apart.
constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

// A picture to reveal and what it must give.
struct FIXTURE {
  bool fOk = false;
  std::string strSkip;  // why the case cannot be made here
  PICTURE pic;
  DROWS vTrue;
  int iMarks = 0;  // the spacing of depthdot's marks the survey must find, if any
};

struct QUALITYCASE {
  const char* szName;
  std::function<FIXTURE(const TempDir&)> fnMake;
  int iTolerance;        // a distance within this of the true one counts
  double dBar;           // share of one-depth interiors that must count; 0: repeats nowhere
  double dAim;           // the share wanted, where the engine still falls short of it
  bool fSmooth = false;  // judged on the smooth surface instead (depths within 3 around)
  double dEdges = 0;     // share of the pixels near depth edges that must count, if any
};

void PrintTo(const QUALITYCASE& c, std::ostream* pos) { *pos << c.szName; }

std::string fnScript() {
  return std::string(DEPTHDOT_SOURCE_DIR) + "/tests/reveal/reveal_fixtures.py";
}

// Runs the fixture script in the directory; false when it fails.
bool fnPillow(const TempDir& dir, const std::string& strArgs) {
  const std::string strPython = fnPillowPython();
  return fnRunShell("cd '" + dir.path() + "' && " + strPython + " '" + fnScript() + "' " + strArgs +
                    " 2>/dev/null")
             .iStatus == 0;
}

FIXTURE fnSkip(const std::string& strWhy) {
  FIXTURE f;
  f.strSkip = strWhy;
  return f;
}

// Sixteen levels in four rows of four tiles, nearer to the right and down.
REVEALMAP fnTilesMap(int iWidth, int iHeight) {
  REVEALMAP m;
  m.strName = "Tiles16";
  m.iWidth = iWidth;
  m.iHeight = iHeight;
  m.iBits = 4;
  m.fnColour = [iWidth, iHeight](int iX, int iY) {
    return iX * 4 / iWidth + 4 * (iY * 4 / iHeight);
  };
  return m;
}

// Sixteen levels in twelve rectangles and discs of random sizes and levels,
// later ones over earlier ones, on the ground.
REVEALMAP fnShapesMap(int iWidth, int iHeight) {
  struct SHAPE {
    bool fDisc;
    int iX, iY, iHalfWidth, iHalfHeight, iLevel;
  };
  // A linear congruential generator, so that the map is the same everywhere.
  std::uint32_t ulState = 12345;
  const auto fnDraw = [&ulState](int iBelow) {
    ulState = ulState * 1103515245u + 12345u;
    return static_cast<int>((ulState >> 8) % static_cast<std::uint32_t>(iBelow));
  };
  std::vector<SHAPE> vShapes;
  for (int i = 0; i < 12; ++i) {
    // Braces take the draws in order.
    const SHAPE shape{fnDraw(2) == 1,          fnDraw(iWidth),           fnDraw(iHeight),
                      20 + fnDraw(iWidth / 5), 20 + fnDraw(iHeight / 5), 1 + fnDraw(15)};
    vShapes.push_back(shape);
  }
  REVEALMAP m;
  m.strName = "Shapes16";
  m.iWidth = iWidth;
  m.iHeight = iHeight;
  m.iBits = 4;
  m.fnColour = [vShapes](int iX, int iY) {
    int iLevel = 0;
    for (const SHAPE& shape : vShapes) {
      const int iDX = iX - shape.iX;
      const int iDY = iY - shape.iY;
      const bool fIn = shape.fDisc
                           ? iDX * iDX + iDY * iDY < shape.iHalfWidth * shape.iHalfWidth
                           : std::abs(iDX) < shape.iHalfWidth && std::abs(iDY) < shape.iHalfHeight;
      if (fIn) iLevel = shape.iLevel;
    }
    return iLevel;
  };
  return m;
}

// Depthdot's stereogram of map m, clean, or passed through Pillow
// (strArgs: "jpeg 75", "scale 2", "scale 0.5, jpeg 75"...; dFactor the
// scale it makes).
FIXTURE fnDepthdot(const TempDir& dir, const REVEALMAP& m, const std::string& strArgs,
                   double dFactor) {
  const STEREOGRAM st = fnDepthdotStereogram(m);
  FIXTURE f;
  if (!st.fOk) return fnSkip("no stereogram");
  if (strArgs.empty()) {
    f.pic.iWidth = st.iWidth;
    f.pic.iHeight = st.iHeight;
    f.pic.vPixels = st.vPixels;
    f.vTrue = st.vTrueD;
    f.iMarks = st.iSeperation;
    f.fOk = true;
    return f;
  }
  if (fnPillowPython().empty()) return fnSkip("Pillow not installed");
  PIXELROWS vGrey = st.vPixels;
  for (auto& vRow : vGrey) {
    for (std::uint32_t& ulPixel : vRow) ulPixel = ulPixel != 0 ? 255 : 0;
  }
  fnWriteFile(dir.file("clean.pgm"), fnPgmOfPixels(vGrey, st.iWidth));
  // Steps one after another ("scale 0.5, jpeg 75"), each on the picture
  // the one before made.
  std::string strIn = "clean.pgm";
  for (std::size_t uAt = 0, uStep = 0; uAt < strArgs.size(); ++uStep) {
    const std::size_t uEnd = std::min(strArgs.find(", ", uAt), strArgs.size());
    const std::string strStep = strArgs.substr(uAt, uEnd - uAt);
    const std::string strOut =
        uEnd == strArgs.size() ? "out.pgm" : "step" + std::to_string(uStep) + ".pgm";
    const std::size_t uSpace = strStep.find(' ');
    if (!fnPillow(dir, strStep.substr(0, uSpace) + " " + strIn + " " + strOut + " " +
                           strStep.substr(uSpace + 1))) {
      return fnSkip("Pillow failed");
    }
    strIn = strOut;
    uAt = uEnd + 2;
  }
  f.pic = fnReadNetpbm(dir.file("out.pgm"));
  f.vTrue = fnScaledTruth(st.vTrueD, dFactor, f.pic.iWidth, f.pic.iHeight);
  // JPEG blurs the marks but keeps them where they were.
  if (dFactor == 1) f.iMarks = st.iSeperation;
  f.fOk = f.pic.fOk;
  return f;
}

// Depthdot's text map at a screen's size in a white margin of 100 pixels
// (strHow "margin"), or with a photo-like picture over its top left
// quarter ("cover"), as saved figures and some posters are.
FIXTURE fnFramed(const TempDir& dir, const std::string& strHow) {
  const STEREOGRAM st = fnDepthdotStereogram(fnRevealMaps(SCREEN_WIDTH, SCREEN_HEIGHT)[2]);
  if (!st.fOk) return fnSkip("no stereogram");
  if (fnPillowPython().empty()) return fnSkip("Pillow not installed");
  PIXELROWS vGrey = st.vPixels;
  for (auto& vRow : vGrey) {
    for (std::uint32_t& ulPixel : vRow) ulPixel = ulPixel != 0 ? 255 : 0;
  }
  fnWriteFile(dir.file("clean.pgm"), fnPgmOfPixels(vGrey, st.iWidth));
  const int iPad = strHow == "margin" ? 100 : 0;
  if (!fnPillow(dir, strHow + " clean.pgm out.pgm" + (iPad > 0 ? " 100" : ""))) {
    return fnSkip("Pillow failed");
  }
  FIXTURE f;
  f.pic = fnReadNetpbm(dir.file("out.pgm"));
  f.vTrue.assign(static_cast<std::size_t>(f.pic.iHeight),
                 std::vector<int>(static_cast<std::size_t>(f.pic.iWidth), 0));
  for (int iY = 0; iY < st.iHeight; ++iY) {
    for (int iX = 0; iX < st.iWidth; ++iX) {
      const bool fCovered = iPad == 0 && iX < st.iWidth / 2 && iY < st.iHeight / 2;
      if (iY + iPad < f.pic.iHeight && iX + iPad < f.pic.iWidth && !fCovered) {
        f.vTrue[iY + iPad][iX + iPad] = st.vTrueD[iY][iX];
      }
    }
  }
  f.fOk = f.pic.fOk;
  return f;
}

// A photograph Debian ships (lomiri-wallpapers-16.04): leaves against the
// sky, some of it smooth, some finely textured.
const char* const PHOTO_PATTERN = "/usr/share/backgrounds/Dragonfly_by_Bolly.jpg";

// pamstereogram's stereogram of the 16-level map m, coloured by strStyle
// ("-color" or "-patfile pattern.ppm", the pattern made by strPattern), as
// JPEG quality 75 (iQuality 0: as pamstereogram made it).
FIXTURE fnPamstereogram(const TempDir& dir, const std::string& strStyle, const REVEALMAP& m,
                        const std::string& strPattern = "pattern pattern.ppm 128 128",
                        int iQuality = 75) {
  if (!fnHaveTool("pamstereogram") || !fnHaveTool("pamtopnm")) {
    return fnSkip("pamstereogram not installed");
  }
  if (fnPillowPython().empty()) return fnSkip("Pillow not installed");
  fnWriteFile(dir.file("in.pgm"), fnPgmOf(m));
  if (strStyle != "-color" && !fnPillow(dir, strPattern)) return fnSkip("Pillow failed");
  if (fnRunShell("cd '" + dir.path() + "' && pamstereogram " + strStyle +
                 " in.pgm 2>/dev/null | pamtopnm > clean.ppm 2>/dev/null")
          .iStatus != 0) {
    return fnSkip("pamstereogram failed");
  }
  const PICTURE clean = fnReadNetpbm(dir.file("clean.ppm"));
  if (!clean.fOk ||
      (iQuality != 0 && !fnPillow(dir, "jpeg clean.ppm out.ppm " + std::to_string(iQuality)))) {
    return fnSkip("no picture");
  }
  FIXTURE f;
  f.pic = iQuality != 0 ? fnReadNetpbm(dir.file("out.ppm")) : clean;
  f.vTrue = fnCentredTruth(clean, 16, m.fnColour);
  f.fOk = f.pic.fOk;
  return f;
}

// pamstereogram's stereogram of map m with the photograph as its pattern,
// made 128 columns wide (as JPEG of iQuality, or clean for 0); skipped
// without the photograph.
FIXTURE fnPamPhoto(const TempDir& dir, const REVEALMAP& m, int iQuality) {
  if (!fnFileExists(PHOTO_PATTERN)) return fnSkip(std::string(PHOTO_PATTERN) + " not installed");
  return fnPamstereogram(dir, "-patfile pattern.ppm", m,
                         std::string("photopattern pattern.ppm 384 ") + PHOTO_PATTERN, iQuality);
}

// A page of text in a TrueType font of iSize pixels, iWidth x iHeight
// (skipped without the font: Debian's fonts-dejavu-core).
FIXTURE fnLargeText(const TempDir& dir, const std::string& strFont, int iSize, int iWidth,
                    int iHeight) {
  const std::string strPath = "/usr/share/fonts/truetype/dejavu/" + strFont + ".ttf";
  if (!fnFileExists(strPath)) return fnSkip(strPath + " not installed");
  if (fnPillowPython().empty()) return fnSkip("Pillow not installed");
  if (!fnPillow(dir, "text out.pnm " + std::to_string(iWidth) + " " + std::to_string(iHeight) +
                         " " + strPath + " " + std::to_string(iSize))) {
    return fnSkip("Pillow failed");
  }
  FIXTURE f;
  f.pic = fnReadNetpbm(dir.file("out.pnm"));
  f.fOk = f.pic.fOk;
  return f;
}

// A picture without a repeat, from the fixture script.
FIXTURE fnNoRepeat(const TempDir& dir, const std::string& strKind) {
  if (fnPillowPython().empty()) return fnSkip("Pillow not installed");
  if (!fnPillow(dir, strKind + " out.pnm " + std::to_string(QUALITY_WIDTH) + " " +
                         std::to_string(QUALITY_HEIGHT))) {
    return fnSkip("Pillow failed");
  }
  FIXTURE f;
  f.pic = fnReadNetpbm(dir.file("out.pnm"));
  f.fOk = f.pic.fOk;
  return f;
}

// Depthdot's text map (map 2 of the reveal maps) and its 256-level
// hemisphere (map 3), a hemisphere of 16 levels, or the tiles.
FIXTURE fnText(const TempDir& dir, const std::string& strArgs, double dFactor,
               int iWidth = SCREEN_WIDTH, int iHeight = SCREEN_HEIGHT) {
  return fnDepthdot(dir, fnRevealMaps(iWidth, iHeight)[2], strArgs, dFactor);
}
FIXTURE fnDome(const TempDir& dir) {
  return fnDepthdot(dir, fnRevealMaps(QUALITY_WIDTH, QUALITY_HEIGHT)[3], "", 1);
}
FIXTURE fnDome16(const TempDir& dir, const std::string& strArgs, double dFactor,
                 int iWidth = SCREEN_WIDTH, int iHeight = SCREEN_HEIGHT) {
  return fnDepthdot(dir, fnDome16Map(iWidth, iHeight), strArgs, dFactor);
}
FIXTURE fnTiles(const TempDir& dir, const std::string& strArgs, double dFactor,
                int iWidth = SCREEN_WIDTH, int iHeight = SCREEN_HEIGHT) {
  return fnDepthdot(dir, fnTilesMap(iWidth, iHeight), strArgs, dFactor);
}
FIXTURE fnShapes(const TempDir& dir, const std::string& strArgs, double dFactor) {
  return fnDepthdot(dir, fnShapesMap(SCREEN_WIDTH, SCREEN_HEIGHT), strArgs, dFactor);
}

// Where the bar is below the aim, the misses are strokes of the map thinner
// than the window, the sums and differences of two depths that fit as well
// as the depth near an edge, and (rescaled) distances between whole pixels,
// whose doubles repeat exactly. Inside letters a patch of ground to
// the right of a nearer stroke repeats at the difference of the two
// distances too (39 - 26 = 13 at 800 columns, a third of 39), though not at
// twice that. The tiles hold depths twice others, but never to the right of
// them.
const QUALITYCASE QUALITY_CASES[] = {
    {"DepthdotClean", [](const TempDir& d) { return fnText(d, "", 1); }, 0, 0.995, 0.995},
    {"DepthdotDome", [](const TempDir& d) { return fnDome(d); }, 1, 0.905, 0.98, true},
    {"DepthdotJpeg75", [](const TempDir& d) { return fnText(d, "jpeg 75", 1); }, 0, 0.995, 0.995,
     false, 0.88},
    {"DepthdotJpeg30", [](const TempDir& d) { return fnText(d, "jpeg 30", 1); }, 0, 0.99, 0.99},
    // At 800 columns patches beside the letters' strokes repeat at the
    // difference of two depths (39 - 26 = 13) as well as at their own 39,
    // and were once read at 13.
    {"DepthdotJpeg75At800", [](const TempDir& d) { return fnText(d, "jpeg 75", 1, 800, 600); }, 0,
     0.995, 0.995},
    // At 1024 columns JPEG's ringing once took a pixel below the marks past
    // the middle brightness, and the marks were not found.
    {"DepthdotJpeg30At1024", [](const TempDir& d) { return fnText(d, "jpeg 30", 1, 1024, 768); }, 0,
     0.99, 0.99},
    {"DepthdotScaled200", [](const TempDir& d) { return fnText(d, "scale 2", 2); }, 1, 0.99, 0.99},
    {"DepthdotScaled50", [](const TempDir& d) { return fnText(d, "scale 0.5", 0.5); }, 1, 0.98,
     0.98},
    // Made smaller, then saved as JPEG: a picture as people share it.
    {"DepthdotScaled50Jpeg75",
     [](const TempDir& d) { return fnText(d, "scale 0.5, jpeg 75", 0.5); }, 1, 0.98, 0.98},
    // Halved from 1024 columns its distances (19 to 27) are still short
    // enough to be read at twice the size.
    {"DepthdotScaled50At1024",
     [](const TempDir& d) { return fnText(d, "scale 0.5", 0.5, 1024, 768); }, 1, 0.98, 0.98},
    // At 800 columns a few windows of chance at 16 once hid the far plane's
    // 82 from the survey as its multiple.
    {"DepthdotScaled200At800", [](const TempDir& d) { return fnText(d, "scale 2", 2, 800, 600); },
     1, 0.99, 0.99},
    {"Dome16Clean", [](const TempDir& d) { return fnDome16(d, "", 1); }, 0, 0.995, 0.995},
    {"Dome16Jpeg75", [](const TempDir& d) { return fnDome16(d, "jpeg 75", 1); }, 0, 0.995, 0.995,
     false, 0.75},
    {"Dome16Jpeg30", [](const TempDir& d) { return fnDome16(d, "jpeg 30", 1); }, 0, 0.99, 0.99},
    {"Dome16Scaled200", [](const TempDir& d) { return fnDome16(d, "scale 2", 2); }, 1, 0.99, 0.99},
    // Its ground at half size lies at 16.5 and repeats exactly at 33, which
    // once took the survey's span from 9 to 33.
    {"Dome16Scaled50", [](const TempDir& d) { return fnDome16(d, "scale 0.5", 0.5); }, 1, 0.98,
     0.98},
    // Other factors put the distances between whole pixels, which repeat
    // more nearly at some multiple (36.3 x 3 = 108.9).
    {"Dome16Scaled75", [](const TempDir& d) { return fnDome16(d, "scale 0.75", 0.75); }, 1, 0.99,
     0.99},
    {"Dome16Scaled110", [](const TempDir& d) { return fnDome16(d, "scale 1.1", 1.1); }, 1, 0.99,
     0.99},
    {"Dome16Scaled150", [](const TempDir& d) { return fnDome16(d, "scale 1.5", 1.5); }, 1, 0.99,
     0.99},
    {"TilesScaled75", [](const TempDir& d) { return fnTiles(d, "scale 0.75", 0.75); }, 1, 0.99,
     0.99},
    {"TilesScaled110", [](const TempDir& d) { return fnTiles(d, "scale 1.1", 1.1); }, 1, 0.99,
     0.99},
    // At 125 % pixels beside the tiles' 27.5 that took its double 55 once
    // drew their neighbours to it near edges.
    {"TilesScaled125", [](const TempDir& d) { return fnTiles(d, "scale 1.25", 1.25); }, 1, 0.99,
     0.99},
    // At 4/3 shapes whose dots were copied from the ground beside them
    // repeat at the sum of the two distances (52 = 24 + 28), and the survey
    // once took those into the span, and then cut its near half away.
    {"TilesScaled133", [](const TempDir& d) { return fnTiles(d, "scale 1.3333", 4.0 / 3); }, 1,
     0.99, 0.99},
    {"TilesScaled150", [](const TempDir& d) { return fnTiles(d, "scale 1.5", 1.5); }, 1, 0.99,
     0.99},
    {"TilesJpeg75", [](const TempDir& d) { return fnTiles(d, "jpeg 75", 1); }, 0, 0.995, 0.995},
    {"TilesJpeg30", [](const TempDir& d) { return fnTiles(d, "jpeg 30", 1); }, 0, 0.99, 0.99},
    {"TilesScaled200", [](const TempDir& d) { return fnTiles(d, "scale 2", 2); }, 1, 0.99, 0.99},
    {"TilesScaled50", [](const TempDir& d) { return fnTiles(d, "scale 0.5", 0.5); }, 1, 0.98, 0.98},
    // Beside a nearer shape the ground repeats at the difference of the two
    // depths too (66 - 38 = 28 at 200 %); at 200 % the survey once took
    // those patches into the range. At half size the ground to the right
    // of the nearest shapes repeats in stripes at the shape's own distance
    // (its dots were copied from the shape), exactly, where the ground's
    // 16.5 lies between whole pixels: those stripes were once read at the
    // shape's distance. The misses left are at the difference of the two
    // (7 = 16.5 - 9.5).
    {"ShapesJpeg75", [](const TempDir& d) { return fnShapes(d, "jpeg 75", 1); }, 0, 0.995, 0.995},
    {"ShapesScaled200", [](const TempDir& d) { return fnShapes(d, "scale 2", 2); }, 1, 0.99, 0.99},
    {"ShapesScaled50", [](const TempDir& d) { return fnShapes(d, "scale 0.5", 0.5); }, 1, 0.98,
     0.98},
    // At 90 % the nearer shapes lie more than a quarter of the ground's
    // distance below it, and the survey's span once stopped short of them;
    // at 125 % the ground (41.25) and a shape (31.25) repeat at their
    // difference too, and the survey once took 41 for four times that 10.
    // Either gave "no repeat found".
    {"ShapesScaled200Jpeg75", [](const TempDir& d) { return fnShapes(d, "scale 2, jpeg 75", 2); },
     1, 0.985, 0.99},
    {"ShapesScaled90", [](const TempDir& d) { return fnShapes(d, "scale 0.9", 0.9); }, 1, 0.98,
     0.99},
    {"ShapesScaled125", [](const TempDir& d) { return fnShapes(d, "scale 1.25", 1.25); }, 1, 0.975,
     0.99},
    {"PamColourJpeg75",
     [](const TempDir& d) {
       return fnPamstereogram(d, "-color", fnTilesMap(QUALITY_WIDTH + 100, QUALITY_HEIGHT));
     },
     1, 0.99, 0.99, false, 0.75},
    {"PamPatternJpeg75",
     [](const TempDir& d) {
       return fnPamstereogram(d, "-patfile pattern.ppm",
                              fnTilesMap(QUALITY_WIDTH + 100, QUALITY_HEIGHT));
     },
     1, 0.99, 0.99},
    // Depthdot's letters map at 640 x 480: pairs across two of its bands
    // of depth below the letters fit no one distance, and fewer windows
    // than half the textured ones repeat clearly in the survey. It once
    // gave "no repeat found".
    {"PamLettersColourJpeg75",
     [](const TempDir& d) {
       return fnPamstereogram(d, "-color", fnRevealMaps(SCREEN_WIDTH, SCREEN_HEIGHT)[2]);
     },
     1, 0.99, 0.99},
    // The random shapes: as with the letters, the misses border the strips
    // pamstereogram leaves unlinked beside the nearer shapes. There it also
    // leaves unlinked ground hidden from one eye, which the map shows as
    // ground: with the pattern, the windows beside such a strip once fitted
    // no distance clearly for 12 columns.
    {"PamShapesColourJpeg75",
     [](const TempDir& d) {
       return fnPamstereogram(d, "-color", fnShapesMap(SCREEN_WIDTH, SCREEN_HEIGHT));
     },
     1, 0.99, 0.99},
    {"PamShapesPatternJpeg75",
     [](const TempDir& d) {
       return fnPamstereogram(d, "-patfile pattern.ppm", fnShapesMap(SCREEN_WIDTH, SCREEN_HEIGHT));
     },
     1, 0.99, 0.99},
    // A photograph as the pattern, 384 columns wide: its patches of smooth
    // sky have no texture to match, and take the distance around them
    // (0.942 within 1 clean, 0.898 as JPEG measured; 0.831 and 0.836 when
    // they were left without one).
    {"PamPhotoPattern",
     [](const TempDir& d) { return fnPamPhoto(d, fnShapesMap(SCREEN_WIDTH, SCREEN_HEIGHT), 0); }, 1,
     0.93, 0.99},
    {"PamPhotoPatternJpeg75",
     [](const TempDir& d) { return fnPamPhoto(d, fnShapesMap(SCREEN_WIDTH, SCREEN_HEIGHT), 75); },
     1, 0.89, 0.99},
    // So wide that the survey's pass over every distance sees the far
    // plane's multiples up to 1024, and JPEG's blocks of 8 repeating.
    {"PamColourWideJpeg75",
     [](const TempDir& d) {
       return fnPamstereogram(d, "-color", fnTilesMap(8000, QUALITY_HEIGHT));
     },
     1, 0.99, 0.99},
    // A white margin, and a photo over a corner, once gave "no repeat
    // found": the blocks' windows must have texture over 85 % of them. The
    // stretches of the judge's rows find the range then.
    {"DepthdotInAMargin", [](const TempDir& d) { return fnFramed(d, "margin"); }, 0, 0.9, 0.995},
    {"DepthdotUnderAPhoto", [](const TempDir& d) { return fnFramed(d, "cover"); }, 0, 0.9, 0.995},
    // Enlarged four times its repeats run to 132 columns and its dots to
    // 4 pixels.
    {"DepthdotScaled400", [](const TempDir& d) { return fnText(d, "scale 4", 4); }, 2, 0.9, 0.99},
    {"Photo", [](const TempDir& d) { return fnNoRepeat(d, "photo"); }, 0, 0, 0},
    {"TextPage", [](const TempDir& d) { return fnNoRepeat(d, "text"); }, 0, 0, 0},
    // Large letters once gave shapes: their stems repeat about 8 pixels
    // apart over most of their texture.
    {"TextPageSans28", [](const TempDir& d) { return fnLargeText(d, "DejaVuSans", 28, 500, 400); },
     0, 0, 0},
    {"TextPageSansBold22",
     [](const TempDir& d) { return fnLargeText(d, "DejaVuSans-Bold", 22, 500, 400); }, 0, 0, 0},
};

class RevealQuality : public testing::TestWithParam<QUALITYCASE> {};

TEST_P(RevealQuality, MeetsItsBar) {
  const QUALITYCASE& c = GetParam();
  TempDir dir;
  const FIXTURE f = c.fnMake(dir);
  if (!f.strSkip.empty()) GTEST_SKIP() << f.strSkip;
  ASSERT_TRUE(f.fOk);
  const REVEALEDPIC revealed = fnRevealPicture(f.pic, REVEALOPTIONS{f.pic.ePixel, false});
  ASSERT_EQ(revealed.vD.size(), static_cast<std::size_t>(f.pic.iHeight));
  const double dGiven = fnShareGiven(revealed.vD);

  if (c.dBar == 0) {
    // The warning comes from an empty range; almost nothing may be given.
    EXPECT_EQ(revealed.range.usMinD, 0);
    EXPECT_LE(dGiven, 0.05);
    return;
  }
  long lIn = 0;
  double dShare = fnShareWithin(f.vTrue, revealed.vD, c.iTolerance, &lIn);
  if (c.fSmooth) {
    const QUALITY q = fnQuality(f.vTrue, revealed.vD);
    lIn = q.lSmooth;
    dShare = q.dSmoothNear;
  }
  const double dEdges = fnShareOnEdges(f.vTrue, revealed.vD, c.iTolerance);
  std::printf("%s: range %d..%d, %.4f of %ld pixels within %d (aim %.3f), edges %.4f, %.3f given\n",
              c.szName, revealed.range.usMinD, revealed.range.usMaxD, dShare, lIn, c.iTolerance,
              c.dAim, dEdges, dGiven);
  ASSERT_GT(lIn, 1000);
  EXPECT_GE(dShare, c.dBar);
  EXPECT_GE(dEdges, c.dEdges);
  if (f.iMarks != 0) {
    EXPECT_EQ(revealed.range.lSeperation, f.iMarks);
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RevealQuality, testing::ValuesIn(QUALITY_CASES),
                         [](const testing::TestParamInfo<QUALITYCASE>& info) {
                           return std::string(info.param.szName);
                         });

}  // namespace
