// Bit and byte helpers of the fast loops: words of eight bytes loaded and
// stored in either byte order, zero and one counts, and tests of the eight
// bytes held in a word at once.
#pragma once

#include <cstdint>

// One in the lowest bit of every byte, and in the top bit of every byte.
constexpr std::uint64_t BITS_BYTE_LOWS = 0x0101010101010101ULL;
constexpr std::uint64_t BITS_BYTE_TOPS = 0x8080808080808080ULL;

// The eight bytes at pb as one word, first byte lowest, and back. Written
// out byte by byte, which compilers turn into one load or store.
inline std::uint64_t fnLoadLittle64(const unsigned char* pb) {
  return std::uint64_t{pb[0]} | (std::uint64_t{pb[1]} << 8) | (std::uint64_t{pb[2]} << 16) |
         (std::uint64_t{pb[3]} << 24) | (std::uint64_t{pb[4]} << 32) |
         (std::uint64_t{pb[5]} << 40) | (std::uint64_t{pb[6]} << 48) | (std::uint64_t{pb[7]} << 56);
}
inline void fnStoreLittle64(unsigned char* pb, std::uint64_t ull) {
  for (int i = 0; i < 8; ++i) pb[i] = static_cast<unsigned char>(ull >> (8 * i));
}

// The same first byte highest (a load or store and a byte swap).
inline std::uint64_t fnLoadBig64(const unsigned char* pb) {
  return (std::uint64_t{pb[0]} << 56) | (std::uint64_t{pb[1]} << 48) |
         (std::uint64_t{pb[2]} << 40) | (std::uint64_t{pb[3]} << 32) |
         (std::uint64_t{pb[4]} << 24) | (std::uint64_t{pb[5]} << 16) | (std::uint64_t{pb[6]} << 8) |
         std::uint64_t{pb[7]};
}
inline void fnStoreBig64(unsigned char* pb, std::uint64_t ull) {
  for (int i = 0; i < 8; ++i) pb[i] = static_cast<unsigned char>(ull >> (56 - 8 * i));
}

// Trailing and leading zero bits of a word that is not 0.
inline int fnTrailingZeros(std::uint64_t ull) { return __builtin_ctzll(ull); }
inline int fnLeadingZeros(std::uint64_t ull) { return __builtin_clzll(ull); }

// Set bits of a word, without a library call on machines lacking the
// instruction.
inline int fnPopCount(std::uint64_t ull) {
  ull -= (ull >> 1) & 0x5555555555555555ULL;
  ull = (ull & 0x3333333333333333ULL) + ((ull >> 2) & 0x3333333333333333ULL);
  ull = (ull + (ull >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((ull * BITS_BYTE_LOWS) >> 56);
}

// Eight copies of bData.
inline std::uint64_t fnBroadcast8(unsigned char bData) { return bData * BITS_BYTE_LOWS; }

// The top bit of each byte of the word that is not 0, the other bits clear;
// exact for every byte (no borrow runs from one byte into the next).
inline std::uint64_t fnNonZeroBytes(std::uint64_t ull) {
  constexpr std::uint64_t ullLows7 = ~BITS_BYTE_TOPS;
  return (((ull & ullLows7) + ullLows7) | ull) & BITS_BYTE_TOPS;
}

// True when some byte of the word is 0 (which byte is not told exactly).
inline bool fnHasZeroByte(std::uint64_t ull) {
  return ((ull - BITS_BYTE_LOWS) & ~ull & BITS_BYTE_TOPS) != 0;
}

// The top bits of the eight bytes of a word whose other bits are clear,
// gathered into one byte: byte i to bit i.
inline unsigned fnGatherTops(std::uint64_t ullTops) {
  return static_cast<unsigned>(((ullTops >> 7) * 0x0102040810204080ULL) >> 56);
}

// The lowest bits of the eight bytes of a word whose other bits are clear,
// gathered into one byte: byte i to bit 7 - i (first byte highest).
inline unsigned fnGatherLowsReversed(std::uint64_t ullLows) {
  return static_cast<unsigned>((ullLows * 0x8040201008040201ULL) >> 56);
}
