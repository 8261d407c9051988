// Pictures in every format depthmap reads, each written by Pillow,
// ImageMagick or the format's own tools: the PCX each gives is the PCX of
// the same picture as a PNG written by Pillow, byte for byte, from a file
// and from a pipe; every subcommand reads them; damaged files get one line
// and status 2; the readers keep to the limits they are given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "picture/image_in.h"
#include "picture/stream.h"
#include "support/depthmap_support.h"

namespace {

using testsupport::TempDir;

// The pictures every case starts from, awkward 37 x 23 patterns saved as
// PNG by Pillow: grey.png (many greys), colour.png, rgba.png (colour.png
// with a varying alpha), palette.png (16 colours), bilevel.png, primaries.png
// (channels 0 or 255 only, exact at any bit depth), grey16.png (16 bits).
const char szBase[] =
    "from PIL import Image\n"
    "W, H = 37, 23\n"
    "grey = Image.new('L', (W, H))\n"
    "grey.putdata([(x * 7 + y * 11) % 256 for y in range(H) for x in range(W)])\n"
    "grey.save('grey.png')\n"
    "colour = Image.new('RGB', (W, H))\n"
    "colour.putdata([((x * 7 + y * 11) % 256, (x * 3 + y * 29) % 256, (x * y) % 256)\n"
    "                for y in range(H) for x in range(W)])\n"
    "colour.save('colour.png')\n"
    "rgba = colour.copy()\n"
    "rgba.putalpha(Image.frombytes('L', (W, H), bytes((x * 5 + y) % 256 for y in range(H)\n"
    "                                                  for x in range(W))))\n"
    "rgba.save('rgba.png')\n"
    "colour.quantize(16).save('palette.png')\n"
    "grey.point(lambda v: 255 if v >= 128 else 0).convert('1').save('bilevel.png')\n"
    "prim = Image.new('RGB', (W, H))\n"
    "prim.putdata([tuple(255 * ((x + y * 3 + k) % 3 == 0) for k in range(3))\n"
    "              for y in range(H) for x in range(W)])\n"
    "prim.save('primaries.png')\n"
    "grey16 = Image.new('I;16', (W, H))\n"
    "grey16.putdata([(x * 2851 + y * 977) % 65536 for y in range(H) for x in range(W)])\n"
    "grey16.save('grey16.png')\n";

// What writes a case's file.
enum WRITER { PILLOW, MAGICK, TIFFCP, EXRTOOLS };

struct FORMATCASE {
  const char* szName;
  WRITER writer;
  const char* szMake;       // a Python line (Pillow) or a convert command making the picture
  const char* szPicture;    // the file it makes
  const char* szReference;  // the base PNG it must read as
  int iLevels;
};

void PrintTo(const FORMATCASE& format, std::ostream* pos) { *pos << format.szName; }

bool fnHaveMagick() {
  return testsupport::fnRunShell("convert -version 2>/dev/null | grep -q ImageMagick").iStatus == 0;
}

// Makes the base pictures in dir; false when Pillow is missing.
bool fnMakeBase(const TempDir& dir, std::string* pstrPython) {
  *pstrPython = testsupport::fnPillowPython();
  if (pstrPython->empty()) return false;
  testsupport::fnWriteFile(dir.file("base.py"), szBase);
  return testsupport::fnRunShell("cd '" + dir.path() + "' && " + *pstrPython + " base.py")
             .iStatus == 0;
}

// Makes a case's picture; "" when it is made, else why it is skipped.
std::string fnMake(const TempDir& dir, const std::string& strPython, const FORMATCASE& format) {
  std::string strCommand;
  if (format.writer == PILLOW) {
    testsupport::fnWriteFile(dir.file("make.py"),
                             std::string("from PIL import Image\n") + format.szMake + "\n");
    strCommand = strPython + " make.py";
  } else {
    if (!fnHaveMagick()) return "ImageMagick is not installed";
    if (format.writer == TIFFCP && !testsupport::fnHaveTool("tiffcp")) {
      return "tiffcp (libtiff-tools) is not installed";
    }
    if (format.writer == EXRTOOLS && !testsupport::fnHaveTool("exrmaketiled")) {
      return "exrmaketiled (openexr) is not installed";
    }
    strCommand = format.szMake;
  }
  const auto run = testsupport::fnRunShell("cd '" + dir.path() + "' && " + strCommand + " 2>&1");
  if (run.iStatus != 0) return "the writer failed: " + run.strOut;
  return "";
}

// The colour numbers of an 8-bit, one-plane PCX, by this test's own
// decoder: the window from the header, runs of 0xC0 | count.
std::vector<std::vector<int>> fnPcxColours(const std::string& strPcx) {
  const auto fnWord = [&](std::size_t u) {
    return static_cast<unsigned char>(strPcx[u]) | (static_cast<unsigned char>(strPcx[u + 1]) << 8);
  };
  if (strPcx.size() < 128 || strPcx[3] != 8 || strPcx[65] != 1) return {};
  const int iWidth = fnWord(8) - fnWord(4) + 1;
  const int iHeight = fnWord(10) - fnWord(6) + 1;
  const int iLineBytes = fnWord(66);
  std::vector<std::vector<int>> vRows;
  std::size_t uAt = 128;
  for (int iY = 0; iY < iHeight; ++iY) {
    std::vector<int> vLine;
    while (static_cast<int>(vLine.size()) < iLineBytes && uAt < strPcx.size()) {
      const auto bCode = static_cast<unsigned char>(strPcx[uAt++]);
      const int iCount = (bCode & 0xC0) == 0xC0 ? bCode & 0x3F : 1;
      const int iValue =
          iCount == 1 && (bCode & 0xC0) != 0xC0 ? bCode : static_cast<unsigned char>(strPcx[uAt++]);
      vLine.insert(vLine.end(), static_cast<std::size_t>(iCount), iValue);
    }
    vLine.resize(static_cast<std::size_t>(iWidth));
    vRows.push_back(vLine);
  }
  return vRows;
}

class FormatIn : public ::testing::TestWithParam<FORMATCASE> {};

TEST_P(FormatIn, GivesThePcxOfThePng) {
  const FORMATCASE& format = GetParam();
  TempDir dir;
  std::string strPython;
  if (!fnMakeBase(dir, &strPython)) GTEST_SKIP() << "Pillow is not installed";
  const std::string strSkip = fnMake(dir, strPython, format);
  if (!strSkip.empty()) GTEST_SKIP() << strSkip;
  const std::string strLevels = std::to_string(format.iLevels);
  const auto ref = dmsupport::fnRunDepthmap(
      dir.path(), {"pcx", "--levels", strLevels, format.szReference, "REF.PCX"});
  ASSERT_EQ(ref.iStatus, 0) << ref.strErr;
  const std::string strRef = testsupport::fnReadFile(dir.file("REF.PCX"));
  for (const bool fPipe : {false, true}) {
    SCOPED_TRACE(fPipe ? "from a pipe" : "from a file");
    const auto run =
        fPipe ? dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--levels", strLevels, "-", "OUT.PCX"},
                                         testsupport::fnReadFile(dir.file(format.szPicture)))
              : dmsupport::fnRunDepthmap(
                    dir.path(), {"pcx", "--levels", strLevels, format.szPicture, "OUT.PCX"});
    ASSERT_EQ(run.iStatus, 0) << run.strErr;
    EXPECT_EQ(run.strErr, "");
    EXPECT_TRUE(testsupport::fnReadFile(dir.file("OUT.PCX")) == strRef) << "the PCX differs";
  }
}

