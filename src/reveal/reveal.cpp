// The reveal: window sums over the survey's range as rows stream in, a
// choice per pixel of the row REVEAL_LAG above the newest.
#include "reveal/reveal.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "reveal/flat.h"
#include "reveal/parts.h"
#include "reveal/subpixel.h"
#include "reveal/workers.h"

using namespace reveal;

static_assert(REVEAL_LAG == REVEAL_HALF + REVEAL_SHIFT,
              "the windows of a row's pixels are complete");

// The rows of one band of steps, as the windows sum them and the choice
// takes them: each step feeds one row (or none) and completes the windows
// of the row REVEAL_LAG above it.
struct BAND {
  std::size_t uSteps = 0;
  std::vector<WINDOWSTEP> vSteps;
  std::vector<std::vector<SUM>> vvSums;  // the window sums of each step's centre row
  std::vector<SUM*> vpsSums;
  std::vector<ROWSUMS> vRowSums;
  std::vector<std::int32_t> vlOut;                // the row each step completes, or -1 for none
  std::vector<bool> vfEmpty;                      // ... and whether it comes out empty
  std::vector<CHOICE> vChoices;                   // each row's choice
  std::vector<std::vector<std::uint16_t>> vvusD;  // ... and its clear fits
};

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
  // The channels of the rows of the last steps, a ring of uRingRows, and
  // which hold none.
  std::size_t uRingRows = 0;
  std::vector<std::uint8_t> vRing;
  std::vector<bool> vfRingEmpty;
  // Three bands in turn: the one being fed, the one the threads sum (with
  // the clear fits of the one before), and the one whose choice is being
  // finished and handed out.
  std::size_t uBandSteps = 1;
  BAND aBands[3];
  std::uint64_t ullBands = 0;  // bands fed
  bool fJob = false;           // the threads are at work on a band
  bool fWide = false;
  std::vector<std::uint8_t> vbChannels;
  std::vector<std::uint16_t> vusD;
  std::vector<std::uint16_t> vusAbove;
  FLATSCRATCH flat;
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

// Row lRow of the picture as channels, into abOut; a range made without a
// survey takes the levels of the first row below the band.
void fnRowChannels(REVEALER* pReveal, std::int32_t lRow, const std::uint32_t* alRow,
                   std::uint8_t* abOut) {
  REVEALER& r = *pReveal;
  if (r.form.iChannels == 1 && r.form.ulHigh <= r.form.ulLow && lRow >= r.range.lBandRows) {
    r.form.ulLow = *std::min_element(alRow, alRow + r.lWidth);
    r.form.ulHigh = *std::max_element(alRow, alRow + r.lWidth);
  }
  fnToChannels(alRow, r.lWidth, r.form, abOut);
}

// The channels of the row of step llRow, or nullptr for an empty row (or
// one before the first).
const std::uint8_t* fnRingRow(const REVEALER& r, std::int64_t llRow) {
  if (llRow < 0) return nullptr;
  const auto uAt = static_cast<std::size_t>(llRow) % r.uRingRows;
  if (r.vfRingEmpty[uAt]) return nullptr;
  return &r.vRing[uAt * static_cast<std::size_t>(r.lWidth) * r.form.iChannels];
}

// The columns of a row the clear fits are shared in, so that a band's rows
// give every thread a few parts.
std::size_t fnPieces(const REVEALER& r) {
  const auto uThreads = static_cast<std::size_t>(r.pWorkers->fnThreads());
  if (uThreads < 2) return 1;
  const std::size_t uWanted = (3 * uThreads + r.uBandSteps - 1) / r.uBandSteps;
  const std::size_t uMost = std::max<std::size_t>(1, static_cast<std::size_t>(r.lWidth) / 256);
  return std::min(uWanted, uMost);
}

