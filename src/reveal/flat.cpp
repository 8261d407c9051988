// Flat windows for the pixels the square windows leave without a distance.
#include "reveal/flat.h"

#include <algorithm>

#include "reveal/subpixel.h"

namespace reveal {

namespace {

// Window sums fit 16 bits with room for "none", and so do their prefix
// sums taken modulo 2^16: a window's sum is the difference of two.
using FLATSUM = std::uint16_t;
constexpr FLATSUM REVEAL_FLAT_NONE = 0xFFFF;
static_assert(REVEAL_FLAT_ROWS * REVEAL_FLAT_COLUMNS * 255 < REVEAL_FLAT_NONE, "flat sums fit");
static_assert(REVEAL_FLAT_ROWS % 2 == 1 && REVEAL_FLAT_ROWS <= 3, "the rows the sums hold");
constexpr int REVEAL_FLAT_HALF = REVEAL_FLAT_COLUMNS / 2;

// The costs of distance uD (1: the texture) over columns uFrom .. uTo of
// the window's rows, summed down the rows, as prefix sums: psPrefix[i]
// holds columns uFrom .. uFrom + i - 1. A pixel costs its difference over
// the channels, at most 255, as the square windows cost it; one without a
// partner REVEAL_NO_PARTNER. psPixel, psCost: rows of scratch.
REVEAL_KERNEL void fnPrefixCosts(const std::vector<const std::uint8_t*>& vpRows, std::size_t uWidth,
                                 int iChannels, std::size_t uFrom, std::size_t uTo, std::size_t uD,
                                 FLATSUM* __restrict psPixel, FLATSUM* __restrict psCost,
                                 FLATSUM* __restrict psPrefix) {
  const std::size_t uSpan = uTo - uFrom;
  // Columns before the first with a partner.
  const std::size_t uLone = std::min(uSpan, uD > uFrom ? uD - uFrom : 0);
  std::fill(psCost, psCost + uSpan, FLATSUM{0});
  for (const std::uint8_t* abRow : vpRows) {
    std::fill(psPixel, psPixel + uSpan, FLATSUM{0});
    for (int iC = 0; iC < iChannels; ++iC) {
      // Column uFrom + i and its partner, from the first with one.
      const std::uint8_t* __restrict pHere =
          abRow + static_cast<std::size_t>(iC) * uWidth + uFrom + uLone;
      const std::uint8_t* __restrict pThere = pHere - uD;
      FLATSUM* __restrict psSum = psPixel + uLone;
      for (std::size_t uI = 0; uI + uLone < uSpan; ++uI) {
        const std::uint8_t bA = pHere[uI];
        const std::uint8_t bB = pThere[uI];
        psSum[uI] = static_cast<FLATSUM>(psSum[uI] + (std::max(bA, bB) - std::min(bA, bB)));
      }
    }
    for (std::size_t uI = 0; uI < uLone; ++uI) psCost[uI] += REVEAL_NO_PARTNER;
    for (std::size_t uI = uLone; uI < uSpan; ++uI) {
      psCost[uI] = static_cast<FLATSUM>(psCost[uI] + std::min<FLATSUM>(psPixel[uI], 255));
    }
  }
  psPrefix[0] = 0;
  for (std::size_t uI = 0; uI < uSpan; ++uI) {
    psPrefix[uI + 1] = static_cast<FLATSUM>(psPrefix[uI] + psCost[uI]);
  }
}

// Each window's best, rival and the sums beside its best, brought up to
// distance usD from the window sums of uColumns columns in psPrefix. A new
// best's rivals so far are the distances before the one before it; the
// sums after a best are its rivals but the first. Masks rather than
// branches, so that the loop runs in wide lanes.
REVEAL_KERNEL void fnTakeDistance(const FLATSUM* __restrict psPrefix, std::size_t uWindows,
                                  std::size_t uColumns, std::uint16_t usD,
                                  FLATSUM* __restrict psBest, FLATSUM* __restrict psRival,
                                  FLATSUM* __restrict psBefore, FLATSUM* __restrict psAfter,
                                  FLATSUM* __restrict psLast, FLATSUM* __restrict psEarlier,
                                  std::uint16_t* __restrict pusBestD) {
  for (std::size_t uI = 0; uI < uWindows; ++uI) {
    const auto sSum = static_cast<FLATSUM>(psPrefix[uI + uColumns] - psPrefix[uI]);
    // All ones where the sum is the best so far, or the distance after it.
    const auto sBetter = static_cast<FLATSUM>(-static_cast<int>(sSum < psBest[uI]));
    const auto sNext = static_cast<FLATSUM>(
        -static_cast<int>(usD == static_cast<std::uint16_t>(pusBestD[uI] + 1)));
    const auto sRival = std::min(psRival[uI], static_cast<FLATSUM>(sSum | sNext));
    psRival[uI] = static_cast<FLATSUM>((psEarlier[uI] & sBetter) | (sRival & ~sBetter));
    psBefore[uI] = static_cast<FLATSUM>((psLast[uI] & sBetter) | (psBefore[uI] & ~sBetter));
    psAfter[uI] = static_cast<FLATSUM>((sSum & sNext) | (psAfter[uI] & ~sNext) | sBetter);
    psBest[uI] = std::min(psBest[uI], sSum);
    pusBestD[uI] = static_cast<std::uint16_t>((usD & sBetter) | (pusBestD[uI] & ~sBetter));
    psEarlier[uI] = std::min(psEarlier[uI], psLast[uI]);
    psLast[uI] = sSum;
  }
}

// The flat windows of one run of columns uFrom .. uTo (the empty pixels and
// the half window either side): every distance of the range, each pixel
// keeping its best, the sums beside it and its best rival.
void fnFlatRun(const ROWSUMS& w, FLATSCRATCH& s, std::size_t uFrom, std::size_t uTo,
               std::uint16_t* ausD, std::uint16_t* ausD16) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  const std::size_t uHalf = static_cast<std::size_t>(REVEAL_FLAT_HALF);
  const std::size_t uSpan = uTo - uFrom;
  if (uSpan <= 2 * uHalf) return;
  // Pixel uFrom + uHalf + i is the centre of window i.
  const std::size_t uWindows = uSpan - 2 * uHalf;
  const std::size_t uColumns = 2 * uHalf + 1;
  FLATSUM* psPrefix = s.vsPrefix.data();
  const auto fnWindowSum = [&](std::size_t uI) {
    return static_cast<std::uint32_t>(static_cast<FLATSUM>(psPrefix[uI + uColumns] - psPrefix[uI]));
  };
  const std::uint32_t ulFirst = w.usFirst;
  const std::uint32_t ulLast = w.usFirst + static_cast<std::uint32_t>(w.uSlots) - 2;
  std::fill_n(s.vBest.begin(), uWindows, REVEAL_FLAT_NONE);
  std::fill_n(s.vRival.begin(), uWindows, REVEAL_FLAT_NONE);
  std::fill_n(s.vBefore.begin(), uWindows, REVEAL_FLAT_NONE);
  std::fill_n(s.vAfter.begin(), uWindows, REVEAL_FLAT_NONE);
  std::fill_n(s.vLast.begin(), uWindows, REVEAL_FLAT_NONE);
  std::fill_n(s.vEarlier.begin(), uWindows, REVEAL_FLAT_NONE);
  std::fill_n(s.vusBestD.begin(), uWindows, std::uint16_t{0});
  for (std::uint32_t ulD = ulFirst; ulD <= ulLast; ++ulD) {
    fnPrefixCosts(s.vpRows, uWidth, w.iChannels, uFrom, uTo, ulD, s.vsPixel.data(), s.vsCost.data(),
                  psPrefix);
    fnTakeDistance(psPrefix, uWindows, uColumns, static_cast<std::uint16_t>(ulD), s.vBest.data(),
                   s.vRival.data(), s.vBefore.data(), s.vAfter.data(), s.vLast.data(),
                   s.vEarlier.data(), s.vusBestD.data());
  }
  // The texture: the steps from pixel to pixel over the window.
  fnPrefixCosts(s.vpRows, uWidth, w.iChannels, uFrom, uTo, 1, s.vsPixel.data(), s.vsCost.data(),
                psPrefix);
  const auto ulArea = static_cast<std::uint32_t>(uColumns * s.vpRows.size());
  for (std::size_t uI = 0; uI < uWindows; ++uI) {
    const std::size_t uX = uFrom + uHalf + uI;
    if (ausD[uX] != 0 || s.vusBestD[uI] == 0 || s.vusBestD[uI] + uHalf > uX) continue;
    const std::uint32_t ulTexture = fnWindowSum(uI);
    const std::uint32_t ulBest = s.vBest[uI];
    // Without a rival in the range half the texture stands for one.
    const std::uint32_t ulRival =
        s.vRival[uI] == REVEAL_FLAT_NONE ? ulTexture / 2 : std::uint32_t{s.vRival[uI]};
    if (ulTexture < REVEAL_FLAT_TEXTURE * ulArea ||
        ulBest * REVEAL_FLAT_CLEAR_DEN > ulRival * REVEAL_FLAT_CLEAR_NUM ||
        ulBest + REVEAL_FLAT_MARGIN * ulArea > ulRival) {
      continue;
    }
    const auto usD = static_cast<std::uint16_t>(s.vusBestD[uI]);
    ausD[uX] = usD;
    if (ausD16 == nullptr) continue;
    ausD16[uX] =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(usD * REVEAL_SIXTEENTHS, 65535));
    // The parabola's least, as the square windows' distances are refined.
    if (s.vBefore[uI] == REVEAL_FLAT_NONE || s.vAfter[uI] == REVEAL_FLAT_NONE) continue;
    const auto lBefore = static_cast<std::int64_t>(s.vBefore[uI]);
    const auto lAt = static_cast<std::int64_t>(ulBest);
    const auto lAfter = static_cast<std::int64_t>(s.vAfter[uI]);
    const std::int64_t lCurve = lBefore - 2 * lAt + lAfter;
    if (lAt > lBefore || lAt > lAfter || lCurve <= 0) continue;
    constexpr std::int64_t lHalf = REVEAL_SIXTEENTHS / 2;
    const std::int64_t lNum = lHalf * (lBefore - lAfter);
    const std::int64_t lOffset =
        std::clamp((2 * lNum + (lNum >= 0 ? lCurve : -lCurve)) / (2 * lCurve), -lHalf, lHalf);
    ausD16[uX] = static_cast<std::uint16_t>(
        std::clamp<std::int64_t>(std::int64_t{usD} * REVEAL_SIXTEENTHS + lOffset, 1, 65535));
  }
}

}  // namespace