// A bottom-up BMP made top-down: rows reversed, height negated (Pillow and
// ImageMagick write bottom-up only).
#define TOP_DOWN                                                                        \
  "import struct\n"                                                                     \
  "Image.open('colour.png').save('b.bmp')\n"                                            \
  "d = bytearray(open('b.bmp', 'rb').read())\n"                                         \
  "at, (w, h) = struct.unpack_from('<I', d, 10)[0], struct.unpack_from('<ii', d, 18)\n" \
  "s = (w * 24 + 31) // 32 * 4\n"                                                       \
  "rows = [d[at + i * s:at + (i + 1) * s] for i in range(h)]\n"                         \
  "d[at:at + h * s] = b''.join(reversed(rows))\n"                                       \
  "struct.pack_into('<i', d, 22, -h)\n"                                                 \
  "open('t.bmp', 'wb').write(d)"

INSTANTIATE_TEST_SUITE_P(
    Lossless, FormatIn,
    ::testing::Values(
        FORMATCASE{"Bmp1", PILLOW, "Image.open('bilevel.png').save('p.bmp')", "p.bmp",
                   "bilevel.png", 2},
        FORMATCASE{"Bmp4", MAGICK, "convert palette.png -colors 16 bmp3:p.bmp", "p.bmp",
                   "palette.png", 256},
        FORMATCASE{"Bmp8Grey", PILLOW, "Image.open('grey.png').save('p.bmp')", "p.bmp", "grey.png",
                   256},
        FORMATCASE{"Bmp8Palette", PILLOW, "Image.open('palette.png').save('p.bmp')", "p.bmp",
                   "palette.png", 256},
        FORMATCASE{"Bmp8Rle", MAGICK, "convert palette.png -compress RLE bmp3:p.bmp", "p.bmp",
                   "palette.png", 256},
        FORMATCASE{"Bmp8Os2", MAGICK, "convert grey.png bmp2:p.bmp", "p.bmp", "grey.png", 256},
        FORMATCASE{"Bmp16Rgb565", MAGICK, "convert primaries.png -define bmp:subtype=RGB565 p.bmp",
                   "p.bmp", "primaries.png", 256},
        FORMATCASE{"Bmp24", PILLOW, "Image.open('colour.png').save('p.bmp')", "p.bmp", "colour.png",
                   256},
        FORMATCASE{"Bmp24TopDown", PILLOW, TOP_DOWN, "t.bmp", "colour.png", 256},
        FORMATCASE{"Bmp32", PILLOW, "Image.open('rgba.png').save('p.bmp')", "p.bmp", "colour.png",
                   256},
        FORMATCASE{"Bmp32Alpha", MAGICK, "convert rgba.png -define bmp:format=bmp4 p.bmp", "p.bmp",
                   "rgba.png", 256},
        FORMATCASE{"GifGrey", PILLOW, "Image.open('grey.png').save('p.gif')", "p.gif", "grey.png",
                   256},
        FORMATCASE{"GifPalette", PILLOW, "Image.open('palette.png').save('p.gif')", "p.gif",
                   "palette.png", 256},
        FORMATCASE{"GifTransparent", PILLOW,
                   "Image.open('palette.png').save('p.gif', transparency=3)", "p.gif",
                   "palette.png", 256},
        FORMATCASE{"GifInterlaced", MAGICK, "convert palette.png -interlace GIF p.gif", "p.gif",
                   "palette.png", 256},
        // Only the first frame is read.
        FORMATCASE{"GifAnimated", PILLOW,
                   "a = Image.open('palette.png')\n"
                   "a.save('p.gif', save_all=True, append_images=[a.rotate(180)])",
                   "p.gif", "palette.png", 256},
        FORMATCASE{"WebpGrey", PILLOW, "Image.open('grey.png').save('p.webp', lossless=True)",
                   "p.webp", "grey.png", 256},
        FORMATCASE{"WebpColour", PILLOW, "Image.open('colour.png').save('p.webp', lossless=True)",
                   "p.webp", "colour.png", 256},
        FORMATCASE{"WebpAlpha", PILLOW, "Image.open('rgba.png').save('p.webp', lossless=True)",
                   "p.webp", "rgba.png", 256},
        FORMATCASE{"WebpAnimated", PILLOW,
                   "a = Image.open('colour.png')\n"
                   "a.save('p.webp', save_all=True, append_images=[a.rotate(180)], lossless=True)",
                   "p.webp", "colour.png", 256},
        FORMATCASE{"TiffGrey", PILLOW, "Image.open('grey.png').save('p.tif')", "p.tif", "grey.png",
                   256},
        FORMATCASE{"TiffGreyLzw", PILLOW,
                   "Image.open('grey.png').save('p.tif', compression='tiff_lzw')", "p.tif",
                   "grey.png", 256},
        FORMATCASE{"TiffGreyDeflate", PILLOW,
                   "Image.open('grey.png').save('p.tif', compression='tiff_adobe_deflate')",
                   "p.tif", "grey.png", 256},
        FORMATCASE{"TiffGreyPackBits", PILLOW,
                   "Image.open('grey.png').save('p.tif', compression='packbits')", "p.tif",
                   "grey.png", 256},
        FORMATCASE{"TiffGreyTiled", MAGICK,
                   "convert grey.png -define tiff:tile-geometry=16x16 p.tif", "p.tif", "grey.png",
                   256},
        FORMATCASE{"TiffMinIsWhite", MAGICK,
                   "convert grey.png -define tiff:photometric=min-is-white p.tif", "p.tif",
                   "grey.png", 256},
        FORMATCASE{"TiffBilevelGroup4", MAGICK, "convert bilevel.png -compress Group4 p.tif",
                   "p.tif", "bilevel.png", 2},
        FORMATCASE{"TiffPalette", PILLOW, "Image.open('palette.png').save('p.tif')", "p.tif",
                   "palette.png", 256},
        FORMATCASE{"TiffColour", PILLOW, "Image.open('colour.png').save('p.tif')", "p.tif",
                   "colour.png", 256},
        FORMATCASE{"TiffColourPlanes", MAGICK,
                   "convert colour.png -interlace plane -compress Zip p.tif", "p.tif", "colour.png",
                   256},
        FORMATCASE{
            "TiffColourTiledPlanes", TIFFCP,
            "convert colour.png c.tif && tiffcp -t -w 16 -l 16 -p separate -c zip c.tif p.tif",
            "p.tif", "colour.png", 256},
        FORMATCASE{"TiffAlpha", PILLOW, "Image.open('rgba.png').save('p.tif')", "p.tif", "rgba.png",
                   256},
        FORMATCASE{"TiffCmyk", PILLOW, "Image.open('primaries.png').convert('CMYK').save('p.tif')",
                   "p.tif", "primaries.png", 256},
        FORMATCASE{"Tiff16Grey", PILLOW, "Image.open('grey16.png').convert('I;16').save('p.tif')",
                   "p.tif", "grey16.png", 256},
        FORMATCASE{"Tiff16GreyPredictor", TIFFCP,
                   "convert grey16.png g.tif && tiffcp -c lzw:2 g.tif p.tif", "p.tif", "grey16.png",
                   256},
        FORMATCASE{"Tiff16GreyTiled", MAGICK,
                   "convert grey16.png -define tiff:tile-geometry=32x16 -compress LZW p.tif",
                   "p.tif", "grey16.png", 256},
        FORMATCASE{"Tiff16Colour", MAGICK,
                   "convert colour.png -depth 16 ref.png && convert colour.png -depth 16 p.tif",
                   "p.tif", "ref.png", 256},
        // A float k / 65535 reads as the 16-bit grey k.
        FORMATCASE{"TiffFloat", PILLOW,
                   "g = Image.open('grey16.png')\n"
                   "f = Image.new('F', g.size)\n"
                   "f.putdata([v / 65535 for v in g.getdata()])\n"
                   "f.save('p.tif')",
                   "p.tif", "grey16.png", 256},
        // Half and double floats of 8-bit greys g / 255.
        FORMATCASE{"TiffFloatHalf", MAGICK,
                   "convert grey.png -define quantum:format=floating-point -depth 16 p.tif",
                   "p.tif", "grey.png", 256},
        FORMATCASE{"TiffFloatDouble", MAGICK,
                   "convert grey.png -define quantum:format=floating-point -depth 64 p.tif",
                   "p.tif", "grey.png", 256},
        // ImageMagick writes half-float R, G and B: R is read.
        FORMATCASE{"ExrHalf", MAGICK, "convert grey.png p.exr", "p.exr", "grey.png", 256},
        FORMATCASE{"ExrPiz", MAGICK, "convert grey.png -compress Piz p.exr", "p.exr", "grey.png",
                   256},
        FORMATCASE{"ExrZip", MAGICK, "convert grey.png -compress Zip p.exr", "p.exr", "grey.png",
                   256},
        FORMATCASE{"ExrTiled", EXRTOOLS,
                   "convert grey.png -compress Zip s.exr && exrmaketiled -t 16 16 s.exr p.exr",
                   "p.exr", "grey.png", 256}),
    [](const ::testing::TestParamInfo<FORMATCASE>& info) {
      return std::string(info.param.szName);
    });

