// Reading a JPEG through libjpeg-turbo, one scan line at a time, as 8-bit
// grey or RGB samples. Greyscale files stay grey; YCbCr and RGB files come
// out as RGB; CMYK and YCCK (Adobe) files are turned into RGB. A
// progressive file is decoded whole inside the library before its first
// line, within the limits of memory and work. Damage that costs no pixel
// (bytes between segments, a cut or bad APP segment, a missing end marker
// after the image data) gives a warning; damage that costs pixels ends the
// read with a message; nothing calls exit. An EXIF orientation is applied,
// as phones and browsers show the picture.
#pragma once

#include <cstdio>
#include <string>

#include "picture/image_in.h"

// Reads the JPEG header on pFile into *pImage's layout (8-bit grey or RGB
// rows, as the picture is oriented) and starts decoding. False with
// *pstrError set when the file is not a JPEG that can be read.
bool fnOpenJpegImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                     std::string* pstrError);
