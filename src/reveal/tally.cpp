// The survey's tally of clear fits, a tile of columns at a time: the window
// sums as window.cpp makes them without windows moved across rows, and the
// clear fits as fnChoose finds them (resolve.cpp), for the columns of one
// tile. RevealTally's tests hold both to those.
#include "reveal/tally.h"

#include <algorithm>
#include <cstdlib>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define REVEAL_TALLY_WIDE 1
#endif

namespace reveal {

namespace {

// Columns beside a tile whose column sums its windows take in: a window's
// half and the shift.
constexpr std::int32_t REVEAL_TILE_REACH = REVEAL_HALF + REVEAL_SHIFT;
static_assert(REVEAL_TILE_REACH == 8, "a tile's column sums reach 8 columns either side");
// Bytes of sums a column of a tile holds a distance: column and window sums.
constexpr std::size_t REVEAL_TALLY_COLUMN = 2 * sizeof(SUM);
// The fewest columns of a tile (the 16 beside it then cost a quarter more).
constexpr std::int32_t REVEAL_TALLY_NARROWEST = 64;

std::size_t fnSlots(const TALLYSPAN& span) {
  return 1 + (span.usLast >= span.usFirst && span.usFirst > 0
                  ? std::size_t{span.usLast} - span.usFirst + 1
                  : 0);
}

inline std::uint8_t fnDiff(std::uint8_t bA, std::uint8_t bB) {
  return static_cast<std::uint8_t>(std::max(bA, bB) - std::min(bA, bB));
}

// Column sums of a distance brought from the row going out to the row
// coming in, over uCount columns: pNew and pOld point at the first of them
// in their rows, uD columns right of their partners; a missing row
// (nullptr) costs bPenalty a column, as a column without a partner does in
// either row. Rows of one channel.
REVEAL_KERNEL void fnTallyStepGrey(SUM* __restrict psCol, const std::uint8_t* __restrict pNew,
                                   const std::uint8_t* __restrict pOld, std::size_t uD,
                                   std::size_t uCount, std::uint8_t bPenalty) {
  if (pNew != nullptr && pOld != nullptr) {
    const std::uint8_t* pNewPartner = pNew - uD;
    const std::uint8_t* pOldPartner = pOld - uD;
    for (std::size_t uX = 0; uX < uCount; ++uX) {
      psCol[uX] = static_cast<SUM>(psCol[uX] + fnDiff(pNew[uX], pNewPartner[uX]) -
                                   fnDiff(pOld[uX], pOldPartner[uX]));
    }
  } else if (pNew != nullptr) {
    const std::uint8_t* pNewPartner = pNew - uD;
    for (std::size_t uX = 0; uX < uCount; ++uX) {
      psCol[uX] = static_cast<SUM>(psCol[uX] + fnDiff(pNew[uX], pNewPartner[uX]) - bPenalty);
    }
  } else if (pOld != nullptr) {
    const std::uint8_t* pOldPartner = pOld - uD;
    for (std::size_t uX = 0; uX < uCount; ++uX) {
      psCol[uX] = static_cast<SUM>(psCol[uX] + bPenalty - fnDiff(pOld[uX], pOldPartner[uX]));
    }
  }
}

// The costs of a distance at uCount columns of a row of three channel
// planes uPlane apart (pAt at the first column of the red plane): the
// channels' differences from the pixels uD to the left summed, at most 255.
inline std::uint16_t fnCostRgb(const std::uint8_t* __restrict pAt, std::size_t uPlane,
                               std::size_t uD, std::size_t uX) {
  // The partners uD to the left, in the row (uX - uD may be below 0).
  const std::uint8_t* pR = pAt + uX;
  const std::uint8_t* pG = pR + uPlane;
  const std::uint8_t* pB = pG + uPlane;
  const auto usSum = static_cast<std::uint16_t>(fnDiff(*pR, *(pR - uD)) + fnDiff(*pG, *(pG - uD)) +
                                                fnDiff(*pB, *(pB - uD)));
  return std::min<std::uint16_t>(usSum, 255);
}

// fnTallyStepGrey for rows of red, green and blue planes uPlane apart, a
// column at a time.
REVEAL_KERNEL void fnTallyStepRgbRest(SUM* __restrict psCol, const std::uint8_t* __restrict pNew,
                                      const std::uint8_t* __restrict pOld, std::size_t uPlane,
                                      std::size_t uD, std::size_t uCount, std::uint8_t bPenalty) {
  if (pNew != nullptr && pOld != nullptr) {
    for (std::size_t uX = 0; uX < uCount; ++uX) {
      psCol[uX] = static_cast<SUM>(psCol[uX] + fnCostRgb(pNew, uPlane, uD, uX) -
                                   fnCostRgb(pOld, uPlane, uD, uX));
    }
  } else if (pNew != nullptr) {
    for (std::size_t uX = 0; uX < uCount; ++uX) {
      psCol[uX] = static_cast<SUM>(psCol[uX] + fnCostRgb(pNew, uPlane, uD, uX) - bPenalty);
    }
  } else if (pOld != nullptr) {
    for (std::size_t uX = 0; uX < uCount; ++uX) {
      psCol[uX] = static_cast<SUM>(psCol[uX] + bPenalty - fnCostRgb(pOld, uPlane, uD, uX));
    }
  }
}

#if defined(REVEAL_TALLY_WIDE)
// The cost of 32 columns of a row of uChannels planes for AVX2 machines:
// each channel's difference a byte, the channels added with saturation at
// 255 (the least of their sum and 255, as fnCostRgb takes it); a missing
// row costs bPenalty.
__attribute__((target("avx2"))) __m256i fnTallyCosts32(const std::uint8_t* pAt,
                                                       std::size_t uChannels, std::size_t uPlane,
                                                       std::size_t uD, std::uint8_t bPenalty) {
  if (pAt == nullptr) return _mm256_set1_epi8(static_cast<char>(bPenalty));
  __m256i vCost = _mm256_setzero_si256();
  for (std::size_t uC = 0; uC < uChannels; ++uC) {
    const std::uint8_t* pChannel = pAt + uC * uPlane;
    const __m256i vA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pChannel));
    const __m256i vB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pChannel - uD));
    vCost = _mm256_adds_epu8(vCost,
                             _mm256_or_si256(_mm256_subs_epu8(vA, vB), _mm256_subs_epu8(vB, vA)));
  }
  return vCost;
}

