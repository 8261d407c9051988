// The picture at half size in grey that the judge looks at too: each pixel
// the mean of a square of four, colours as their luminance.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "reveal/halve.h"

namespace {

TEST(RevealHalve, MeansOfSquaresOfFour) {
  // Levels: 5 columns make 2 (the last is left out), 16-bit values too.
  reveal::HALVEDROWS levels(5, REVEAL_PIXEL_LEVEL);
  const std::vector<std::uint32_t> vTop = {0, 4, 65535, 65535, 9};
  const std::vector<std::uint32_t> vBottom = {1, 1, 65535, 65534, 9};
  EXPECT_EQ(levels.fnWidth(), 2);
  EXPECT_FALSE(levels.fnTake(vTop.data()));
  ASSERT_TRUE(levels.fnTake(vBottom.data()));
  // (0 + 4 + 1 + 1) / 4 = 1.5, rounded up; (4 * 65535 - 1) / 4 rounds to 65535.
  EXPECT_EQ(levels.fnRow()[0], 2u);
  EXPECT_EQ(levels.fnRow()[1], 65535u);

  // RGB: pure red is 77 / 256 of white (76.7 -> 77 of 255), green 150, blue 29.
  reveal::HALVEDROWS colours(2, REVEAL_PIXEL_RGB);
  const std::vector<std::uint32_t> vColours = {0xFF0000, 0x00FF00};
  const std::vector<std::uint32_t> vBlueWhite = {0x0000FF, 0xFFFFFF};
  EXPECT_FALSE(colours.fnTake(vColours.data()));
  ASSERT_TRUE(colours.fnTake(vBlueWhite.data()));
  // (77 + 149 + 29 + 255) / 4 = 127.5 -> 128.
  EXPECT_EQ(colours.fnRow()[0], 128u);
  // A third row starts the next square.
  EXPECT_FALSE(colours.fnTake(vColours.data()));
}

}  // namespace
