/*
 * Runs the converter in forked children and gathers status, ending signal and output through files
 * in a temporary folder. In fnRunFaulted the child goes to fnExecFaulted, which puts the faults in
 * place and executes the program, while the parent polls it, feeds the FIFO and sends the signal
 * once output exists. fnRunInChild instead calls an entry point inside the fork, so changes to
 * memory there do not reach the tests. The rest finds corpus files, silences standard output and
 * moves a PCX window to the origin.
 */
#include "support/hardening_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#ifndef DEPTHDOT_SOURCE_DIR
#error "DEPTHDOT_SOURCE_DIR must name the source tree"
#endif

namespace hardening {

std::string fnCorpusDir() { return std::string(DEPTHDOT_SOURCE_DIR) + "/tests/corpus"; }

std::string fnFuzzCorpusDir(const std::string& strTarget) {
  return std::string(DEPTHDOT_SOURCE_DIR) + "/fuzz/corpus/" + strTarget;
}

std::vector<std::string> fnCorpusFiles(const std::string& strDir) {
  std::vector<std::string> vNames;
  for (const std::string& strName : testsupport::fnListDir(strDir)) {
    struct stat st;
    if (stat((strDir + "/" + strName).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      vNames.push_back(strName);
  }
  return vNames;
}

namespace {

// The file (as /proc shows it) that the process has open in strDir as its
// output, anonymous or under a temporary name, once it holds at least one
// byte; empty before.
std::string fnOutputWithData(pid_t pid, const std::string& strDir) {
  const std::string strFds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& strFd : testsupport::fnListDir(strFds)) {
    char achLink[4096];
    const ssize_t iLen = readlink((strFds + "/" + strFd).c_str(), achLink, sizeof achLink - 1);
    if (iLen <= 0) continue;
    const std::string strLink(achLink, static_cast<std::size_t>(iLen));
    // The kernel gives absolute, resolved paths, so strDir must be one too, or nothing matches and
    // no signal is sent.
    if (strLink.rfind(strDir + "/", 0) != 0) continue;
    // A file without a name is shown as deleted, and a temporary name contains "/.depthdot-"; an
    // input file in the same folder is neither and must not count.
    if (strLink.find("(deleted)") == std::string::npos &&
        strLink.find("/.depthdot-") == std::string::npos) {
      continue;
    }
    struct stat st;
    if (stat((strFds + "/" + strFd).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
      return strLink;
  }
  return "";
}

// Every signal at its default and none blocked, as a shell's background
// job would not have it (SIGINT ignored) unless it is reset.
void fnDefaultSignals() {
  // Ignored signals and the mask outlive execvp, so they are reset here; the calls for SIGKILL and
  // SIGSTOP simply fail.
  for (int iSignal = 1; iSignal < NSIG; ++iSignal) signal(iSignal, SIG_DFL);
  sigset_t setNone;
  sigemptyset(&setNone);
  sigprocmask(SIG_SETMASK, &setNone, nullptr);
}

// Preloads a library into the programs the child runs. The sanitizers'
// runtime wants to be loaded first, which a preload is not.
void fnSetPreload(const std::string& strLibrary) {
  setenv("LD_PRELOAD", strLibrary.c_str(), 1);
  const char* szAsan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept and joined with a colon: "a=1" becomes
  // "a=1:verify_asan_link_order=0".
  const std::string strAsan = std::string(szAsan != nullptr ? szAsan : "") +
                              (szAsan != nullptr && *szAsan != '\0' ? ":" : "") +
                              "verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", strAsan.c_str(), 1);
}

// The child's side of fnRunFaulted: never returns.
[[noreturn]] void fnExecFaulted(const std::string& strDir, const std::vector<std::string>& vArgs,
                                const RUNFAULTS& faults, const testsupport::TempDir& io,
                                int iPipeOut) {
  fnDefaultSignals();
  // Must follow the reset, which would undo it.
  for (const int iSignal : faults.viIgnored) signal(iSignal, SIG_IGN);
  if (!faults.strPreload.empty()) fnSetPreload(faults.strPreload);
  const std::string strIn = faults.strStdinPath.empty() ? io.file("in") : faults.strStdinPath;
  // Opened before chdir, so a relative strStdinPath counts from the tests' own working directory.
  const int iIn = open(strIn.c_str(), O_RDONLY);
  const int iOut =
      iPipeOut >= 0 ? iPipeOut : open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int iErr = open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // The status tells which step failed: 126 files or folder, 125 user, 124 size limit, 127 exec.
  // _exit keeps the child from running the tests' exit handlers and destructors.
  if (iIn < 0 || iOut < 0 || iErr < 0 || chdir(strDir.c_str()) != 0) _exit(126);
  dup2(iIn, 0);
  dup2(iOut, 1);
  dup2(iErr, 2);
  close(iIn);
  close(iOut);
  close(iErr);
  // Closed only after dup2, which would open the descriptors again.
  if (faults.fCloseStdin) close(0);
  if (faults.fCloseStdout) close(1);
  if (faults.fAsNobody && !testsupport::fnDropRoot()) _exit(125);
  if (faults.lFileSizeLimit >= 0) {
    // 0 is a real limit; only negative values mean none. It applies to every file the process
    // writes, captured output and errors included.
    const struct rlimit limit = {static_cast<rlim_t>(faults.lFileSizeLimit),
                                 static_cast<rlim_t>(faults.lFileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
  }
  std::vector<std::string> vCopy = faults.vPrefix;
  vCopy.push_back(DEPTHDOT_EXE);
  vCopy.insert(vCopy.end(), vArgs.begin(), vArgs.end());
  std::vector<char*> vArgv;
  // The pointers lead into vCopy, which must not change from here on. With a prefix, execvp starts
  // that command, and it is the process the parent waits for and signals.
  for (std::string& str : vCopy) vArgv.push_back(str.data());
  vArgv.push_back(nullptr);
  execvp(vArgv[0], vArgv.data());
  _exit(127);
}

// Writes all of strData to the FIFO; false when its reader has gone.
bool fnFeed(int iFd, const std::string& strData) {
  std::size_t uDone = 0;
  while (uDone < strData.size()) {
    const ssize_t iWritten = write(iFd, strData.data() + uDone, strData.size() - uDone);
    // A write may be interrupted or take only part of the data, so the loop goes on from uDone.
    // With SIGPIPE ignored, a lost reader shows as an error here.
    if (iWritten < 0 && errno == EINTR) continue;
    if (iWritten <= 0) return false;
    uDone += static_cast<std::size_t>(iWritten);
  }
  return true;
}

long fnElapsedMs(const struct timespec& tsStart) {
  struct timespec tsNow;
  clock_gettime(CLOCK_MONOTONIC, &tsNow);
  // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s gives 1000 - 800 =
  // 200.
  return (tsNow.tv_sec - tsStart.tv_sec) * 1000 + (tsNow.tv_nsec - tsStart.tv_nsec) / 1000000;
}

}  // namespace

FAULTRUN fnRunFaulted(const std::string& strDir, const std::vector<std::string>& vArgs,
                      const RUNFAULTS& faults) {
  // The child opens these before it drops any rights.
  testsupport::TempDir io;
  testsupport::fnWriteFile(io.file("in"), faults.strStdin);
  const std::string strFifo = faults.strFifoName.empty() ? "" : strDir + "/" + faults.strFifoName;
  if (!strFifo.empty() && mkfifo(strFifo.c_str(), 0644) != 0)
    throw std::runtime_error("mkfifo failed");
  int aiPipe[2] = {-1, -1};
  if (faults.fStdoutPipeGone && pipe(aiPipe) != 0) throw std::runtime_error("pipe failed");
  // A reader of the FIFO that dies must not take the tests with it.
  void (*pfnOldPipe)(int) = signal(SIGPIPE, SIG_IGN);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A read end left open in the child would count as a reader and hold back SIGPIPE.
    if (aiPipe[0] >= 0) close(aiPipe[0]);
    fnExecFaulted(strDir, vArgs, faults, io, aiPipe[1]);
  }
  // Standard output's reader is gone before the first write.
  for (const int iFd : aiPipe) {
    if (iFd >= 0) close(iFd);
  }

  FAULTRUN result;
  int iWait = 0;
  int iFifo = -1;
  bool fFed = strFifo.empty();
  struct timespec tsStart;
  clock_gettime(CLOCK_MONOTONIC, &tsStart);
  for (;;) {
    const pid_t pidDone = waitpid(pid, &iWait, WNOHANG);
    if (pidDone == pid) break;
    if (fnElapsedMs(tsStart) > faults.iTimeoutMs) {
      kill(pid, SIGKILL);
      // Reaps the killed child; iTermSignal is then SIGKILL, and fTimedOut tells this from other
      // kills.
      waitpid(pid, &iWait, 0);
      result.fTimedOut = true;
      break;
    }
    if (!fFed && iFifo < 0) {
      // Opens once the converter has opened its end for reading.
      iFifo = open(strFifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (iFifo >= 0) {
        // Back to blocking: on a full pipe fnFeed would otherwise take EAGAIN for a reader that
        // has gone.
        fcntl(iFifo, F_SETFL, 0);
        fnFeed(iFifo, faults.strFifoData.substr(0, faults.uFifoHead));
      }
    }
    if (faults.iSignal != 0 && !result.fSignalSent) {
      result.strSignalledFile = fnOutputWithData(pid, strDir);
      if (!result.strSignalledFile.empty()) {
        kill(pid, faults.iSignal);
        result.fSignalSent = true;
      }
    }
    // Holding the rest back keeps the converter from reaching the end of its input before the
    // signal. std::min keeps substr from throwing: 10 bytes with a head of 100 leave an empty
    // rest. The close then gives the reader its end of file.
    if (!fFed && iFifo >= 0 && (faults.iSignal == 0 || result.fSignalSent)) {
      fnFeed(iFifo,
             faults.strFifoData.substr(std::min(faults.uFifoHead, faults.strFifoData.size())));
      close(iFifo);
      iFifo = -1;
      fFed = true;
    }
    usleep(1000);
  }
  if (iFifo >= 0) close(iFifo);
  signal(SIGPIPE, pfnOldPipe);
  result.run.iStatus = WIFEXITED(iWait) ? WEXITSTATUS(iWait) : -1;
  result.iTermSignal = WIFSIGNALED(iWait) ? WTERMSIG(iWait) : 0;
  result.run.strOut = testsupport::fnReadFile(io.file("out"));
  result.run.strErr = testsupport::fnReadFile(io.file("err"));
  return result;
}

testsupport::RUNRESULT fnRunInChild(int (*pfnMain)(int, char**), const std::string& strDir,
                                    const std::vector<std::string>& vArgs,
                                    const std::string& strStdin,
                                    const std::function<void()>& fnPrepare) {
  testsupport::TempDir io;
  testsupport::fnWriteFile(io.file("in"), strStdin);
  // Text still buffered would be copied into the child, whose own flush would add it to the
  // captured output.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    testsupport::fnEnterChild(io, strDir);
    fnPrepare();
    std::vector<std::string> vCopy = {"depthdot"};
    vCopy.insert(vCopy.end(), vArgs.begin(), vArgs.end());
    std::vector<char*> vArgv;
    for (std::string& str : vCopy) vArgv.push_back(str.data());
    vArgv.push_back(nullptr);
    const int iStatus = pfnMain(static_cast<int>(vCopy.size()), vArgv.data());
    // _exit does not flush, so this must come first. Only the low 8 bits of the status reach the
    // parent: -1 arrives as 255.
    std::fflush(nullptr);
    _exit(iStatus);
  }
  int iWait = 0;
  waitpid(pid, &iWait, 0);
  testsupport::RUNRESULT result;
  result.iStatus = WIFEXITED(iWait) ? WEXITSTATUS(iWait) : -1;
  result.strOut = testsupport::fnReadFile(io.file("out"));
  result.strErr = testsupport::fnReadFile(io.file("err"));
  return result;
}

StdoutSilenced::StdoutSilenced() {
  // Sends text printed earlier to the old target. Switching descriptor 1 itself also silences
  // writes that bypass stdio.
  std::fflush(stdout);
  iSavedFd = dup(1);
  const int iNull = open("/dev/null", O_WRONLY);
  if (iNull >= 0) {
    dup2(iNull, 1);
    close(iNull);
  }
}

StdoutSilenced::~StdoutSilenced() {
  // Flushed while descriptor 1 still leads to /dev/null, or the buffered text would appear after
  // all.
  std::fflush(stdout);
  if (iSavedFd >= 0) {
    dup2(iSavedFd, 1);
    close(iSavedFd);
  }
}

std::string fnWindowAtZero(const std::string& strPcx) {
  std::string strCopy = strPcx;
  // The window's four words take bytes 4 to 11; a shorter string comes back unchanged.
  if (strCopy.size() < 12) return strCopy;
  const auto fnPut = [&strCopy](int iOffset, int iValue) {
    strCopy[static_cast<std::size_t>(iOffset)] = static_cast<char>(iValue & 0xFF);
    strCopy[static_cast<std::size_t>(iOffset) + 1] = static_cast<char>((iValue >> 8) & 0xFF);
  };
  // The end is inclusive: 10 to 329 is 320 wide and becomes 0 to 319. The mask handles wrapping:
  // 65530 to 9 gives -65520 & 0xFFFF = 16, so the new end is 15.
  const int iWidth =
      (testsupport::fnHeaderWord(strPcx, 8) - testsupport::fnHeaderWord(strPcx, 4) + 1) & 0xFFFF;
  const int iHeight =
      (testsupport::fnHeaderWord(strPcx, 10) - testsupport::fnHeaderWord(strPcx, 6) + 1) & 0xFFFF;
  fnPut(4, 0);
  fnPut(6, 0);
  fnPut(8, iWidth - 1);
  fnPut(10, iHeight - 1);
  return strCopy;
}

}  // namespace hardening
