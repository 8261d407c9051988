#include "outfile/outfile.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

int (*pfnOutFault)(OUTSTEP eStep) = nullptr;

struct OUTSTREAM {
  int iFd = -1;              // the file the stream's buffer is written to
  bool fCommitting = false;  // a write now is the last flush
  off_t lWritten = 0;        // bytes written to the file
  off_t lQueued = 0;         // bytes of them handed to the disk already
};

namespace {

// Links followed from the output's name before it counts as a loop, as the
// kernel counts them.
constexpr int OUT_MAX_LINKS = 40;
// The stream's buffer: large, since the output is written in as many calls
// as it has buffers' worth of data (a 4 KB buffer costs a third of the write
// time of a stereogram).
constexpr std::size_t OUT_STREAM_BUFFER = 256 * 1024;
// Bytes written between two starts of their disk writes.
constexpr off_t OUT_QUEUE_STEP = 512 * 1024;
// Fresh temporary names tried before giving up.
constexpr int OUT_NAME_TRIES = 100;
const char* const szTempPrefix = ".depthdot-";

// Signals that are faults of the code itself: held only while no code runs
// that could raise them, never blocked while the file is moved into place.
constexpr int aiOUT_FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
// Named temporary files removed at such a signal, at most this many at once.
constexpr std::size_t OUT_MAX_DOOMED = 4;

// True for a signal whose default action ends the process and that a
// handler may catch: every such signal, the real-time ones too, but SIGKILL.
bool fnEndsByDefault(int iSignal) {
  switch (iSignal) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGUSR1:
    case SIGSEGV:
    case SIGUSR2:
    case SIGPIPE:
    case SIGALRM:
    case SIGTERM:
    case SIGSTKFLT:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGVTALRM:
    case SIGPROF:
    case SIGIO:
    case SIGPWR:
    case SIGSYS:
      return true;
    default:
      return iSignal >= SIGRTMIN && iSignal <= SIGRTMAX;
  }
}

// What the signal handler reads: the names to remove, changed only while
// the end signals are blocked.
char aszDoomed[OUT_MAX_DOOMED][PATH_MAX];
std::size_t uDoomedCount = 0;
struct sigaction aactSaved[NSIG];
bool afHandled[NSIG];

// True when the seam makes eStep fail; errno then holds its answer.
bool fnFaulted(OUTSTEP eStep) {
  if (pfnOutFault == nullptr) return false;
  const int iErr = pfnOutFault(eStep);
  if (iErr == 0) return false;
  errno = iErr;
  return true;
}

// Removes the named temporary files, then ends the process by the signal
// itself, so that its parent sees how it ended. Async-signal-safe calls only.
void fnRemoveDoomedAndEnd(int iSignal) {
  for (std::size_t u = 0; u < OUT_MAX_DOOMED; ++u) {
    if (aszDoomed[u][0] != '\0') unlink(aszDoomed[u]);
  }
  struct sigaction actDefault = {};
  actDefault.sa_handler = SIG_DFL;
  sigemptyset(&actDefault.sa_mask);
  sigaction(iSignal, &actDefault, nullptr);
  sigset_t setSignal;
  sigemptyset(&setSignal);
  sigaddset(&setSignal, iSignal);
  sigprocmask(SIG_UNBLOCK, &setSignal, nullptr);
  raise(iSignal);
}

// Blocks the signals of a set for as long as it lives.
class SIGNALSHELD {
 public:
  explicit SIGNALSHELD(const sigset_t& setBlock) { sigprocmask(SIG_BLOCK, &setBlock, &setSaved); }
  ~SIGNALSHELD() { sigprocmask(SIG_SETMASK, &setSaved, nullptr); }
  SIGNALSHELD(const SIGNALSHELD&) = delete;
  SIGNALSHELD& operator=(const SIGNALSHELD&) = delete;

 private:
  sigset_t setSaved;
};

// The end signals, held while the doomed names or their handlers change.
sigset_t fnEndSignals() {
  sigset_t setEnd;
  sigemptyset(&setEnd);
  for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
    if (fnEndsByDefault(iSignal)) sigaddset(&setEnd, iSignal);
  }
  return setEnd;
}

