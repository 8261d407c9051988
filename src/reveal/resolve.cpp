// The choice of a distance per pixel from the window sums of its row.
#include <algorithm>
#include <cstdlib>

#include "reveal/parts.h"

namespace reveal {

namespace {

// Columns either side of a pixel in which the edge refinement looks for
// another distance, and how well (in tenths of the texture) the one taken
// must fit the pixels around (with a distance of its own) or the window
// (without).
constexpr std::int32_t REVEAL_EDGE_REACH = 5;
constexpr std::uint32_t REVEAL_EDGE_LOCAL = 3;
constexpr std::uint32_t REVEAL_EDGE_WINDOW = 5;
// Near an edge a pixel without a distance takes its own best when that
// costs at most this many tenths of its window's texture and 19/20 of its
// best rival: there a window always holds some of the other depth.
constexpr std::uint32_t REVEAL_EDGE_OWN = 6;
constexpr std::uint32_t REVEAL_EDGE_OWN_BESIDE = 8;  // ... beside a pixel given the same
constexpr std::uint32_t REVEAL_EDGE_RIVAL_NUM = 19;
constexpr std::uint32_t REVEAL_EDGE_RIVAL_DEN = 20;
// An echo takes the longer distance when that costs at most this many
// tenths of its window's texture.
constexpr std::uint32_t REVEAL_ECHO_FIT = 8;
// A distance grown from a neighbour must cost at most 3/10 of the texture.
constexpr std::uint32_t REVEAL_GROW_NUM = 3;
constexpr std::uint32_t REVEAL_GROW_DEN = 10;

// The window sum of distance lD, one of those searched, at pixel uX.
std::uint32_t fnSumAt(const ROWSUMS& w, std::size_t uX, std::int32_t lD) {
  const std::size_t uSlot = static_cast<std::size_t>(lD - w.usFirst + 1);
  return static_cast<std::uint32_t>(w.psSum[uSlot * static_cast<std::size_t>(w.lWidth) + uX]);
}

// The best slot of each pixel; the longest distance of equals (near a
// depth edge the difference of two depths may fit as well as the depth).
REVEAL_KERNEL void fnBestOf(const SUM* psSum, std::uint16_t usSlot, std::size_t uWidth, SUM* psBest,
                            std::uint16_t* pusSlot) {
  for (std::size_t uX = 0; uX < uWidth; ++uX) {
    const bool fBetter = psSum[uX] <= psBest[uX];
    psBest[uX] = fBetter ? psSum[uX] : psBest[uX];
    pusSlot[uX] = fBetter ? usSlot : pusSlot[uX];
  }
}

void fnBest(const ROWSUMS& w, CHOICE* pChoice, std::size_t uFrom, std::size_t uTo) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  const std::size_t uCount = uTo - uFrom;
  SUM* psBest = pChoice->vBest.data() + uFrom;
  std::uint16_t* pusSlot = pChoice->vSlot.data() + uFrom;
  std::fill(psBest, psBest + uCount, REVEAL_SUM_MAX);
  std::fill(pusSlot, pusSlot + uCount, 0);
  if (pChoice->fWide) {
    // Over every distance a clean picture fits its depth and all its
    // multiples alike: the shortest of equals is taken there, which leaves
    // its fundamentals few parts to look through.
    for (std::size_t uSlot = w.uSlots; uSlot-- > 1;) {
      fnBestOf(&w.psSum[uSlot * uWidth + uFrom], static_cast<std::uint16_t>(uSlot), uCount, psBest,
               pusSlot);
    }
    return;
  }
  for (std::size_t uSlot = 1; uSlot < w.uSlots; ++uSlot) {
    fnBestOf(&w.psSum[uSlot * uWidth + uFrom], static_cast<std::uint16_t>(uSlot), uCount, psBest,
             pusSlot);
  }
}

}  // namespace

