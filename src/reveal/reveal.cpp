// The reveal: window sums over the survey's range as rows stream in, a
// choice per pixel of the row REVEAL_LAG above the newest.
#include "reveal/reveal.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "reveal/parts.h"
#include "reveal/subpixel.h"
#include "reveal/workers.h"

using namespace reveal;

static_assert(REVEAL_LAG == REVEAL_HALF + REVEAL_SHIFT,
              "the windows of a row's pixels are complete");

struct REVEALER {
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  REVEALRANGE range{0, 0, 0, 0};
  PIXELFORM form;
  PFNREVEALROW pfnRow = nullptr;
  PFNREVEALROW pfnSixteenths = nullptr;  // also in sixteenths of a pixel, when set
  void* pContext = nullptr;
  std::int32_t lFed = 0;  // rows taken from the caller
  std::int32_t lRow = 0;  // rows given to the windows, the empty ones after the end included
  std::unique_ptr<WORKERS> pWorkers;  // the threads the distances are shared among
  WINDOWS windows;
  // The sums of the row to choose next, while the windows go on; its row,
  // and whether it comes out empty.
  WINDOWS view;
  bool fHeld = false;
  bool fHeldEmpty = false;
  std::int32_t lHeld = 0;
  CHOICE choice;
  std::vector<std::uint8_t> vbChannels;
  std::vector<std::uint16_t> vusD;
  std::vector<std::uint16_t> vusAbove;
  // Read at twice the size (fnFineRange): the reveal of the larger
  // picture, the channels of the row fed before, a row made larger, the
  // larger distances of the even row handed out last.
  std::unique_ptr<REVEALER> pFine;
  std::vector<std::uint8_t> vbPrev;
  std::vector<std::uint32_t> vulFine;
  std::vector<std::uint16_t> vusEven;
  // In sixteenths: a row of them, and the larger picture's of its even
  // row and of the row coming out.
  std::vector<std::uint16_t> vusD16, vusEven16, vusFine16;
};

