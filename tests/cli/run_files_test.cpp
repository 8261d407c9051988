// The executable's refusals and the files it leaves: failed conversions,
// names too long, a separation factor of 0, files that cannot be opened,
// and the permissions of the output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The sample map with one header byte changed.
std::string fnPatched(std::size_t uOffset, unsigned char bValue) {
  std::string strFile = fnSamplePcx();
  strFile[uOffset] = static_cast<char>(bValue);
  return strFile;
}

// The sample with the 16-bit header field at uOffset replaced.
std::string fnPatchedWord(std::size_t uOffset, int iValue) {
  std::string strFile = fnPatched(uOffset, static_cast<unsigned char>(iValue & 0xFF));
  strFile[uOffset + 1] = static_cast<char>((iValue >> 8) & 0xFF);
  return strFile;
}

struct REFUSALCASE {
  const char* szName;
  std::string strInput;
  std::string strPrinted;  // after the file line
};

void PrintTo(const REFUSALCASE& c, std::ostream* pos) { *pos << c.szName; }

const REFUSALCASE aRefusalCases[] = {
    {"EmptyFile", "", "Unexpected end of input file\n"},
    {"ShortHeader", fnSamplePcx().substr(0, 127), "Unexpected end of input file\n"},
    {"NotFlagged", fnPatched(0, 11), "File not flagged as PCX file\n"},
    {"TooManyColours", fnPatched(65, 9), "Sorry, can't handle this complex a colorset\n"},
    {"NoPlanes", fnPatched(65, 0), "Invalid PCX header\n"},
    {"LineTooShort", fnPatched(66, 4), "Invalid PCX header\n"},     // 4 bytes for 37 bits
    {"NegativeWidth", fnPatched(9, 0x80), "Invalid PCX header\n"},  // sXlr -32732
    {"TooTall", fnPatchedWord(10, 32757),
     "Sorry, can't handle an image this large\n"},  // 32758 rows
    // sYul -32768: 32773 rows, which is negative modulo 65536.
    {"WindowWrapsNegative", fnPatched(7, 0x80), "Invalid PCX header\n"},
    // The data ends before the first line, then inside the last one.
    {"NoImageData", fnSamplePcx().substr(0, 128),
     szSampleSizes + fnSpinner(0) + "\nUnexpected end of input file\n"},
    {"LastLineCut", fnSamplePcx().substr(0, fnSamplePcx().size() - 2),
     szSampleSizes + fnSpinner(SAMPLE_HEIGHT - 1) + "\nUnexpected end of input file\n"},
};

class Refusal : public ::testing::TestWithParam<REFUSALCASE> {};