// The least of the sums of distance usD that are rivals of each pixel's
// choice D, kept in psSecond: usD is not within REVEAL_NEAR of D, 2 D or
// 3 D (in 16-bit arithmetic, which wraps alike either side), nor (over a
// wide span: CHOICE's fWide) among the further multiples from 4 D on.
REVEAL_KERNEL void fnRivalsOf(const SUM* psSum, std::uint16_t usD, const std::uint16_t* pusTargets,
                              std::size_t uWidth, std::size_t uFrom, std::size_t uTo,
                              SUM* psSecond) {
  const std::uint16_t* pusOne = pusTargets;
  const std::uint16_t* pusTwo = pusTargets + uWidth;
  const std::uint16_t* pusThree = pusTargets + 2 * uWidth;
  const std::uint16_t* pusFour = pusTargets + 3 * uWidth;
  constexpr std::uint16_t usSpan = 2 * REVEAL_NEAR;
  const auto usAbove = static_cast<std::uint16_t>(usD + REVEAL_NEAR);
  for (std::size_t uX = uFrom; uX < uTo; ++uX) {
    const auto usOne = static_cast<std::uint16_t>(usAbove - pusOne[uX]);
    const auto usTwo = static_cast<std::uint16_t>(usAbove - pusTwo[uX]);
    const auto usThree = static_cast<std::uint16_t>(usAbove - pusThree[uX]);
    // All ones where usD is no rival, else zero: no branch in the loop.
    const auto usOut = static_cast<std::uint16_t>(-static_cast<int>(
        (usOne <= usSpan) | (usTwo <= usSpan) | (usThree <= usSpan) | (usAbove >= pusFour[uX])));
    const auto sSum = static_cast<SUM>(static_cast<std::uint16_t>(psSum[uX]) |
                                       (usOut & static_cast<std::uint16_t>(REVEAL_SUM_MAX)));
    psSecond[uX] = std::min(psSecond[uX], sSum);
  }
}

namespace {

// fnRivalsOf where no multiple of a distance searched is searched (the
// longest is shorter than twice the shortest, less REVEAL_NEAR each side)
// and the span is not wide: usD is then a rival unless within REVEAL_NEAR
// of the choice itself.
REVEAL_KERNEL void fnRivalsNear(const SUM* psSum, std::uint16_t usD, const std::uint16_t* pusBest,
                                std::size_t uFrom, std::size_t uTo, SUM* psSecond) {
  constexpr std::uint16_t usSpan = 2 * REVEAL_NEAR;
  const auto usAbove = static_cast<std::uint16_t>(usD + REVEAL_NEAR);
  for (std::size_t uX = uFrom; uX < uTo; ++uX) {
    const auto usOne = static_cast<std::uint16_t>(usAbove - pusBest[uX]);
    const auto usOut = static_cast<std::uint16_t>(-static_cast<int>(usOne <= usSpan));
    const auto sSum = static_cast<SUM>(static_cast<std::uint16_t>(psSum[uX]) |
                                       (usOut & static_cast<std::uint16_t>(REVEAL_SUM_MAX)));
    psSecond[uX] = std::min(psSecond[uX], sSum);
  }
}

// The best sum of each pixel among its rivals: distances more than
// REVEAL_NEAR from its choice and from twice and three times it, short of
// four times it, with a partner for the window.
void fnRivals(const ROWSUMS& w, CHOICE* pChoice, std::size_t uFrom, std::size_t uTo) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  SUM* psSecond = pChoice->vSecond.data();
  std::fill(psSecond + uFrom, psSecond + uTo, REVEAL_SUM_MAX);
  std::uint16_t* pusTargets = pChoice->vusTargets.data();
  for (std::size_t uX = uFrom; uX < uTo; ++uX) {
    // Multiples past the longest distance there is stop at it.
    const std::uint32_t ulBest = w.usFirst + pChoice->vSlot[uX] - 1u;
    pusTargets[uX] = static_cast<std::uint16_t>(ulBest);
    pusTargets[uWidth + uX] =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(2 * ulBest, 65535));
    pusTargets[2 * uWidth + uX] =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(3 * ulBest, 65535));
    pusTargets[3 * uWidth + uX] = static_cast<std::uint16_t>(
        pChoice->fWide
            ? std::clamp<std::uint32_t>(4 * ulBest - REVEAL_NEAR, REVEAL_WIDE_RIVALS, 65535)
            : 65535);
  }
  const std::size_t uLast = w.usFirst + w.uSlots - 2;
  const bool fNear = !pChoice->fWide && uLast + 2 * REVEAL_NEAR < 2 * std::size_t{w.usFirst};
  for (std::size_t uSlot = 1; uSlot < w.uSlots; ++uSlot) {
    const std::size_t uD = w.usFirst + uSlot - 1;
    const std::size_t uStart = std::max<std::size_t>(uD + REVEAL_HALF - REVEAL_SHIFT, uFrom);
    if (fNear) {
      fnRivalsNear(&w.psSum[uSlot * uWidth], static_cast<std::uint16_t>(uD), pusTargets, uStart,
                   uTo, psSecond);
    } else {
      fnRivalsOf(&w.psSum[uSlot * uWidth], static_cast<std::uint16_t>(uD), pusTargets, uWidth,
                 uStart, uTo, psSecond);
    }
  }
}

