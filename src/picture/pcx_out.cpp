#include "picture/pcx_out.h"

#include <algorithm>
#include <cstring>

#include "pcx/codec.h"
#include "pcx/pcx_header.h"
#include "pcx/pixel.h"

namespace {

// The mark before the 256-colour palette at the end of the file.
constexpr int PCX_PALETTE_MARK = 12;

int fnLevelBits(int iLevels) {
  int iBits = 0;
  while ((1 << iBits) < iLevels) ++iBits;
  return iBits;
}

// Grey of colour number iColour in a ramp of iLevels greys, rounded.
int fnRampGrey(int iColour, int iLevels) {
  return (iColour * 255 + (iLevels - 1) / 2) / (iLevels - 1);
}

// The eight bytes at pb as one word, the first byte lowest.
inline std::uint64_t fnLoad64Le(const std::uint8_t* pb) {
  std::uint64_t ull = 0;
  for (int i = 7; i >= 0; --i) ull = (ull << 8) | pb[i];
  return ull;
}

// Bit iPlane of each value, eight values to a byte, the first value in the
// highest bit. With the bit at the foot of each byte of a word, the multiply
// moves byte i's bit to bit 63 - i; no two partial products meet, so nothing
// carries.
inline unsigned char fnGatherBits(std::uint64_t ullValues, int iPlane) {
  constexpr std::uint64_t ULL_BYTE_FEET = 0x0101010101010101u;
  constexpr std::uint64_t ULL_GATHER = 0x8040201008040201u;
  return static_cast<unsigned char>((((ullValues >> iPlane) & ULL_BYTE_FEET) * ULL_GATHER) >> 56);
}

// Packs bit iPlane of ulCount values as a line of 1-bit pixels:
// (ulCount + 7) / 8 bytes, the bits after the last value 0.
void fnPackBitPlane(const std::uint8_t* abValues, std::uint32_t ulCount, int iPlane,
                    unsigned char* pbLine) {
  std::uint32_t ulX = 0;
  for (; ulX + 8 <= ulCount; ulX += 8) *pbLine++ = fnGatherBits(fnLoad64Le(abValues + ulX), iPlane);
  if (ulX < ulCount) {
    std::uint8_t abLast[8] = {};
    std::memcpy(abLast, abValues + ulX, ulCount - ulX);
    *pbLine = fnGatherBits(fnLoad64Le(abLast), iPlane);
  }
}

// Packs ulCount values of BITS bits (2 or 4), a byte at a time; the bytes
// up to the end of the last group of eight values are filled with zeros.
template <int BITS>
void fnPackBytes(const std::uint8_t* abValues, std::uint32_t ulCount, unsigned char* pbLine) {
  constexpr std::uint32_t PER_BYTE = 8 / BITS;
  constexpr unsigned MASK = (1u << BITS) - 1;
  const std::uint32_t ulFull = ulCount / PER_BYTE;
  for (std::uint32_t ul = 0; ul < ulFull; ++ul) {
    unsigned uByte = 0;
    for (std::uint32_t u = 0; u < PER_BYTE; ++u) {
      uByte = (uByte << BITS) | (abValues[ul * PER_BYTE + u] & MASK);
    }
    pbLine[ul] = static_cast<unsigned char>(uByte);
  }
  const std::uint32_t ulBytes = (ulCount + 7) / 8 * BITS;
  for (std::uint32_t ul = ulFull; ul < ulBytes; ++ul) {
    unsigned uByte = 0;
    for (std::uint32_t u = 0; u < PER_BYTE; ++u) {
      const std::uint32_t ulX = ul * PER_BYTE + u;
      uByte = (uByte << BITS) | (ulX < ulCount ? abValues[ulX] & MASK : 0);
    }
    pbLine[ul] = static_cast<unsigned char>(uByte);
  }
}

// Packs ulCount values of BITS bits, eight at a time into BITS bytes; the
// last group is filled with zeros.
template <int BITS>
void fnPackGroups(const std::uint8_t* abValues, std::uint32_t ulCount, unsigned char* pbLine) {
  constexpr std::uint64_t ULL_MASK = (1u << BITS) - 1;
  for (std::uint32_t ulX = 0; ulX < ulCount; ulX += 8) {
    std::uint64_t ullGroup = 0;
    if (ulX + 8 <= ulCount) {
      for (std::uint32_t ul = 0; ul < 8; ++ul)
        ullGroup = (ullGroup << BITS) | (abValues[ulX + ul] & ULL_MASK);
    } else {
      for (std::uint32_t ul = 0; ul < 8; ++ul) {
        const std::uint64_t ullValue = ulX + ul < ulCount ? abValues[ulX + ul] & ULL_MASK : 0;
        ullGroup = (ullGroup << BITS) | ullValue;
      }
    }
    for (int i = BITS - 1; i >= 0; --i) *pbLine++ = static_cast<unsigned char>(ullGroup >> (8 * i));
  }
}

// Unpacks ulCount values of BITS bits, eight at a time from BITS bytes.
template <int BITS>
void fnUnpackGroups(const unsigned char* pbLine, std::uint32_t ulCount, std::uint8_t* abValues) {
  constexpr std::uint64_t ULL_MASK = (1u << BITS) - 1;
  for (std::uint32_t ulX = 0; ulX < ulCount; ulX += 8) {
    std::uint64_t ullGroup = 0;
    for (int i = 0; i < BITS; ++i) ullGroup = (ullGroup << 8) | *pbLine++;
    const std::uint32_t ulIn = std::min<std::uint32_t>(8, ulCount - ulX);
    for (std::uint32_t ul = 0; ul < ulIn; ++ul) {
      abValues[ulX + ul] = static_cast<std::uint8_t>((ullGroup >> (BITS * (7 - ul))) & ULL_MASK);
    }
  }
}

}  // namespace

