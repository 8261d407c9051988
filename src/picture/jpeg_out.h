// Writing a JPEG through libjpeg-turbo, one row at a time: grey or RGB at
// 8 bits a sample.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct JPEGOUTSTATE;
struct JPEGOUTSTATEFREE {
  void operator()(JPEGOUTSTATE* pState) const;
};

// A JPEG being written; it frees its encoder (not the stream).
struct JPEGOUT {
  std::unique_ptr<JPEGOUTSTATE, JPEGOUTSTATEFREE> pState;
  std::uint32_t ulRows = 0;  // rows of the picture
  std::uint32_t ulDone = 0;  // rows written
};

// Default quality, and the range taken.
constexpr int JPEG_DEFAULT_QUALITY = 90;

// Starts a JPEG of ulWidth x ulHeight (1 to 65500) with iChannels (1 grey,
// 3 RGB) at iQuality (1 to 100) on pFile. False with *pstrError set.
bool fnStartJpeg(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight, int iChannels,
                 int iQuality, JPEGOUT* pOut, std::string* pstrError);

// Encodes the next row (ulWidth x iChannels bytes); the last row also ends
// the file.
bool fnWriteJpegRow(JPEGOUT* pOut, const std::uint8_t* pbRow, std::string* pstrError);
