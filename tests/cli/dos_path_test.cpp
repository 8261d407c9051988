/*
 * Checks how a DOS-style path is cut into drive, directory, name and extension, and how text is
 * put in upper case. A table of paths goes through dos::_splitpath, which cuts the parts to the
 * size of its buffers, while separate tests take the parts from dos::fnSplitPathParts before that
 * cut. Both look at no more than 80 characters, counted after leading blanks, so a long path loses
 * its tail either way.
 */
#include "cli/dos_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct SPLITCASE {
  const char* szName;
  std::string strPath;
  const char* szDrive;
  std::string strDir;
  const char* szFName;
  const char* szExt;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SPLITCASE; without it a failure would show the parameter as raw bytes.
void PrintTo(const SPLITCASE& c, std::ostream* pos) {
  *pos << c.szName << ": \"" << c.strPath << '"';
}

// Both strings must stay above the table, which reads them during its own initialisation. 70
// characters exceed the 65 kept of a directory yet fit the window; 78 plus "/B" fill the window
// exactly.
const std::string strDir70(70, 'd');
const std::string strA78(78, 'a');

// In DirectoryCutTo65 the path has 2 + 70 + 1 + 5 = 78 characters, so name and extension survive
// although the directory is cut. In WindowCutsExtension, 77 letters leave room for just ".PC".
const SPLITCASE aSplitCases[] = {
    {"Plain", "PIC.PCX", "", "", "PIC", ".PCX"},
    {"LeadingBlanks", "   PIC.PCX", "", "", "PIC", ".PCX"},
    {"TabIsNoBlank", "\tPIC.PCX", "", "", "\tPIC", ".PCX"},
    {"Backslashes", "C:\\IMAGES\\FACE.PCX", "C:", "\\IMAGES\\", "FACE", ".PCX"},
    {"Slashes", "C:/IMAGES/FACE.PCX", "C:", "/IMAGES/", "FACE", ".PCX"},
    {"MixedSeparators", "a/b\\c/d.x", "", "a/b\\c/", "d", ".x"},
    {"DriveThenName", "C:FACE.PCX", "C:", "", "FACE", ".PCX"},
    {"DriveAlone", "C:", "C:", "", "", ""},
    {"ColonElsewhere", "A:B:C.PCX", "A:", "", "B:C", ".PCX"},
    {"ColonThirdIsNoDrive", "AB:C.PCX", "", "", "AB:C", ".PCX"},
    {"ColonFirstIsNoDrive", ":A.PCX", "", "", ":A", ".PCX"},
    {"DotAlone", ".", "", ".", "", ""},
    {"DotDotAlone", "..", "", "..", "", ""},
    {"DotAfterSeparator", "sub/.", "", "sub/.", "", ""},
    {"DotDotAfterBackslash", "sub\\..", "", "sub\\..", "", ""},
    {"DotDotAfterDrive", "C:..", "C:", "..", "", ""},
    {"ThreeDotsIsAFile", "...", "", "", "..", "."},
    {"OnlyExtension", "sub/.PCX", "", "sub/", "", ".PCX"},
    {"LastDotStartsExtension", "a.b.c", "", "", "a.b", ".c"},
    {"DotInDirectoryOnly", "dir.d/NAME", "", "dir.d/", "NAME", ""},
    {"DirectoryOnly", "dir.d/", "", "dir.d/", "", ""},
    {"TrailingDot", "PIC.", "", "", "PIC", "."},
    {"NameCutTo8", "MOUNTAINS.PCX", "", "", "MOUNTAIN", ".PCX"},
    {"ExtensionCutTo4", "PICTURE.JPEG", "", "", "PICTURE", ".JPE"},
    {"WildcardsAreOrdinary", "A?B*.P*", "", "", "A?B*", ".P*"},
    {"WildcardsOnly", "*.?", "", "", "*", ".?"},
    {"DirectoryCutTo65", "C:" + strDir70 + "/X.PCX", "C:", std::string(65, 'd'), "X", ".PCX"},
    // Only 80 characters are looked at: ".PCX" falls outside the window.
    {"WindowOf80", strA78 + "/B.PCX", "", strA78.substr(0, 65), "B", ""},
    {"WindowStartsAfterBlanks", "  " + strA78 + "/B.PCX", "", strA78.substr(0, 65), "B", ""},
    {"WindowCutsExtension", std::string(77, 'n') + ".PCX", "", "", "nnnnnnnn", ".PC"},
    {"Empty", "", "", "", "", ""},
};

