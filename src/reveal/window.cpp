// Pixels to channels, and the window sums of every distance searched.
#include <algorithm>
#include <cstdlib>

#include "reveal/parts.h"
#include "reveal/workers.h"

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

// Column sums of one distance brought from the row going out (abOld) to
// the row coming in (abNew), both costed on the way as fnCostRow costs
// them: columns without a partner cost the same in both.
REVEAL_KERNEL void fnUpdateFromRows(SUM* __restrict psCol, const std::uint8_t* __restrict abNew,
                                    const std::uint8_t* __restrict abOld, std::int32_t lWidth,
                                    int iChannels, std::uint32_t ulD) {
  const auto fnDiff = [](std::uint8_t bA, std::uint8_t bB) {
    return static_cast<std::uint8_t>(std::max(bA, bB) - std::min(bA, bB));
  };
  const std::int32_t lD = static_cast<std::int32_t>(std::min<std::uint32_t>(ulD, lWidth));
  if (iChannels == 1) {
    for (std::int32_t lX = lD; lX < lWidth; ++lX) {
      psCol[lX] = static_cast<SUM>(psCol[lX] + fnDiff(abNew[lX], abNew[lX - lD]) -
                                   fnDiff(abOld[lX], abOld[lX - lD]));
    }
    return;
  }
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  const std::uint8_t* __restrict pNewR = abNew;
  const std::uint8_t* __restrict pNewG = abNew + uWidth;
  const std::uint8_t* __restrict pNewB = abNew + 2 * uWidth;
  const std::uint8_t* __restrict pOldR = abOld;
  const std::uint8_t* __restrict pOldG = abOld + uWidth;
  const std::uint8_t* __restrict pOldB = abOld + 2 * uWidth;
  for (std::int32_t lX = lD; lX < lWidth; ++lX) {
    const auto usNew = static_cast<std::uint16_t>(fnDiff(pNewR[lX], pNewR[lX - lD]) +
                                                  fnDiff(pNewG[lX], pNewG[lX - lD]) +
                                                  fnDiff(pNewB[lX], pNewB[lX - lD]));
    const auto usOld = static_cast<std::uint16_t>(fnDiff(pOldR[lX], pOldR[lX - lD]) +
                                                  fnDiff(pOldG[lX], pOldG[lX - lD]) +
                                                  fnDiff(pOldB[lX], pOldB[lX - lD]));
    psCol[lX] = static_cast<SUM>(psCol[lX] + std::min<std::uint16_t>(usNew, 255) -
                                 std::min<std::uint16_t>(usOld, 255));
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

// Each of psOut the least of the two.
REVEAL_KERNEL void fnMinOf(const SUM* __restrict psA, const SUM* __restrict psB, std::size_t uWidth,
                           SUM* __restrict psOut) {
  for (std::size_t uX = 0; uX < uWidth; ++uX) psOut[uX] = std::min(psA[uX], psB[uX]);
}

// Each sum the least of itself and the other's.
REVEAL_KERNEL void fnMinRow(SUM* psSum, const SUM* psOther, std::size_t uWidth) {
  for (std::size_t uX = 0; uX < uWidth; ++uX) psSum[uX] = std::min(psSum[uX], psOther[uX]);
}

}  // namespace

void fnWindowsOpen(WINDOWS* pW, std::int32_t lWidth, int iChannels, std::uint16_t usFirst,
                   std::uint16_t usLast, bool fShiftRows, WORKERS* pWorkers) {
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
  w.vPrefix.assign(fShiftRows ? w.uSlots * uWidth : 0, REVEAL_SUM_MAX);
  w.vSuffix.assign(fShiftRows ? REVEAL_ROWS_SHIFTED * w.uSlots * uWidth : 0, REVEAL_SUM_MAX);
  // Rows before the first cost as rows without partners.
  w.vCosts.assign(fShiftRows ? REVEAL_RING * w.uSlots * uWidth : 0, REVEAL_NO_PARTNER);
  for (std::size_t uRing = 0; uRing < (fShiftRows ? REVEAL_RING : 0); ++uRing) {
    std::fill_n(&w.vCosts[uRing * w.uSlots * uWidth], uWidth, std::uint8_t{0});
  }
  w.pWorkers = pWorkers;
  w.vScratch.resize(pWorkers != nullptr ? static_cast<std::size_t>(pWorkers->fnThreads()) : 1);
  for (WINDOWSCRATCH& scratch : w.vScratch) {
    scratch.vNew.assign(fShiftRows ? 0 : uWidth, 0);
    scratch.vOld.assign(fShiftRows ? 0 : uWidth, 0);
    scratch.vPair.assign(w.uStride, 0);
    scratch.vQuad.assign(w.uStride, 0);
    scratch.vShift.assign(uWidth + 2 * REVEAL_SHIFT, REVEAL_SUM_MAX);
  }
}

std::uint64_t fnWindowsBytes(std::int32_t lWidth, int iChannels, std::uint64_t ullDistances,
                             int iThreads) {
  const std::uint64_t ullWidth = static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1));
  const std::uint64_t ullSlots = ullDistances + 1;
  const std::uint64_t ullScratch = 2 * ullWidth + 4 * (ullWidth + 2 * REVEAL_PAD) +
                                   2 * (ullWidth + 2 * REVEAL_SHIFT) + sizeof(WINDOWSCRATCH);
  return REVEAL_RING * ullWidth * iChannels + REVEAL_RING +
         ullSlots * (ullWidth + 2 * REVEAL_PAD) * 2 + ullSlots * ullWidth * 2 +
         static_cast<std::uint64_t>(std::max(iThreads, 1)) * ullScratch +
         (2 * REVEAL_ROWS_SHIFTED + 1) * ullSlots * ullWidth * 2 +
         REVEAL_RING * ullSlots * ullWidth;
}

