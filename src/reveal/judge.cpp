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
#include <cstdlib>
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
// A longer distance is taken over a shorter one when it fits this many
// percent better.
constexpr std::uint64_t REVEAL_JUDGE_LONGER = 20;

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

// The sums of differences of row abA from the rows it is fitted against
// (itself along the row, and the two below it), for each stretch of
// REVEAL_JUDGE_RUN columns at each distance of a range: the least over the
// distances for each stretch, and along the row the distance taken.
struct BESTFITS {
  std::vector<std::uint16_t> vIn, vNear, vFar;  // by the stretch's centre, 0xFFFF for none
  std::vector<std::uint16_t> vAt;               // the distance taken along the row, or 0
  // Work rows: the differences at one distance, and the sum at the distance taken.
  std::vector<std::uint16_t> vDiffIn, vDiffNear, vDiffFar;
  std::vector<std::uint32_t> vAtSum;
};

// The differences, over every channel, of pixel uD + i of row abRow from
// pixel i of itself, of abNear and of abFar, for i below uCount.
void fnDiffRows(const std::uint8_t* abRow, const std::uint8_t* abNear, const std::uint8_t* abFar,
                std::size_t uWidth, int iChannels, std::size_t uD, std::size_t uCount,
                std::uint16_t* pusIn, std::uint16_t* pusNear, std::uint16_t* pusFar) {
  const auto fnDiff = [](std::uint8_t bA, std::uint8_t bB) {
    return static_cast<std::uint16_t>(bA > bB ? bA - bB : bB - bA);
  };
  if (iChannels == 1) {
    const std::uint8_t* pA = abRow + uD;
    for (std::size_t u = 0; u < uCount; ++u) {
      const std::uint8_t bA = pA[u];
      pusIn[u] = fnDiff(bA, abRow[u]);
      pusNear[u] = fnDiff(bA, abNear[u]);
      pusFar[u] = fnDiff(bA, abFar[u]);
    }
    return;
  }
  const std::uint8_t* pA0 = abRow + uD;
  const std::uint8_t* pA1 = pA0 + uWidth;
  const std::uint8_t* pA2 = pA1 + uWidth;
  const std::uint8_t* pR1 = abRow + uWidth;
  const std::uint8_t* pN1 = abNear + uWidth;
  const std::uint8_t* pF1 = abFar + uWidth;
  for (std::size_t u = 0; u < uCount; ++u) {
    const std::uint8_t b0 = pA0[u];
    const std::uint8_t b1 = pA1[u];
    const std::uint8_t b2 = pA2[u];
    pusIn[u] = static_cast<std::uint16_t>(fnDiff(b0, abRow[u]) + fnDiff(b1, pR1[u]) +
                                          fnDiff(b2, pR1[uWidth + u]));
    pusNear[u] = static_cast<std::uint16_t>(fnDiff(b0, abNear[u]) + fnDiff(b1, pN1[u]) +
                                            fnDiff(b2, pN1[uWidth + u]));
    pusFar[u] = static_cast<std::uint16_t>(fnDiff(b0, abFar[u]) + fnDiff(b1, pF1[u]) +
                                           fnDiff(b2, pF1[uWidth + u]));
  }
}