void fnFlatFill(const ROWSUMS& w, FLATSCRATCH* pScratch, std::uint16_t* ausD,
                std::uint16_t* ausD16) {
  FLATSCRATCH& s = *pScratch;
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  const std::size_t uHalf = static_cast<std::size_t>(REVEAL_FLAT_HALF);
  if (w.uSlots < 2 || w.apRows[1] == nullptr || uWidth <= 2 * uHalf) return;
  // The centre row and the rows beside it that hold pixels.
  s.vpRows.clear();
  for (int iRow = 1 - REVEAL_FLAT_ROWS / 2; iRow <= 1 + REVEAL_FLAT_ROWS / 2; ++iRow) {
    if (w.apRows[iRow] != nullptr) s.vpRows.push_back(w.apRows[iRow]);
  }
  const std::size_t uNeed = uWidth + 1;
  if (s.vsPrefix.size() < uNeed) {
    for (auto* pv : {&s.vsPrefix, &s.vsCost, &s.vsPixel, &s.vBest, &s.vRival, &s.vBefore, &s.vAfter,
                     &s.vLast, &s.vEarlier, &s.vusBestD}) {
      pv->assign(uNeed, 0);
    }
  }
  // Runs of empty pixels, each with the half window either side; runs whose
  // windows overlap go together. A pixel nearer the left than the shortest
  // distance and the half window has no window with all its partners.
  std::size_t uX = uHalf + w.usFirst;
  while (uX + uHalf < uWidth) {
    if (ausD[uX] != 0) {
      ++uX;
      continue;
    }
    std::size_t uEnd = uX;
    std::size_t uGap = 0;
    while (uEnd + uHalf < uWidth && uGap <= 2 * uHalf) {
      uGap = ausD[uEnd] == 0 ? 0 : uGap + 1;
      ++uEnd;
    }
    uEnd -= uGap;
    fnFlatRun(w, s, uX - uHalf, uEnd + uHalf, ausD, ausD16);
    uX = uEnd + uGap;
  }
}

std::uint64_t fnFlatBytes(std::int32_t lWidth) {
  const std::uint64_t ullWidth = static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1)) + 1;
  return ullWidth * 10 * sizeof(FLATSUM) + 2 * REVEAL_FLAT_ROWS * sizeof(void*) +
         sizeof(FLATSCRATCH);
}

}  // namespace reveal