namespace {

// Where one row goes into the windows: the ring rows coming in and going out.
struct ROWSTEP {
  std::int64_t llRow = 0;
  std::size_t uIn = 0;
  std::size_t uOut = 0;
  bool fIn = false;
  bool fOut = false;
  bool fSums = true;
  const std::uint8_t* pIn = nullptr;
  const std::uint8_t* pOut = nullptr;
};

// The row of one slot: its column sums brought up to date, and (fSums) its
// window sums.
void fnSlotRow(WINDOWS& w, const ROWSTEP& step, std::size_t uSlot, WINDOWSCRATCH& scratch) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  SUM* psCol = &w.vCol[uSlot * w.uStride + REVEAL_PAD];
  const std::uint32_t ulD = uSlot == 0 ? 1 : w.usFirst + static_cast<std::uint32_t>(uSlot) - 1;
  const std::uint8_t bPenalty = uSlot == 0 ? 0 : REVEAL_NO_PARTNER;
  if (!w.vCosts.empty()) {
    // The row coming in is costed into the ring, in place of the row
    // going out (a row without pixels as one without partners).
    std::uint8_t* pCost = &w.vCosts[(step.uIn * w.uSlots + uSlot) * uWidth];
    const std::uint8_t* pOldCost = &w.vCosts[(step.uOut * w.uSlots + uSlot) * uWidth];
    if (step.fIn) {
      fnCostRow(step.pIn, w.lWidth, w.iChannels, ulD, bPenalty, pCost);
    } else {
      std::fill(pCost, pCost + uWidth, bPenalty);
    }
    if (step.fIn || step.fOut) fnUpdateColumns(psCol, pCost, pOldCost, w.lWidth);
  } else if (step.fIn && step.fOut) {
    fnUpdateFromRows(psCol, step.pIn, step.pOut, w.lWidth, w.iChannels, ulD);
  } else if (step.fIn || step.fOut) {
    if (step.fIn) {
      fnCostRow(step.pIn, w.lWidth, w.iChannels, ulD, bPenalty, scratch.vNew.data());
    } else {
      std::fill(scratch.vNew.begin(), scratch.vNew.end(), bPenalty);
    }
    if (step.fOut) {
      fnCostRow(step.pOut, w.lWidth, w.iChannels, ulD, bPenalty, scratch.vOld.data());
    } else {
      std::fill(scratch.vOld.begin(), scratch.vOld.end(), bPenalty);
    }
    fnUpdateColumns(psCol, scratch.vNew.data(), scratch.vOld.data(), w.lWidth);
  }
  if (!w.fShiftRows) {
    if (!step.fSums) return;
    SUM* psSum = &w.vSum[uSlot * uWidth];
    if (uSlot == 0) {
      fnBoxRow(psCol - REVEAL_PAD, w.lWidth, scratch.vPair.data(), scratch.vQuad.data(), psSum);
    } else {
      fnBoxRow(psCol - REVEAL_PAD, w.lWidth, scratch.vPair.data(), scratch.vQuad.data(),
               &scratch.vShift[REVEAL_SHIFT]);
      fnShiftRow(scratch.vShift.data(), w.lWidth, scratch.vPair.data(), psSum);
    }
    return;
  }
  // The sums of this row go to the ring of the rows up to REVEAL_SHIFT
  // either side of the centre row; the centre row takes the least of them.
  const std::size_t uRing = static_cast<std::size_t>(step.llRow % REVEAL_ROWS_SHIFTED);
  SUM* psRow = &w.vRows[(uRing * w.uSlots + uSlot) * uWidth];
  if (uSlot == 0) {
    fnBoxRow(psCol - REVEAL_PAD, w.lWidth, scratch.vPair.data(), scratch.vQuad.data(), psRow);
    const std::size_t uCentre = static_cast<std::size_t>(
        (step.llRow + REVEAL_ROWS_SHIFTED - REVEAL_SHIFT) % REVEAL_ROWS_SHIFTED);
    const SUM* psCentre = &w.vRows[uCentre * w.uSlots * uWidth];
    std::copy(psCentre, psCentre + uWidth, w.vSum.begin());
    return;
  }
  fnBoxRow(psCol - REVEAL_PAD, w.lWidth, scratch.vPair.data(), scratch.vQuad.data(),
           &scratch.vShift[REVEAL_SHIFT]);
  fnShiftRow(scratch.vShift.data(), w.lWidth, scratch.vPair.data(), psRow);
  // The least of the last REVEAL_ROWS_SHIFTED rows, by blocks of as many
  // rows (ring index 0 to 6): the least of this block's rows so far, and of
  // the rows of the block before from the window's first on, kept when
  // that block was complete. Three passes a row rather than seven.
  SUM* psSum = &w.vSum[uSlot * uWidth];
  SUM* psPrefix = &w.vPrefix[uSlot * uWidth];
  const auto fnSuffix = [&](std::size_t uIndex) {
    return &w.vSuffix[(uIndex * w.uSlots + uSlot) * uWidth];
  };
  if (uRing == 0) {
    std::copy(psRow, psRow + uWidth, psPrefix);
  } else {
    fnMinRow(psPrefix, psRow, uWidth);
  }
  if (uRing + 1 < REVEAL_ROWS_SHIFTED) {
    fnMinOf(psPrefix, fnSuffix(uRing + 1), uWidth, psSum);
    return;
  }
  // The block is complete: it is the window, and its suffixes are the next
  // block's.
  std::copy(psPrefix, psPrefix + uWidth, psSum);
  const SUM* psLast = &w.vRows[(uRing * w.uSlots + uSlot) * uWidth];
  std::copy(psLast, psLast + uWidth, fnSuffix(uRing));
  for (std::size_t uIndex = uRing; uIndex-- > 0;) {
    fnMinOf(&w.vRows[(uIndex * w.uSlots + uSlot) * uWidth], fnSuffix(uIndex + 1), uWidth,
            fnSuffix(uIndex));
  }
}