namespace {

bool fnHasRange(const REVEALRANGE& range) {
  return range.usMinD >= 1 && range.usMaxD >= range.usMinD;
}

// A picture whose distances are all this short is read at twice its size.
// Scaled down, its repeats lie between whole pixels, its depth levels less
// than a pixel apart and its strokes narrower than the window; at twice the
// size they are whole pixels again, and the window covers a quarter of the
// picture it did. Such a picture is small for its dots, so the work of four
// times the pixels and twice the distances stays small.
constexpr std::uint16_t REVEAL_FINE_MAX_D = 30;

// Whether a reveal of lWidth columns over range reads at twice the size;
// pFine gets the range of the larger picture.
bool fnFineRange(std::int32_t lWidth, const REVEALRANGE& range, REVEALRANGE* pFine) {
  if (!fnHasRange(range) || range.usMaxD > REVEAL_FINE_MAX_D || lWidth > REVEAL_MAX_WIDTH / 2) {
    return false;
  }
  *pFine = range;
  pFine->usMinD = static_cast<std::uint16_t>(std::max(2 * range.usMinD - 1, 1));
  pFine->usMaxD = static_cast<std::uint16_t>(2 * range.usMaxD + 1);
  pFine->lBandRows = 2 * range.lBandRows;
  // The larger picture is made of the channels the levels are compared as.
  pFine->ulLow = 0;
  pFine->ulHigh = 255;
  return true;
}

// A row of the picture twice the size, from the channels of the nearer of
// the two rows it lies between (three quarters) and the farther (a
// quarter), each column alike from the nearer and the farther of two: as
// bilinear scaling makes it, each centre a quarter of a pixel from the
// nearer one's. Levels come out as 0 to 255, colours packed.
void fnFineRow(const REVEALER& r, const std::uint8_t* abNear, const std::uint8_t* abFar,
               std::uint32_t* pulOut) {
  const int iChannels = r.form.iChannels;
  const std::int32_t lWidth = r.lWidth;
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  std::fill(pulOut, pulOut + 2 * uWidth, 0);
  for (int iC = 0; iC < iChannels; ++iC) {
    const std::uint8_t* pNear = abNear + static_cast<std::size_t>(iC) * uWidth;
    const std::uint8_t* pFar = abFar + static_cast<std::size_t>(iC) * uWidth;
    const auto fnMix = [&](std::int32_t lX) {
      return 3 * std::uint32_t{pNear[lX]} + std::uint32_t{pFar[lX]};
    };
    const int iShift = iChannels == 1 ? 0 : 8 * (iChannels - 1 - iC);
    // The rows' mix (4 times a channel) of the column before, this one and the next.
    std::uint32_t ulLeft = fnMix(0);
    std::uint32_t ulHere = ulLeft;
    for (std::int32_t lX = 0; lX < lWidth; ++lX) {
      const std::uint32_t ulRight = fnMix(std::min(lX + 1, lWidth - 1));
      pulOut[2 * lX] |= ((3 * ulHere + ulLeft + 8) / 16) << iShift;
      pulOut[2 * lX + 1] |= ((3 * ulHere + ulRight + 8) / 16) << iShift;
      ulLeft = ulHere;
      ulHere = ulRight;
    }
  }
}

// Hands out row lRow of distances (and of sixteenths, when asked for).
void fnHandOut(const REVEALER& r, std::int32_t lRow, const std::uint16_t* ausD,
               const std::uint16_t* ausD16) {
  if (r.pfnSixteenths != nullptr) r.pfnSixteenths(r.pContext, lRow, ausD16);
  r.pfnRow(r.pContext, lRow, ausD);
}

// The sixteenths of a row of the larger picture, kept for fnPutFineRow.
void fnPutFineSixteenths(void* pContext, std::int32_t lRow, const std::uint16_t* ausD16) {
  REVEALER& r = *static_cast<REVEALER*>(pContext);
  const std::size_t uFine = 2 * static_cast<std::size_t>(r.lWidth);
  std::copy(ausD16, ausD16 + uFine, (lRow % 2 == 0 ? r.vusEven16 : r.vusFine16).begin());
}

// The rows of the larger picture: the odd one of two (lRow from 1) hands
// out a row of the picture, each pixel the first distance found among its
// four, halved (in sixteenths: that pixel's, halved).
void fnPutFineRow(void* pContext, std::int32_t lRow, const std::uint16_t* ausD) {
  REVEALER& r = *static_cast<REVEALER*>(pContext);
  const std::size_t uFine = 2 * static_cast<std::size_t>(r.lWidth);
  if (lRow % 2 == 0) {
    std::copy(ausD, ausD + uFine, r.vusEven.begin());
    return;
  }
  const bool fSixteenths = r.pfnSixteenths != nullptr;
  for (std::int32_t lX = 0; lX < r.lWidth; ++lX) {
    const std::uint16_t ausFour[4] = {r.vusEven[2 * lX], r.vusEven[2 * lX + 1], ausD[2 * lX],
                                      ausD[2 * lX + 1]};
    int iFound = 0;
    while (iFound < 3 && ausFour[iFound] == 0) ++iFound;
    const std::uint16_t usD = ausFour[iFound];
    r.vusD[lX] = static_cast<std::uint16_t>((usD + 1) / 2);
    if (fSixteenths) {
      const std::size_t uAt = 2 * static_cast<std::size_t>(lX) + (iFound & 1);
      const std::uint16_t usD16 = iFound < 2 ? r.vusEven16[uAt] : r.vusFine16[uAt];
      r.vusD16[lX] = static_cast<std::uint16_t>((usD16 + 1) / 2);
    }
  }
  fnHandOut(r, lRow / 2, r.vusD.data(), r.vusD16.data());
}

// Row lRow of the picture as channels, into vbChannels; a range made
// without a survey takes the levels of the first row below the band.
void fnRowChannels(REVEALER* pReveal, std::int32_t lRow, const std::uint32_t* alRow) {
  REVEALER& r = *pReveal;
  if (r.form.iChannels == 1 && r.form.ulHigh <= r.form.ulLow && lRow >= r.range.lBandRows) {
    r.form.ulLow = *std::min_element(alRow, alRow + r.lWidth);
    r.form.ulHigh = *std::max_element(alRow, alRow + r.lWidth);
  }
  fnToChannels(alRow, r.lWidth, r.form, r.vbChannels.data());
}

// Whether the choice of a row overlaps the sums of the next (with threads
// to sum them): it then reads a copy of the sums.
bool fnPipelined(const REVEALER& r) { return r.pWorkers != nullptr && r.pWorkers->fnThreads() > 1; }

// The distances of the row held, handed out.
void fnChooseHeld(REVEALER* pReveal) {
  REVEALER& r = *pReveal;
  if (!r.fHeld) return;
  r.fHeld = false;
  // The row handed out before is the one above, to grow from.
  r.vusAbove.swap(r.vusD);
  const WINDOWS& sums = fnPipelined(r) ? r.view : r.windows;
  if (r.fHeldEmpty) {
    std::fill(r.vusD.begin(), r.vusD.end(), 0);
  } else {
    fnChoose(sums, &r.choice, r.vusAbove.data(), r.vusD.data());
  }
  if (r.pfnSixteenths != nullptr) fnSixteenths(sums, r.vusD.data(), r.vusD16.data());
  fnHandOut(r, r.lHeld, r.vusD.data(), r.vusD16.data());
}

// Feeds row lRow of the windows (nullptr: empty) and hands out the row
// whose windows it completes; with threads, the row whose windows the row
// before completed, chosen while the threads sum this row's.
void fnStep(REVEALER* pReveal, const std::uint32_t* alRow) {
  REVEALER& r = *pReveal;
  const std::int32_t lRow = r.lRow++;
  const bool fEmpty = alRow == nullptr || lRow < r.range.lBandRows || lRow >= r.lHeight;
  if (!fEmpty) fnRowChannels(&r, lRow, alRow);
  const bool fPipelined = fnPipelined(r);
  fnWindowsBegin(&r.windows, fEmpty ? nullptr : r.vbChannels.data());
  if (fPipelined) fnChooseHeld(&r);
  fnWindowsEnd(&r.windows);
  const std::int32_t lOut = lRow - REVEAL_LAG;
  if (lOut < 0 || lOut >= r.lHeight) return;
  if (fPipelined) fnWindowsSnapshot(&r.windows, &r.view);
  r.fHeld = true;
  r.lHeld = lOut;
  // Rows never fed, and the band, come out empty.
  r.fHeldEmpty = lOut >= r.lFed || lOut < r.range.lBandRows || r.windows.uSlots < 2;
  if (!fPipelined) fnChooseHeld(&r);
}

}  // namespace

