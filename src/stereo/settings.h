// The conversion settings and the two open streams, shared by the command
// line front end (which sets them) and the conversion driver (which reads
// them).
#pragma once

#include <cstdint>
#include <cstdio>

enum BOOL : std::int16_t { FALSE = 0, TRUE = 1 };

// The settings the geometry of a stereogram is set up with (fnSetupGeometry
// takes them as an argument); their defaults are depthdot's.
struct STEREOSETTINGS {
  std::int16_t sSepFactor = 20;   // -s###: the width is divided by it (never 0 when converting)
  std::int16_t sUseMinDepth = 0;  // -m###: depth step per colour, used only when above 0
};

extern BOOL fVerbose;              // TRUE; -v- turns the size lines off
extern BOOL fReverse;              // FALSE; -r toggles reversed depth
extern std::int16_t sSepFactor;    // STEREOSETTINGS' default; -s### (never 0 when converting)
extern std::int16_t sUseMinDepth;  // STEREOSETTINGS' default; -m###, used only when above 0

extern std::FILE* pfileInFile;   // the depth map, open for binary reading
extern std::FILE* pfileOutFile;  // the stereogram, open for binary writing
