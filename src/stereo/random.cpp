#include "random.h"

namespace {

constexpr std::uint64_t PCG_MULTIPLIER = 6364136223846793005ULL;
constexpr std::uint64_t PCG_INCREMENT = 1442695040888963407ULL;

std::uint64_t ullState = 0;

std::uint32_t fnNextPcg32() {
  const std::uint64_t ullOld = ullState;
  ullState = ullOld * PCG_MULTIPLIER + PCG_INCREMENT;
  const auto ulXorShifted = static_cast<std::uint32_t>(((ullOld >> 18) ^ ullOld) >> 27);
  const auto uRot = static_cast<unsigned>(ullOld >> 59);
  return (ulXorShifted >> uRot) | (ulXorShifted << ((32 - uRot) & 31));
}

}  // namespace

void fnSeedRandom(std::uint16_t usSeed) {
  ullState = 0;
  fnNextPcg32();
  ullState += usSeed;
  fnNextPcg32();
}

std::int16_t fnRandom() { return static_cast<std::int16_t>(fnNextPcg32() >> 17); }

std::int16_t (*pfnRandom)() = fnRandom;
std::time_t (*pfnTime)(std::time_t*) = std::time;
