// The viewing geometry of a stereogram: how far apart the two pixels that
// show one point of the surface lie, and how steeply a line of sight rises
// over the surface (for hidden-surface removal), for every nearness z of
// a 16-bit map. Integer arithmetic throughout, so every machine and every
// processor path computes the same tables.
//
//   D(z) = E (1 - mu z) / (2 - mu z)
//
// E the eye separation in pixels (separation x dpi), mu the depth fraction,
// z in [0, 1] (0 the far plane). See docs/stereogram.md.
#pragma once

#include <cstdint>
#include <vector>

// Largest nearness of a map row: z = 1.
constexpr std::uint32_t AUTO_Z_MAX = 65535;
// Fractions (the depth, the pattern's scale) are held in 1/65536.
constexpr std::uint32_t AUTO_ONE = 65536;
// Micrometres to the inch.
constexpr std::uint64_t AUTO_UM_PER_INCH = 25400;

// What the geometry is made from.
struct AUTOVIEW {
  std::uint32_t ulDpi = 100;             // --dpi
  std::uint32_t ulEyeUm = 65024;         // --eye-separation in micrometres (2.56 in)
  std::uint32_t ulDepth = AUTO_ONE / 3;  // --depth, mu in 1/65536: 21845
  std::uint32_t ulOversample = 4;        // --oversample: sub-pixels a pixel
};

// The tables of one geometry.
struct AUTOGEOMETRY {
  std::uint32_t ulOversample = 1;
  // Separation of nearness z in sub-pixels, rounded to the nearest.
  std::vector<std::uint32_t> vulSep;
  // Rise of a line of sight per sub-pixel from a point at nearness z, in
  // nearness units times 65536: 2 (2 - mu z) / (mu E) per pixel.
  std::vector<std::uint64_t> vullRise;
  // D(0) and D(1) in sub-pixels.
  std::uint32_t ulFarSep = 0;
  std::uint32_t ulNearSep = 0;
  // Eye separation in whole pixels, rounded.
  std::uint32_t ulEyePixels = 0;
};

// Builds the tables; view must be valid (dpi, eye separation, oversample
// above 0, depth between 0 and 1 exclusive).
AUTOGEOMETRY fnMakeGeometry(const AUTOVIEW& view);

// D(z) in pixels times 1000, rounded (for messages and tests).
std::uint64_t fnSepMilliPixels(const AUTOVIEW& view, std::uint32_t ulZ);
