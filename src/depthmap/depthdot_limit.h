// How large a depth map of `depthmap pcx` depthdot converts: its geometry,
// asked for the PCX header this program writes, with depthdot's current
// settings (its defaults in this program).
#pragma once

#include <cstdint>
#include <string>

#include "stereo/settings.h"

// Widest depth map of iLevels levels that depthdot converts (0 when none).
std::uint32_t fnDepthdotMaxWidth(int iLevels);

// Tallest depth map that depthdot converts.
std::uint32_t fnDepthdotMaxHeight();

// "" when depthdot converts a map of ulWidth x ulHeight at iLevels levels,
// else the warning that says what it refuses and its limit.
std::string fnDepthdotWarning(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels);

// Columns of the stereogram of a map of ulWidth x ulHeight at iLevels
// levels with these settings; 0 when it gives none.
std::uint32_t fnStereogramWidth(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels,
                                const STEREOSETTINGS& settings);

// Why such a map gives no stereogram with these settings, and what to do:
// the map is too large for any, or the depth step or the separation factor
// leaves no room, and how far to change it ("" when it converts).
std::string fnStereogramRefusal(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels,
                                const STEREOSETTINGS& settings);

// Stereograms wider than this are shown whole by few programs.
constexpr std::uint32_t DEPTHMAP_WIDE_OUTPUT = 16384;

// A warning when the stereogram is wider than DEPTHMAP_WIDE_OUTPUT columns
// only because of the settings (the map itself is not), else "".
std::string fnWideStereogramWarning(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels,
                                    const STEREOSETTINGS& settings);