// Hand-made RLE pictures with every code (runs, literals, moves, line and
// picture ends; a run past the row's end cut), and the colour numbers
// worked out by hand, checked against ImageMagick's reading of the same
// file (Pillow 9.4 misreads moves).
TEST(BmpRle, EveryCodeGivesTheWorkedPixels) {
  const bool fHaveMagick = fnHaveMagick();
  TempDir dir;
  // 7 x 3, 4 bits, palette entry i grey 17 i; stored bottom row first.
  //   bottom: run 4 of 1,2; literal 3,4,5 (two bytes); end of line
  //   middle: move right 3; run 2 of 5,15; end of line
  //   top:    run 9 of 6,7 (cut at 7 pixels); end of picture
  const char achRle4[] =
      "\x04\x12\x00\x03\x34\x50\x00\x00"
      "\x00\x02\x03\x00\x02\x5F\x00\x00"
      "\x09\x67\x00\x01";
  // 5 x 4, 8 bits, entry i grey i: a literal of three (padded), end of
  // line, a move right one and up one, a run of two, end of picture early
  // (the rest stays 0). Eight bytes follow each picture's end code, as
  // ImageMagick reads ahead.
  const char achRle8[] = "\x00\x03\x0A\x14\x1E\x00\x00\x00\x00\x02\x01\x01\x02\x28\x00\x01";
  const auto fnBmp = [](int iWidth, int iHeight, int iBits, const std::string& strData) {
    std::string strPalette;
    for (int i = 0; i < (1 << iBits); ++i) {
      const char ch = static_cast<char>(iBits == 4 ? 17 * i : i);
      strPalette += std::string{ch, ch, ch, '\0'};
    }
    const auto fnLe = [](std::uint32_t ul, int iBytes) {
      std::string str;
      for (int i = 0; i < iBytes; ++i) str += static_cast<char>((ul >> (8 * i)) & 0xFF);
      return str;
    };
    const std::uint32_t ulAt = 14 + 40 + static_cast<std::uint32_t>(strPalette.size());
    return "BM" + fnLe(ulAt + static_cast<std::uint32_t>(strData.size()), 4) + fnLe(0, 4) +
           fnLe(ulAt, 4) + fnLe(40, 4) + fnLe(static_cast<std::uint32_t>(iWidth), 4) +
           fnLe(static_cast<std::uint32_t>(iHeight), 4) + fnLe(1, 2) +
           fnLe(static_cast<std::uint32_t>(iBits), 2) + fnLe(iBits == 8 ? 1 : 2, 4) +
           fnLe(static_cast<std::uint32_t>(strData.size()), 4) + std::string(16, '\0') +
           strPalette + strData;
  };
  struct RLECASE {
    const char* szName;
    std::string strFile;
    std::vector<std::vector<int>> vRows;  // the colour numbers, top row first
  };
  const RLECASE aCases[] = {
      {"rle4",
       fnBmp(7, 3, 4, std::string(achRle4, sizeof achRle4 - 1) + std::string(8, '\0')),
       {{102, 119, 102, 119, 102, 119, 102},
        {0, 0, 0, 85, 255, 0, 0},
        {17, 34, 17, 34, 51, 68, 85}}},
      {"rle8",
       fnBmp(5, 4, 8, std::string(achRle8, sizeof achRle8 - 1) + std::string(8, '\0')),
       {{0, 0, 0, 0, 0}, {0, 40, 40, 0, 0}, {0, 0, 0, 0, 0}, {10, 20, 30, 0, 0}}},
  };
  for (const RLECASE& rle : aCases) {
    SCOPED_TRACE(rle.szName);
    testsupport::fnWriteFile(dir.file("rle.bmp"), rle.strFile);
    const auto run =
        dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--levels", "256", "rle.bmp", "OUT.PCX"});
    ASSERT_EQ(run.iStatus, 0) << run.strErr;
    if (fHaveMagick) {
      std::vector<std::vector<int>> vMagick;
      ASSERT_TRUE(dmsupport::fnParsePnm(
          testsupport::fnRunShell("convert '" + dir.file("rle.bmp") + "' -depth 8 pgm:-").strOut,
          &vMagick));
      EXPECT_EQ(vMagick, rle.vRows) << "ImageMagick reads the fixture otherwise";
    }
    EXPECT_EQ(fnPcxColours(testsupport::fnReadFile(dir.file("OUT.PCX"))), rle.vRows);
  }
}

