// The writer's handlers for the signals that end a run: set only while a
// named temporary file exists, only over a default action, and the earlier
// actions given back once the file is gone, however it went.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "outfile/outfile.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// Anonymous files are refused, as a file system without them refuses them.
int fnNoAnonymousFiles(OUTSTEP eStep) { return eStep == OUT_TMPFILE ? EOPNOTSUPP : 0; }

// Sets the fault seam, and an action for SIGHUP and SIGUSR1, for one scope.
class SEAMSCOPE {
 public:
  SEAMSCOPE(bool fNamed, void (*pfnHup)(int), void (*pfnUsr1)(int)) {
    pfnOutFault = fNamed ? fnNoAnonymousFiles : nullptr;
    fnSetAction(SIGHUP, pfnHup, &actSavedHup);
    fnSetAction(SIGUSR1, pfnUsr1, &actSavedUsr1);
  }
  ~SEAMSCOPE() {
    pfnOutFault = nullptr;
    sigaction(SIGHUP, &actSavedHup, nullptr);
    sigaction(SIGUSR1, &actSavedUsr1, nullptr);
  }
  SEAMSCOPE(const SEAMSCOPE&) = delete;
  SEAMSCOPE& operator=(const SEAMSCOPE&) = delete;

 private:
  static void fnSetAction(int iSignal, void (*pfnHandler)(int), struct sigaction* pactSaved) {
    struct sigaction act = {};
    act.sa_handler = pfnHandler;
    sigemptyset(&act.sa_mask);
    sigaction(iSignal, &act, pactSaved);
  }
  struct sigaction actSavedHup;
  struct sigaction actSavedUsr1;
};

void fnOwnHandler(int) {}

void (*fnHandlerOf(int iSignal))(int) {
  struct sigaction act;
  sigaction(iSignal, nullptr, &act);
  return act.sa_handler;
}

bool fnIsDefault(int iSignal) { return fnHandlerOf(iSignal) == SIG_DFL; }

// SIGINT and SIGTERM start at their defaults in the test binary.
TEST(OutfileSignals, HandledOnlyWhileTheNamedFileExists) {
  ASSERT_TRUE(fnIsDefault(SIGINT));
  ASSERT_TRUE(fnIsDefault(SIGTERM));
  for (const bool fNamed : {false, true}) {
    for (const bool fCommit : {false, true}) {
      SCOPED_TRACE(std::string(fNamed ? "named" : "anonymous") +
                   (fCommit ? ", committed" : ", discarded"));
      TempDir dir;
      const SEAMSCOPE seam(fNamed, SIG_IGN, fnOwnHandler);
      OUTFILE outfile;
      ASSERT_TRUE(fnOpenOutFile(dir.file("out.pcx").c_str(), &outfile));
      EXPECT_EQ(fnListDir(dir.path()).size(), fNamed ? 1u : 0u);
      EXPECT_NE(fnIsDefault(SIGINT), fNamed);
      EXPECT_NE(fnIsDefault(SIGTERM), fNamed);
      // An ignored signal stays ignored, and a handler of the program's own stays.
      EXPECT_EQ(fnHandlerOf(SIGHUP), SIG_IGN);
      EXPECT_EQ(fnHandlerOf(SIGUSR1), fnOwnHandler);
      std::fputs("data", outfile.pFile);
      if (fCommit) {
        EXPECT_TRUE(fnCommitOutFile(&outfile));
      } else {
        outfile = OUTFILE();  // the one assigned over discards its file
      }
      EXPECT_TRUE(fnIsDefault(SIGINT));
      EXPECT_TRUE(fnIsDefault(SIGTERM));
      EXPECT_EQ(fnHandlerOf(SIGHUP), SIG_IGN);
      EXPECT_EQ(fnHandlerOf(SIGUSR1), fnOwnHandler);
      EXPECT_EQ(fnListDir(dir.path()),
                fCommit ? std::vector<std::string>{"out.pcx"} : std::vector<std::string>{});
    }
  }
}

// Two named files at once: the handlers stay until the last one is gone.
TEST(OutfileSignals, StayUntilTheLastNamedFileIsGone) {
  TempDir dir;
  const SEAMSCOPE seam(true, SIG_DFL, SIG_DFL);
  OUTFILE outA;
  OUTFILE outB;
  ASSERT_TRUE(fnOpenOutFile(dir.file("a.pcx").c_str(), &outA));
  ASSERT_TRUE(fnOpenOutFile(dir.file("b.pcx").c_str(), &outB));
  EXPECT_FALSE(fnIsDefault(SIGHUP));
  outA = OUTFILE();
  EXPECT_FALSE(fnIsDefault(SIGHUP));
  EXPECT_TRUE(fnCommitOutFile(&outB));
  EXPECT_TRUE(fnIsDefault(SIGHUP));
  EXPECT_EQ(fnListDir(dir.path()), std::vector<std::string>{"b.pcx"});
}

// The OUTFILE owns its file: going out of scope uncommitted removes it,
// whichever way it is written, and a move hands the file on whole.
TEST(OutfileOwnership, DiscardedUnlessCommittedAndMovedWhole) {
  for (const bool fNamed : {false, true}) {
    SCOPED_TRACE(fNamed ? "named" : "anonymous");
    TempDir dir;
    const SEAMSCOPE seam(fNamed, SIG_DFL, SIG_DFL);
    {
      OUTFILE outfile;
      ASSERT_TRUE(fnOpenOutFile(dir.file("lost.pcx").c_str(), &outfile));
      std::fputs("never kept", outfile.pFile);
    }
    EXPECT_EQ(fnListDir(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(fnIsDefault(SIGINT));
    OUTFILE outMoved;
    {
      OUTFILE outfile;
      ASSERT_TRUE(fnOpenOutFile(dir.file("kept.pcx").c_str(), &outfile));
      std::fputs("kept ", outfile.pFile);
      outMoved = std::move(outfile);
    }
    OUTFILE outLast(std::move(outMoved));
    std::fputs("whole", outLast.pFile);
    EXPECT_FALSE(fnCommitOutFile(&outMoved));  // nothing left to commit there
    EXPECT_TRUE(fnCommitOutFile(&outLast));
    EXPECT_EQ(fnListDir(dir.path()), std::vector<std::string>{"kept.pcx"});
    EXPECT_EQ(fnReadFile(dir.file("kept.pcx")), "kept whole");
  }
}

}  // namespace
