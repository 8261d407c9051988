// Views of the distances people look at: the depth as a lit surface, and
// the two eyes' views of that surface. They are drawn from the distances in
// sixteenths of a pixel (reveal/subpixel.h; 16 D where a distance is
// whole), so that a smooth surface slopes smoothly rather than in steps.
#pragma once

#include <cstdint>

#include "reveal/reveal.h"

// The height of the near end of the range over the far one in the relief,
// in pixels, and the disparity between the two eyes' views of the near end.
constexpr double REVEAL_RELIEF_HEIGHT = 24;
constexpr double REVEAL_STEREO_DISPARITY = 16;

// The relief of a row: its distances (sixteenths, 0 where none) as a
// surface lit from the upper left, nearer higher (cross-eyed: the longer
// distance), 0 where none. Its slopes are Sobel's, over the row and the
// rows above and below it (the row itself at the picture's edges); a
// neighbour without a distance stands at the pixel's own height.
void fnReliefRow(const std::uint32_t* aulAbove, const std::uint32_t* aulRow,
                 const std::uint32_t* aulBelow, std::int32_t lWidth, const REVEALRANGE& range,
                 std::uint8_t* abOut);
// The left and right eyes' views of a row of the relief: each pixel drawn
// half its disparity (REVEAL_STEREO_DISPARITY at the near end, 0 at the
// far; aulD in sixteenths) to the right for the left eye and to the left
// for the right, a fraction of a pixel read between the two pixels around
// it.
void fnStereoRows(const std::uint8_t* abRelief, const std::uint32_t* aulD, std::int32_t lWidth,
                  const REVEALRANGE& range, std::uint8_t* abLeft, std::uint8_t* abRight);
