// The survey: the range of distances a picture holds.
//
// With depthdot's band the marks give the ground's distance exactly.
// Without it the picture's own self-similarity over shifts is measured on
// a few rows: the mean difference of a pixel from the one s to its left
// dips where the picture repeats, at the far plane's distance and at its
// multiples; the fundamental of the deepest dip is taken. Then blocks of
// rows spread over the picture are revealed over a wide span around that
// distance, and the distances their pixels clearly take make the range.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "reveal/parts.h"

using namespace reveal;

namespace {

constexpr int REVEAL_BLOCKS = 8;       // blocks of rows the survey reveals
constexpr int REVEAL_BLOCK_ROWS = 24;  // rows of a block
// Work of the self-similarity profile, in pixel comparisons.
constexpr std::uint64_t REVEAL_PROFILE_WORK = std::uint64_t{1} << 28;
constexpr int REVEAL_PROFILE_ROWS = 24;
// A dip must fall this far below the higher ground on both sides of it.
constexpr double REVEAL_DIP_MIN = 0.12;
// Pixels of the blocks that must take a distance clearly, in percent.
constexpr int REVEAL_CLEAR_PERCENT = 5;

}  // namespace

struct REVEALSURVEY {
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  REVEALOPTIONS options;
  std::int32_t lRow = 0;
  std::int32_t lFirst = 0;          // first row after the band (when there is room for it)
  std::int32_t lSeperation = 0;     // from the marks
  std::vector<std::uint32_t> vTop;  // the band rows, for the marks
  std::uint32_t ulLow = 0xFFFFFFFF;
  std::uint32_t ulHigh = 0;
  std::vector<std::int32_t> vlStarts;     // first row of each block
  std::vector<std::uint32_t> vBlockRows;  // their rows, in order
  std::int32_t lKept = 0;
};

