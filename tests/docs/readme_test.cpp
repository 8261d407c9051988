// The README's batch recipe, taken from the README itself and run by the
// shell on the six map names it shows: each gives its stereogram.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

#ifndef MKDEPTH_EXE
#error "MKDEPTH_EXE must name the sample depth map maker"
#endif

namespace {

// The shell block of the README that starts with szFirstLine, its indent
// taken off; "" when there is none.
std::string fnReadmeBlock(const std::string& strReadme, const std::string& strFirstLine) {
  const std::size_t uFirst = strReadme.find(strFirstLine);
  if (uFirst == std::string::npos) return "";
  const std::size_t uLineStart = strReadme.rfind('\n', uFirst) + 1;
  const std::string strIndent = strReadme.substr(uLineStart, uFirst - uLineStart);
  const std::size_t uEnd = strReadme.find(strIndent + "```", uFirst);
  if (uEnd == std::string::npos) return "";
  std::string strBlock;
  std::size_t uLine = uLineStart;
  while (uLine < uEnd) {
    const std::size_t uNext = strReadme.find('\n', uLine) + 1;
    strBlock += strReadme.substr(uLine + strIndent.size(), uNext - uLine - strIndent.size());
    uLine = uNext;
  }
  return strBlock;
}

std::string fnDirName(const std::string& strPath) { return strPath.substr(0, strPath.rfind('/')); }

TEST(Readme, BatchRecipeWorksOnTheNamesItShows) {
  const std::string strBlock = fnReadmeBlock(
      testsupport::fnReadFile(std::string(DEPTHDOT_SOURCE_DIR) + "/README.md"), "mkdir -p stereo");
  ASSERT_NE(strBlock, "");
  const std::vector<std::string> vNames = {
      "mountain", "mountain 2", "sphere7", "sphere73", "a very long name for a depth map", "dome"};
  testsupport::TempDir dir;
  ASSERT_EQ(testsupport::fnRunShell("mkdir '" + dir.file("maps") + "'").iStatus, 0);
  for (const std::string& strName : vNames) {
    ASSERT_EQ(testsupport::fnRunExecutable(MKDEPTH_EXE, dir.path(),
                                           {"hemisphere", "maps/" + strName + ".png", "90", "40"})
                  .iStatus,
              0);
  }
  testsupport::fnWriteFile(dir.file("batch.sh"), strBlock);
  const testsupport::RUNRESULT run =
      testsupport::fnRunShell("cd '" + dir.path() + "' && PATH='" + fnDirName(DEPTHMAP_EXE) + ":" +
                              fnDirName(DEPTHDOT_EXE) + "':\"$PATH\" sh batch.sh 2>&1");
  EXPECT_EQ(run.iStatus, 0) << run.strOut;
  EXPECT_EQ(run.strOut, "");
  for (const std::string& strName : vNames) {
    // A PNG of one bit a pixel, grey: the signature and IHDR's depth and
    // colour type.
    const std::string strPng = testsupport::fnReadFile(dir.file("stereo/" + strName + ".png"));
    ASSERT_GT(strPng.size(), 26u) << strName;
    EXPECT_EQ(strPng.substr(0, 8), "\x89PNG\r\n\x1a\n") << strName;
    EXPECT_EQ(strPng[24], 1) << strName;
    EXPECT_EQ(strPng[25], 0) << strName;
  }
}

}  // namespace