// Damaged files, and files past the limits: one line naming the problem,
// status 2. Each is made from a good file Pillow wrote.
const char szBad[] =
    "import struct\n"
    "from PIL import Image\n"
    "g = Image.open('grey.png')\n"
    "g.save('g.bmp'); g.save('g.gif')\n"
    "bmp, gif = open('g.bmp', 'rb').read(), open('g.gif', 'rb').read()\n"
    "def put(data, at, fmt, *v):\n"
    "    d = bytearray(data); struct.pack_into(fmt, d, at, *v); return bytes(d)\n"
    "open('bmp_cut', 'wb').write(bmp[:len(bmp) - 100])\n"
    "open('bmp_jpeg', 'wb').write(put(bmp, 30, '<I', 4))\n"
    "open('bmp_wide', 'wb').write(put(bmp, 18, '<i', 40000))\n"
    "open('bmp_bits', 'wb').write(put(bmp, 28, '<H', 7))\n"
    "open('bmp_not', 'wb').write(b'BX' + bmp[2:])\n"
    "open('gif_cut', 'wb').write(gif[:len(gif) // 2])\n"
    "cmap = 3 << (gif[10] & 7) + 1 if gif[10] & 0x80 else 0\n"
    "open('gif_no_image', 'wb').write(gif[:13 + cmap] + b';')\n"
    "open('gif_wide', 'wb').write(put(gif, 6, '<H', 40000))\n"
    "g.save('g.webp', quality=80); webp = open('g.webp', 'rb').read()\n"
    "open('webp_cut', 'wb').write(webp[:len(webp) - 40])\n"
    "open('webp_damaged', 'wb').write(webp[:23] + bytes(3) + webp[26:])\n"
    "open('webp_not', 'wb').write(webp[:8] + b'WAVE' + webp[12:])\n"
    "g.save('g.tif', compression='tiff_lzw'); tif = open('g.tif', 'rb').read()\n"
    "open('tiff_cut', 'wb').write(tif[:len(tif) // 2])\n"
    "open('tiff_not', 'wb').write(b'II*\\x01' + tif[4:])\n"
    "open('tiff_no_directory', 'wb').write(tif[:4] + struct.pack('<I', 1 << 30) + tif[8:])\n"
    "Image.new('I', (4, 3)).save('tiff_signed.tif')\n"
    "exr = b'\\x76\\x2f\\x31\\x01\\x02\\0\\0\\0channels\\0chlist\\0'\n"
    "open('exr_cut', 'wb').write(exr)\n"
    "open('exr_not', 'wb').write(b'\\x76\\x2f\\x31\\x02' + exr[4:])\n";

TEST(FormatRefusals, OneLineAndStatus2) {
  TempDir dir;
  std::string strPython;
  if (!fnMakeBase(dir, &strPython)) GTEST_SKIP() << "Pillow is not installed";
  testsupport::fnWriteFile(dir.file("bad.py"), szBad);
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " bad.py").iStatus,
            0);
  const struct {
    const char* szFile;
    const char* szWhat;
  } aCases[] = {
      {"bmp_cut", "the BMP file ends early (truncated)"},
      {"bmp_jpeg", "a BMP holding a JPEG or PNG is not read"},
      {"bmp_wide", "wider or taller than 32767"},
      {"bmp_bits", "bad BMP header: 7 bits"},
      {"bmp_not", "not a PNG, JPEG"},
      {"gif_cut", "the GIF file ends early (truncated)"},
      {"gif_no_image", "bad GIF: it holds no image"},
      {"gif_wide", "wider or taller than 32767"},
      {"webp_cut", "the WebP file ends early (truncated)"},
      {"webp_damaged", "bad WebP: the data is damaged"},
      {"webp_not", "not a PNG, JPEG"},
      {"tiff_cut", "the TIFF file ends early (truncated)"},
      {"tiff_not", "not a PNG, JPEG"},
      // A first directory past the end reads as a cut file.
      {"tiff_no_directory", "the TIFF file ends early (truncated)"},
      {"tiff_signed.tif", "a TIFF of 32-bit signed integer samples is not read"},
      {"exr_cut", "the OpenEXR file ends early (truncated)"},
      {"exr_not", "not a PNG, JPEG"},
  };
  for (const auto& bad : aCases) {
    SCOPED_TRACE(bad.szFile);
    const auto run = dmsupport::fnRunDepthmap(dir.path(), {"pcx", bad.szFile, "OUT.PCX"});
    EXPECT_EQ(run.iStatus, 2);
    EXPECT_EQ(run.strErr.rfind(std::string("depthmap: ") + bad.szFile + ": ", 0), 0u);
    EXPECT_NE(run.strErr.find(bad.szWhat), std::string::npos) << run.strErr;
    EXPECT_EQ(std::count(run.strErr.begin(), run.strErr.end(), '\n'), 1) << run.strErr;
    EXPECT_FALSE(testsupport::fnFileExists(dir.file("OUT.PCX")));
  }
}

// Opens strFile (through a pipe with fPipe) with the limits and reads all
// its rows; "" when that works, else the reader's message.
std::string fnReadWithin(const std::string& strFile, bool fPipe, const PICTURELIMITS& limits) {
  struct PCLOSE {
    void operator()(std::FILE* pFile) const { pclose(pFile); }
  };
  std::unique_ptr<std::FILE, PCLOSE> pPipe;
  FILEPTR pPlain;
  if (fPipe) {
    pPipe.reset(popen(("cat '" + strFile + "'").c_str(), "r"));
  } else {
    pPlain.reset(std::fopen(strFile.c_str(), "rb"));
  }
  std::FILE* pFile = fPipe ? pPipe.get() : pPlain.get();
  if (pFile == nullptr) return "cannot open";
  IMAGEIN image;
  std::string strError;
  if (!fnOpenImage(pFile, &image, &strError, limits)) return strError;
  std::vector<std::uint16_t> vusRow(image.ulWidth);
  for (std::uint32_t ulY = 0; ulY < image.ulHeight; ++ulY) {
    if (!fnReadBrightness(&image, vusRow.data(), &strError)) return strError;
  }
  return "";
}