// The least cost a repeat between whole distances lD and lD + 1 may have at
// pixel uX, from the costs around the lower of them, n: a sum of absolute
// differences grows about linearly with the offset from the repeat, so the
// costs at n - 1, n and n + 1 lie on the two sides of a V whose point is
// |c(n - 1) - c(n + 1)| / 2 below c(n). plD gets n. REVEAL_SUM_MAX when n
// has no neighbour in the span or is no low point.
std::uint32_t fnBetweenFit(const ROWSUMS& w, std::size_t uX, std::int32_t lD, std::int32_t* plD) {
  const std::int32_t lFirst = w.usFirst;
  const std::int32_t lLast = w.usFirst + static_cast<std::int32_t>(w.uSlots) - 2;
  const auto fnCost = [&](std::int32_t lAt) { return fnSumAt(w, uX, lAt); };
  if (lD - 1 < lFirst || lD + 2 > lLast) return REVEAL_SUM_MAX;
  const std::int32_t lN = fnCost(lD + 1) < fnCost(lD) ? lD + 1 : lD;
  const std::uint32_t ulLeft = fnCost(lN - 1);
  const std::uint32_t ulAt = fnCost(lN);
  const std::uint32_t ulRight = fnCost(lN + 1);
  if (ulAt > ulLeft || ulAt > ulRight) return REVEAL_SUM_MAX;
  *plD = lN;
  const std::uint32_t ulDrop = (ulLeft > ulRight ? ulLeft - ulRight : ulRight - ulLeft) / 2;
  return ulAt - std::min(ulAt, ulDrop);
}

// A best distance that fits about as well as one of its fractions is taken
// for a multiple of it: the pixel takes the shortest such fraction. About:
// within a half and two levels a pixel for a whole fraction (JPEG noise
// differs from one multiple to the next), or within a fifth of the texture
// (JPEG's blocks of 8 line up again at 24, say, where a depth of 12 or 6
// then fits far better than at itself); within a quarter and one level for
// one a pixel off (near a depth edge a fraction of the sum of two depths
// fits only a little worse); or, between two whole distances, as a whole
// fraction would. Where depthdot's marks show the distances whole, only
// multiples of 8 get the JPEG allowance, and none lies between.
void fnFundamentals(const ROWSUMS& w, CHOICE* pChoice, std::size_t uFrom, std::size_t uTo) {
  const std::int32_t lFirst = w.usFirst;
  const std::int32_t lLast = w.usFirst + static_cast<std::int32_t>(w.uSlots) - 2;
  if (2 * lFirst > lLast + 1) return;
  for (std::size_t uX = uFrom; uX < uTo; ++uX) {
    if (pChoice->vSlot[uX] == 0) continue;
    const std::int32_t lBestD = lFirst + pChoice->vSlot[uX] - 1;
    const auto ulBest = static_cast<std::uint32_t>(pChoice->vBest[uX]);
    const auto ulTexture = static_cast<std::uint32_t>(w.psSum[uX]);
    // JPEG's blocks favour multiples of 8; where the distances are whole
    // nothing else lines up so, and a fraction that fits much worse than
    // the best is a patch that repeats at the difference of two depths.
    const bool fBlocks = !pChoice->fWhole || lBestD % 8 == 0;
    const std::uint32_t ulWhole = std::max(ulBest + ulBest / 2 + 2 * REVEAL_AREA,
                                           fBlocks ? ulTexture / REVEAL_WHOLE_TEXTURE_DEN : 0);
    const std::uint32_t ulOff = ulBest + ulBest / 4 + REVEAL_AREA;
    // A fraction is a distance of at least 1: at most lBestD + 1 parts; over
    // every distance (where the best is no longer multiple than JPEG's
    // blocks make it), at most REVEAL_WIDE_PARTS.
    const std::int32_t lMostParts =
        pChoice->fWide ? std::min(REVEAL_WIDE_PARTS, lBestD + 1) : lBestD + 1;
    for (std::int32_t lPart = 2; lBestD / lPart + 1 >= lFirst && lPart <= lMostParts; ++lPart) {
      const std::int32_t lCentre = (lBestD + lPart / 2) / lPart;
      std::uint32_t ulFit = REVEAL_SUM_MAX;
      std::int32_t lFit = 0;
      for (std::int32_t lD = std::max(lCentre - 1, lFirst); lD <= std::min(lCentre + 1, lLast);
           ++lD) {
        // Only a distance that lPart times is the best, within a pixel.
        if (std::abs(lD * lPart - lBestD) > 1) continue;
        const std::uint32_t ulSum = fnSumAt(w, uX, lD);
        if (ulSum < ulFit) {
          ulFit = ulSum;
          lFit = lD;
        }
      }
      // A repeat at a fraction repeats at its double too; near a nearer
      // stroke a patch repeats at the difference of two depths (39 - 26 =
      // 13) and at the far one, but not at twice that difference.
      const std::uint32_t ulFits = lFit * lPart == lBestD ? ulWhole : ulOff;
      if (lFit != 0 && ulFit <= ulFits && (lPart == 2 || fnSumAt(w, uX, 2 * lFit) <= ulFits)) {
        pChoice->vSlot[uX] = static_cast<std::uint16_t>(lFit - lFirst + 1);
        pChoice->vBest[uX] = static_cast<SUM>(ulFit);
        continue;
      }
      // A picture rescaled by any factor repeats between whole distances,
      // and more nearly at some multiple (36.3 x 3 = 108.9): the fraction
      // counts when the repeat between its neighbours fits as a whole one.
      std::int32_t lBetween = 0;
      if (!pChoice->fWhole && lBestD % lPart != 0 &&
          fnBetweenFit(w, uX, lBestD / lPart, &lBetween) <= ulWhole && lBetween != 0) {
        pChoice->vSlot[uX] = static_cast<std::uint16_t>(lBetween - lFirst + 1);
        pChoice->vBest[uX] = static_cast<SUM>(fnSumAt(w, uX, lBetween));
      }
    }
  }
}

