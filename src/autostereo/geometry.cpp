#include "autostereo/geometry.h"

namespace {

using UINT128 = unsigned __int128;

// Rounded quotient of two non-negative numbers.
UINT128 fnRoundDiv(UINT128 ullNum, UINT128 ullDen) { return (ullNum + ullDen / 2) / ullDen; }

// D(z) as a fraction of the given unit: with z = Z / AUTO_Z_MAX and
// mu = M / 65536, D = E (65536 Zmax - M Z) / (2 65536 Zmax - M Z), E =
// um dpi / 25400.
UINT128 fnSepScaled(const AUTOVIEW& view, std::uint32_t ulZ, std::uint64_t ullUnit) {
  const UINT128 ullFull = UINT128{AUTO_ONE} * AUTO_Z_MAX;
  const UINT128 ullDip = UINT128{view.ulDepth} * ulZ;
  const UINT128 ullNum = UINT128{view.ulEyeUm} * view.ulDpi * ullUnit * (ullFull - ullDip);
  const UINT128 ullDen = UINT128{AUTO_UM_PER_INCH} * (2 * ullFull - ullDip);
  return fnRoundDiv(ullNum, ullDen);
}

}  // namespace

AUTOGEOMETRY fnMakeGeometry(const AUTOVIEW& view) {
  AUTOGEOMETRY geom;
  geom.ulOversample = view.ulOversample;
  geom.vulSep.resize(AUTO_Z_MAX + 1);
  geom.vullRise.resize(AUTO_Z_MAX + 1);
  const UINT128 ullFull = UINT128{AUTO_ONE} * AUTO_Z_MAX;
  for (std::uint32_t ulZ = 0; ulZ <= AUTO_Z_MAX; ++ulZ) {
    geom.vulSep[ulZ] = static_cast<std::uint32_t>(fnSepScaled(view, ulZ, view.ulOversample));
    // Rise per pixel in z: 2 (2 - mu z) / (mu E); in nearness units times
    // 65536 per sub-pixel that is
    // 2 (2 65536 Zmax - M Z) 65536 25400 / (M um dpi N).
    const UINT128 ullNum =
        UINT128{2} * (2 * ullFull - UINT128{view.ulDepth} * ulZ) * AUTO_ONE * AUTO_UM_PER_INCH;
    const UINT128 ullDen = UINT128{view.ulDepth} * view.ulEyeUm * view.ulDpi * view.ulOversample;
    const UINT128 ullRise = fnRoundDiv(ullNum, ullDen);
    geom.vullRise[ulZ] = ullRise > 0 ? static_cast<std::uint64_t>(ullRise) : 1;
  }
  geom.ulFarSep = geom.vulSep[0];
  geom.ulNearSep = geom.vulSep[AUTO_Z_MAX];
  geom.ulEyePixels =
      static_cast<std::uint32_t>(fnRoundDiv(UINT128{view.ulEyeUm} * view.ulDpi, AUTO_UM_PER_INCH));
  return geom;
}

std::uint64_t fnSepMilliPixels(const AUTOVIEW& view, std::uint32_t ulZ) {
  return static_cast<std::uint64_t>(fnSepScaled(view, ulZ, 1000));
}
