// The program's PCG32 generator as the random strip's kernels need it: its
// constants, the output of a state, and the jumps of up to eight steps.
#pragma once

#include <cstdint>

constexpr std::uint64_t PCG_MULTIPLIER = 6364136223846793005ULL;
constexpr std::uint64_t PCG_INCREMENT = 1442695040888963407ULL;

// The output of the generator in state ullOld.
inline std::uint32_t fnPcgOutput(std::uint64_t ullOld) {
  const auto ulXorShifted = static_cast<std::uint32_t>(((ullOld >> 18) ^ ullOld) >> 27);
  const auto uRot = static_cast<unsigned>(ullOld >> 59);
  return (ulXorShifted >> uRot) | (ulXorShifted << ((32 - uRot) & 31));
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
inline constexpr PCGJUMPS PCG_JUMPS = fnPcgJumps();
