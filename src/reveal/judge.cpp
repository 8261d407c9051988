// Stereogram or not: whether the picture repeats across its rows better
// than chance.
//
// A stretch of a row fits some distance of the range best. Any picture fits
// some distance a little: a smooth one everywhere, a row of random values by
// chance among many distances. How well it fits by chance is measured on the
// picture itself: the same stretch against rows REVEAL_JUDGE_APART below it,
// over the same distances. A stereogram repeats within its row only (its rows
// are drawn apart), so there the fit in the row is far the better; a photo,
// a page of text or a picture whose rows are copies of one another fits as
// well across rows as along them. The picture is a stereogram when the
// stretches that fit REVEAL_JUDGE_RATIO better in the row than across rows
// make REVEAL_JUDGE_PERCENT of the textured ones.
#include <algorithm>
#include <memory>
#include <vector>

#include "reveal/parts.h"

using namespace reveal;

namespace {

// Columns of a stretch: one row high, so that rows copied from one another
// count as the one row they are.
constexpr int REVEAL_JUDGE_RUN = 16;
// Texture a stretch needs: an average step of 6 levels from pixel to pixel.
constexpr std::uint32_t REVEAL_JUDGE_TEXTURE = 6 * REVEAL_JUDGE_RUN;

// Rows of the picture judged, and of the band above them that is skipped.
std::int32_t fnJudgeFirst(std::int32_t lHeight) {
  return lHeight > REVEAL_BAND_ROWS + REVEAL_JUDGE_APART[1] ? REVEAL_BAND_ROWS : 0;
}

}  // namespace

struct REVEALJUDGE {
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  REVEALOPTIONS options;
  std::int32_t lRow = 0;
  // For each sample: its row and the two rows below it that measure chance.
  std::vector<std::int32_t> vlRows;
  std::vector<std::vector<std::uint32_t>> vvRows;
  std::uint32_t ulLow = ~0u;  // levels: the lowest and highest value kept
  std::uint32_t ulHigh = 0;
};

REVEALJUDGE* fnJudgeOpen(std::int32_t lWidth, std::int32_t lHeight, const REVEALOPTIONS& options) {
  if (lWidth < 1 || lWidth > REVEAL_MAX_WIDTH || lHeight < 1) return nullptr;
  auto* pJudge = new REVEALJUDGE;
  REVEALJUDGE& j = *pJudge;
  j.lWidth = lWidth;
  j.lHeight = lHeight;
  j.options = options;
  const std::int32_t lFirst = fnJudgeFirst(lHeight);
  // Rows apart: as far as the picture allows, at most REVEAL_JUDGE_APART.
  const std::int32_t lRoom = lHeight - lFirst;
  if (lRoom < 3) return pJudge;
  const std::int32_t lNear = std::min(REVEAL_JUDGE_APART[0], std::max(1, lRoom / 3));
  const std::int32_t lFar = std::min(REVEAL_JUDGE_APART[1], std::max(lNear + 1, 2 * lRoom / 3));
  const std::int32_t lLast = lHeight - 1 - lFar;
  const int iSamples = std::min<std::int32_t>(REVEAL_JUDGE_SAMPLES, lLast - lFirst + 1);
  for (int i = 0; i < iSamples; ++i) {
    const std::int32_t lAt = lFirst + static_cast<std::int32_t>(std::int64_t{lLast - lFirst} * i /
                                                                std::max(1, iSamples - 1));
    for (const std::int32_t lDown : {0, lNear, lFar}) j.vlRows.push_back(lAt + lDown);
  }
  j.vvRows.resize(j.vlRows.size());
  return pJudge;
}

void fnJudgeRow(REVEALJUDGE* pJudge, const std::uint32_t* alRow) {
  REVEALJUDGE& j = *pJudge;
  const std::int32_t lRow = j.lRow++;
  for (std::size_t u = 0; u < j.vlRows.size(); ++u) {
    if (j.vlRows[u] != lRow) continue;
    j.vvRows[u].assign(alRow, alRow + j.lWidth);
    const auto [itLow, itHigh] = std::minmax_element(alRow, alRow + j.lWidth);
    j.ulLow = std::min(j.ulLow, *itLow);
    j.ulHigh = std::max(j.ulHigh, *itHigh);
  }
}