// fnTallyStep 32 columns a step on AVX2 machines; returns the columns done.
__attribute__((target("avx2"))) std::size_t fnTallyStepWide(
    SUM* psCol, const std::uint8_t* pNew, const std::uint8_t* pOld, std::size_t uChannels,
    std::size_t uPlane, std::size_t uD, std::size_t uCount, std::uint8_t bPenalty) {
  std::size_t uX = 0;
  for (; uX + 32 <= uCount; uX += 32) {
    const __m256i vNew =
        fnTallyCosts32(pNew != nullptr ? pNew + uX : nullptr, uChannels, uPlane, uD, bPenalty);
    const __m256i vOld =
        fnTallyCosts32(pOld != nullptr ? pOld + uX : nullptr, uChannels, uPlane, uD, bPenalty);
    for (int iHalf = 0; iHalf < 2; ++iHalf) {
      const __m128i vNewHalf =
          iHalf == 0 ? _mm256_castsi256_si128(vNew) : _mm256_extracti128_si256(vNew, 1);
      const __m128i vOldHalf =
          iHalf == 0 ? _mm256_castsi256_si128(vOld) : _mm256_extracti128_si256(vOld, 1);
      auto* pCol = reinterpret_cast<__m256i*>(psCol + uX + 16 * static_cast<std::size_t>(iHalf));
      const __m256i vStep =
          _mm256_sub_epi16(_mm256_cvtepu8_epi16(vNewHalf), _mm256_cvtepu8_epi16(vOldHalf));
      _mm256_storeu_si256(pCol, _mm256_add_epi16(_mm256_loadu_si256(pCol), vStep));
    }
  }
  return uX;
}

bool fnTallyHasAvx2() {
  static const bool fAvx2 = __builtin_cpu_supports("avx2");
  return fAvx2;
}
#endif

