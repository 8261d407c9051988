// Bytes held in memory as a stream to read, for the harnesses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picture/stream.h"

// A read-only stream over the uSize bytes at pb (fmemopen wants a buffer
// even when there are none).
inline FILEPTR fnOpenMemory(const std::uint8_t* pb, std::size_t uSize) {
  static unsigned char bNone = 0;
  std::FILE* pFile = fmemopen(uSize > 0 ? const_cast<std::uint8_t*>(pb) : &bNone, uSize, "rb");
  if (pFile == nullptr) std::abort();  // out of memory: nothing left to test
  return FILEPTR(pFile);
}

// The same bytes as a stream that reads but cannot seek or tell, as a pipe.
inline FILEPTR fnOpenPipeLike(const std::uint8_t* pb, std::size_t uSize) {
  struct PIPEBYTES {
    const std::uint8_t* pb;
    std::size_t uLeft;
  };
  cookie_io_functions_t functions{};
  functions.read = [](void* pCookie, char* pchTo, std::size_t uWant) -> ssize_t {
    auto* pBytes = static_cast<PIPEBYTES*>(pCookie);
    const std::size_t uGive = uWant < pBytes->uLeft ? uWant : pBytes->uLeft;
    std::memcpy(pchTo, pBytes->pb, uGive);
    pBytes->pb += uGive;
    pBytes->uLeft -= uGive;
    return static_cast<ssize_t>(uGive);
  };
  functions.close = [](void* pCookie) -> int {
    delete static_cast<PIPEBYTES*>(pCookie);
    return 0;
  };
  std::FILE* pFile = fopencookie(new PIPEBYTES{pb, uSize}, "rb", functions);
  if (pFile == nullptr) std::abort();
  return FILEPTR(pFile);
}
