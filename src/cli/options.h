// Reading the command-line options into the conversion settings.
#pragma once

#include <cstdint>

#include "stereo/settings.h"

// Reads a decimal number as atol does (leading white space, one sign,
// digits up to the first other character; none give 0), wrapping in 32 bits,
// and returns its low 16 bits as a signed value: 65556 gives 20.
std::int16_t fnReadNumber(const char* szText);

// Applies one option argument (its first character is '-' or '/'): its
// second character selects the action. A help option sets *psNumArgs to 0;
// -o toggles *pfOverwrite. Unknown letters do nothing.
void fnApplyOption(const char* szArg, std::int16_t* psNumArgs, BOOL* pfOverwrite);

// True when an argument is an option rather than a file name.
inline bool fnIsOption(const char* szArg) { return szArg[0] == '-' || szArg[0] == '/'; }