// Parts of a row for each thread: a few, so that a thread slowed down by
// others holds the rest up little.
constexpr std::size_t REVEAL_PARTS_A_THREAD = 3;

}  // namespace

void fnWindowsBegin(WINDOWS* pW, const std::uint8_t* abChannels, bool fSums) {
  WINDOWS& w = *pW;
  const std::size_t uRowBytes = static_cast<std::size_t>(w.lWidth) * w.iChannels;
  ROWSTEP step;
  step.llRow = w.llRows++;
  step.uIn = static_cast<std::size_t>(step.llRow % REVEAL_RING);
  step.uOut = static_cast<std::size_t>((step.llRow + 1) % REVEAL_RING);
  // The row going out is the one REVEAL_WINDOW rows up. A row without
  // pixels (above or below the picture, or the band) costs as much as a row
  // without partners, so that no window is drawn to it.
  step.fOut = !w.vfEmpty[step.uOut];
  step.fIn = abChannels != nullptr;
  step.fSums = fSums || w.fShiftRows;
  w.vfEmpty[step.uIn] = !step.fIn;
  std::uint8_t* pIn = &w.vRing[step.uIn * uRowBytes];
  step.pIn = pIn;
  step.pOut = &w.vRing[step.uOut * uRowBytes];
  if (step.fIn) std::copy(abChannels, abChannels + uRowBytes, pIn);
  if (w.pWorkers == nullptr || w.pWorkers->fnThreads() < 2) {
    for (std::size_t uSlot = 0; uSlot < w.uSlots; ++uSlot) fnSlotRow(w, step, uSlot, w.vScratch[0]);
    return;
  }
  // Each part a run of slots, a few for each thread; every slot writes its
  // own rows only.
  const std::size_t uParts =
      std::min(w.uSlots, REVEAL_PARTS_A_THREAD * static_cast<std::size_t>(w.pWorkers->fnThreads()));
  w.pWorkers->fnStart(uParts, [pW, step, uParts](std::size_t uPart, int iThread) {
    WINDOWS& w = *pW;
    WINDOWSCRATCH& scratch = w.vScratch[static_cast<std::size_t>(iThread)];
    const std::size_t uEnd = w.uSlots * (uPart + 1) / uParts;
    for (std::size_t uSlot = w.uSlots * uPart / uParts; uSlot < uEnd; ++uSlot) {
      fnSlotRow(w, step, uSlot, scratch);
    }
  });
}