// Makes the end signals remove strName first; the end signals must be
// held. Only a signal at its default action gets the handler: one that is
// ignored (as nohup ignores SIGHUP) or handled stays so. False when there
// is no room for the name.
bool fnDoomName(const std::string& strName) {
  std::size_t uSlot = 0;
  while (uSlot < OUT_MAX_DOOMED && aszDoomed[uSlot][0] != '\0') ++uSlot;
  if (uSlot == OUT_MAX_DOOMED || strName.size() >= sizeof aszDoomed[uSlot]) return false;
  std::memcpy(aszDoomed[uSlot], strName.c_str(), strName.size() + 1);
  if (uDoomedCount++ > 0) return true;
  struct sigaction actRemove = {};
  actRemove.sa_handler = fnRemoveDoomedAndEnd;
  actRemove.sa_mask = fnEndSignals();
  for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
    afHandled[iSignal] = fnEndsByDefault(iSignal) &&
                         sigaction(iSignal, nullptr, &aactSaved[iSignal]) == 0 &&
                         aactSaved[iSignal].sa_handler == SIG_DFL &&
                         (aactSaved[iSignal].sa_flags & SA_SIGINFO) == 0 &&
                         sigaction(iSignal, &actRemove, nullptr) == 0;
  }
  return true;
}

// Forgets strName once it is gone; the last one forgotten gives the end
// signals back their earlier actions. The end signals must be held.
void fnSpareName(const std::string& strName) {
  for (std::size_t uSlot = 0; uSlot < OUT_MAX_DOOMED; ++uSlot) {
    if (aszDoomed[uSlot][0] == '\0' || strName != aszDoomed[uSlot]) continue;
    aszDoomed[uSlot][0] = '\0';
    if (--uDoomedCount > 0) return;
    for (int iSignal = 1; iSignal < NSIG; ++iSignal) {
      if (afHandled[iSignal]) sigaction(iSignal, &aactSaved[iSignal], nullptr);
      afHandled[iSignal] = false;
    }
    return;
  }
}

// The directory part of a path, "." when it has none.
std::string fnDirOf(const std::string& strPath) {
  const std::size_t uSlash = strPath.rfind('/');
  if (uSlash == std::string::npos) return ".";
  return uSlash == 0 ? "/" : strPath.substr(0, uSlash);
}

// The file that the output name stands for: the end of a chain of symbolic
// links, so that the links stay and their target receives the data, as
// writing through them would do. A link that points to no file yet still
// names the file to create, which realpath would not give. False when the
// links loop or cannot be read.
bool fnOutputTarget(const char* szName, std::string* pstrTarget) {
  std::string strPath = szName;
  for (int iHop = 0; iHop <= OUT_MAX_LINKS; ++iHop) {
    struct stat statLink;
    if (lstat(strPath.c_str(), &statLink) != 0 || !S_ISLNK(statLink.st_mode)) {
      *pstrTarget = strPath;
      return true;
    }
    char achLink[PATH_MAX];
    const ssize_t iLen = readlink(strPath.c_str(), achLink, sizeof achLink);
    if (iLen <= 0 || static_cast<std::size_t>(iLen) >= sizeof achLink) return false;
    const std::string strLink(achLink, static_cast<std::size_t>(iLen));
    // A relative link is read from the directory the link stands in.
    const std::string strDir = fnDirOf(strPath);
    strPath = strLink[0] == '/' || strDir == "." ? strLink : strDir + "/" + strLink;
  }
  errno = ELOOP;
  return false;
}

