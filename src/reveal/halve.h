// A picture at half its size in grey, row by row: each pixel the mean of a
// square of four. The judge looks at it too, since a stereogram rescaled and
// saved as JPEG, whose single pixels no longer repeat along its rows, still
// repeats at half size, where the resampling and the blocks' noise average
// out.
#pragma once

#include <cstdint>
#include <vector>

#include "reveal/reveal.h"

namespace reveal {

class HALVEDROWS {
 public:
  // Rows of lWidth values of kind ePixel (RGB pixels are taken as their
  // luminance, levels as they are).
  HALVEDROWS(std::int32_t lWidth, REVEALPIXEL ePixel);
  // Takes the next row; true when it completes a halved row (every second
  // row), then in fnRow().
  bool fnTake(const std::uint32_t* pulRow);
  const std::uint32_t* fnRow() const { return m_vHalf.data(); }
  std::int32_t fnWidth() const { return m_lWidth / 2; }

 private:
  std::uint32_t fnValue(std::uint32_t ulPixel) const;

  std::int32_t m_lWidth;
  REVEALPIXEL m_ePixel;
  bool m_fHaveUpper = false;
  std::vector<std::uint32_t> m_vUpper;  // the upper row's pairs, summed
  std::vector<std::uint32_t> m_vHalf;
};

}  // namespace reveal
