// The encoder: one line of bytes into run-length code, gathered and handed
// to the stream in one write; busy stretches of single bytes eight at a
// time (by shuffles from SSSE3 on).
#include <cstring>

#include "pcx/codec.h"
#include "pcx/encode_x86.h"
#include "simd/bits.h"
#include "simd/simd_path.h"

namespace {

// Puts one code unit standing for sCount copies of bData at pbOut; returns
// the position after it. The count byte is stored always and kept only
// when needed, which avoids a hard-to-predict branch on random data.
inline unsigned char* fnPutUnit(unsigned char* pbOut, unsigned char bData, std::int16_t sCount) {
  pbOut[0] = static_cast<unsigned char>(PCX_COUNT_FLAG | sCount);
  pbOut += fnIsCountByte(bData) | (sCount > 1);
  *pbOut++ = bData;
  return pbOut;
}

// The code of each byte value as a unit of one: the byte, behind a count
// byte of 1 when both its top bits are set, first code byte lowest; bits 16
// on hold its length.
struct SINGLEUNITS {
  std::uint32_t aul[256];
};
constexpr SINGLEUNITS fnSingleUnits() {
  SINGLEUNITS units{};
  for (std::uint32_t ul = 0; ul < 256; ++ul) {
    units.aul[ul] =
        fnIsCountByte(ul) ? (PCX_COUNT_ONE | (ul << 8) | (2U << 16)) : (ul | (1U << 16));
  }
  return units;
}
constexpr SINGLEUNITS SINGLE_UNITS = fnSingleUnits();

// Puts the eight bytes at pb as units of one at pbOut; returns the position
// after them. Two code bytes are stored for each, the second overwritten by
// the next unit when the first is the whole unit.
inline unsigned char* fnPutSingles8(unsigned char* pbOut, const unsigned char* pb) {
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t ulUnit = SINGLE_UNITS.aul[pb[i]];
    pbOut[0] = static_cast<unsigned char>(ulUnit);
    pbOut[1] = static_cast<unsigned char>(ulUnit >> 8);
    pbOut += ulUnit >> 16;
  }
  return pbOut;
}

// A line codes to at most two bytes per byte; it is gathered here and handed
// to the stream in one write.
unsigned char abLineCode[2 * INT16_MAX];

// fnWriteScanLine on one path: the busy stretches by shuffles from SSSE3 on.
template <SIMDPATH PATH>
void fnCodeLine(std::FILE* pFile, const unsigned char* Buf, std::int16_t sBytes) {
  unsigned char* pbOut = abLineCode;
  unsigned char bPrevData = Buf[0];
  std::int16_t sDataCount = 1;
  std::int16_t sLineCount = 1;
  for (;;) {
    // Busy stretches: while a single byte is pending and none of the next
    // eight equals the byte before it, all eight are single units. The
    // shuffles take over once the first eight are known to be such.
    while (sDataCount == 1 && sBytes - sLineCount >= 8) {
      const unsigned char* pb = Buf + sLineCount - 1;
      if (fnHasZeroByte(fnLoadLittle64(pb) ^ fnLoadLittle64(pb + 1))) break;
#if defined(SIMD_X86_BUILT)
      if constexpr (PATH >= SIMD_SSSE3) {
        sLineCount = static_cast<std::int16_t>(
            sLineCount + fnPutSinglesShuffle(pb, sBytes - sLineCount, &pbOut));
        bPrevData = Buf[sLineCount - 1];
        continue;
      }
#endif
      pbOut = fnPutSingles8(pbOut, pb);
      sLineCount = static_cast<std::int16_t>(sLineCount + 8);
      bPrevData = Buf[sLineCount - 1];
    }
    if (sLineCount >= sBytes) break;
    const unsigned char bCurrData = Buf[sLineCount++];
    if (bCurrData == bPrevData) {
      if (++sDataCount == PCX_MAX_RUN) {
        pbOut = fnPutUnit(pbOut, bPrevData, PCX_MAX_RUN);
        sDataCount = 0;  // the next equal byte starts a new run of 1
      }
    } else {
      if (sDataCount > 0) pbOut = fnPutUnit(pbOut, bPrevData, sDataCount);
      bPrevData = bCurrData;
      sDataCount = 1;
    }
  }
  if (sDataCount > 0) pbOut = fnPutUnit(pbOut, bPrevData, sDataCount);
  std::fwrite(abLineCode, 1, static_cast<std::size_t>(pbOut - abLineCode), pFile);
}

// The line coder of each path.
using PFNCODELINE = void (*)(std::FILE*, const unsigned char*, std::int16_t);
constexpr PFNCODELINE apfnCodeLine[SIMD_PATHS] = {fnCodeLine<SIMD_PLAIN>, fnCodeLine<SIMD_PLAIN>,
                                                  fnCodeLine<SIMD_SSSE3>, fnCodeLine<SIMD_SSSE3>};

}  // namespace

void fnWriteScanLine(std::FILE* pFile, const unsigned char* Buf, std::int16_t sBytes) {
  apfnCodeLine[fnSimdPath()](pFile, Buf, sBytes);
}

void fnPcxEncode(std::FILE* pFile, unsigned char bData, std::int16_t sCount) {
  unsigned char abUnit[2];
  std::fwrite(abUnit, 1, static_cast<std::size_t>(fnPutUnit(abUnit, bData, sCount) - abUnit),
              pFile);
}
