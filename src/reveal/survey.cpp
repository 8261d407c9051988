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
#include <cstdlib>
#include <memory>

#include "reveal/parts.h"
#include "reveal/tally.h"
#include "reveal/workers.h"

using namespace reveal;

namespace {

constexpr int REVEAL_BLOCKS = 8;       // blocks of rows the survey reveals
constexpr int REVEAL_BLOCK_ROWS = 24;  // rows of a block
// The longest distance the survey looks for without the marks (the work
// of that pass grows with the width times this, its memory with a tile's
// columns times this: tally.h).
constexpr std::uint32_t REVEAL_WIDEST = 1024;
// Rows the survey over every distance counts.
constexpr std::int32_t REVEAL_SURVEY_ROWS = 6;
// Pixels of the blocks that must take a distance clearly, in percent.
constexpr int REVEAL_CLEAR_PERCENT = 5;
// Without the marks, of those the share one distance (within one) must
// take: a stereogram's far plane, a depth of it, holds many pixels.
constexpr int REVEAL_PEAK_PERCENT = 12;
// ... and the span around it most of them.
constexpr int REVEAL_CLUSTER_PERCENT = 60;
// Without the marks, the share of the textured windows (right of the
// shortest distance) that must take a distance of the span or a multiple
// clearly over every block: 77 to 96 % on stereograms as JPEG or rescaled,
// 52 to 53 % on pamstereogram's colour stereogram of letters above vertical
// bands of depth (pairs across two bands fit no one distance); 12 to 49 % on
// pages of text, the most with letters of 22 to 28 pixels.
constexpr int REVEAL_COVER_PERCENT = 50;
// Without the marks, the share of the windows looked at that must have
// texture: a stereogram's dots fill its frame (99 to 100 % on stereograms as
// JPEG or rescaled); pages of letters of 18 to 48 pixels leave much of it
// blank (24 to 76 %), and the stems of large letters repeat a few pixels
// apart over as much as 70 % of their texture.
constexpr int REVEAL_TEXTURED_PERCENT = 85;
// Without the marks, the span above the commonest distance passes gaps of
// at most this part of it.
constexpr std::size_t REVEAL_GAP_PARTS = 4;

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
  std::int32_t lKept = 0;                 // rows kept in all
  std::vector<std::int32_t> vlKeptRows;   // rows kept in each block
  REVEALJUDGEPTR pJudge;                  // without the marks: the range and the verdict
};