bool fnIsLevelCount(int iLevels) {
  return iLevels >= 2 && iLevels <= 256 && (iLevels & (iLevels - 1)) == 0;
}

PCXHEADER fnDepthPcxHeader(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels) {
  const int iLevelBits = fnLevelBits(iLevels);
  // 1, 2, 4 and 8 bits pack into one plane; the others take a plane a bit.
  const bool fPacked = fnIsByteAligned(static_cast<std::int16_t>(iLevelBits));
  const int iPlanes = fPacked ? 1 : iLevelBits;
  const int iBits = fPacked ? iLevelBits : 1;
  PCXHEADER fh{};
  fh.bPcxFlag = PCX_FLAG;
  fh.bVersion = 5;
  fh.bEncoding = 1;
  fh.bBits2Pixel = static_cast<std::int8_t>(iBits);
  fh.sXlr = static_cast<std::int16_t>(ulWidth - 1);
  fh.sYlr = static_cast<std::int16_t>(ulHeight - 1);
  fh.sHdpi = fh.sVdpi = 72;
  fh.bNPlanes = static_cast<std::int8_t>(iPlanes);
  // Plane lines hold a whole, even number of bytes.
  fh.sBytesPerLine =
      static_cast<std::int16_t>((ulWidth * static_cast<std::uint32_t>(iBits) + 15) / 16 * 2);
  fh.sPaletteInfo = 2;  // grey scale
  for (int iColour = 0; iColour < 16 && iColour < iLevels; ++iColour) {
    std::memset(&fh.achColorMap[3 * iColour], fnRampGrey(iColour, iLevels), 3);
  }
  return fh;
}

const char* fnDepthPcxRefusal(std::uint32_t ulWidth, std::uint32_t ulHeight, int iLevels) {
  if (ulWidth < 1 || ulHeight < 1) return "the image has no pixels";
  if (ulWidth > INT16_MAX || ulHeight > INT16_MAX) {
    return "wider or taller than 32767 pixels, the most a PCX holds";
  }
  // Plane lines hold a whole, even number of bytes, within 16 bits: one bit
  // a pixel holds any width, 8 bits 32766 at most.
  if (iLevels == 256 && ulWidth > INT16_MAX - 1) {
    return "too wide for a PCX line at 256 levels (32766 pixels at most)";
  }
  return nullptr;
}

