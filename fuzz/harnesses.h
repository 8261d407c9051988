// The targets of depthmap's small harnesses, one per picture reader and
// one per engine, by the name of the harness (and of its corpus folder
// fuzz/corpus/NAME). Each runs one input in memory, checks what can be
// checked cheaply and says whether the input was taken and what went
// wrong. Refusing a bad input is never a fault. The libFuzzer entry point
// (harness.cpp) and the replay test run them through fnFuzzTargets().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What one input gave.
struct FUZZOUTCOME {
  bool fAccepted = false;  // read to its end, or made into its result
  std::string strFault;    // "" unless something went wrong
};

using PFNFUZZTARGET = FUZZOUTCOME (*)(const std::uint8_t* pbData, std::size_t uSize);

struct FUZZTARGET {
  const char* szName;  // the harness is NAME_fuzzer
  PFNFUZZTARGET pfnRun;
};

// Every target, in a fixed order.
const std::vector<FUZZTARGET>& fnFuzzTargets();
// The target of that name, or nullptr.
PFNFUZZTARGET fnFuzzTargetNamed(const std::string& strName);

// The limits every reader harness sets: small, so that each input runs in
// well under a millisecond.
constexpr std::uint32_t FUZZ_READER_MAX_SIDE = 320;
constexpr std::uint64_t FUZZ_READER_MAX_BYTES = std::uint64_t{4} << 20;
constexpr std::uint64_t FUZZ_READER_MAX_COPY = std::uint64_t{4} << 20;
// A JPEG's scans x blocks: 16 scans of three components at the largest side.
constexpr std::uint64_t FUZZ_READER_MAX_JPEG_WORK = std::uint64_t{1} << 18;

// The readers: the whole input is one file of that format, opened with the
// limits above and read row by row to its end (every row through the
// brightness, the pixel values or the stored row in turn). Checks: the
// layout a reader sets is consistent and within the limits; every value
// lies in its range; no row is had after the last; and a file taken, cut
// where its format says the picture is not whole yet, is refused (PNG
// before its IEND chunk, JPEG right after its first scan header, raw
// netpbm and PCX one byte before the end of their last row, GIF before the
// end of its first frame's data, WebP right after its bitstream's
// header). A BMP, TIFF or OpenEXR file taken both from a stream that seeks
// and from one that cannot (read as it comes, or copied first) must give
// the same rows. Float pictures are read with their range not strict, so
// that every row is.
FUZZOUTCOME fnFuzzPngReader(const std::uint8_t* pbData, std::size_t uSize);
FUZZOUTCOME fnFuzzJpegReader(const std::uint8_t* pbData, std::size_t uSize);
FUZZOUTCOME fnFuzzPnmReader(const std::uint8_t* pbData, std::size_t uSize);
FUZZOUTCOME fnFuzzPcxReader(const std::uint8_t* pbData, std::size_t uSize);
FUZZOUTCOME fnFuzzBmpReader(const std::uint8_t* pbData, std::size_t uSize);
FUZZOUTCOME fnFuzzGifReader(const std::uint8_t* pbData, std::size_t uSize);
FUZZOUTCOME fnFuzzWebpReader(const std::uint8_t* pbData, std::size_t uSize);
FUZZOUTCOME fnFuzzTiffReader(const std::uint8_t* pbData, std::size_t uSize);
FUZZOUTCOME fnFuzzExrReader(const std::uint8_t* pbData, std::size_t uSize);