// Column sums of a distance brought from the row going out to the row
// coming in (fnTallyStepGrey, fnTallyStepRgbRest), colour 32 columns a
// step where the machine has AVX2.
void fnTallyStep(SUM* psCol, const std::uint8_t* pNew, const std::uint8_t* pOld, int iChannels,
                 std::size_t uPlane, std::size_t uD, std::size_t uCount, std::uint8_t bPenalty) {
#if defined(REVEAL_TALLY_WIDE)
  // (Grey rows gain nothing from it: their loop is as wide already.)
  if (iChannels == 3 && fnTallyHasAvx2() && (pNew != nullptr || pOld != nullptr)) {
    const std::size_t uDone = fnTallyStepWide(
        psCol, pNew, pOld, static_cast<std::size_t>(iChannels), uPlane, uD, uCount, bPenalty);
    psCol += uDone;
    if (pNew != nullptr) pNew += uDone;
    if (pOld != nullptr) pOld += uDone;
    uCount -= uDone;
  }
#endif
  if (iChannels == 1) {
    fnTallyStepGrey(psCol, pNew, pOld, uD, uCount, bPenalty);
  } else {
    fnTallyStepRgbRest(psCol, pNew, pOld, uPlane, uD, uCount, bPenalty);
  }
}

// The window sums of a tile of uT columns from its column sums (uT + 16,
// from 8 columns before it; 0 outside the picture): each the sum of 11
// column sums, centred, at the tile's columns and 3 either side (psBox,
// uT + 6), by pairs and pairs of pairs.
REVEAL_KERNEL void fnTallyBox(const SUM* __restrict psCol, std::size_t uT, SUM* __restrict psPair,
                              SUM* __restrict psQuad, SUM* __restrict psBox) {
  static_assert(REVEAL_WINDOW == 11, "box of 11 columns");
  const std::size_t uCols = uT + 2 * REVEAL_TILE_REACH;
  for (std::size_t uI = 0; uI < uCols - 1; ++uI) {
    psPair[uI] = static_cast<SUM>(psCol[uI] + psCol[uI + 1]);
  }
  for (std::size_t uI = 0; uI < uCols - 3; ++uI) {
    psQuad[uI] = static_cast<SUM>(psPair[uI] + psPair[uI + 2]);
  }
  for (std::size_t uJ = 0; uJ < uT + 2 * REVEAL_SHIFT; ++uJ) {
    psBox[uJ] = static_cast<SUM>(psQuad[uJ] + psQuad[uJ + 4] + psPair[uJ + 8] + psCol[uJ + 10]);
  }
}

// Each column of the tile the least of the window sums within 3 columns of
// it (psBox from 3 columns before the tile, SUM_MAX outside the picture)
// into psOut; and the best slot of each column so far, the slots taken in
// order: over every distance the shortest of equals (fStrict), else the
// longest.
REVEAL_KERNEL void fnTallyShift(const SUM* __restrict psBox, std::size_t uT, std::uint16_t usSlot,
                                bool fStrict, SUM* __restrict psPair, SUM* __restrict psOut,
                                SUM* __restrict psBest, std::uint16_t* __restrict pusSlot) {
  static_assert(REVEAL_SHIFT == 3, "shifts of up to 3 columns");
  const auto lBoxes = static_cast<std::int32_t>(uT) + 2 * REVEAL_SHIFT;
  for (std::int32_t lI = 0; lI + 1 < lBoxes; ++lI) {
    psPair[lI] = std::min(psBox[lI], psBox[lI + 1]);
  }
  // Pairs of pairs in place: index i then covers i .. i + 3.
  for (std::int32_t lI = 0; lI + 3 < lBoxes; ++lI) {
    psPair[lI] = std::min(psPair[lI], psPair[lI + 2]);
  }
  const std::int32_t lT = lBoxes - 2 * REVEAL_SHIFT;
  if (fStrict) {
    for (std::int32_t lX = 0; lX < lT; ++lX) {
      const SUM sSum = std::min(psPair[lX], psPair[lX + REVEAL_SHIFT]);
      psOut[lX] = sSum;
      const bool fBetter = sSum < psBest[lX];
      psBest[lX] = fBetter ? sSum : psBest[lX];
      pusSlot[lX] = fBetter ? usSlot : pusSlot[lX];
    }
    return;
  }
  for (std::int32_t lX = 0; lX < lT; ++lX) {
    const SUM sSum = std::min(psPair[lX], psPair[lX + REVEAL_SHIFT]);
    psOut[lX] = sSum;
    const bool fBetter = sSum <= psBest[lX];
    psBest[lX] = fBetter ? sSum : psBest[lX];
    pusSlot[lX] = fBetter ? usSlot : pusSlot[lX];
  }
}

