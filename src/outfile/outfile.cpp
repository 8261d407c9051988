#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>

namespace {

// The file that the output name stands for: the file a symbolic link
// points to, so that the link stays and its target receives the data, as
// writing through the link would do.
std::string fnOutputTarget(const char* szName) {
  struct stat statLink;
  char achReal[PATH_MAX];
  if (lstat(szName, &statLink) == 0 && S_ISLNK(statLink.st_mode) &&
      realpath(szName, achReal) != nullptr) {
    return achReal;
  }
  return szName;
}

// The permissions the output gets: those of the file it replaces, else
// those a new file gets under the umask.
bool fnOutputMode(const std::string& strTarget, mode_t* puMode) {
  struct stat statOut;
  if (stat(strTarget.c_str(), &statOut) == 0) {
    if (!S_ISREG(statOut.st_mode) || access(strTarget.c_str(), W_OK) != 0) return false;
    *puMode = statOut.st_mode & 07777;
    return true;
  }
  const mode_t uMask = umask(0);
  umask(uMask);
  *puMode = 0666 & ~uMask;
  return true;
}

}  // namespace

void fnGuardProcess() {
  for (int iFd = 0; iFd <= 2; ++iFd) {
    if (fcntl(iFd, F_GETFD) < 0) {
      // The lowest free descriptor is the closed one.
      const int iNull = open("/dev/null", iFd == 0 ? O_RDONLY : O_WRONLY);
      if (iNull >= 0 && iNull != iFd) close(iNull);
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

bool fnOpenOutFile(const char* szName, OUTFILE* pOut) {
  pOut->strTarget = fnOutputTarget(szName);
  mode_t uMode;
  if (!fnOutputMode(pOut->strTarget, &uMode)) return false;
  // In the target's directory, so that the final rename stays on one file
  // system.
  const std::size_t uSlash = pOut->strTarget.rfind('/');
  std::string strTemplate =
      pOut->strTarget.substr(0, uSlash == std::string::npos ? 0 : uSlash + 1);
  strTemplate += ".depthdot-XXXXXX";
  const int iFd = mkstemp(strTemplate.data());
  if (iFd < 0) return false;
  std::FILE* pFile = fchmod(iFd, uMode) == 0 ? fdopen(iFd, "wb") : nullptr;
  if (pFile == nullptr) {
    close(iFd);
    unlink(strTemplate.c_str());
    return false;
  }
  pOut->pFile = pFile;
  pOut->strTempName = strTemplate;
  return true;
}

bool fnCommitOutFile(OUTFILE* pOut) {
  std::FILE* pFile = pOut->pFile;
  pOut->pFile = nullptr;
  const bool fSynced = std::fflush(pFile) == 0 && !std::ferror(pFile) && fsync(fileno(pFile)) == 0;
  const bool fClosed = std::fclose(pFile) == 0;
  if (fSynced && fClosed && std::rename(pOut->strTempName.c_str(), pOut->strTarget.c_str()) == 0) {
    return true;
  }
  unlink(pOut->strTempName.c_str());
  return false;
}

void fnDiscardOutFile(OUTFILE* pOut) {
  if (pOut->pFile != nullptr) std::fclose(pOut->pFile);
  pOut->pFile = nullptr;
  unlink(pOut->strTempName.c_str());
}
