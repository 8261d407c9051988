// The stereogram generator: rows of nearness in, rows of pixels out, the
// picture of the map's own size. Each row is linked on its own (symmetric
// linking with hidden-surface removal, at ulOversample sub-pixels a pixel)
// and coloured from a generator seeded from the seed and the row, so rows
// may be made in any order, on any thread, and come out the same.
// See docs/stereogram.md.
#pragma once

#include <cstdint>
#include <vector>

#include "autostereo/geometry.h"

// What the free pixels are painted with.
enum AUTODOTS : std::uint8_t {
  AUTO_DOTS_BW = 0,       // black and white: one channel, 0 or 255
  AUTO_DOTS_GREY = 1,     // random greys: one channel
  AUTO_DOTS_COLOUR = 2,   // random colours: three channels
  AUTO_DOTS_PATTERN = 3,  // a tile picture: three channels
};

// Where the two guide marks go.
enum AUTOGUIDES : std::uint8_t {
  AUTO_GUIDES_TOP = 0,
  AUTO_GUIDES_BOTTOM = 1,
  AUTO_GUIDES_BOTH = 2,
  AUTO_GUIDES_NONE = 3,
};

// A tile picture for AUTO_DOTS_PATTERN: ulWidth x ulHeight RGB pixels.
struct AUTOPATTERN {
  std::uint32_t ulWidth = 0;
  std::uint32_t ulHeight = 0;
  std::vector<std::uint8_t> vbRgb;
};

struct AUTOOPTIONS {
  AUTOVIEW view;
  AUTODOTS eDots = AUTO_DOTS_BW;
  AUTOGUIDES eGuides = AUTO_GUIDES_TOP;
  bool fCrossEyed = false;                  // near parts repeat farther apart
  std::uint64_t ullSeed = 0;                // the dots
  const AUTOPATTERN* pPattern = nullptr;    // for AUTO_DOTS_PATTERN
  std::uint32_t ulPatternScale = AUTO_ONE;  // the tile's size after it is fitted to D(0), 1/65536
};

// Largest width and height, and the most sub-pixels of a row.
constexpr std::uint32_t AUTO_MAX_SIDE = 1u << 20;
constexpr std::uint32_t AUTO_MAX_OVERSAMPLE = 16;

// What one thread needs to make a row; reused from row to row.
struct AUTOSCRATCH {
  std::vector<std::uint16_t> vusZ;         // nearness of every sub-pixel
  std::vector<std::uint32_t> vulSame;      // the sub-pixel each is linked to, to its left
  std::vector<std::uint16_t> vusBlockMax;  // nearest of each block of sub-pixels
  std::vector<std::uint16_t> vusBound;     // nearest of each block and the two beside it
  std::vector<std::uint8_t> vbPix;         // colours of the sub-pixels
};

class AUTOSTEREO {
 public:
  // A generator for pictures ulWidth x ulHeight (1 to AUTO_MAX_SIDE) with
  // valid options (the pattern non-empty when asked for).
  AUTOSTEREO(std::uint32_t ulWidth, std::uint32_t ulHeight, const AUTOOPTIONS& options);

  // Samples a pixel: 1 for black and white and grey, 3 (RGB) otherwise.
  int fnChannels() const { return iChannels_; }
  const AUTOGEOMETRY& fnGeometry() const { return geom_; }

  // Makes row ulY from the nearness of its ulWidth pixels (0 far, 65535
  // near) into pbOut (ulWidth x fnChannels() bytes). Thread-safe with one
  // scratch a thread.
  void fnRow(std::uint32_t ulY, const std::uint16_t* pusZ, std::uint8_t* pbOut,
             AUTOSCRATCH* pScratch) const;

 private:
  void fnOversample(const std::uint16_t* pusZ, AUTOSCRATCH* pScratch) const;
  void fnLink(AUTOSCRATCH* pScratch) const;
  bool fnVisible(const AUTOSCRATCH& scratch, std::uint32_t ulJ) const;
  void fnColour(std::uint32_t ulY, AUTOSCRATCH* pScratch) const;
  void fnDownsample(const AUTOSCRATCH& scratch, std::uint8_t* pbOut) const;
  void fnGuides(std::uint32_t ulY, std::uint8_t* pbOut) const;

  std::uint32_t ulWidth_;
  std::uint32_t ulHeight_;
  AUTOOPTIONS options_;
  AUTOGEOMETRY geom_;
  int iChannels_;
  std::uint32_t ulSub_;         // sub-pixels of a row
  std::uint32_t ulBlockShift_;  // log2 of the sub-pixels of a block: the reach of a sight line
  std::uint64_t ullTileNum_;    // pattern column = sub-pixel x ullTileNum_ / ullTileDen_
  std::uint64_t ullTileDen_;
  std::uint32_t ulGuideSize_;  // side of a guide mark in pixels
};

// Guide marks: their side in pixels for an eye separation of ulEyePixels.
std::uint32_t fnGuideSize(std::uint32_t ulEyePixels);
