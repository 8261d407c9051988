/*
 * Gives a reader a stream it can seek in. fnSeekable first tries the input itself, measured from
 * where the picture starts; if that fails, it writes the bytes already read and then the rest of
 * the input to a temporary file. Both ways end with the stream standing at llBase.
 */
#include "picture/seekable.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The length of pFile from llBase, the position left at llBase.
bool fnSizeFrom(std::FILE* pFile, off_t llBase, off_t* pllSize) {
  if (fseeko(pFile, 0, SEEK_END) != 0) return false;
  const off_t llEnd = ftello(pFile);
  if (llEnd < llBase || fseeko(pFile, llBase, SEEK_SET) != 0) return false;
  *pllSize = llEnd - llBase;
  return true;
}

}  // namespace

bool fnSeekable(std::FILE* pIn, const unsigned char* pbRead, std::size_t uRead,
                std::uint64_t ullMaxCopy, SEEKABLE* pSeekable, std::string* pstrError) {
  // After 4 bytes of a file the base is 4 - 4 = 0; on a pipe ftello gives -1, so the base is
  // negative.
  const off_t llBase = ftello(pIn) - static_cast<off_t>(uRead);
  if (llBase >= 0 && fnSizeFrom(pIn, llBase, &pSeekable->llSize)) {
    pSeekable->pFile = pIn;
    pSeekable->llBase = llBase;
    return true;
  }
  std::clearerr(pIn);
  FILEPTR pCopy(std::tmpfile());
  if (pCopy == nullptr) {
    *pstrError = std::string("cannot keep a copy of the input: ") + std::strerror(errno);
    return false;
  }
  std::vector<char> vchBlock(1 << 16);
  std::uint64_t ullCopied = uRead;
  if (std::fwrite(pbRead, 1, uRead, pCopy.get()) != uRead) {
    *pstrError = std::string("cannot keep a copy of the input: ") + std::strerror(errno);
    return false;
  }
  while ((uRead = std::fread(vchBlock.data(), 1, vchBlock.size(), pIn)) > 0) {
    // The bytes read earlier count too, and a block that passes the limit is refused before it is
    // written.
    ullCopied += uRead;
    if (ullCopied > ullMaxCopy) {
      *pstrError = "longer than the " + std::to_string(ullMaxCopy) +
                   " bytes copied from a pipe (give the file's name instead)";
      return false;
    }
    if (std::fwrite(vchBlock.data(), 1, uRead, pCopy.get()) != uRead) {
      *pstrError = std::string("cannot keep a copy of the input: ") + std::strerror(errno);
      return false;
    }
  }
  if (std::ferror(pIn)) {
    *pstrError = "read error";
    return false;
  }
  if (std::fflush(pCopy.get()) != 0 || !fnSizeFrom(pCopy.get(), 0, &pSeekable->llSize)) {
    *pstrError = std::string("cannot keep a copy of the input: ") + std::strerror(errno);
    return false;
  }
  // Taken before the move below, which hands over ownership but leaves the FILE where it is.
  pSeekable->pFile = pCopy.get();
  pSeekable->llBase = 0;
  pSeekable->pCopy = std::move(pCopy);
  return true;
}
