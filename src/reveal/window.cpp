// Pixels to channels, and the window sums of every distance searched.
#include <algorithm>
#include <cstdlib>

#include "reveal/parts.h"

namespace reveal {

PIXELFORM fnFormOf(const REVEALRANGE& range) {
  PIXELFORM form;
  form.iChannels = range.ePixel == REVEAL_PIXEL_RGB ? 3 : 1;
  form.ulLow = range.ulLow;
  form.ulHigh = range.ulHigh;
  return form;
}

void fnToChannels(const std::uint32_t* alRow, std::int32_t lWidth, const PIXELFORM& form,
                  std::uint8_t* abOut) {
  if (form.iChannels == 3) {
    for (std::int32_t lX = 0; lX < lWidth; ++lX) {
      abOut[lX] = static_cast<std::uint8_t>(alRow[lX] >> 16);
      abOut[lWidth + lX] = static_cast<std::uint8_t>(alRow[lX] >> 8);
      abOut[2 * lWidth + lX] = static_cast<std::uint8_t>(alRow[lX]);
    }
    return;
  }
  const std::uint32_t ulLow = form.ulLow;
  const std::uint32_t ulSpan = form.ulHigh > ulLow ? form.ulHigh - ulLow : 1;
  if (ulLow == 0 && ulSpan == 255) {
    for (std::int32_t lX = 0; lX < lWidth; ++lX) {
      abOut[lX] = static_cast<std::uint8_t>(std::min<std::uint32_t>(alRow[lX], 255));
    }
    return;
  }
  // Stretched to 0 .. 255 by a multiplication rather than a division a pixel.
  const std::uint64_t ullScale = (std::uint64_t{255} << 32) / ulSpan;
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    const std::uint32_t ulValue = std::clamp(alRow[lX], ulLow, ulLow + ulSpan) - ulLow;
    abOut[lX] = static_cast<std::uint8_t>(
        std::min<std::uint64_t>((ulValue * ullScale + (std::uint64_t{1} << 31)) >> 32, 255));
  }
}

namespace {

// The cost of distance ulD along a row of channels: the difference of each
// pixel from the one ulD to its left, REVEAL_NO_PARTNER (bPenalty) where
// there is none.
REVEAL_KERNEL void fnCostRow(const std::uint8_t* abRow, std::int32_t lWidth, int iChannels,
                             std::uint32_t ulD, std::uint8_t bPenalty, std::uint8_t* abCost) {
  const std::int32_t lFrom = static_cast<std::int32_t>(std::min<std::uint32_t>(ulD, lWidth));
  std::fill(abCost, abCost + lFrom, bPenalty);
  const std::int32_t lD = lFrom;
  const std::uint8_t* pA = abRow;
  // Differences of bytes as the greater less the smaller, so that the
  // loops stay in narrow lanes.
  const auto fnDiff = [](std::uint8_t bA, std::uint8_t bB) {
    return static_cast<std::uint8_t>(std::max(bA, bB) - std::min(bA, bB));
  };
  if (iChannels == 1) {
    for (std::int32_t lX = lFrom; lX < lWidth; ++lX) abCost[lX] = fnDiff(pA[lX], pA[lX - lD]);
    return;
  }
  const std::uint8_t* pG = abRow + lWidth;
  const std::uint8_t* pB = abRow + 2 * static_cast<std::size_t>(lWidth);
  for (std::int32_t lX = lFrom; lX < lWidth; ++lX) {
    const auto usSum = static_cast<std::uint16_t>(
        fnDiff(pA[lX], pA[lX - lD]) + fnDiff(pG[lX], pG[lX - lD]) + fnDiff(pB[lX], pB[lX - lD]));
    abCost[lX] = static_cast<std::uint8_t>(std::min<std::uint16_t>(usSum, 255));
  }
}

// Column sums of one distance: the row coming in added, the row going out
// taken away.
REVEAL_KERNEL void fnUpdateColumns(SUM* psCol, const std::uint8_t* abNew, const std::uint8_t* abOld,
                                   std::int32_t lWidth) {
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    psCol[lX] = static_cast<SUM>(psCol[lX] + abNew[lX] - abOld[lX]);
  }
}

// The sums of REVEAL_WINDOW neighbouring column sums, centred, from a row
// padded with REVEAL_PAD zeros each side: pairs, then pairs of pairs, then
// two of those, a pair and one more.
REVEAL_KERNEL void fnBoxRow(const SUM* psPadded, std::int32_t lWidth, SUM* psPair, SUM* psQuad,
                            SUM* psSum) {
  static_assert(REVEAL_WINDOW == 11 && REVEAL_PAD >= REVEAL_HALF + 3, "box of 11 columns");
  const std::int32_t lPadded = lWidth + 2 * REVEAL_PAD;
  for (std::int32_t lI = 0; lI + 1 < lPadded; ++lI) {
    psPair[lI] = static_cast<SUM>(psPadded[lI] + psPadded[lI + 1]);
  }
  for (std::int32_t lI = 0; lI + 3 < lPadded; ++lI) {
    psQuad[lI] = static_cast<SUM>(psPair[lI] + psPair[lI + 2]);
  }
  // Column x is padded column x + REVEAL_PAD; its window starts 5 before.
  const std::int32_t lStart = REVEAL_PAD - REVEAL_HALF;
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    psSum[lX] = static_cast<SUM>(psQuad[lX + lStart] + psQuad[lX + lStart + 4] +
                                 psPair[lX + lStart + 8] + psPadded[lX + lStart + 10]);
  }
}

