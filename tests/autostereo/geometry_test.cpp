#include "autostereo/geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using UINT128 = unsigned __int128;

// The rounded quotient of each table entry, divided out afresh at every z.
std::uint32_t fnSepByDivision(const AUTOVIEW& view, std::uint32_t ulZ) {
  const UINT128 ullFull = UINT128{AUTO_ONE} * AUTO_Z_MAX;
  const UINT128 ullDip = UINT128{view.ulDepth} * ulZ;
  const UINT128 ullNum =
      UINT128{view.ulEyeUm} * view.ulDpi * view.ulOversample * (ullFull - ullDip);
  const UINT128 ullDen = UINT128{AUTO_UM_PER_INCH} * (2 * ullFull - ullDip);
  return static_cast<std::uint32_t>((ullNum + ullDen / 2) / ullDen);
}

std::uint64_t fnRiseByDivision(const AUTOVIEW& view, std::uint32_t ulZ) {
  const UINT128 ullFull = UINT128{AUTO_ONE} * AUTO_Z_MAX;
  const UINT128 ullNum =
      UINT128{2} * (2 * ullFull - UINT128{view.ulDepth} * ulZ) * AUTO_ONE * AUTO_UM_PER_INCH;
  const UINT128 ullDen = UINT128{view.ulDepth} * view.ulEyeUm * view.ulDpi * view.ulOversample;
  const UINT128 ullRise = (ullNum + ullDen / 2) / ullDen;
  return ullRise > 0 ? static_cast<std::uint64_t>(ullRise) : 1;
}

// The tables are built step by step from one z to the next; every entry
// must be the rounded division itself, over the whole range of the
// options: the defaults, the shallowest and deepest depth, the extremes of
// dpi, eye separation and oversampling.
TEST(AutoGeometry, TablesAreTheRoundedDivisionAtEveryNearness) {
  const AUTOVIEW aViews[] = {
      {},
      {100, 65024, 1, 4},
      {100, 65024, AUTO_ONE - 1, 4},
      {20, 20000, 21845, 1},
      {275, 122000, 60000, 16},
      {1200, 63500, 32768, 16},
      {72, 1000, 500, 3},
  };
  for (const AUTOVIEW& view : aViews) {
    const AUTOGEOMETRY geom = fnMakeGeometry(view);
    ASSERT_EQ(geom.vulSep.size(), AUTO_Z_MAX + 1);
    ASSERT_EQ(geom.vullRise.size(), AUTO_Z_MAX + 1);
    for (std::uint32_t ulZ = 0; ulZ <= AUTO_Z_MAX; ++ulZ) {
      ASSERT_EQ(geom.vulSep[ulZ], fnSepByDivision(view, ulZ))
          << "dpi " << view.ulDpi << " depth " << view.ulDepth << " z " << ulZ;
      ASSERT_EQ(geom.vullRise[ulZ], fnRiseByDivision(view, ulZ))
          << "dpi " << view.ulDpi << " depth " << view.ulDepth << " z " << ulZ;
    }
  }
}

// Worked numbers at the defaults: E = 2.56 in x 100 dpi = 256 pixels, so
// D(0) = E / 2 = 128 pixels and D(1) = E (2/3) / (5/3) = 102.4 pixels, in
// quarter pixels 512 and 409.6, rounded 410.
TEST(AutoGeometry, DefaultSeparationsAreTheWorkedOnes) {
  const AUTOGEOMETRY geom = fnMakeGeometry(AUTOVIEW{});
  EXPECT_EQ(geom.ulEyePixels, 256u);
  EXPECT_EQ(geom.ulFarSep, 512u);
  EXPECT_EQ(geom.ulNearSep, 410u);
}

}  // namespace
