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
void fnCostRow(const std::uint8_t* abRow, std::int32_t lWidth, int iChannels, std::uint32_t ulD,
               std::uint8_t bPenalty, std::uint8_t* abCost) {
  const std::int32_t lFrom = static_cast<std::int32_t>(std::min<std::uint32_t>(ulD, lWidth));
  std::fill(abCost, abCost + lFrom, bPenalty);
  const std::int32_t lD = lFrom;
  const std::uint8_t* pA = abRow;
  if (iChannels == 1) {
    for (std::int32_t lX = lFrom; lX < lWidth; ++lX) {
      const int iDiff = int{pA[lX]} - int{pA[lX - lD]};
      abCost[lX] = static_cast<std::uint8_t>(iDiff < 0 ? -iDiff : iDiff);
    }
    return;
  }
  const std::uint8_t* pG = abRow + lWidth;
  const std::uint8_t* pB = abRow + 2 * static_cast<std::size_t>(lWidth);
  for (std::int32_t lX = lFrom; lX < lWidth; ++lX) {
    const int iRed = std::abs(int{pA[lX]} - int{pA[lX - lD]});
    const int iGreen = std::abs(int{pG[lX]} - int{pG[lX - lD]});
    const int iBlue = std::abs(int{pB[lX]} - int{pB[lX - lD]});
    abCost[lX] = static_cast<std::uint8_t>(std::min(iRed + iGreen + iBlue, 255));
  }
}

// Column sums of one distance: the row coming in added, the row going out
// taken away (16-bit arithmetic wraps back to the true sum).
void fnUpdateColumns(std::uint16_t* pusCol, const std::uint8_t* abNew, const std::uint8_t* abOld,
                     std::int32_t lWidth) {
  if (abOld == nullptr) {
    for (std::int32_t lX = 0; lX < lWidth; ++lX) {
      pusCol[lX] = static_cast<std::uint16_t>(pusCol[lX] + abNew[lX]);
    }
    return;
  }
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    pusCol[lX] = static_cast<std::uint16_t>(pusCol[lX] + abNew[lX] - abOld[lX]);
  }
}

// The sums of REVEAL_WINDOW neighbouring column sums, centred, from a row
// padded with REVEAL_PAD zeros each side: pairs, then pairs of pairs, then
// two of those, a pair and one more.
void fnBoxRow(const std::uint16_t* pusPadded, std::int32_t lWidth, std::uint16_t* pusPair,
              std::uint16_t* pusQuad, std::uint16_t* pusSum) {
  static_assert(REVEAL_WINDOW == 11 && REVEAL_PAD >= REVEAL_HALF + 3, "box of 11 columns");
  const std::int32_t lPadded = lWidth + 2 * REVEAL_PAD;
  for (std::int32_t lI = 0; lI + 1 < lPadded; ++lI) {
    pusPair[lI] = static_cast<std::uint16_t>(pusPadded[lI] + pusPadded[lI + 1]);
  }
  for (std::int32_t lI = 0; lI + 3 < lPadded; ++lI) {
    pusQuad[lI] = static_cast<std::uint16_t>(pusPair[lI] + pusPair[lI + 2]);
  }
  // Column x is padded column x + REVEAL_PAD; its window starts 5 before.
  const std::int32_t lStart = REVEAL_PAD - REVEAL_HALF;
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    pusSum[lX] = static_cast<std::uint16_t>(pusQuad[lX + lStart] + pusQuad[lX + lStart + 4] +
                                            pusPair[lX + lStart + 8] + pusPadded[lX + lStart + 10]);
  }
}

// Each column takes the least of the sums within REVEAL_SHIFT of it: of the
// windows that hold a pixel, near a depth edge one lies on its own side.
void fnShiftRow(std::uint16_t* pusPadded, std::int32_t lWidth, std::uint16_t* pusPair,
                std::uint16_t* pusOut) {
  static_assert(REVEAL_SHIFT == 3, "shifts of up to 3 columns");
  const std::int32_t lPadded = lWidth + 2 * REVEAL_SHIFT;
  for (std::int32_t lI = 0; lI + 1 < lPadded; ++lI) {
    pusPair[lI] = std::min(pusPadded[lI], pusPadded[lI + 1]);
  }
  // Pairs of pairs in place: index i then covers i .. i + 3.
  for (std::int32_t lI = 0; lI + 3 < lPadded; ++lI) {
    pusPair[lI] = std::min(pusPair[lI], pusPair[lI + 2]);
  }
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    pusOut[lX] = std::min(pusPair[lX], pusPair[lX + REVEAL_SHIFT]);
  }
}

}  // namespace

