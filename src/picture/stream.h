// The streams depthmap reads and writes: a FILE handle that closes itself,
// the look at an input's first byte that tells its format, and the message
// of an output that cannot be written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct FILECLOSE {
  void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
// A stream this program opened and closes.
using FILEPTR = std::unique_ptr<std::FILE, FILECLOSE>;

// The first byte of pFile, pushed back to be read again (one byte pushed
// back is always possible, also on a pipe); EOF with *pstrError set when
// the file is empty or cannot be read.
int fnPeekByte(std::FILE* pFile, std::string* pstrError);

// A reader's warning about a picture it read in spite of damage that cost
// no pixel (one line, without the file's name), kept until the command line
// tells it; the same warning twice (a file read twice) is kept once.
void fnNoteReadWarning(const std::string& strWarning);
// The warnings noted since the last call, joined by "; ", and forgets them.
std::string fnTakeReadWarnings();

// "cannot write: " and the text of errno, or szNoErrno when errno is 0.
std::string fnCannotWrite(const char* szNoErrno = "write error");

// A stream that can be read twice from its start: pIn itself when it is a
// file that seeks and stands at its start (*ppCopy left empty), else a copy
// in an anonymous temporary file of what is left of it, owned by *ppCopy.
// The first bytes are looked at before anything is copied: what is no
// picture of a format read is refused at once, and the copy stops at
// ullMaxCopy bytes. nullptr with *pstrError set when no copy is made.
std::FILE* fnRewindable(std::FILE* pIn, FILEPTR* ppCopy, std::string* pstrError,
                        std::uint64_t ullMaxCopy = std::uint64_t{1} << 32);