// A pixel without a clear fit takes the distance of a neighbour with one
// (beside it, or above it: pusAbove), when that fits it about as well as its
// best and well against its texture. Where two distances fit alike (near a
// depth edge the sum or difference of two depths fits too) and on smooth
// surfaces, the distance that is clear next door grows in.
void fnGrow(const ROWSUMS& w, const CHOICE& choice, const std::uint16_t* pusAbove,
            std::uint16_t* ausD) {
  const std::int32_t lWidth = w.lWidth;
  const std::uint32_t ulFirst = w.usFirst;
  const std::uint32_t ulLast = w.usFirst + static_cast<std::uint32_t>(w.uSlots) - 2;
  const auto fnFits = [&](std::int32_t lX, std::uint32_t ulD) {
    if (ulD < ulFirst || ulD > ulLast ||
        ulD + REVEAL_HALF - REVEAL_SHIFT > static_cast<std::uint32_t>(lX)) {
      return false;
    }
    const std::uint32_t ulSum =
        fnSumAt(w, static_cast<std::size_t>(lX), static_cast<std::int32_t>(ulD));
    const auto ulBest = static_cast<std::uint32_t>(choice.vBest[lX]);
    const auto ulTexture = static_cast<std::uint32_t>(w.psSum[lX]);
    return ulTexture >= REVEAL_TEXTURE_MIN && ulSum <= ulBest + ulBest / 4 + REVEAL_AREA &&
           REVEAL_GROW_DEN * ulSum <= REVEAL_GROW_NUM * ulTexture;
  };
  const auto fnTry = [&](std::int32_t lX, std::int32_t lFrom) {
    if (ausD[lX] != 0) return;
    if (ausD[lFrom] != 0 && fnFits(lX, ausD[lFrom])) {
      ausD[lX] = ausD[lFrom];
    } else if (pusAbove != nullptr && pusAbove[lX] != 0 && fnFits(lX, pusAbove[lX])) {
      ausD[lX] = pusAbove[lX];
    }
  };
  for (std::int32_t lX = 1; lX < lWidth; ++lX) fnTry(lX, lX - 1);
  for (std::int32_t lX = lWidth - 2; lX >= 0; --lX) fnTry(lX, lX + 1);
}

// Near a depth edge the least of the shifted windows may lie across it, on
// the other depth's side, and a pixel whose windows all straddle it fits no
// distance clearly. The candidates are the pixel's own distance, one more
// and one less, and the other ones given nearest beside it, within
// REVEAL_EDGE_REACH columns (for a pixel without one: those beside it and
// the distance above it).
//   - A pixel with a distance takes the candidate that fits the 3 x 5
//     pixels around it best, when that fits them within REVEAL_EDGE_LOCAL
//     tenths of their texture.
//   - A pixel without one takes its own best distance when its window has
//     texture, fits within REVEAL_EDGE_OWN tenths of it (REVEAL_EDGE_OWN_BESIDE
//     when a pixel beside has that distance) and a little better there than
//     at every rival; or else the candidate whose window fits best, when
//     that is within REVEAL_EDGE_WINDOW tenths of the texture.
// For each pixel of a row of distances, the nearest pixel before it with a
// distance and, for a pixel with one, the nearest before it with another:
// so that the nearest before a pixel with a distance other than its own is
// found in two looks (alNear[0 .. width): before; [width .. 2 width): with
// another; -1 for none). fnNearAfter the same after it (width for none).
void fnNearBefore(const std::uint16_t* ausD, std::int32_t lWidth, std::int32_t* alNear) {
  std::int32_t* alAny = alNear;
  std::int32_t* alOther = alNear + lWidth;
  // The last pixel with a distance, its distance and its nearest other.
  std::int32_t lLast = -1;
  std::uint16_t usLast = 0;
  std::int32_t lLastOther = -1;
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    alAny[lX] = lLast;
    if (ausD[lX] == 0) continue;
    const std::int32_t lOther = usLast != ausD[lX] ? lLast : lLastOther;
    alOther[lX] = lOther;
    lLast = lX;
    usLast = ausD[lX];
    lLastOther = lOther;
  }
}
void fnNearAfter(const std::uint16_t* ausD, std::int32_t lWidth, std::int32_t* alNear) {
  std::int32_t* alAny = alNear;
  std::int32_t* alOther = alNear + lWidth;
  std::int32_t lLast = lWidth;
  std::uint16_t usLast = 0;
  std::int32_t lLastOther = lWidth;
  for (std::int32_t lX = lWidth; lX-- > 0;) {
    alAny[lX] = lLast;
    if (ausD[lX] == 0) continue;
    const std::int32_t lOther = usLast != ausD[lX] ? lLast : lLastOther;
    alOther[lX] = lOther;
    lLast = lX;
    usLast = ausD[lX];
    lLastOther = lOther;
  }
}

