// The README's pictures under docs/ are what the demo's steps make today:
// each is made again here and compared pixel by pixel, read by Pillow, so a
// change of output cannot leave them behind. depthdot's two stereograms
// were made with the clock reading DOCS_CLOCK, depthmap's box pictures
// with --seed 1, so their dots are known.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/depthmap_support.h"
#include "support/test_support.h"

#ifndef MKDEPTH_EXE
#error "MKDEPTH_EXE must name the sample depth map maker"
#endif

namespace {

// 1993-10-04 00:00:00 UTC.
constexpr std::time_t DOCS_CLOCK = 749692800;

std::string fnDocsPicture(const std::string& strName) {
  return std::string(DEPTHDOT_SOURCE_DIR) + "/docs/" + strName;
}

// "same" when the two pictures have the same size and the same grey at
// every pixel, as Pillow reads them; otherwise what differs.
std::string fnComparePictures(const std::string& strPython, const std::string& strMade,
                              const std::string& strKept) {
  std::vector<std::vector<int>> vMade;
  std::vector<std::vector<int>> vKept;
  if (!testsupport::fnPillowPixels(strPython, strMade, "L", &vMade)) return "unreadable made";
  if (!testsupport::fnPillowPixels(strPython, strKept, "L", &vKept)) return "unreadable kept";
  if (vMade.size() != vKept.size() || (!vMade.empty() && vMade[0].size() != vKept[0].size())) {
    return "sizes differ";
  }
  std::size_t uDiffer = 0;
  for (std::size_t uY = 0; uY < vMade.size(); ++uY) {
    for (std::size_t uX = 0; uX < vMade[uY].size(); ++uX) uDiffer += vMade[uY][uX] != vKept[uY][uX];
  }
  return uDiffer == 0 ? "same" : std::to_string(uDiffer) + " pixels differ";
}

struct DOCSCASE {
  const char* szKind;        // mkdepth's map
  const char* szDepthMap;    // docs/ picture of the 16-level map, or nullptr
  const char* szStereogram;  // docs/ picture of its stereogram
  const char* szRevealed;    // docs/ picture of the stereogram revealed, or nullptr
};

class DocsPictures : public ::testing::TestWithParam<DOCSCASE> {};

TEST_P(DocsPictures, AreWhatTheDemoMakes) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  const DOCSCASE& c = GetParam();
  testsupport::TempDir dir;
  ASSERT_EQ(testsupport::fnRunExecutable(MKDEPTH_EXE, dir.path(), {c.szKind, "MAP.png"}).iStatus,
            0);
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"pcx", "MAP.png", "MAP.PCX"}).iStatus, 0);
  if (c.szDepthMap != nullptr) {
    ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"png", "MAP.PCX", "MAP-16.png"}).iStatus, 0);
    EXPECT_EQ(fnComparePictures(strPython, dir.file("MAP-16.png"), fnDocsPicture(c.szDepthMap)),
              "same");
  }

  testsupport::GLOBALSGUARD guard;
  const testsupport::CONVERTED conv =
      testsupport::fnConvertInProcess(testsupport::fnReadFile(dir.file("MAP.PCX")), DOCS_CLOCK);
  ASSERT_EQ(conv.result, CONV_DONE);
  testsupport::fnWriteFile(dir.file("MAP3D.PCX"), conv.strFile);
  ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"png", "MAP3D.PCX", "MAP3D.png"}).iStatus, 0);
  EXPECT_EQ(fnComparePictures(strPython, dir.file("MAP3D.png"), fnDocsPicture(c.szStereogram)),
            "same");

  if (c.szRevealed != nullptr) {
    ASSERT_EQ(dmsupport::fnRunDepthmap(dir.path(), {"reveal", "MAP3D.PCX", "REVEALED.png"}).iStatus,
              0);
    EXPECT_EQ(fnComparePictures(strPython, dir.file("REVEALED.png"), fnDocsPicture(c.szRevealed)),
              "same");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readme, DocsPictures,
    ::testing::Values(DOCSCASE{"hemisphere", "depthmap.png", "stereogram.png", nullptr},
                      DOCSCASE{"word", nullptr, "word-stereogram.png", "word-revealed.png"}),
    [](const ::testing::TestParamInfo<DOCSCASE>& info) { return std::string(info.param.szKind); });

// The README's box, classic beside new: depthmap stereogram's two pictures
// of mkdepth's box at the demo's seed and size.
TEST(Readme, BoxClassicAndNewAreWhatTheDemoMakes) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  testsupport::TempDir dir;
  ASSERT_EQ(testsupport::fnRunExecutable(MKDEPTH_EXE, dir.path(), {"box", "BOX.png", "480", "240"})
                .iStatus,
            0);
  ASSERT_EQ(dmsupport::fnRunDepthmap(
                dir.path(), {"stereogram", "--classic", "--seed", "1", "BOX.png", "CLASSIC.png"})
                .iStatus,
            0);
  ASSERT_EQ(
      dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "--seed", "1", "BOX.png", "NEW.png"})
          .iStatus,
      0);
  EXPECT_EQ(fnComparePictures(strPython, dir.file("CLASSIC.png"), fnDocsPicture("box-classic.png")),
            "same");
  EXPECT_EQ(fnComparePictures(strPython, dir.file("NEW.png"), fnDocsPicture("box-new.png")),
            "same");
}

// The README's textured stereogram: pamstereogram's, of the word map with
// a pattern of fine colour noise, kept as JPEG quality 75.
TEST(Readme, TexturedJpegRevealsAsShown) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  testsupport::TempDir dir;
  testsupport::fnWriteFile(dir.file("ST.jpg"),
                           testsupport::fnReadFile(fnDocsPicture("textured-stereogram.jpg")));
  const testsupport::RUNRESULT run =
      dmsupport::fnRunDepthmap(dir.path(), {"reveal", "ST.jpg", "REVEALED.png"});
  ASSERT_EQ(run.iStatus, 0) << run.strErr;
  EXPECT_EQ(run.strErr, "");
  EXPECT_EQ(fnComparePictures(strPython, dir.file("REVEALED.png"),
                              fnDocsPicture("textured-revealed.png")),
            "same");
}

}  // namespace
