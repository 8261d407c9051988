// The word helpers of simd/bits.h against byte-by-byte readings of the same
// words: the byte tricks must hold for every byte at once, with no borrow or
// carry running from one byte into the next (the usual zero-byte test, for
// one, marks a byte of 1 above a byte of 0).
#include "simd/bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

unsigned fnByte(std::uint64_t ull, int iByte) {
  return static_cast<unsigned>(ull >> (8 * iByte)) & 0xFFU;
}

// Words whose bytes are mostly the awkward values (0, 1, 0x7F, 0x80, 0xFF)
// next to one another, and some random ones.
std::vector<std::uint64_t> fnWords() {
  const unsigned char abAwkward[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x81, 0xFE};
  std::mt19937_64 random(41);
  std::vector<std::uint64_t> vWords = {0, ~std::uint64_t{0}, 0x0100000000000000ULL, 1};
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t ull = random();
    for (int iByte = 0; iByte < 8; ++iByte) {
      if (random() % 4 != 0) {
        ull &= ~(std::uint64_t{0xFF} << (8 * iByte));
        ull |= std::uint64_t{abAwkward[random() % sizeof abAwkward]} << (8 * iByte);
      }
    }
    vWords.push_back(ull);
  }
  return vWords;
}

TEST(Bits, ByteTricksHoldForEveryByte) {
  for (const std::uint64_t ull : fnWords()) {
    SCOPED_TRACE(testing::Message() << std::hex << "word 0x" << ull);
    std::uint64_t ullNonZero = 0;
    bool fZero = false;
    unsigned uTops = 0;
    unsigned uLowsReversed = 0;
    for (int iByte = 0; iByte < 8; ++iByte) {
      const unsigned uByte = fnByte(ull, iByte);
      if (uByte != 0) ullNonZero |= std::uint64_t{0x80} << (8 * iByte);
      fZero = fZero || uByte == 0;
      uTops |= (uByte >> 7) << iByte;
      uLowsReversed |= (uByte & 1U) << (7 - iByte);
    }
    ASSERT_EQ(fnNonZeroBytes(ull), ullNonZero);
    ASSERT_EQ(fnHasZeroByte(ull), fZero);
    ASSERT_EQ(fnGatherTops(ull & BITS_BYTE_TOPS), uTops);
    ASSERT_EQ(fnGatherLowsReversed(ull & BITS_BYTE_LOWS), uLowsReversed);
    int iOnes = 0;
    for (int iBit = 0; iBit < 64; ++iBit) iOnes += static_cast<int>(ull >> iBit & 1U);
    ASSERT_EQ(fnPopCount(ull), iOnes);
    if (ull != 0) {
      int iLow = 0;
      while ((ull >> iLow & 1U) == 0) ++iLow;
      int iHigh = 63;
      while ((ull >> iHigh & 1U) == 0) --iHigh;
      ASSERT_EQ(fnTrailingZeros(ull), iLow);
      ASSERT_EQ(fnLeadingZeros(ull), 63 - iHigh);
    }
  }
}

TEST(Bits, LoadsAndStoresKeepTheirByteOrder) {
  const unsigned char abBytes[9] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x5A};
  EXPECT_EQ(fnLoadLittle64(abBytes), 0xEFCDAB8967452301ULL);
  EXPECT_EQ(fnLoadBig64(abBytes), 0x0123456789ABCDEFULL);
  EXPECT_EQ(fnBroadcast8(0xA7), 0xA7A7A7A7A7A7A7A7ULL);
  for (const bool fBig : {false, true}) {
    SCOPED_TRACE(fBig ? "big-endian" : "little-endian");
    unsigned char abOut[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0x5A};
    if (fBig) {
      fnStoreBig64(abOut, 0x0123456789ABCDEFULL);
    } else {
      fnStoreLittle64(abOut, 0xEFCDAB8967452301ULL);
    }
    for (int i = 0; i < 9; ++i) EXPECT_EQ(abOut[i], abBytes[i]) << "byte " << i;
  }
}

}  // namespace
