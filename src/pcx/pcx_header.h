// The 128-byte PCX file header: the record in memory and its little-endian
// file layout. Records are moved in and out of the file as one raw block and
// decoded field by field, so the layout holds on every host.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int PCX_HEADER_SIZE = 128;
constexpr std::int8_t PCX_FLAG = 10;  // manufacturer mark of every PCX file

struct PCXHEADER {
  std::int8_t bPcxFlag;  // 10 in every PCX file
  std::int8_t bVersion;
  std::int8_t bEncoding;    // 1 = run-length coded; not looked at
  std::int8_t bBits2Pixel;  // bits per pixel in each plane
  std::int16_t sXul;        // image window, both ends inclusive
  std::int16_t sYul;
  std::int16_t sXlr;
  std::int16_t sYlr;
  std::int16_t sHdpi;
  std::int16_t sVdpi;
  std::int8_t achColorMap[48];
  std::int8_t bReserved;
  std::int8_t bNPlanes;
  std::int16_t sBytesPerLine;  // bytes of one scan line in each plane
  std::int16_t sPaletteInfo;
  std::int16_t sHScreenSize;
  std::int16_t sVScreenSize;
  std::int8_t achFiller[54];
};

// Columns or rows of a window from sFirst to sLast inclusive: the difference
// plus one modulo 65536, read as signed, so that a window whose stored end
// wrapped past 32767 has its true size. Negative for no image.
std::int16_t fnWindowSize(std::int16_t sFirst, std::int16_t sLast);

// What a depth map's header allows: the verdict of fnCheckHeader.
enum PCXCHECK {
  PCX_CHECK_OK,
  PCX_CHECK_NOT_PCX,   // the first byte is not the PCX mark
  PCX_CHECK_TOO_DEEP,  // more than 8 bits per pixel over all planes
  PCX_CHECK_INVALID,   // no planes or bits, a negative window, or lines too short
};

// Checks the fields that every reader of a depth map relies on, in this
// order: the mark, the bits over all planes, then planes, bits, window and
// bytes per line.
PCXCHECK fnCheckHeader(const PCXHEADER& fhHeader);

// Decodes a 128-byte block in file layout into a record.
void fnDecodeHeader(const unsigned char* abBlock, PCXHEADER* pHeader);

// Encodes a record into a 128-byte block in file layout.
void fnEncodeHeader(const PCXHEADER& fhHeader, unsigned char* abBlock);

// Reads one header from the stream; false when the file ended before 128 bytes.
bool fnReadHeader(std::FILE* pFile, PCXHEADER* pHeader);

// Writes one header to the stream as a single 128-byte block.
void fnWriteHeader(std::FILE* pFile, const PCXHEADER& fhHeader);