void fnRefineEdges(const ROWSUMS& w, const CHOICE& choice, const std::uint16_t* pusAbove,
                   std::uint16_t* ausD, std::vector<std::uint16_t>* pvusOut,
                   std::vector<std::int32_t>* pvlNear) {
  const std::int32_t lWidth = w.lWidth;
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  if (w.apRows[0] == nullptr || w.apRows[1] == nullptr || w.apRows[2] == nullptr) return;
  const std::uint8_t* const* apRows = w.apRows;
  const std::int32_t lFirst = w.usFirst;
  const std::int32_t lLast = w.usFirst + static_cast<std::int32_t>(w.uSlots) - 2;
  // The cost of distance lD over the 3 x 5 pixels around lX.
  const auto fnLocal = [&](std::int32_t lX, std::int32_t lD) {
    std::uint32_t ulSum = 0;
    for (int iRow = 0; iRow < 3; ++iRow) {
      const std::uint8_t* pRow = apRows[iRow];
      for (int iC = 0; iC < w.iChannels; ++iC) {
        const std::uint8_t* p = pRow + static_cast<std::size_t>(iC) * uWidth;
        for (std::int32_t lI = lX - 2; lI <= lX + 2; ++lI) {
          ulSum += static_cast<std::uint32_t>(std::abs(int{p[lI]} - int{p[lI - lD]}));
        }
      }
    }
    return ulSum;
  };
  std::vector<std::uint16_t>& vusOut = *pvusOut;
  vusOut.assign(ausD, ausD + uWidth);
  std::vector<std::int32_t>& vlNear = *pvlNear;
  vlNear.resize(4 * uWidth);
  std::int32_t* alBefore = vlNear.data();
  std::int32_t* alAfter = vlNear.data() + 2 * uWidth;
  fnNearBefore(ausD, lWidth, alBefore);
  fnNearAfter(ausD, lWidth, alAfter);
  for (std::int32_t lX = lFirst + 4; lX + 2 < lWidth; ++lX) {
    const std::uint16_t usOwn = ausD[lX];
    std::uint16_t ausCandidates[5] = {usOwn, 0, 0, 0, 0};
    // The nearest distance other than its own within REVEAL_EDGE_REACH
    // columns either side.
    std::int32_t lLeft = alBefore[lX];
    if (lLeft >= 0 && ausD[lLeft] == usOwn) lLeft = alBefore[lWidth + lLeft];
    if (lLeft >= 0 && lX - lLeft <= REVEAL_EDGE_REACH) ausCandidates[1] = ausD[lLeft];
    std::int32_t lRight = alAfter[lX];
    if (lRight < lWidth && ausD[lRight] == usOwn) lRight = alAfter[lWidth + lRight];
    if (lRight < lWidth && lRight - lX <= REVEAL_EDGE_REACH) ausCandidates[2] = ausD[lRight];
    if (usOwn == 0) ausCandidates[0] = pusAbove[lX];
    if (ausCandidates[1] == 0 && ausCandidates[2] == 0 && (usOwn != 0 || ausCandidates[0] == 0)) {
      continue;
    }
    if (usOwn == 0 && choice.vSlot[lX] != 0) {
      // Its own best, where its window fits well and a little better than
      // every rival.
      const auto ulOwnBest = static_cast<std::uint32_t>(choice.vBest[lX]);
      const auto ulRival = static_cast<std::uint32_t>(choice.vSecond[lX]);
      const auto ulTexture = static_cast<std::uint32_t>(w.psSum[lX]);
      const std::uint32_t ulOwnD = lFirst + choice.vSlot[lX] - 1u;
      // Beside a pixel given the same distance, a looser fit: next to
      // pixels that repeat nowhere (pamstereogram's unlinked strips) only
      // part of the window repeats.
      const bool fBeside = ausCandidates[1] == ulOwnD || ausCandidates[2] == ulOwnD;
      const std::uint32_t ulTenths = fBeside ? REVEAL_EDGE_OWN_BESIDE : REVEAL_EDGE_OWN;
      if (ulTexture >= REVEAL_TEXTURE_MIN && ulOwnBest * 10 <= ulTexture * ulTenths &&
          ulOwnBest * REVEAL_EDGE_RIVAL_DEN <= ulRival * REVEAL_EDGE_RIVAL_NUM &&
          ulOwnD + REVEAL_HALF <= static_cast<std::uint32_t>(lX)) {
        vusOut[lX] = static_cast<std::uint16_t>(ulOwnD);
        continue;
      }
    }
    if (usOwn != 0) {
      // On a slope the depth beside may be one step off the pixel's own.
      ausCandidates[3] = static_cast<std::uint16_t>(usOwn - 1);
      ausCandidates[4] = static_cast<std::uint16_t>(usOwn + 1);
    }
    // With a distance the few pixels around decide, without one the window.
    std::uint32_t ulBest = 0xFFFFFFFFu;
    std::uint32_t ulSecond = 0xFFFFFFFFu;
    std::uint16_t usBest = 0;
    for (const std::uint16_t usD : ausCandidates) {
      if (usD == 0 || usD < lFirst || usD > lLast || usD + REVEAL_HALF > lX) continue;
      // Twice or three times the pixel's distance repeats as well as it:
      // the pixel keeps its fundamental.
      if (usOwn != 0 && (std::abs(int{usD} - 2 * int{usOwn}) <= REVEAL_NEAR ||
                         std::abs(int{usD} - 3 * int{usOwn}) <= REVEAL_NEAR)) {
        continue;
      }
      const std::uint32_t ulCost =
          usOwn != 0 ? fnLocal(lX, usD) : fnSumAt(w, static_cast<std::size_t>(lX), usD);
      if (ulCost < ulBest) {
        ulSecond = usD == usBest ? ulSecond : ulBest;
        ulBest = ulCost;
        usBest = usD;
      } else if (ulCost < ulSecond && usD != usBest) {
        ulSecond = ulCost;
      }
    }
    if (usBest == 0) continue;
    if (usOwn != 0) {
      if (ulBest * 10 <= fnLocal(lX, 1) * REVEAL_EDGE_LOCAL) vusOut[lX] = usBest;
    } else {
      const auto ulTexture = static_cast<std::uint32_t>(w.psSum[lX]);
      if (ulTexture >= REVEAL_TEXTURE_MIN && ulBest * 10 <= ulTexture * REVEAL_EDGE_WINDOW) {
        vusOut[lX] = usBest;
      }
    }
  }
  std::copy(vusOut.begin(), vusOut.end(), ausD);
}

