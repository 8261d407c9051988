// The 8-bit view of a row of distances.
#include <algorithm>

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