namespace {

bool fnKeepsRow(const REVEALSURVEY& s, std::int32_t lRow) {
  for (const std::int32_t lStart : s.vlStarts) {
    if (lRow >= lStart && lRow < lStart + REVEAL_BLOCK_ROWS) return true;
  }
  return false;
}

// The blocks' rows as channels, in order.
std::vector<std::uint8_t> fnBlockChannels(const REVEALSURVEY& s, const PIXELFORM& form) {
  const std::size_t uRow = static_cast<std::size_t>(s.lWidth) * form.iChannels;
  std::vector<std::uint8_t> vb(uRow * static_cast<std::size_t>(s.lKept));
  for (std::int32_t lI = 0; lI < s.lKept; ++lI) {
    fnToChannels(&s.vBlockRows[static_cast<std::size_t>(lI) * s.lWidth], s.lWidth, form,
                 &vb[lI * uRow]);
  }
  return vb;
}

// The mean difference of a pixel from the one s to its left, for s up to
// ulLast, over some of the rows.
std::vector<double> fnProfile(const REVEALSURVEY& s, const std::vector<std::uint8_t>& vb,
                              int iChannels, std::uint32_t ulLast) {
  const std::int32_t lWidth = s.lWidth;
  const std::size_t uRow = static_cast<std::size_t>(lWidth) * iChannels;
  const std::uint64_t ullPerRow = std::uint64_t{static_cast<std::uint32_t>(lWidth)} * ulLast;
  const std::int32_t lRows = static_cast<std::int32_t>(std::clamp<std::uint64_t>(
      REVEAL_PROFILE_WORK / std::max<std::uint64_t>(ullPerRow, 1), 4, REVEAL_PROFILE_ROWS));
  const std::int32_t lStep = std::max<std::int32_t>(1, s.lKept / lRows);
  std::vector<double> vd(ulLast + 1, 0);
  std::vector<std::uint64_t> vSums(ulLast + 1, 0);
  std::int64_t llRows = 0;
  for (std::int32_t lI = 0; lI < s.lKept; lI += lStep) {
    const std::uint8_t* pRow = &vb[lI * uRow];
    ++llRows;
    for (std::uint32_t ulD = 1; ulD <= ulLast; ++ulD) {
      const auto lD = static_cast<std::int32_t>(ulD);
      std::uint32_t ulSum = 0;
      if (iChannels == 1) {
        for (std::int32_t lX = lD; lX < lWidth; ++lX) {
          ulSum += static_cast<std::uint32_t>(std::abs(int{pRow[lX]} - int{pRow[lX - lD]}));
        }
      } else {
        const std::uint8_t* pG = pRow + lWidth;
        const std::uint8_t* pB = pG + lWidth;
        for (std::int32_t lX = lD; lX < lWidth; ++lX) {
          const int iCost = std::abs(int{pRow[lX]} - int{pRow[lX - lD]}) +
                            std::abs(int{pG[lX]} - int{pG[lX - lD]}) +
                            std::abs(int{pB[lX]} - int{pB[lX - lD]});
          ulSum += static_cast<std::uint32_t>(std::min(iCost, 255));
        }
      }
      vSums[ulD] += ulSum;
    }
  }
  for (std::uint32_t ulD = 1; ulD <= ulLast; ++ulD) {
    vd[ulD] = static_cast<double>(vSums[ulD]) / static_cast<double>(llRows * (lWidth - ulD));
  }
  return vd;
}

// The fundamental of the deepest dip of the profile, or 0 when none is clear.
std::uint32_t fnFundamental(const std::vector<double>& vd) {
  const auto lLast = static_cast<std::int32_t>(vd.size()) - 1;
  std::vector<double> vDepth(vd.size(), 0);
  std::int32_t lDeepest = 0;
  for (std::int32_t lD = 3; lD < lLast; ++lD) {
    const std::int32_t lReach = std::max(2, lD / 8);
    double dLeft = 0;
    double dRight = 0;
    bool fMin = true;
    for (std::int32_t lT = std::max(2, lD - lReach); lT < lD && fMin; ++lT) {
      dLeft = std::max(dLeft, vd[lT]);
      fMin = vd[lT] > vd[lD];
    }
    for (std::int32_t lT = lD + 1; lT <= std::min(lLast, lD + lReach) && fMin; ++lT) {
      dRight = std::max(dRight, vd[lT]);
      fMin = vd[lT] >= vd[lD];
    }
    const double dGround = std::min(dLeft, dRight);
    if (!fMin || dGround <= 0) continue;
    vDepth[lD] = (dGround - vd[lD]) / dGround;
    if (vDepth[lD] >= REVEAL_DIP_MIN && (lDeepest == 0 || vDepth[lD] > vDepth[lDeepest])) {
      lDeepest = lD;
    }
  }
  if (std::getenv("REVEAL_DEBUG")) std::fprintf(stderr, "deepest %d depth %.3f\n", lDeepest, vDepth[lDeepest]);
  if (lDeepest == 0) return 0;
  // A picture that repeats at D repeats at 2 D and 3 D: the shortest dip of
  // which the deepest is a multiple, when it is nearly as deep.
  for (std::int32_t lD = 3; lD < lDeepest; ++lD) {
    if (vDepth[lD] < std::max(REVEAL_DIP_MIN, 0.7 * vDepth[lDeepest])) continue;
    const double dParts = static_cast<double>(lDeepest) / lD;
    const double dNearest = std::round(dParts);
    if (dNearest >= 2 && dNearest <= 3 && std::abs(dParts - dNearest) * lD <= 1.5) {
      return static_cast<std::uint32_t>(lD);
    }
  }
  return static_cast<std::uint32_t>(lDeepest);
}

// Counts the distances the blocks' pixels clearly take over usFirst to
// usLast; returns the pixels looked at.
std::int64_t fnCountBlocks(const REVEALSURVEY& s, const std::vector<std::uint8_t>& vb,
                           int iChannels, std::uint16_t usFirst, std::uint16_t usLast,
                           std::vector<std::uint32_t>* pvCounts) {
  const std::size_t uRow = static_cast<std::size_t>(s.lWidth) * iChannels;
  pvCounts->assign(std::size_t{usLast} + 1, 0);
  WINDOWS w;
  CHOICE choice;
  std::vector<std::uint16_t> vusD(static_cast<std::size_t>(s.lWidth));
  std::int64_t llLooked = 0;
  std::int32_t lI = 0;
  for (std::size_t uBlock = 0; uBlock < s.vlStarts.size(); ++uBlock) {
    const std::int32_t lRows =
        std::min<std::int32_t>(REVEAL_BLOCK_ROWS, s.lHeight - s.vlStarts[uBlock]);
    fnWindowsOpen(&w, s.lWidth, iChannels, usFirst, usLast);
    // Only the rows whose whole window lies in the block (all of them for
    // a block shorter than a window).
    const bool fShort = lRows < REVEAL_WINDOW;
    for (std::int32_t lR = 0; lR < lRows + REVEAL_HALF; ++lR) {
      fnWindowsRow(&w, lR < lRows ? &vb[(lI + lR) * uRow] : nullptr);
      const std::int32_t lCentre = lR - REVEAL_HALF;
      if (lCentre < 0 || (!fShort && (lCentre < REVEAL_HALF || lCentre >= lRows - REVEAL_HALF))) {
        continue;
      }
      fnChoose(w, &choice, vusD.data());
      llLooked += s.lWidth;
      for (const std::uint16_t usD : vusD) {
        if (usD != 0) ++(*pvCounts)[usD];
      }
    }
    lI += lRows;
  }
  return llLooked;
}

// Widens the span of levels to the values given.
void fnSpan(REVEALSURVEY* pSurvey, const std::uint32_t* alValues, std::size_t uCount) {
  if (pSurvey->options.ePixel != REVEAL_PIXEL_LEVEL) return;
  std::uint32_t ulLow = pSurvey->ulLow;
  std::uint32_t ulHigh = pSurvey->ulHigh;
  for (std::size_t u = 0; u < uCount; ++u) {
    ulLow = std::min(ulLow, alValues[u]);
    ulHigh = std::max(ulHigh, alValues[u]);
  }
  pSurvey->ulLow = ulLow;
  pSurvey->ulHigh = ulHigh;
}

}  // namespace

