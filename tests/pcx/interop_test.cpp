// Third-party witnesses of the codec: files written by netpbm and Pillow
// decode to the colours those tools read back, and 1-bit files written by
// our encoder read back as exactly the bits we wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "pcx/codec.h"
#include "pcx/pcx_header.h"
#include "pcx/pixel.h"
#include "support/codec_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

constexpr int IMAGE_WIDTH = 37;
constexpr int IMAGE_HEIGHT = 13;

// An image as rows of packed 0xRRGGBB values.
using RGBIMAGE = std::vector<std::vector<long>>;

long fnRgb(int iRed, int iGreen, int iBlue) {
  return (long{iRed} << 16) | (long{iGreen} << 8) | iBlue;
}

// Colour numbers of our decoder, and the header and raw bytes of the file.
struct DECODED {
  bool fOk = false;
  PCXHEADER fh{};
  std::string strFile;
  std::vector<std::vector<int>> vColours;
};

DECODED fnDecodeWithCodec(const std::string& strPath) {
  DECODED dec;
  dec.strFile = fnReadFile(strPath);
  FILEPTR pfile(std::fopen(strPath.c_str(), "rb"));
  if (!pfile || !fnReadHeader(pfile.get(), &dec.fh)) return dec;
  const PCXHEADER& fh = dec.fh;
  const int iWidth = fh.sXlr - fh.sXul + 1;
  const int iHeight = fh.sYlr - fh.sYul + 1;
  const auto sBits = static_cast<std::int16_t>(fh.bNPlanes * fh.bBits2Pixel);
  BYTES vBuf(static_cast<std::size_t>(fh.bNPlanes * fh.sBytesPerLine + PCX_LINE_SPARE));
  for (int iRow = 0; iRow < iHeight; ++iRow) {
    if (!fnReadScanLine(pfile.get(), vBuf.data(), fh.sBytesPerLine, fh.bNPlanes, fh.bBits2Pixel,
                        static_cast<std::int16_t>(iWidth))) {
      return dec;
    }
    std::vector<int> vRow;
    for (int iX = 0; iX < iWidth; ++iX)
      vRow.push_back(fnGetPixel(vBuf.data(), static_cast<std::int16_t>(iX), sBits));
    dec.vColours.push_back(vRow);
  }
  dec.fOk = true;
  return dec;
}

// Our colour numbers through the file's palette: the 16 entries of the header
// up to 4 bits a pixel, else the 256 entries after the 0x0C that ends the file.
RGBIMAGE fnThroughPalette(const DECODED& dec) {
  const unsigned char* pbPalette = reinterpret_cast<const unsigned char*>(dec.fh.achColorMap);
  if (dec.fh.bNPlanes * dec.fh.bBits2Pixel == 8) {
    if (dec.strFile.size() < PCX_HEADER_SIZE + 769u) {
      ADD_FAILURE() << "file too short for a 256-colour palette";
      return {};
    }
    const std::size_t uTrailer = dec.strFile.size() - 769;
    EXPECT_EQ(dec.strFile[uTrailer], 0x0C) << "no 256-colour palette at the end";
    pbPalette = reinterpret_cast<const unsigned char*>(dec.strFile.data() + uTrailer + 1);
  }
  RGBIMAGE image;
  for (const auto& vRow : dec.vColours) {
    std::vector<long> vRgb;
    for (const int iColour : vRow) {
      const unsigned char* pb = pbPalette + 3 * iColour;
      vRgb.push_back(fnRgb(pb[0], pb[1], pb[2]));
    }
    image.push_back(vRgb);
  }
  return image;
}