// A conversion that cannot be completed ends with status 3 and leaves no
// new file and an existing output as it was.
TEST_P(Refusal, LeavesNoOutput) {
  const REFUSALCASE& c = GetParam();
  for (const bool fOutputExists : {false, true}) {
    TempDir dir;
    fnWriteFile(dir.file("IN.PCX"), c.strInput);
    if (fOutputExists) fnWriteFile(dir.file("OUT.PCX"), szOldOutput);
    const RUNRESULT run = fnRun(dir.path(), {"-o", "IN.PCX", "OUT.PCX"});
    EXPECT_EQ(run.strOut, szBanner + std::string("File IN.PCX -> file OUT.PCX\n") + c.strPrinted);
    EXPECT_EQ(run.iStatus, 3);
    if (fOutputExists) {
      EXPECT_EQ(fnListTree(dir.path()), (STRINGS{"IN.PCX", "OUT.PCX"}));
      EXPECT_EQ(fnReadFile(dir.file("OUT.PCX")), szOldOutput);
    } else {
      EXPECT_EQ(fnListTree(dir.path()), STRINGS{"IN.PCX"});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(aRefusalCases),
                         [](const ::testing::TestParamInfo<REFUSALCASE>& info) {
                           return std::string(info.param.szName);
                         });

struct LONGCASE {
  const char* szName;
  STRINGS vArgs;
  std::string strShown;  // the argument the message names
};

void PrintTo(const LONGCASE& c, std::ostream* pos) { *pos << c.szName; }

const std::string strName80 = std::string(76, 'A') + ".PCX";
const std::string strDir66 = std::string(65, 'd') + "/";

const LONGCASE aLongCases[] = {
    {"Input80", {strName80}, strName80},
    {"Input80AfterBlanks", {"  " + strName80}, "  " + strName80},
    {"InputDirectory66", {strDir66 + "X.PCX"}, strDir66 + "X.PCX"},
    {"InputDriveAndDirectory66", {"C:" + strDir66 + "X"}, "C:" + strDir66 + "X"},
    {"Output80", {"IN.PCX", strName80}, strName80},
    {"OutputDirectory66", {"-o", "IN.PCX", strDir66 + "OUT.PCX"}, strDir66 + "OUT.PCX"},
    {"BothTooLongInputNamed", {strName80, strDir66 + "OUT"}, strName80},
};

class LongName : public ::testing::TestWithParam<LONGCASE> {};

// A name that would be cut to another path is refused before any file is
// looked at.
TEST_P(LongName, IsRefused) {
  const LONGCASE& c = GetParam();
  TempDir dir;
  fnLay(dir.path(), {"IN.PCX"});
  const RUNRESULT run = fnRun(dir.path(), c.vArgs);
  EXPECT_EQ(run.strOut, szBanner + ("Error: File name too long: '" + c.strShown + "'\n"));
  EXPECT_EQ(run.iStatus, 1);
  EXPECT_EQ(fnListTree(dir.path()), STRINGS{"IN.PCX"});
}

INSTANTIATE_TEST_SUITE_P(Cases, LongName, ::testing::ValuesIn(aLongCases),
                         [](const ::testing::TestParamInfo<LONGCASE>& info) {
                           return std::string(info.param.szName);
                         });

// A factor whose low 16 bits are 0 is refused once a file name is given
// (with a help option the syntax comes first: see the help cases).
TEST(Separation, ZeroIsRefused) {
  for (const char* szOption : {"-s0", "-s", "-s65536", "/S-65536"}) {
    for (const STRINGS& vArgs :
         {STRINGS{szOption, "IN.PCX"}, STRINGS{"IN.PCX", "-s20", szOption}}) {
      TempDir dir;
      fnLay(dir.path(), {"IN.PCX"});
      const RUNRESULT run = fnRun(dir.path(), vArgs);
      EXPECT_EQ(run.strOut, std::string(szBanner) + "Error: Separation factor must not be 0\n")
          << szOption;
      EXPECT_EQ(run.iStatus, 1) << szOption;
      EXPECT_EQ(fnListTree(dir.path()), STRINGS{"IN.PCX"}) << szOption;
    }
  }
}

// A file that cannot be read from its first byte (reading /proc/self/mem
// at offset 0 fails with EIO): the message follows the file line directly,
// as no indicator has begun.
TEST(ReadFailure, InTheHeaderNeedsNoLineEnd) {
  if (access("/proc/self/mem", F_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  TempDir dir;
  ASSERT_EQ(symlink("/proc/self/mem", dir.file("MEM.PCX").c_str()), 0);
  const RUNRESULT run = fnRun(dir.path(), {"-o", "-v-", "MEM.PCX", "X.PCX"});
  EXPECT_EQ(run.strOut, std::string(szBanner) + "File MEM.PCX -> file X.PCX\n" +
                            "Error reading file 'MEM.PCX'.\n");
  EXPECT_EQ(run.iStatus, 3);
  EXPECT_EQ(fnListTree(dir.path()), STRINGS{"MEM.PCX"});
}

TEST(OpenFailure, InputIsADirectory) {
  TempDir dir;
  fnLay(dir.path(), {"IN.PCX/"});
  const RUNRESULT run = fnRun(dir.path(), {"IN"});
  EXPECT_EQ(run.strOut, std::string(szBanner) + "File IN.PCX -> file IN3D.PCX\n" +
                            "Error opening file 'IN.PCX' for input.\n");
  EXPECT_EQ(run.iStatus, 1);
  EXPECT_EQ(fnListTree(dir.path()), STRINGS{"IN.PCX/"});
}

// The temporary file cannot be made where the output's directory is missing.
TEST(OpenFailure, OutputDirectoryMissing) {
  TempDir dir;
  fnLay(dir.path(), {"IN.PCX"});
  const RUNRESULT run = fnRun(dir.path(), {"IN.PCX", "nodir/OUT"});
  EXPECT_EQ(run.strOut, std::string(szBanner) + "File IN.PCX -> file nodir/OUT.PCX\n" +
                            "Error opening file 'nodir/OUT.PCX' for output.\n");
  EXPECT_EQ(run.iStatus, 1);
  EXPECT_EQ(fnListTree(dir.path()), STRINGS{"IN.PCX"});
}

// Root passes every permission check: as root, the converter runs as user
// 65534, so the directory and the input are opened to others.
void fnOpenToOthers(const TempDir& dir) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.file("IN.PCX").c_str(), 0644), 0);
}

bool fnNotRunAsOther(const RUNRESULT& run) { return geteuid() == 0 && run.iStatus == 125; }

TEST(OpenFailure, OutputDirectoryNotWritable) {
  TempDir dir;
  fnLay(dir.path(), {"IN.PCX", "ro/"});
  fnOpenToOthers(dir);
  ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);
  if (!fnPermissionsCount(dir.file("ro")))
    GTEST_SKIP() << "permissions are not enforced for this user";
  const RUNRESULT run = fnRunUnprivileged(dir.path(), {"IN.PCX", "ro/OUT.PCX"});
  if (fnNotRunAsOther(run)) GTEST_SKIP() << "the converter cannot be run as user 65534";
  EXPECT_EQ(run.strOut, std::string(szBanner) + "File IN.PCX -> file ro/OUT.PCX\n" +
                            "Error opening file 'ro/OUT.PCX' for output.\n");
  EXPECT_EQ(run.iStatus, 1);
  EXPECT_EQ(fnListTree(dir.path()), (STRINGS{"IN.PCX", "ro/"}));
}