// The threads' work on band uSum (its window sums) and on band uClear (the
// clear fits of its rows, whose sums are complete), started; the caller
// meanwhile finishes another band.
void fnStartBand(REVEALER* pReveal, std::size_t uSum, std::size_t uClear, bool fClear) {
  REVEALER& r = *pReveal;
  const std::size_t uSumParts = fnWindowsBandParts(r.windows, r.pWorkers->fnThreads());
  const std::size_t uPieces = fnPieces(r);
  const std::size_t uClearParts = fClear ? r.aBands[uClear].uSteps * uPieces : 0;
  r.fJob = true;
  r.pWorkers->fnStart(uSumParts + uClearParts, [pReveal, uSum, uClear, uSumParts, uPieces](
                                                   std::size_t uPart, int iThread) {
    REVEALER& r = *pReveal;
    if (uPart < uSumParts) {
      BAND& band = r.aBands[uSum];
      fnWindowsBandPart(&r.windows, band.vSteps.data(), band.uSteps, band.vpsSums.data(), uPart,
                        uSumParts, iThread);
      return;
    }
    BAND& band = r.aBands[uClear];
    const std::size_t uStep = (uPart - uSumParts) / uPieces;
    const std::size_t uPiece = (uPart - uSumParts) % uPieces;
    if (band.vlOut[uStep] < 0 || band.vfEmpty[uStep]) return;
    const auto uWidth = static_cast<std::size_t>(r.lWidth);
    fnChooseClear(band.vRowSums[uStep], &band.vChoices[uStep], uWidth * uPiece / uPieces,
                  uWidth * (uPiece + 1) / uPieces, band.vvusD[uStep].data());
  });
}

// The rows of band uBand, whose clear fits are chosen, grown along the row
// and from the row above, and handed out in order.
void fnFinishBand(REVEALER* pReveal, std::size_t uBand) {
  REVEALER& r = *pReveal;
  BAND& band = r.aBands[uBand];
  for (std::size_t uStep = 0; uStep < band.uSteps; ++uStep) {
    if (band.vlOut[uStep] < 0) continue;
    // The row handed out before is the one above, to grow from.
    r.vusAbove.swap(r.vusD);
    if (band.vfEmpty[uStep]) {
      std::fill(r.vusD.begin(), r.vusD.end(), 0);
      std::fill(r.vusD16.begin(), r.vusD16.end(), 0);
    } else {
      std::copy(band.vvusD[uStep].begin(), band.vvusD[uStep].end(), r.vusD.begin());
      fnChooseRest(band.vRowSums[uStep], &band.vChoices[uStep], r.vusAbove.data(), r.vusD.data());
      if (r.pfnSixteenths != nullptr) {
        fnSixteenths(band.vRowSums[uStep], r.vusD.data(), r.vusD16.data());
      }
      fnFlatFill(band.vRowSums[uStep], &r.flat, r.vusD.data(),
                 r.pfnSixteenths != nullptr ? r.vusD16.data() : nullptr);
    }
    fnHandOut(r, band.vlOut[uStep], r.vusD.data(), r.vusD16.data());
  }
  band.uSteps = 0;
}

// The band being fed is complete (or the last): the threads, once done
// with the band before, sum it and choose the clear fits of that one,
// while this thread finishes the band before that.
void fnBandFed(REVEALER* pReveal) {
  REVEALER& r = *pReveal;
  const std::uint64_t ullBand = r.ullBands++;
  if (r.pWorkers->fnThreads() < 2) {
    // One thread: each band summed, chosen and handed out at once, while
    // its sums are near at hand.
    BAND& band = r.aBands[0];
    fnWindowsBandPart(&r.windows, band.vSteps.data(), band.uSteps, band.vpsSums.data(), 0, 1, 0);
    for (std::size_t uStep = 0; uStep < band.uSteps; ++uStep) {
      if (band.vlOut[uStep] < 0 || band.vfEmpty[uStep]) continue;
      fnChooseClear(band.vRowSums[uStep], &band.vChoices[uStep], 0,
                    static_cast<std::size_t>(r.lWidth), band.vvusD[uStep].data());
    }
    fnFinishBand(&r, 0);
    return;
  }
  if (r.fJob) r.pWorkers->fnWait();
  r.fJob = false;
  fnStartBand(&r, ullBand % 3, (ullBand + 2) % 3, ullBand >= 1);
  if (ullBand >= 2) fnFinishBand(&r, (ullBand + 1) % 3);
}

