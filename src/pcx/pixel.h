// Packed pixel access. A line buffer holds pixels of w bits (1 to 8) without
// gaps, most significant bit first: pixel k occupies line bits k*w to
// k*w + w - 1. A pixel of width 3, 5, 6 or 7 may straddle two bytes, so the
// routines work on the 16-bit window of the byte in which it begins and the
// byte after it, and every line buffer carries spare bytes after its line.
// At widths 1, 2, 4 and 8 no pixel straddles, and one byte is enough. The bit
// position is formed in 32 bits, so lines longer than 32,767 bits are
// addressed correctly. Both routines are inline: with a constant width the
// compiler reduces them to a few instructions.
#pragma once

#include <cstdint>

// Masks of the w low-order bits, for widths 1 to 8.
inline constexpr std::uint16_t aBitMasks[8] = {1, 3, 7, 15, 31, 63, 127, 255};

// True for the widths at which a pixel never crosses a byte boundary.
inline constexpr bool fnIsByteAligned(std::int16_t sBits2Pixel) {
  return (sBits2Pixel & (sBits2Pixel - 1)) == 0;
}

// Returns pixel sPixel (>= 0) of width sBits2Pixel (1 to 8).
inline std::int16_t fnGetPixel(const unsigned char* Buf, std::int16_t sPixel,
                               std::int16_t sBits2Pixel) {
  const std::int32_t lBit = std::int32_t{sPixel} * sBits2Pixel;
  const unsigned char* pbStart = Buf + (lBit >> 3);
  const unsigned uMask = aBitMasks[sBits2Pixel - 1];
  if (fnIsByteAligned(sBits2Pixel)) {
    return static_cast<std::int16_t>((pbStart[0] >> (8 - (lBit & 7) - sBits2Pixel)) & uMask);
  }
  const unsigned uWindow = (unsigned{pbStart[0]} << 8) | pbStart[1];
  const int iShift = 16 - static_cast<int>(lBit & 7) - sBits2Pixel;
  return static_cast<std::int16_t>((uWindow >> iShift) & uMask);
}

// Stores the sBits2Pixel low-order bits of sVal as pixel sPixel; no other
// pixel changes.
inline void fnSetPixel(unsigned char* Buf, std::int16_t sPixel, std::int16_t sBits2Pixel,
                       std::int16_t sVal) {
  const std::int32_t lBit = std::int32_t{sPixel} * sBits2Pixel;
  unsigned char* pbStart = Buf + (lBit >> 3);
  const unsigned uMask = aBitMasks[sBits2Pixel - 1];
  const unsigned uPixel = static_cast<unsigned>(sVal) & uMask;
  if (fnIsByteAligned(sBits2Pixel)) {
    const int iShift = 8 - static_cast<int>(lBit & 7) - sBits2Pixel;
    pbStart[0] = static_cast<unsigned char>((pbStart[0] & ~(uMask << iShift)) | (uPixel << iShift));
    return;
  }
  const int iShift = 16 - static_cast<int>(lBit & 7) - sBits2Pixel;
  const unsigned uWindow =
      (((unsigned{pbStart[0]} << 8) | pbStart[1]) & ~(uMask << iShift)) | (uPixel << iShift);
  pbStart[0] = static_cast<unsigned char>(uWindow >> 8);
  pbStart[1] = static_cast<unsigned char>(uWindow & 0xFF);
}