// The sums of one tile: what the choice reads.
struct TILESUMS {
  const SUM* psSum = nullptr;  // slot k of column u at psSum[k * uT + u]
  std::size_t uT = 0;
  std::size_t uSlots = 0;
  std::int32_t lX0 = 0;  // the tile's first column
  std::int32_t lFirst = 0;
  std::int32_t lLast = 0;
  std::uint32_t fnAt(std::size_t uU, std::int32_t lD) const {
    return static_cast<std::uint32_t>(psSum[static_cast<std::size_t>(lD - lFirst + 1) * uT + uU]);
  }
};

// The least cost of a repeat between lD and lD + 1 (fnBetweenFit).
std::uint32_t fnBetweenFit(const TILESUMS& t, std::size_t uU, std::int32_t lD, std::int32_t* plD) {
  if (lD - 1 < t.lFirst || lD + 2 > t.lLast) return REVEAL_SUM_MAX;
  const std::int32_t lN = t.fnAt(uU, lD + 1) < t.fnAt(uU, lD) ? lD + 1 : lD;
  const std::uint32_t ulLeft = t.fnAt(uU, lN - 1);
  const std::uint32_t ulAt = t.fnAt(uU, lN);
  const std::uint32_t ulRight = t.fnAt(uU, lN + 1);
  if (ulAt > ulLeft || ulAt > ulRight) return REVEAL_SUM_MAX;
  *plD = lN;
  const std::uint32_t ulDrop = (ulLeft > ulRight ? ulLeft - ulRight : ulRight - ulLeft) / 2;
  return ulAt - std::min(ulAt, ulDrop);
}

// A best distance that fits about as well as one of its fractions takes
// the fraction (fnFundamentals).
void fnFundamentals(const TILESUMS& t, const TALLYSPAN& span, SUM* psBest, std::uint16_t* pusSlot) {
  const std::int32_t lFirst = t.lFirst;
  const std::int32_t lLast = t.lLast;
  if (2 * lFirst > lLast + 1) return;
  for (std::size_t uU = 0; uU < t.uT; ++uU) {
    const auto ulTexture = static_cast<std::uint32_t>(t.psSum[uU]);
    // A column without texture, or without a partner at the shortest
    // distance, fits nothing clearly, whatever it takes.
    const std::int64_t llX = std::int64_t{t.lX0} + static_cast<std::int64_t>(uU);
    if (pusSlot[uU] == 0 || ulTexture < REVEAL_TEXTURE_MIN ||
        llX < std::int64_t{lFirst} + REVEAL_HALF - REVEAL_SHIFT) {
      continue;
    }
    const std::int32_t lBestD = lFirst + pusSlot[uU] - 1;
    const auto ulBest = static_cast<std::uint32_t>(psBest[uU]);
    const bool fBlocks = !span.fWhole || lBestD % 8 == 0;
    const std::uint32_t ulWhole = std::max(ulBest + ulBest / 2 + 2 * REVEAL_AREA,
                                           fBlocks ? ulTexture / REVEAL_WHOLE_TEXTURE_DEN : 0);
    const std::uint32_t ulOff = ulBest + ulBest / 4 + REVEAL_AREA;
    const std::int32_t lMostParts =
        span.fWide ? std::min(REVEAL_WIDE_PARTS, lBestD + 1) : lBestD + 1;
    for (std::int32_t lPart = 2; lPart <= lMostParts; ++lPart) {
      const std::int32_t lQuotient = lBestD / lPart;
      const std::int32_t lRemainder = lBestD - lQuotient * lPart;
      if (lQuotient + 1 < lFirst) break;
      // The distances within a pixel of a part: the quotient when the
      // best is a multiple of it or one more, the next when one less (for
      // halves of an odd best, both), the shorter first.
      std::uint32_t ulFit = REVEAL_SUM_MAX;
      std::int32_t lFit = 0;
      const auto fnTry = [&](std::int32_t lD) {
        if (lD < lFirst || lD > lLast) return;
        const std::uint32_t ulSum = t.fnAt(uU, lD);
        if (ulSum < ulFit) {
          ulFit = ulSum;
          lFit = lD;
        }
      };
      if (lRemainder <= 1) fnTry(lQuotient);
      if (lRemainder != 0 && lRemainder == lPart - 1) fnTry(lQuotient + 1);
      const std::uint32_t ulFits = lFit * lPart == lBestD ? ulWhole : ulOff;
      if (lFit != 0 && ulFit <= ulFits && (lPart == 2 || t.fnAt(uU, 2 * lFit) <= ulFits)) {
        pusSlot[uU] = static_cast<std::uint16_t>(lFit - lFirst + 1);
        psBest[uU] = static_cast<SUM>(ulFit);
        continue;
      }
      std::int32_t lBetween = 0;
      if (!span.fWhole && lRemainder != 0 && fnBetweenFit(t, uU, lQuotient, &lBetween) <= ulWhole &&
          lBetween != 0) {
        pusSlot[uU] = static_cast<std::uint16_t>(lBetween - lFirst + 1);
        psBest[uU] = static_cast<SUM>(t.fnAt(uU, lBetween));
      }
    }
  }
}

