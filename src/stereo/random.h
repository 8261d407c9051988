// The program's own pseudo-random generator (PCG32), so that one seed gives
// the same stereogram on every platform and compiler, with a low bit of full
// quality. The conversion reads the clock through pfnTime; tests replace
// it.
#pragma once

#include <cstdint>
#include <ctime>

// Starts the generator's sequence from a 16-bit seed.
void fnSeedRandom(std::uint16_t usSeed);

// Draws the next non-negative value, 0 to 32767.
std::int16_t fnRandom();

// Draws sCount values, exactly as sCount calls of fnRandom would, and stores
// the lowest bit of each as pixels 0 to sCount - 1 of a 1-bit line, eight
// to a byte. The bits after pixel sCount - 1 are kept.
void fnRandomStrip(unsigned char* Buf, std::int16_t sCount);

extern std::time_t (*pfnTime)(std::time_t*);