REVEALSURVEY* fnSurveyOpen(std::int32_t lWidth, std::int32_t lHeight,
                           const REVEALOPTIONS& options) {
  if (lWidth < 1 || lWidth > REVEAL_MAX_WIDTH || lHeight < 1) return nullptr;
  auto* pSurvey = new REVEALSURVEY;
  REVEALSURVEY& s = *pSurvey;
  s.lWidth = lWidth;
  s.lHeight = lHeight;
  s.options = options;
  s.lFirst = lHeight >= REVEAL_BAND_ROWS + REVEAL_WINDOW ? REVEAL_BAND_ROWS : 0;
  const std::int32_t lAvailable = lHeight - s.lFirst;
  if (lAvailable <= REVEAL_BLOCKS * REVEAL_BLOCK_ROWS) {
    for (std::int32_t lStart = s.lFirst; lStart < lHeight; lStart += REVEAL_BLOCK_ROWS) {
      s.vlStarts.push_back(lStart);
    }
  } else {
    for (int iBlock = 0; iBlock < REVEAL_BLOCKS; ++iBlock) {
      s.vlStarts.push_back(s.lFirst + static_cast<std::int32_t>(
                                          std::int64_t{lAvailable - REVEAL_BLOCK_ROWS} * iBlock /
                                          (REVEAL_BLOCKS - 1)));
    }
  }
  return pSurvey;
}

void fnSurveyRow(REVEALSURVEY* pSurvey, const std::uint32_t* alRow) {
  REVEALSURVEY& s = *pSurvey;
  const std::int32_t lRow = s.lRow++;
  if (lRow >= s.lHeight) return;
  if (s.lFirst > 0 && lRow < REVEAL_BAND_ROWS) {
    s.vTop.insert(s.vTop.end(), alRow, alRow + s.lWidth);
    if (lRow < REVEAL_BAND_ROWS - 1) return;
    s.lSeperation = fnFindMarks(s.vTop, s.lWidth);
    // Without the band these rows are levels like any other.
    if (s.lSeperation == 0) fnSpan(&s, s.vTop.data(), s.vTop.size());
    s.vTop.clear();
    s.vTop.shrink_to_fit();
    return;
  }
  fnSpan(&s, alRow, static_cast<std::size_t>(s.lWidth));
  if (fnKeepsRow(s, lRow)) {
    s.vBlockRows.insert(s.vBlockRows.end(), alRow, alRow + s.lWidth);
    ++s.lKept;
  }
}

