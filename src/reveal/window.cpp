// Pixels to channels, and the window sums of every distance searched.
#include <algorithm>
#include <cstdlib>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define REVEAL_WIDE_COLOUR 1
#endif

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

#if defined(REVEAL_WIDE_COLOUR)
// The colour case of fnUpdateFromRows 32 columns a step, from lX on, for
// AVX2 machines: each channel's difference a byte, the three added with
// saturation at 255 (the least of the sum and 255, as the plain loop
// takes it). Returns the first column it left.
__attribute__((target("avx2"))) std::int32_t fnColourColumnsWide(
    SUM* psCol, const std::uint8_t* const* apNew, const std::uint8_t* const* apOld, std::int32_t lX,
    std::int32_t lWidth, std::int32_t lD) {
  for (; lX + 32 <= lWidth; lX += 32) {
    __m256i vNew = _mm256_setzero_si256();
    __m256i vOld = _mm256_setzero_si256();
    for (int iC = 0; iC < 3; ++iC) {
      const auto* pNew = reinterpret_cast<const __m256i*>(apNew[iC] + lX);
      const auto* pNewBefore = reinterpret_cast<const __m256i*>(apNew[iC] + lX - lD);
      const auto* pOld = reinterpret_cast<const __m256i*>(apOld[iC] + lX);
      const auto* pOldBefore = reinterpret_cast<const __m256i*>(apOld[iC] + lX - lD);
      const __m256i vA = _mm256_loadu_si256(pNew);
      const __m256i vB = _mm256_loadu_si256(pNewBefore);
      const __m256i vC = _mm256_loadu_si256(pOld);
      const __m256i vE = _mm256_loadu_si256(pOldBefore);
      vNew = _mm256_adds_epu8(vNew,
                              _mm256_or_si256(_mm256_subs_epu8(vA, vB), _mm256_subs_epu8(vB, vA)));
      vOld = _mm256_adds_epu8(vOld,
                              _mm256_or_si256(_mm256_subs_epu8(vC, vE), _mm256_subs_epu8(vE, vC)));
    }
    for (int iHalf = 0; iHalf < 2; ++iHalf) {
      const __m128i vNewHalf =
          iHalf == 0 ? _mm256_castsi256_si128(vNew) : _mm256_extracti128_si256(vNew, 1);
      const __m128i vOldHalf =
          iHalf == 0 ? _mm256_castsi256_si128(vOld) : _mm256_extracti128_si256(vOld, 1);
      auto* pCol = reinterpret_cast<__m256i*>(psCol + lX + 16 * iHalf);
      const __m256i vStep =
          _mm256_sub_epi16(_mm256_cvtepu8_epi16(vNewHalf), _mm256_cvtepu8_epi16(vOldHalf));
      _mm256_storeu_si256(pCol, _mm256_add_epi16(_mm256_loadu_si256(pCol), vStep));
    }
  }
  return lX;
}

bool fnHasAvx2() {
  static const bool fAvx2 = __builtin_cpu_supports("avx2");
  return fAvx2;
}
#endif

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
  std::int32_t lFrom = lD;
#if defined(REVEAL_WIDE_COLOUR)
  if (fnHasAvx2()) {
    const std::uint8_t* apNew[3] = {pNewR, pNewG, pNewB};
    const std::uint8_t* apOld[3] = {pOldR, pOldG, pOldB};
    lFrom = fnColourColumnsWide(psCol, apNew, apOld, lFrom, lWidth, lD);
  }