// The least sum over every distance of the range of the stretch around each
// pixel of row abRow against itself, abNear and abFar into *pFits (which
// starts with none).
void fnBestFits(const std::uint8_t* abRow, const std::uint8_t* abNear, const std::uint8_t* abFar,
                std::int32_t lWidth, int iChannels, std::uint16_t usMinD, std::uint16_t usMaxD,
                BESTFITS* pFits) {
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  BESTFITS& f = *pFits;
  f.vIn.assign(uWidth, 0xFFFF);
  f.vNear.assign(uWidth, 0xFFFF);
  f.vFar.assign(uWidth, 0xFFFF);
  f.vAt.assign(uWidth, 0);
  f.vAtSum.assign(uWidth, 0xFFFFFFFF);
  f.vDiffIn.resize(uWidth);
  f.vDiffNear.resize(uWidth);
  f.vDiffFar.resize(uWidth);
  constexpr std::size_t uRun = REVEAL_JUDGE_RUN;
  for (std::int32_t lD = usMinD; lD <= usMaxD && lD < lWidth; ++lD) {
    const auto uD = static_cast<std::size_t>(lD);
    // Pixel uD + i against pixel i, for the columns that have a partner.
    const std::size_t uCount = uWidth - uD;
    if (uCount < uRun) break;
    std::uint16_t* pIn = f.vDiffIn.data();
    std::uint16_t* pNear = f.vDiffNear.data();
    std::uint16_t* pFar = f.vDiffFar.data();
    fnDiffRows(abRow, abNear, abFar, uWidth, iChannels, uD, uCount, pIn, pNear, pFar);
    // The stretch of REVEAL_JUDGE_RUN columns from uD + uStart, centred on
    // uD + uStart + RUN / 2. A longer distance replaces the one taken only
    // when it fits REVEAL_JUDGE_LONGER better, so that a repeat's
    // multiples, which fit about as well, leave it.
    std::uint32_t ulIn = 0;
    std::uint32_t ulNear = 0;
    std::uint32_t ulFar = 0;
    for (std::size_t u = 0; u + 1 < uRun; ++u) {
      ulIn += pIn[u];
      ulNear += pNear[u];
      ulFar += pFar[u];
    }
    std::uint16_t* pusIn = f.vIn.data() + uD + uRun / 2;
    std::uint16_t* pusNear = f.vNear.data() + uD + uRun / 2;
    std::uint16_t* pusFar = f.vFar.data() + uD + uRun / 2;
    std::uint16_t* pusAt = f.vAt.data() + uD + uRun / 2;
    std::uint32_t* pulAtSum = f.vAtSum.data() + uD + uRun / 2;
    for (std::size_t uStart = 0; uStart + uRun <= uCount; ++uStart) {
      ulIn += pIn[uStart + uRun - 1];
      ulNear += pNear[uStart + uRun - 1];
      ulFar += pFar[uStart + uRun - 1];
      if (ulIn < pusIn[uStart]) pusIn[uStart] = static_cast<std::uint16_t>(ulIn);
      if (ulNear < pusNear[uStart]) pusNear[uStart] = static_cast<std::uint16_t>(ulNear);
      if (ulFar < pusFar[uStart]) pusFar[uStart] = static_cast<std::uint16_t>(ulFar);
      if (std::uint64_t{ulIn} * 100 <
          std::uint64_t{pulAtSum[uStart]} * (100 - REVEAL_JUDGE_LONGER)) {
        pulAtSum[uStart] = ulIn;
        pusAt[uStart] = static_cast<std::uint16_t>(lD);
      }
      ulIn -= pIn[uStart];
      ulNear -= pNear[uStart];
      ulFar -= pFar[uStart];
    }
  }
}

}  // namespace

