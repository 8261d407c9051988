#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pcx/pcx_header.h"

namespace {

// A hand-made block in which every field holds a value of its own, with
// high bytes that differ from the low ones so that a swap or a shifted
// offset shows.
struct HANDBLOCK {
  unsigned char ab[PCX_HEADER_SIZE];
  HANDBLOCK() {
    for (int i = 0; i < 48; ++i) ab[16 + i] = static_cast<unsigned char>(200 - 3 * i);
    for (int i = 0; i < 54; ++i) ab[74 + i] = static_cast<unsigned char>(7 + 5 * i);
    // Offset and byte of every scalar field, the 16-bit ones low byte first.
    const unsigned char abScalars[][2] = {
        {0, 0x0A},  {1, 0x03},  {2, 0x07},  {3, 0x02},   // flag, version, encoding, bits
        {4, 0x34},  {5, 0x12},  {6, 0x78},  {7, 0x56},   // sXul, sYul
        {8, 0xBC},  {9, 0x9A},  {10, 0x01}, {11, 0x02},  // sXlr, sYlr
        {12, 0x2C}, {13, 0x01}, {14, 0x58}, {15, 0x02},  // dpi
        {64, 0x5A}, {65, 0x04}, {66, 0x57}, {67, 0x00},  // reserved, planes, bytes/line
        {68, 0x03}, {69, 0x80},                          // palette info
        {70, 0x00}, {71, 0x04}, {72, 0xFF}, {73, 0x7F},  // screen sizes
    };
    for (const auto& abByte : abScalars) ab[abByte[0]] = abByte[1];
  }
};

// The record that HANDBLOCK decodes to, written out by hand.
PCXHEADER fnHandRecord() {
  PCXHEADER fh;
  fh.bPcxFlag = 10;
  fh.bVersion = 3;
  fh.bEncoding = 7;
  fh.bBits2Pixel = 2;
  fh.sXul = 0x1234;
  fh.sYul = 0x5678;
  fh.sXlr = -25924;  // 0x9ABC
  fh.sYlr = 0x0201;
  fh.sHdpi = 300;
  fh.sVdpi = 600;
  for (int i = 0; i < 48; ++i)
    fh.achColorMap[i] = static_cast<std::int8_t>(static_cast<unsigned char>(200 - 3 * i));
  fh.bReserved = 90;
  fh.bNPlanes = 4;
  fh.sBytesPerLine = 87;
  fh.sPaletteInfo = -32765;  // 0x8003
  fh.sHScreenSize = 1024;
  fh.sVScreenSize = 32767;
  for (int i = 0; i < 54; ++i) fh.achFiller[i] = static_cast<std::int8_t>(7 + 5 * i);
  return fh;
}

std::string fnBlockString(const unsigned char* ab) {
  return std::string(reinterpret_cast<const char*>(ab), PCX_HEADER_SIZE);
}

// A stream holding exactly the given bytes, positioned at its start.
std::FILE* fnStreamOf(const std::string& strData) {
  std::FILE* pFile = std::tmpfile();
  if (pFile == nullptr) return nullptr;
  std::fwrite(strData.data(), 1, strData.size(), pFile);
  std::rewind(pFile);
  return pFile;
}

}  // namespace

TEST(PcxHeader, DecodeTakesEveryFieldFromItsOffsetLowByteFirst) {
  const HANDBLOCK block;
  PCXHEADER fh;
  std::memset(&fh, 0x55, sizeof fh);
  fnDecodeHeader(block.ab, &fh);
  const PCXHEADER fhWant = fnHandRecord();
  EXPECT_EQ(fh.bPcxFlag, fhWant.bPcxFlag);
  EXPECT_EQ(fh.bVersion, fhWant.bVersion);
  EXPECT_EQ(fh.bEncoding, fhWant.bEncoding);
  EXPECT_EQ(fh.bBits2Pixel, fhWant.bBits2Pixel);
  EXPECT_EQ(fh.sXul, fhWant.sXul);
  EXPECT_EQ(fh.sYul, fhWant.sYul);
  EXPECT_EQ(fh.sXlr, fhWant.sXlr);
  EXPECT_EQ(fh.sYlr, fhWant.sYlr);
  EXPECT_EQ(fh.sHdpi, fhWant.sHdpi);
  EXPECT_EQ(fh.sVdpi, fhWant.sVdpi);
  EXPECT_EQ(std::memcmp(fh.achColorMap, fhWant.achColorMap, 48), 0);
  EXPECT_EQ(fh.bReserved, fhWant.bReserved);
  EXPECT_EQ(fh.bNPlanes, fhWant.bNPlanes);
  EXPECT_EQ(fh.sBytesPerLine, fhWant.sBytesPerLine);
  EXPECT_EQ(fh.sPaletteInfo, fhWant.sPaletteInfo);
  EXPECT_EQ(fh.sHScreenSize, fhWant.sHScreenSize);
  EXPECT_EQ(fh.sVScreenSize, fhWant.sVScreenSize);
  EXPECT_EQ(std::memcmp(fh.achFiller, fhWant.achFiller, 54), 0);
}