namespace {
// The reveal's threads meet once a row: on a machine busy with other work
// a thread that is not given a core holds the row up, which costs more
// than its share of a narrow row saves (on this machine, shared with a
// fuzzing campaign, 15 threads took 2.3 times as long as one on a
// 2000 x 4000 JPEG). Every core starts one for this many pixel distances
// of a row.
constexpr std::uint64_t REVEAL_ROW_WORK_A_THREAD = 4 * REVEAL_WORK_A_THREAD;

// The threads a reveal of lWidth columns over range starts.
int fnRevealThreads(std::int32_t lWidth, const REVEALRANGE& range) {
  const std::uint64_t ullSlots =
      fnHasRange(range) ? std::uint64_t{range.usMaxD} - range.usMinD + 2 : 1;
  const std::uint64_t ullWork =
      static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1)) * ullSlots;
  return fnThreadsForWork(range.iThreads,
                          ullWork * REVEAL_WORK_A_THREAD / REVEAL_ROW_WORK_A_THREAD);
}

REVEALER* fnOpen(std::int32_t lWidth, std::int32_t lHeight, const REVEALRANGE& range,
                 PFNREVEALROW pfnRow, void* pContext, bool fMayFine) {
  if (lWidth < 1 || lWidth > REVEAL_MAX_WIDTH || lHeight < 1 || pfnRow == nullptr) return nullptr;
  auto* pReveal = new REVEALER;
  REVEALER& r = *pReveal;
  r.lWidth = lWidth;
  r.lHeight = lHeight;
  r.range = range;
  r.form = fnFormOf(range);
  r.pfnRow = pfnRow;
  r.pContext = pContext;
  REVEALRANGE fine{0, 0, 0, 0};
  if (fMayFine && lHeight <= INT32_MAX / 2 && fnFineRange(lWidth, range, &fine)) {
    r.pFine.reset(fnOpen(2 * lWidth, 2 * lHeight, fine, fnPutFineRow, pReveal, false));
    r.vbChannels.assign(static_cast<std::size_t>(lWidth) * r.form.iChannels, 0);
    r.vbPrev.assign(r.vbChannels.size(), 0);
    r.vulFine.assign(2 * static_cast<std::size_t>(lWidth), 0);
    r.vusEven.assign(2 * static_cast<std::size_t>(lWidth), 0);
    r.vusD.assign(static_cast<std::size_t>(lWidth), 0);
    return pReveal;
  }
  r.choice.fWhole = range.lSeperation > 0;
  const bool fRange = fnHasRange(range);
  r.pWorkers = std::make_unique<WORKERS>(fnRevealThreads(lWidth, range));
  fnWindowsOpen(&r.windows, lWidth, r.form.iChannels, fRange ? range.usMinD : 0,
                fRange ? range.usMaxD : 0, true, r.pWorkers.get());
  r.vbChannels.assign(static_cast<std::size_t>(lWidth) * r.form.iChannels, 0);
  r.vusD.assign(static_cast<std::size_t>(lWidth), 0);
  r.vusAbove.assign(static_cast<std::size_t>(lWidth), 0);
  return pReveal;
}
}  // namespace