// A plain (P3) PPM with maxval 255, as pcxtoppm -plain writes it.
RGBIMAGE fnParsePlainPpm(const std::string& strText) {
  std::istringstream in(strText);
  std::string strMagic;
  int iWidth = 0, iHeight = 0, iMaxval = 0;
  in >> strMagic >> iWidth >> iHeight >> iMaxval;
  RGBIMAGE image;
  if (strMagic != "P3" || iMaxval != 255) return image;
  for (int iY = 0; iY < iHeight; ++iY) {
    std::vector<long> vRow;
    for (int iX = 0; iX < iWidth; ++iX) {
      int iRed = 0, iGreen = 0, iBlue = 0;
      in >> iRed >> iGreen >> iBlue;
      vRow.push_back(fnRgb(iRed, iGreen, iBlue));
    }
    image.push_back(vRow);
  }
  return in ? image : RGBIMAGE{};
}

// Raw RGB bytes, three a pixel, row after row.
RGBIMAGE fnParseRawRgb(const std::string& strBytes, int iWidth, int iHeight) {
  RGBIMAGE image;
  if (strBytes.size() != static_cast<std::size_t>(iWidth) * iHeight * 3) return image;
  const auto* pb = reinterpret_cast<const unsigned char*>(strBytes.data());
  for (int iY = 0; iY < iHeight; ++iY) {
    std::vector<long> vRow;
    for (int iX = 0; iX < iWidth; ++iX, pb += 3) vRow.push_back(fnRgb(pb[0], pb[1], pb[2]));
    image.push_back(vRow);
  }
  return image;
}

// Makes and reads PCX files with Pillow: "make MODE W H OUT" draws a
// pattern without symmetry; "dump IN OUT" prints the mode it reads and
// writes the pixels as raw RGB.
const char* const szPillowScript = R"(import sys
from PIL import Image
if sys.argv[1] == "make":
    mode, w, h = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    im = Image.new(mode, (w, h))
    for y in range(h):
        for x in range(w):
            v = 200 + y if y % 4 == 1 and x < 25 else (x * x + 3 * x * y + 7 * y) % 251
            im.putpixel((x, y), (255 if v % 3 == 0 else 0) if mode == "1" else v)
    im.save(sys.argv[5])
else:
    im = Image.open(sys.argv[2])
    print(im.mode)
    open(sys.argv[3], "wb").write(im.convert("RGB").tobytes())
)";

std::string fnPillowDump(const TempDir& dir, const std::string& strPython,
                         const std::string& strPcx) {
  fnWriteFile(dir.file("pil.py"), szPillowScript);
  return fnRunShell("cd '" + dir.path() + "' && " + strPython + " pil.py dump " + strPcx +
                    " dump.rgb 2>/dev/null")
      .strOut;
}

struct PPMLAYOUT {
  const char* szName;
  int iColours;
  const char* szOptions;  // of ppmtopcx
  int iBits;              // the layout ppmtopcx should choose
  int iPlanes;
};

const PPMLAYOUT aPpmLayouts[] = {
    {"Colours2_1Bitx1Plane", 2, "", 1, 1},
    {"Colours4_1Bitx2Planes", 4, "", 1, 2},
    {"Colours4Packed_2Bitsx1Plane", 4, "-packed", 2, 1},
    {"Colours8_1Bitx3Planes", 8, "", 1, 3},
    {"Colours16_1Bitx4Planes", 16, "", 1, 4},
    {"Colours16Packed_4Bitsx1Plane", 16, "-packed", 4, 1},
    {"Colours256_8Bitsx1Plane", 256, "-8bit", 8, 1},
};

// Colour k of the test images: the red and blue parts tell every colour apart.
long fnPaletteRgb(int iColour) { return fnRgb(iColour, 255 - iColour, (iColour * 7) & 0xFF); }

// No symmetry, every colour used, a long run on every fourth row.
int fnPatternColour(int iX, int iY, int iColours) {
  if (iY % 4 == 1 && iX < 25) return (iY * 5) % iColours;
  return ((iX + IMAGE_WIDTH * iY) * 7 + iX / 9) % iColours;
}

void PrintTo(const PPMLAYOUT& layout, std::ostream* pOut) { *pOut << layout.szName; }

class PcxInteropPpmtopcx : public testing::TestWithParam<PPMLAYOUT> {};

}  // namespace

