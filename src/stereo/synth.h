// Stereogram synthesis: the alignment-mark band and the random-dot lines,
// built one at a time in the output line buffer (band.cpp; synth.cpp, with
// the line copy for packed depth values in copy_packed.cpp and for 8-bit
// ones in copy_bytes.cpp).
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
// a strip of sBorder random bits drawn from the program's generator
// (fnRandomStrip), then fnCopyLine. The right edge is not touched.
void fnSynthLine(const unsigned char* abInputBuf, unsigned char* abOutBuf, const STEREOGEOM& geom,
                 BOOL fReverseDepth);

// The line without its strip: every input column copied from the column one
// depth-dependent distance to its left, over the strip of sBorder bits
// already at the start of abOutBuf. The right edge is not touched.
void fnCopyLine(const unsigned char* abInputBuf, unsigned char* abOutBuf, const STEREOGEOM& geom,
                BOOL fReverseDepth);