// A pixel still without a distance takes its best where that is within 1
// of the nearest distance given beside it, within a window's width, and
// fits a little better than every rival (REVEAL_EDGE_RIVAL_NUM /
// REVEAL_EDGE_RIVAL_DEN): a pass from the right, then one from the left,
// each going on from the pixels it gave. Beside a nearer shape
// pamstereogram leaves the pixels hidden from one eye unlinked, and the
// windows near them hold some: no distance fits them clearly, but the best
// is still the pixel's own. Near the left edge every window reaches past
// the pixels with a partner; there a pixel with one of its own may take
// its best too.
void fnExtend(const ROWSUMS& w, const CHOICE& choice, std::uint16_t* ausD) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  // The best of pixel uX when it may take one, else 0.
  const auto fnOwnBest = [&](std::size_t uX) -> std::uint16_t {
    if (ausD[uX] != 0 || choice.vSlot[uX] == 0 ||
        static_cast<std::uint32_t>(w.psSum[uX]) < REVEAL_TEXTURE_MIN) {
      return 0;
    }
    const auto ulBest = static_cast<std::uint32_t>(choice.vBest[uX]);
    const auto ulRival = static_cast<std::uint32_t>(choice.vSecond[uX]);
    if (ulBest * REVEAL_EDGE_RIVAL_DEN > ulRival * REVEAL_EDGE_RIVAL_NUM) return 0;
    const std::size_t uOwn = w.usFirst + choice.vSlot[uX] - 1u;
    return uOwn <= uX ? static_cast<std::uint16_t>(uOwn) : 0;
  };
  const auto fnTry = [&](std::size_t uX, bool fRight) {
    const std::uint16_t usOwn = fnOwnBest(uX);
    if (usOwn == 0) return;
    for (std::size_t uK = 1; uK <= REVEAL_WINDOW; ++uK) {
      if (fRight ? uX + uK >= uWidth : uK > uX) return;
      const std::uint16_t usBeside = ausD[fRight ? uX + uK : uX - uK];
      if (usBeside == 0) continue;
      if (std::abs(int{usBeside} - int{usOwn}) <= 1) ausD[uX] = usOwn;
      return;
    }
  };
  for (std::size_t uX = uWidth; uX-- > 0;) fnTry(uX, true);
  for (std::size_t uX = 0; uX < uWidth; ++uX) fnTry(uX, false);
}

