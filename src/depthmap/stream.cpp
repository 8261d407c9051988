/*
 * Looks at a stream's next byte without consuming it, and words write failures from errno.
 */
#include "depthmap/stream.h"

#include <cerrno>
#include <cstring>

int fnPeekByte(std::FILE* pFile, std::string* pstrError) {
  const int iFirst = std::fgetc(pFile);
  if (iFirst == EOF) {
    *pstrError = std::ferror(pFile) ? "read error" : "empty file";
    return EOF;
  }
  std::ungetc(iFirst, pFile);
  return iFirst;
}

std::string fnCannotWrite(const char* szNoErrno) {
  // Saved first, since building the message may itself change errno.
  const int iErrno = errno;
  return std::string("cannot write: ") + (iErrno != 0 ? std::strerror(iErrno) : szNoErrno);
}
