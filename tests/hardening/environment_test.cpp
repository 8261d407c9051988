// Faults of the environment through the real executable: a file size limit
// while writing, outputs that cannot be opened or replaced, standard input
// that ends at the overwrite question, closed standard descriptors, and a
// signal in the middle of a conversion. None of them may damage an existing
// output or leave a new file of any name behind, also where the file system
// has no anonymous files and the output is written under a temporary name
// (the tests' preload takes them away).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/hardening_support.h"
#include "support/test_support.h"

#ifndef NO_TMPFILE_PRELOAD
#error "NO_TMPFILE_PRELOAD must name the preload that takes anonymous files away"
#endif

using namespace testsupport;

namespace {

// The preload for a run that writes under a temporary name, or none.
std::string fnPreload(bool fNamed) { return fNamed ? NO_TMPFILE_PRELOAD : ""; }

const char* fnWayName(bool fNamed) { return fNamed ? "Named" : "Anonymous"; }

const char* const szOldOutput = "an earlier output, not to be touched\n";
const std::vector<std::string> vInAndOut = {"in.pcx", "out.pcx"};

// A 1-bit depth map of random dots: its stereogram does not compress, so
// it is about 20 kB.
std::string fnNoisyPcx() {
  std::mt19937 rng(5);
  return fnMakePcx(
      fnPatternMap(403, 300, 1, 1, [&](int, int) { return static_cast<int>(rng() & 1); }));
}

// A tall map, 100 x 5000: more than 2048 rows, so that the indicator fills
// a console buffer of 4096 bytes during the run, and some 100 kB of output.
std::string fnTallPcx() {
  return fnMakePcx(
      fnPatternMap(100, 5000, 1, 1, [](int iX, int iY) { return (iX / 7 + iY / 50) % 2; }));
}

// A depth map whose stereogram of about 800 kB outgrows the output stream's
// 256 kB buffer well before three fifths of its rows.
std::string fnLargePcx() {
  return fnMakePcx(
      fnPatternMap(2000, 2000, 1, 1, [](int iX, int iY) { return (iX / 7 + iY / 50) % 2; }));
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
    // SIGXFSZ is at its default in the child: the converter itself turns
    // the limit into a failed write.
    EXPECT_EQ(result.iTermSignal, 0);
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
  bool fNeedsOtherOwner = false;  // the output must belong to another user: only root lays it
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
    // A writable output that the rename at the end could not replace: the
    // directory is sticky and neither it nor the file is the user's.
    {"StickyDirectoryOthersFile", "out.pcx",
     [](const TempDir& dir) {
       fnWriteFile(dir.file("out.pcx"), szOldOutput);
       chmod(dir.file("out.pcx").c_str(), 0666);
       chmod(dir.path().c_str(), 01777);
     },
     true, true},
    // A writable output in a directory the user may not write.
    {"ReadOnlyDirectoryWritableFile", "out.pcx",
     [](const TempDir& dir) {
       fnWriteFile(dir.file("out.pcx"), szOldOutput);
       chmod(dir.file("out.pcx").c_str(), 0666);
       chmod(dir.path().c_str(), 0555);
     },
     true},
    // Links that never reach a file: writing through them fails too.
    {"LinkToItself", "loop.pcx",
     [](const TempDir& dir) { EXPECT_EQ(symlink("loop.pcx", dir.file("loop.pcx").c_str()), 0); },
     false},
    {"LinkCycle", "a.pcx",
     [](const TempDir& dir) {
       EXPECT_EQ(symlink("b.pcx", dir.file("a.pcx").c_str()), 0);
       EXPECT_EQ(symlink("./a.pcx", dir.file("b.pcx").c_str()), 0);
     },
     false},
};

using OPENPARAM = std::tuple<OPENCASE, bool /*fNamed*/>;

class HardeningOutputOpen : public testing::TestWithParam<OPENPARAM> {};

// Refused before any conversion work, whichever way the output is written.
TEST_P(HardeningOutputOpen, RefusedWithStatus1AndNothingMade) {
  const auto& [c, fNamed] = GetParam();
  if (c.fNeedsOtherOwner && geteuid() != 0)
    GTEST_SKIP() << "only root can lay out a file of another user";
  TempDir dir;
  fnWriteFile(dir.file("in.pcx"), fnNoisyPcx());
  chmod(dir.file("in.pcx").c_str(), 0644);
  c.fnLay(dir);
  const std::vector<std::string> vBefore = fnListDir(dir.path());
  hardening::RUNFAULTS faults;
  faults.fAsNobody = c.fNeedsUser;
  faults.strPreload = fnPreload(fNamed);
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

INSTANTIATE_TEST_SUITE_P(Outputs, HardeningOutputOpen,
                         testing::Combine(testing::ValuesIn(aOpenCases), testing::Bool()),
                         [](const testing::TestParamInfo<OPENPARAM>& info) {
                           return std::string(std::get<0>(info.param).szName) + "_" +
                                  fnWayName(std::get<1>(info.param));
                         });

struct STDINCASE {
  const char* szName;
  bool fClosed;
  std::string strInput;
  const char* szInputPath;  // standard input from this file instead, if not null
  int iQuestions;           // times the question is asked
};

void PrintTo(const STDINCASE& c, std::ostream* pOut) { *pOut << c.szName; }

const STDINCASE aStdinCases[] = {
    {"Closed", true, "", nullptr, 1},
    {"Empty", false, "", nullptr, 1},
    {"OnlyOtherAnswers", false, "maybe\nsure \t later\n", nullptr, 4},
    // A NUL byte ends the input: the yes behind it is never read.
    {"NulEndsTheInput", false, std::string("maybe\0yes\n", 10), nullptr, 2},
    {"DevZero", false, "", "/dev/zero", 1},
};

class HardeningStdin : public testing::TestWithParam<STDINCASE> {};

TEST_P(HardeningStdin, EndAtTheQuestionAbortsWithStatus2) {
  const STDINCASE& c = GetParam();
  TempDir dir;
  fnWriteFile(dir.file("in.pcx"), fnNoisyPcx());
  fnWriteFile(dir.file("out.pcx"), szOldOutput);
  hardening::RUNFAULTS faults;
  faults.strStdin = c.strInput;
  if (c.szInputPath != nullptr) faults.strStdinPath = c.szInputPath;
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

struct SIGNALCASE {
  const char* szName;
  int iSignal;
};

void PrintTo(const SIGNALCASE& c, std::ostream* pOut) { *pOut << c.szName; }

// Every kind of signal whose default ends the process: those a user sends,
// the rarer ones of the system, the real-time ones, and faults sent from
// outside.
const SIGNALCASE aSignalCases[] = {
    {"SIGINT", SIGINT},   {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},     {"SIGQUIT", SIGQUIT},
    {"SIGPIPE", SIGPIPE}, {"SIGKILL", SIGKILL}, {"SIGPWR", SIGPWR},     {"SIGSTKFLT", SIGSTKFLT},
    {"SIGIO", SIGIO},     {"SIGSYS", SIGSYS},   {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX},
    {"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT},
};

// True when the sanitizers' runtime takes SIGSEGV for itself.
constexpr bool fnSanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// A run of the large map whose input is a FIFO fed with the first rows
// only: the signal comes while the converter waits for the rest, with
// output data already in its file.
hardening::FAULTRUN fnRunSignalled(const TempDir& dir, int iSignal, bool fNamed,
                                   const std::vector<int>& viIgnored = {}) {
  hardening::RUNFAULTS faults;
  faults.strFifoName = "in.pcx";
  faults.strFifoData = fnLargePcx();
  faults.uFifoHead = faults.strFifoData.size() * 3 / 5;
  faults.iSignal = iSignal;
  faults.viIgnored = viIgnored;
  faults.strPreload = fnPreload(fNamed);
  faults.iTimeoutMs = 20000;
  return hardening::fnRunFaulted(dir.path(), {"-v-", "-o", "in.pcx", "out.pcx"}, faults);
}

// True when the output was written under a temporary name, not to an
// anonymous file.
bool fnWasNamed(const hardening::FAULTRUN& result) {
  return result.strSignalledFile.find("/.depthdot-") != std::string::npos;
}

using INTERRUPTPARAM = std::tuple<SIGNALCASE, bool /*fNamed*/, bool /*fExisting*/>;

class HardeningInterrupt : public testing::TestWithParam<INTERRUPTPARAM> {};

// The process ends by the signal itself, as its parent should see it.
TEST_P(HardeningInterrupt, LeavesNothingAndTheOldOutputAsItWas) {
  const auto& [c, fNamed, fExisting] = GetParam();
  if (c.iSignal == SIGSEGV && fnSanitized()) GTEST_SKIP() << "the sanitizers handle SIGSEGV";
  TempDir dir;
  if (fExisting) fnWriteFile(dir.file("out.pcx"), szOldOutput);
  const hardening::FAULTRUN result = fnRunSignalled(dir, c.iSignal, fNamed);
  ASSERT_TRUE(result.fSignalSent) << "no output data seen: status " << result.run.iStatus;
  EXPECT_EQ(fnWasNamed(result), fNamed) << result.strSignalledFile;
  EXPECT_FALSE(result.fTimedOut);
  EXPECT_EQ(result.iTermSignal, c.iSignal);
  if (fExisting) {
    EXPECT_EQ(fnReadFile(dir.file("out.pcx")), szOldOutput);
  }
  std::vector<std::string> vLeft = fnListDir(dir.path());
  if (c.iSignal == SIGKILL && fNamed) {
    // Nothing can remove the temporary file after SIGKILL.
    const auto itTemp = std::find_if(vLeft.begin(), vLeft.end(), [](const std::string& str) {
      return str.rfind(".depthdot-", 0) == 0;
    });
    if (itTemp != vLeft.end()) vLeft.erase(itTemp);
  }
  EXPECT_EQ(vLeft, fExisting ? vInAndOut : std::vector<std::string>{"in.pcx"});
}

INSTANTIATE_TEST_SUITE_P(Signals, HardeningInterrupt,
                         testing::Combine(testing::ValuesIn(aSignalCases), testing::Bool(),
                                          testing::Bool()),
                         [](const testing::TestParamInfo<INTERRUPTPARAM>& info) {
                           return std::string(std::get<0>(info.param).szName) + "_" +
                                  fnWayName(std::get<1>(info.param)) +
                                  (std::get<2>(info.param) ? "_OverOld" : "_New");
                         });

// A signal ignored from the start (nohup ignores SIGHUP, a shell's
// background job SIGINT) stays ignored while the temporary file exists:
// the conversion goes on to the end.
TEST(HardeningInterruptIgnored, ConversionCompletes) {
  for (const bool fNamed : {false, true}) {
    SCOPED_TRACE(fnWayName(fNamed));
    TempDir dir;
    fnWriteFile(dir.file("out.pcx"), szOldOutput);
    const hardening::FAULTRUN result = fnRunSignalled(dir, SIGHUP, fNamed, {SIGHUP, SIGINT});
    ASSERT_TRUE(result.fSignalSent) << "no output data seen: status " << result.run.iStatus;
    EXPECT_EQ(fnWasNamed(result), fNamed) << result.strSignalledFile;
    EXPECT_EQ(result.iTermSignal, 0);
    EXPECT_EQ(result.run.iStatus, 0) << result.run.strOut;
    const BITIMAGE image = fnReadBitImage(fnReadFile(dir.file("out.pcx")));
    EXPECT_TRUE(image.fOk);
    EXPECT_EQ(image.iHeight, 2010);
    EXPECT_EQ(image.uTrailing, 0u);
    EXPECT_EQ(fnListDir(dir.path()), vInAndOut);
  }
}

// depthdot -o in.pcx out.pcx | head -c1: the indicator's first full buffer
// meets a pipe without a reader, some 2000 rows into the conversion.
TEST(HardeningBrokenPipe, LeavesNothingAndTheOldOutputAsItWas) {
  const std::string strIn = fnTallPcx();
  for (const bool fNamed : {false, true}) {
    SCOPED_TRACE(fnWayName(fNamed));
    TempDir dir;
    fnWriteFile(dir.file("in.pcx"), strIn);
    fnWriteFile(dir.file("out.pcx"), szOldOutput);
    hardening::RUNFAULTS faults;
    faults.fStdoutPipeGone = true;
    faults.strPreload = fnPreload(fNamed);
    faults.iTimeoutMs = 20000;
    const hardening::FAULTRUN result =
        hardening::fnRunFaulted(dir.path(), {"-o", "in.pcx", "out.pcx"}, faults);
    EXPECT_EQ(result.iTermSignal, SIGPIPE);
    EXPECT_EQ(fnReadFile(dir.file("out.pcx")), szOldOutput);
    EXPECT_EQ(fnListDir(dir.path()), vInAndOut);
  }
}

// With descriptors 0 and 1 closed, the input and the output file would take
// them and the console output would land in the image. The generator is
// seeded from the clock's second: two runs within one second must give
// identical stereograms. (faketime cannot fix the clock here: its library
// opens a file of its own on the lowest free descriptor.)
TEST(HardeningClosedDescriptors, StereogramIsTheOneWrittenWithThemOpen) {
  const std::string strIn = fnTallPcx();
  std::string avResults[2];
  std::time_t tStart = 0;
  for (int iTry = 0; iTry < 5 && (tStart == 0 || std::time(nullptr) != tStart); ++iTry) {
    tStart = std::time(nullptr);
    for (const bool fClosed : {false, true}) {
      SCOPED_TRACE(fClosed ? "closed" : "open");
      TempDir dir;
      fnWriteFile(dir.file("in.pcx"), strIn);
      fnWriteFile(dir.file("out.pcx"), szOldOutput);
      hardening::RUNFAULTS faults;
      faults.fCloseStdin = fClosed;
      faults.fCloseStdout = fClosed;
      faults.iTimeoutMs = 20000;
      const hardening::FAULTRUN result =
          hardening::fnRunFaulted(dir.path(), {"-o", "-v-", "in.pcx", "out.pcx"}, faults);
      EXPECT_EQ(result.run.iStatus, 0);
      EXPECT_EQ(fnListDir(dir.path()), vInAndOut);
      avResults[fClosed ? 1 : 0] = fnReadFile(dir.file("out.pcx"));
    }
  }
  ASSERT_EQ(std::time(nullptr), tStart) << "no two runs within one second";
  const BITIMAGE image = fnReadBitImage(avResults[0]);
  EXPECT_TRUE(image.fOk);
  EXPECT_EQ(image.iHeight, 5010);
  EXPECT_EQ(image.uTrailing, 0u);
  EXPECT_TRUE(avResults[0] == avResults[1]) << "the stereograms differ";
}

}  // namespace
