// Faults of the environment through the real executable: a file size limit
// while writing, outputs that cannot be opened, standard input that ends at
// the overwrite question, and a signal in the middle of a conversion. None
// of them may damage an existing output or leave a new file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/hardening_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

const char* const szOldOutput = "an earlier output, not to be touched\n";
const std::vector<std::string> vInAndOut = {"in.pcx", "out.pcx"};

// A 1-bit depth map of random dots: its stereogram does not compress, so
// it is about 20 kB.
std::string fnNoisyPcx() {
  std::mt19937 rng(5);
  return fnMakePcx(
      fnPatternMap(403, 300, 1, 1, [&](int, int) { return static_cast<int>(rng() & 1); }));
}

// The widest 1-bit map, 20000 rows of one coded line repeated: a small file
// whose conversion writes some 80 MB and takes seconds.
std::string fnLongPcx() {
  DEPTHMAP map;
  map.iWidth = 31191;
  map.iHeight = 1;
  std::vector<int> vRow(static_cast<std::size_t>(map.iWidth));
  for (std::size_t u = 0; u < vRow.size(); ++u) vRow[u] = (u / 97) % 2 == 0 ? 1 : 0;
  map.vRows.push_back(vRow);
  const std::string strOne = fnMakePcx(map);
  const int iRows = 20000;
  std::string strFile = strOne.substr(0, 128);
  strFile[10] = static_cast<char>((iRows - 1) & 0xFF);
  strFile[11] = static_cast<char>((iRows - 1) >> 8);
  for (int i = 0; i < iRows; ++i) strFile += strOne.substr(128);
  return strFile;
}

