// Stereogram synthesis: the alignment-mark band and the random-dot lines,
// built one at a time in the output line buffer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "stereo/settings.h"
#include "stereo/setup.h"

// Draws band row iRow (0 to STEREO_BAND_ROWS - 1) in abOutBuf, which holds
// row iRow - 1 (row 0: a cleared line). Mark pixels outside the line are
// left out.
void fnDrawBandRow(unsigned char* abOutBuf, const STEREOGEOM& geom, int iRow);

// Draws the ten band rows incrementally in abOutBuf and writes each as one
// line of sOutBytes bytes. abOutBuf must start cleared; afterwards every
// pixel of the line holds 1. Mark pixels outside the line are left out.
void fnWriteBand(std::FILE* pFile, unsigned char* abOutBuf, const STEREOGEOM& geom,
                 std::int16_t sOutBytes);

// Builds one image line in abOutBuf from the decoded depth line abInputBuf:
// a strip of sBorder random bits, then each column copied from the column
// one depth-dependent distance to its left. The right edge is not touched.
void fnSynthLine(const unsigned char* abInputBuf, unsigned char* abOutBuf, const STEREOGEOM& geom,
                 BOOL fReverseDepth);
