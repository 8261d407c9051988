// Reading an OpenEXR file through the OpenEXR library: one channel as one
// float depth a pixel, half, float or unsigned integer as stored. The
// channel is the one named Y, else Z or depth, else R, else the first (a
// layer's name before its last dot left aside, case not minded), so that
// Blender's Z pass and a luminance or colour picture each give their depth.
// Blender's Z is a distance: give --invert.
//
// Rows are read a block of scan lines (or a row of tiles) at a time within
// PICTURELIMITS::ullMaxBytes; the library's own limits on the picture and
// its tiles are set to the largest side before the file is opened, and the
// headers' attributes are checked against the file's length first, since
// the library allocates what they claim before reading them; so are each
// part's offset table (against the file's length) and the library's
// buffers of a block of every channel (against the byte limit). OpenEXR
// seeks, so a pipe is copied to a temporary file first (within
// PICTURELIMITS::ullMaxCopy). Every error of the library is one line.
#pragma once

#include <cstdio>
#include <string>

#include "picture/image_in.h"

// Reads the OpenEXR header on pFile (its first byte, 0x76, not yet read)
// into *pImage's layout. False with *pstrError set when the file is not an
// OpenEXR picture that can be read within limits.
bool fnOpenExrImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                    std::string* pstrError);
