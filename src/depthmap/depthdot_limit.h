// How large a depth map of `depthmap pcx` depthdot converts: its geometry,
// asked for the PCX header this program writes, with depthdot's current
// settings (its defaults in this program).
#pragma once

#include <cstdint>
#include <string>

// Widest depth map of iLevels levels that depthdot converts (0 when none).
std::uint32_t fnDepthdotMaxWidth(int iLevels);

// Tallest depth map that depthdot converts.
std::uint32_t fnDepthdotMaxHeight();

// "" when depthdot converts a map of ulWidth x ulHeight at iLevels levels,
// else the warning that says what it refuses and its limit.
std::string fnDepthdotWarning(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels);
