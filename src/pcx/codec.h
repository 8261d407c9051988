// The PCX run-length code of scan lines: decoding one input line (planes
// merged into one packed value per pixel) and encoding one output line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "simd/simd_path.h"

// Spare bytes after the line in every line buffer (the pixel routines read
// the byte after a pixel's first byte).
constexpr int PCX_LINE_SPARE = 10;
// Longest run of one code unit.
constexpr int PCX_MAX_RUN = 63;
// A code byte with both top bits set (PCX_COUNT_FLAG) is a count byte: its
// low six bits (PCX_COUNT_MASK) count the copies of the data byte after it.
// Every other code byte stands for itself.
constexpr unsigned char PCX_COUNT_FLAG = 0xC0;
constexpr unsigned char PCX_COUNT_MASK = 0x3F;
// The count byte of a unit of one.
constexpr unsigned char PCX_COUNT_ONE = PCX_COUNT_FLAG | 1;
// True for a count byte.
constexpr bool fnIsCountByte(unsigned uCode) { return (uCode & PCX_COUNT_FLAG) == PCX_COUNT_FLAG; }

// The allocator used for the plane-merge scratch buffer and the line
// buffers; tests replace it to make an allocation fail.
extern void* (*pfnMalloc)(std::size_t);

// Decodes the next line of sNPlanes planes of sBytes bytes into Buf (room for
// sNPlanes * sBytes + PCX_LINE_SPARE bytes) and, for more than one plane,
// merges the planes into one packed plane of sNPlanes * sBits2Pixel bits per
// pixel. A run that reaches past the line is cut at its end. Returns false
// when the scratch buffer cannot be had (after printing a message) or the
// stream ended or failed inside the line (the stream's state tells).
bool fnReadScanLine(std::FILE* pFile, unsigned char* Buf, std::int16_t sBytes,
                    std::int16_t sNPlanes, std::int16_t sBits2Pixel, std::int16_t sWidth);

// Decodes the next lLineBytes bytes of run-length code into Buf, planes not
// merged; a run that reaches past them is cut at their end. False when the
// stream ended or failed first.
bool fnDecodeLine(std::FILE* pFile, unsigned char* Buf, std::int32_t lLineBytes);

// Decodes code units from *ppbCode (before pbCodeEnd) into the line from
// *ppbOut (before pbLineEnd) until the line is full or the code runs out,
// 64 code bytes at a time where both allow, on the current path; a count
// byte whose data byte is not there yet is left unread, and a run past the
// line's end is cut there. Both pointers are left after what was done.
void fnDecodeCode(const unsigned char** ppbCode, const unsigned char* pbCodeEnd,
                  unsigned char** ppbOut, unsigned char* pbLineEnd);

// Merges a planar line at Buf (plane p at byte p * sBytes) into one packed
// plane, plane 0 in the low-order bits, using PixBuf (room for
// sNPlanes * sBytes + PCX_LINE_SPARE bytes) as scratch; the whole length,
// spare bytes included, is copied back over Buf.
void fnMergePlanes(unsigned char* Buf, unsigned char* PixBuf, std::int16_t sBytes,
                   std::int16_t sNPlanes, std::int16_t sBits2Pixel, std::int16_t sWidth);

// Run-length codes the first sBytes bytes (at least 1) of Buf onto the stream
// as one line, in runs of at most 63 bytes.
void fnWriteScanLine(std::FILE* pFile, const unsigned char* Buf, std::int16_t sBytes);

// Writes one code unit standing for sCount (1 to 63) copies of bData.
void fnPcxEncode(std::FILE* pFile, unsigned char bData, std::int16_t sCount);