TEST(FormatLimits, EachReaderKeepsToTheLimitsItIsGiven) {
  TempDir dir;
  // An RLE picture of 3000 x 3000 whose every row is filled by twelve runs
  // of 255 (the last cut): 9 MB of rows from 18 kB of file.
  std::string strRows;
  for (int iY = 0; iY < 3000; ++iY) {
    for (int i = 0; i < 12; ++i) strRows += std::string{'\xFF', static_cast<char>(iY % 251)};
    strRows += std::string("\0\0", 2);
  }
  const auto fnLe = [](std::uint32_t ul) {
    return std::string{static_cast<char>(ul & 0xFF), static_cast<char>((ul >> 8) & 0xFF),
                       static_cast<char>((ul >> 16) & 0xFF), static_cast<char>(ul >> 24)};
  };
  std::string strPalette;
  for (int i = 0; i < 256; ++i) strPalette += std::string{char(i), char(i), char(i), '\0'};
  const std::string strRle = "BM" + fnLe(0) + fnLe(0) + fnLe(14 + 40 + 1024) + fnLe(40) +
                             fnLe(3000) + fnLe(3000) + std::string("\1\0\x08\0", 4) + fnLe(1) +
                             std::string(20, '\0') + strPalette + strRows + std::string("\0\1", 2);
  testsupport::fnWriteFile(dir.file("rle.bmp"), strRle);

  PICTURELIMITS small;
  small.ullMaxBytes = 1 << 20;
  EXPECT_EQ(fnReadWithin(dir.file("rle.bmp"), false, PICTURELIMITS{}), "");
  EXPECT_EQ(fnReadWithin(dir.file("rle.bmp"), false, small),
            "the RLE picture's rows would take more than 1048576 bytes");
  EXPECT_EQ(fnReadWithin(dir.file("rle.bmp"), false, fnLimitsOfSide(2999)), fnSideLimit(2999));

  std::string strPython;
  if (!fnMakeBase(dir, &strPython)) GTEST_SKIP() << "Pillow is not installed";
  ASSERT_EQ(testsupport::fnRunShell(
                "cd '" + dir.path() + "' && " + strPython +
                " -c 'from PIL import Image; g = Image.open(\"colour.png\"); "
                "g.save(\"c.bmp\"); g.save(\"c.gif\", interlace=True); "
                "g.save(\"c.webp\"); g.save(\"l.webp\", lossless=True); g.save(\"c.tif\")'")
                .iStatus,
            0);
  // A bottom-up BMP is read where its rows lie from a file, whole from a
  // pipe; an interlaced GIF whole.
  PICTURELIMITS tiny;
  tiny.ullMaxBytes = 37 * 23 - 1;
  EXPECT_EQ(fnReadWithin(dir.file("c.bmp"), false, tiny), "");
  EXPECT_EQ(fnReadWithin(dir.file("c.bmp"), true, PICTURELIMITS{}), "");
  EXPECT_EQ(fnReadWithin(dir.file("c.bmp"), true, tiny),
            "a bottom-up BMP this large is read from a file, not from a pipe");
  EXPECT_EQ(fnReadWithin(dir.file("c.gif"), true, PICTURELIMITS{}), "");
  EXPECT_EQ(fnReadWithin(dir.file("c.gif"), true, tiny),
            "an interlaced GIF this large needs more than 850 bytes");
  // A lossy WebP's output is the whole picture, RGB; a lossless one's
  // libwebp decodes into 32-bit pixels first.
  EXPECT_EQ(fnReadWithin(dir.file("c.webp"), true, PICTURELIMITS{}), "");
  tiny.ullMaxBytes = 37 * 23 * 3;
  EXPECT_EQ(fnReadWithin(dir.file("c.webp"), true, tiny), "");
  tiny.ullMaxBytes = 37 * 23 * 3 - 1;
  EXPECT_EQ(fnReadWithin(dir.file("c.webp"), true, tiny),
            "a WebP this large needs more than 2552 bytes");
  tiny.ullMaxBytes = 37 * 23 * 7 - 1;
  EXPECT_EQ(fnReadWithin(dir.file("l.webp"), true, tiny),
            "a WebP this large needs more than 5956 bytes");
  // A TIFF from a pipe is copied within its limit first.
  PICTURELIMITS shortCopy;
  shortCopy.ullMaxCopy = 100;
  EXPECT_EQ(fnReadWithin(dir.file("c.tif"), false, shortCopy), "");
  EXPECT_EQ(fnReadWithin(dir.file("c.tif"), true, PICTURELIMITS{}), "");
  EXPECT_EQ(fnReadWithin(dir.file("c.tif"), true, shortCopy),
            "longer than the 100 bytes copied from a pipe (give the file's name instead)");
  for (const char* szFile : {"c.bmp", "c.gif", "c.webp", "c.tif"}) {
    EXPECT_EQ(fnReadWithin(dir.file(szFile), true, fnLimitsOfSide(36)), fnSideLimit(36)) << szFile;
  }
  // A tiled TIFF is read a row of tiles at a time: 3 tiles of 16 x 16.
  if (!fnHaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() +
                                    "' && convert grey.png -define tiff:tile-geometry=16x16 t.tif")
                .iStatus,
            0);
  tiny.ullMaxBytes = 3 * 16 * 16;
  EXPECT_EQ(fnReadWithin(dir.file("t.tif"), false, tiny), "");
  tiny.ullMaxBytes = 3 * 16 * 16 - 1;
  EXPECT_EQ(fnReadWithin(dir.file("t.tif"), false, tiny),
            "a TIFF strip or row of tiles this large needs more than 767 bytes");
  // A tile is decoded whole: one of 4096 x 4096 (16 MiB) over the 37 x 23
  // picture, in a file of some 17 kB, is refused within 1 MiB though the
  // picture's band is 94 kB.
  if (testsupport::fnHaveTool("tiffcp")) {
    ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() +
                                      "' && tiffcp -c zip -t -w 4096 -l 4096 t.tif big-tile.tif")
                  .iStatus,
              0);
    EXPECT_EQ(fnReadWithin(dir.file("big-tile.tif"), false, PICTURELIMITS{}), "");
    EXPECT_EQ(fnReadWithin(dir.file("big-tile.tif"), false, small),
              "a TIFF tile this large needs more than 1048576 bytes");
  }
  // An OpenEXR file a block of 32 rows (PIZ) at a time, copied from a pipe:
  // the library holds some four copies of a whole block of its three half
  // channels (37 x 32 x 6 bytes), though the picture has 23 rows.
  ASSERT_EQ(
      testsupport::fnRunShell("cd '" + dir.path() + "' && convert grey.png -compress Piz e.exr")
          .iStatus,
      0);
  tiny.ullMaxBytes = 4 * 37 * 32 * 6;
  EXPECT_EQ(fnReadWithin(dir.file("e.exr"), true, tiny), "");
  tiny.ullMaxBytes = 4 * 37 * 32 * 6 - 1;
  EXPECT_EQ(fnReadWithin(dir.file("e.exr"), true, tiny),
            "an OpenEXR block of rows this large needs more than 28415 bytes");
  EXPECT_EQ(fnReadWithin(dir.file("e.exr"), true, shortCopy),
            "longer than the 100 bytes copied from a pipe (give the file's name instead)");
  EXPECT_EQ(fnReadWithin(dir.file("e.exr"), false, fnLimitsOfSide(22)), fnSideLimit(22));
  EXPECT_EQ(fnReadWithin(dir.file("e.exr"), false, PICTURELIMITS{}), "");
}

