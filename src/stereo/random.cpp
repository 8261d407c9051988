#include "stereo/random.h"

#include "simd/simd_path.h"

#if defined(SIMD_X86_BUILT)
#include <immintrin.h>
#endif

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

#if defined(SIMD_X86_BUILT)
// The strip's whole bytes with AVX2: the eight draws of a byte side by
// side, in two registers of four states (the first holding draws 7 to 4,
// so that each register's sign mask is a half byte in order). A state's
// product is made of 32-bit products, as AVX2 has no 64-bit multiply.
struct PCGLANES {
  std::uint64_t aullMul[8];    // per lane: the multiplier of the draw
  std::uint64_t aullMulHi[8];  // its high half
  std::uint64_t aullAdd[8];    // and the increment
};
constexpr PCGLANES fnPcgLanes() {
  PCGLANES lanes{};
  for (int iLane = 0; iLane < 8; ++iLane) {
    const int iDraw = 7 - iLane;
    lanes.aullMul[iLane] = PCG_JUMPS.aullMul[iDraw];
    lanes.aullMulHi[iLane] = PCG_JUMPS.aullMul[iDraw] >> 32;
    lanes.aullAdd[iLane] = PCG_JUMPS.aullAdd[iDraw];
  }
  return lanes;
}
constexpr PCGLANES PCG_LANES = fnPcgLanes();

// The draws of lanes iLane to iLane + 3 from the state in ymmState (in
// every lane; its high half in ymmStateHi): bit 17 of each draw's output
// moved to the top bit of its lane. That bit is bit (17 + rotation) mod 32
// of the xorshifted word, so bit 27 higher of the state xored with itself
// shifted right by 18.
__attribute__((target("avx2"))) inline __m256i fnPcgTops(__m256i ymmState, __m256i ymmStateHi,
                                                         int iLane) {
  const auto* pMul = reinterpret_cast<const __m256i*>(PCG_LANES.aullMul + iLane);
  const auto* pMulHi = reinterpret_cast<const __m256i*>(PCG_LANES.aullMulHi + iLane);
  const auto* pAdd = reinterpret_cast<const __m256i*>(PCG_LANES.aullAdd + iLane);
  const __m256i ymmMul = _mm256_loadu_si256(pMul);
  const __m256i ymmCross = _mm256_add_epi64(_mm256_mul_epu32(ymmStateHi, ymmMul),
                                            _mm256_mul_epu32(ymmState, _mm256_loadu_si256(pMulHi)));
  const __m256i ymmAt = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_mul_epu32(ymmState, ymmMul), _mm256_slli_epi64(ymmCross, 32)),
      _mm256_loadu_si256(pAdd));
  const __m256i ymmMixed = _mm256_xor_si256(ymmAt, _mm256_srli_epi64(ymmAt, 18));
  const __m256i ymmBit =
      _mm256_and_si256(_mm256_add_epi64(_mm256_srli_epi64(ymmAt, 59), _mm256_set1_epi64x(17)),
                       _mm256_set1_epi64x(31));
  return _mm256_sllv_epi64(ymmMixed, _mm256_sub_epi64(_mm256_set1_epi64x(63 - 27), ymmBit));
}

// Draws lBytes whole bytes of the strip into Buf.
__attribute__((target("avx2"))) void fnStripBytesAvx2(unsigned char* Buf, std::int32_t lBytes) {
  for (std::int32_t lByte = 0; lByte < lBytes; ++lByte) {
    const __m256i ymmState = _mm256_set1_epi64x(static_cast<long long>(ullState));
    const __m256i ymmStateHi = _mm256_set1_epi64x(static_cast<long long>(ullState >> 32));
    const auto uLow = static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(fnPcgTops(ymmState, ymmStateHi, 0))));
    const auto uHigh = static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_castsi256_pd(fnPcgTops(ymmState, ymmStateHi, 4))));
    Buf[lByte] = static_cast<unsigned char>(uLow | (uHigh << 4));
    ullState = ullState * PCG_JUMPS.aullMul[8] + PCG_JUMPS.aullAdd[8];
  }
}
#endif

// Draws lBytes whole bytes of the strip into Buf, each from eight states
// reached from the current one at once.
void fnStripBytes(unsigned char* Buf, std::int32_t lBytes) {
  for (std::int32_t lByte = 0; lByte < lBytes; ++lByte) {
    unsigned uByte = 0;
    for (int iBit = 0; iBit < 8; ++iBit) {
      const std::uint64_t ullAt = ullState * PCG_JUMPS.aullMul[iBit] + PCG_JUMPS.aullAdd[iBit];
      uByte = (uByte << 1) | ((fnPcgOutput(ullAt) >> 17) & 1);
    }
    ullState = ullState * PCG_JUMPS.aullMul[8] + PCG_JUMPS.aullAdd[8];
    Buf[lByte] = static_cast<unsigned char>(uByte);
  }
}

// The strip's whole bytes on each path.
using PFNSTRIPBYTES = void (*)(unsigned char*, std::int32_t);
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
  apfnStripBytes[fnSimdPath()](Buf, sCount / 8);
  for (auto sPixel = static_cast<std::int16_t>(sCount / 8 * 8); sPixel < sCount; ++sPixel) {
    const unsigned uMask = 0x80U >> (sPixel & 7);
    const bool fOne = ((fnNextPcg32() >> 17) & 1) != 0;
    Buf[sPixel >> 3] =
        static_cast<unsigned char>(fOne ? (Buf[sPixel >> 3] | uMask) : (Buf[sPixel >> 3] & ~uMask));
  }
}

std::int16_t (*pfnRandom)() = fnRandom;
std::time_t (*pfnTime)(std::time_t*) = std::time;
