// The formats read by seeking (TIFF, OpenEXR) read a stream that seeks as
// it is; a pipe is copied to an anonymous temporary file first, within a
// byte limit, so that nothing is copied past what the caller allows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "picture/stream.h"

// A stream that seeks, with where the picture starts in it.
struct SEEKABLE {
  std::FILE* pFile = nullptr;  // pIn itself, or the copy
  off_t llBase = 0;            // the picture's first byte
  off_t llSize = 0;            // bytes from there to the end
  FILEPTR pCopy;               // the copy of a pipe, when one was made
};

// pIn as a stream that seeks, the picture starting uRead bytes back: those
// bytes (pbRead) were read already, to tell the format before anything is
// copied. False with *pstrError set when a pipe holds more than ullMaxCopy
// bytes or cannot be copied.
bool fnSeekable(std::FILE* pIn, const unsigned char* pbRead, std::size_t uRead,
                std::uint64_t ullMaxCopy, SEEKABLE* pSeekable, std::string* pstrError);