// The stereogram and the reveal read every format as they read PNG: a depth
// map and a stereogram saved by Pillow in each format give what their PNGs
// give.
TEST(FormatSubcommands, StereogramAndRevealReadEveryFormat) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  testsupport::fnWriteFile(dir.file("map.py"),
                           "from PIL import Image, ImageDraw\n"
                           "m = Image.new('L', (203, 121), 40)\n"
                           "ImageDraw.Draw(m).rectangle((60, 30, 150, 90), fill=220)\n"
                           "m.save('map.png')\n");
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " map.py").iStatus,
            0);
  const auto st =
      dmsupport::fnRunDepthmap(dir.path(), {"stereogram", "--seed", "7", "map.png", "st.png"});
  ASSERT_EQ(st.iStatus, 0) << st.strErr;
  const auto rv = dmsupport::fnRunDepthmap(dir.path(), {"reveal", "st.png", "rv.png"});
  ASSERT_EQ(rv.iStatus, 0) << rv.strErr;
  // Each format with what Pillow needs to save it without loss.
  const char* const aszFormats[][2] = {
      {"bmp", ""}, {"gif", ""}, {"webp", ", lossless=True"}, {"tif", ", compression=\"tiff_lzw\""}};
  for (const auto& aszFormat : aszFormats) {
    const std::string strExt = aszFormat[0];
    SCOPED_TRACE(strExt);
    ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython +
                                      " -c 'from PIL import Image\nfor n in (\"map\", \"st\"): "
                                      "Image.open(n + \".png\").save(n + \"." +
                                      strExt + "\"" + aszFormat[1] + ")'")
                  .iStatus,
              0);
    const auto st2 = dmsupport::fnRunDepthmap(
        dir.path(), {"stereogram", "--seed", "7", "map." + strExt, "st2.png"});
    ASSERT_EQ(st2.iStatus, 0) << st2.strErr;
    EXPECT_TRUE(testsupport::fnReadFile(dir.file("st2.png")) ==
                testsupport::fnReadFile(dir.file("st.png")));
    const auto rv2 = dmsupport::fnRunDepthmap(dir.path(), {"reveal", "st." + strExt, "rv2.png"});
    ASSERT_EQ(rv2.iStatus, 0) << rv2.strErr;
    EXPECT_TRUE(testsupport::fnReadFile(dir.file("rv2.png")) ==
                testsupport::fnReadFile(dir.file("rv.png")));
  }
}

// Float depth, 8 pixels in a row, as levels of 256 worked by hand: a value
// v in 0 to 1 is the 16-bit grey round(65535 v), so its level is
// round(255 v), halves up; --invert takes it from 255; --normalize spreads
// the range found, the far plane (NaN, the infinities, 1e10) left out,
// which stays level 0 inverted or not.
struct FLOATCASE {
  const char* szName;
  const char* szValues;  // a Python list
  std::vector<std::string> vOptions;
  std::vector<int> vLevels;  // empty: refused
};

const FLOATCASE aFloatCases[] = {
    {"UnitRange", "[0, 0.25, 0.5, 1, nan, inf, -inf, 1e10]", {}, {0, 64, 128, 255, 0, 0, 0, 0}},
    {"Inverted",
     "[0, 0.25, 0.5, 1, nan, inf, -inf, 1e10]",
     {"--invert"},
     {255, 191, 127, 0, 0, 0, 0, 0}},
    // A distance map in metres, Blender's background at 1e10: 2 to 10 m
    // spread, near bright.
    {"DistanceNormalized",
     "[2, 4, 6, 10, nan, 1e10, -inf, 3]",
     {"--normalize", "--invert"},
     {255, 191, 127, 0, 0, 0, 0, 223}},
    {"Normalized",
     "[-1, 0, 1, 3, nan, -1e10, 3, -1]",
     {"--normalize"},
     {0, 64, 128, 255, 0, 0, 255, 0}},
    {"OutsideUnitRange", "[0, 0.5, 1.5, 1, 0, 0, 0, 0]", {}, {}},
};

// Writes a float TIFF of the values through Pillow.
std::string fnFloatTiff(const std::string& strValues) {
  return "nan, inf = float('nan'), float('inf')\n"
         "f = Image.new('F', (8, 1))\n"
         "f.putdata(" +
         strValues +
         ")\n"
         "f.save('f.tif')\n";
}

// An uncompressed scan-line OpenEXR file, laid out field by field as the
// format defines it (no writer of Debian's puts NaN or 1e10 in a file), and
// checked by OpenEXR's own exrheader.
const char szExrWriter[] =
    "import struct\n"
    "def attr(name, kind, data):\n"
    "    return name.encode() + b'\\0' + kind.encode() + b'\\0' + struct.pack('<i', len(data)) + "
    "data\n"
    "def exr(path, width, height, channels):\n"
    "    \"\"\"channels: (name, 'e' half or 'f' float, values row by row), written "
    "uncompressed.\"\"\"\n"
    "    channels = sorted(channels)\n"
    "    chlist = b''.join(n.encode() + b'\\0' + struct.pack('<iB3xii', 1 if k == 'e' else 2, 0, "
    "1, 1)\n"
    "                      for n, k, _ in channels) + b'\\0'\n"
    "    box = struct.pack('<iiii', 0, 0, width - 1, height - 1)\n"
    "    head = (b'\\x76\\x2f\\x31\\x01' + struct.pack('<i', 2) + attr('channels', 'chlist', "
    "chlist) +\n"
    "            attr('compression', 'compression', b'\\0') + attr('dataWindow', 'box2i', box) +\n"
    "            attr('displayWindow', 'box2i', box) + attr('lineOrder', 'lineOrder', b'\\0') +\n"
    "            attr('pixelAspectRatio', 'float', struct.pack('<f', 1)) +\n"
    "            attr('screenWindowCenter', 'v2f', struct.pack('<ff', 0, 0)) +\n"
    "            attr('screenWindowWidth', 'float', struct.pack('<f', 1)) + b'\\0')\n"
    "    lines = []\n"
    "    for y in range(height):\n"
    "        data = b''.join(struct.pack('<%d%s' % (width, k), *v[y * width:(y + 1) * width])\n"
    "                        for _, k, v in channels)\n"
    "        lines.append(struct.pack('<ii', y, len(data)) + data)\n"
    "    at = len(head) + 8 * height\n"
    "    offsets = []\n"
    "    for line in lines:\n"
    "        offsets.append(at)\n"
    "        at += len(line)\n"
    "    open(path, 'wb').write(head + struct.pack('<%dQ' % height, *offsets) + b''.join(lines))\n";

