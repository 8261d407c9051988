// The executable's command line: the syntax text, the options as the
// conversion sees them, and the name completion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/cli_support.h"
#include "support/test_support.h"

namespace {

using namespace clisupport;
using testsupport::RUNRESULT;
using testsupport::szBanner;
using testsupport::TempDir;

using STRINGS = std::vector<std::string>;

struct HELPCASE {
  const char* szName;
  STRINGS vArgs;
};

void PrintTo(const HELPCASE& c, std::ostream* pos) { *pos << c.szName; }

const HELPCASE aHelpCases[] = {
    {"NoArgument", {}},
    {"Query", {"-?"}},
    {"QueryBeforeName", {"-?", "IN.PCX"}},
    {"TrailingQueryAfterTwoNames", {"IN.PCX", "OUT.PCX", "-?"}},
    {"TrailingSlashHAfterTwoNames", {"IN.PCX", "OUT.PCX", "/h"}},
    {"UpperHBetweenNames", {"IN.PCX", "-H", "OUT.PCX"}},
    {"HelpBeforeThreeNames", {"/?", "IN.PCX", "OUT.PCX", "C.PCX"}},
    {"OptionsOnly", {"-o", "-r", "-v-", "-s5", "-m3"}},
    {"SlashPathIsAnOption", {"/PICS/A.PCX"}},
    {"LoneDash", {"-"}},
    {"LoneSlash", {"/"}},
    {"UnknownLetter", {"-x"}},
    {"ZeroSeparationAndHelp", {"-s0", "-?", "IN.PCX"}},
    {"ZeroSeparationWithoutName", {"-s0"}},
};

class Help : public ::testing::TestWithParam<HELPCASE> {};

// The syntax text ends the run before any file is opened or made.
TEST_P(Help, ShowsTheSyntaxAndTouchesNoFile) {
  TempDir dir;
  fnLay(dir.path(), {"IN.PCX"});
  const RUNRESULT run = fnRun(dir.path(), GetParam().vArgs);
  EXPECT_EQ(run.strOut, std::string(szBanner) + szSyntaxText);
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(fnListTree(dir.path()), STRINGS{"IN.PCX"});
}

INSTANTIATE_TEST_SUITE_P(Cases, Help, ::testing::ValuesIn(aHelpCases),
                         [](const ::testing::TestParamInfo<HELPCASE>& info) {
                           return std::string(info.param.szName);
                         });

struct OPTIONCASE {
  const char* szName;
  STRINGS vArgs;
  const char* szIn;   // the input laid out, as the file line shows it
  const char* szOut;  // the output the run makes
  std::string strSizes;
  int iOutWidth = SAMPLE_OUT_WIDTH;
};

void PrintTo(const OPTIONCASE& c, std::ostream* pos) { *pos << c.szName; }

// Size lines worked out by hand for the sample map (37 x 5, 1 bit).
std::string fnSizes(const char* szOutput) {
  return std::string("Input image is 37 x 5, 1 planes, 1 bits/pixel (2 colors)\n") + szOutput +
         "\n";
}

const OPTIONCASE aOptionCases[] = {
    {"Defaults", {"IN.PCX"}, "IN.PCX", "IN3D.PCX", szSampleSizes},
    {"VerboseOff", {"-v-", "IN.PCX"}, "IN.PCX", "IN3D.PCX", ""},
    {"VerboseOffAfterName", {"IN.PCX", "/V-"}, "IN.PCX", "IN3D.PCX", ""},
    {"VerboseBackOn", {"-v-", "IN.PCX", "-v"}, "IN.PCX", "IN3D.PCX", szSampleSizes},
    {"VerboseBackOnUpper", {"-v-", "-V", "IN.PCX"}, "IN.PCX", "IN3D.PCX", szSampleSizes},
    {"VerboseBackOnPlus", {"-v-", "-v+", "IN.PCX"}, "IN.PCX", "IN3D.PCX", szSampleSizes},
    // Depth 12: separation 12 + 1 raised to 20, border 33, width 71 made even.
    {"MinDepth",
     {"-m12x", "IN.PCX"},
     "IN.PCX",
     "IN3D.PCX",
     fnSizes("Output image will be 72 x 15, seperation of 20, depth/color 12"),
     72},
    {"MinDepthNoNumber", {"-mx", "IN.PCX"}, "IN.PCX", "IN3D.PCX", szSampleSizes},
    {"MinDepthNegativeKeepsStep", {"-m-3", "IN.PCX"}, "IN.PCX", "IN3D.PCX", szSampleSizes},
    // The number as a separate argument is the input name.
    {"MinDepthNumberApart", {"-m", "5"}, "5.PCX", "53D.PCX", szSampleSizes},
    {"SepPlus",
     {"-s+30", "IN.PCX"},
     "IN.PCX",
     "IN3D.PCX",
     fnSizes("Output image will be 78 x 15, seperation of 30, depth/color 8"),
     78},
    // 70000 keeps its low 16 bits: 4464.
    {"SepWraps",
     {"-s70000", "IN.PCX"},
     "IN.PCX",
     "IN3D.PCX",
     fnSizes("Output image will be 4512 x 15, seperation of 4464, depth/color 8"),
     4512},
    {"SepLow16Bits", {"-s65556", "IN.PCX"}, "IN.PCX", "IN3D.PCX", szSampleSizes},
    // A negative factor: 37 / -5 = -7, raised to 8 + 1; border 18.
    {"SepNegative",
     {"-s-5", "IN.PCX"},
     "IN.PCX",
     "IN3D.PCX",
     fnSizes("Output image will be 56 x 15, seperation of 9, depth/color 8"),
     56},
    {"SepLaterWins",
     {"-s0", "IN.PCX", "-s40"},
     "IN.PCX",
     "IN3D.PCX",
     fnSizes("Output image will be 88 x 15, seperation of 40, depth/color 8"),
     88},
    {"SlashAndUpperCase",
     {"/S30", "/M12", "IN.PCX"},
     "IN.PCX",
     "IN3D.PCX",
     fnSizes("Output image will be 82 x 15, seperation of 30, depth/color 12"),
     82},
    {"UnknownOptionsIgnored",
     {"-x", "-", "IN.PCX", "/", "/PICS/A.PCX"},
     "IN.PCX",
     "IN3D.PCX",
     szSampleSizes},
    {"ThirdNameIgnored", {"IN.PCX", "OUT.PCX", "C.PCX"}, "IN.PCX", "OUT.PCX", szSampleSizes},
};

class Options : public ::testing::TestWithParam<OPTIONCASE> {};

TEST_P(Options, ReachTheConversion) {
  const OPTIONCASE& c = GetParam();
  TempDir dir;
  fnLay(dir.path(), {c.szIn});
  const RUNRESULT run = fnRun(dir.path(), c.vArgs);
  EXPECT_EQ(run.strOut, szBanner + fnConverted(c.szIn, c.szOut, c.strSizes));
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(fnListTree(dir.path()), (STRINGS{c.szIn, c.szOut}));
  EXPECT_TRUE(fnIsSampleStereogram(dir.file(c.szOut), c.iOutWidth))
      << "no full stereogram in " << c.szOut;
}

INSTANTIATE_TEST_SUITE_P(Cases, Options, ::testing::ValuesIn(aOptionCases),
                         [](const ::testing::TestParamInfo<OPTIONCASE>& info) {
                           return std::string(info.param.szName);
                         });

// Reverse depth shows in the repeat of the lines: the sample's colour 1
// repeats every 20 + 1 - 8 = 13 columns, with reverse every 20 + 1 + 8.
TEST(Options, ReverseTogglesTheRepeatDistance) {
  struct {
    STRINGS vArgs;
    int iPeriod;
  } const aCases[] = {
      {{"IN.PCX"}, 13},
      {{"-r", "IN.PCX"}, 29},
      {{"IN.PCX", "-R"}, 29},
      {{"-r", "IN.PCX", "/r"}, 13},  // twice: off again
      {{"-r", "-r", "-R", "IN.PCX"}, 29},
  };
  for (const auto& c : aCases) {
    TempDir dir;
    fnLay(dir.path(), {"IN.PCX"});
    const RUNRESULT run = fnRun(dir.path(), c.vArgs);
    ASSERT_EQ(run.iStatus, 0) << run.strOut;
    EXPECT_TRUE(fnImageRepeats(dir.file("IN3D.PCX"), SAMPLE_BORDER, c.iPeriod))
        << "args " << c.vArgs.size() << ", period " << c.iPeriod;
    EXPECT_FALSE(fnImageRepeats(dir.file("IN3D.PCX"), SAMPLE_BORDER, 42 - c.iPeriod))
        << "args " << c.vArgs.size() << ", period " << c.iPeriod;
  }
}

struct NAMECASE {
  const char* szName;
  STRINGS vLayout;  // what stands in the directory before the run
  STRINGS vArgs;
  std::string strIn;  // the completed names
  std::string strOut;
  STRINGS vAfter;  // the directory tree after the run
};

void PrintTo(const NAMECASE& c, std::ostream* pos) { *pos << c.szName; }

// A directory of 64 characters behind a drive: the longest name that fits.
const std::string strLongDir = "C:" + std::string(64, 'd') + "/";

const NAMECASE aNameCases[] = {
    {"NoExtension", {"PIC.PCX"}, {"PIC"}, "PIC.PCX", "PIC3D.PCX", {"PIC.PCX", "PIC3D.PCX"}},
    {"LoneDot", {"PIC.PCX"}, {"PIC."}, "PIC.PCX", "PIC3D.PCX", {"PIC.PCX", "PIC3D.PCX"}},
    {"OneLetterExtension", {"PIC.P"}, {"PIC.P"}, "PIC.P", "PIC3D.PCX", {"PIC.P", "PIC3D.PCX"}},
    {"OtherExtension", {"PIC.GIF"}, {"PIC.GIF"}, "PIC.GIF", "PIC3D.PCX", {"PIC.GIF", "PIC3D.PCX"}},
    {"NameCutTo8",
     {"MOUNTAIN.PCX"},
     {"MOUNTAINS.PCX"},
     "MOUNTAIN.PCX",
     "MOUNTA3D.PCX",
     {"MOUNTA3D.PCX", "MOUNTAIN.PCX"}},
    {"ExtensionCutTo4",
     {"PICTURE.JPE"},
     {"PICTURE.JPEG"},
     "PICTURE.JPE",
     "PICTUR3D.PCX",
     {"PICTUR3D.PCX", "PICTURE.JPE"}},
    {"LowerCaseKept", {"face.PCX"}, {"face"}, "face.PCX", "face3D.PCX", {"face.PCX", "face3D.PCX"}},
    {"LeadingBlanks", {"PIC.PCX"}, {"  PIC"}, "PIC.PCX", "PIC3D.PCX", {"PIC.PCX", "PIC3D.PCX"}},
    {"WildcardCharacters",
     {"A*B?.PCX"},
     {"A*B?"},
     "A*B?.PCX",
     "A*B?3D.PCX",
     {"A*B?.PCX", "A*B?3D.PCX"}},
    // The default output goes to the current directory, wherever the input is.
    {"InputInDirectory",
     {"sub/", "sub/FACE.PCX"},
     {"sub/FACE.PCX"},
     "sub/FACE.PCX",
     "FACE3D.PCX",
     {"FACE3D.PCX", "sub/", "sub/FACE.PCX"}},
    {"InputInDirectoryCompleted",
     {"sub/", "sub/FACE.PCX"},
     {"sub/FACE"},
     "sub/FACE.PCX",
     "FACE3D.PCX",
     {"FACE3D.PCX", "sub/", "sub/FACE.PCX"}},
    {"DotDirectory", {"PIC.PCX"}, {"./PIC"}, "./PIC.PCX", "PIC3D.PCX", {"PIC.PCX", "PIC3D.PCX"}},
    {"OutputCompleted", {"A.PCX"}, {"A", "B"}, "A.PCX", "B.PCX", {"A.PCX", "B.PCX"}},
    {"OutputExtensionKept", {"A.PCX"}, {"A", "B.OUT"}, "A.PCX", "B.OUT", {"A.PCX", "B.OUT"}},
    {"OutputCut",
     {"A.PCX"},
     {"A", "LONGOUTPUT.PCXX"},
     "A.PCX",
     "LONGOUTP.PCX",
     {"A.PCX", "LONGOUTP.PCX"}},
    {"OutputInDirectory",
     {"A.PCX", "sub/"},
     {"A", "sub/B"},
     "A.PCX",
     "sub/B.PCX",
     {"A.PCX", "sub/", "sub/B.PCX"}},
    {"ThirdNameIgnored",
     {"A.PCX", "C.PCX"},
     {"A", "B", "C"},
     "A.PCX",
     "B.PCX",
     {"A.PCX", "B.PCX", "C.PCX"}},
    // 2 + 65 + 8 + 4 = 79 characters: no cut, no refusal.
    {"LongestName",
     {strLongDir, strLongDir + "ABCDEFGH.PCX"},
     {"   " + strLongDir + "ABCDEFGH"},
     strLongDir + "ABCDEFGH.PCX",
     "ABCDEF3D.PCX",
     {"ABCDEF3D.PCX", strLongDir, strLongDir + "ABCDEFGH.PCX"}},
};

class Names : public ::testing::TestWithParam<NAMECASE> {};

TEST_P(Names, AreCompletedAndUsed) {
  const NAMECASE& c = GetParam();
  TempDir dir;
  fnLay(dir.path(), c.vLayout);
  const RUNRESULT run = fnRun(dir.path(), c.vArgs);
  EXPECT_EQ(run.strOut, szBanner + fnConverted(c.strIn, c.strOut));
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(fnListTree(dir.path()), c.vAfter);
  EXPECT_TRUE(fnIsSampleStereogram(dir.file(c.strOut))) << "no full stereogram in " << c.strOut;
}

INSTANTIATE_TEST_SUITE_P(Cases, Names, ::testing::ValuesIn(aNameCases),
                         [](const ::testing::TestParamInfo<NAMECASE>& info) {
                           return std::string(info.param.szName);
                         });

// What a run without arguments prints when the program is called szSelf:
// the banner and the syntax text, both with that name.
std::string fnSyntaxOf(const std::string& strSelf) {
  std::string strSyntax = szSyntaxText;
  strSyntax.replace(strSyntax.find("DEPTHDOT"), 8, strSelf);
  return strSelf + " - PCX file to Random Dot Stereograph, V2.00p , 10/17/93\n" + strSyntax;
}

// The banner names the program from the last part of its path, upper-cased
// and without extension, however long the path is.
TEST(Banner, NamesTheProgramFromItsFileName) {
  TempDir dir;
  const std::string strDeep = dir.file(std::string(90, 'p'));
  ASSERT_EQ(mkdir(strDeep.c_str(), 0755), 0);
  for (const char* szCopy : {"depthdot", "dots.exe", "Any.Long.Name"}) {
    const std::string strExe = strDeep + "/" + szCopy;
    testsupport::fnWriteFile(strExe, testsupport::fnReadFile(DEPTHDOT_EXE));
    ASSERT_EQ(chmod(strExe.c_str(), 0755), 0);
  }
  struct {
    const char* szCommand;
    const char* szSelf;
  } const aCases[] = {
      {"depthdot", "DEPTHDOT"},
      {"dots.exe", "DOTS"},
      {"Any.Long.Name", "ANY.LONG"},  // the last dot begins the extension
  };
  for (const auto& c : aCases) {
    const RUNRESULT run = testsupport::fnRunShell("cd '" + dir.path() + "' && '" + strDeep + "/" +
                                                  c.szCommand + "' 2>&1 </dev/null");
    EXPECT_EQ(run.strOut, fnSyntaxOf(c.szSelf));
    EXPECT_EQ(run.iStatus, 0);
  }
}

// The banner's name is the name part of the path's last component alone,
// not of the path's first 80 characters as the split of a file name would
// take them: a program's path is often longer, and its name then cut.
struct SELFCASE {
  const char* szName;
  std::string strArgv0;
  const char* szSelf;
};

void PrintTo(const SELFCASE& c, std::ostream* pos) { *pos << c.szName; }

const SELFCASE aSelfCases[] = {
    {"NoDirectory", "depthdot", "DEPTHDOT"},  // as found on PATH
    // The first 80 characters end in "/p": the split of them gives P.
    {"EightyCharacters", std::string(78, 'd') + "/prog", "PROG"},
    {"LongPath", "/usr/local/" + std::string(200, 'x') + "/bin/dots.exe", "DOTS"},
    {"Backslashes", "C:\\TOOLS\\DOTS.EXE", "DOTS"},
    {"DriveOnly", "C:DOTS.EXE", "DOTS"},
    {"Blanks", "my tools/dot prog", "DOT PROG"},
    {"LeadingBlanks", "  prog", "PROG"},
    {"DotInDirectory", "tools.d/prog", "PROG"},
    {"LastDotBeginsTheExtension", "./Any.Long.Name", "ANY.LONG"},
    {"TrailingDot", "bin/depthdot.", "DEPTHDOT"},
    {"CutToEight", "bin/stereogramdots", "STEREOGR"},
    {"OnlyAnExtension", "tools/.hidden", ""},  // the dot at the start begins the extension
    {"EndsInASeparator", "bin/", ""},
    {"Empty", "", ""},
};

class BannerName : public ::testing::TestWithParam<SELFCASE> {};

TEST_P(BannerName, IsTheNamePartOfTheLastComponent) {
  const SELFCASE& c = GetParam();
  TempDir dir;
  testsupport::RUNSETUP setup;
  setup.szArgv0 = c.strArgv0.c_str();
  const RUNRESULT run = testsupport::fnRunExecutableWith(DEPTHDOT_EXE, dir.path(), {}, "", setup);
  EXPECT_EQ(run.strOut, fnSyntaxOf(c.szSelf));
  EXPECT_EQ(run.iStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BannerName, ::testing::ValuesIn(aSelfCases),
                         [](const ::testing::TestParamInfo<SELFCASE>& info) {
                           return std::string(info.param.szName);
                         });

}  // namespace
