// Pictures stored turned or mirrored, handed out as they are shown: the
// orientation of EXIF and of TIFF's Orientation tag, 1 (as stored) to 8.
// A mirror left to right (2) turns each row as it comes; every other
// orientation starts from the bottom row or from a column, which a
// decoder that goes top down gives last, so the whole stored picture is
// kept first (the reader checks that it fits its byte limit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "picture/image_in.h"

// True when the orientation shows the picture transposed: its width is
// the stored height.
inline bool fnOrientationTransposes(int iOrientation) {
  return iOrientation >= 5 && iOrientation <= 8;
}

// True when the orientation needs the whole stored picture before its
// first row.
inline bool fnOrientationNeedsWhole(int iOrientation) {
  return iOrientation >= 3 && iOrientation <= 8;
}

// The refusal of a turn whose whole picture of ullWhole bytes is more
// than ullMaxBytes; szWhat says what is turned and why ("this TIFF as its
// Orientation tag says").
std::string fnTurnTooLarge(const char* szWhat, std::uint64_t ullWhole, std::uint64_t ullMaxBytes);

// The rows of pStored (ulWidth x ulHeight stored, uPixelBits a pixel: a
// multiple of 8, or 1, 2 or 4 of one sample) handed out as the
// orientation shows them. Orientation 1 or one outside 1 to 8 gives
// pStored itself.
std::unique_ptr<ROWSOURCE> fnOrientedSource(std::unique_ptr<ROWSOURCE> pStored,
                                            std::uint32_t ulWidth, std::uint32_t ulHeight,
                                            std::size_t uPixelBits, int iOrientation);
