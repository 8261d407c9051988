// Distances between whole pixels, from the costs either side of the one
// chosen.
#include "reveal/subpixel.h"

#include <algorithm>

namespace reveal {

void fnSixteenths(const ROWSUMS& w, const std::uint16_t* ausD, std::uint16_t* ausD16) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  const std::int32_t lFirst = w.usFirst;
  // Slot 0 lies before usFirst, so with usFirst 10 and 5 slots, slots 1 to 4 hold 10 to 13 and
  // lLast is 13.
  const std::int32_t lLast = w.usFirst + static_cast<std::int32_t>(w.uSlots) - 2;
  constexpr std::int32_t lHalf = REVEAL_SIXTEENTHS / 2;
  for (std::size_t uX = 0; uX < uWidth; ++uX) {
    const std::int32_t lD = ausD[uX];
    ausD16[uX] = static_cast<std::uint16_t>(std::min<std::int32_t>(lD * REVEAL_SIXTEENTHS, 65535));
    // Ends of the span lack a neighbour and keep their whole value; a distance of 0 also stops
    // here and stays 0.
    if (lD - 1 < lFirst || lD + 1 > lLast) continue;
    const auto fnCost = [&](std::int32_t lAt) {
      const std::size_t uSlot = static_cast<std::size_t>(lAt - lFirst + 1);
      return static_cast<std::int32_t>(w.psSum[uSlot * uWidth + uX]);
    };
    const std::int32_t lBefore = fnCost(lD - 1);
    const std::int32_t lAt = fnCost(lD);
    const std::int32_t lAfter = fnCost(lD + 1);
    const std::int32_t lCurve = lBefore - 2 * lAt + lAfter;
    // With lAt the lowest, the curve is 0 only when all three costs are equal, which would divide
    // by zero below.
    if (lAt > lBefore || lAt > lAfter || lCurve <= 0) continue;
    // The parabola's least lies (before - after) / (2 curve) pixels past D:
    // in sixteenths, 8 (before - after) / curve, rounded to the nearest.
    const std::int32_t lNum = lHalf * (lBefore - lAfter);
    // Division truncates toward zero, so half the divisor is added with the sign of lNum. Costs
    // 30, 10, 20 give curve 30, lNum 80 and 190 / 60 = 3, so 36 becomes 579.
    const std::int32_t lOffset =
        std::clamp((2 * lNum + (lNum >= 0 ? lCurve : -lCurve)) / (2 * lCurve), -lHalf, lHalf);
    ausD16[uX] = static_cast<std::uint16_t>(
        std::clamp<std::int32_t>(lD * REVEAL_SIXTEENTHS + lOffset, 1, 65535));
  }
}

void fnSixteenths(const WINDOWS& w, const std::uint16_t* ausD, std::uint16_t* ausD16) {
  fnSixteenths(fnRowSumsOf(w), ausD, ausD16);
}

}  // namespace reveal

void fnRevealViewSixteenths(const std::uint16_t* ausD16, std::int32_t lWidth,
                            const REVEALRANGE& range, std::uint8_t* abView) {
  const std::int32_t lMin = std::int32_t{range.usMinD} * REVEAL_SIXTEENTHS;
  // At least 1, since a range of a single distance would otherwise divide by zero.
  const std::int32_t lSpan =
      std::max<std::int32_t>((range.usMaxD - range.usMinD) * REVEAL_SIXTEENTHS, 1);
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    if (ausD16[lX] == 0) {
      abView[lX] = 0;
      continue;
    }
    std::int32_t lFar = std::clamp<std::int32_t>(ausD16[lX] - lMin, 0, lSpan);
    if (range.fCrossEyed) lFar = lSpan - lFar;
    // For a range of 30 to 40, 520 (32.5) gives lFar 40 of 160 and level 204, or 100 cross-eyed.
    abView[lX] = static_cast<std::uint8_t>(255 - lFar * (255 - 48) / lSpan);
  }
}
