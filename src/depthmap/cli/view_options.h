// The values of the viewing geometry's options, shared by stereogram and
// check: a length with its unit, a fraction.
#pragma once

#include <cstdint>

// Largest dpi and eye separation taken: the repeat stays far within 32 bits.
constexpr long long VIEW_MAX_DPI = 10000;
constexpr double VIEW_MAX_EYE_MM = 1000;

// An eye separation with its unit (in, mm, cm; a bare number is
// millimetres), from 1 to VIEW_MAX_EYE_MM mm, in micrometres; or false.
bool fnParseLength(const char* szArg, std::uint32_t* pulUm);

// A number strictly between dLow and dHigh, in 1/65536 (at least 1); or
// false.
bool fnParseFraction(const char* szArg, double dLow, double dHigh, std::uint32_t* pulValue);

// The message of a bad --eye-separation.
constexpr const char* VIEW_LENGTH_RULE =
    "must be a length from 1 mm to 1000 mm, in in, mm or cm (a bare number is millimetres)";
