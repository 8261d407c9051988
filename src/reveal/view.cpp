// The 8-bit view of a row of distances.
#include <algorithm>
#include <cmath>

#include "reveal/reveal.h"

void fnRevealView(const std::uint16_t* ausD, std::int32_t lWidth, const REVEALRANGE& range,
                  std::uint8_t* abView) {
  const std::int32_t lMin = range.usMinD;
  const std::int32_t lSpan = std::max<std::int32_t>(range.usMaxD - lMin, 1);
  // Neighbours mostly share a distance: the last one's brightness is kept
  // rather than divided out again.
  std::uint16_t usLast = 0;
  std::uint8_t bLast = 0;
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    if (ausD[lX] != usLast) {
      usLast = ausD[lX];
      std::int32_t lFar = std::clamp<std::int32_t>(usLast - lMin, 0, lSpan);
      // Cross-eyed, the nearer the longer the distance.
      if (range.fCrossEyed) lFar = lSpan - lFar;
      bLast = usLast == 0 ? 0 : static_cast<std::uint8_t>(255 - lFar * (255 - 48) / lSpan);
    }
    abView[lX] = bLast;
  }
}

namespace {

// How near a distance lies, 0 (the far end of the range) to the span of the
// range (the near end); -1 for none.
inline std::int32_t fnNearness(std::uint16_t usD, const REVEALRANGE& range) {
  if (usD == 0) return -1;
  const std::int32_t lSpan = std::max<std::int32_t>(range.usMaxD - range.usMinD, 1);
  const std::int32_t lFar = std::clamp<std::int32_t>(usD - range.usMinD, 0, lSpan);
  return range.fCrossEyed ? lFar : lSpan - lFar;
}

}  // namespace

void fnReliefRow(const std::uint16_t* ausAbove, const std::uint16_t* ausRow,
                 const std::uint16_t* ausBelow, std::int32_t lWidth, const REVEALRANGE& range,
                 std::uint8_t* abOut) {
  // The height of a pixel in pixels: its nearness times REVEAL_RELIEF_HEIGHT
  // over the span; a neighbour without a distance stands at the pixel's own.
  const double dScale =
      REVEAL_RELIEF_HEIGHT / std::max<std::int32_t>(range.usMaxD - range.usMinD, 1);
  // The light from the upper left, somewhat above: (-1, -1, 1.5), of length 1.
  constexpr double dLx = -0.5145;
  constexpr double dLy = -0.5145;
  constexpr double dLz = 0.7717;
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    const std::int32_t lHere = fnNearness(ausRow[lX], range);
    if (lHere < 0) {
      abOut[lX] = 0;
      continue;
    }
    const auto fnAt = [&](const std::uint16_t* aus, std::int32_t lAt) {
      const std::int32_t l = fnNearness(aus[std::clamp<std::int32_t>(lAt, 0, lWidth - 1)], range);
      return (l < 0 ? lHere : l) * dScale;
    };
    // The slope across and down, and the surface's normal (-gx, -gy, 1).
    const double dGx = (fnAt(ausRow, lX + 1) - fnAt(ausRow, lX - 1)) / 2;
    const double dGy = (fnAt(ausBelow, lX) - fnAt(ausAbove, lX)) / 2;
    const double dLength = std::sqrt(dGx * dGx + dGy * dGy + 1);
    const double dLit = std::max(0.0, (-dGx * dLx - dGy * dLy + dLz) / dLength);
    abOut[lX] = static_cast<std::uint8_t>(std::lround(255 * (0.2 + 0.8 * dLit)));
  }
}

void fnStereoRows(const std::uint8_t* abRelief, const std::uint16_t* ausD, std::int32_t lWidth,
                  const REVEALRANGE& range, std::uint8_t* abLeft, std::uint8_t* abRight) {
  // A nearer pixel stands further right in the left eye's view and further
  // left in the right eye's: half its disparity each way, taken at the
  // pixel drawn (the disparity changes slowly but at edges).
  const double dScale =
      REVEAL_STEREO_DISPARITY / std::max<std::int32_t>(range.usMaxD - range.usMinD, 1);
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    const std::int32_t lNear = std::max<std::int32_t>(fnNearness(ausD[lX], range), 0);
    const auto lHalf = static_cast<std::int32_t>(std::lround(lNear * dScale / 2));
    abLeft[lX] = abRelief[std::clamp<std::int32_t>(lX - lHalf, 0, lWidth - 1)];
    abRight[lX] = abRelief[std::clamp<std::int32_t>(lX + lHalf, 0, lWidth - 1)];
  }
}
