#include "random.h"

namespace {

constexpr std::uint64_t PCG_MULTIPLIER = 6364136223846793005ULL;
constexpr std::uint64_t PCG_INCREMENT = 1442695040888963407ULL;

std::uint64_t ullState = 0;

// The output of the generator in state ullOld.
inline std::uint32_t fnPcgOutput(std::uint64_t ullOld) {
  const auto ulXorShifted = static_cast<std::uint32_t>(((ullOld >> 18) ^ ullOld) >> 27);
  const auto uRot = static_cast<unsigned>(ullOld >> 59);
  return (ulXorShifted >> uRot) | (ulXorShifted << ((32 - uRot) & 31));
}

std::uint32_t fnNextPcg32() {
  const std::uint64_t ullOld = ullState;
  ullState = ullOld * PCG_MULTIPLIER + PCG_INCREMENT;
  return fnPcgOutput(ullOld);
}

// The state k steps on is ullState * A[k] + C[k]: eight draws need no
// step to wait for the one before.
struct PCGJUMPS {
  std::uint64_t aullMul[9];
  std::uint64_t aullAdd[9];
};
constexpr PCGJUMPS fnPcgJumps() {
  PCGJUMPS jumps{};
  jumps.aullMul[0] = 1;
  jumps.aullAdd[0] = 0;
  for (int k = 1; k <= 8; ++k) {
    jumps.aullMul[k] = jumps.aullMul[k - 1] * PCG_MULTIPLIER;
    jumps.aullAdd[k] = jumps.aullAdd[k - 1] * PCG_MULTIPLIER + PCG_INCREMENT;
  }
  return jumps;
}
constexpr PCGJUMPS PCG_JUMPS = fnPcgJumps();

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
  std::int16_t sPixel = 0;
  for (; sCount - sPixel >= 8; sPixel = static_cast<std::int16_t>(sPixel + 8)) {
    unsigned uByte = 0;
    for (int iBit = 0; iBit < 8; ++iBit) {
      const std::uint64_t ullAt = ullState * PCG_JUMPS.aullMul[iBit] + PCG_JUMPS.aullAdd[iBit];
      uByte = (uByte << 1) | ((fnPcgOutput(ullAt) >> 17) & 1);
    }
    ullState = ullState * PCG_JUMPS.aullMul[8] + PCG_JUMPS.aullAdd[8];
    Buf[sPixel >> 3] = static_cast<unsigned char>(uByte);
  }
  for (; sPixel < sCount; ++sPixel) {
    const unsigned uMask = 0x80U >> (sPixel & 7);
    const bool fOne = ((fnNextPcg32() >> 17) & 1) != 0;
    Buf[sPixel >> 3] =
        static_cast<unsigned char>(fOne ? (Buf[sPixel >> 3] | uMask) : (Buf[sPixel >> 3] & ~uMask));
  }
}

std::int16_t (*pfnRandom)() = fnRandom;
std::time_t (*pfnTime)(std::time_t*) = std::time;
