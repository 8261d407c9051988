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

// The separation table, exactly the rounded division at every z without
// dividing at each. With w = 2 65536 Zmax - M Z, A = um dpi N and B = 25400
// (even), the rounded quotient q is the largest with
//   q B w <= A (w - 65536 Zmax) + B w / 2,
// so its remainder R = (A + B/2 - q B) w - A 65536 Zmax lies in [0, B w).
// From one z to the next w falls by M, and R by K = (A + B/2 - q B) M;
// q is then corrected, by the sub-pixel or so D changes, until R is in
// range again.
void fnFillSeparations(const AUTOVIEW& view, std::vector<std::uint32_t>* pvulSep) {
  using INT128 = __int128;
  pvulSep->resize(AUTO_Z_MAX + 1);
  const INT128 llFull = INT128{AUTO_ONE} * AUTO_Z_MAX;
  const INT128 llA = INT128{view.ulEyeUm} * view.ulDpi * view.ulOversample;
  const INT128 llB = AUTO_UM_PER_INCH;
  const INT128 llBM = llB * view.ulDepth;
  INT128 llQ = static_cast<INT128>(fnSepScaled(view, 0, view.ulOversample));
  INT128 llDen = llB * 2 * llFull;
  INT128 llR = (llA + llB / 2 - llQ * llB) * 2 * llFull - llA * llFull;
  INT128 llK = (llA + llB / 2 - llQ * llB) * view.ulDepth;
  for (std::uint32_t ulZ = 0; ulZ <= AUTO_Z_MAX; ++ulZ) {
    while (llR < 0) {
      --llQ;
      llR += llDen;
      llK += llBM;
    }
    while (llR >= llDen) {
      ++llQ;
      llR -= llDen;
      llK -= llBM;
    }
    (*pvulSep)[ulZ] = static_cast<std::uint32_t>(llQ);
    llR -= llK;
    llDen -= llBM;
  }
}

// The rise table. Its numerator falls by the same step at every z over a
// fixed denominator, so quotient and remainder are carried from one z to
// the next: exactly the rounded division at every z.
//
// Rise per pixel in z: 2 (2 - mu z) / (mu E); in nearness units times
// 65536 per sub-pixel that is
// 2 (2 65536 Zmax - M Z) 65536 25400 / (M um dpi N).
void fnFillRises(const AUTOVIEW& view, std::vector<std::uint64_t>* pvullRise) {
  pvullRise->resize(AUTO_Z_MAX + 1);
  const UINT128 ullFull = UINT128{AUTO_ONE} * AUTO_Z_MAX;
  const UINT128 ullScale = UINT128{2} * AUTO_ONE * AUTO_UM_PER_INCH;
  const UINT128 ullDen = UINT128{view.ulDepth} * view.ulEyeUm * view.ulDpi * view.ulOversample;
  const UINT128 ullStart = ullScale * 2 * ullFull + ullDen / 2;
  const UINT128 ullStep = ullScale * view.ulDepth;
  const UINT128 ullStepQ = ullStep / ullDen;
  const UINT128 ullStepR = ullStep % ullDen;
  UINT128 ullQ = ullStart / ullDen;
  UINT128 ullR = ullStart % ullDen;
  for (std::uint32_t ulZ = 0; ulZ <= AUTO_Z_MAX; ++ulZ) {
    (*pvullRise)[ulZ] = ullQ > 0 ? static_cast<std::uint64_t>(ullQ) : 1;
    // Next z: the numerator less one step (it stays positive up to Zmax).
    ullQ -= ullStepQ;
    if (ullR < ullStepR) {
      ullR += ullDen;
      --ullQ;
    }
    ullR -= ullStepR;
  }
}

}  // namespace

AUTOGEOMETRY fnMakeGeometry(const AUTOVIEW& view) {
  AUTOGEOMETRY geom;
  geom.ulOversample = view.ulOversample;
  fnFillSeparations(view, &geom.vulSep);
  fnFillRises(view, &geom.vullRise);
  geom.ulFarSep = geom.vulSep[0];
  geom.ulNearSep = geom.vulSep[AUTO_Z_MAX];
  geom.ulEyePixels =
      static_cast<std::uint32_t>(fnRoundDiv(UINT128{view.ulEyeUm} * view.ulDpi, AUTO_UM_PER_INCH));
  return geom;
}

std::uint64_t fnSepMilliPixels(const AUTOVIEW& view, std::uint32_t ulZ) {
  return static_cast<std::uint64_t>(fnSepScaled(view, ulZ, 1000));
}
