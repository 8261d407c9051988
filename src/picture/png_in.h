// Reading a PNG through libspng, one row at a time: every colour type and
// bit depth, rows handed out raw (samples packed or 16 bits high byte
// first, as netpbm lays them out). An interlaced file is decoded whole, within
// the limit of a whole picture; ancillary chunks but tRNS are passed over.
#pragma once

#include <cstdio>
#include <string>

#include "picture/image_in.h"

// Reads the PNG header on pFile into *pImage's layout and starts decoding.
// False with *pstrError set when the file is not a PNG that can be read.
bool fnOpenPngImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                    std::string* pstrError);