namespace {

// The judge's rows as channels, three for each sample (its row and the two
// below), and how the levels are shown.
std::vector<std::vector<std::uint8_t>> fnJudgeChannels(const REVEALJUDGE& j,
                                                       const REVEALRANGE& range, PIXELFORM* pForm) {
  REVEALRANGE form = range;
  if (range.ePixel == REVEAL_PIXEL_LEVEL) {
    form.ulLow = j.ulLow;
    form.ulHigh = j.ulHigh;
  }
  *pForm = fnFormOf(form);
  const std::size_t uWidth = static_cast<std::size_t>(j.lWidth);
  std::vector<std::vector<std::uint8_t>> vvb;
  for (const auto& vRow : j.vvRows) {
    vvb.emplace_back(uWidth * static_cast<std::size_t>(pForm->iChannels));
    fnToChannels(vRow.data(), j.lWidth, *pForm, vvb.back().data());
  }
  return vvb;
}

// What the stretches of the samples show over distances usMinD to usMaxD:
// for each textured one, the distance it fits best in its row (0 where it
// fits no better than chance).
struct FITS {
  std::int64_t llTextured = 0;
  std::vector<std::uint16_t> vusBetter;  // the best distance of each that fits better than chance
};

FITS fnFits(const std::vector<std::vector<std::uint8_t>>& vvb, std::int32_t lWidth, int iChannels,
            std::uint16_t usMinD, std::uint16_t usMaxD) {
  FITS fits;
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  const std::int32_t lStart = usMinD + REVEAL_JUDGE_RUN / 2;  // the first centre
  BESTFITS best;
  for (std::size_t uSample = 0; uSample + 3 <= vvb.size(); uSample += 3) {
    const std::uint8_t* abRow = vvb[uSample].data();
    fnBestFits(abRow, vvb[uSample + 1].data(), vvb[uSample + 2].data(), lWidth, iChannels, usMinD,
               usMaxD, &best);
    const std::vector<std::uint16_t>& vIn = best.vIn;
    const std::vector<std::uint16_t>& vAt = best.vAt;
    const std::vector<std::uint16_t>& vNear = best.vNear;
    const std::vector<std::uint16_t>& vFar = best.vFar;
    // The texture of each stretch: its steps from pixel to pixel, summed
    // from the left (vSteps[x]: the steps up to pixel x).
    std::vector<std::uint32_t> vSteps(uWidth, 0);
    for (std::int32_t lX = 1; lX < lWidth; ++lX) {
      std::uint32_t ulStep = 0;
      for (int iC = 0; iC < iChannels; ++iC) {
        const std::uint8_t* ab = abRow + uWidth * static_cast<std::size_t>(iC);
        ulStep += static_cast<std::uint32_t>(std::abs(ab[lX] - ab[lX - 1]));
      }
      vSteps[static_cast<std::size_t>(lX)] = vSteps[static_cast<std::size_t>(lX - 1)] + ulStep;
    }
    // The stretch from lFirst on, centred on lFirst + RUN / 2: textured (1),
    // and fitting better than chance (2).
    std::vector<std::uint8_t> vbKind(uWidth, 0);
    for (std::int32_t lFirst = lStart - REVEAL_JUDGE_RUN / 2; lFirst + REVEAL_JUDGE_RUN <= lWidth;
         ++lFirst) {
      const std::size_t uC = static_cast<std::size_t>(lFirst + REVEAL_JUDGE_RUN / 2);
      if (vIn[uC] == 0xFFFF) continue;
      const std::uint32_t ulTexture =
          vSteps[static_cast<std::size_t>(lFirst + REVEAL_JUDGE_RUN - 1)] -
          vSteps[static_cast<std::size_t>(lFirst)];
      if (ulTexture < REVEAL_JUDGE_TEXTURE) continue;
      const std::uint32_t ulChance = std::max(vNear[uC], vFar[uC]);
      vbKind[uC] = std::uint32_t{vIn[uC]} * REVEAL_JUDGE_RATIO < ulChance ? 2 : 1;
    }
    // A stretch counts when the stretch beside it, left or right, also
    // fits better than chance at its distance or one next to it: a
    // repeat holds over a surface, a chance fit by itself.
    const auto fnAgrees = [&](std::size_t uC, std::size_t uOther) {
      return vbKind[uOther] == 2 && std::abs(int{vAt[uC]} - int{vAt[uOther]}) <= 1;
    };
    for (std::size_t uC = 0; uC < uWidth; ++uC) {
      if (vbKind[uC] == 0) continue;
      ++fits.llTextured;
      if (vbKind[uC] == 2 &&
          ((uC >= REVEAL_JUDGE_RUN && fnAgrees(uC, uC - REVEAL_JUDGE_RUN)) ||
           (uC + REVEAL_JUDGE_RUN < uWidth && fnAgrees(uC, uC + REVEAL_JUDGE_RUN)))) {
        fits.vusBetter.push_back(vAt[uC]);
      }
    }
  }
  return fits;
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
  PIXELFORM form;
  const auto vvb = fnJudgeChannels(j, range, &form);
  const FITS fits = fnFits(vvb, j.lWidth, form.iChannels, range.usMinD, range.usMaxD);
  verdict.llTextured = fits.llTextured;
  verdict.llBetter = static_cast<std::int64_t>(fits.vusBetter.size());
  verdict.fStereogram =
      verdict.llTextured > 0 && verdict.llBetter * 100 >= verdict.llTextured * REVEAL_JUDGE_PERCENT;
  return verdict;
}

namespace {

// Rows of channels made iFactor times narrower, each pixel the mean of
// iFactor.
std::vector<std::vector<std::uint8_t>> fnNarrower(const std::vector<std::vector<std::uint8_t>>& vvb,
                                                  std::int32_t lWidth, int iChannels, int iFactor) {
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  const std::size_t uNarrow = uWidth / static_cast<std::size_t>(iFactor);
  std::vector<std::vector<std::uint8_t>> vvOut;
  for (const auto& vb : vvb) {
    vvOut.emplace_back(uNarrow * static_cast<std::size_t>(iChannels));
    for (int iC = 0; iC < iChannels; ++iC) {
      const std::uint8_t* ab = vb.data() + uWidth * static_cast<std::size_t>(iC);
      std::uint8_t* abOut = vvOut.back().data() + uNarrow * static_cast<std::size_t>(iC);
      for (std::size_t uX = 0; uX < uNarrow; ++uX) {
        std::uint32_t ulSum = 0;
        for (int i = 0; i < iFactor; ++i) ulSum += ab[uX * static_cast<std::size_t>(iFactor) + i];
        abOut[uX] = static_cast<std::uint8_t>(ulSum / static_cast<std::uint32_t>(iFactor));
      }
    }
  }
  return vvOut;
}

}  // namespace

namespace {

// The factor of two of distances, usFirst to usLast, that the most
// stretches fitting better than chance take: its shortest, and their count.
std::uint32_t fnBusiestOctave(const FITS& fits, std::uint32_t ulFirst, std::uint32_t ulLast,
                              std::int64_t* pllIn, std::vector<std::int64_t>* pvllAt) {
  std::vector<std::int64_t>& vllAt = *pvllAt;
  vllAt.assign(ulLast + 2, 0);
  for (const std::uint16_t us : fits.vusBetter) ++vllAt[us];
  std::vector<std::int64_t> vllUpTo(ulLast + 2, 0);  // fits of distances below d
  for (std::uint32_t ul = 1; ul < vllUpTo.size(); ++ul)
    vllUpTo[ul] = vllUpTo[ul - 1] + vllAt[ul - 1];
  std::uint32_t ulLow = ulFirst;
  *pllIn = -1;
  for (std::uint32_t ulLo = ulFirst; ulLo <= ulLast; ++ulLo) {
    const std::uint32_t ulHi = std::min(2 * ulLo - 1, ulLast);
    const std::int64_t llIn = vllUpTo[ulHi + 1] - vllUpTo[ulLo];
    if (llIn > *pllIn) *pllIn = llIn, ulLow = ulLo;
  }
  return ulLow;
}

}  // namespace

REVEALRANGE fnJudgeRangeClose(REVEALJUDGE* pJudge, const REVEALRANGE& base,
                              REVEALVERDICT* pVerdict) {
  const std::unique_ptr<REVEALJUDGE> pOwned(pJudge);
  const REVEALJUDGE& j = *pJudge;
  REVEALRANGE range = base;
  range.usMinD = range.usMaxD = 0;
  REVEALVERDICT verdict;
  const auto fnDone = [&]() {
    if (pVerdict != nullptr) *pVerdict = verdict;
    return range;
  };
  const std::uint32_t ulHalf =
      std::min<std::uint32_t>(static_cast<std::uint32_t>(j.lWidth) / 2, 32767);
  if (j.vlRows.empty() || j.ulHigh <= j.ulLow || ulHalf < 2 * REVEAL_PROFILE_FIRST) return fnDone();
  PIXELFORM form;
  const auto vvb = fnJudgeChannels(j, base, &form);
  // Every shift up to half the width, on the rows made narrower when
  // wider than REVEAL_PROFILE_WIDTH.
  int iFactor = 1;
  while (j.lWidth / iFactor > REVEAL_PROFILE_WIDTH) iFactor *= 2;
  const auto uFactor = static_cast<std::uint32_t>(iFactor);
  std::vector<std::int64_t> vllAt;
  std::int64_t llIn = 0;
  std::uint32_t ulFirst = REVEAL_PROFILE_FIRST;
  std::uint32_t ulLast = ulHalf;
  if (iFactor > 1) {
    const auto vvNarrow = fnNarrower(vvb, j.lWidth, form.iChannels, iFactor);
    const std::int32_t lNarrow = j.lWidth / iFactor;
    const std::uint32_t ulNarrowLast = static_cast<std::uint32_t>(lNarrow) / 2;
    const std::uint32_t ulNarrowFirst = std::max<std::uint32_t>(4, REVEAL_PROFILE_FIRST / uFactor);
    if (ulNarrowLast < 2 * ulNarrowFirst) return fnDone();
    const FITS wide =
        fnFits(vvNarrow, lNarrow, form.iChannels, static_cast<std::uint16_t>(ulNarrowFirst),
               static_cast<std::uint16_t>(ulNarrowLast));
    const std::uint32_t ulLow = fnBusiestOctave(wide, ulNarrowFirst, ulNarrowLast, &llIn, &vllAt);
    if (llIn <= 0) return fnDone();
    ulFirst = std::max(REVEAL_PROFILE_FIRST, (ulLow - 1) * uFactor);
    ulLast = std::min(ulHalf, 2 * ulLow * uFactor);
  }
  const FITS fits = fnFits(vvb, j.lWidth, form.iChannels, static_cast<std::uint16_t>(ulFirst),
                           static_cast<std::uint16_t>(ulLast));
  verdict.llTextured = fits.llTextured;
  const std::uint32_t ulLow = fnBusiestOctave(fits, ulFirst, ulLast, &llIn, &vllAt);
  const std::uint32_t ulHigh = std::min(2 * ulLow - 1, ulLast);
  verdict.llBetter = llIn;
  verdict.ulRepeat = ulLow;
  verdict.fStereogram =
      verdict.llTextured > 0 && llIn * 100 >= verdict.llTextured * REVEAL_JUDGE_PERCENT;
  if (!verdict.fStereogram) return fnDone();
  // The 1st to the 99th hundredth of those, and a margin for depths too
  // rare to show in the samples (the nearer side wider), and for distances
  // between whole pixels.
  std::int64_t llSeen = 0;
  std::uint32_t ulMin = ulLow;
  std::uint32_t ulMax = ulHigh;
  for (std::uint32_t ul = ulLow; ul <= ulHigh; ++ul) {
    llSeen += vllAt[ul];
    if (llSeen * 100 < llIn * REVEAL_RANGE_TAIL) ulMin = ul + 1;
    if (llSeen * 100 <= llIn * (100 - REVEAL_RANGE_TAIL)) ulMax = ul + 1;
  }
  ulMax = std::min(std::max(ulMax, ulMin), ulHigh);
  const std::uint32_t ulNearer = 1 + (ulMax - ulMin) / 8;
  const std::uint32_t ulFarther = 1 + (ulMax - ulMin) / 16;
  range.usMinD = static_cast<std::uint16_t>(ulMin > ulNearer ? ulMin - ulNearer : 1);
  range.usMaxD = static_cast<std::uint16_t>(
      std::min<std::uint32_t>(ulMax + ulFarther, static_cast<std::uint32_t>(j.lWidth) - 1));
  return fnDone();
}