const char* fnStartDepthPcx(std::FILE* pFile, std::uint32_t ulWidth, std::uint32_t ulHeight,
                            int iLevels, PCXOUT* pOut) {
  if (const char* szRefusal = fnDepthPcxRefusal(ulWidth, ulHeight, iLevels)) return szRefusal;
  const PCXHEADER fh = fnDepthPcxHeader(ulWidth, ulHeight, iLevels);
  pOut->pFile = pFile;
  pOut->sWidth = static_cast<std::int16_t>(ulWidth);
  pOut->sPlanes = fh.bNPlanes;
  pOut->sBits = fh.bBits2Pixel;
  pOut->sBytesPerLine = fh.sBytesPerLine;
  pOut->iLevels = iLevels;
  pOut->abLine.assign(static_cast<std::size_t>(fh.sBytesPerLine) + PCX_LINE_SPARE, 0);
  fnWriteHeader(pFile, fh);
  return nullptr;
}

void fnPackPixels(const std::uint8_t* abValues, std::uint32_t ulCount, std::int16_t sBits,
                  unsigned char* pbLine) {
  switch (sBits) {
    case 1:
      fnPackBitPlane(abValues, ulCount, 0, pbLine);
      break;
    case 2:
      fnPackBytes<2>(abValues, ulCount, pbLine);
      break;
    case 3:
      fnPackGroups<3>(abValues, ulCount, pbLine);
      break;
    case 4:
      fnPackBytes<4>(abValues, ulCount, pbLine);
      break;
    case 5:
      fnPackGroups<5>(abValues, ulCount, pbLine);
      break;
    case 6:
      fnPackGroups<6>(abValues, ulCount, pbLine);
      break;
    case 7:
      fnPackGroups<7>(abValues, ulCount, pbLine);
      break;
    default:
      std::memcpy(pbLine, abValues, ulCount);
      if (const std::uint32_t ulPad = (8 - ulCount % 8) % 8)
        std::memset(pbLine + ulCount, 0, ulPad);
      break;
  }
}

void fnUnpackPixels(const unsigned char* pbLine, std::uint32_t ulCount, std::int16_t sBits,
                    std::uint8_t* abValues) {
  switch (sBits) {
    case 1:
      fnUnpackGroups<1>(pbLine, ulCount, abValues);
      break;
    case 2:
      fnUnpackGroups<2>(pbLine, ulCount, abValues);
      break;
    case 3:
      fnUnpackGroups<3>(pbLine, ulCount, abValues);
      break;
    case 4:
      fnUnpackGroups<4>(pbLine, ulCount, abValues);
      break;
    case 5:
      fnUnpackGroups<5>(pbLine, ulCount, abValues);
      break;
    case 6:
      fnUnpackGroups<6>(pbLine, ulCount, abValues);
      break;
    case 7:
      fnUnpackGroups<7>(pbLine, ulCount, abValues);
      break;
    default:
      std::memcpy(abValues, pbLine, ulCount);
      break;
  }
}

void fnWriteLevelRow(PCXOUT* pOut, const std::uint8_t* abLevels) {
  unsigned char* pbLine = pOut->abLine.data();
  const auto ulWidth = static_cast<std::uint32_t>(pOut->sWidth);
  // The bytes after the packed pixels stay 0 from the start: every row
  // writes the same bytes of the line.
  if (pOut->sPlanes == 1) {
    fnPackPixels(abLevels, ulWidth, pOut->sBits, pbLine);
    fnWriteScanLine(pOut->pFile, pbLine, pOut->sBytesPerLine);
    return;
  }
  // Plane p holds bit p of the level; each plane is coded by itself, so that
  // no run crosses into the next one.
  for (std::int16_t sPlane = 0; sPlane < pOut->sPlanes; ++sPlane) {
    fnPackBitPlane(abLevels, ulWidth, sPlane, pbLine);
    fnWriteScanLine(pOut->pFile, pbLine, pOut->sBytesPerLine);
  }
}

void fnFinishDepthPcx(PCXOUT* pOut) {
  if (pOut->iLevels != 256) return;
  unsigned char abPalette[1 + 3 * 256];
  abPalette[0] = PCX_PALETTE_MARK;
  for (int iColour = 0; iColour < 256; ++iColour) {
    std::memset(&abPalette[1 + 3 * iColour], iColour, 3);
  }
  std::fwrite(abPalette, 1, sizeof abPalette, pOut->pFile);
}
