#include "stereo/random.h"

#include "simd/simd_path.h"
#include "stereo/pcg.h"
#include "stereo/random_x86.h"

namespace {

std::uint64_t ullState = 0;

std::uint32_t fnNextPcg32() {
  const std::uint64_t ullOld = ullState;
  ullState = ullOld * PCG_MULTIPLIER + PCG_INCREMENT;
  return fnPcgOutput(ullOld);
}

// Draws lBytes whole bytes of the strip into Buf from the state
// *pullState, each from the eight states reached from it at once, and
// leaves the state eight steps on for each byte.
void fnStripBytes(unsigned char* Buf, std::int32_t lBytes, std::uint64_t* pullState) {
  std::uint64_t ullState = *pullState;
  for (std::int32_t lByte = 0; lByte < lBytes; ++lByte) {
    unsigned uByte = 0;
    for (int iBit = 0; iBit < 8; ++iBit) {
      const std::uint64_t ullAt = ullState * PCG_JUMPS.aullMul[iBit] + PCG_JUMPS.aullAdd[iBit];
      uByte = (uByte << 1) | ((fnPcgOutput(ullAt) >> 17) & 1);
    }
    ullState = ullState * PCG_JUMPS.aullMul[8] + PCG_JUMPS.aullAdd[8];
    Buf[lByte] = static_cast<unsigned char>(uByte);
  }
  *pullState = ullState;
}

// The strip's whole bytes on each path.
using PFNSTRIPBYTES = void (*)(unsigned char*, std::int32_t, std::uint64_t*);
#if defined(SIMD_X86_BUILT)
constexpr PFNSTRIPBYTES apfnStripBytes[SIMD_PATHS] = {fnStripBytes, fnStripBytes, fnStripBytes,
                                                      fnStripBytesAvx2};
#else
constexpr PFNSTRIPBYTES apfnStripBytes[SIMD_PATHS] = {fnStripBytes, fnStripBytes, fnStripBytes,
                                                      fnStripBytes};
#endif

}  // namespace

void fnSeedRandom(std::uint16_t usSeed) {
  ullState = 0;
  fnNextPcg32();
  ullState += usSeed;
  fnNextPcg32();
}

std::int16_t fnRandom() { return static_cast<std::int16_t>(fnNextPcg32() >> 17); }

void fnRandomStrip(unsigned char* Buf, std::int16_t sCount) {
  // The lowest bit of a draw (the value shifted right by 17) is bit 17 of
  // the generator's output.
  apfnStripBytes[fnSimdPath()](Buf, sCount / 8, &ullState);
  for (auto sPixel = static_cast<std::int16_t>(sCount / 8 * 8); sPixel < sCount; ++sPixel) {
    const unsigned uMask = 0x80U >> (sPixel & 7);
    const bool fOne = ((fnNextPcg32() >> 17) & 1) != 0;
    Buf[sPixel >> 3] =
        static_cast<unsigned char>(fOne ? (Buf[sPixel >> 3] | uMask) : (Buf[sPixel >> 3] & ~uMask));
  }
}

std::time_t (*pfnTime)(std::time_t*) = std::time;