REVEALER* fnRevealOpen(std::int32_t lWidth, std::int32_t lHeight, const REVEALRANGE& range,
                       PFNREVEALROW pfnRow, void* pContext) {
  return fnOpen(lWidth, lHeight, range, pfnRow, pContext, true);
}

void fnRevealSixteenths(REVEALER* pReveal, PFNREVEALROW pfnSixteenths) {
  REVEALER& r = *pReveal;
  r.pfnSixteenths = pfnSixteenths;
  r.vusD16.assign(static_cast<std::size_t>(r.lWidth), 0);
  if (r.pFine) {
    r.vusEven16.assign(2 * static_cast<std::size_t>(r.lWidth), 0);
    r.vusFine16.assign(2 * static_cast<std::size_t>(r.lWidth), 0);
    fnRevealSixteenths(r.pFine.get(), fnPutFineSixteenths);
  }
}

void fnRevealRow(REVEALER* pReveal, const std::uint32_t* alRow) {
  REVEALER& r = *pReveal;
  if (r.pFine) {
    if (r.lFed >= r.lHeight) return;
    // Rows 2 y - 1 and 2 y of the larger picture lie between rows y - 1 and y.
    fnRowChannels(&r, r.lFed, alRow);
    const std::uint8_t* abRow = r.vbChannels.data();
    const std::uint8_t* abAbove = r.lFed == 0 ? abRow : r.vbPrev.data();
    if (r.lFed > 0) {
      fnFineRow(r, abAbove, abRow, r.vulFine.data());
      fnRevealRow(r.pFine.get(), r.vulFine.data());
    }
    fnFineRow(r, abRow, abAbove, r.vulFine.data());
    fnRevealRow(r.pFine.get(), r.vulFine.data());
    std::copy(r.vbChannels.begin(), r.vbChannels.end(), r.vbPrev.begin());
    ++r.lFed;
    return;
  }
  if (r.lRow >= r.lHeight) return;
  ++r.lFed;
  fnStep(&r, alRow);
}

void fnRevealClose(REVEALER* pReveal) {
  if (pReveal->pFine) {
    // The last row of the larger picture is the last row's own.
    if (pReveal->lFed == pReveal->lHeight) {
      fnFineRow(*pReveal, pReveal->vbPrev.data(), pReveal->vbPrev.data(), pReveal->vulFine.data());
      fnRevealRow(pReveal->pFine.get(), pReveal->vulFine.data());
    }
    fnRevealClose(pReveal->pFine.release());
    delete pReveal;
    return;
  }
  while (pReveal->lRow < pReveal->lHeight + REVEAL_LAG) fnStep(pReveal, nullptr);
  fnChooseHeld(pReveal);
  delete pReveal;
}

namespace {
std::uint64_t fnPlainBytes(std::int32_t lWidth, const REVEALRANGE& range) {
  const std::uint64_t ullDistances =
      fnHasRange(range) ? std::uint64_t{range.usMaxD} - range.usMinD + 1 : 0;
  const std::uint64_t ullWidth = static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1));
  const int iChannels = range.ePixel == REVEAL_PIXEL_RGB ? 3 : 1;
  // The windows; the choice (four rows and the targets), the channels and the distances
  // of a row (whole, above and in sixteenths); the engine itself.
  const int iThreads = fnRevealThreads(lWidth, range);
  return fnWindowsBytes(lWidth, iChannels, ullDistances, iThreads) + fnWorkersBytes(iThreads) +
         (iThreads > 1 ? fnWindowsViewBytes(lWidth, iChannels, ullDistances) : 0) +
         4 * 2 * ullWidth + 4 * 2 * ullWidth + ullWidth * iChannels + 3 * 2 * ullWidth +
         sizeof(REVEALER);
}
}  // namespace

std::uint64_t fnRevealBytes(std::int32_t lWidth, const REVEALRANGE& range) {
  REVEALRANGE fine{0, 0, 0, 0};
  if (!fnFineRange(lWidth, range, &fine)) return fnPlainBytes(lWidth, range);
  // The reveal of the larger picture; the channels of a row and of the
  // row before, a larger row, the larger distances of a row and the
  // distances handed out, each also in sixteenths; the engine.
  const std::uint64_t ullWidth = static_cast<std::uint64_t>(lWidth);
  const int iChannels = range.ePixel == REVEAL_PIXEL_RGB ? 3 : 1;
  return fnPlainBytes(2 * lWidth, fine) + 2 * ullWidth * iChannels + 8 * ullWidth +
         2 * (4 * ullWidth + 2 * ullWidth) + 4 * ullWidth + sizeof(REVEALER);
}