void fnWindowsEnd(WINDOWS* pW) {
  if (pW->pWorkers != nullptr && pW->pWorkers->fnThreads() >= 2) pW->pWorkers->fnWait();
}

void fnWindowsRow(WINDOWS* pW, const std::uint8_t* abChannels, bool fSums) {
  fnWindowsBegin(pW, abChannels, fSums);
  fnWindowsEnd(pW);
}

void fnWindowsSnapshot(WINDOWS* pW, WINDOWS* pView) {
  const WINDOWS& w = *pW;
  WINDOWS& v = *pView;
  v.lWidth = w.lWidth;
  v.iChannels = w.iChannels;
  v.usFirst = w.usFirst;
  v.uSlots = w.uSlots;
  v.uStride = w.uStride;
  v.llRows = w.llRows;
  v.fShiftRows = w.fShiftRows;
  v.vRing.assign(w.vRing.begin(), w.vRing.end());
  v.vfEmpty = w.vfEmpty;
  // Every row of sums is written whole, so the two may change places.
  v.vSum.resize(w.vSum.size());
  v.vSum.swap(pW->vSum);
}

std::uint64_t fnWindowsViewBytes(std::int32_t lWidth, int iChannels, std::uint64_t ullDistances) {
  const std::uint64_t ullWidth = static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1));
  return REVEAL_RING * ullWidth * iChannels + REVEAL_RING + (ullDistances + 1) * ullWidth * 2 +
         sizeof(WINDOWS);
}

}  // namespace reveal