REVEALRANGE fnSurveyClose(REVEALSURVEY* pSurvey) {
  REVEALSURVEY& s = *pSurvey;
  REVEALRANGE range{0, 0, 0, 0};
  range.ePixel = s.options.ePixel;
  range.fCrossEyed = s.options.fCrossEyed;
  if (s.lSeperation > 0) {
    range.lBandRows = REVEAL_BAND_ROWS;
    range.lSeperation = s.lSeperation;
  }
  if (s.options.ePixel == REVEAL_PIXEL_LEVEL && s.ulHigh >= s.ulLow) {
    range.ulLow = s.ulLow;
    range.ulHigh = s.ulHigh;
  }
  const bool fUniform = s.options.ePixel == REVEAL_PIXEL_LEVEL && s.ulHigh <= s.ulLow;
  const std::int32_t lWidth = s.lWidth;
  if (fUniform || s.lKept == 0 || lWidth < 8) {
    delete pSurvey;
    return range;
  }
  const PIXELFORM form = fnFormOf(range);
  const std::vector<std::uint8_t> vb = fnBlockChannels(s, form);

  // The span the blocks are revealed over.
  std::uint32_t ulFirst = 0;
  std::uint32_t ulLast = 0;
  std::uint32_t ulGround = 0;
  if (s.lSeperation > 0) {
    // The marks stand one base separation apart; colour 0 repeats one column
    // farther, and no depth offset exceeds the separation.
    ulGround = static_cast<std::uint32_t>(s.lSeperation) + 1;
    ulFirst = 2;
    ulLast = std::min<std::uint32_t>(2 * s.lSeperation + 1, lWidth - 1);
  } else {
    const std::uint32_t ulCap = std::min<std::uint32_t>(lWidth / 2, 65535);
    const std::uint32_t ulFar = fnFundamental(fnProfile(s, vb, form.iChannels, ulCap));
    if (ulFar != 0) {
      ulFirst = std::max<std::uint32_t>(2, ulFar / 4);
      ulLast = std::min<std::uint32_t>(ulCap, 2 * ulFar);
    }
  }
  if (ulFirst == 0 || ulFirst > ulLast) {
    delete pSurvey;
    return range;
  }
  std::vector<std::uint32_t> vCounts;
  const std::int64_t llLooked =
      fnCountBlocks(s, vb, form.iChannels, static_cast<std::uint16_t>(ulFirst),
                    static_cast<std::uint16_t>(ulLast), &vCounts);
  delete pSurvey;
  std::int64_t llClear = 0;
  for (const std::uint32_t ulCount : vCounts) llClear += ulCount;
  if (std::getenv("REVEAL_DEBUG")) std::fprintf(stderr, "span %u..%u clear %lld of %lld\n", ulFirst, ulLast, (long long)llClear, (long long)llLooked);
  if (llClear * 100 < llLooked * REVEAL_CLEAR_PERCENT) return range;
  if (std::getenv("REVEAL_DEBUG")) { for (std::uint32_t u = 0; u < vCounts.size(); ++u) if (vCounts[u]) std::fprintf(stderr, " %u:%u", u, vCounts[u]); std::fprintf(stderr, "\n"); }
  // A distance counts when more pixels take it than chance, or the sums
  // and multiples of distances near depth edges, would give.
  const std::int64_t llEnough = 2 + llClear / 200;
  std::uint32_t ulMin = 0;
  std::uint32_t ulMax = 0;
  for (std::uint32_t ulD = 1; ulD < vCounts.size(); ++ulD) {
    if (vCounts[ulD] < llEnough) continue;
    if (ulMin == 0) ulMin = ulD;
    ulMax = ulD;
  }
  if (ulMin == 0) return range;
  // A margin for depths too rare to show in the blocks, and for distances
  // between whole pixels; with the marks, none past the ground.
  const std::uint32_t ulMargin = 1 + (ulMax - ulMin) / 16;
  ulMin = ulMin > ulFirst + ulMargin ? ulMin - ulMargin : ulFirst;
  ulMax = std::min(ulMax + ulMargin, ulLast);
  if (ulGround != 0) {
    if (ulMax <= ulGround + ulMargin) ulMax = std::max(ulMin, std::min(ulMax, ulGround));
    if (ulMin + ulMargin >= ulGround) ulMin = std::min(ulMax, std::max(ulMin, ulGround));
  }
  range.usMinD = static_cast<std::uint16_t>(ulMin);
  range.usMaxD = static_cast<std::uint16_t>(ulMax);
  return range;
}
