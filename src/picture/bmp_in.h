// Reading a Windows or OS/2 BMP, one row at a time: 1, 2, 4 and 8 bits
// through a palette (also RLE4 and RLE8 coded), 16 and 32 bits through
// their bit masks, 24 bits; top-down and bottom-up. Rows are handed out as
// the palette's indices (packed as stored) or as 8-bit RGB, RGBA with an
// alpha mask.
//
// This reader is our own rather than stb_image from Debian's libstb: stb
// reads no RLE, decodes the whole picture before its first row, takes its
// size limit at compile time only and has had a long line of faults in its
// BMP path. The header is checked whole before anything is allocated, and
// every run is checked against the room left in its row.
//
// A bottom-up file stores its last row first: from a file that seeks, each
// row is read where it lies; from a pipe, the rows are kept as they arrive,
// within PICTURELIMITS::ullMaxBytes. RLE pictures are decoded whole into
// the rows they touch (untouched rows stay index 0 and take no memory), so
// memory follows what the file holds, not what its header claims.
#pragma once

#include <cstdio>
#include <string>

#include "picture/image_in.h"

// Reads the BMP header on pFile (its 'B' not yet read) into *pImage's
// layout. False with *pstrError set when the file is not a BMP that can be
// read within limits.
bool fnOpenBmpImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                    std::string* pstrError);