TEST(FloatDepth, FarPlaneInvertAndNormalizeAsWorkedOut) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  const bool fHaveExrHeader = testsupport::fnHaveTool("exrheader");
  TempDir dir;
  for (const char* szFormat : {"tif", "exr"}) {
    const std::string strFile = std::string("f.") + szFormat;
    for (const FLOATCASE& floatCase : aFloatCases) {
      SCOPED_TRACE(strFile + " " + floatCase.szName);
      // The EXR's depth is its Z, beside a half R that is not read.
      const std::string strMake = strFile == "f.tif"
                                      ? "from PIL import Image\n" + fnFloatTiff(floatCase.szValues)
                                      : std::string(szExrWriter) +
                                            "nan, inf = float('nan'), float('inf')\n" +
                                            "exr('f.exr', 8, 1, [('Z', 'f', " + floatCase.szValues +
                                            "), ('R', 'e', [0.5] * 8)])\n";
      testsupport::fnWriteFile(dir.file("make.py"), strMake);
      ASSERT_EQ(
          testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " make.py").iStatus,
          0);
      if (fHaveExrHeader && strFile == "f.exr") {
        ASSERT_EQ(
            testsupport::fnRunShell("exrheader '" + dir.file(strFile) + "' >/dev/null").iStatus, 0);
      }
      std::vector<std::string> vArgs = {"pcx", "--levels", "256"};
      vArgs.insert(vArgs.end(), floatCase.vOptions.begin(), floatCase.vOptions.end());
      vArgs.insert(vArgs.end(), {strFile, "OUT.PCX"});
      const auto run = dmsupport::fnRunDepthmap(dir.path(), vArgs);
      if (floatCase.vLevels.empty()) {
        EXPECT_EQ(run.iStatus, 2);
        EXPECT_EQ(run.strErr, "depthmap: " + strFile +
                                  ": a depth of 1.5 lies outside 0 to 1 (--normalize spreads the "
                                  "depths the map has)\n");
        continue;
      }
      ASSERT_EQ(run.iStatus, 0) << run.strErr;
      const std::vector<std::vector<int>> vRows =
          fnPcxColours(testsupport::fnReadFile(dir.file("OUT.PCX")));
      ASSERT_EQ(vRows.size(), 1u);
      EXPECT_EQ(vRows[0], floatCase.vLevels);
    }
  }
}

// The channel an OpenEXR file's depth is read from: Y, else Z or depth
// (a layer's name aside), else R, else the first; each 2 x 1 file's chosen
// channel holds 0.25 and 0.75 (levels 64 and 191 of 256), the others 1.
TEST(ExrChannels, YThenZOrDepthThenRThenTheFirst) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  const struct {
    const char* szName;
    const char* szChannels;  // the exr() channels, the chosen one as C
  } aCases[] = {
      {"Colour", "[('R', 'e', C), ('G', 'e', O), ('B', 'e', O), ('A', 'e', O)]"},
      {"Luminance", "[('Y', 'e', C), ('Z', 'f', O), ('R', 'f', O)]"},
      {"Depth", "[('R', 'f', O), ('Z', 'f', C), ('A', 'f', O)]"},
      {"BlenderLayers", "[('ViewLayer.Combined.R', 'f', O), ('ViewLayer.Depth.Z', 'f', C)]"},
      {"NamedDepth", "[('depth', 'f', C), ('R', 'e', O)]"},
      {"FirstByName", "[('beta', 'f', O), ('alpha', 'e', C)]"},
  };
  for (const auto& exrCase : aCases) {
    SCOPED_TRACE(exrCase.szName);
    testsupport::fnWriteFile(dir.file("make.py"), std::string(szExrWriter) +
                                                      "C, O = [0.25, 0.75], [1, 1]\n"
                                                      "exr('c.exr', 2, 1, " +
                                                      exrCase.szChannels + ")\n");
    ASSERT_EQ(
        testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " make.py").iStatus, 0);
    const auto run =
        dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--levels", "256", "c.exr", "OUT.PCX"});
    ASSERT_EQ(run.iStatus, 0) << run.strErr;
    EXPECT_EQ(fnPcxColours(testsupport::fnReadFile(dir.file("OUT.PCX"))),
              (std::vector<std::vector<int>>{{64, 191}}));
  }
}

// OpenEXR's library allocates what a header attribute claims before it
// reads it, and its buffers of a block of rows of every channel when it
// opens the file: a string of 1 GiB claimed in a file of a few hundred
// bytes, or a block of 1.3 GB, must be refused before that, within 200 MB
// of address space. (The sanitizers' address space is
// not limited.)
TEST(ExrHeader, AttributesLargerThanTheFileAreRefusedFirst) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address space of a sanitized build cannot be limited";
#else
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  testsupport::fnWriteFile(
      dir.file("make.py"),
      std::string(szExrWriter) +
          "exr('good.exr', 2, 1, [('Z', 'f', [0.25, 0.75])])\n"
          "d = open('good.exr', 'rb').read()\n"
          "big = attr('comments', 'string', b'') [:-4] + struct.pack('<i', 1 << 30) + b'abc'\n"
          "open('string.exr', 'wb').write(d[:8] + big + d[8:])\n"
          "skew = attr('skew', 'v2f', struct.pack('<ff', 0, 0) + big)\n"
          "open('skew.exr', 'wb').write(d[:8] + skew + d[8:])\n"
          "chl = b''.join(b'c%02d\\0' % i + struct.pack('<iB3xii', 2, 0, 1, 1) for i in "
          "range(40))\n"
          "box = struct.pack('<iiii', 0, 0, 32766, 0)\n"
          "head = (d[:8] + attr('channels', 'chlist', chl + b'\\0') +\n"
          "        attr('compression', 'compression', b'\\x09') + attr('dataWindow', 'box2i', box) "
          "+\n"
          "        attr('displayWindow', 'box2i', box) + attr('lineOrder', 'lineOrder', b'\\0') +\n"
          "        attr('pixelAspectRatio', 'float', struct.pack('<f', 1)) +\n"
          "        attr('screenWindowCenter', 'v2f', struct.pack('<ff', 0, 0)) +\n"
          "        attr('screenWindowWidth', 'float', struct.pack('<f', 1)) + b'\\0')\n"
          "open('channels.exr', 'wb').write(head + b'\\0' * 64)\n");
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " make.py").iStatus,
            0);
  const struct {
    const char* szFile;
    const char* szError;
  } aCases[] = {
      {"good.exr", ""},
      {"string.exr", "the OpenEXR file ends early (truncated)"},
      // A value of a fixed type read by its fields, whose size takes in the
      // string above: the library reads that string where this walk did not.
      {"skew.exr", "bad OpenEXR: a v2f attribute of 31 bytes, not 8"},
      // Forty float channels 32767 wide in blocks of 256 rows (DWAB): the
      // library's buffers of a block, 1.3 GB, before any pixel.
      {"channels.exr", "an OpenEXR block of rows this large needs more than 1073741824 bytes"},
  };
  for (const auto& exrCase : aCases) {
    SCOPED_TRACE(exrCase.szFile);
    const auto run =
        testsupport::fnRunShell("cd '" + dir.path() + "' && (ulimit -v 200000; '" + DEPTHMAP_EXE +
                                "' pcx " + exrCase.szFile + " OUT.PCX 2>&1)");
    if (exrCase.szError[0] == '\0') {
      EXPECT_EQ(run.iStatus, 0) << run.strOut;
    } else {
      EXPECT_EQ(run.strOut,
                std::string("depthmap: ") + exrCase.szFile + ": " + exrCase.szError + "\n");
    }
  }
