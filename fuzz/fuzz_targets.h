// Entry points shared by the libFuzzer harnesses and the replay test: the
// whole conversion of a PCX file held in memory, the scan-line decoder with
// its plane merge, and the whole front end run on files. Each target checks what can be predicted
// of its result and returns "" or a description of what went wrong; refusing a bad input is never a
// fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "stereo/convert.h"
#include "stereo/settings.h"

// Leading bytes the conversion target spends on the settings: separation
// factor (int16, little-endian, 0 stands for the default 20), minimum depth
// (int16), flags (bit 0: reversed depth). The PCX file follows.
constexpr std::size_t FUZZ_SETTINGS_BYTES = 5;
// Leading bytes of the scan-line target: planes - 1, bits - 1 (both reduced
// to a valid pair), bytes per line - 1 (uint16, reduced to at most 1024) and
// width (uint16, reduced to what the line holds); the first byte's high
// bits choose the SIMD path (up to the processor's best). The code stream
// follows.
constexpr std::size_t FUZZ_LINE_PARAM_BYTES = 6;
// Largest conversion the target runs, in output pixels (band and image
// lines times the output width), so that every run stays fast.
constexpr std::int64_t FUZZ_MAX_PIXELS = std::int64_t{1} << 19;
// The clock of every in-memory conversion, so that one input always gives
// the same output.
constexpr long FUZZ_FIXED_TIME = 749692800;

struct FUZZSETTINGS {
  std::int16_t sSepFactor = 20;  // never 0
  std::int16_t sUseMinDepth = 0;
  BOOL fReverse = FALSE;
};

// Converts the PCX file at pbPcx (uSize bytes) with the settings, verbose
// output off and the fixed clock; the whole output goes to *pstrOut. The
// settings, the streams and the clock are restored afterwards. The progress
// indicator and any message still go to standard output.
CONVRESULT fnConvertInMemory(const FUZZSETTINGS& settings, const std::uint8_t* pbPcx,
                             std::size_t uSize, std::string* pstrOut);

// The conversion target: settings prefix, then a PCX file. A stereogram
// made on a SIMD path must equal the one plain C++ makes.
std::string fnFuzzConvert(const std::uint8_t* pbData, std::size_t uSize);

// The scan-line target: line parameters, then a code stream decoded line
// after line until it ends.
std::string fnFuzzScanLine(const std::uint8_t* pbData, std::size_t uSize);

// Leading bytes of the front-end target: the number of arguments (taken
// modulo FUZZ_MAX_ARGS + 1), then each argument as a length byte (modulo 32)
// and its bytes (cut at a NUL, as argv would), then standard input as a
// length byte and its bytes. The rest is the input file IN.PCX.
constexpr int FUZZ_MAX_ARGS = 4;
// The files of the front end's working directory before every run.
constexpr const char* FUZZ_IN_NAME = "IN.PCX";
constexpr const char* FUZZ_OLD_NAME = "OUT.PCX";
constexpr const char* FUZZ_OLD_DATA = "an existing output\n";

// The front-end target: depthdot run in a scratch directory that holds the
// input and an existing output. Checks: status 0 to 3; standard output
// begins with the banner; the input never changes; on any status but 0 the
// directory holds the two files as they were; on 0 at most one file more,
// and never a temporary one. Arguments that reach outside the directory
// ("..") are skipped.
std::string fnFuzzFrontEnd(const std::uint8_t* pbData, std::size_t uSize);
