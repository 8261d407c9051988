// Reading a TIFF through libtiff: its first picture, 1 to 16-bit grey
// (black or white as zero), 8 and 16-bit RGB, palette, 8-bit CMYK (made
// RGB as JPEG's is), alpha when an extra sample says so; 16, 32 and 64-bit
// float grey or RGB as one float depth a pixel (RGB by its luma); striped
// or tiled, planes together or apart, every compression libtiff decodes
// (none, LZW, Deflate, PackBits, JPEG, CCITT, ...).
//
// Striped pictures with their planes together are read a scan line at a
// time; tiled ones a row of tiles at a time, and ones with planes apart a
// strip of every plane at a time, each band within
// PICTURELIMITS::ullMaxBytes, which also bounds every allocation libtiff
// makes. libtiff seeks, so a pipe is copied to a temporary file first
// (within PICTURELIMITS::ullMaxCopy). Its errors come back as one line,
// its warnings are dropped; nothing is printed.
#pragma once

#include <cstdio>
#include <string>

#include "picture/image_in.h"

// Reads the TIFF header on pFile (its 'I' or 'M' not yet read) and its first
// directory into *pImage's layout. False with *pstrError set when the file
// is not a TIFF that can be read within limits.
bool fnOpenTiffImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                     std::string* pstrError);
