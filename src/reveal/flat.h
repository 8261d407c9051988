// Flat windows for what the square windows leave empty. Where the distance
// changes quickly from row to row but not along the row (a floor or the
// ground receding toward the horizon, about a distance a row), an 11 x 11
// window spans some eleven distances and none fits it clearly. A window of
// few rows and many columns spans one to three, and its best distance
// stands out. For each pixel of a row left without a distance, the flat
// window's sums of differences are taken over the range, read from the
// channels of the row (and of the rows beside it) that the row's sums
// point to, and the best is given where it fits clearly
// better than every distance more than one away and the window has texture.
// The work is that of the empty pixels (and a window's width beside each
// run of them) times the distances, not of the whole row.
#pragma once

#include <cstdint>
#include <vector>

#include "reveal/parts.h"

namespace reveal {

// The flat window: rows (the centre row and one either side) and columns.
constexpr int REVEAL_FLAT_ROWS = 1;
constexpr int REVEAL_FLAT_COLUMNS = 41;
// Its best must cost at most 7/10 of its best rival (a distance more than
// one away from it) and at least 2 levels a pixel less, and the window
// needs texture of 6 levels a pixel from pixel to pixel.
constexpr std::uint32_t REVEAL_FLAT_CLEAR_NUM = 7;
constexpr std::uint32_t REVEAL_FLAT_CLEAR_DEN = 10;
constexpr std::uint32_t REVEAL_FLAT_MARGIN = 2;
constexpr std::uint32_t REVEAL_FLAT_TEXTURE = 6;

// What the flat windows use a row: one run of columns at a time.
struct FLATSCRATCH {
  std::vector<std::uint16_t> vsPrefix, vsCost, vsPixel;  // a distance's costs, by column
  std::vector<std::uint16_t> vBest, vRival;              // a pixel's best sum and best rival's
  std::vector<std::uint16_t> vBefore, vAfter;            // the sums either side of its best
  std::vector<std::uint16_t> vLast, vEarlier;            // the sum of the distance before, and the
                                                         // least of those before it
  std::vector<std::uint16_t> vusBestD;                   // a pixel's best distance
  std::vector<const std::uint8_t*> vpRows;               // the rows of channels of the window
};

// Gives the pixels of the row of w that have no distance
// (ausD 0) the flat window's clear best, and (ausD16 not nullptr) the same
// in sixteenths of a pixel, refined by the parabola through the flat
// window's sums at D - 1, D and D + 1 as the square windows' are.
void fnFlatFill(const ROWSUMS& w, FLATSCRATCH* pScratch, std::uint16_t* ausD,
                std::uint16_t* ausD16);

// Bytes fnFlatFill may allocate for a row of lWidth columns.
std::uint64_t fnFlatBytes(std::int32_t lWidth);

}  // namespace reveal