namespace {

// The least sum of differences over every distance of the range of the
// stretch around each pixel of row abA against row abB, into pusBest
// (lowered only).
void fnBestFits(const std::uint8_t* abA, const std::uint8_t* abB, std::int32_t lWidth,
                int iChannels, std::uint16_t usMinD, std::uint16_t usMaxD,
                std::vector<std::uint16_t>* pvBest) {
  std::vector<std::uint16_t> vDiff(static_cast<std::size_t>(lWidth), 0);
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  for (std::int32_t lD = usMinD; lD <= usMaxD && lD < lWidth; ++lD) {
    for (std::int32_t lX = lD; lX < lWidth; ++lX) {
      std::uint32_t ul = 0;
      for (int iC = 0; iC < iChannels; ++iC) {
        const std::size_t uAt = uWidth * static_cast<std::size_t>(iC);
        ul += static_cast<std::uint32_t>(std::abs(abA[uAt + lX] - abB[uAt + lX - lD]));
      }
      vDiff[static_cast<std::size_t>(lX)] = static_cast<std::uint16_t>(ul);
    }
    // The stretch of REVEAL_JUDGE_RUN columns starting at lX - RUN / 2.
    std::uint32_t ulSum = 0;
    for (std::int32_t lX = lD; lX < lWidth; ++lX) {
      ulSum += vDiff[static_cast<std::size_t>(lX)];
      const std::int32_t lStart = lX - REVEAL_JUDGE_RUN + 1;
      if (lStart < lD) continue;
      if (lStart > lD) ulSum -= vDiff[static_cast<std::size_t>(lStart - 1)];
      auto& us = (*pvBest)[static_cast<std::size_t>(lStart + REVEAL_JUDGE_RUN / 2)];
      us = std::min<std::uint16_t>(us, static_cast<std::uint16_t>(ulSum));
    }
  }
}

}  // namespace

REVEALVERDICT fnJudgeClose(REVEALJUDGE* pJudge, const REVEALRANGE& range) {
  const std::unique_ptr<REVEALJUDGE> pOwned(pJudge);
  const REVEALJUDGE& j = *pJudge;
  REVEALVERDICT verdict;
  if (range.usMinD == 0 || range.usMaxD < range.usMinD) return verdict;
  if (j.vlRows.empty()) {
    // Too few rows to measure chance by: the range stands.
    verdict.fStereogram = true;
    return verdict;
  }
  REVEALRANGE form = range;
  if (range.ePixel == REVEAL_PIXEL_LEVEL) {
    form.ulLow = j.ulLow;
    form.ulHigh = j.ulHigh;
  }
  const PIXELFORM pixel = fnFormOf(form);
  const std::int32_t lWidth = j.lWidth;
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  std::vector<std::vector<std::uint8_t>> vvb(3,
                                             std::vector<std::uint8_t>(uWidth * pixel.iChannels));
  const std::int32_t lStart = range.usMinD + REVEAL_JUDGE_RUN / 2;  // the first centre
  for (std::size_t uSample = 0; uSample + 3 <= j.vvRows.size(); uSample += 3) {
    for (std::size_t u = 0; u < 3; ++u) {
      fnToChannels(j.vvRows[uSample + u].data(), lWidth, pixel, vvb[u].data());
    }
    std::vector<std::uint16_t> vIn(uWidth, 0xFFFF);
    std::vector<std::uint16_t> vNear(uWidth, 0xFFFF);
    std::vector<std::uint16_t> vFar(uWidth, 0xFFFF);
    fnBestFits(vvb[0].data(), vvb[0].data(), lWidth, pixel.iChannels, range.usMinD, range.usMaxD,
               &vIn);
    fnBestFits(vvb[0].data(), vvb[1].data(), lWidth, pixel.iChannels, range.usMinD, range.usMaxD,
               &vNear);
    fnBestFits(vvb[0].data(), vvb[2].data(), lWidth, pixel.iChannels, range.usMinD, range.usMaxD,
               &vFar);
    // The texture of each stretch: its steps from pixel to pixel, summed
    // from the left (vSteps[x]: the steps up to pixel x).
    std::vector<std::uint32_t> vSteps(uWidth, 0);
    for (std::int32_t lX = 1; lX < lWidth; ++lX) {
      std::uint32_t ulStep = 0;
      for (int iC = 0; iC < pixel.iChannels; ++iC) {
        const std::uint8_t* ab = vvb[0].data() + uWidth * static_cast<std::size_t>(iC);
        ulStep += static_cast<std::uint32_t>(std::abs(ab[lX] - ab[lX - 1]));
      }
      vSteps[static_cast<std::size_t>(lX)] = vSteps[static_cast<std::size_t>(lX - 1)] + ulStep;
    }
    // The stretch from lFirst on, centred on lFirst + RUN / 2.
    for (std::int32_t lFirst = lStart - REVEAL_JUDGE_RUN / 2; lFirst + REVEAL_JUDGE_RUN <= lWidth;
         ++lFirst) {
      const std::size_t uC = static_cast<std::size_t>(lFirst + REVEAL_JUDGE_RUN / 2);
      if (vIn[uC] == 0xFFFF) continue;
      const std::uint32_t ulTexture =
          vSteps[static_cast<std::size_t>(lFirst + REVEAL_JUDGE_RUN - 1)] -
          vSteps[static_cast<std::size_t>(lFirst)];
      if (ulTexture < REVEAL_JUDGE_TEXTURE) continue;
      ++verdict.llTextured;
      const std::uint32_t ulChance = std::max(vNear[uC], vFar[uC]);
      if (std::uint32_t{vIn[uC]} * REVEAL_JUDGE_RATIO < ulChance) ++verdict.llBetter;
    }
  }
  verdict.fStereogram =
      verdict.llTextured > 0 && verdict.llBetter * 100 >= verdict.llTextured * REVEAL_JUDGE_PERCENT;
  return verdict;
}
