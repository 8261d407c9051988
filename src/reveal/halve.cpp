// A picture at half its size in grey, row by row.
#include "reveal/halve.h"

namespace reveal {

HALVEDROWS::HALVEDROWS(std::int32_t lWidth, REVEALPIXEL ePixel)
    : m_lWidth(lWidth < 0 ? 0 : lWidth),
      m_ePixel(ePixel),
      m_vUpper(static_cast<std::size_t>(m_lWidth / 2), 0),
      m_vHalf(static_cast<std::size_t>(m_lWidth / 2), 0) {}

std::uint32_t HALVEDROWS::fnValue(std::uint32_t ulPixel) const {
  if (m_ePixel != REVEAL_PIXEL_RGB) return ulPixel;
  // Luminance in 8 bits (weights 77, 150, 29 of 256).
  const std::uint32_t ulR = (ulPixel >> 16) & 0xFF;
  const std::uint32_t ulG = (ulPixel >> 8) & 0xFF;
  const std::uint32_t ulB = ulPixel & 0xFF;
  return (77 * ulR + 150 * ulG + 29 * ulB + 128) >> 8;
}

bool HALVEDROWS::fnTake(const std::uint32_t* pulRow) {
  const std::size_t uHalf = m_vHalf.size();
  if (!m_fHaveUpper) {
    for (std::size_t u = 0; u < uHalf; ++u) {
      m_vUpper[u] = fnValue(pulRow[2 * u]) + fnValue(pulRow[2 * u + 1]);
    }
    m_fHaveUpper = true;
    return false;
  }
  // Levels may be 16 bits: four of them sum within 32 bits.
  for (std::size_t u = 0; u < uHalf; ++u) {
    const std::uint32_t ulSum = m_vUpper[u] + fnValue(pulRow[2 * u]) + fnValue(pulRow[2 * u + 1]);
    m_vHalf[u] = (ulSum + 2) / 4;
  }
  m_fHaveUpper = false;
  return true;
}

}  // namespace reveal
