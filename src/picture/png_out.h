// Writing a grey PNG through libspng, one row at a time (1, 8 or 16 bits),
// and 8-bit grey or RGB in pieces of rows compressed on several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// A PNG of 8-bit grey or RGB written in pieces of a fixed number of rows,
// each compressed on its own thread and the pieces joined into one zlib
// stream (as pigz does): the file is the same whatever the thread count.
struct PNGBANDOUT {
  std::FILE* pFile = nullptr;
  std::size_t uRowBytes = 0;  // bytes of one row, its filter byte not counted
  std::uint32_t ulHeight = 0;
  std::uint32_t ulRowsDone = 0;   // rows compressed and written
  std::uint32_t ulPieceRows = 1;  // rows of a piece
  unsigned uThreads = 1;
  std::vector<unsigned char> vbPending;  // rows waiting for a whole piece
  std::uint32_t ulAdler = 1;             // of everything compressed so far
};

// Starts such a PNG of ulWidth x ulHeight with iChannels (1 or 3) on
// pFile, compressing on uThreads threads. False with *pstrError set.
bool fnStartBandPng(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight, int iChannels,
                    unsigned uThreads, PNGBANDOUT* pOut, std::string* pstrError);

// Takes the next ulRows rows (uRowBytes each, one after another); the last
// row of the picture also ends the file.
bool fnWriteBandRows(PNGBANDOUT* pOut, const unsigned char* pbRows, std::uint32_t ulRows,
                     std::string* pstrError);