// The best rival of each column (fnRivals): a distance with a partner for
// the window that is not near the choice, twice or three times it, nor over
// every distance four times it or more.
void fnRivals(const TILESUMS& t, const TALLYSPAN& span, const std::uint16_t* pusSlot,
              std::uint16_t* pusTargets, SUM* psSecond) {
  const std::size_t uT = t.uT;
  std::fill(psSecond, psSecond + uT, REVEAL_SUM_MAX);
  for (std::size_t uU = 0; uU < uT; ++uU) {
    const std::uint32_t ulBest = span.usFirst + pusSlot[uU] - 1u;
    pusTargets[uU] = static_cast<std::uint16_t>(ulBest);
    pusTargets[uT + uU] = static_cast<std::uint16_t>(std::min<std::uint32_t>(2 * ulBest, 65535));
    pusTargets[2 * uT + uU] =
        static_cast<std::uint16_t>(std::min<std::uint32_t>(3 * ulBest, 65535));
    pusTargets[3 * uT + uU] = static_cast<std::uint16_t>(
        span.fWide ? std::clamp<std::uint32_t>(4 * ulBest - REVEAL_NEAR, REVEAL_WIDE_RIVALS, 65535)
                   : 65535);
  }
  for (std::size_t uSlot = 1; uSlot < t.uSlots; ++uSlot) {
    const std::size_t uD = span.usFirst + uSlot - 1;
    // Columns from uD + REVEAL_HALF - REVEAL_SHIFT on, in the tile's own.
    const std::size_t uFromX = uD + REVEAL_HALF - REVEAL_SHIFT;
    const std::size_t uX0 = static_cast<std::size_t>(t.lX0);
    const std::size_t uFrom = uFromX > uX0 ? std::min(uFromX - uX0, uT) : 0;
    fnRivalsOf(&t.psSum[uSlot * uT], static_cast<std::uint16_t>(uD), pusTargets, uT, uFrom, uT,
               psSecond);
  }
}

// The clear fits of the tile's columns into ausD (0 where none): fnChoose's
// for the survey, from the best slots taken as the sums were made.
void fnChooseTile(const TILESUMS& t, const TALLYSPAN& span, TALLYSCRATCH& s, std::uint16_t* ausD) {
  const std::size_t uT = t.uT;
  std::fill(ausD, ausD + uT, 0);
  if (t.uSlots < 2) return;
  SUM* psBest = s.vBest.data();
  SUM* psSecond = s.vSecond.data();
  std::uint16_t* pusSlot = s.vSlot.data();
  fnFundamentals(t, span, psBest, pusSlot);
  fnRivals(t, span, pusSlot, s.vusTargets.data(), psSecond);
  for (std::size_t uU = 0; uU < uT; ++uU) {
    const auto ulBest = static_cast<std::uint32_t>(psBest[uU]);
    const auto ulTexture = static_cast<std::uint32_t>(t.psSum[uU]);
    auto ulSecond = static_cast<std::uint32_t>(psSecond[uU]);
    if (psSecond[uU] == REVEAL_SUM_MAX) ulSecond = ulTexture / 2;
    const std::size_t uSlot = pusSlot[uU];
    const std::size_t uD = span.usFirst + uSlot - 1;
    std::uint32_t ulBeside = REVEAL_SUM_MAX;
    if (uSlot > 1) ulBeside = static_cast<std::uint32_t>(t.psSum[(uSlot - 1) * uT + uU]);
    if (uSlot + 1 < t.uSlots) {
      ulBeside = std::min<std::uint32_t>(ulBeside, t.psSum[(uSlot + 1) * uT + uU]);
    }
    const bool fBetween = ulBeside * REVEAL_BETWEEN_DEN <= ulBest * REVEAL_BETWEEN_NUM;
    const std::uint32_t ulNum = fBetween ? REVEAL_BETWEEN_CLEAR_NUM : REVEAL_CLEAR_NUM;
    const std::uint32_t ulDen = fBetween ? REVEAL_BETWEEN_CLEAR_DEN : REVEAL_CLEAR_DEN;
    const std::size_t uX = static_cast<std::size_t>(t.lX0) + uU;
    const bool fClear = uD + REVEAL_HALF - REVEAL_SHIFT <= uX && ulTexture >= REVEAL_TEXTURE_MIN &&
                        ulBest * ulDen <= ulSecond * ulNum &&
                        ulBest + REVEAL_CLEAR_MARGIN <= ulSecond;
    if (fClear) ausD[uU] = static_cast<std::uint16_t>(uD);
  }
}

}  // namespace