namespace {

// The block that keeps row lRow (blocks do not overlap), or -1.
int fnBlockOf(const REVEALSURVEY& s, std::int32_t lRow) {
  for (std::size_t uBlock = 0; uBlock < s.vlStarts.size(); ++uBlock) {
    const std::int32_t lStart = s.vlStarts[uBlock];
    if (lRow >= lStart && lRow < lStart + REVEAL_BLOCK_ROWS) return static_cast<int>(uBlock);
  }
  return -1;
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

// Which blocks are counted, and how.
struct BLOCKS {
  std::size_t uFirst = 0;                  // first block
  std::size_t uCount = 0;                  // blocks
  std::int32_t lRows = REVEAL_BLOCK_ROWS;  // rows of each used
  bool fWide = false;                      // the span holds every distance: many multiples
  bool fWhole = false;                     // depthdot's marks found: whole distances
};

// Counts the distances from usCountFrom on that the pixels of the blocks
// clearly take over usFirst to usLast (fnChoose's clear fits, windows
// across columns only); returns the pixels looked at. Each block is
// counted a tile of columns at a time (tally.h), the tiles of every block
// shared among the threads; the counts are added up, in any order alike.
std::int64_t fnCountBlocks(const REVEALSURVEY& s, const std::vector<std::uint8_t>& vb,
                           int iChannels, std::uint16_t usFirst, std::uint16_t usLast,
                           std::uint16_t usCountFrom, const BLOCKS& blocks,
                           std::vector<std::uint32_t>* pvCounts,
                           std::vector<std::uint32_t>* pvTextured, WORKERS* pWorkers) {
  const std::size_t uRow = static_cast<std::size_t>(s.lWidth) * iChannels;
  std::vector<const std::uint8_t*> vpRows;
  std::vector<std::int32_t> vlRows;
  std::int32_t lI = 0;
  for (std::size_t uBlock = 0; uBlock < std::min(blocks.uFirst + blocks.uCount, s.vlStarts.size());
       ++uBlock) {
    // A picture that ended early has fewer rows in its blocks, or none.
    const std::int32_t lRows = std::min(s.vlKeptRows[uBlock], blocks.lRows);
    if (uBlock >= blocks.uFirst && lRows > 0) {
      vpRows.push_back(&vb[static_cast<std::size_t>(lI) * uRow]);
      vlRows.push_back(lRows);
    }
    lI += s.vlKeptRows[uBlock];
  }
  TALLYSPAN span;
  span.usFirst = usFirst;
  span.usLast = usLast;
  span.usCountFrom = usCountFrom;
  span.fWide = blocks.fWide;
  span.fWhole = blocks.fWhole;
  const std::int32_t lTile = fnTallyTileWidth(span, s.lWidth);
  const std::size_t uTiles = static_cast<std::size_t>((s.lWidth + lTile - 1) / lTile);
  TALLY empty;
  empty.vCounts.assign(std::size_t{usLast} + 1, 0);
  empty.vTextured.assign(static_cast<std::size_t>(s.lWidth), 0);
  const std::size_t uThreads = static_cast<std::size_t>(pWorkers->fnThreads());
  std::vector<TALLY> vTallies(uThreads, empty);
  std::vector<TALLYSCRATCH> vScratch(uThreads);
  pWorkers->fnRun(vpRows.size() * uTiles, [&](std::size_t uPart, int iThread) {
    const std::size_t uBlock = uPart / uTiles;
    const std::size_t uTile = uPart % uTiles;
    const auto lX0 = static_cast<std::int32_t>(std::int64_t{s.lWidth} * uTile / uTiles);
    const auto lX1 = static_cast<std::int32_t>(std::int64_t{s.lWidth} * (uTile + 1) / uTiles);
    const auto uThread = static_cast<std::size_t>(iThread);
    fnTallyTile(vpRows[uBlock], vlRows[uBlock], s.lWidth, iChannels, span, lX0, lX1,
                &vScratch[uThread], &vTallies[uThread]);
  });
  *pvCounts = empty.vCounts;
  *pvTextured = empty.vTextured;
  std::int64_t llLooked = 0;
  for (const TALLY& tally : vTallies) {
    for (std::size_t u = 0; u < tally.vCounts.size(); ++u) (*pvCounts)[u] += tally.vCounts[u];
    for (std::size_t u = 0; u < tally.vTextured.size(); ++u) {
      (*pvTextured)[u] += tally.vTextured[u];
    }
    llLooked += tally.llLooked;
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

// How near a multiple of a part a distance must lie.
enum MULTIPLESLACK {
  MULTIPLE_EXACT,  // exactly
  MULTIPLE_PIXEL,  // within a pixel
  MULTIPLE_LOOSE,  // within half a pixel a part for longer multiples
};

// Whether distance uD is a multiple (2 to uMost times, as near as eSlack
// says) of a distance that counts: a picture that repeats at D repeats at
// its multiples, and JPEG's blocks of 8 at multiples of theirs. With
// pvCounts, only of a distance at least ullSixteenths / 16 times as
// common: a depth twice another is a depth.
bool fnIsMultiple(const std::vector<bool>& vfCounts, std::size_t uD, std::size_t uMost,
                  MULTIPLESLACK eSlack, const std::vector<std::uint32_t>* pvCounts = nullptr,
                  std::uint64_t ullSixteenths = 8) {
  for (std::size_t uParts = 2; uParts <= uMost; ++uParts) {
    const std::size_t uCentre = (uD + uParts / 2) / uParts;
    const std::size_t uSlack = eSlack == MULTIPLE_LOOSE   ? (uParts + 1) / 2
                               : eSlack == MULTIPLE_PIXEL ? 1
                                                          : 0;
    for (std::size_t uPart = std::max<std::size_t>(uCentre, 2) - 1; uPart <= uCentre + 1; ++uPart) {
      const std::size_t uMultiple = uPart * uParts;
      const std::size_t uOff = uMultiple > uD ? uMultiple - uD : uD - uMultiple;
      if (uPart < uD && uPart < vfCounts.size() && vfCounts[uPart] && uOff <= uSlack &&
          (pvCounts == nullptr ||
           ullSixteenths * (*pvCounts)[uD] <= 16 * std::uint64_t{(*pvCounts)[uPart]})) {
        return true;
      }
    }
  }
  return false;
}

// Whether odd distance uD is twice a distance between the whole ones on
// either side of its half (a picture scaled by a half repeats exactly at
// 2 x 9.5 = 19; one of the halves may be taken by no pixel, which all took
// the double), told from a depth of its own by its neighbours: the depths
// of a stereogram's levels lie side by side, such doubles alone.
bool fnIsDoubledHalf(const std::vector<bool>& vfCounts, const std::vector<std::uint32_t>& vCounts,
                     std::size_t uD) {
  if (uD % 2 == 0 || uD < 5 || (!vfCounts[uD / 2] && !vfCounts[uD / 2 + 1])) return false;
  const std::uint64_t ullBeside =
      std::max<std::uint64_t>(vCounts[uD - 1], uD + 1 < vCounts.size() ? vCounts[uD + 1] : 0);
  return 2 * ullBeside < vCounts[uD];
}

// A distance counts when more pixels take it than chance, or the sums of
// distances near depth edges, would give.
std::vector<bool> fnCounting(const std::vector<std::uint32_t>& vCounts, std::int64_t llClear) {
  const std::int64_t llEnough = 2 + llClear / 200;
  std::vector<bool> vfCounts(vCounts.size(), false);
  for (std::size_t uD = 1; uD < vCounts.size(); ++uD) vfCounts[uD] = vCounts[uD] >= llEnough;
  return vfCounts;
}

// The counts with the pixels of each doubled half-pixel distance shared
// between its two halves, which they stand for (fFold; else as they are).
std::vector<std::uint32_t> fnFoldDoubledHalves(const std::vector<std::uint32_t>& vSeen,
                                               bool fFold) {
  std::vector<std::uint32_t> vCounts = vSeen;
  if (!fFold) return vCounts;
  std::int64_t llClear = 0;
  for (std::size_t uD = 1; uD < vSeen.size(); ++uD) llClear += vSeen[uD];
  const std::vector<bool> vfSeen = fnCounting(vSeen, llClear);
  for (std::size_t uD = 5; uD < vSeen.size(); uD += 2) {
    if (!fnIsDoubledHalf(vfSeen, vSeen, uD)) continue;
    vCounts[uD / 2] += vSeen[uD] / 2;
    vCounts[uD / 2 + 1] += vSeen[uD] - vSeen[uD] / 2;
    vCounts[uD] = 0;
  }
  return vCounts;
}

// A span wider than a factor of two (ulMax > 2 ulMin) narrowed to one: the
// distances below half the farthest go, or those past twice the nearest,
// whichever hold fewer pixels; in the second case the farthest is the
// longest distance left that more pixels take than chance would give.
void fnNarrowSpan(const std::vector<std::uint32_t>& vCounts, std::uint32_t* pulMin,
                  std::uint32_t* pulMax) {
  const std::uint32_t ulMin = *pulMin;
  const std::uint32_t ulMax = *pulMax;
  std::int64_t llClear = 0;
  std::int64_t llNear = 0;
  std::int64_t llFar = 0;
  for (std::size_t uD = 1; uD < vCounts.size(); ++uD) {
    llClear += vCounts[uD];
    if (uD >= ulMin && 2 * uD < ulMax) llNear += vCounts[uD];
    if (uD > 2 * ulMin && uD <= ulMax) llFar += vCounts[uD];
  }
  if (llNear <= llFar) {
    *pulMin = ulMax / 2;
    return;
  }
  const std::vector<bool> vfCounts = fnCounting(vCounts, llClear);
  std::uint32_t ulFar = ulMin;
  for (std::uint32_t ulD = ulMin; ulD <= 2 * ulMin && ulD < vCounts.size(); ++ulD) {
    if (vfCounts[ulD]) ulFar = ulD;
  }
  *pulMax = ulFar;
}

// The span of the distances the blocks' pixels take clearly, from their
// counts: around the commonest distance, above it up to gaps of a quarter
// of it, below it down to half of it, leaving out multiples (with the
// marks, ulGround: every distance that counts on the ground's side, and
// the ground). False when too few pixels take a distance, or without the
// marks when none stands out, or (pvTextured: the textured windows of each
// column) when too little of the picture has texture or the span's
// distances cover too little of it.
bool fnSpanOf(const std::vector<std::uint32_t>& vSeen, std::int64_t llLooked,
              const std::vector<std::uint32_t>* pvTextured, std::uint32_t ulGround,
              std::uint32_t* pulMin, std::uint32_t* pulMax) {
  std::vector<std::uint32_t> vCounts = fnFoldDoubledHalves(vSeen, ulGround == 0);
  // Without the marks, over the span the reveal chose among (not every
  // distance), a multiple is one only where it is much rarer than its part:
  // each pixel took its fundamental already.
  const bool fChosen = ulGround == 0 && pvTextured != nullptr;
  const std::uint64_t ullSixteenths = fChosen ? 64 : 8;
  // The commonest distance is an exact multiple only of a part at least a
  // sixteenth as common: ten windows of chance at 16 do not make 82 with
  // 1206 a multiple, JPEG's 816 with 12782 is one of 102 with 1816. It is
  // a multiple within a pixel or so only of a part at least as common:
  // rescaled by 5/4, a ground at 41.25 and a shape at 31.25 repeat at their
  // difference, 10, too, which is no fundamental of 41 (with 1018 pixels
  // against 452) and 31.
  const std::uint64_t ullPeakSixteenths = fChosen ? 64 : 1;
  const std::uint64_t ullPeakNearSixteenths = std::max<std::uint64_t>(ullPeakSixteenths, 16);
  std::int64_t llClear = 0;
  for (std::size_t uD = 1; uD < vCounts.size(); ++uD) llClear += vCounts[uD];
  if (llClear * 100 < llLooked * REVEAL_CLEAR_PERCENT) return false;
  const std::vector<bool> vfCounts = fnCounting(vCounts, llClear);
  const auto fnIsPeakMultiple = [&](std::size_t uD) {
    return fnIsMultiple(vfCounts, uD, 8, MULTIPLE_EXACT, &vCounts, ullPeakSixteenths) ||
           fnIsMultiple(vfCounts, uD, 8, MULTIPLE_LOOSE, &vCounts, ullPeakNearSixteenths);
  };
  // The commonest distance (with those beside it) of those that are not
  // multiples of others.
  std::int64_t llPeak = 0;
  std::size_t uPeak = 0;
  for (std::size_t uD = 1; uD < vCounts.size(); ++uD) {
    const std::int64_t llNear = std::int64_t{vCounts[uD - 1]} + vCounts[uD] +
                                (uD + 1 < vCounts.size() ? vCounts[uD + 1] : 0);
    if (llNear > llPeak && !fnIsPeakMultiple(uD) && !fnIsDoubledHalf(vfCounts, vCounts, uD)) {
      llPeak = llNear;
      uPeak = uD;
    }
  }
  if (ulGround == 0 && llPeak * 100 < llClear * REVEAL_PEAK_PERCENT) return false;
  if (ulGround != 0) uPeak = ulGround;
  const std::size_t uGap =
      ulGround != 0 ? vCounts.size() : std::max<std::size_t>(3, uPeak / REVEAL_GAP_PARTS);
  std::size_t uMin = uPeak;
  std::size_t uMax = uPeak;
  const auto fnDepth = [&](std::size_t uD) {
    return vfCounts[uD] &&
           !fnIsMultiple(vfCounts, uD, 4, MULTIPLE_PIXEL, &vCounts, ullSixteenths) &&
           !(fChosen && fnIsDoubledHalf(vfCounts, vCounts, uD));
  };
  // Without the marks the nearer depths reach down to half the commonest
  // distance, whatever the gaps: a few shapes at random depths may stand
  // further apart than a quarter of it.
  const auto fnNearEnough = [&](std::size_t uD) {
    return ulGround == 0 ? 2 * uD >= uPeak : uD + uGap >= uMin;
  };
  for (std::size_t uD = uPeak; uD-- > 1 && fnNearEnough(uD);) {
    if (fnDepth(uD)) uMin = uD;
  }
  for (std::size_t uD = uPeak + 1; uD < vCounts.size() && uD <= uMax + uGap; ++uD) {
    if (fnDepth(uD)) uMax = uD;
  }
  *pulMin = static_cast<std::uint32_t>(uMin);
  *pulMax = static_cast<std::uint32_t>(uMax);
  // A stereogram's depths, and their multiples, hold most of what fits
  // clearly; text in a fixed pitch, say, repeats at many multiples of a
  // shorter distance instead. The multiples are of distances a quarter
  // either side of the span too: a depth between whole pixels (16.5 in a
  // picture scaled by 3/4) shows mostly at its multiples (33).
  std::vector<bool> vfSpan(vCounts.size(), false);
  for (std::size_t uD = uMin - uMin / 4; uD <= std::min(uMax + uMax / 4, vCounts.size() - 1);
       ++uD) {
    vfSpan[uD] = true;
  }
  std::int64_t llIn = 0;
  for (std::size_t uD = 1; uD < vCounts.size(); ++uD) {
    const bool fIn =
        (uD >= uMin && uD <= uMax) || (vfCounts[uD] && fnIsMultiple(vfSpan, uD, 8, MULTIPLE_LOOSE));
    if (fIn) llIn += vCounts[uD];
  }
  if (pvTextured != nullptr) {
    // A stereogram has texture all over and repeats over nearly all of it;
    // text repeats only where the same letters happen to stand a distance
    // apart.
    std::int64_t llAllTextured = 0;
    for (const std::uint32_t ulTextured : *pvTextured) llAllTextured += ulTextured;
    if (llAllTextured * 100 < llLooked * REVEAL_TEXTURED_PERCENT) return false;
    std::int64_t llTextured = 0;
    for (std::size_t uX = uMin + REVEAL_HALF - REVEAL_SHIFT; uX < pvTextured->size(); ++uX) {
      llTextured += (*pvTextured)[uX];
    }
    if (llIn * 100 < llTextured * REVEAL_COVER_PERCENT) return false;
  }
  return ulGround != 0 || llIn * 100 >= llClear * REVEAL_CLUSTER_PERCENT;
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
      s.vlStarts.push_back(s.lFirst +
                           static_cast<std::int32_t>(std::int64_t{lAvailable - REVEAL_BLOCK_ROWS} *
                                                     iBlock / (REVEAL_BLOCKS - 1)));
    }
  }
  s.vlKeptRows.assign(s.vlStarts.size(), 0);
  s.pJudge.reset(fnJudgeOpen(lWidth, lHeight, options));
  return pSurvey;
}

void fnSurveyRow(REVEALSURVEY* pSurvey, const std::uint32_t* alRow) {
  REVEALSURVEY& s = *pSurvey;
  const std::int32_t lRow = s.lRow++;
  if (lRow >= s.lHeight) return;
  fnJudgeRow(s.pJudge.get(), alRow);
  if (s.lFirst > 0 && lRow < REVEAL_BAND_ROWS) {
    s.vTop.insert(s.vTop.end(), alRow, alRow + s.lWidth);
    if (lRow < REVEAL_BAND_ROWS - 1) return;
    s.lSeperation = fnFindBlurredMarks(s.vTop, s.lWidth, s.options.ePixel);
    // Without the band these rows are levels like any other.
    if (s.lSeperation == 0) fnSpan(&s, s.vTop.data(), s.vTop.size());
    s.vTop.clear();
    s.vTop.shrink_to_fit();
    return;
  }
  fnSpan(&s, alRow, static_cast<std::size_t>(s.lWidth));
  const int iBlock = fnBlockOf(s, lRow);
  if (iBlock >= 0) {
    s.vBlockRows.insert(s.vBlockRows.end(), alRow, alRow + s.lWidth);
    ++s.lKept;
    ++s.vlKeptRows[static_cast<std::size_t>(iBlock)];
  }
}

namespace {

// The range from the windows of the blocks, as above.
REVEALRANGE fnBlocksRange(REVEALSURVEY* pSurvey) {
  REVEALSURVEY& s = *pSurvey;
  REVEALRANGE range{0, 0, 0, 0};
  range.ePixel = s.options.ePixel;
  range.fCrossEyed = s.options.fCrossEyed;
  range.iThreads = s.options.iThreads;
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
  if (fUniform || s.lKept == 0 || lWidth < 8) return range;
  const PIXELFORM form = fnFormOf(range);
  const std::vector<std::uint8_t> vb = fnBlockChannels(s, form);
  // The rows as values are not needed again.
  s.vBlockRows.clear();
  s.vBlockRows.shrink_to_fit();
  // As many threads as the survey over every distance is worth.
  WORKERS workers(
      fnThreadsForWork(s.options.iThreads, std::uint64_t{static_cast<std::uint32_t>(lWidth)} *
                                               std::min<std::uint32_t>(lWidth / 2, REVEAL_WIDEST)));

  std::uint32_t ulFirst = 2;
  std::uint32_t ulLast = 0;
  std::uint32_t ulGround = 0;
  BLOCKS all;
  all.uCount = s.vlStarts.size();
  all.fWhole = s.lSeperation > 0;
  BLOCKS first = all;
  std::vector<std::uint32_t> vCounts;
  std::vector<std::uint32_t> vTextured;
  std::int64_t llLooked = 0;
  std::uint16_t usCountFrom = 1;
  if (s.lSeperation > 0) {
    // The marks stand one base separation apart; colour 0 repeats one column
    // farther, and no depth offset exceeds the separation. Depths lie on one
    // side of the ground: shorter, or longer with reversed depth.
    ulGround = static_cast<std::uint32_t>(s.lSeperation) + 1;
    ulLast = std::min<std::uint32_t>(2 * s.lSeperation + 1, lWidth - 1);
    if (ulGround > ulLast) return range;
    llLooked =
        fnCountBlocks(s, vb, form.iChannels, static_cast<std::uint16_t>(ulFirst),
                      static_cast<std::uint16_t>(ulLast), 1, all, &vCounts, &vTextured, &workers);
    std::int64_t llNearer = 0;
    std::int64_t llFarther = 0;
    for (std::uint32_t ulD = 1; ulD < vCounts.size(); ++ulD) {
      if (ulD + 1 < ulGround) llNearer += vCounts[ulD];
      if (ulD > ulGround + 1) llFarther += vCounts[ulD];
    }
    if (llFarther > llNearer) {
      ulFirst = ulGround;
    } else {
      ulLast = ulGround;
    }
  } else {
    // Every distance a pattern seen twice may have, over the middle block
    // (a few rows of it: the work grows with the width times the
    // distances); then the span they show, over every block. A
    // smooth picture fits best at the shortest distances: those are not
    // counted.
    usCountFrom = 5;
    ulLast = std::min<std::uint32_t>(lWidth / 2, REVEAL_WIDEST);
    first.uFirst = s.vlStarts.size() / 2;
    first.uCount = 1;
    first.lRows = REVEAL_WINDOW + REVEAL_SURVEY_ROWS - 1;
    first.fWide = true;
  }
  if (ulFirst > ulLast) return range;
  llLooked = fnCountBlocks(s, vb, form.iChannels, static_cast<std::uint16_t>(ulFirst),
                           static_cast<std::uint16_t>(ulLast), usCountFrom, first, &vCounts,
                           &vTextured, &workers);
  std::uint32_t ulMin = 0;
  std::uint32_t ulMax = 0;
  if (!fnSpanOf(vCounts, llLooked, nullptr, ulGround, &ulMin, &ulMax)) return range;
  // The middle block may miss the nearest depths: without the marks the
  // span reaches down to a quarter of the farthest distance, but not
  // below 3 (a blurred picture fits about as well at the shortest ones).
  const std::uint32_t ulDown =
      ulGround == 0 ? std::max<std::uint32_t>(std::min(ulMin / 2, ulMax / 4), 3) : ulMin / 2;
  ulFirst = std::max<std::uint32_t>(ulFirst, ulDown);
  ulLast = std::min(ulLast, 2 * ulMax + 2);
  // A span of many multiples (the first pass may have taken a long one
  // for the far plane) needs them not as rivals.
  all.fWide = ulLast >= 4 * ulFirst;
  llLooked = fnCountBlocks(s, vb, form.iChannels, static_cast<std::uint16_t>(ulFirst),
                           static_cast<std::uint16_t>(ulLast), usCountFrom, all, &vCounts,
                           &vTextured, &workers);
  if (!fnSpanOf(vCounts, llLooked, ulGround == 0 ? &vTextured : nullptr, ulGround, &ulMin,
                &ulMax)) {
    return range;
  }
  // Without the marks the span is at most a factor of two wide:
  // stereograms span less. Beside a nearer shape depthdot's ground repeats
  // at the difference of the two depths too (66 - 38 = 28 at 200 %), over
  // patches the span would otherwise reach down to; and at the sum of two
  // (52 = 24 + 28 with tiles at 4/3), where a shape's dots were copied from
  // the ground. Of the two ends, the one with fewer pixels goes.
  if (ulGround == 0 && ulMax > 2 * ulMin) fnNarrowSpan(vCounts, &ulMin, &ulMax);
  // A margin for depths too rare to show in the blocks (the nearest, on
  // the short side, wider), and for distances between whole pixels; with
  // the marks, none past the ground.
  const std::uint32_t ulNearer = 1 + (ulMax - ulMin) / 8;
  const std::uint32_t ulFarther = 1 + (ulMax - ulMin) / 16;
  ulMin = ulMin > ulFirst + ulNearer ? ulMin - ulNearer : ulFirst;
  ulMax = std::min(ulMax + ulFarther, ulLast);
  range.usMinD = static_cast<std::uint16_t>(ulMin);
  range.usMaxD = static_cast<std::uint16_t>(ulMax);
  return range;
}
}  // namespace

void fnSurveyFree(REVEALSURVEY* pSurvey) { delete pSurvey; }

REVEALRANGE fnSurveyClose(REVEALSURVEY* pSurvey) {
  const std::unique_ptr<REVEALSURVEY> pOwned(pSurvey);
  REVEALRANGE range = fnBlocksRange(pSurvey);
  const bool fUniform =
      pSurvey->options.ePixel == REVEAL_PIXEL_LEVEL && pSurvey->ulHigh <= pSurvey->ulLow;
  if (range.usMinD != 0 || pSurvey->lSeperation != 0 || fUniform) return range;
  // Where the windows of the blocks show no clear span (a dark sky, a
  // frame or a photo over part of the picture leaves too little texture or
  // too few clear windows; a repeat longer than they look for), the
  // stretches of the judge's rows give the range, if the picture is a
  // stereogram at all.
  REVEALVERDICT verdict;
  const REVEALRANGE found = fnJudgeRangeClose(pSurvey->pJudge.release(), range, &verdict);
  range.usMinD = found.usMinD;
  range.usMaxD = found.usMaxD;
  range.llJudged = verdict.llTextured;
  range.llBetter = verdict.llBetter;
  return range;
}