// Each column takes the least of the sums within REVEAL_SHIFT of it: of the
// windows that hold a pixel, near a depth edge one lies on its own side.
REVEAL_KERNEL void fnShiftRow(SUM* psPadded, std::int32_t lWidth, SUM* psPair, SUM* psOut) {
  static_assert(REVEAL_SHIFT == 3, "shifts of up to 3 columns");
  const std::int32_t lPadded = lWidth + 2 * REVEAL_SHIFT;
  for (std::int32_t lI = 0; lI + 1 < lPadded; ++lI) {
    psPair[lI] = std::min(psPadded[lI], psPadded[lI + 1]);
  }
  // Pairs of pairs in place: index i then covers i .. i + 3.
  for (std::int32_t lI = 0; lI + 3 < lPadded; ++lI) {
    psPair[lI] = std::min(psPair[lI], psPair[lI + 2]);
  }
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    psOut[lX] = std::min(psPair[lX], psPair[lX + REVEAL_SHIFT]);
  }
}

// Each sum the least of itself and the other's.
REVEAL_KERNEL void fnMinRow(SUM* psSum, const SUM* psOther, std::size_t uWidth) {
  for (std::size_t uX = 0; uX < uWidth; ++uX) psSum[uX] = std::min(psSum[uX], psOther[uX]);
}

}  // namespace

void fnWindowsOpen(WINDOWS* pW, std::int32_t lWidth, int iChannels, std::uint16_t usFirst,
                   std::uint16_t usLast, bool fShiftRows) {
  WINDOWS& w = *pW;
  w.fShiftRows = fShiftRows;
  w.lWidth = lWidth;
  w.iChannels = iChannels;
  w.usFirst = usFirst;
  w.uSlots = 1 + (usLast >= usFirst && usFirst > 0 ? std::size_t{usLast} - usFirst + 1 : 0);
  w.uStride = static_cast<std::size_t>(lWidth) + 2 * REVEAL_PAD;
  w.llRows = 0;
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  w.vRing.assign(REVEAL_RING * uWidth * iChannels, 0);
  w.vfEmpty.assign(REVEAL_RING, true);
  // As if a window of rows without pixels had come in before the first.
  w.vCol.assign(w.uSlots * w.uStride, 0);
  for (std::size_t uSlot = 1; uSlot < w.uSlots; ++uSlot) {
    std::fill_n(&w.vCol[uSlot * w.uStride + REVEAL_PAD], lWidth,
                static_cast<SUM>(REVEAL_WINDOW * REVEAL_NO_PARTNER));
  }
  w.vSum.assign(w.uSlots * uWidth, 0);
  w.vRows.assign(fShiftRows ? REVEAL_ROWS_SHIFTED * w.uSlots * uWidth : 0, REVEAL_SUM_MAX);
  w.vNew.assign(uWidth, 0);
  w.vOld.assign(uWidth, 0);
  // Rows before the first cost as rows without partners.
  w.vCosts.assign(fShiftRows ? REVEAL_RING * w.uSlots * uWidth : 0, REVEAL_NO_PARTNER);
  for (std::size_t uRing = 0; uRing < (fShiftRows ? REVEAL_RING : 0); ++uRing) {
    std::fill_n(&w.vCosts[uRing * w.uSlots * uWidth], uWidth, std::uint8_t{0});
  }
  w.vPair.assign(w.uStride, 0);
  w.vQuad.assign(w.uStride, 0);
  w.vShift.assign(uWidth + 2 * REVEAL_SHIFT, REVEAL_SUM_MAX);
}

std::uint64_t fnWindowsBytes(std::int32_t lWidth, int iChannels, std::uint64_t ullDistances) {
  const std::uint64_t ullWidth = static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1));
  const std::uint64_t ullSlots = ullDistances + 1;
  return REVEAL_RING * ullWidth * iChannels + REVEAL_RING +
         ullSlots * (ullWidth + 2 * REVEAL_PAD) * 2 + ullSlots * ullWidth * 2 + 2 * ullWidth +
         4 * (ullWidth + 2 * REVEAL_PAD) + 2 * (ullWidth + 2 * REVEAL_SHIFT) +
         REVEAL_ROWS_SHIFTED * ullSlots * ullWidth * 2 + REVEAL_RING * ullSlots * ullWidth;
}

