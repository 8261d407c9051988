#include "picture/stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/image_in.h"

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

namespace {

// True when the first bytes (up to four, fewer when the file is shorter)
// may start a picture of a format read: a pipe of anything else is refused
// before a byte of it is copied.
bool fnMayBePicture(const unsigned char* pb, std::size_t uLen) {
  const auto fnStarts = [&](const char* szMagic) {
    const std::size_t uMagic = std::strlen(szMagic);
    return std::memcmp(pb, szMagic, uMagic < uLen ? uMagic : uLen) == 0;
  };
  if (uLen == 0) return false;
  switch (pb[0]) {
    case 0x0A:  // PCX: its version follows
      return uLen < 2 || pb[1] <= 5;
    case 'P':  // netpbm
      return uLen < 2 || (pb[1] >= '1' && pb[1] <= '7');
    default:
      return fnStarts("\x89PNG") || fnStarts("\xFF\xD8") || fnStarts("GIF8") || fnStarts("BM") ||
             fnStarts("RIFF") || fnStarts("II*") || fnStarts("MM") || fnStarts("\x76\x2F\x31\x01");
  }
}

}  // namespace

std::FILE* fnRewindable(std::FILE* pIn, FILEPTR* ppCopy, std::string* pstrError,
                        std::uint64_t ullMaxCopy) {
  // A file that seeks is read again from its start; one whose reading
  // began further on (a standard input already partly read) is copied
  // from where it stands, as a pipe is.
  // (A stream that cannot tell where it stands but seeks is read from 0.)
  if (std::ftell(pIn) <= 0 && std::fseek(pIn, 0, SEEK_SET) == 0) return pIn;
  unsigned char abHead[4];
  const std::size_t uHead = std::fread(abHead, 1, sizeof abHead, pIn);
  if (uHead == 0 || !fnMayBePicture(abHead, uHead)) {
    *pstrError = std::ferror(pIn) ? "read error" : uHead == 0 ? "empty file" : fnNotAPicture();
    return nullptr;
  }
  FILEPTR pCopy(std::tmpfile());
  if (pCopy == nullptr) {
    *pstrError = std::string("cannot keep a copy of the input: ") + std::strerror(errno);
    return nullptr;
  }
  std::vector<char> vchBlock(1 << 16);
  std::memcpy(vchBlock.data(), abHead, uHead);
  std::size_t uRead = uHead;
  std::uint64_t ullCopied = 0;
  errno = 0;
  do {
    ullCopied += uRead;
    if (ullCopied > ullMaxCopy) {
      *pstrError = "longer than the " +
                   (ullMaxCopy >= (1u << 20) ? std::to_string(ullMaxCopy >> 20) + " MB"
                                             : std::to_string(ullMaxCopy) + " bytes") +
                   " of a piped input kept to be read twice";
      return nullptr;
    }
    if (std::fwrite(vchBlock.data(), 1, uRead, pCopy.get()) != uRead) {
      *pstrError = std::string("cannot keep a copy of the input: ") +
                   (errno != 0 ? std::strerror(errno) : "write error");
      return nullptr;
    }
  } while ((uRead = std::fread(vchBlock.data(), 1, vchBlock.size(), pIn)) > 0);
  if (std::ferror(pIn)) {
    *pstrError = "read error";
    return nullptr;
  }
  if (std::fflush(pCopy.get()) != 0 || std::fseek(pCopy.get(), 0, SEEK_SET) != 0) {
    *pstrError = std::string("cannot keep a copy of the input: ") +
                 (errno != 0 ? std::strerror(errno) : "write error");
    return nullptr;
  }
  *ppCopy = std::move(pCopy);
  return ppCopy->get();
}
