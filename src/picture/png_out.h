// Writing a grey PNG through libspng, one row at a time.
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

// Encodes the next row (uRowBytes bytes); the last row also ends the file.
bool fnWriteGreyRow(PNGOUT* pOut, const unsigned char* pbRow, std::string* pstrError);
