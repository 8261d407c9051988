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
#include <cstdio>
#include <stdexcept>

// The fuzz targets, built here without the fuzzer's instrumentation so that
// the replay test runs every corpus file through the same code.
#include "../../fuzz/fuzz_targets.cpp"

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

std::vector<std::string> fnTempFiles(const std::string& strDir) {
  std::vector<std::string> vTemps;
  for (const std::string& strName : testsupport::fnListDir(strDir)) {
    if (strName.rfind(".depthdot-", 0) == 0) vTemps.push_back(strName);
  }
  return vTemps;
}

namespace {

// True when a temporary output file in strDir holds at least one byte.
bool fnTempHasData(const std::string& strDir) {
  for (const std::string& strName : fnTempFiles(strDir)) {
    struct stat st;
    if (stat((strDir + "/" + strName).c_str(), &st) == 0 && st.st_size > 0) return true;
  }
  return false;
}

// The child's side of fnRunFaulted: never returns.
[[noreturn]] void fnExecFaulted(const std::string& strDir, const std::vector<std::string>& vArgs,
                                const RUNFAULTS& faults, const testsupport::TempDir& io) {
  const int iIn = open(io.file("in").c_str(), O_RDONLY);
  const int iOut = open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int iErr = open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (iIn < 0 || iOut < 0 || iErr < 0 || chdir(strDir.c_str()) != 0) _exit(126);
  dup2(iIn, 0);
  dup2(iOut, 1);
  dup2(iErr, 2);
  close(iIn);
  close(iOut);
  close(iErr);
  if (faults.fCloseStdin) close(0);
  if (faults.fAsNobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
  if (faults.lFileSizeLimit >= 0) {
    // Ignored, SIGXFSZ turns a write beyond the limit into a failing write.
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {static_cast<rlim_t>(faults.lFileSizeLimit),
                                 static_cast<rlim_t>(faults.lFileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
  }
  std::vector<std::string> vCopy = vArgs;
  std::string strExe = DEPTHDOT_EXE;
  std::vector<char*> vArgv = {strExe.data()};
  for (std::string& str : vCopy) vArgv.push_back(str.data());
  vArgv.push_back(nullptr);
  execv(strExe.c_str(), vArgv.data());
  _exit(127);
}

}  // namespace

FAULTRUN fnRunFaulted(const std::string& strDir, const std::vector<std::string>& vArgs,
                      const RUNFAULTS& faults) {
  // The child opens these before it drops any rights.
  testsupport::TempDir io;
  testsupport::fnWriteFile(io.file("in"), faults.strStdin);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) fnExecFaulted(strDir, vArgs, faults, io);

  FAULTRUN result;
  int iWait = 0;
  struct timespec tsStart;
  clock_gettime(CLOCK_MONOTONIC, &tsStart);
  for (;;) {
    const pid_t pidDone = waitpid(pid, &iWait, WNOHANG);
    if (pidDone == pid) break;
    struct timespec tsNow;
    clock_gettime(CLOCK_MONOTONIC, &tsNow);
    const long lElapsedMs =
        (tsNow.tv_sec - tsStart.tv_sec) * 1000 + (tsNow.tv_nsec - tsStart.tv_nsec) / 1000000;
    if (lElapsedMs > faults.iTimeoutMs) {
      kill(pid, SIGKILL);
      waitpid(pid, &iWait, 0);
      result.fTimedOut = true;
      break;
    }
    if (faults.iSignal != 0 && !result.fSignalSent && fnTempHasData(strDir)) {
      kill(pid, faults.iSignal);
      result.fSignalSent = true;
    }
    usleep(1000);
  }
  result.run.iStatus = WIFEXITED(iWait) ? WEXITSTATUS(iWait) : -1;
  result.iTermSignal = WIFSIGNALED(iWait) ? WTERMSIG(iWait) : 0;
  result.run.strOut = testsupport::fnReadFile(io.file("out"));
  result.run.strErr = testsupport::fnReadFile(io.file("err"));
  return result;
}

StdoutSilenced::StdoutSilenced() {
  std::fflush(stdout);
  iSavedFd = dup(1);
  const int iNull = open("/dev/null", O_WRONLY);
  if (iNull >= 0) {
    dup2(iNull, 1);
    close(iNull);
  }
}

StdoutSilenced::~StdoutSilenced() {
  std::fflush(stdout);
  if (iSavedFd >= 0) {
    dup2(iSavedFd, 1);
    close(iSavedFd);
  }
}

std::string fnWindowAtZero(const std::string& strPcx) {
  std::string strCopy = strPcx;
  if (strCopy.size() < 12) return strCopy;
  const auto fnPut = [&strCopy](int iOffset, int iValue) {
    strCopy[static_cast<std::size_t>(iOffset)] = static_cast<char>(iValue & 0xFF);
    strCopy[static_cast<std::size_t>(iOffset) + 1] = static_cast<char>((iValue >> 8) & 0xFF);
  };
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