TEST_P(PcxInteropPpmtopcx, DecodedColoursMatchPcxtoppm) {
  if (!fnHaveTool("ppmtopcx") || !fnHaveTool("pcxtoppm")) GTEST_SKIP() << "netpbm not installed";
  const PPMLAYOUT& layout = GetParam();
  TempDir dir;
  RGBIMAGE source;
  std::string strPpm =
      "P6\n" + std::to_string(IMAGE_WIDTH) + " " + std::to_string(IMAGE_HEIGHT) + "\n255\n";
  for (int iY = 0; iY < IMAGE_HEIGHT; ++iY) {
    source.emplace_back();
    for (int iX = 0; iX < IMAGE_WIDTH; ++iX) {
      const long lRgb = fnPaletteRgb(fnPatternColour(iX, iY, layout.iColours));
      source.back().push_back(lRgb);
      strPpm +=
          {static_cast<char>(lRgb >> 16), static_cast<char>(lRgb >> 8), static_cast<char>(lRgb)};
    }
  }
  fnWriteFile(dir.file("in.ppm"), strPpm);
  ASSERT_EQ(fnRunShell("cd '" + dir.path() + "' && ppmtopcx " + layout.szOptions +
                       " in.ppm > in.pcx 2>/dev/null")
                .iStatus,
            0);

  const DECODED dec = fnDecodeWithCodec(dir.file("in.pcx"));
  ASSERT_TRUE(dec.fOk);
  ASSERT_EQ(dec.fh.bBits2Pixel, layout.iBits);
  ASSERT_EQ(dec.fh.bNPlanes, layout.iPlanes);
  const RUNRESULT ppm = fnRunShell("cd '" + dir.path() + "' && pcxtoppm -plain in.pcx 2>/dev/null");
  ASSERT_EQ(ppm.iStatus, 0);
  const RGBIMAGE ours = fnThroughPalette(dec);
  EXPECT_EQ(ours, fnParsePlainPpm(ppm.strOut));
  EXPECT_EQ(ours, source);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PcxInteropPpmtopcx, testing::ValuesIn(aPpmLayouts),
                         [](const testing::TestParamInfo<PPMLAYOUT>& info) {
                           return info.param.szName;
                         });

// Pillow writes mode "1" as 1 bit x 1 plane and reads it as plain bits,
// whatever its header palette says (entries 0-7 black); mode "L" as 8 bits
// with a grey 256-colour palette at the end.
TEST(PcxInteropPillow, DecodedColoursMatchPillow) {
  const std::string strPython = fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow not installed";
  for (const char* szMode : {"1", "L"}) {
    SCOPED_TRACE(std::string("mode ") + szMode);
    TempDir dir;
    fnWriteFile(dir.file("pil.py"), szPillowScript);
    ASSERT_EQ(fnRunShell("cd '" + dir.path() + "' && " + strPython + " pil.py make " + szMode +
                         " " + std::to_string(IMAGE_WIDTH) + " " + std::to_string(IMAGE_HEIGHT) +
                         " in.pcx 2>/dev/null")
                  .iStatus,
              0);
    const DECODED dec = fnDecodeWithCodec(dir.file("in.pcx"));
    ASSERT_TRUE(dec.fOk);
    const bool fBits = std::string(szMode) == "1";
    ASSERT_EQ(dec.fh.bBits2Pixel, fBits ? 1 : 8);
    ASSERT_EQ(dec.fh.bNPlanes, 1);
    ASSERT_EQ(fnPillowDump(dir, strPython, "in.pcx"), std::string(szMode) + "\n");
    RGBIMAGE ours;
    if (fBits) {
      for (const auto& vRow : dec.vColours) {
        ours.emplace_back();
        for (const int iBit : vRow) ours.back().push_back(iBit ? 0xFFFFFF : 0);
      }
    } else {
      ours = fnThroughPalette(dec);
    }
    EXPECT_EQ(ours, fnParseRawRgb(fnReadFile(dir.file("dump.rgb")), IMAGE_WIDTH, IMAGE_HEIGHT));
  }
}