// Beside a nearer shape depthdot's ground repeats at the shape's distance
// too, in stripes: ground pixel x copies x - Dg, which lies in the shape
// (or in the stripe before), and so x repeats at the shape's Ds as well.
// In a rescaled picture Dg lies between whole pixels and fits worse than
// an exact Ds. A pixel given Ds whose partner x - Ds has a longer distance
// Dg, and whose pixel x - Dg has Ds again (within 1), is such an echo and
// takes Dg, where Dg fits its window. Beside the shape x - Ds may have no
// distance; the nearest longer one within REVEAL_EDGE_REACH columns counts.
void fnUndoEchoes(const ROWSUMS& w, std::uint16_t* ausD, std::vector<std::uint16_t>* pvusGiven) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  std::vector<std::uint16_t>& vusGiven = *pvusGiven;
  vusGiven.assign(ausD, ausD + uWidth);
  // The nearest distance beside uAt longer than usShort, or 0.
  const auto fnLongerBeside = [&](std::size_t uAt, std::uint16_t usShort) -> std::uint16_t {
    for (std::size_t uK = 1; uK <= REVEAL_EDGE_REACH; ++uK) {
      const std::uint16_t usRight = uAt + uK < uWidth ? vusGiven[uAt + uK] : 0;
      const std::uint16_t usLeft = uAt >= uK ? vusGiven[uAt - uK] : 0;
      if (usRight > usShort + REVEAL_NEAR) return usRight;
      if (usLeft > usShort + REVEAL_NEAR) return usLeft;
    }
    return 0;
  };
  for (std::size_t uX = 0; uX < uWidth; ++uX) {
    const std::uint16_t usShort = vusGiven[uX];
    if (usShort == 0 || usShort > uX) continue;
    // Most partners have the pixel's own distance.
    const std::uint16_t usPartner = vusGiven[uX - usShort];
    if (usPartner != 0 && usPartner <= usShort + REVEAL_NEAR) continue;
    const std::uint16_t usLong = usPartner != 0 ? usPartner : fnLongerBeside(uX - usShort, usShort);
    // Twice the distance is its multiple, no echo.
    if (usLong <= usShort + REVEAL_NEAR ||
        std::abs(int{usLong} - 2 * int{usShort}) <= REVEAL_NEAR ||
        std::size_t{usLong} + REVEAL_HALF - REVEAL_SHIFT > uX ||
        std::abs(int{vusGiven[uX - usLong]} - int{usShort}) > 1) {
      continue;
    }
    const auto ulTexture = static_cast<std::uint32_t>(w.psSum[uX]);
    if (fnSumAt(w, uX, usLong) * 10 <= ulTexture * REVEAL_ECHO_FIT) ausD[uX] = usLong;
  }
}

// A stretch of a row without texture (a patch of sky in a photograph used
// as the pattern, a black background between strokes) fits every distance
// alike and gets none; where the distances either side of it agree within
// 1, it takes the shorter of them: a plain patch lies on the surface
// around it. A stretch that reaches the row's end stays empty.
void fnFillPlain(const ROWSUMS& w, std::uint16_t* ausD) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  std::size_t uX = 0;
  while (uX < uWidth) {
    if (ausD[uX] != 0) {
      ++uX;
      continue;
    }
    std::size_t uEnd = uX;
    bool fPlain = true;
    while (uEnd < uWidth && ausD[uEnd] == 0) {
      fPlain = fPlain && static_cast<std::uint32_t>(w.psSum[uEnd]) < REVEAL_TEXTURE_MIN;
      ++uEnd;
    }
    if (fPlain && uX > 0 && uEnd < uWidth && std::abs(int{ausD[uX - 1]} - int{ausD[uEnd]}) <= 1) {
      const std::uint16_t usD = std::min(ausD[uX - 1], ausD[uEnd]);
      std::fill(ausD + uX, ausD + uEnd, usD);
    }
    uX = uEnd;
  }
}

}  // namespace