#endif
}

}  // namespace

// A TIFF's Orientation tag (set by libtiff's tiffset on files Pillow
// wrote) is applied as EXIF's is: each of the eight gives the picture
// ImageMagick's -auto-orient shows, for 8-bit grey and for 1-bit pixels
// packed eight to a byte; a turn that needs the whole picture keeps to
// the byte limit.
TEST(TiffOrientation, AppliedAsImageMagickShowsIt) {
  std::string strPython;
  TempDir dir;
  if (!fnMakeBase(dir, &strPython)) GTEST_SKIP() << "Pillow is not installed";
  if (!fnHaveMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  if (!testsupport::fnHaveTool("tiffset")) GTEST_SKIP() << "libtiff's tiffset is not installed";
  testsupport::fnWriteFile(
      dir.file("make.py"),
      "from PIL import Image\n"
      "im = Image.open('grey.png')\n"
      "im.save('L.tif')\n"
      "im.point(lambda v: 255 if v > 127 else 0).convert('1').save('B.tif')\n");
  testsupport::fnWriteFile(
      dir.file("compare.py"),
      "import sys\n"
      "from PIL import Image\n"
      "for name in sys.argv[1:]:\n"
      "    ref = Image.open(name + '-ref.png').convert('L')\n"
      "    pcx = Image.open(name + '.PCX')\n"
      "    same = ref.size == pcx.size and list(ref.getdata()) == list(pcx.getdata())\n"
      "    print(name, 'same' if same else 'differs')\n");
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " make.py").iStatus,
            0);
  std::string strNames;
  std::string strExpected;
  for (const char* szKind : {"L", "B"}) {
    for (int iOrientation = 1; iOrientation <= 8; ++iOrientation) {
      const std::string strName = szKind + std::to_string(iOrientation);
      ASSERT_EQ(testsupport::fnRunShell(
                    "cd '" + dir.path() + "' && cp " + szKind + ".tif " + strName +
                    ".tif && tiffset -s 274 " + std::to_string(iOrientation) + " " + strName +
                    ".tif && convert " + strName + ".tif -auto-orient " + strName + "-ref.png")
                    .iStatus,
                0);
      const testsupport::RUNRESULT run = dmsupport::fnRunDepthmap(
          dir.path(), {"pcx", "--levels", "256", strName + ".tif", strName + ".PCX"});
      EXPECT_EQ(run.iStatus, 0) << strName << ": " << run.strErr;
      strNames += " " + strName;
      strExpected += strName + " same\n";
    }
  }
  EXPECT_EQ(
      testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " compare.py" + strNames)
          .strOut,
      strExpected);
  // The half turn keeps the 37 x 23 grey picture whole: 851 bytes; the
  // mirror one row.
  PICTURELIMITS limits;
  limits.ullMaxBytes = 851;
  EXPECT_EQ(fnReadWithin(dir.file("L3.tif"), false, limits), "");
  limits.ullMaxBytes = 850;
  EXPECT_EQ(fnReadWithin(dir.file("L3.tif"), false, limits),
            "turning this TIFF as its Orientation tag says needs 1 MB, more than the 0 MB a whole "
            "picture may take");
  EXPECT_EQ(fnReadWithin(dir.file("L2.tif"), false, limits), "");
}

// A block of an OpenEXR file whose data gives fewer bytes than its pixels
// (stored raw but short, or ZIP data that inflates short) is refused: the
// library would hand out the rest of its buffer, never written, as pixels.
TEST(ExrBlocks, ShortBlocksAreRefused) {
  const std::string strPython = testsupport::fnPillowPython();
  if (strPython.empty()) GTEST_SKIP() << "Pillow is not installed";
  TempDir dir;
  // One row of 64 floats: 256 bytes, its line's offset 24 bytes before the
  // end of the file.
  testsupport::fnWriteFile(
      dir.file("make.py"),
      std::string(szExrWriter) +
          "import zlib\n"
          "exr('good.exr', 64, 1, [('Z', 'f', [0.5] * 64)])\n"
          "d = open('good.exr', 'rb').read()\n"
          "head = d[:-(8 + 8 + 256)]\n"
          "def line(head, data):\n"
          "    return head + struct.pack('<Qii', len(head) + 8, 0, len(data)) + data\n"
          "open('raw.exr', 'wb').write(line(head, d[-256:-128]))\n"
          "at = head.index(b'compression\\0compression\\0') + 28\n"
          "zips = head[:at] + b'\\x02' + head[at + 1:]\n"
          "open('zip.exr', 'wb').write(line(zips, zlib.compress(b'\\0' * 128)))\n"
          "whole = b'\\0' + b'\\x80' * 255\n"
          "open('zip-whole.exr', 'wb').write(line(zips, zlib.compress(whole)))\n"
          "tiles = attr('tiles', 'tiledesc', b'\\0' * 9)\n"
          "open('tiledesc.exr', 'wb').write(line(zips[:8] + tiles + zips[8:], "
          "zlib.compress(whole)))\n");
  ASSERT_EQ(testsupport::fnRunShell("cd '" + dir.path() + "' && " + strPython + " make.py").iStatus,
            0);
  for (const char* szFile : {"raw.exr", "zip.exr"}) {
    const auto run = dmsupport::fnRunDepthmap(dir.path(), {"pcx", szFile, "OUT.PCX"});
    EXPECT_EQ(run.iStatus, 2) << szFile;
    EXPECT_EQ(run.strErr, std::string("depthmap: ") + szFile +
                              ": bad OpenEXR: a block of its pixels decodes short\n");
  }
  // The same block whole: 256 bytes whose differences (a first 0, then
  // 128 for none) the library's predictor makes zeros, floats of 0; so
  // with a tile description of no size, which a file of scan lines does
  // not read.
  for (const char* szFile : {"zip-whole.exr", "tiledesc.exr"}) {
    const auto run =
        dmsupport::fnRunDepthmap(dir.path(), {"pcx", "--levels", "256", szFile, "OUT.PCX"});
    EXPECT_EQ(run.iStatus, 0) << szFile << ": " << run.strErr;
    EXPECT_EQ(fnPcxColours(testsupport::fnReadFile(dir.file("OUT.PCX"))),
              (std::vector<std::vector<int>>{std::vector<int>(64, 0)}))
        << szFile;
  }
}