void fnWindowsOpen(WINDOWS* pW, std::int32_t lWidth, int iChannels, std::uint16_t usFirst,
                   std::uint16_t usLast) {
  WINDOWS& w = *pW;
  w.lWidth = lWidth;
  w.iChannels = iChannels;
  w.usFirst = usFirst;
  w.uSlots = 1 + (usLast >= usFirst && usFirst > 0 ? std::size_t{usLast} - usFirst + 1 : 0);
  w.uStride = static_cast<std::size_t>(lWidth) + 2 * REVEAL_PAD;
  w.llRows = 0;
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  w.vRing.assign(REVEAL_RING * uWidth * iChannels, 0);
  w.vfEmpty.assign(REVEAL_RING, true);
  w.vCol.assign(w.uSlots * w.uStride, 0);
  w.vSum.assign(w.uSlots * uWidth, 0);
  w.vNew.assign(uWidth, 0);
  w.vOld.assign(uWidth, 0);
  w.vPair.assign(w.uStride, 0);
  w.vQuad.assign(w.uStride, 0);
  w.vShift.assign(uWidth + 2 * REVEAL_SHIFT, 0xFFFF);
}

std::uint64_t fnWindowsBytes(std::int32_t lWidth, int iChannels, std::uint64_t ullDistances) {
  const std::uint64_t ullWidth = static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1));
  const std::uint64_t ullSlots = ullDistances + 1;
  return REVEAL_RING * ullWidth * iChannels + REVEAL_RING +
         ullSlots * (ullWidth + 2 * REVEAL_PAD) * 2 + ullSlots * ullWidth * 2 + 2 * ullWidth +
         4 * (ullWidth + 2 * REVEAL_PAD) + 2 * (ullWidth + 2 * REVEAL_SHIFT);
}

void fnWindowsRow(WINDOWS* pW, const std::uint8_t* abChannels) {
  WINDOWS& w = *pW;
  const std::size_t uWidth = static_cast<std::size_t>(w.lWidth);
  const std::size_t uRowBytes = uWidth * w.iChannels;
  const std::int64_t llRow = w.llRows++;
  const std::size_t uIn = static_cast<std::size_t>(llRow % REVEAL_RING);
  const std::size_t uOut = static_cast<std::size_t>((llRow + 1) % REVEAL_RING);
  // The row going out is the one REVEAL_WINDOW rows up, when there was one.
  const bool fOut = llRow >= REVEAL_WINDOW && !w.vfEmpty[uOut];
  const bool fIn = abChannels != nullptr;
  w.vfEmpty[uIn] = !fIn;
  std::uint8_t* pIn = &w.vRing[uIn * uRowBytes];
  const std::uint8_t* pOut = &w.vRing[uOut * uRowBytes];
  if (fIn) std::copy(abChannels, abChannels + uRowBytes, pIn);
  for (std::size_t uSlot = 0; uSlot < w.uSlots; ++uSlot) {
    std::uint16_t* pusCol = &w.vCol[uSlot * w.uStride + REVEAL_PAD];
    const std::uint32_t ulD = uSlot == 0 ? 1 : w.usFirst + static_cast<std::uint32_t>(uSlot) - 1;
    const std::uint8_t bPenalty = uSlot == 0 ? 0 : REVEAL_NO_PARTNER;
    if (fIn || fOut) {
      if (fIn) {
        fnCostRow(pIn, w.lWidth, w.iChannels, ulD, bPenalty, w.vNew.data());
      } else {
        std::fill(w.vNew.begin(), w.vNew.end(), 0);
      }
      if (fOut) fnCostRow(pOut, w.lWidth, w.iChannels, ulD, bPenalty, w.vOld.data());
      fnUpdateColumns(pusCol, w.vNew.data(), fOut ? w.vOld.data() : nullptr, w.lWidth);
    }
    std::uint16_t* pusSum = &w.vSum[uSlot * uWidth];
    if (uSlot == 0) {
      fnBoxRow(pusCol - REVEAL_PAD, w.lWidth, w.vPair.data(), w.vQuad.data(), pusSum);
    } else {
      fnBoxRow(pusCol - REVEAL_PAD, w.lWidth, w.vPair.data(), w.vQuad.data(),
               &w.vShift[REVEAL_SHIFT]);
      fnShiftRow(w.vShift.data(), w.lWidth, w.vPair.data(), pusSum);
    }
  }
}

}  // namespace reveal