TEST(PcxHeader, EncodePutsEveryFieldAtItsOffsetLowByteFirst) {
  const HANDBLOCK block;
  unsigned char ab[PCX_HEADER_SIZE];
  std::memset(ab, 0x55, sizeof ab);
  fnEncodeHeader(fnHandRecord(), ab);
  EXPECT_EQ(fnBlockString(ab), fnBlockString(block.ab));
}

TEST(PcxHeader, BytesFrom128AreNegativePlanesAndBits) {
  struct {
    unsigned char bStored;
    int iValue;
  } const aCases[] = {{0x7F, 127}, {0x80, -128}, {0xC8, -56}, {0xFF, -1}};
  for (const auto& c : aCases) {
    HANDBLOCK block;
    block.ab[3] = c.bStored;
    block.ab[65] = c.bStored;
    PCXHEADER fh;
    fnDecodeHeader(block.ab, &fh);
    EXPECT_EQ(fh.bBits2Pixel, c.iValue) << "stored " << int{c.bStored};
    EXPECT_EQ(fh.bNPlanes, c.iValue) << "stored " << int{c.bStored};
    // The neighbours are untouched by the sign.
    EXPECT_EQ(fh.bEncoding, 7);
    EXPECT_EQ(fh.sXul, 0x1234);
    EXPECT_EQ(fh.bReserved, 90);
    EXPECT_EQ(fh.sBytesPerLine, 87);
  }
}

TEST(PcxHeader, DecodeThenEncodeGivesTheBlockBack) {
  // Every byte value turns up in every position over the blocks.
  for (int iShift = 0; iShift < 256; iShift += 17) {
    unsigned char abIn[PCX_HEADER_SIZE];
    for (int i = 0; i < PCX_HEADER_SIZE; ++i) abIn[i] = static_cast<unsigned char>(i * 37 + iShift);
    PCXHEADER fh;
    fnDecodeHeader(abIn, &fh);
    unsigned char abOut[PCX_HEADER_SIZE];
    fnEncodeHeader(fh, abOut);
    EXPECT_EQ(fnBlockString(abOut), fnBlockString(abIn)) << "shift " << iShift;
  }
}

TEST(PcxHeader, ReadHeaderNeedsAWhole128Bytes) {
  const HANDBLOCK block;
  const std::string strBlock = fnBlockString(block.ab);
  struct {
    const char* szName;
    std::string strData;
    bool fWant;
  } const aCases[] = {
      {"empty", "", false},
      {"one byte", strBlock.substr(0, 1), false},
      {"127 bytes", strBlock.substr(0, 127), false},
      {"exactly 128", strBlock, true},
      {"header and data", strBlock + "\xC3\x11\x22", true},
  };
  for (const auto& c : aCases) {
    std::FILE* pFile = fnStreamOf(c.strData);
    ASSERT_NE(pFile, nullptr);
    PCXHEADER fh;
    EXPECT_EQ(fnReadHeader(pFile, &fh), c.fWant) << c.szName;
    if (c.fWant) {
      EXPECT_EQ(fh.sXlr, -25924) << c.szName;
      EXPECT_EQ(fh.sVScreenSize, 32767) << c.szName;
      // The image data starts right after the header.
      EXPECT_EQ(std::ftell(pFile), 128) << c.szName;
    }
    std::fclose(pFile);
  }
}

TEST(PcxHeader, WriteHeaderWritesTheEncodedBlockAlone) {
  const HANDBLOCK block;
  std::FILE* pFile = std::tmpfile();
  ASSERT_NE(pFile, nullptr);
  fnWriteHeader(pFile, fnHandRecord());
  EXPECT_EQ(std::ftell(pFile), 128);
  std::rewind(pFile);
  unsigned char ab[PCX_HEADER_SIZE + 1];
  EXPECT_EQ(std::fread(ab, 1, sizeof ab, pFile), 128u);
  EXPECT_EQ(fnBlockString(ab), fnBlockString(block.ab));
  std::fclose(pFile);
}
