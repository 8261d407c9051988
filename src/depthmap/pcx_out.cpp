#include "depthmap/pcx_out.h"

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

void fnWriteLevelRow(PCXOUT* pOut, const std::uint8_t* abLevels) {
  unsigned char* pbLine = pOut->abLine.data();
  // Each plane is coded by itself, so that no run crosses into the next one.
  for (std::int16_t sPlane = 0; sPlane < pOut->sPlanes; ++sPlane) {
    std::fill(pOut->abLine.begin(), pOut->abLine.end(), 0);
    if (pOut->sPlanes == 1 && pOut->sBits == 8) {
      std::memcpy(pbLine, abLevels, static_cast<std::size_t>(pOut->sWidth));
    } else {
      for (std::int16_t sX = 0; sX < pOut->sWidth; ++sX) {
        // Plane p holds bit p of the level.
        fnSetPixel(pbLine, sX, pOut->sBits, static_cast<std::int16_t>(abLevels[sX] >> sPlane));
      }
    }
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
