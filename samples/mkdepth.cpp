// mkdepth: writes sample depth maps as PCX files, or as 16-bit grey PNG
// files, for the demo and the benchmark. Each line is built and written by
// itself, so even the largest map takes only one line of memory.
//
//   mkdepth hemisphere OUT [width height] [-p]  a dome on a flat ground
//   mkdepth word OUT [width height] [-p]        "DEPTH" raised on a ground
//   mkdepth ramp8 OUT [width height]            an 8-bit diagonal ramp
//   mkdepth box OUT.png [width height]          a box on a flat ground
//
// As PCX the first two have 16 colours, packed 4 bits to the pixel, or with
// -p as four planes of 1 bit; the default size is 640 x 480. Colour 0 is
// the ground and higher colours stand out farther. When OUT ends in ".png"
// (in any letter case) the map is written as a 16-bit grey PNG instead,
// with smooth depth: the dome and the ramp take all 65536 greys, the word
// its three steps scaled to the full range; white is near. The box, a
// square at the nearest depth left of the middle with wide ground to its
// right, is written as PNG only.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pcx/codec.h"
#include "pcx/pcx_header.h"
#include "pcx/pixel.h"
#include "picture/png_out.h"

namespace {

// Colour of pixel (x, y) of a map of the given size.
using DEPTHFN = std::function<int(int, int)>;

// A 5 x 7 font of the letters of "DEPTH", one byte a row, bit 4 leftmost.
struct GLYPH {
  char chLetter;
  unsigned char abRows[7];
};
constexpr GLYPH aGlyphs[] = {
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
};
const char szWord[] = "DEPTH";

// True when font cell (iCol, iRow) of the word is inked; cells outside the
// letters are not. Letters are 5 cells wide with one empty cell between.
bool fnWordCell(int iCol, int iRow) {
  const int iLetter = iCol / 6;
  const int iBit = iCol % 6;
  if (iCol < 0 || iRow < 0 || iRow >= 7 || iBit == 5 ||
      iLetter >= static_cast<int>(std::strlen(szWord))) {
    return false;
  }
  for (const GLYPH& glyph : aGlyphs) {
    if (glyph.chLetter == szWord[iLetter]) return ((glyph.abRows[iRow] >> (4 - iBit)) & 1) != 0;
  }
  return false;
}

// A dome: the height of a hemisphere over a circle of 0.4 times the shorter
// side, scaled to colours 0 to 15.
DEPTHFN fnHemisphere(int iWidth, int iHeight) {
  const double dRadius = 0.4 * std::min(iWidth, iHeight);
  return [=](int x, int y) {
    const double dX = (x - iWidth / 2.0) / dRadius;
    const double dY = (y - iHeight / 2.0) / dRadius;
    const double dSq = dX * dX + dY * dY;
    return dSq >= 1.0 ? 0 : static_cast<int>(std::lround(15.0 * std::sqrt(1.0 - dSq)));
  };
}

// The word in block letters at colour 12, on a low plinth of colour 4 that
// frames it, on a ground of colour 0.
DEPTHFN fnWord(int iWidth, int iHeight) {
  const int iCols = 6 * static_cast<int>(std::strlen(szWord)) - 1;
  const int iCell = std::max(1, std::min(iWidth * 8 / 10 / iCols, iHeight / 2 / 7));
  const int iLeft = (iWidth - iCols * iCell) / 2;
  const int iTop = (iHeight - 7 * iCell) / 2;
  const int iPad = iCell;  // the plinth reaches one cell beyond the letters
  return [=](int x, int y) {
    const int iCol = x - iLeft < 0 ? -1 : (x - iLeft) / iCell;
    const int iRow = y - iTop < 0 ? -1 : (y - iTop) / iCell;
    if (fnWordCell(iCol, iRow)) return 12;
    const bool fOnPlinth = x >= iLeft - iPad && x < iLeft + iCols * iCell + iPad &&
                           y >= iTop - iPad && y < iTop + 7 * iCell + iPad;
    return fOnPlinth ? 4 : 0;
  };
}

// A ramp over all 256 colours from the top left corner to the bottom right.
DEPTHFN fnRamp8(int iWidth, int iHeight) {
  const std::int64_t lSpan = std::max(1, iWidth + iHeight - 2);
  return [=](int x, int y) { return static_cast<int>((x + y) * std::int64_t{255} / lSpan); };
}

// A dome as above, in 16-bit greys without steps.
DEPTHFN fnHemisphere16(int iWidth, int iHeight) {
  const double dRadius = 0.4 * std::min(iWidth, iHeight);
  return [=](int x, int y) {
    const double dX = (x - iWidth / 2.0) / dRadius;
    const double dY = (y - iHeight / 2.0) / dRadius;
    const double dSq = dX * dX + dY * dY;
    return dSq >= 1.0 ? 0 : static_cast<int>(std::lround(65535.0 * std::sqrt(1.0 - dSq)));
  };
}

// A box: a square of half the height at the nearest depth, a fifth of the
// width from the left edge, on the far ground; the ground right of it is
// where a one-sided copy leaves its echo.
DEPTHFN fnBox16(int iWidth, int iHeight) {
  const int iSide = iHeight / 2;
  const int iLeft = iWidth / 5;
  const int iTop = (iHeight - iSide) / 2;
  return [=](int x, int y) {
    const bool fIn = x >= iLeft && x < iLeft + iSide && y >= iTop && y < iTop + iSide;
    return fIn ? 65535 : 0;
  };
}

// Writes the map as a 16-bit grey PNG, line by line; fnDepth gives 0 to 65535.
bool fnWritePng(const char* szFile, int iWidth, int iHeight, const DEPTHFN& fnDepth) {
  std::FILE* pfileOut = std::fopen(szFile, "wb");
  if (pfileOut == nullptr) {
    std::printf("mkdepth: cannot create '%s'\n", szFile);
    return false;
  }
  std::string strError;
  bool fOk = false;
  {
    PNGOUT png;
    fOk = fnStartGreyPng(pfileOut, static_cast<std::uint32_t>(iWidth),
                         static_cast<std::uint32_t>(iHeight), 16, &png, &strError);
    std::vector<std::uint16_t> vusRow(static_cast<std::size_t>(iWidth));
    for (int y = 0; fOk && y < iHeight; ++y) {
      for (int x = 0; x < iWidth; ++x)
        vusRow[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(fnDepth(x, y));
      // libspng takes 16-bit samples in host order.
      fOk = fnWriteGreyRow(&png, reinterpret_cast<const unsigned char*>(vusRow.data()), &strError);
    }
  }
  if (std::fclose(pfileOut) != 0 || !fOk) {
    std::printf("mkdepth: error writing '%s' %s\n", szFile, strError.c_str());
    return false;
  }
  return true;
}

// True when the name ends in ".png", in any letter case.
bool fnIsPngName(const std::string& strName) {
  if (strName.size() < 4) return false;
  std::string strEnd = strName.substr(strName.size() - 4);
  for (char& ch : strEnd) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return strEnd == ".png";
}

// Writes the map as PCX, line by line: the header with a grey colour map,
// the coded lines and, for 8 bits, the 256-colour grey palette at the end.
bool fnWritePcx(const char* szFile, int iWidth, int iHeight, int iPlanes, int iBits,
                const DEPTHFN& fnDepth) {
  std::FILE* pfileOut = std::fopen(szFile, "wb");
  if (pfileOut == nullptr) {
    std::printf("mkdepth: cannot create '%s'\n", szFile);
    return false;
  }
  PCXHEADER fh{};
  fh.bPcxFlag = PCX_FLAG;
  fh.bVersion = 5;
  fh.bEncoding = 1;
  fh.bBits2Pixel = static_cast<std::int8_t>(iBits);
  fh.sXlr = static_cast<std::int16_t>(iWidth - 1);
  fh.sYlr = static_cast<std::int16_t>(iHeight - 1);
  fh.sHdpi = fh.sVdpi = 72;
  fh.bNPlanes = static_cast<std::int8_t>(iPlanes);
  // Plane lines hold a whole, even number of bytes.
  const int iBytesPerLine = (iWidth * iBits + 15) / 16 * 2;
  fh.sBytesPerLine = static_cast<std::int16_t>(iBytesPerLine);
  fh.sPaletteInfo = 2;  // grey scale
  const int iColours = 1 << (iPlanes * iBits);
  for (int iColour = 0; iColour < 16 && iColour < iColours; ++iColour) {
    const auto bGrey = static_cast<std::int8_t>(iColour * 255 / (iColours - 1));
    std::memset(&fh.achColorMap[3 * iColour], bGrey, 3);
  }
  fnWriteHeader(pfileOut, fh);

  std::vector<unsigned char> abLine(static_cast<std::size_t>(iPlanes) * iBytesPerLine +
                                    PCX_LINE_SPARE);
  for (int y = 0; y < iHeight; ++y) {
    std::fill(abLine.begin(), abLine.end(), 0);
    for (int x = 0; x < iWidth; ++x) {
      const int iColour = fnDepth(x, y);
      // Plane p holds bit p of the colour.
      for (int iPlane = 0; iPlane < iPlanes; ++iPlane) {
        fnSetPixel(abLine.data() + iPlane * iBytesPerLine, static_cast<std::int16_t>(x),
                   static_cast<std::int16_t>(iBits),
                   static_cast<std::int16_t>(iColour >> (iPlane * iBits)));
      }
    }
    fnWriteScanLine(pfileOut, abLine.data(), static_cast<std::int16_t>(iPlanes * iBytesPerLine));
  }
  if (iPlanes * iBits == 8) {
    std::fputc(12, pfileOut);  // the mark before a 256-colour palette
    for (int iColour = 0; iColour < 256; ++iColour) {
      for (int i = 0; i < 3; ++i) std::fputc(iColour, pfileOut);
    }
  }
  const bool fOk = std::ferror(pfileOut) == 0;
  if (std::fclose(pfileOut) != 0 || !fOk) {
    std::printf("mkdepth: error writing '%s'\n", szFile);
    return false;
  }
  return true;
}

void fnUsage() {
  std::printf(
      "usage: mkdepth hemisphere|word OUT.PCX [width height] [-p]\n"
      "       mkdepth ramp8 OUT.PCX [width height]\n"
      "       mkdepth hemisphere|word|ramp8|box OUT.png [width height]\n"
      "  -p    four planes of 1 bit instead of one plane of 4 bits\n"
      "  .png  a 16-bit grey PNG with smooth depth\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> vArgs;
  bool fPlanes = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-p") == 0) {
      fPlanes = true;
    } else {
      vArgs.emplace_back(argv[i]);
    }
  }
  if (vArgs.size() != 2 && vArgs.size() != 4) {
    fnUsage();
    return 1;
  }
  int iWidth = 640;
  int iHeight = 480;
  if (vArgs.size() == 4) {
    iWidth = std::atoi(vArgs[2].c_str());
    iHeight = std::atoi(vArgs[3].c_str());
  }
  // The header's window and line length are 16-bit.
  if (iWidth < 1 || iHeight < 1 || iWidth > 32000 || iHeight > 32000) {
    std::printf("mkdepth: width and height must be 1 to 32000\n");
    return 1;
  }
  const std::string& strKind = vArgs[0];
  const char* szFile = vArgs[1].c_str();
  bool fOk = false;
  if (fnIsPngName(szFile) && !fPlanes) {
    DEPTHFN fnDepth;
    if (strKind == "hemisphere") {
      fnDepth = fnHemisphere16(iWidth, iHeight);
    } else if (strKind == "word") {
      const DEPTHFN fnColour = fnWord(iWidth, iHeight);
      fnDepth = [=](int x, int y) { return fnColour(x, y) * 65535 / 15; };
    } else if (strKind == "ramp8") {
      const std::int64_t lSpan = std::max(1, iWidth + iHeight - 2);
      fnDepth = [=](int x, int y) {
        return static_cast<int>((x + y) * std::int64_t{65535} / lSpan);
      };
    } else if (strKind == "box") {
      fnDepth = fnBox16(iWidth, iHeight);
    } else {
      fnUsage();
      return 1;
    }
    fOk = fnWritePng(szFile, iWidth, iHeight, fnDepth);
  } else if (strKind == "hemisphere" || strKind == "word") {
    const DEPTHFN fnDepth =
        strKind == "word" ? fnWord(iWidth, iHeight) : fnHemisphere(iWidth, iHeight);
    fOk = fPlanes ? fnWritePcx(szFile, iWidth, iHeight, 4, 1, fnDepth)
                  : fnWritePcx(szFile, iWidth, iHeight, 1, 4, fnDepth);
  } else if (strKind == "ramp8" && !fPlanes) {
    fOk = fnWritePcx(szFile, iWidth, iHeight, 1, 8, fnRamp8(iWidth, iHeight));
  } else {
    fnUsage();
    return 1;
  }
  return fOk ? 0 : 1;
}
