// Helpers of the hardening tests: the files of the bad-file and fuzz
// corpora, a run of the real executable under an environment fault (a file
// size limit, closed standard input, a signal during the conversion, a user
// without root's rights), and standard output silenced around in-memory
// conversions. The fuzz targets themselves are compiled into the test
// binary by hardening_support.cpp.
#pragma once

#include <string>
#include <vector>

#include "../../fuzz/fuzz_targets.h"
#include "support/test_support.h"

namespace hardening {

// Folder of the bad and odd PCX files, and of the fuzzers' seed corpora.
std::string fnCorpusDir();
std::string fnFuzzCorpusDir(const std::string& strTarget);  // "convert" or "scanline"

// Sorted names of the plain files in a folder (none when it is missing).
std::vector<std::string> fnCorpusFiles(const std::string& strDir);

// Faults to put on one run of the converter.
struct RUNFAULTS {
  std::string strStdin;      // the whole of standard input
  bool fCloseStdin = false;  // start with file descriptor 0 closed instead
  long lFileSizeLimit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored); -1 for none
  int iSignal = 0;           // sent once a temporary output file holds data
  bool fAsNobody = false;    // when root, run as uid and gid 65534
  int iTimeoutMs = 60000;    // then the process is killed
};

struct FAULTRUN {
  testsupport::RUNRESULT run;  // iStatus is -1 unless the process exited
  int iTermSignal = 0;         // the signal that ended the process, or 0
  bool fSignalSent = false;    // RUNFAULTS::iSignal was delivered
  bool fTimedOut = false;      // killed after iTimeoutMs
};

// Runs the depthdot executable in strDir with the arguments and the faults.
FAULTRUN fnRunFaulted(const std::string& strDir, const std::vector<std::string>& vArgs,
                      const RUNFAULTS& faults);

// Names of temporary output files (".depthdot-*") in a folder.
std::vector<std::string> fnTempFiles(const std::string& strDir);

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
