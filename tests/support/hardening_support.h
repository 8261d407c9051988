// Helpers of the hardening tests: the files of the bad-file and fuzz
// corpora, a run of the real executable under an environment fault (a file
// size limit, closed standard descriptors, a broken pipe, a signal during
// the conversion, a user without root's rights), a front end's entry point
// run in a child process (to set a seam there), and standard output
// silenced around in-memory conversions. The fuzz targets themselves are compiled into the test
// binary by hardening_support.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "support/test_support.h"

namespace hardening {

// Folder of the bad and odd PCX files, and of the fuzzers' seed corpora.
std::string fnCorpusDir();
std::string fnFuzzCorpusDir(const std::string& strTarget);  // "convert", "scanline", "frontend"

// Sorted names of the plain files in a folder (none when it is missing).
std::vector<std::string> fnCorpusFiles(const std::string& strDir);

// Faults to put on one run of the converter. The child starts with every
// signal at its default and none blocked, whatever the test runner had.
struct RUNFAULTS {
  std::string strStdin;              // the whole of standard input
  std::string strStdinPath;          // a file to take standard input from instead ("/dev/zero")
  bool fCloseStdin = false;          // start with file descriptor 0 closed instead
  bool fCloseStdout = false;         // start with file descriptor 1 closed (nothing is captured)
  bool fStdoutPipeGone = false;      // standard output a pipe whose reader has gone: SIGPIPE
  long lFileSizeLimit = -1;          // RLIMIT_FSIZE in bytes (SIGXFSZ at its default); -1 for none
  std::vector<std::string> vPrefix;  // a command that runs the converter ("faketime", ...)
  // The input as a FIFO in strDir: strFifoName is made there and fed with
  // strFifoData, the first uFifoHead bytes at once and the rest only after
  // iSignal was sent (or at once when there is none).
  std::string strFifoName;
  std::string strFifoData;
  std::size_t uFifoHead = 0;
  int iSignal = 0;         // sent once the output file being written holds data
  bool fAsNobody = false;  // when root, run as uid and gid 65534 (status 125 when that fails)
  // A library preloaded into the converter (LD_PRELOAD), such as the tests'
  // NO_TMPFILE_PRELOAD; the sanitizers' check of the load order is off then.
  std::string strPreload;
  std::vector<int> viIgnored;  // signals ignored from the start, as nohup ignores SIGHUP
  int iTimeoutMs = 60000;      // then the process is killed
};

struct FAULTRUN {
  testsupport::RUNRESULT run;    // iStatus is -1 unless the process exited
  int iTermSignal = 0;           // the signal that ended the process, or 0
  bool fSignalSent = false;      // RUNFAULTS::iSignal was delivered
  std::string strSignalledFile;  // the output file then, as /proc names it
  bool fTimedOut = false;        // killed after iTimeoutMs
};

// Runs the depthdot executable in strDir with the arguments and the faults.
FAULTRUN fnRunFaulted(const std::string& strDir, const std::vector<std::string>& vArgs,
                      const RUNFAULTS& faults);

// Runs a front end's entry point in a child process with the working
// directory strDir, strStdin as its standard input and standard output
// captured; fnPrepare runs in the child first (to set a seam).
testsupport::RUNRESULT fnRunInChild(int (*pfnMain)(int, char**), const std::string& strDir,
                                    const std::vector<std::string>& vArgs,
                                    const std::string& strStdin,
                                    const std::function<void()>& fnPrepare);

// Sends standard output to /dev/null while the object lives.
class StdoutSilenced {
 public:
  StdoutSilenced();
  ~StdoutSilenced();
  StdoutSilenced(const StdoutSilenced&) = delete;
  StdoutSilenced& operator=(const StdoutSilenced&) = delete;

 private:
  int iSavedFd;
};

// A copy of a PCX file whose window starts at 0, 0 and ends at the same
// width and height (taken modulo 65536), so that window offsets drop out of
// comparisons and the tests' decoder can read any window.
std::string fnWindowAtZero(const std::string& strPcx);

}  // namespace hardening
