// Reading a GIF through giflib: the first frame, placed on the logical
// screen as its descriptor says, as palette indices one a byte. Pixels
// outside the frame take the transparent index when the frame has one, else
// the screen's background index; a transparent pixel keeps its palette
// colour's brightness, as a PNG palette's does. Later frames are not read.
// A plain frame is handed out row by row as giflib decodes it; an
// interlaced one is decoded whole first, within PICTURELIMITS::ullMaxBytes.
#pragma once

#include <cstdio>
#include <string>

#include "picture/image_in.h"

// Reads the GIF header on pFile (its 'G' not yet read) up to the first
// frame's descriptor into *pImage's layout. False with *pstrError set when
// the file is not a GIF that can be read within limits.
bool fnOpenGifImage(std::FILE* pFile, IMAGEIN* pImage, const PICTURELIMITS& limits,
                    std::string* pstrError);
