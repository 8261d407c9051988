// The choice of a distance per pixel from the window sums of its row.
#include <algorithm>
#include <cstdlib>

#include "reveal/parts.h"

namespace reveal {

namespace {

constexpr int REVEAL_AREA = REVEAL_WINDOW * REVEAL_WINDOW;
// Texture a window needs: an average step of 6 levels from pixel to pixel.
constexpr std::uint32_t REVEAL_TEXTURE_MIN = 6 * REVEAL_AREA;
// The best fit must cost at most 3/5 of the best unrelated one, and at
// least 2 levels a pixel less.
constexpr std::uint32_t REVEAL_CLEAR_NUM = 3;
constexpr std::uint32_t REVEAL_CLEAR_DEN = 5;
constexpr std::uint32_t REVEAL_CLEAR_MARGIN = 2 * REVEAL_AREA;
// Distances this close to the best, or to twice or three times it, are not
// rivals: a picture that repeats at D repeats at 2 D and 3 D.
constexpr int REVEAL_NEAR = 2;

// The best slot of each pixel; the longest distance of equals (near a
// depth edge the difference of two depths may fit as well as the depth).
void fnArgMin(const WINDOWS& w, CHOICE* pChoice) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  std::uint16_t* pusBest = pChoice->vBest.data();
  std::uint16_t* pusSlot = pChoice->vSlot.data();
  std::fill(pusBest, pusBest + uWidth, 0xFFFF);
  std::fill(pusSlot, pusSlot + uWidth, 0);
  for (std::size_t uSlot = 1; uSlot < w.uSlots; ++uSlot) {
    const std::uint16_t* pusSum = &w.vSum[uSlot * uWidth];
    const auto usSlot = static_cast<std::uint16_t>(uSlot);
    for (std::size_t uX = 0; uX < uWidth; ++uX) {
      const bool fBetter = pusSum[uX] <= pusBest[uX];
      pusBest[uX] = fBetter ? pusSum[uX] : pusBest[uX];
      pusSlot[uX] = fBetter ? usSlot : pusSlot[uX];
    }
  }
}

// A best distance that fits about as well as one of its fractions is taken
// for a multiple of it: the pixel takes the shortest such fraction.
void fnFundamentals(const WINDOWS& w, CHOICE* pChoice) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  const std::int32_t lFirst = w.usFirst;
  const std::int32_t lLast = w.usFirst + static_cast<std::int32_t>(w.uSlots) - 2;
  if (2 * lFirst > lLast + 1) return;
  for (std::size_t uX = 0; uX < uWidth; ++uX) {
    if (pChoice->vSlot[uX] == 0) continue;
    const std::int32_t lBestD = lFirst + pChoice->vSlot[uX] - 1;
    const std::uint32_t ulBest = pChoice->vBest[uX];
    const std::uint32_t ulTolerance = ulBest + ulBest / 2 + 2 * REVEAL_AREA;
    for (std::int32_t lPart = 2; lBestD / lPart + 1 >= lFirst; ++lPart) {
      const std::int32_t lCentre = (lBestD + lPart / 2) / lPart;
      std::uint32_t ulFit = 0xFFFF;
      std::int32_t lFit = 0;
      for (std::int32_t lD = std::max(lCentre - 1, lFirst); lD <= std::min(lCentre + 1, lLast);
           ++lD) {
        // Only a distance that lPart times is the best, within a pixel.
        if (std::abs(lD * lPart - lBestD) > 1) continue;
        const std::uint16_t usSum = w.vSum[static_cast<std::size_t>(lD - lFirst + 1) * uWidth + uX];
        if (usSum < ulFit) {
          ulFit = usSum;
          lFit = lD;
        }
      }
      if (lFit != 0 && ulFit <= ulTolerance) {
        pChoice->vSlot[uX] = static_cast<std::uint16_t>(lFit - lFirst + 1);
        pChoice->vBest[uX] = static_cast<std::uint16_t>(ulFit);
      }
    }
  }
}

// The best sum of each pixel among the distances unrelated to its choice,
// of those with a partner for the whole window.
void fnRivals(const WINDOWS& w, CHOICE* pChoice) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  std::uint16_t* pusSecond = pChoice->vSecond.data();
  const std::uint16_t* pusSlot = pChoice->vSlot.data();
  std::fill(pusSecond, pusSecond + uWidth, 0xFFFF);
  // In slots: distance d is slot d - first + 1, twice the best 2 slot + first - 1.
  const int iBias = w.usFirst - 1;
  for (std::size_t uSlot = 1; uSlot < w.uSlots; ++uSlot) {
    const std::uint16_t* pusSum = &w.vSum[uSlot * uWidth];
    const int iSlot = static_cast<int>(uSlot);
    const std::size_t uFrom = w.usFirst + uSlot - 1 + REVEAL_HALF;
    for (std::size_t uX = uFrom; uX < uWidth; ++uX) {
      const int iBest = pusSlot[uX];
      const int iOne = iSlot - iBest;
      const int iTwo = iSlot - (2 * iBest + iBias);
      const int iThree = iSlot - (3 * iBest + 2 * iBias);
      const bool fRival = (iOne > REVEAL_NEAR || iOne < -REVEAL_NEAR) &&
                          (iTwo > REVEAL_NEAR || iTwo < -REVEAL_NEAR) &&
                          (iThree > REVEAL_NEAR || iThree < -REVEAL_NEAR);
      const std::uint16_t usSum = fRival ? pusSum[uX] : 0xFFFF;
      pusSecond[uX] = std::min(pusSecond[uX], usSum);
    }
  }
}

}  // namespace

void fnChoose(const WINDOWS& w, CHOICE* pChoice, std::uint16_t* ausD) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  pChoice->vBest.resize(uWidth);
  pChoice->vSecond.resize(uWidth);
  pChoice->vSlot.resize(uWidth);
  std::fill(ausD, ausD + uWidth, 0);
  if (w.uSlots < 2) return;
  fnArgMin(w, pChoice);
  fnFundamentals(w, pChoice);
  fnRivals(w, pChoice);
  const std::uint16_t* pusTexture = w.vSum.data();
  for (std::size_t uX = 0; uX < uWidth; ++uX) {
    const std::uint32_t ulBest = pChoice->vBest[uX];
    // Without a rival in the range the texture stands for one.
    std::uint32_t ulSecond = pChoice->vSecond[uX];
    if (ulSecond == 0xFFFF) ulSecond = pusTexture[uX];
    const std::size_t uD = w.usFirst + pChoice->vSlot[uX] - 1;
    const bool fClear = uD + REVEAL_HALF <= uX && pusTexture[uX] >= REVEAL_TEXTURE_MIN &&
                        ulBest * REVEAL_CLEAR_DEN <= ulSecond * REVEAL_CLEAR_NUM &&
                        ulBest + REVEAL_CLEAR_MARGIN <= ulSecond;
    if (fClear) ausD[uX] = static_cast<std::uint16_t>(uD);
  }
}

}  // namespace reveal
