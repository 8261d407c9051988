// The survey's tally of clear fits, a tile of columns at a time.
//
// The survey counts, over a block of rows, the distances its pixels clearly
// take (the clear fits of fnChoose, no more). Summing every distance over
// the whole width would hold width x distances sums; a pixel's choice needs
// only the window sums of its own column, which need the pixels of the
// columns around it and its partners'. So the columns are taken in tiles:
// for each tile the window sums of every distance over the rows, then the
// choice of each of its pixels, exactly as fnChoose makes it. What a tile
// holds is its width times the distances, whatever the picture's width;
// tiles are independent, so threads take them side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reveal/parts.h"

namespace reveal {

// The distances a tally looks through and how it chooses among them.
struct TALLYSPAN {
  std::uint16_t usFirst = 2;      // shortest distance
  std::uint16_t usLast = 0;       // longest
  std::uint16_t usCountFrom = 1;  // the shortest counted
  bool fWide = false;             // as CHOICE's fWide
  bool fWhole = false;            // as CHOICE's fWhole
};

// What the pixels clearly take: the count of each distance (usLast + 1
// entries), the rows with a textured window in each column (lWidth), the
// pixels looked at.
struct TALLY {
  std::vector<std::uint32_t> vCounts;
  std::vector<std::uint32_t> vTextured;
  std::int64_t llLooked = 0;
};

// A thread's memory for one tile: column sums, window sums and the choice.
struct TALLYSCRATCH {
  std::vector<SUM> vCol, vSum, vBox, vPair;
  std::vector<SUM> vBest, vSecond;
  std::vector<std::uint16_t> vSlot, vusTargets, vusD;
};

// The columns of a tile for a span over rows lWidth wide: a tile holds
// about REVEAL_TALLY_BYTES of sums, and no more columns than that allows.
constexpr std::size_t REVEAL_TALLY_BYTES = std::size_t{2} << 20;
std::int32_t fnTallyTileWidth(const TALLYSPAN& span, std::int32_t lWidth);
// Bytes a scratch holds for such a tile.
std::uint64_t fnTallyBytes(const TALLYSPAN& span, std::int32_t lWidth);

// Counts into *pTally the clear fits of columns lX0 to lX1 - 1 of a block
// of lRows rows of channels (abRows, row after row, each as fnToChannels
// makes it), windows across columns only (the centre row REVEAL_HALF above
// the newest). The rows counted are those whose windows lie in the block,
// or every row of a block shorter than a window (the rows around it then
// costing as rows without partners).
void fnTallyTile(const std::uint8_t* abRows, std::int32_t lRows, std::int32_t lWidth, int iChannels,
                 const TALLYSPAN& span, std::int32_t lX0, std::int32_t lX1, TALLYSCRATCH* pScratch,
                 TALLY* pTally);

}  // namespace reveal
