// Reading a PCX file as depthdot reads it, one line of colour numbers at a
// time: any layout of up to 8 bits per pixel over all planes, planes merged
// into one packed value per pixel (plane 0 in the low-order bits).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pcx/pcx_header.h"

// A PCX file being read.
struct PCXIN {
  PCXHEADER fh{};
  std::int16_t sWidth = 0;               // pixels in a line
  std::int32_t lHeight = 0;              // lines
  std::int16_t sBits = 1;                // bits per pixel, planes merged (1 to 8)
  std::vector<unsigned char> abLine;     // one decoded line and its spare bytes
  std::vector<unsigned char> abScratch;  // the plane merge's own scratch line
};

// Reads and checks the header, with the checks of depthdot's set-up; a line
// wider than the pixel routines address (32767) is refused too. False with
// *pstrError set when depthdot would not read the file.
bool fnOpenPcx(std::FILE* pFile, PCXIN* pIn, std::string* pstrError);

// Decodes the next line; its colour numbers are then sWidth pixels of
// sBits bits in abLine, read with fnGetPixel. False with *pstrError set
// when the file ends or fails inside the line.
bool fnReadColourLine(std::FILE* pFile, PCXIN* pIn, std::string* pstrError);
