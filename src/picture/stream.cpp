#include "picture/stream.h"

#include <cerrno>
#include <cstring>
#include <vector>

int fnPeekByte(std::FILE* pFile, std::string* pstrError) {
  const int iFirst = std::fgetc(pFile);
  if (iFirst == EOF) {
    *pstrError = std::ferror(pFile) ? "read error" : "empty file";
    return EOF;
  }
  std::ungetc(iFirst, pFile);
  return iFirst;
}

namespace {

std::vector<std::string>& fnReadWarnings() {
  static std::vector<std::string> vstrWarnings;
  return vstrWarnings;
}

}  // namespace

void fnNoteReadWarning(const std::string& strWarning) {
  std::vector<std::string>& vstrWarnings = fnReadWarnings();
  for (const std::string& str : vstrWarnings) {
    if (str == strWarning) return;
  }
  vstrWarnings.push_back(strWarning);
}

std::string fnTakeReadWarnings() {
  std::string strAll;
  for (const std::string& str : fnReadWarnings()) strAll += (strAll.empty() ? "" : "; ") + str;
  fnReadWarnings().clear();
  return strAll;
}

std::string fnCannotWrite(const char* szNoErrno) {
  const int iErrno = errno;
  return std::string("cannot write: ") + (iErrno != 0 ? std::strerror(iErrno) : szNoErrno);
}

std::FILE* fnRewindable(std::FILE* pIn, FILEPTR* ppCopy, std::string* pstrError) {
  if (std::fseek(pIn, 0, SEEK_SET) == 0) return pIn;
  FILEPTR pCopy(std::tmpfile());
  if (pCopy == nullptr) {
    *pstrError = std::string("cannot keep a copy of the input: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<char> vchBlock(1 << 16);
  std::size_t uRead;
  while ((uRead = std::fread(vchBlock.data(), 1, vchBlock.size(), pIn)) > 0) {
    if (std::fwrite(vchBlock.data(), 1, uRead, pCopy.get()) != uRead) break;
  }
  if (std::ferror(pIn) || std::ferror(pCopy.get()) || std::fseek(pCopy.get(), 0, SEEK_SET) != 0) {
    *pstrError = std::ferror(pIn) ? "read error" : "cannot keep a copy of the input";
    return nullptr;
  }
  *ppCopy = std::move(pCopy);
  return ppCopy->get();
}
