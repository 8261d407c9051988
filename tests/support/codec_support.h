// Helpers of the codec and pixel tests: byte strings in and out of streams,
// and a bit-by-bit reference of the packed pixel layout, written apart from
// the code under test so the two can be compared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pcx/codec.h"

namespace testsupport {

using BYTES = std::vector<unsigned char>;

struct FILECLOSER {
  void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using FILEPTR = std::unique_ptr<std::FILE, FILECLOSER>;

// Every SIMD path this processor can run, plainest first. A test that
// switches between them keeps a SIMDPATHGUARD, so that the tests after it
// run on the path they started on.
std::vector<SIMDPATH> fnSimdPaths();
// The path's name for a test's trace.
std::string fnSimdPathName(SIMDPATH ePath);

// A temporary stream holding vBytes, positioned at its start.
FILEPTR fnStreamOf(const BYTES& vBytes);

// Everything fnWriteScanLine writes for the first sBytes bytes of vLine.
BYTES fnEncodeLine(const BYTES& vLine, std::int16_t sBytes);

// Pixel k at width w of the line that begins at byte lStart, read bit by
// bit (line bit 0 = top bit of the line's first byte).
int fnRefGetPixel(const BYTES& vBuf, long lPixel, int iWidth, long lStart = 0);
// Stores the w low-order bits of iValue as pixel k, bit by bit.
void fnRefSetPixel(BYTES* pvBuf, long lPixel, int iWidth, int iValue);

// The merged line of a planar line (plane p at byte p * iBytes), built with
// the reference routines: the full iPlanes * iBytes + 10 bytes.
BYTES fnRefMerge(const BYTES& vPlanar, int iBytes, int iPlanes, int iBits, int iWidth);

}  // namespace testsupport