std::int32_t fnTallyTileWidth(const TALLYSPAN& span, std::int32_t lWidth) {
  const std::size_t uColumns = REVEAL_TALLY_BYTES / (fnSlots(span) * REVEAL_TALLY_COLUMN);
  const auto lMost = static_cast<std::int32_t>(
      std::max<std::size_t>(REVEAL_TALLY_NARROWEST, std::min<std::size_t>(uColumns, 1 << 20)));
  return std::max(1, std::min(lWidth, lMost));
}

std::uint64_t fnTallyBytes(const TALLYSPAN& span, std::int32_t lWidth) {
  const std::uint64_t ullT = static_cast<std::uint64_t>(fnTallyTileWidth(span, lWidth));
  const std::uint64_t ullSlots = fnSlots(span);
  const std::uint64_t ullCols = ullT + 2 * REVEAL_TILE_REACH;
  return ullSlots * (ullCols + ullT) * sizeof(SUM) + 3 * ullCols * sizeof(SUM) +
         2 * ullT * sizeof(SUM) + 6 * ullT * sizeof(std::uint16_t) + sizeof(TALLYSCRATCH);
}

void fnTallyTile(const std::uint8_t* abRows, std::int32_t lRows, std::int32_t lWidth, int iChannels,
                 const TALLYSPAN& span, std::int32_t lX0, std::int32_t lX1, TALLYSCRATCH* pScratch,
                 TALLY* pTally) {
  TALLYSCRATCH& s = *pScratch;
  const std::size_t uT = static_cast<std::size_t>(lX1 - lX0);
  const std::size_t uSlots = fnSlots(span);
  const std::size_t uCols = uT + 2 * REVEAL_TILE_REACH;
  // The column sums of the tile and the 8 columns either side of it; those
  // outside the picture stay 0. As if a window of rows without pixels had
  // come in before the first.
  s.vCol.assign(uSlots * uCols, 0);
  const std::int32_t lColFrom = std::max(0, lX0 - REVEAL_TILE_REACH);
  const std::int32_t lColTo = std::min(lWidth, lX1 + REVEAL_TILE_REACH);
  const std::int32_t lColBase = lX0 - REVEAL_TILE_REACH;  // the column of entry 0
  for (std::size_t uSlot = 1; uSlot < uSlots; ++uSlot) {
    std::fill(&s.vCol[uSlot * uCols + static_cast<std::size_t>(lColFrom - lColBase)],
              &s.vCol[uSlot * uCols + static_cast<std::size_t>(lColTo - lColBase)],
              static_cast<SUM>(REVEAL_WINDOW * REVEAL_NO_PARTNER));
  }
  s.vSum.resize(uSlots * uT);
  s.vPair.resize(uCols);
  s.vBox.resize(2 * uCols);
  s.vBest.resize(uT);
  s.vSecond.resize(uT);
  s.vSlot.resize(uT);
  s.vusTargets.resize(4 * uT);
  s.vusD.resize(uT);
  SUM* psQuad = s.vBox.data();
  SUM* psBox = s.vBox.data() + uCols;
  TILESUMS t;
  t.psSum = s.vSum.data();
  t.uT = uT;
  t.uSlots = uSlots;
  t.lX0 = lX0;
  t.lFirst = span.usFirst;
  t.lLast = span.usFirst + static_cast<std::int32_t>(uSlots) - 2;
  const std::size_t uRow = static_cast<std::size_t>(lWidth) * iChannels;
  // A block shorter than a window has rows without pixels after it, and
  // then every row of it is counted.
  const bool fShort = lRows < REVEAL_WINDOW;
  const std::int32_t lEnd = fShort ? lRows + REVEAL_HALF : lRows;
  // Box sums outside the picture are no window for the shift.
  const std::int32_t lBoxes = static_cast<std::int32_t>(uT) + 2 * REVEAL_SHIFT;
  const std::int32_t lBoxesBefore = std::clamp(REVEAL_SHIFT - lX0, 0, lBoxes);
  const std::int32_t lBoxesTo = std::clamp(lWidth - lX0 + REVEAL_SHIFT, lBoxesBefore, lBoxes);
  for (std::int32_t lR = 0; lR < lEnd; ++lR) {
    const std::int32_t lCentre = lR - REVEAL_HALF;
    const bool fCounted =
        lCentre >= 0 && (fShort || (lCentre >= REVEAL_HALF && lCentre < lRows - REVEAL_HALF));
    const std::int32_t lOut = lR - REVEAL_WINDOW;
    const std::uint8_t* pNew = lR < lRows ? abRows + static_cast<std::size_t>(lR) * uRow : nullptr;
    const std::uint8_t* pOld =
        lOut >= 0 && lOut < lRows ? abRows + static_cast<std::size_t>(lOut) * uRow : nullptr;
    if (fCounted) {
      std::fill(s.vBest.begin(), s.vBest.end(), REVEAL_SUM_MAX);
      std::fill(s.vSlot.begin(), s.vSlot.end(), 0);
    }
    for (std::size_t uSlot = 0; uSlot < uSlots; ++uSlot) {
      const std::int32_t lD = uSlot == 0 ? 1 : span.usFirst + static_cast<std::int32_t>(uSlot) - 1;
      const std::uint8_t bPenalty = uSlot == 0 ? 0 : REVEAL_NO_PARTNER;
      SUM* psCol = &s.vCol[uSlot * uCols];
      // Columns without a partner cost the same in both rows.
      const std::int32_t lStart = std::max(lColFrom, lD);
      if (lStart < lColTo) {
        const std::size_t uStart = static_cast<std::size_t>(lStart);
        const std::size_t uCount = static_cast<std::size_t>(lColTo - lStart);
        const std::uint8_t* pNewAt = pNew != nullptr ? pNew + uStart : nullptr;
        const std::uint8_t* pOldAt = pOld != nullptr ? pOld + uStart : nullptr;
        SUM* psAt = psCol + (lStart - lColBase);
        fnTallyStep(psAt, pNewAt, pOldAt, iChannels, static_cast<std::size_t>(lWidth),
                    static_cast<std::size_t>(lD), uCount, bPenalty);
      }
      if (!fCounted) continue;
      fnTallyBox(psCol, uT, s.vPair.data(), psQuad, psBox);
      SUM* psSum = &s.vSum[uSlot * uT];
      if (uSlot == 0) {
        std::copy(psBox + REVEAL_SHIFT, psBox + REVEAL_SHIFT + uT, psSum);
        continue;
      }
      std::fill(psBox, psBox + lBoxesBefore, REVEAL_SUM_MAX);
      std::fill(psBox + lBoxesTo, psBox + lBoxes, REVEAL_SUM_MAX);
      fnTallyShift(psBox, uT, static_cast<std::uint16_t>(uSlot), span.fWide, s.vPair.data(), psSum,
                   s.vBest.data(), s.vSlot.data());
    }
    if (!fCounted) continue;
    fnChooseTile(t, span, s, s.vusD.data());
    pTally->llLooked += static_cast<std::int64_t>(uT);
    for (std::size_t uU = 0; uU < uT; ++uU) {
      pTally->vTextured[static_cast<std::size_t>(lX0) + uU] +=
          static_cast<std::uint32_t>(s.vSum[uU]) >= REVEAL_TEXTURE_MIN;
      const std::uint16_t usD = s.vusD[uU];
      if (usD >= span.usCountFrom) ++pTally->vCounts[usD];
    }
  }
}

}  // namespace reveal
