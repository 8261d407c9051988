// Packing levels into lines and back, at every width of a pixel and at
// counts around the groups of eight: each value lands at its bits, most
// significant bit first (read here bit by bit), its high bits are dropped,
// the bits after the last value are 0 up to the end of its group, nothing
// after that is written, and unpacking gives the values back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/pcx_out.h"

namespace {

// Bit uBit of a line, most significant bit of each byte first.
int fnBit(const std::vector<unsigned char>& vbLine, std::size_t uBit) {
  return (vbLine[uBit / 8] >> (7 - uBit % 8)) & 1;
}

TEST(PackPixels, EveryWidthAndCountAroundTheGroups) {
  constexpr unsigned char B_UNTOUCHED = 0xA5;
  for (std::int16_t sBits = 1; sBits <= 8; ++sBits) {
    for (const std::uint32_t ulCount : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 37u}) {
      SCOPED_TRACE("bits " + std::to_string(sBits) + ", count " + std::to_string(ulCount));
      // Values with bits above the width set, so that a missing mask shows.
      std::vector<std::uint8_t> vbValues(ulCount);
      std::uint32_t ulState = 12345u + ulCount * 7u + static_cast<std::uint32_t>(sBits);
      for (std::uint8_t& bValue : vbValues) {
        ulState = ulState * 1103515245u + 12345u;
        bValue = static_cast<std::uint8_t>(ulState >> 16);
      }
      const std::size_t uBytes = (ulCount + 7) / 8 * static_cast<std::size_t>(sBits);
      std::vector<unsigned char> vbLine(uBytes + 8, B_UNTOUCHED);
      fnPackPixels(vbValues.data(), ulCount, sBits, vbLine.data());

      const unsigned uMask = (1u << sBits) - 1;
      for (std::uint32_t ulX = 0; ulX < ulCount; ++ulX) {
        unsigned uRead = 0;
        for (int iBit = 0; iBit < sBits; ++iBit) {
          uRead = (uRead << 1) | static_cast<unsigned>(fnBit(vbLine, ulX * sBits + iBit));
        }
        EXPECT_EQ(uRead, vbValues[ulX] & uMask) << "pixel " << ulX;
      }
      for (std::size_t uBit = std::size_t{ulCount} * sBits; uBit < uBytes * 8; ++uBit) {
        EXPECT_EQ(fnBit(vbLine, uBit), 0) << "padding bit " << uBit;
      }
      for (std::size_t u = uBytes; u < vbLine.size(); ++u) {
        EXPECT_EQ(vbLine[u], B_UNTOUCHED) << "byte " << u << " after the groups";
      }

      std::vector<std::uint8_t> vbBack(ulCount + 8, B_UNTOUCHED);
      fnUnpackPixels(vbLine.data(), ulCount, sBits, vbBack.data());
      for (std::uint32_t ulX = 0; ulX < ulCount; ++ulX) {
        EXPECT_EQ(vbBack[ulX], vbValues[ulX] & uMask) << "unpacked pixel " << ulX;
      }
      EXPECT_EQ(vbBack[ulCount], B_UNTOUCHED) << "unpacked past the count";
    }
  }
}

}  // namespace