class SplitPath : public ::testing::TestWithParam<SPLITCASE> {};

TEST_P(SplitPath, GivesTheCutParts) {
  const SPLITCASE& c = GetParam();
  // Filled with a marker so that a missing terminator shows.
  char szDrive[dos::DOS_MAX_DRIVE];
  char szDir[dos::DOS_MAX_DIR];
  char szFName[dos::DOS_MAX_FNAME];
  char szExt[dos::DOS_MAX_EXT];
  std::memset(szDrive, '#', sizeof szDrive);
  std::memset(szDir, '#', sizeof szDir);
  std::memset(szFName, '#', sizeof szFName);
  std::memset(szExt, '#', sizeof szExt);
  dos::_splitpath(c.strPath.c_str(), szDrive, szDir, szFName, szExt);
  EXPECT_STREQ(szDrive, c.szDrive);
  EXPECT_EQ(std::string(szDir), c.strDir);
  EXPECT_STREQ(szFName, c.szFName);
  EXPECT_STREQ(szExt, c.szExt);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitPath, ::testing::ValuesIn(aSplitCases),
                         [](const ::testing::TestParamInfo<SPLITCASE>& info) {
                           // The name becomes part of the test's name, so each row needs a
                           // different one, made of letters, digits and underscores.
                           return std::string(info.param.szName);
                         });

// The uncut parts are what the length checks of the front end look at.
TEST(SplitPathParts, KeepsPartsUncutWithinTheWindow) {
  // After the two blanks 74 characters remain, inside the window, so the directory of 71 comes
  // back whole.
  const std::string strPath = "  C:" + strDir70 + "/X";
  const dos::PATHPARTS parts = dos::fnSplitPathParts(strPath.c_str());
  EXPECT_EQ(parts.svDrive, "C:");
  EXPECT_EQ(parts.svDir, strDir70 + "/");
  EXPECT_EQ(parts.svName, "X");
  EXPECT_EQ(parts.svExt, "");

  const dos::PATHPARTS partsName = dos::fnSplitPathParts("LONGERNAME.JPEGXL");
  EXPECT_EQ(partsName.svName, "LONGERNAME");
  EXPECT_EQ(partsName.svExt, ".JPEGXL");

  // The directory takes 79 characters and "B" is the 80th, which leaves the extension empty.
  const std::string strLong = strA78 + "/B.PCX";
  const dos::PATHPARTS partsLong = dos::fnSplitPathParts(strLong.c_str());
  EXPECT_EQ(partsLong.svDir.size(), 79u);
  EXPECT_EQ(partsLong.svName, "B");
  EXPECT_EQ(partsLong.svExt, "");
}

TEST(SplitPathParts, DotComponentsBelongToTheDirectory) {
  for (const char* szPath : {"C:sub\\..", "./.", "/.."}) {
    const dos::PATHPARTS parts = dos::fnSplitPathParts(szPath);
    const std::string strPath = szPath;
    // Drive and directory joined must give back the whole path, so no character is lost or moved
    // to the name.
    EXPECT_EQ(std::string(parts.svDrive) + std::string(parts.svDir), strPath) << szPath;
    EXPECT_TRUE(parts.svName.empty()) << szPath;
    EXPECT_TRUE(parts.svExt.empty()) << szPath;
  }
}

TEST(Strupr, ChangesOnlyTheLettersAToZ) {
  struct {
    const char* szIn;
    const char* szOut;
  } const aCases[] = {
      {"", ""},
      {"face3d.pcx", "FACE3D.PCX"},
      {"MiXeD cAsE", "MIXED CASE"},
      {"`az{ @AZ[", "`AZ{ @AZ["},  // the neighbours of both alphabets stay
      {"y\xe4\xfc", "Y\xe4\xfc"},  // bytes beyond ASCII stay
  };
  for (const auto& c : aCases) {
    // strupr changes its argument in place, so each literal is first copied to a writable buffer;
    // a new input may have at most 31 characters.
    char szBuf[32];
    std::strcpy(szBuf, c.szIn);
    // Compares addresses, not text: the call must return the buffer it was given. It also does the
    // conversion that the next check reads.
    EXPECT_EQ(dos::strupr(szBuf), szBuf);
    EXPECT_STREQ(szBuf, c.szOut) << c.szIn;
  }
}

}  // namespace
