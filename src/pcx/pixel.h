// Packed pixel access. A line buffer holds pixels of w bits (1 to 8) without
// gaps, most significant bit first: pixel k occupies line bits k*w to
// k*w + w - 1. Both routines work on the 16-bit window of the byte in which
// the pixel begins and the byte after it, so every line buffer carries spare
// bytes after its line. The bit position is formed in 32 bits, so lines
// longer than 32,767 bits are addressed correctly.
#pragma once

#include <cstdint>

// Masks of the w low-order bits, for widths 1 to 8.
inline constexpr std::uint16_t aBitMasks[8] = {1, 3, 7, 15, 31, 63, 127, 255};

// Returns pixel sPixel (>= 0) of width sBits2Pixel (1 to 8).
inline std::int16_t fnGetPixel(const unsigned char* Buf, std::int16_t sPixel,
                               std::int16_t sBits2Pixel) {
  const std::int32_t lBit = std::int32_t{sPixel} * sBits2Pixel;
  const unsigned char* pbStart = Buf + (lBit >> 3);
  const unsigned uWindow = (unsigned{pbStart[0]} << 8) | pbStart[1];
  const int iShift = 16 - static_cast<int>(lBit & 7) - sBits2Pixel;
  return static_cast<std::int16_t>((uWindow >> iShift) & aBitMasks[sBits2Pixel - 1]);
}

// Stores the sBits2Pixel low-order bits of sVal as pixel sPixel; no other
// pixel changes.
inline void fnSetPixel(unsigned char* Buf, std::int16_t sPixel, std::int16_t sBits2Pixel,
                       std::int16_t sVal) {
  const std::int32_t lBit = std::int32_t{sPixel} * sBits2Pixel;
  unsigned char* pbStart = Buf + (lBit >> 3);
  const int iShift = 16 - static_cast<int>(lBit & 7) - sBits2Pixel;
  const unsigned usMask = unsigned{aBitMasks[sBits2Pixel - 1]} << iShift;
  const unsigned usPixel = (static_cast<unsigned>(sVal) & aBitMasks[sBits2Pixel - 1]) << iShift;
  const unsigned uWindow = (((unsigned{pbStart[0]} << 8) | pbStart[1]) & ~usMask) | usPixel;
  pbStart[0] = static_cast<unsigned char>(uWindow >> 8);
  pbStart[1] = static_cast<unsigned char>(uWindow & 0xFF);
}
