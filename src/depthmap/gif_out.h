// Writing an animated grey GIF through giflib: frames of 8-bit grey that
// loop for ever.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes the frames (each ulWidth x ulHeight bytes of grey, row after row)
// to pFile, each shown iDelay hundredths of a second, looping. False with
// *pstrError set when giflib fails or the stream cannot be written.
bool fnWriteGreyGif(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight,
                    const std::vector<const std::uint8_t*>& vFrames, int iDelay,
                    std::string* pstrError);
