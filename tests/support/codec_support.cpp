/*
 * Turns byte vectors into streams and back, and handles packed pixels one bit at a time. The merge
 * is built from the pixel reader and writer, so all three share one bit order, top bit first.
 * Failure to get a stream aborts the test program.
 */
#include "support/codec_support.h"

#include <cstdlib>

#include "pcx/codec.h"

namespace testsupport {

// Counts upward through the enum, so its values must be consecutive and ordered from plain to
// best.
std::vector<SIMDPATH> fnSimdPaths() {
  std::vector<SIMDPATH> vPaths;
  for (int iPath = SIMD_PLAIN; iPath <= fnBestSimdPath(); ++iPath) {
    vPaths.push_back(static_cast<SIMDPATH>(iPath));
  }
  return vPaths;
}

std::string fnSimdPathName(SIMDPATH ePath) {
  switch (ePath) {
    case SIMD_PLAIN:
      return "plain";
    case SIMD_SSE2:
      return "SSE2";
    case SIMD_SSSE3:
      return "SSSE3";
    case SIMD_AVX2:
      return "AVX2";
  }
  return "?";
}

FILEPTR fnStreamOf(const BYTES& vBytes) {
  FILEPTR pfile(std::tmpfile());
  if (!pfile) std::abort();
  if (!vBytes.empty()) std::fwrite(vBytes.data(), 1, vBytes.size(), pfile.get());
  // Moving from writing to reading on one stream needs a reposition, which also flushes the bytes.
  std::rewind(pfile.get());
  return pfile;
}

BYTES fnEncodeLine(const BYTES& vLine, std::int16_t sBytes) {
  char* pchCode = nullptr;
  std::size_t uCode = 0;
  std::FILE* pFile = open_memstream(&pchCode, &uCode);
  if (pFile == nullptr) std::abort();
  fnWriteScanLine(pFile, vLine.data(), sBytes);
  // The buffer pointer and size are final only once the stream is closed; the buffer then belongs
  // to this function and must be freed.
  std::fclose(pFile);
  BYTES vCode(pchCode, pchCode + uCode);
  std::free(pchCode);
  return vCode;
}

// Pixel 2 of width 3 covers bits 6 to 8 and so crosses into the next byte. Reading past the buffer
// throws through at().
int fnRefGetPixel(const BYTES& vBuf, long lPixel, int iWidth, long lStart) {
  int iValue = 0;
  for (int iBit = 0; iBit < iWidth; ++iBit) {
    const long lBit = lPixel * iWidth + iBit;
    const int iByte = vBuf.at(static_cast<std::size_t>(lStart + lBit / 8));
    iValue = (iValue << 1) | ((iByte >> (7 - lBit % 8)) & 1);
  }
  return iValue;
}

void fnRefSetPixel(BYTES* pvBuf, long lPixel, int iWidth, int iValue) {
  for (int iBit = 0; iBit < iWidth; ++iBit) {
    const long lBit = lPixel * iWidth + iBit;
    unsigned char& bByte = pvBuf->at(static_cast<std::size_t>(lBit / 8));
    const auto bMask = static_cast<unsigned char>(0x80 >> (lBit % 8));
    // The pixel's top bit goes first.
    if ((iValue >> (iWidth - 1 - iBit)) & 1) {
      bByte = static_cast<unsigned char>(bByte | bMask);
    } else {
      bByte = static_cast<unsigned char>(bByte & ~bMask);
    }
  }
}

// With three one-bit planes holding 1, 0 and 1, a pixel becomes 1 + 4 = 5. Bytes beyond the last
// pixel stay zero.
BYTES fnRefMerge(const BYTES& vPlanar, int iBytes, int iPlanes, int iBits, int iWidth) {
  BYTES vMerged(static_cast<std::size_t>(iPlanes * iBytes + PCX_LINE_SPARE), 0);
  for (int iPixel = 0; iPixel < iWidth; ++iPixel) {
    int iValue = 0;
    for (int iPlane = 0; iPlane < iPlanes; ++iPlane) {
      iValue |= fnRefGetPixel(vPlanar, iPixel, iBits, long{iPlane} * iBytes) << (iPlane * iBits);
    }
    fnRefSetPixel(&vMerged, iPixel, iPlanes * iBits, iValue);
  }
  return vMerged;
}

}  // namespace testsupport
