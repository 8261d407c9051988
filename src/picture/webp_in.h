// Reading a WebP through libwebp, lossy or lossless, as 8-bit RGB, or RGBA
// when the file has alpha. libwebp's incremental decoder is fed the file
// as it is read, so a row is handed out as soon as it is decoded and a
// pipe needs no copy; its output buffer holds the whole picture (and a
// lossless stream's pixels another, inside libwebp), checked against
// PICTURELIMITS::ullMaxBytes before decoding. An animated file
// gives its first frame, through libwebpdemux, from the whole file held in
// memory (within the same limit).
#pragma once

#include <cstdio>
#include <string>

#include "picture/image_in.h"

// Reads the WebP header on pFile (its 'R' not yet read) into *pImage's
// layout. False with *pstrError set when the file is not a WebP that can
// be read within limits.
bool fnOpenWebpImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                     std::string* pstrError);
