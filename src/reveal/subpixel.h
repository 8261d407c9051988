// Distances between whole pixels: a rescaled or oversampled stereogram
// repeats at 36.3 pixels as readily as at 36, and its surfaces step from
// one whole distance to the next where the depth runs smoothly. The costs
// of the distances either side of the one chosen tell where between them
// the repeat lies; the distances come out in sixteenths of a pixel.
#pragma once

#include <cstdint>

#include "reveal/parts.h"
#include "reveal/reveal.h"

// Sixteenths of a pixel a distance is given in.
constexpr std::uint16_t REVEAL_SIXTEENTHS = 16;

namespace reveal {

// The refined distances of the centre row of the window sums: 16 times
// each chosen distance ausD, moved toward the neighbour that fits better
// by the least of the parabola through the costs at D - 1, D and D + 1 (at
// most half a pixel either way; none where D is not the lowest of the
// three, or has no neighbour searched). 0 where ausD is 0.
void fnSixteenths(const ROWSUMS& w, const std::uint16_t* ausD, std::uint16_t* ausD16);
void fnSixteenths(const WINDOWS& w, const std::uint16_t* ausD, std::uint16_t* ausD16);

}  // namespace reveal

// The 8-bit view of a row of distances in sixteenths, as fnRevealView
// draws whole distances: 0 where none, nearer brighter from usMinD of the
// range (255) to usMaxD (48), cross-eyed the other way, clamped to it.
void fnRevealViewSixteenths(const std::uint16_t* ausD16, std::int32_t lWidth,
                            const REVEALRANGE& range, std::uint8_t* abView);