bool fnEndsWith(const std::string& str, const std::string& strEnd) {
  return str.size() >= strEnd.size() &&
         str.compare(str.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

TEST(HardeningWriteLimit, StopsWithItsMessageAndKeepsTheOldOutput) {
  const std::string strIn = fnNoisyPcx();
  for (const bool fExisting : {true, false}) {
    SCOPED_TRACE(fExisting ? "over an existing output" : "with no output yet");
    TempDir dir;
    fnWriteFile(dir.file("in.pcx"), strIn);
    if (fExisting) fnWriteFile(dir.file("out.pcx"), szOldOutput);
    hardening::RUNFAULTS faults;
    faults.lFileSizeLimit = 4096;
    const hardening::FAULTRUN result =
        hardening::fnRunFaulted(dir.path(), {"-v-", "-o", "in.pcx", "out.pcx"}, faults);
    EXPECT_EQ(result.run.iStatus, 3);
    EXPECT_TRUE(fnEndsWith(result.run.strOut, "\nError writing file 'out.pcx'.\n"))
        << result.run.strOut;
    EXPECT_EQ(fnListDir(dir.path()), fExisting ? vInAndOut : std::vector<std::string>{"in.pcx"});
    if (fExisting) {
      EXPECT_EQ(fnReadFile(dir.file("out.pcx")), szOldOutput);
    }
  }
}

struct OPENCASE {
  const char* szName;
  const char* szOutput;
  std::function<void(const TempDir&)> fnLay;  // makes the output what it is
  bool fNeedsUser;                            // root could write anyway: run as nobody
};

void PrintTo(const OPENCASE& c, std::ostream* pOut) { *pOut << c.szName; }

const OPENCASE aOpenCases[] = {
    {"Directory", "out.pcx", [](const TempDir& dir) { mkdir(dir.file("out.pcx").c_str(), 0755); },
     false},
    {"Device", "null.pcx",
     [](const TempDir& dir) { EXPECT_EQ(symlink("/dev/null", dir.file("null.pcx").c_str()), 0); },
     false},
    // Opening a FIFO for writing would wait for a reader.
    {"Fifo", "fifo.pcx", [](const TempDir& dir) { mkfifo(dir.file("fifo.pcx").c_str(), 0644); },
     false},
    {"ReadOnlyDirectory", "ro/out.pcx",
     [](const TempDir& dir) {
       chmod(dir.path().c_str(), 0755);
       mkdir(dir.file("ro").c_str(), 0555);
     },
     true},
    {"ReadOnlyFile", "out.pcx",
     [](const TempDir& dir) {
       chmod(dir.path().c_str(), 0777);
       fnWriteFile(dir.file("out.pcx"), szOldOutput);
       chmod(dir.file("out.pcx").c_str(), 0444);
     },
     true},
};

class HardeningOutputOpen : public testing::TestWithParam<OPENCASE> {};

TEST_P(HardeningOutputOpen, RefusedWithStatus1AndNothingMade) {
  const OPENCASE& c = GetParam();
  TempDir dir;
  fnWriteFile(dir.file("in.pcx"), fnNoisyPcx());
  chmod(dir.file("in.pcx").c_str(), 0644);
  c.fnLay(dir);
  const std::vector<std::string> vBefore = fnListDir(dir.path());
  hardening::RUNFAULTS faults;
  faults.fAsNobody = c.fNeedsUser;
  faults.iTimeoutMs = 20000;
  const hardening::FAULTRUN result =
      hardening::fnRunFaulted(dir.path(), {"-o", "in.pcx", c.szOutput}, faults);
  if (c.fNeedsUser && geteuid() == 0 &&
      (result.run.iStatus == 125 || result.run.iStatus == 126 || result.run.iStatus == 127)) {
    GTEST_SKIP() << "the executable cannot be run as nobody here";
  }
  EXPECT_FALSE(result.fTimedOut);
  EXPECT_EQ(result.run.iStatus, 1);
  EXPECT_EQ(result.run.strOut, std::string(szBanner) + "File in.pcx -> file " + c.szOutput + "\n" +
                                   "Error opening file '" + c.szOutput + "' for output.\n");
  EXPECT_EQ(fnListDir(dir.path()), vBefore);
  // Nothing was made inside a directory, and a file kept what it held.
  for (const std::string& strName : vBefore) {
    struct stat st;
    if (lstat(dir.file(strName).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(fnListDir(dir.file(strName)), std::vector<std::string>{}) << strName;
    } else if (S_ISREG(st.st_mode) && strName != "in.pcx") {
      EXPECT_EQ(fnReadFile(dir.file(strName)), szOldOutput) << strName;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, HardeningOutputOpen, testing::ValuesIn(aOpenCases),
                         [](const testing::TestParamInfo<OPENCASE>& info) {
                           return info.param.szName;
                         });

struct STDINCASE {
  const char* szName;
  bool fClosed;
  const char* szInput;
  int iQuestions;  // times the question is asked
};

void PrintTo(const STDINCASE& c, std::ostream* pOut) { *pOut << c.szName; }

const STDINCASE aStdinCases[] = {
    {"Closed", true, "", 1},
    {"Empty", false, "", 1},
    {"OnlyOtherAnswers", false, "maybe\nsure \t later\n", 4},
};

class HardeningStdin : public testing::TestWithParam<STDINCASE> {};

TEST_P(HardeningStdin, EndAtTheQuestionAbortsWithStatus2) {
  const STDINCASE& c = GetParam();
  TempDir dir;
  fnWriteFile(dir.file("in.pcx"), fnNoisyPcx());
  fnWriteFile(dir.file("out.pcx"), szOldOutput);
  hardening::RUNFAULTS faults;
  faults.strStdin = c.szInput;
  faults.fCloseStdin = c.fClosed;
  faults.iTimeoutMs = 20000;
  const hardening::FAULTRUN result = hardening::fnRunFaulted(dir.path(), vInAndOut, faults);
  EXPECT_FALSE(result.fTimedOut);
  EXPECT_EQ(result.run.iStatus, 2);
  EXPECT_TRUE(fnEndsWith(result.run.strOut, "(Y/N)?  Operation aborted\n")) << result.run.strOut;
  std::size_t uQuestions = 0;
  for (std::size_t u = result.run.strOut.find("(Y/N)?"); u != std::string::npos;
       u = result.run.strOut.find("(Y/N)?", u + 1)) {
    ++uQuestions;
  }
  EXPECT_EQ(uQuestions, static_cast<std::size_t>(c.iQuestions));
  EXPECT_EQ(fnReadFile(dir.file("out.pcx")), szOldOutput);
  EXPECT_EQ(fnListDir(dir.path()), vInAndOut);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HardeningStdin, testing::ValuesIn(aStdinCases),
                         [](const testing::TestParamInfo<STDINCASE>& info) {
                           return info.param.szName;
                         });

class HardeningInterrupt : public testing::TestWithParam<int> {};

TEST_P(HardeningInterrupt, LeavesTheOldOutputAsItWas) {
  TempDir dir;
  fnWriteFile(dir.file("in.pcx"), fnLongPcx());
  fnWriteFile(dir.file("out.pcx"), szOldOutput);
  hardening::RUNFAULTS faults;
  faults.iSignal = GetParam();
  faults.iTimeoutMs = 120000;
  const hardening::FAULTRUN result =
      hardening::fnRunFaulted(dir.path(), {"-v-", "-o", "in.pcx", "out.pcx"}, faults);
  ASSERT_TRUE(result.fSignalSent) << "the conversion ended before the signal: status "
                                  << result.run.iStatus;
  EXPECT_EQ(result.iTermSignal, GetParam());
  EXPECT_EQ(fnReadFile(dir.file("out.pcx")), szOldOutput);
  // The stray temporary file is the only trace; the TempDir removes it.
  std::vector<std::string> vLeft = fnListDir(dir.path());
  for (const std::string& strTemp : hardening::fnTempFiles(dir.path())) {
    vLeft.erase(std::find(vLeft.begin(), vLeft.end(), strTemp));
  }
  EXPECT_EQ(vLeft, vInAndOut);
}

INSTANTIATE_TEST_SUITE_P(Signals, HardeningInterrupt, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
