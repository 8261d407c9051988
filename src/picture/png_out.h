// Writing a PNG through libspng, one row at a time: grey (1, 8 or 16 bits)
// or RGB at 8 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "picture/png_ctx.h"

// A PNG being written; it frees its encoder (not the stream).
struct PNGOUT {
  PNGCTX pCtx;
  std::size_t uRowBytes = 0;  // bytes of one packed row
};

// Starts a grey PNG of ulWidth x ulHeight at iBitDepth (1, 8 or 16) bits on
// pFile. False with *pstrError set when libspng refuses.
bool fnStartGreyPng(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight, int iBitDepth,
                    PNGOUT* pOut, std::string* pstrError);

// Starts a PNG of ulWidth x ulHeight of a picture of random dots or a
// pattern: iChannels 1 (grey) or 3 (RGB), at 8 bits a sample. False with
// *pstrError set when libspng refuses.
bool fnStartDotsPng(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight, int iChannels,
                    PNGOUT* pOut, std::string* pstrError);

// Encodes the next row (uRowBytes bytes); the last row also ends the file.
bool fnWriteGreyRow(PNGOUT* pOut, const unsigned char* pbRow, std::string* pstrError);