TEST(OpenFailure, OutputFileNotWritable) {
  TempDir dir;
  fnLay(dir.path(), {"IN.PCX"});
  fnOpenToOthers(dir);
  fnWriteFile(dir.file("OUT.PCX"), szOldOutput);
  ASSERT_EQ(chmod(dir.file("OUT.PCX").c_str(), 0444), 0);
  if (!fnPermissionsCount(dir.file("OUT.PCX")))
    GTEST_SKIP() << "permissions are not enforced for this user";
  const RUNRESULT run = fnRunUnprivileged(dir.path(), {"-o", "IN.PCX", "OUT.PCX"});
  if (fnNotRunAsOther(run)) GTEST_SKIP() << "the converter cannot be run as user 65534";
  EXPECT_EQ(run.strOut, std::string(szBanner) + "File IN.PCX -> file OUT.PCX\n" +
                            "Error opening file 'OUT.PCX' for output.\n");
  EXPECT_EQ(run.iStatus, 1);
  EXPECT_EQ(fnListTree(dir.path()), (STRINGS{"IN.PCX", "OUT.PCX"}));
  EXPECT_EQ(fnReadFile(dir.file("OUT.PCX")), szOldOutput);
}

// A writable output that the final rename could not replace is refused
// before the conversion, with the same message: in a sticky directory,
// neither the file nor the directory the user's; in a directory the user
// may not write. Only root can lay out another user's file.
TEST(OpenFailure, OutputNotReplaceable) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can lay out a file of another user";
  for (const mode_t uDirMode : {01777, 0555}) {
    SCOPED_TRACE(uDirMode == 01777 ? "sticky directory" : "directory not writable");
    TempDir dir;
    fnLay(dir.path(), {"IN.PCX"});
    fnOpenToOthers(dir);
    fnWriteFile(dir.file("OUT.PCX"), szOldOutput);
    ASSERT_EQ(chmod(dir.file("OUT.PCX").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), uDirMode), 0);
    const RUNRESULT run = fnRunUnprivileged(dir.path(), {"IN.PCX", "OUT.PCX"}, "y\n");
    if (fnNotRunAsOther(run)) GTEST_SKIP() << "the converter cannot be run as user 65534";
    EXPECT_EQ(run.strOut, std::string(szBanner) + "File IN.PCX -> file OUT.PCX\n" +
                              fnAsked("OUT.PCX", 1) + "Error opening file 'OUT.PCX' for output.\n");
    EXPECT_EQ(run.iStatus, 1);
    EXPECT_EQ(fnListTree(dir.path()), (STRINGS{"IN.PCX", "OUT.PCX"}));
    EXPECT_EQ(fnReadFile(dir.file("OUT.PCX")), szOldOutput);
  }
}

