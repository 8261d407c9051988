// In-memory entry point of the depthmap harness and its replay test: both
// readers of depthmap, the PNG/netpbm/JPEG depth-map reader and the PCX
// reader, each followed by the other direction on a success, the reveal,
// and the stereogram of a depth map. Returns "" or what went wrong; refusing
// a bad input is never a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "depthmap/conversions.h"
#include "depthmap/reveal_conversion.h"
#include "depthmap/stereogram.h"

// Largest width and height the harness reads, so that every run stays fast
// and small (an interlaced image is held whole). The readers and the
// engines have harnesses of their own; this one needs room only for what
// the chain adds.
constexpr std::uint32_t FUZZ_DEPTHMAP_MAX_SIDE = 256;
// The same for a reveal, which reads its picture twice and searches many
// distances at every pixel.
constexpr std::uint32_t FUZZ_REVEAL_MAX_SIDE = 96;

// First byte: bits 0-2 choose 2^(n+1) levels, bit 3 inverts, bit 4 reads
// the rest as PCX (depthmap png) instead of a depth map (depthmap pcx); bit
// 5 reveals the rest instead (depthmap reveal, raw with bit 6; every raw
// distance must be shorter than the picture is wide). Bit 7 makes the
// stereogram of the rest instead (see fnFuzzStereogramOptions); it must
// read back, and as PCX through depthmap png it must be the PNG made
// directly.
std::string fnFuzzDepthmap(const std::uint8_t* pbData, std::size_t uSize);

// The stereogram's settings of a first byte with bit 7 set: bits 0-2 choose
// 2^(n+1) levels, bit 3 inverts, bit 4 writes depthdot's PCX instead of a
// PNG, bit 5 reverses the depth, bit 6 normalizes with a separation factor
// of 7 and a depth step of 3; the seed is fixed.
STEREOGRAMOPTIONS fnFuzzStereogramOptions(std::uint8_t bSettings);

// The stereogram of the uSize bytes at pb, made in memory as options say
// (depthdot's settings given back afterwards); *pstrOut gets it.
DMRESULT fnStereogramInMemory(const std::uint8_t* pb, std::size_t uSize,
                              const STEREOGRAMOPTIONS& options, std::string* pstrOut);

// One conversion from one stream to another.
using DMCONVERT = std::function<DMRESULT(std::FILE* pIn, std::FILE* pOut)>;

// Runs fnConvert on the uSize bytes at pb in memory; *pstrOut gets what it
// wrote.
DMRESULT fnInMemory(const std::uint8_t* pb, std::size_t uSize, std::string* pstrOut,
                    const DMCONVERT& fnConvert);
