// Bytes held in memory as a stream to read, for the harnesses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "picture/stream.h"

// A read-only stream over the uSize bytes at pb (fmemopen wants a buffer
// even when there are none).
inline FILEPTR fnOpenMemory(const std::uint8_t* pb, std::size_t uSize) {
  static unsigned char bNone = 0;
  std::FILE* pFile = fmemopen(uSize > 0 ? const_cast<std::uint8_t*>(pb) : &bNone, uSize, "rb");
  if (pFile == nullptr) std::abort();  // out of memory: nothing left to test
  return FILEPTR(pFile);
}
