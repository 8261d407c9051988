// Faults of the files themselves, made through the seams: every step of
// writing the output fails in turn, for both executables (they share the
// writer), and reading the input fails with EIO. Each failure gives its
// message and its status, leaves an existing output as it was and no file
// behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cli/run.h"
#if DEPTHDOT_HAVE_DEPTHMAP
#include "depthmap/cli/depthmap_run.h"
#endif
#include "outfile/outfile.h"
#include "support/hardening_support.h"
#include "support/synth_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

const char* const szOldOutput = "an earlier output, not to be touched\n";

bool fnEndsWith(const std::string& str, const std::string& strEnd) {
  return str.size() >= strEnd.size() &&
         str.compare(str.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

// A depth map of random dots, 2003 x 2400: its stereogram of about 800 kB
// takes several writes of the stream's 256 kB buffer before the last flush.
std::string fnNoisyPcx() {
  std::mt19937 rng(5);
  return fnMakePcx(
      fnPatternMap(2003, 2400, 1, 1, [&](int, int) { return static_cast<int>(rng() & 1); }));
}

bool fnIsNoisyStereogram(const std::string& strData) {
  const BITIMAGE image = fnReadBitImage(strData);
  return image.fOk && image.iHeight == 2410 && image.uTrailing == 0;
}

#if DEPTHDOT_HAVE_DEPTHMAP
// A grey map of random values, 1403 x 900: its 16-level PCX of about 800 kB
// also takes several writes.
std::string fnNoisyPgm() {
  std::mt19937 rng(7);
  std::string strPgm = "P5\n1403 900\n255\n";
  for (int i = 0; i < 1403 * 900; ++i) strPgm.push_back(static_cast<char>(rng() & 0xFF));
  return strPgm;
}

bool fnIsNoisyDepthPcx(const std::string& strData) {
  const synthsupport::DEPTHREAD depth = synthsupport::fnReadDepthPcx(strData);
  return depth.fOk && depth.iWidth == 1403 && depth.iHeight == 900 && depth.iBits == 4;
}
#endif

// A front end that writes its output through the shared writer. Another
// one joins the table with a row of its own.
struct WRITER {
  const char* szName;
  int (*pfnMain)(int, char**);  // its entry point, run in a child process
  std::string (*pfnInput)();    // the bytes of its input file szInput
  const char* szInput;
  const char* szOutput;
  std::vector<std::string> vArgs;                   // converts szInput into szOutput without asking
  std::string strWriteError;                        // the start of what a failed write prints
  bool fOnStderr;                                   // messages go to standard error
  int iWriteFailStatus;                             // the status of a failed write
  bool (*pfnIsOutput)(const std::string& strData);  // a whole output of the input
};

const WRITER aWriters[] = {
    {"depthdot",
     fnRunDepthdot,
     fnNoisyPcx,
     "in.pcx",
     "out.pcx",
     {"-o", "-v-", "in.pcx", "out.pcx"},
     "\nError writing file 'out.pcx'.\n",
     false,
     3,
     fnIsNoisyStereogram},
#if DEPTHDOT_HAVE_DEPTHMAP
    {"depthmap",
     fnRunDepthmap,
     fnNoisyPgm,
     "in.pgm",
     "out.pcx",
     {"pcx", "in.pgm", "out.pcx"},
     "depthmap: out.pcx: cannot write: ",
     true,
     2,
     fnIsNoisyDepthPcx},
#endif
};

struct FAULTCASE {
  const char* szName;
  OUTSTEP eStep;
  int iNth;  // the call of that step that fails, from 1
  int iErrno;
  bool fAfterRename;  // the new output already stands in place of the old
};

const FAULTCASE aFaults[] = {
    {"Write", OUT_WRITE, 1, ENOSPC, false},
    {"LaterWrite", OUT_WRITE, 2, EIO, false},
    {"Flush", OUT_FLUSH, 1, EDQUOT, false},
    {"Fsync", OUT_FSYNC, 1, EIO, false},
    {"Close", OUT_CLOSE, 1, EIO, false},
    {"Link", OUT_LINK, 1, EMLINK, false},
    {"DirSync", OUT_DIRSYNC, 1, EIO, false},
    {"Rename", OUT_RENAME, 1, EIO, false},
    {"DirSyncAfterRename", OUT_DIRSYNC, 2, EIO, true},
};

// The fault of the child process, set before the front end runs.
FAULTCASE faultNow;
bool fNamedNow;  // the file system refuses anonymous files
int iCallsNow;

int fnInjectFault(OUTSTEP eStep) {
  if (eStep == OUT_TMPFILE) return fNamedNow ? EOPNOTSUPP : 0;
  if (eStep != faultNow.eStep || ++iCallsNow != faultNow.iNth) return 0;
  // Standard error is captured apart: the test sees that the fault came.
  std::fputs("fault injected\n", stderr);
  return faultNow.iErrno;
}

void PrintTo(const WRITER& writer, std::ostream* pos) { *pos << writer.szName; }
void PrintTo(const FAULTCASE& fault, std::ostream* pos) { *pos << fault.szName; }

using FAULTPARAM = std::tuple<WRITER, FAULTCASE, bool /*fNamed*/, bool /*fExisting*/>;

class HardeningWriteFault : public testing::TestWithParam<FAULTPARAM> {};

TEST_P(HardeningWriteFault, MessageStatusAndNothingLeft) {
  const auto& [writer, fault, fNamed, fExisting] = GetParam();
  TempDir dir;
  fnWriteFile(dir.file(writer.szInput), writer.pfnInput());
  if (fExisting) fnWriteFile(dir.file(writer.szOutput), szOldOutput);
  const std::vector<std::string> vBefore = fnListDir(dir.path());
  const RUNRESULT result = hardening::fnRunInChild(writer.pfnMain, dir.path(), writer.vArgs, "",
                                                   [&, &fault = fault, fNamed = fNamed] {
                                                     faultNow = fault;
                                                     fNamedNow = fNamed;
                                                     iCallsNow = 0;
                                                     pfnOutFault = fnInjectFault;
                                                   });
  // A named file needs no link, and an output made new is linked under its
  // own name: no rename, and no second sync of the directory.
  const bool fReached =
      !(fNamed && fault.eStep == OUT_LINK) &&
      !(!fNamed && !fExisting && (fault.eStep == OUT_RENAME || fault.fAfterRename));
  const std::string strInjected = fReached ? "fault injected\n" : "";
  ASSERT_EQ(result.strErr.substr(0, strInjected.size()), strInjected);
  const std::string strMessages =
      writer.fOnStderr ? result.strErr.substr(strInjected.size()) : result.strOut;
  // depthdot keeps standard error for nothing but the injected fault.
  if (!writer.fOnStderr) {
    EXPECT_EQ(result.strErr, strInjected);
  }
  std::vector<std::string> vAfter = {writer.szInput, writer.szOutput};
  std::sort(vAfter.begin(), vAfter.end());
  if (!fReached) {
    EXPECT_EQ(result.iStatus, 0);
    if (writer.fOnStderr) {
      EXPECT_EQ(strMessages, "");
    }
    EXPECT_EQ(fnListDir(dir.path()), vAfter);
    EXPECT_TRUE(writer.pfnIsOutput(fnReadFile(dir.file(writer.szOutput))));
    return;
  }
  EXPECT_EQ(result.iStatus, writer.iWriteFailStatus);
  if (writer.fOnStderr) {
    // One line, naming the output and the failure.
    EXPECT_EQ(strMessages.rfind(writer.strWriteError, 0), 0u) << strMessages;
    EXPECT_EQ(std::count(strMessages.begin(), strMessages.end(), '\n'), 1) << strMessages;
  } else {
    EXPECT_TRUE(fnEndsWith(strMessages, writer.strWriteError)) << strMessages;
  }
  if (fault.fAfterRename) {
    // Complete and in place; only its name may not have reached the disk.
    EXPECT_EQ(fnListDir(dir.path()), vAfter);
    EXPECT_TRUE(writer.pfnIsOutput(fnReadFile(dir.file(writer.szOutput))));
  } else {
    EXPECT_EQ(fnListDir(dir.path()), vBefore);
    if (fExisting) {
      EXPECT_EQ(fnReadFile(dir.file(writer.szOutput)), szOldOutput);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, HardeningWriteFault,
                         testing::Combine(testing::ValuesIn(aWriters), testing::ValuesIn(aFaults),
                                          testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<FAULTPARAM>& info) {
                           return std::string(std::get<0>(info.param).szName) + "_" +
                                  std::get<1>(info.param).szName +
                                  (std::get<2>(info.param) ? "_Named" : "_Anonymous") +
                                  (std::get<3>(info.param) ? "_OverOld" : "_New");
                         });

// The input stream of the child process: the real file, of which only the
// first lReadableNow bytes can be read; then every read fails with EIO.
long lReadableNow;

ssize_t fnFailingRead(void* pCookie, char* pchBuf, std::size_t uSize) {
  if (lReadableNow <= 0) {
    errno = EIO;
    return -1;
  }
  const std::size_t uTake = std::min(uSize, static_cast<std::size_t>(lReadableNow));
  const std::size_t uGot = std::fread(pchBuf, 1, uTake, static_cast<std::FILE*>(pCookie));
  lReadableNow -= static_cast<long>(uGot);
  return static_cast<ssize_t>(uGot);
}

int fnCloseReal(void* pCookie) { return std::fclose(static_cast<std::FILE*>(pCookie)); }

std::FILE* fnOpenFailing(const char* szName, const char* szMode) {
  std::FILE* pReal = std::fopen(szName, szMode);
  if (pReal == nullptr) return nullptr;
  const cookie_io_functions_t io = {fnFailingRead, nullptr, nullptr, fnCloseReal};
  return fopencookie(pReal, szMode, io);
}

struct READCASE {
  const char* szName;
  long lReadable;  // bytes read before EIO, or -1 for no read error
  long lFileSize;  // bytes of the input kept, or -1 for all
  const char* szMessage;
};

void PrintTo(const READCASE& c, std::ostream* pOut) { *pOut << c.szName; }

const READCASE aReadCases[] = {
    // No line of the indicator to end yet: no blank line.
    {"ErrorInTheHeader", 50, -1, "in.pcx -> file out.pcx\nError reading file 'in.pcx'.\n"},
    {"ErrorInTheImage", 5000, -1, "\nError reading file 'in.pcx'.\n"},
    // The end of the file keeps its own message.
    {"EndInTheHeader", -1, 50, "in.pcx -> file out.pcx\nUnexpected end of input file\n"},
    {"EndInTheImage", -1, 5000, "\nUnexpected end of input file\n"},
};

class HardeningReadFault : public testing::TestWithParam<READCASE> {};

TEST_P(HardeningReadFault, MessageStatus3AndTheOldOutputKept) {
  const READCASE& c = GetParam();
  TempDir dir;
  std::string strIn = fnNoisyPcx();
  if (c.lFileSize >= 0) strIn.resize(static_cast<std::size_t>(c.lFileSize));
  fnWriteFile(dir.file("in.pcx"), strIn);
  fnWriteFile(dir.file("out.pcx"), szOldOutput);
  const RUNRESULT result = hardening::fnRunInChild(fnRunDepthdot, dir.path(),
                                                   {"-o", "-v-", "in.pcx", "out.pcx"}, "", [&] {
                                                     if (c.lReadable < 0) return;
                                                     lReadableNow = c.lReadable;
                                                     pfnFopen = fnOpenFailing;
                                                   });
  EXPECT_EQ(result.iStatus, 3);
  EXPECT_TRUE(fnEndsWith(result.strOut, c.szMessage)) << result.strOut;
  EXPECT_EQ(fnReadFile(dir.file("out.pcx")), szOldOutput);
  EXPECT_EQ(fnListDir(dir.path()), (std::vector<std::string>{"in.pcx", "out.pcx"}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, HardeningReadFault, testing::ValuesIn(aReadCases),
                         [](const testing::TestParamInfo<READCASE>& info) {
                           return std::string(info.param.szName);
                         });

}  // namespace
