// A preload for the executables under test: opening an anonymous file
// (O_TMPFILE) fails with EOPNOTSUPP, as on a file system that has none
// (vfat, most network mounts), so the writer falls back to a named
// temporary file. Every other open goes through unchanged.
//   LD_PRELOAD=libno_tmpfile_preload.so depthdot ...

// The fortified open of the C library's headers is an inline function of
// the same name as the ones defined here.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OPENFN = int (*)(const char*, int, ...);
using OPENATFN = int (*)(int, const char*, int, ...);

bool fnIsTmpfile(int iFlags) { return (iFlags & O_TMPFILE) == O_TMPFILE; }

// The mode argument is there only when the flags create a file.
bool fnHasMode(int iFlags) { return (iFlags & O_CREAT) != 0 || fnIsTmpfile(iFlags); }

template <typename FN>
FN fnNext(const char* szName) {
  return reinterpret_cast<FN>(dlsym(RTLD_NEXT, szName));
}

int fnOpen(const char* szName, const char* szPath, int iFlags, mode_t uMode) {
  if (fnIsTmpfile(iFlags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const OPENFN pfnOpen = fnNext<OPENFN>(szName);
  return pfnOpen(szPath, iFlags, uMode);
}

int fnOpenAt(const char* szName, int iDirFd, const char* szPath, int iFlags, mode_t uMode) {
  if (fnIsTmpfile(iFlags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const OPENATFN pfnOpenAt = fnNext<OPENATFN>(szName);
  return pfnOpenAt(iDirFd, szPath, iFlags, uMode);
}

}  // namespace

#define NO_TMPFILE_MODE(iFlags)                              \
  mode_t uMode = 0;                                          \
  if (fnHasMode(iFlags)) {                                   \
    std::va_list args;                                       \
    va_start(args, iFlags);                                  \
    uMode = static_cast<mode_t>(va_arg(args, unsigned int)); \
    va_end(args);                                            \
  }

extern "C" {

int open(const char* szPath, int iFlags, ...) {
  NO_TMPFILE_MODE(iFlags)
  return fnOpen("open", szPath, iFlags, uMode);
}

int open64(const char* szPath, int iFlags, ...) {
  NO_TMPFILE_MODE(iFlags)
  return fnOpen("open64", szPath, iFlags, uMode);
}

int openat(int iDirFd, const char* szPath, int iFlags, ...) {
  NO_TMPFILE_MODE(iFlags)
  return fnOpenAt("openat", iDirFd, szPath, iFlags, uMode);
}

int openat64(int iDirFd, const char* szPath, int iFlags, ...) {
  NO_TMPFILE_MODE(iFlags)
  return fnOpenAt("openat64", iDirFd, szPath, iFlags, uMode);
}

}  // extern "C"