// Feeds row lRow of the windows (nullptr: empty) as the next step of the
// band being fed.
void fnStep(REVEALER* pReveal, const std::uint32_t* alRow) {
  REVEALER& r = *pReveal;
  const std::int32_t lRow = r.lRow++;
  const bool fEmpty = alRow == nullptr || lRow < r.range.lBandRows || lRow >= r.lHeight;
  const auto uAt = static_cast<std::size_t>(lRow) % r.uRingRows;
  const std::size_t uRowBytes = static_cast<std::size_t>(r.lWidth) * r.form.iChannels;
  if (!fEmpty) fnRowChannels(&r, lRow, alRow, &r.vRing[uAt * uRowBytes]);
  r.vfRingEmpty[uAt] = fEmpty;
  // One thread feeds one band only.
  BAND& band = r.aBands[r.pWorkers->fnThreads() < 2 ? 0 : r.ullBands % 3];
  const std::size_t uStep = band.uSteps++;
  // The row going out is the one REVEAL_WINDOW rows up.
  band.vSteps[uStep] = WINDOWSTEP{lRow, fnRingRow(r, lRow), fnRingRow(r, lRow - REVEAL_WINDOW)};
  const std::int32_t lOut = lRow - REVEAL_LAG;
  band.vlOut[uStep] = lOut >= 0 && lOut < r.lHeight ? lOut : -1;
  // Rows never fed, and the band, come out empty.
  band.vfEmpty[uStep] = lOut >= r.lFed || lOut < r.range.lBandRows || r.windows.uSlots < 2;
  ROWSUMS& sums = band.vRowSums[uStep];
  sums.psSum = band.vpsSums[uStep];
  sums.lWidth = r.lWidth;
  sums.iChannels = r.form.iChannels;
  sums.usFirst = r.windows.usFirst;
  sums.uSlots = r.windows.uSlots;
  for (int iRow = 0; iRow < 3; ++iRow) {
    sums.apRows[iRow] = lOut >= 1 ? fnRingRow(r, lOut - 1 + iRow) : nullptr;
  }
  if (band.uSteps == r.uBandSteps) fnBandFed(&r);
}

}  // namespace

namespace {
// Steps a band holds at most, and the bytes of window sums it may hold
// (three bands are kept): the threads meet once a band, and a distance's
// rows stay near at hand while it is summed over the band's rows.
constexpr std::size_t REVEAL_BAND_STEPS = 8;
static_assert(REVEAL_DELAY_MAX >= REVEAL_LAG + 3 * static_cast<std::int32_t>(REVEAL_BAND_STEPS) - 1,
              "a row comes out at most three bands after the step that completes it");
constexpr std::uint64_t REVEAL_BAND_BYTES = std::uint64_t{4} << 20;

// The steps of a band of lWidth columns over range, with threads.
std::size_t fnBandSteps(std::int32_t lWidth, const REVEALRANGE& range) {
  const std::uint64_t ullSlots =
      fnHasRange(range) ? std::uint64_t{range.usMaxD} - range.usMinD + 2 : 1;
  const std::uint64_t ullRow =
      static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1)) * ullSlots * sizeof(SUM);
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(REVEAL_BAND_BYTES / ullRow, 1, REVEAL_BAND_STEPS));
}

// The reveal's threads meet once a band: on a machine busy with other work
// a thread that is not given a core holds the band up, which costs more
// than its share of a small band saves. Every core starts one for this
// many pixel distances of a band.
constexpr std::uint64_t REVEAL_BAND_WORK_A_THREAD = 4 * REVEAL_WORK_A_THREAD;