#endif
  for (std::int32_t lX = lFrom; lX < lWidth; ++lX) {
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

// The sums of REVEAL_WINDOW neighbouring column sums for lCount columns
// from psCol[0] on (psCol[-5] .. psCol[lCount + 4] are read): pairs, then
// pairs of pairs, then two of those, a pair and one more. The sums are
// exact, so any order of adding gives the same.
REVEAL_KERNEL void fnBoxChunk(const SUM* __restrict psCol, std::int32_t lCount,
                              SUM* __restrict psPair, SUM* __restrict psQuad,
                              SUM* __restrict psBox) {
  static_assert(REVEAL_WINDOW == 11, "box of 11 columns");
  const SUM* __restrict p = psCol - REVEAL_HALF;
  for (std::int32_t lI = 0; lI < lCount + 8; ++lI) psPair[lI] = static_cast<SUM>(p[lI] + p[lI + 1]);
  for (std::int32_t lI = 0; lI < lCount + 4; ++lI) {
    psQuad[lI] = static_cast<SUM>(psPair[lI] + psPair[lI + 2]);
  }
  for (std::int32_t lI = 0; lI < lCount; ++lI) {
    psBox[lI] = static_cast<SUM>(psQuad[lI] + psQuad[lI + 4] + psPair[lI + 8] + p[lI + 10]);
  }
}

// Each of lCount columns the least of the sums within REVEAL_SHIFT of it,
// from psBox[0] .. psBox[lCount + 5] (column k's sums from psBox[k] to
// psBox[k + 6]): of the windows that hold a pixel, near a depth edge one
// lies on its own side.
REVEAL_KERNEL void fnShiftChunk(const SUM* __restrict psBox, std::int32_t lCount,
                                SUM* __restrict psPair, SUM* __restrict psOut) {
  static_assert(REVEAL_SHIFT == 3, "shifts of up to 3 columns");
  for (std::int32_t lI = 0; lI < lCount + 5; ++lI) psPair[lI] = std::min(psBox[lI], psBox[lI + 1]);
  // Pairs of pairs in place: index i then covers i .. i + 3.
  for (std::int32_t lI = 0; lI < lCount + 3; ++lI)
    psPair[lI] = std::min(psPair[lI], psPair[lI + 2]);
  for (std::int32_t lI = 0; lI < lCount; ++lI) psOut[lI] = std::min(psPair[lI], psPair[lI + 3]);
}

// The least of the last REVEAL_ROWS_SHIFTED rows of shifted sums, one row
// (psRow) coming in: of it and the row before (psLast, then replaced by
// it), the pair; of that and the pair two rows before (psPair, replaced),
// four rows; of those and the four three rows before (psQuad, replaced),
// seven. One pass, three rows of state read and written.
REVEAL_KERNEL void fnLeastOfRows(const SUM* __restrict psRow, std::int32_t lCount,
                                 SUM* __restrict psLast, SUM* __restrict psPair,
                                 SUM* __restrict psQuad, SUM* __restrict psOut) {
  static_assert(REVEAL_ROWS_SHIFTED == 7, "seven rows: 2, then 4, then 4 overlapping by 1");
  for (std::int32_t lI = 0; lI < lCount; ++lI) {
    const SUM sRow = psRow[lI];
    const SUM sPair = std::min(sRow, psLast[lI]);
    psLast[lI] = sRow;
    const SUM sQuad = std::min(sPair, psPair[lI]);
    psPair[lI] = sPair;
    psOut[lI] = std::min(sQuad, psQuad[lI]);
    psQuad[lI] = sQuad;
  }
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
  // Rows before the first are of no window: the greatest sum.
  w.vRows.assign(fShiftRows ? REVEAL_ROWS_KEPT * w.uSlots * uWidth : 0, REVEAL_SUM_MAX);
  w.pWorkers = pWorkers;
  w.vScratch.resize(pWorkers != nullptr ? static_cast<std::size_t>(pWorkers->fnThreads()) : 1);
  for (WINDOWSCRATCH& scratch : w.vScratch) {
    scratch.vNew.assign(uWidth, 0);
    scratch.vOld.assign(uWidth, 0);
    scratch.vPair.assign(REVEAL_CHUNK + 16, 0);
    scratch.vQuad.assign(REVEAL_CHUNK + 16, 0);
    scratch.vBox.assign(REVEAL_CHUNK + 16, 0);
    scratch.vShift.assign(REVEAL_CHUNK + 16, 0);
  }
}

std::uint64_t fnWindowsBytes(std::int32_t lWidth, int iChannels, std::uint64_t ullDistances,
                             int iThreads) {
  const std::uint64_t ullWidth = static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1));
  const std::uint64_t ullSlots = ullDistances + 1;
  const std::uint64_t ullScratch =
      2 * ullWidth + 4 * 2 * (REVEAL_CHUNK + 16) + sizeof(WINDOWSCRATCH);
  return REVEAL_RING * ullWidth * iChannels + REVEAL_RING +
         ullSlots * (ullWidth + 2 * REVEAL_PAD) * 2 + ullSlots * ullWidth * 2 +
         static_cast<std::uint64_t>(std::max(iThreads, 1)) * ullScratch +
         REVEAL_ROWS_KEPT * ullSlots * ullWidth * 2;
}

