// The executable's guards: one file under two names, the overwrite
// question, and the order of the messages when a file cannot be opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_support.h"
#include "support/test_support.h"

namespace {

using namespace clisupport;
using testsupport::fnReadFile;
using testsupport::fnWriteFile;
using testsupport::RUNRESULT;
using testsupport::szBanner;
using testsupport::TempDir;

using STRINGS = std::vector<std::string>;

// Expected right after the banner: this refusal comes before the line that names the two files.
const char* const szSameName = "Error: Input and output file names are the same!\n";

struct SAMECASE {
  const char* szName;
  // Entries ending in / are directories, NAME=FILE is a hard link and NAME->FILE a symbolic one.
  STRINGS vLayout;
  STRINGS vArgs;
};

void PrintTo(const SAMECASE& c, std::ostream* pos) { *pos << c.szName; }

// The first five cases clash by name after completion: A becomes A.PCX, and the default output of
// ABCDEF3D is its first six characters plus 3D, thus ABCDEF3D.PCX again. With the input missing,
// the names alone must suffice. The later cases have differing names that lead to one file, so
// comparing text would miss them.
const SAMECASE aSameCases[] = {
    {"DefaultOutputIsTheInput", {"ABCDEF3D.PCX"}, {"ABCDEF3D.PCX"}},
    {"DefaultOutputIsTheCompletedInput", {"ABCDEF3D.PCX"}, {"ABCDEF3D"}},
    {"BothCompleteAlike", {"A.PCX"}, {"A", "A.PCX"}},
    {"BothCompleteAlikeLoneDot", {"A.PCX"}, {"A.", "A"}},
    {"BothCompleteAlikeInputMissing", {}, {"A", "A.PCX"}},
    // One file under two names is refused before the question and before
    // anything is opened, also with -o.
    {"DotSlash", {"IN.PCX"}, {"IN.PCX", "./IN.PCX"}},
    {"DotSlashOverwrite", {"IN.PCX"}, {"-o", "IN.PCX", "./IN.PCX"}},
    {"ThroughDotDot", {"IN.PCX", "sub/"}, {"-o", "sub/../IN.PCX", "IN.PCX"}},
    {"HardLink", {"IN.PCX", "LINK.PCX=IN.PCX"}, {"-o", "IN.PCX", "LINK.PCX"}},
    {"SymbolicLinkAsOutput", {"IN.PCX", "SYM.PCX->IN.PCX"}, {"-o", "IN.PCX", "SYM.PCX"}},
    {"SymbolicLinkAsInput", {"IN.PCX", "SYM.PCX->IN.PCX"}, {"-o", "SYM", "IN"}},
};

class SameFile : public ::testing::TestWithParam<SAMECASE> {};

TEST_P(SameFile, IsRefusedAndLeftAlone) {
  const SAMECASE& c = GetParam();
  TempDir dir;
  fnLay(dir.path(), c.vLayout);
  const STRINGS vBefore = fnListTree(dir.path());
  // The waiting y would let an overwrite go ahead, so a run that got as far as the question would
  // show it in the output or the files.
  const RUNRESULT run = fnRun(dir.path(), c.vArgs, "y\n");
  EXPECT_EQ(run.strOut, std::string(szBanner) + szSameName);
  EXPECT_EQ(run.iStatus, 1);
  EXPECT_EQ(fnListTree(dir.path()), vBefore);
  // Links are read through to their target, so every name that is not a directory must still give
  // the sample's bytes. An empty layout leaves the loop nothing to do.
  for (const std::string& strName : vBefore) {
    if (strName.back() != '/') {
      EXPECT_EQ(fnReadFile(dir.file(strName)), fnSamplePcx()) << strName;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SameFile, ::testing::ValuesIn(aSameCases),
                         [](const ::testing::TestParamInfo<SAMECASE>& info) {
                           return std::string(info.param.szName);
                         });

// Names that differ but are different files are not refused.
TEST(SameFile, OtherCaseIsAnotherFileHere) {
  // Needs a file system that tells upper from lower case. This plain TEST does not use the fixture
  // class, whose suite is registered as Cases/SameFile.
  TempDir dir;
  fnLay(dir.path(), {"in.pcx"});
  const RUNRESULT run = fnRun(dir.path(), {"in.pcx", "IN.PCX"});
  EXPECT_EQ(run.strOut, szBanner + fnConverted("in.pcx", "IN.PCX"));
  EXPECT_EQ(run.iStatus, 0);
  EXPECT_EQ(fnReadFile(dir.file("in.pcx")), fnSamplePcx());
}

struct ANSWERCASE {
  const char* szName;
  std::string strStdin;
  // How often the question is printed, the first time included.
  int iQuestions;
  int iStatus;  // 0: converted; 2: refused
};

void PrintTo(const ANSWERCASE& c, std::ostream* pos) { *pos << c.szName; }

// Input is taken word by word, and a word's first letter decides in either case: y converts, n
// refuses, others bring the question again. In "what\n?\n42 nope\n" three words are no answer, so
// the fourth question meets nope and the run ends with 2. For a lone x the second question meets
// the end of input.
const ANSWERCASE aAnswerCases[] = {
    {"Yes", "yes\n", 1, 0},
    {"OtherThenYes", "x\nyes\n", 2, 0},
    {"UpperY", "Y", 1, 0},
    {"WordBeginningWithY", "yonder\n", 1, 0},
    {"EmptyLinesAreNoAnswer", "\n\n \t\r\n  y\n", 1, 0},
    {"TwoWordsOnOneLine", "maybe yes\n", 2, 0},
    {"No", "No\n", 1, 2},
    {"LowerN", "n", 1, 2},
    {"OthersThenNope", "what\n?\n42 nope\n", 4, 2},
    {"NoBeforeYes", "n y\n", 1, 2},
    // The end of the input refuses: the question is not asked without end.
    {"EndOfInput", "", 1, 2},
    {"WhiteSpaceThenEnd", "\n \n", 1, 2},
    {"OtherThenEnd", "x", 2, 2},
};

class Answer : public ::testing::TestWithParam<ANSWERCASE> {};

TEST_P(Answer, DecidesTheOverwrite) {
  const ANSWERCASE& c = GetParam();
  TempDir dir;
  fnLay(dir.path(), {"IN.PCX"});
  fnWriteFile(dir.file("OUT.PCX"), szOldOutput);
  const RUNRESULT run = fnRun(dir.path(), {"IN.PCX", "OUT.PCX"}, c.strStdin);
  const std::string strAsked = fnAsked("OUT.PCX", c.iQuestions);
  if (c.iStatus == 0) {
    EXPECT_EQ(run.strOut, szBanner + fnConverted("IN.PCX", "OUT.PCX", szSampleSizes, strAsked));
    EXPECT_TRUE(fnIsSampleStereogram(dir.file("OUT.PCX")));
  } else {
    // The message starts with a blank as it follows the last question directly.
    EXPECT_EQ(run.strOut, szBanner + std::string("File IN.PCX -> file OUT.PCX\n") + strAsked +
                              " Operation aborted\n");
    EXPECT_EQ(fnReadFile(dir.file("OUT.PCX")), szOldOutput);
  }
  EXPECT_EQ(run.iStatus, c.iStatus);
  // Also shows that no temporary file stays behind, after a conversion or a refusal.
  EXPECT_EQ(fnListTree(dir.path()), (STRINGS{"IN.PCX", "OUT.PCX"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Answer, ::testing::ValuesIn(aAnswerCases),
                         [](const ::testing::TestParamInfo<ANSWERCASE>& info) {
                           return std::string(info.param.szName);
                         });

// -o skips the question; given twice it is off again.
TEST(Overwrite, OptionTogglesTheQuestion) {
  // Each -o flips the flag wherever it stands among the names, and letters after the first are
  // ignored: -o, -O and -oo make three flips, so no question. Counting the second o of -oo would
  // make four and bring it back.
  struct {
    STRINGS vArgs;
    bool fAsked;
  } const aCases[] = {
      {{"-o", "IN.PCX", "OUT.PCX"}, false},
      {{"IN.PCX", "OUT.PCX", "/O"}, false},
      {{"-o", "IN.PCX", "-o", "OUT.PCX"}, true},
      {{"-o", "-O", "-oo", "IN.PCX", "OUT.PCX"}, false},
  };
  for (const auto& c : aCases) {
    TempDir dir;
    fnLay(dir.path(), {"IN.PCX"});
    fnWriteFile(dir.file("OUT.PCX"), szOldOutput);
    // A refusal on standard input shows whether the question came.
    const RUNRESULT run = fnRun(dir.path(), c.vArgs, "n\n");
    if (c.fAsked) {
      EXPECT_EQ(run.strOut, szBanner + std::string("File IN.PCX -> file OUT.PCX\n") +
                                fnAsked("OUT.PCX", 1) + " Operation aborted\n");
      EXPECT_EQ(run.iStatus, 2);
      EXPECT_EQ(fnReadFile(dir.file("OUT.PCX")), szOldOutput);
    } else {
      EXPECT_EQ(run.strOut, szBanner + fnConverted("IN.PCX", "OUT.PCX"));
      EXPECT_EQ(run.iStatus, 0);
      EXPECT_TRUE(fnIsSampleStereogram(dir.file("OUT.PCX")));
    }
    EXPECT_EQ(fnListTree(dir.path()), (STRINGS{"IN.PCX", "OUT.PCX"}));
  }
}

// The question comes before the input is opened; the output stays as it was.
TEST(Overwrite, MissingInputAfterTheQuestion) {
  // The y takes the first case past the question to the missing input; -o gets there without one,
  // so both end with the same error.
  struct {
    STRINGS vArgs;
    int iQuestions;
  } const aCases[] = {
      {{"IN", "OUT.PCX"}, 1},
      {{"-o", "IN", "OUT.PCX"}, 0},
  };
  for (const auto& c : aCases) {
    TempDir dir;
    fnWriteFile(dir.file("OUT.PCX"), szOldOutput);
    const RUNRESULT run = fnRun(dir.path(), c.vArgs, "y\n");
    const std::string strAsked = c.iQuestions > 0 ? fnAsked("OUT.PCX", c.iQuestions) : "";
    EXPECT_EQ(run.strOut, szBanner + std::string("File IN.PCX -> file OUT.PCX\n") + strAsked +
                              "Error opening file 'IN.PCX' for input.\n");
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(fnListTree(dir.path()), STRINGS{"OUT.PCX"});
    EXPECT_EQ(fnReadFile(dir.file("OUT.PCX")), szOldOutput);
  }
}

// No output exists, so no question comes and no answer is supplied. IN is completed to IN.PCX with
// the default output IN3D.PCX, and the empty tree shows that the failed open left nothing behind.
TEST(Overwrite, MissingInputMakesNoOutput) {
  TempDir dir;
  const RUNRESULT run = fnRun(dir.path(), {"IN"});
  EXPECT_EQ(run.strOut, std::string(szBanner) + "File IN.PCX -> file IN3D.PCX\n" +
                            "Error opening file 'IN.PCX' for input.\n");
  EXPECT_EQ(run.iStatus, 1);
  EXPECT_TRUE(fnListTree(dir.path()).empty());
}

// A directory under the output name exists, so the question comes; it
// cannot be replaced.
TEST(Overwrite, OutputIsADirectory) {
  struct {
    STRINGS vArgs;
    std::string strStdin;
    int iQuestions;
    int iStatus;
  } const aCases[] = {
      {{"IN.PCX", "OUT.PCX"}, "y\n", 1, 1},
      {{"-o", "IN.PCX", "OUT.PCX"}, "", 0, 1},
      {{"IN.PCX", "OUT.PCX"}, "n\n", 1, 2},
  };
  for (const auto& c : aCases) {
    TempDir dir;
    fnLay(dir.path(), {"IN.PCX", "OUT.PCX/", "OUT.PCX/KEEP"});
    const RUNRESULT run = fnRun(dir.path(), c.vArgs, c.strStdin);
    const std::string strAsked = c.iQuestions > 0 ? fnAsked("OUT.PCX", c.iQuestions) : "";
    // Status 1 means the run got past the question and could not use the directory as output; 2
    // means the answer n ended it before that.
    const std::string strEnd =
        c.iStatus == 1 ? "Error opening file 'OUT.PCX' for output.\n" : " Operation aborted\n";
    EXPECT_EQ(run.strOut,
              szBanner + std::string("File IN.PCX -> file OUT.PCX\n") + strAsked + strEnd);
    EXPECT_EQ(run.iStatus, c.iStatus);
    // KEEP must survive: neither y nor -o may empty or replace the directory.
    EXPECT_EQ(fnListTree(dir.path()), (STRINGS{"IN.PCX", "OUT.PCX/", "OUT.PCX/KEEP"}));
  }
}

}  // namespace