// The threads a reveal of lWidth columns over range starts.
int fnRevealThreads(std::int32_t lWidth, const REVEALRANGE& range) {
  const std::uint64_t ullSlots =
      fnHasRange(range) ? std::uint64_t{range.usMaxD} - range.usMinD + 2 : 1;
  const std::uint64_t ullWork = static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1)) *
                                ullSlots * fnBandSteps(lWidth, range);
  return fnThreadsForWork(range.iThreads,
                          ullWork * REVEAL_WORK_A_THREAD / REVEAL_BAND_WORK_A_THREAD);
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
  const bool fRange = fnHasRange(range);
  r.pWorkers = std::make_unique<WORKERS>(fnRevealThreads(lWidth, range));
  fnWindowsOpen(&r.windows, lWidth, r.form.iChannels, fRange ? range.usMinD : 0,
                fRange ? range.usMaxD : 0, true, r.pWorkers.get());
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  // The ring keeps the rows the threads sum (a band and the REVEAL_WINDOW
  // rows before it), the rows of the band fed meanwhile, and those around
  // the centre rows of the band being finished.
  // One thread takes a row at a time: its sums are then chosen while near at hand.
  r.uBandSteps = r.pWorkers->fnThreads() < 2 ? 1 : fnBandSteps(lWidth, range);
  r.uRingRows = 3 * r.uBandSteps + REVEAL_RING;
  r.vRing.assign(r.uRingRows * uWidth * r.form.iChannels, 0);
  r.vfRingEmpty.assign(r.uRingRows, true);
  for (BAND& band : r.aBands) {
    band.vSteps.resize(r.uBandSteps);
    // Each row made in place: a row to copy from would take a row more.
    band.vvSums.resize(r.uBandSteps);
    for (std::vector<SUM>& vSums : band.vvSums) {
      vSums.assign(r.windows.uSlots * uWidth, 0);
      band.vpsSums.push_back(vSums.data());
    }
    band.vRowSums.resize(r.uBandSteps);
    band.vlOut.assign(r.uBandSteps, -1);
    band.vfEmpty.assign(r.uBandSteps, true);
    band.vChoices.resize(r.uBandSteps);
    for (CHOICE& choice : band.vChoices) {
      fnChoiceSize(&choice, lWidth);
      choice.fWhole = range.lSeperation > 0;
    }
    band.vvusD.resize(r.uBandSteps);
    for (std::vector<std::uint16_t>& vusD : band.vvusD) vusD.assign(uWidth, 0);
  }
  r.vusD.assign(uWidth, 0);
  r.vusAbove.assign(uWidth, 0);
  r.vusD16.assign(uWidth, 0);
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
    fnRowChannels(&r, r.lFed, alRow, r.vbChannels.data());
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
  REVEALER& r = *pReveal;
  while (r.lRow < r.lHeight + REVEAL_LAG) fnStep(&r, nullptr);
  // The band left part fed, then two empty ones to finish the last two.
  if (r.aBands[r.pWorkers->fnThreads() < 2 ? 0 : r.ullBands % 3].uSteps > 0) fnBandFed(&r);
  fnBandFed(&r);
  fnBandFed(&r);
  if (r.fJob) r.pWorkers->fnWait();
  delete pReveal;
}

namespace {
std::uint64_t fnPlainBytes(std::int32_t lWidth, const REVEALRANGE& range) {
  const std::uint64_t ullDistances =
      fnHasRange(range) ? std::uint64_t{range.usMaxD} - range.usMinD + 1 : 0;
  const std::uint64_t ullWidth = static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1));
  const int iChannels = range.ePixel == REVEAL_PIXEL_RGB ? 3 : 1;
  // The windows; the ring of channels; three bands of steps, each row with
  // its window sums, its choice (four rows and the targets, the refined
  // distances) and its clear fits; the distances of a row (whole, above and
  // in sixteenths); the flat windows; the engine itself.
  const int iThreads = fnRevealThreads(lWidth, range);
  const std::uint64_t ullSteps = iThreads < 2 ? 1 : fnBandSteps(lWidth, range);
  const std::uint64_t ullRing = 3 * ullSteps + REVEAL_RING;
  const std::uint64_t ullStep = (ullDistances + 1) * ullWidth * sizeof(SUM) + 4 * 2 * ullWidth +
                                4 * 2 * ullWidth + 2 * ullWidth + 2 * ullWidth + 4 * 4 * ullWidth +
                                sizeof(CHOICE) + sizeof(ROWSUMS) + sizeof(WINDOWSTEP) + 64;
  return fnWindowsBytes(lWidth, iChannels, ullDistances, iThreads) + fnWorkersBytes(iThreads) +
         ullRing * (ullWidth * iChannels + 1) + 3 * ullSteps * ullStep + 3 * 2 * ullWidth +
         fnFlatBytes(lWidth) + sizeof(REVEALER);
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