// Leading bytes of the stereogram target, then the depth samples (taken
// over and over when fewer than the map has). Byte 0, bit 0: the new
// generator (autostereo/autostereo.h), else depthmap's classic stereogram.
// Both: byte 3 width - 1 (modulo FUZZ_STEREO_MAX_WIDTH), byte 4 height - 1
// (modulo FUZZ_STEREO_MAX_HEIGHT), byte 5 the seed.
//   Classic: byte 0 bits 1-3: 2^(n+1) levels; bit 4 invert; bit 5
//   normalize; bit 6 reverse; bit 7 PCX out, else PNG; byte 1 separation
//   factor - 1 (modulo 64); byte 2 depth step (modulo 16, 0 for the
//   default); byte 6 bit 0: 16-bit samples.
//   New: byte 0 bits 1-2: the dots (AUTODOTS); bits 3-4: the guides
//   (AUTOGUIDES); bit 5 cross-eyed; bit 6 every row of one nearness (the
//   row's sample); bit 7 16-bit samples, else 8-bit ones times 257; byte 1
//   bits 0-1 oversampling - 1, bits 2-4 the pattern's width - 1, bits 5-7
//   its height - 1 (its pixels from the data); byte 2 dpi - 20; byte 6 the
//   eye separation, 20 mm + 0.4 mm each; byte 7 the depth fraction in
//   1/256; byte 8 the pattern's scale in quarters - 1 (modulo 16).
constexpr std::size_t FUZZ_STEREO_HEAD = 9;
constexpr std::uint32_t FUZZ_STEREO_MAX_WIDTH = 128;
constexpr std::uint32_t FUZZ_STEREO_MAX_HEIGHT = 96;
// Classic: a map that converts gives a picture of its height and 10 rows
// more, at least as wide, that reads back whole; a refusal blames the input
// and says why. New: black-and-white dots are 0 or 255; a row of one
// nearness at one sub-pixel a pixel, without guides, repeats exactly at
// its separation; a row made alone with a scratch of its own is the row
// made in turn.
FUZZOUTCOME fnFuzzStereogram(const std::uint8_t* pbData, std::size_t uSize);

// Leading bytes of the reveal target, then the pixels (taken over and over
// when fewer than the picture has): width - 1 (modulo
// FUZZ_REVEAL_MAX_WIDTH), height - 1 (modulo FUZZ_REVEAL_MAX_HEIGHT), flags
// (bit 0: RGB pixels of three bytes, else one byte a pixel; bit 1:
// cross-eyed; bit 2: the range given by the next two bytes instead of
// surveyed; bit 3: the exact engine; bit 4: the pixels make a stereogram
// of repeat 8 + byte 5 modulo 40 less a depth of 0 to 7 from the data,
// over random dots), the range's shortest distance and its span (at most
// FUZZ_REVEAL_MAX_SPAN distances), the stereogram's repeat.
constexpr std::size_t FUZZ_REVEAL_HEAD = 6;
constexpr std::int32_t FUZZ_REVEAL_MAX_WIDTH = 96;
constexpr std::int32_t FUZZ_REVEAL_MAX_HEIGHT = 64;
// The work of the judge and the reveal grows with the span of the range: a
// given range holds at most this many distances (a distance of 8 and its
// multiples up to four times it among them).
constexpr std::int32_t FUZZ_REVEAL_MAX_SPAN = 32;
// The similarity reveal reads a picture whose distances are all this short
// or shorter at twice its size (reveal.cpp), four times the pixels for
// twice the distances. So that its work stays near that of a picture of 96
// x 64, such a picture is at most 64 x 32 (wide enough to hold two repeats
// of the longest of those distances): a stereogram of that repeat or less
// is made no larger, and any other picture whose range lies within it is
// cut to its top left 64 x 32 before the judge and the reveal look at it
// (the range, found on the whole, kept).
constexpr std::uint16_t FUZZ_REVEAL_FINE_MAX_D = 30;
constexpr std::int32_t FUZZ_REVEAL_FINE_MAX_WIDTH = 64;
constexpr std::int32_t FUZZ_REVEAL_FINE_MAX_HEIGHT = 32;
// The reveal engine on a picture made from the input: every row comes out
// once, in order; every distance is shorter than the width; the view of a
// row is 0 exactly where no distance was found; the judge's verdict on the
// range counts no more stretches better than chance than it judged.
FUZZOUTCOME fnFuzzReveal(const std::uint8_t* pbData, std::size_t uSize);