ROWSUMS fnRowSumsOf(const WINDOWS& w) {
  ROWSUMS sums;
  sums.psSum = w.vSum.data();
  sums.lWidth = w.lWidth;
  sums.iChannels = w.iChannels;
  sums.usFirst = w.usFirst;
  sums.uSlots = w.uSlots;
  // The rows above, at and below the centre row, when none is empty.
  const std::int64_t llCentre = w.llRows - 1 - REVEAL_LAG;
  if (!w.fShiftRows || llCentre < 1) return sums;
  const std::size_t uRow = static_cast<std::size_t>(w.lWidth) * w.iChannels;
  for (int iRow = 0; iRow < 3; ++iRow) {
    const auto uRing = static_cast<std::size_t>((llCentre - 1 + iRow) % REVEAL_RING);
    sums.apRows[iRow] = w.vfEmpty[uRing] ? nullptr : &w.vRing[uRing * uRow];
  }
  return sums;
}

void fnChoiceSize(CHOICE* pChoice, std::int32_t lWidth) {
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  pChoice->vBest.resize(uWidth);
  pChoice->vSecond.resize(uWidth);
  pChoice->vSlot.resize(uWidth);
  pChoice->vusTargets.resize(4 * uWidth);
}

void fnChooseClear(const ROWSUMS& w, CHOICE* pChoice, std::size_t uFrom, std::size_t uTo,
                   std::uint16_t* ausD) {
  std::fill(ausD + uFrom, ausD + uTo, 0);
  if (w.uSlots < 2) return;
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  fnBest(w, pChoice, uFrom, uTo);
  fnFundamentals(w, pChoice, uFrom, uTo);
  fnRivals(w, pChoice, uFrom, uTo);
  const SUM* psTexture = w.psSum;
  for (std::size_t uX = uFrom; uX < uTo; ++uX) {
    const auto ulBest = static_cast<std::uint32_t>(pChoice->vBest[uX]);
    const auto ulTexture = static_cast<std::uint32_t>(psTexture[uX]);
    // Without a rival in the range half the texture stands for one (a
    // window of chance agreements, the least of many, may cost much less
    // than the texture).
    auto ulSecond = static_cast<std::uint32_t>(pChoice->vSecond[uX]);
    if (pChoice->vSecond[uX] == REVEAL_SUM_MAX) ulSecond = ulTexture / 2;
    const std::size_t uD = w.usFirst + pChoice->vSlot[uX] - 1;
    // Between two whole distances (a rescaled picture) both fit alike and
    // neither well: the best may then cost up to 4/5 of the rival.
    const std::size_t uSlot = pChoice->vSlot[uX];
    std::uint32_t ulBeside = REVEAL_SUM_MAX;
    if (uSlot > 1) ulBeside = static_cast<std::uint32_t>(w.psSum[(uSlot - 1) * uWidth + uX]);
    if (uSlot + 1 < w.uSlots) {
      ulBeside = std::min<std::uint32_t>(ulBeside, w.psSum[(uSlot + 1) * uWidth + uX]);
    }
    const bool fBetween = ulBeside * REVEAL_BETWEEN_DEN <= ulBest * REVEAL_BETWEEN_NUM;
    const std::uint32_t ulNum = fBetween ? REVEAL_BETWEEN_CLEAR_NUM : REVEAL_CLEAR_NUM;
    const std::uint32_t ulDen = fBetween ? REVEAL_BETWEEN_CLEAR_DEN : REVEAL_CLEAR_DEN;
    const bool fClear = uD + REVEAL_HALF - REVEAL_SHIFT <= uX && ulTexture >= REVEAL_TEXTURE_MIN &&
                        ulBest * ulDen <= ulSecond * ulNum &&
                        ulBest + REVEAL_CLEAR_MARGIN <= ulSecond;
    if (fClear) ausD[uX] = static_cast<std::uint16_t>(uD);
  }
}

void fnChooseRest(const ROWSUMS& w, CHOICE* pChoice, const std::uint16_t* pusAbove,
                  std::uint16_t* ausD) {
  if (w.uSlots < 2) return;
  fnGrow(w, *pChoice, pusAbove, ausD);
  fnRefineEdges(w, *pChoice, pusAbove, ausD, &pChoice->vusRefined, &pChoice->vlNear);
  fnExtend(w, *pChoice, ausD);
  fnUndoEchoes(w, ausD, &pChoice->vusRefined);
  fnFillPlain(w, ausD);
}

void fnChoose(const WINDOWS& w, CHOICE* pChoice, const std::uint16_t* pusAbove,
              std::uint16_t* ausD) {
  const ROWSUMS sums = fnRowSumsOf(w);
  fnChoiceSize(pChoice, w.lWidth);
  fnChooseClear(sums, pChoice, 0, static_cast<std::size_t>(w.lWidth), ausD);
  // The survey counts only the clear fits; the reveal goes on from them.
  if (pusAbove != nullptr) fnChooseRest(sums, pChoice, pusAbove, ausD);
}

}  // namespace reveal
