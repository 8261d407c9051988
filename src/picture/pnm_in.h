// Reading netpbm PGM, PPM and PAM pictures, plain (P2, P3) and raw (P5, P6,
// P7), maxval up to 65535, one row at a time. Rows are handed out in the
// raw layout: 8-bit samples, or 16 bits high byte first above maxval 255.
#pragma once

#include <cstdio>
#include <string>

#include "picture/image_in.h"

// Reads the netpbm header on pFile (its 'P' not yet read) into *pImage's
// layout. False with *pstrError set when the file is not a netpbm picture
// that can be read.
bool fnOpenPnmImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                    std::string* pstrError);
