// Reading a JPEG through libjpeg-turbo, one scan line at a time, as 8-bit
// grey or RGB samples. Greyscale files stay grey; YCbCr and RGB files come
// out as RGB; CMYK and YCCK (Adobe) files are turned into RGB. A
// progressive file is decoded whole inside the library before its first
// line. libjpeg's errors and its warnings about corrupt data end the read
// with a message; nothing calls exit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "picture/image_in.h"

// libjpeg's decompressor and our error handler (inside jpeg_in.cpp).
struct JPEGSTATE;
struct JPEGSTATEFREE {
  void operator()(JPEGSTATE* pState) const;
};

// A JPEG being read.
struct JPEGIN {
  std::uint32_t ulWidth = 0;
  std::uint32_t ulHeight = 0;
  int iChannels = 1;  // 1 grey, 3 RGB: the samples of a row, per pixel
  std::unique_ptr<JPEGSTATE, JPEGSTATEFREE> pState;
  std::vector<unsigned char> abRow;  // the row handed out (CMYK is converted here)
};

// Reads the header of the JPEG on pFile and starts its decoding; ulMaxSide
// bounds the width and the height. False with *pstrError set when the file
// is not a JPEG that can be read.
bool fnOpenJpeg(std::FILE* pFile, JPEGIN* pJpeg, std::string* pstrError, std::uint32_t ulMaxSide);

// The next row, ulWidth * iChannels samples, or nullptr with *pstrError set
// when the data is bad or ends early. Valid until the next call.
const unsigned char* fnNextJpegRow(JPEGIN* pJpeg, std::string* pstrError);

// Reads the JPEG header on pFile into *pImage's layout (8-bit grey or RGB
// rows) and starts decoding. False with *pstrError set when the file is
// not a JPEG that can be read.
bool fnOpenJpegImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                     std::string* pstrError);
