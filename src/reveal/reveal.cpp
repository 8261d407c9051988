// The reveal: window sums over the survey's range as rows stream in, a
// choice per pixel of the row REVEAL_LAG above the newest.
#include "reveal/reveal.h"

#include <algorithm>
#include <vector>

#include "reveal/parts.h"

using namespace reveal;

static_assert(REVEAL_LAG == REVEAL_HALF + REVEAL_SHIFT,
              "the windows of a row's pixels are complete");

struct REVEALER {
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  REVEALRANGE range{0, 0, 0, 0};
  PIXELFORM form;
  PFNREVEALROW pfnRow = nullptr;
  void* pContext = nullptr;
  std::int32_t lFed = 0;  // rows taken from the caller
  std::int32_t lRow = 0;  // rows given to the windows, the empty ones after the end included
  WINDOWS windows;
  CHOICE choice;
  std::vector<std::uint8_t> vbChannels;
  std::vector<std::uint16_t> vusD;
  std::vector<std::uint16_t> vusAbove;
};

namespace {

bool fnHasRange(const REVEALRANGE& range) {
  return range.usMinD >= 1 && range.usMaxD >= range.usMinD;
}

// Feeds row lRow of the windows (nullptr: empty) and hands out the row
// whose window it completes.
void fnStep(REVEALER* pReveal, const std::uint32_t* alRow) {
  REVEALER& r = *pReveal;
  const std::int32_t lRow = r.lRow++;
  const bool fEmpty = alRow == nullptr || lRow < r.range.lBandRows || lRow >= r.lHeight;
  if (!fEmpty && r.form.iChannels == 1 && r.form.ulHigh <= r.form.ulLow) {
    // A range made without a survey: the levels of the first row.
    r.form.ulLow = *std::min_element(alRow, alRow + r.lWidth);
    r.form.ulHigh = *std::max_element(alRow, alRow + r.lWidth);
  }
  if (!fEmpty) fnToChannels(alRow, r.lWidth, r.form, r.vbChannels.data());
  fnWindowsRow(&r.windows, fEmpty ? nullptr : r.vbChannels.data());
  const std::int32_t lOut = lRow - REVEAL_LAG;
  if (lOut < 0 || lOut >= r.lHeight) return;
  // Rows never fed, and the band, come out empty.
  // The row handed out before is the one above, to grow from.
  r.vusAbove.swap(r.vusD);
  if (lOut >= r.lFed || lOut < r.range.lBandRows || r.windows.uSlots < 2) {
    std::fill(r.vusD.begin(), r.vusD.end(), 0);
  } else {
    fnChoose(r.windows, &r.choice, r.vusAbove.data(), r.vusD.data());
  }
  r.pfnRow(r.pContext, lOut, r.vusD.data());
}

}  // namespace

REVEALER* fnRevealOpen(std::int32_t lWidth, std::int32_t lHeight, const REVEALRANGE& range,
                       PFNREVEALROW pfnRow, void* pContext) {
  if (lWidth < 1 || lWidth > REVEAL_MAX_WIDTH || lHeight < 1 || pfnRow == nullptr) return nullptr;
  auto* pReveal = new REVEALER;
  REVEALER& r = *pReveal;
  r.lWidth = lWidth;
  r.lHeight = lHeight;
  r.range = range;
  r.form = fnFormOf(range);
  r.pfnRow = pfnRow;
  r.pContext = pContext;
  const bool fRange = fnHasRange(range);
  fnWindowsOpen(&r.windows, lWidth, r.form.iChannels, fRange ? range.usMinD : 0,
                fRange ? range.usMaxD : 0);
  r.vbChannels.assign(static_cast<std::size_t>(lWidth) * r.form.iChannels, 0);
  r.vusD.assign(static_cast<std::size_t>(lWidth), 0);
  r.vusAbove.assign(static_cast<std::size_t>(lWidth), 0);
  return pReveal;
}

void fnRevealRow(REVEALER* pReveal, const std::uint32_t* alRow) {
  if (pReveal->lRow >= pReveal->lHeight) return;
  ++pReveal->lFed;
  fnStep(pReveal, alRow);
}

void fnRevealClose(REVEALER* pReveal) {
  while (pReveal->lRow < pReveal->lHeight + REVEAL_LAG) fnStep(pReveal, nullptr);
  delete pReveal;
}

std::uint64_t fnRevealBytes(std::int32_t lWidth, const REVEALRANGE& range) {
  const std::uint64_t ullDistances =
      fnHasRange(range) ? std::uint64_t{range.usMaxD} - range.usMinD + 1 : 0;
  const std::uint64_t ullWidth = static_cast<std::uint64_t>(std::max<std::int32_t>(lWidth, 1));
  const int iChannels = range.ePixel == REVEAL_PIXEL_RGB ? 3 : 1;
  // The windows; the choice (four rows and the targets), the channels and the distances
  // of a row; the engine itself.
  return fnWindowsBytes(lWidth, iChannels, ullDistances) + 4 * 2 * ullWidth + 4 * 2 * ullWidth +
         ullWidth * iChannels + 2 * 2 * ullWidth + sizeof(REVEALER);
}