void fnWindowsRow(WINDOWS* pW, const std::uint8_t* abChannels) {
  WINDOWS& w = *pW;
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  const std::size_t uRowBytes = uWidth * w.iChannels;
  const std::int64_t llRow = w.llRows++;
  const std::size_t uIn = static_cast<std::size_t>(llRow % REVEAL_RING);
  const std::size_t uOut = static_cast<std::size_t>((llRow + 1) % REVEAL_RING);
  // The row going out is the one REVEAL_WINDOW rows up. A row without
  // pixels (above or below the picture, or the band) costs as much as a row
  // without partners, so that no window is drawn to it.
  const bool fOut = !w.vfEmpty[uOut];
  const bool fIn = abChannels != nullptr;
  w.vfEmpty[uIn] = !fIn;
  std::uint8_t* pIn = &w.vRing[uIn * uRowBytes];
  const std::uint8_t* pOut = &w.vRing[uOut * uRowBytes];
  if (fIn) std::copy(abChannels, abChannels + uRowBytes, pIn);
  for (std::size_t uSlot = 0; uSlot < w.uSlots; ++uSlot) {
    SUM* psCol = &w.vCol[uSlot * w.uStride + REVEAL_PAD];
    const std::uint32_t ulD = uSlot == 0 ? 1 : w.usFirst + static_cast<std::uint32_t>(uSlot) - 1;
    const std::uint8_t bPenalty = uSlot == 0 ? 0 : REVEAL_NO_PARTNER;
    if (!w.vCosts.empty()) {
      // The row coming in is costed into the ring, in place of the row
      // going out (a row without pixels as one without partners).
      std::uint8_t* pCost = &w.vCosts[(uIn * w.uSlots + uSlot) * uWidth];
      const std::uint8_t* pOldCost = &w.vCosts[(uOut * w.uSlots + uSlot) * uWidth];
      if (fIn) {
        fnCostRow(pIn, w.lWidth, w.iChannels, ulD, bPenalty, pCost);
      } else {
        std::fill(pCost, pCost + uWidth, bPenalty);
      }
      if (fIn || fOut) fnUpdateColumns(psCol, pCost, pOldCost, w.lWidth);
    } else if (fIn || fOut) {
      if (fIn) {
        fnCostRow(pIn, w.lWidth, w.iChannels, ulD, bPenalty, w.vNew.data());
      } else {
        std::fill(w.vNew.begin(), w.vNew.end(), bPenalty);
      }
      if (fOut) {
        fnCostRow(pOut, w.lWidth, w.iChannels, ulD, bPenalty, w.vOld.data());
      } else {
        std::fill(w.vOld.begin(), w.vOld.end(), bPenalty);
      }
      fnUpdateColumns(psCol, w.vNew.data(), w.vOld.data(), w.lWidth);
    }
    if (!w.fShiftRows) {
      SUM* psSum = &w.vSum[uSlot * uWidth];
      if (uSlot == 0) {
        fnBoxRow(psCol - REVEAL_PAD, w.lWidth, w.vPair.data(), w.vQuad.data(), psSum);
      } else {
        fnBoxRow(psCol - REVEAL_PAD, w.lWidth, w.vPair.data(), w.vQuad.data(),
                 &w.vShift[REVEAL_SHIFT]);
        fnShiftRow(w.vShift.data(), w.lWidth, w.vPair.data(), psSum);
      }
      continue;
    }
    // The sums of this row go to the ring of the rows up to REVEAL_SHIFT
    // either side of the centre row; the centre row takes the least of them.
    const std::size_t uRing = static_cast<std::size_t>(llRow % REVEAL_ROWS_SHIFTED);
    SUM* psRow = &w.vRows[(uRing * w.uSlots + uSlot) * uWidth];
    if (uSlot == 0) {
      fnBoxRow(psCol - REVEAL_PAD, w.lWidth, w.vPair.data(), w.vQuad.data(), psRow);
      const std::size_t uCentre = static_cast<std::size_t>(
          (llRow + REVEAL_ROWS_SHIFTED - REVEAL_SHIFT) % REVEAL_ROWS_SHIFTED);
      const SUM* psCentre = &w.vRows[uCentre * w.uSlots * uWidth];
      std::copy(psCentre, psCentre + uWidth, w.vSum.begin());
      continue;
    }
    fnBoxRow(psCol - REVEAL_PAD, w.lWidth, w.vPair.data(), w.vQuad.data(), &w.vShift[REVEAL_SHIFT]);
    fnShiftRow(w.vShift.data(), w.lWidth, w.vPair.data(), psRow);
    SUM* psSum = &w.vSum[uSlot * uWidth];
    std::copy(psRow, psRow + uWidth, psSum);
    for (std::size_t uOther = 0; uOther < REVEAL_ROWS_SHIFTED; ++uOther) {
      if (uOther == uRing) continue;
      const SUM* psOther = &w.vRows[(uOther * w.uSlots + uSlot) * uWidth];
      fnMinRow(psSum, psOther, uWidth);
    }
  }
}

}  // namespace reveal