// Sets the process's umask for one scope; the converter inherits it.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t uMask) : uSaved(umask(uMask)) {}
  ~UmaskScope() { umask(uSaved); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t uSaved;
};

// A new output gets 0666 less the umask; a replaced one keeps its mode.
TEST(Permissions, OfTheOutput) {
  struct {
    mode_t uMask;
    int iOldMode;  // -1: no output before the run
    int iMode;
  } const aCases[] = {
      {027, -1, 0640},   {0, -1, 0666},     {077, -1, 0600},
      {022, 0640, 0640}, {077, 0604, 0604}, {0, 0600, 0600},
  };
  for (const auto& c : aCases) {
    TempDir dir;
    fnLay(dir.path(), {"IN.PCX"});
    if (c.iOldMode >= 0) {
      fnWriteFile(dir.file("OUT.PCX"), szOldOutput);
      ASSERT_EQ(chmod(dir.file("OUT.PCX").c_str(), static_cast<mode_t>(c.iOldMode)), 0);
    }
    RUNRESULT run;
    {
      UmaskScope scope(c.uMask);
      run = fnRun(dir.path(), {"-o", "IN.PCX", "OUT.PCX"});
    }
    EXPECT_EQ(run.iStatus, 0) << run.strOut;
    EXPECT_EQ(fnMode(dir.file("OUT.PCX")), c.iMode)
        << "umask " << std::oct << c.uMask << ", old mode " << c.iOldMode;
    EXPECT_TRUE(fnIsSampleStereogram(dir.file("OUT.PCX")));
    EXPECT_EQ(fnListTree(dir.path()), (STRINGS{"IN.PCX", "OUT.PCX"}));
  }
}

}  // namespace

namespace {

using namespace clisupport;

// An output name that is a symbolic link: the link stays, and the file it
// points to receives the stereogram, as writing through the link would.
TEST(SymbolicLink, OutputTargetIsReplaced) {
  testsupport::TempDir dir;
  fnLay(dir.path(), {"IN.PCX", "sub/"});
  testsupport::fnWriteFile(dir.file("sub/REAL.PCX"), szOldOutput);
  ASSERT_EQ(symlink("sub/REAL.PCX", dir.file("OUT.PCX").c_str()), 0);
  const testsupport::RUNRESULT run = fnRun(dir.path(), {"-o", "IN.PCX", "OUT.PCX"});
  EXPECT_EQ(run.iStatus, 0) << run.strOut;
  struct stat statLink;
  ASSERT_EQ(lstat(dir.file("OUT.PCX").c_str(), &statLink), 0);
  EXPECT_TRUE(S_ISLNK(statLink.st_mode));
  EXPECT_TRUE(fnIsSampleStereogram(dir.file("sub/REAL.PCX")));
  EXPECT_EQ(fnListTree(dir.path()),
            (std::vector<std::string>{"IN.PCX", "OUT.PCX", "sub/", "sub/REAL.PCX"}));
}

// Links that point to no file yet: no file exists, so there is no question,
// and the file at the end of the chain is created; the links stay. A
// relative link is read from the directory it stands in.
TEST(SymbolicLink, DanglingChainCreatesItsTarget) {
  for (const bool fAbsolute : {false, true}) {
    SCOPED_TRACE(fAbsolute ? "absolute" : "relative");
    testsupport::TempDir dir;
    fnLay(dir.path(), {"IN.PCX", "sub/"});
    ASSERT_EQ(symlink("sub/NEXT.PCX", dir.file("OUT.PCX").c_str()), 0);
    const std::string strEnd = fAbsolute ? dir.file("sub/REAL.PCX") : "REAL.PCX";
    ASSERT_EQ(symlink(strEnd.c_str(), dir.file("sub/NEXT.PCX").c_str()), 0);
    const testsupport::RUNRESULT run = fnRun(dir.path(), {"IN.PCX", "OUT.PCX"});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.strOut, szBanner + fnConverted("IN.PCX", "OUT.PCX"));
    EXPECT_TRUE(fnIsSampleStereogram(dir.file("sub/REAL.PCX")));
    EXPECT_EQ(fnListTree(dir.path()), (std::vector<std::string>{"IN.PCX", "OUT.PCX", "sub/",
                                                                "sub/NEXT.PCX", "sub/REAL.PCX"}));
  }
}

}  // namespace