// True when the process may act as the owner of any file (CAP_FOWNER), as
// root may: a sticky directory then lets it replace anyone's file.
bool fnMayActAsOwner() {
  __user_cap_header_struct capHeader = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct acapData[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &capHeader, acapData) != 0) return geteuid() == 0;
  return (acapData[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// True when a rename in strDir may replace the existing output: the
// directory is writable and searchable, and where it is sticky the file or
// the directory is ours, or we may act as any owner. Known before any work
// is done, though the rename comes last.
bool fnMayReplace(const struct stat& statOut, const std::string& strDir) {
  struct stat statDir;
  if (faccessat(AT_FDCWD, strDir.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
      stat(strDir.c_str(), &statDir) != 0) {
    return false;
  }
  const uid_t uidSelf = geteuid();
  if ((statDir.st_mode & S_ISVTX) == 0 || statOut.st_uid == uidSelf || statDir.st_uid == uidSelf ||
      fnMayActAsOwner()) {
    return true;
  }
  errno = EPERM;
  return false;
}

// The permissions the output gets: those of the file it replaces (whose
// owner and group *pstatOut then holds), else those a new file gets under
// the umask.
bool fnOutputMode(const std::string& strTarget, mode_t* puMode, bool* pfExisting,
                  struct stat* pstatOut) {
  struct stat& statOut = *pstatOut;
  *pfExisting = stat(strTarget.c_str(), &statOut) == 0;
  if (*pfExisting) {
    if (!S_ISREG(statOut.st_mode) || access(strTarget.c_str(), W_OK) != 0 ||
        !fnMayReplace(statOut, fnDirOf(strTarget))) {
      return false;
    }
    *puMode = statOut.st_mode & 07777;
    return true;
  }
  const mode_t uMask = umask(0);
  umask(uMask);
  *puMode = 0666 & ~uMask;
  return true;
}

// A name in strDir for the new file that is not taken yet (most likely).
std::string fnTempName(const std::string& strDir) {
  static const char achChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t uCount = 0;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t uSeed =
      static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(ts.tv_sec) << 20) ^
      (static_cast<std::uint64_t>(getpid()) << 40) ^ (++uCount * 0x9E3779B97F4A7C15u);
  std::string strName = (strDir == "." ? std::string() : strDir + "/") + szTempPrefix;
  for (int i = 0; i < 6; ++i) {
    strName += achChars[uSeed % (sizeof achChars - 1)];
    uSeed /= sizeof achChars - 1;
  }
  return strName;
}

// Starts the disk writes of what the stream has written since the last
// start, once that is a step's worth: the sync at the end then waits for
// the last step alone, not for the whole file. Only a hint: a failure
// shows at the sync.
void fnQueueWritten(OUTSTREAM* pStream) {
#if defined(SYNC_FILE_RANGE_WRITE)
  if (pStream->lWritten - pStream->lQueued < OUT_QUEUE_STEP) return;
  sync_file_range(pStream->iFd, pStream->lQueued, pStream->lWritten - pStream->lQueued,
                  SYNC_FILE_RANGE_WRITE);
  pStream->lQueued = pStream->lWritten;
#else
  (void)pStream;
#endif
}

// The stream's write: the whole buffer, or 0 when the file cannot take it.
ssize_t fnStreamWrite(void* pCookie, const char* pchData, std::size_t uSize) {
  OUTSTREAM* pStream = static_cast<OUTSTREAM*>(pCookie);
  std::size_t uDone = 0;
  while (uDone < uSize) {
    if (fnFaulted(pStream->fCommitting ? OUT_FLUSH : OUT_WRITE)) return 0;
    const ssize_t iWritten = write(pStream->iFd, pchData + uDone, uSize - uDone);
    if (iWritten < 0 && errno == EINTR) continue;
    if (iWritten <= 0) return 0;
    uDone += static_cast<std::size_t>(iWritten);
    pStream->lWritten += iWritten;
  }
  fnQueueWritten(pStream);
  return static_cast<ssize_t>(uSize);
}

int fnStreamClose(void* pCookie) {
  OUTSTREAM* pStream = static_cast<OUTSTREAM*>(pCookie);
  const bool fFaulted = fnFaulted(OUT_CLOSE);
  const int iResult = close(pStream->iFd);
  delete pStream;
  return fFaulted ? -1 : iResult;
}

// The anonymous file in strDir, or -1. Where the file system has no
// anonymous files, *pfRefused is set and a named file is to be made.
int fnOpenAnonymous(const std::string& strDir, mode_t uMode, bool* pfRefused) {
  int iFd = -1;
  if (!fnFaulted(OUT_TMPFILE)) iFd = open(strDir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, uMode);
  if (iFd < 0) {
    *pfRefused = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    return -1;
  }
  // The file is named through /proc at the end; without it, a named file
  // is the only way.
  char szProc[32];
  std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", iFd);
  if (access(szProc, F_OK) != 0) {
    close(iFd);
    *pfRefused = true;
    return -1;
  }
  return iFd;
}

bool fnSyncDir(int iDirFd) {
  if (fnFaulted(OUT_DIRSYNC) || iDirFd < 0) return false;
  // A file system that cannot sync a directory says EINVAL: nothing to do.
  return fsync(iDirFd) == 0 || errno == EINVAL;
}

// Links the anonymous file to strName; errno tells why not.
bool fnLinkAnonymous(int iFd, const std::string& strName) {
  if (fnFaulted(OUT_LINK)) return false;
  char szProc[32];
  std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", iFd);
  return linkat(AT_FDCWD, szProc, AT_FDCWD, strName.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the anonymous file a name: the output's own when there is no file
// of that name, so that nothing has to be moved, else a fresh temporary one.
// *pfFinal tells which.
bool fnNameAnonymous(OUTFILE* pOut, bool* pfFinal) {
  *pfFinal = !pOut->fExisting && fnLinkAnonymous(pOut->iNameFd, pOut->strTarget);
  if (*pfFinal) return true;
  if (!pOut->fExisting && errno != EEXIST) return false;
  for (int iTry = 0; iTry < OUT_NAME_TRIES; ++iTry) {
    const std::string strName = fnTempName(pOut->strDir);
    if (fnLinkAnonymous(pOut->iNameFd, strName)) {
      pOut->strTempName = strName;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Every signal that could end the process, held while the new file has a
// name of its own, so that a kill then (SIGKILL apart) takes effect only
// once the file is in place or removed again.
sigset_t fnAllButFaults() {
  sigset_t setAll;
  sigfillset(&setAll);
  // Faults of the code itself must still end it at once.
  for (const int iSignal : aiOUT_FAULT_SIGNALS) sigdelset(&setAll, iSignal);
  return setAll;
}

// Names the closed file, syncs the directory and moves the file onto the
// output's name. On a failure before the rename the new name is removed.
bool fnPlaceFile(OUTFILE* pOut) {
  bool fFinal = false;
  bool fPlaced = false;
  // Opened before the file has a name, to keep that time short.
  const int iDirFd = open(pOut->strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  {
    const SIGNALSHELD held(fnAllButFaults());
    if (pOut->iNameFd >= 0 && !fnNameAnonymous(pOut, &fFinal)) {
      if (iDirFd >= 0) close(iDirFd);
      return false;
    }
    if (fnSyncDir(iDirFd)) {
      fPlaced = fFinal || (!fnFaulted(OUT_RENAME) &&
                           std::rename(pOut->strTempName.c_str(), pOut->strTarget.c_str()) == 0);
    }
    if (!fPlaced) unlink(fFinal ? pOut->strTarget.c_str() : pOut->strTempName.c_str());
    fnSpareName(pOut->strTempName);
  }
  pOut->strTempName.clear();
  // The rename is on the disk only once the directory is synced again.
  fPlaced = fPlaced && (fFinal || fnSyncDir(iDirFd));
  if (iDirFd >= 0) close(iDirFd);
  return fPlaced;
}

// Closes the stream and removes the new file: nothing is left.
void fnDiscardOutFile(OUTFILE* pOut) {
  if (pOut->pFile != nullptr) std::fclose(pOut->pFile);
  pOut->pFile = nullptr;
  pOut->pStream = nullptr;
  if (pOut->iNameFd >= 0) close(pOut->iNameFd);
  pOut->iNameFd = -1;
  if (!pOut->strTempName.empty()) {
    const SIGNALSHELD held(fnEndSignals());
    unlink(pOut->strTempName.c_str());
    fnSpareName(pOut->strTempName);
  }
  pOut->strTempName.clear();
}

}  // namespace

OUTFILE::~OUTFILE() { fnDiscardOutFile(this); }

OUTFILE::OUTFILE(OUTFILE&& other) noexcept
    : pFile(other.pFile),
      strTarget(std::move(other.strTarget)),
      strTempName(std::move(other.strTempName)),
      strDir(std::move(other.strDir)),
      fExisting(other.fExisting),
      iNameFd(other.iNameFd),
      pStream(other.pStream),
      vchBuffer(std::move(other.vchBuffer)) {
  // The stream keeps its buffer: a moved vector keeps its storage.
  other.pFile = nullptr;
  other.strTempName.clear();
  other.iNameFd = -1;
  other.pStream = nullptr;
}

OUTFILE& OUTFILE::operator=(OUTFILE&& other) noexcept {
  if (this == &other) return *this;
  fnDiscardOutFile(this);
  pFile = other.pFile;
  strTarget = std::move(other.strTarget);
  strTempName = std::move(other.strTempName);
  strDir = std::move(other.strDir);
  fExisting = other.fExisting;
  iNameFd = other.iNameFd;
  pStream = other.pStream;
  vchBuffer = std::move(other.vchBuffer);
  other.pFile = nullptr;
  other.strTempName.clear();
  other.iNameFd = -1;
  other.pStream = nullptr;
  return *this;
}

// The standard descriptors found closed at the start, one bit each.
static unsigned uClosedAtStart = 0;

void fnGuardProcess() {
  uClosedAtStart = 0;
  for (int iFd = 0; iFd <= 2; ++iFd) {
    if (fcntl(iFd, F_GETFD) >= 0) continue;
    uClosedAtStart |= 1u << iFd;
    // The lowest free descriptor is the closed one. Without /dev/null the
    // root directory holds the place: reading and writing it fail.
    int iPlace = open("/dev/null", iFd == 0 ? O_RDONLY : O_WRONLY);
    if (iPlace < 0) iPlace = open("/", O_RDONLY | O_DIRECTORY);
    if (iPlace >= 0 && iPlace != iFd) close(iPlace);
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

bool fnWasClosedAtStart(int iFd) {
  return iFd >= 0 && iFd <= 2 && (uClosedAtStart & (1u << iFd)) != 0;
}

bool fnOpenOutFile(const char* szName, OUTFILE* pOut, bool fKeepOwner) {
  *pOut = OUTFILE();
  mode_t uMode;
  struct stat statOld {};
  if (!fnOutputTarget(szName, &pOut->strTarget) ||
      !fnOutputMode(pOut->strTarget, &uMode, &pOut->fExisting, &statOld)) {
    return false;
  }
  // In the target's directory, so that the final rename stays on one file
  // system.
  pOut->strDir = fnDirOf(pOut->strTarget);
  bool fRefused = false;
  int iFd = fnOpenAnonymous(pOut->strDir, uMode, &fRefused);
  if (iFd >= 0) {
    pOut->iNameFd = fcntl(iFd, F_DUPFD_CLOEXEC, 3);
  } else if (fRefused) {
    std::string strTemplate =
        (pOut->strDir == "." ? std::string() : pOut->strDir + "/") + szTempPrefix + "XXXXXX";
    // A signal that ends the run removes the file first, from the moment
    // it exists.
    const SIGNALSHELD held(fnEndSignals());
    iFd = mkostemp(strTemplate.data(), O_CLOEXEC);
    if (iFd >= 0 && !fnDoomName(strTemplate)) {
      unlink(strTemplate.c_str());
      close(iFd);
      iFd = -1;
      errno = EMFILE;
    }
    if (iFd >= 0) pOut->strTempName = strTemplate;
  }
  auto* pStream = new OUTSTREAM;
  pStream->iFd = iFd;
  const cookie_io_functions_t io = {nullptr, fnStreamWrite, nullptr, fnStreamClose};
  // The owner where the process may give it (root), else the group where
  // it may (one of its own); before the mode, since a change of owner
  // clears the set-user-ID bit.
  if (iFd >= 0 && fKeepOwner && pOut->fExisting &&
      fchown(iFd, statOld.st_uid, statOld.st_gid) != 0) {
    (void)!fchown(iFd, static_cast<uid_t>(-1), statOld.st_gid);
  }
  // The mode given at creation is cut by the umask: the output's own is set.
  if (iFd >= 0 && (pOut->iNameFd >= 0 || pOut->strTempName.size() > 0) && fchmod(iFd, uMode) == 0) {
    pOut->pFile = fopencookie(pStream, "wb", io);
  }
  if (pOut->pFile == nullptr) {
    if (iFd >= 0) close(iFd);
    delete pStream;
    fnDiscardOutFile(pOut);
    return false;
  }
  pOut->pStream = pStream;
  pOut->vchBuffer.resize(OUT_STREAM_BUFFER);
  std::setvbuf(pOut->pFile, pOut->vchBuffer.data(), _IOFBF, pOut->vchBuffer.size());
  return true;
}

bool fnCommitOutFile(OUTFILE* pOut) {
  if (pOut->pFile == nullptr) return false;
  std::FILE* pFile = pOut->pFile;
  pOut->pFile = nullptr;
  pOut->pStream->fCommitting = true;
  const int iFd = pOut->pStream->iFd;
  bool fDone =
      std::fflush(pFile) == 0 && !std::ferror(pFile) && !fnFaulted(OUT_FSYNC) && fsync(iFd) == 0;
  // Closed before the file has a name: a failing close (as on a network
  // file system) still leaves nothing.
  fDone = std::fclose(pFile) == 0 && fDone;
  pOut->pStream = nullptr;
  fDone = fDone && fnPlaceFile(pOut);
  fnDiscardOutFile(pOut);
  return fDone;
}