namespace {

// Where one row goes into the windows: the ring rows coming in and going out.
struct ROWSTEP {
  std::int64_t llRow = 0;
  bool fIn = false;
  bool fOut = false;
  bool fSums = true;
  const std::uint8_t* pIn = nullptr;
  const std::uint8_t* pOut = nullptr;
};

// The column sums of one slot brought from the row going out to the row
// coming in (a row without pixels costs as one without partners).
void fnSlotColumns(WINDOWS& w, const ROWSTEP& step, std::size_t uSlot, SUM* psCol,
                   WINDOWSCRATCH& scratch) {
  const std::uint32_t ulD = uSlot == 0 ? 1 : w.usFirst + static_cast<std::uint32_t>(uSlot) - 1;
  const std::uint8_t bPenalty = uSlot == 0 ? 0 : REVEAL_NO_PARTNER;
  if (step.fIn && step.fOut) {
    fnUpdateFromRows(psCol, step.pIn, step.pOut, w.lWidth, w.iChannels, ulD);
    return;
  }
  if (!step.fIn && !step.fOut) return;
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

// The row of one slot: its column sums brought up to date, and (fSums) its
// window sums into psOut, a piece of REVEAL_CHUNK columns at a time so that
// the steps between stay in the nearest cache.
void fnSlotRow(WINDOWS& w, const ROWSTEP& step, std::size_t uSlot, WINDOWSCRATCH& scratch,
               SUM* psOut) {
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  SUM* psCol = &w.vCol[uSlot * w.uStride + REVEAL_PAD];
  fnSlotColumns(w, step, uSlot, psCol, scratch);
  if (!step.fSums) return;
  SUM* psPair = scratch.vPair.data();
  SUM* psQuad = scratch.vQuad.data();
  SUM* psBox = scratch.vBox.data();
  SUM* psShift = scratch.vShift.data();
  // The rows kept for the windows moved across rows: for the texture a
  // ring of the last four rows of sums (the centre row is three up), for a
  // distance the last row of shifted sums, its last two pairs and its last
  // three fours.
  SUM* apsKept[REVEAL_ROWS_KEPT] = {};
  if (w.fShiftRows) {
    for (std::size_t uK = 0; uK < REVEAL_ROWS_KEPT; ++uK) {
      apsKept[uK] = &w.vRows[(uSlot * REVEAL_ROWS_KEPT + uK) * uWidth];
    }
  }
  const auto uRow = static_cast<std::size_t>(step.llRow);
  for (std::int32_t lFrom = 0; lFrom < w.lWidth; lFrom += REVEAL_CHUNK) {
    const std::int32_t lCount = std::min(REVEAL_CHUNK, w.lWidth - lFrom);
    const auto uFrom = static_cast<std::size_t>(lFrom);
    if (uSlot == 0) {
      // The texture: the centred window alone.
      if (!w.fShiftRows) {
        fnBoxChunk(psCol + lFrom, lCount, psPair, psQuad, psOut + lFrom);
        continue;
      }
      fnBoxChunk(psCol + lFrom, lCount, psPair, psQuad, apsKept[uRow % 4] + lFrom);
      const SUM* psCentre = apsKept[(uRow + 1) % 4] + lFrom;
      std::copy(psCentre, psCentre + lCount, psOut + lFrom);
      continue;
    }
    // The sums of the columns up to REVEAL_SHIFT either side; those
    // outside the row are of no window.
    const std::int32_t lBoxFrom = std::max(lFrom - REVEAL_SHIFT, 0);
    const std::int32_t lBoxTo = std::min(lFrom + lCount + REVEAL_SHIFT, w.lWidth);
    SUM* psBoxAt = psBox + (lBoxFrom - (lFrom - REVEAL_SHIFT));
    std::fill(psBox, psBoxAt, REVEAL_SUM_MAX);
    fnBoxChunk(psCol + lBoxFrom, lBoxTo - lBoxFrom, psPair, psQuad, psBoxAt);
    std::fill(psBoxAt + (lBoxTo - lBoxFrom), psBox + lCount + 2 * REVEAL_SHIFT, REVEAL_SUM_MAX);
    if (!w.fShiftRows) {
      fnShiftChunk(psBox, lCount, psPair, psOut + lFrom);
      continue;
    }
    fnShiftChunk(psBox, lCount, psPair, psShift);
    fnLeastOfRows(psShift, lCount, apsKept[0] + uFrom, apsKept[1 + uRow % 2] + uFrom,
                  apsKept[3 + uRow % 3] + uFrom, psOut + lFrom);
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
  const auto uIn = static_cast<std::size_t>(step.llRow % REVEAL_RING);
  const auto uOut = static_cast<std::size_t>((step.llRow + 1) % REVEAL_RING);
  // The row going out is the one REVEAL_WINDOW rows up. A row without
  // pixels (above or below the picture, or the band) costs as much as a row
  // without partners, so that no window is drawn to it.
  step.fOut = !w.vfEmpty[uOut];
  step.fIn = abChannels != nullptr;
  step.fSums = fSums || w.fShiftRows;
  w.vfEmpty[uIn] = !step.fIn;
  std::uint8_t* pIn = &w.vRing[uIn * uRowBytes];
  step.pIn = pIn;
  step.pOut = &w.vRing[uOut * uRowBytes];
  if (step.fIn) std::copy(abChannels, abChannels + uRowBytes, pIn);
  if (w.pWorkers == nullptr || w.pWorkers->fnThreads() < 2) {
    const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
    for (std::size_t uSlot = 0; uSlot < w.uSlots; ++uSlot) {
      fnSlotRow(w, step, uSlot, w.vScratch[0], &w.vSum[uSlot * uWidth]);
    }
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
      fnSlotRow(w, step, uSlot, scratch, &w.vSum[uSlot * static_cast<std::size_t>(w.lWidth)]);
    }
  });
}

std::size_t fnWindowsBandParts(const WINDOWS& w, int iThreads) {
  if (iThreads < 2) return 1;
  return std::min(w.uSlots, REVEAL_PARTS_A_THREAD * static_cast<std::size_t>(iThreads));
}

void fnWindowsBandPart(WINDOWS* pW, const WINDOWSTEP* aSteps, std::size_t uSteps,
                       SUM* const* apsOut, std::size_t uPart, std::size_t uParts, int iThread) {
  WINDOWS& w = *pW;
  WINDOWSCRATCH& scratch = w.vScratch[static_cast<std::size_t>(iThread)];
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  const std::size_t uEnd = w.uSlots * (uPart + 1) / uParts;
  for (std::size_t uSlot = w.uSlots * uPart / uParts; uSlot < uEnd; ++uSlot) {
    for (std::size_t uStep = 0; uStep < uSteps; ++uStep) {
      ROWSTEP step;
      step.llRow = aSteps[uStep].llRow;
      step.pIn = aSteps[uStep].pIn;
      step.pOut = aSteps[uStep].pOut;
      step.fIn = step.pIn != nullptr;
      step.fOut = step.pOut != nullptr;
      fnSlotRow(w, step, uSlot, scratch, apsOut[uStep] + uSlot * uWidth);
    }
  }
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