namespace {

struct BITCASE {
  const char* szName;
  int iWidth;
  int iHeight;
};

const BITCASE aBitCases[] = {
    {"Odd37x13", 37, 13}, {"LongRuns1061x7", 1061, 7},  // runs of more than 63 and 126 bytes
};

// Row 0 all ones, row 1 all zeros (whole-line runs of 0xFF and 0x00), then
// a pattern without symmetry that has long stretches of one bit.
int fnPatternBit(int iX, int iY) {
  if (iY < 2) return iY == 0;
  return (iX * iX + 3 * iY * iX + iY) % 7 < 3 || (iX > 600 && iX < 1000 - 40 * iY);
}

void PrintTo(const BITCASE& bc, std::ostream* pOut) { *pOut << bc.szName; }

class PcxInteropOurBits : public testing::TestWithParam<BITCASE> {};

}  // namespace

TEST_P(PcxInteropOurBits, ReadBackAsTheBitsWeWrote) {
  const BITCASE& bc = GetParam();
  const std::string strPython = fnPillowPython();
  const bool fNetpbm = fnHaveTool("pcxtoppm");
  if (!fNetpbm && strPython.empty()) GTEST_SKIP() << "neither netpbm nor Pillow installed";
  TempDir dir;

  PCXHEADER fh{};
  fh.bPcxFlag = PCX_FLAG;
  fh.bVersion = 5;
  fh.bEncoding = 1;
  fh.bBits2Pixel = 1;
  fh.sXlr = static_cast<std::int16_t>(bc.iWidth - 1);
  fh.sYlr = static_cast<std::int16_t>(bc.iHeight - 1);
  fh.sHdpi = fh.sVdpi = 72;
  for (int i = 3; i < 6; ++i) fh.achColorMap[i] = -1;  // entry 0 black, entry 1 white
  fh.bNPlanes = 1;
  fh.sBytesPerLine = static_cast<std::int16_t>((bc.iWidth + 15) / 16 * 2);
  fh.sPaletteInfo = 1;
  RGBIMAGE expected;
  {
    FILEPTR pfile(std::fopen(dir.file("ours.pcx").c_str(), "wb"));
    ASSERT_TRUE(pfile);
    fnWriteHeader(pfile.get(), fh);
    for (int iY = 0; iY < bc.iHeight; ++iY) {
      BYTES vLine(static_cast<std::size_t>(fh.sBytesPerLine + PCX_LINE_SPARE), 0);
      expected.emplace_back();
      for (int iX = 0; iX < bc.iWidth; ++iX) {
        const int iBit = fnPatternBit(iX, iY);
        fnSetPixel(vLine.data(), static_cast<std::int16_t>(iX), 1, static_cast<std::int16_t>(iBit));
        expected.back().push_back(iBit ? 0xFFFFFF : 0);
      }
      fnWriteScanLine(pfile.get(), vLine.data(), fh.sBytesPerLine);
    }
    ASSERT_FALSE(std::ferror(pfile.get()));
  }

  if (fNetpbm) {
    const RUNRESULT ppm =
        fnRunShell("cd '" + dir.path() + "' && pcxtoppm -plain ours.pcx 2>/dev/null");
    ASSERT_EQ(ppm.iStatus, 0);
    EXPECT_EQ(fnParsePlainPpm(ppm.strOut), expected) << "pcxtoppm";
  }
  if (!strPython.empty()) {
    ASSERT_EQ(fnPillowDump(dir, strPython, "ours.pcx"), "1\n");
    EXPECT_EQ(fnParseRawRgb(fnReadFile(dir.file("dump.rgb")), bc.iWidth, bc.iHeight), expected)
        << "Pillow";
  }
}

INSTANTIATE_TEST_SUITE_P(Images, PcxInteropOurBits, testing::ValuesIn(aBitCases),
                         [](const testing::TestParamInfo<BITCASE>& info) {
                           return info.param.szName;
                         });
