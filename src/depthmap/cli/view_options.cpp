/*
 * Turns the text of a length or a fraction into the fixed-point integers of the viewing geometry.
 * Both parsers read a finite number first, treat what follows it as a unit or an error, and write
 * their result only on success.
 */
#include "depthmap/cli/view_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "autostereo/geometry.h"

namespace {

// A finite number; *pszRest what follows it.
bool fnParseReal(const char* szArg, double* pdValue, const char** pszRest) {
  char* pchEnd = nullptr;
  errno = 0;
  const double dValue = std::strtod(szArg, &pchEnd);
  // strtod also accepts "inf" and "nan", hence isfinite; errno reports numbers out of double's
  // range.
  if (pchEnd == szArg || errno != 0 || !std::isfinite(dValue)) return false;
  *pszRest = pchEnd;
  *pdValue = dValue;
  return true;
}

}  // namespace

bool fnParseLength(const char* szArg, std::uint32_t* pulUm) {
  double dValue = 0;
  const char* szUnit = nullptr;
  if (!fnParseReal(szArg, &dValue, &szUnit)) return false;
  double dMm = dValue;
  if (std::strcmp(szUnit, "in") == 0) {
    dMm = dValue * 25.4;
  } else if (std::strcmp(szUnit, "cm") == 0) {
    dMm = dValue * 10;
  } else if (*szUnit != '\0' && std::strcmp(szUnit, "mm") != 0) {
    return false;
  }
  // Tested in millimetres, after the unit is applied: 2.56in is 65.024 mm, stored as 65024.
  if (!(dMm >= 1 && dMm <= VIEW_MAX_EYE_MM)) return false;
  *pulUm = static_cast<std::uint32_t>(std::lround(dMm * 1000));
  return true;
}

bool fnParseFraction(const char* szArg, double dLow, double dHigh, std::uint32_t* pulValue) {
  double dValue = 0;
  const char* szRest = nullptr;
  if (!fnParseReal(szArg, &dValue, &szRest) || *szRest != '\0') return false;
  if (!(dValue > dLow && dValue < dHigh)) return false;
  // 0.3333 becomes 21843; 0.000001 rounds to 0 and is refused, though above dLow.
  const long lValue = std::lround(dValue * AUTO_ONE);
  if (lValue < 1) return false;
  *pulValue = static_cast<std::uint32_t>(lValue);
  return true;
}
