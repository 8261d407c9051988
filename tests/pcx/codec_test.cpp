#include "pcx/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pcx/pcx_header.h"
#include "pcx/pixel.h"
#include "support/codec_support.h"

using namespace testsupport;

namespace {

BYTES fnRun(int iCount, unsigned char bData) {
  return BYTES(static_cast<std::size_t>(iCount), bData);
}

BYTES fnJoin(std::initializer_list<BYTES> lParts) {
  BYTES vAll;
  for (const BYTES& vPart : lParts) vAll.insert(vAll.end(), vPart.begin(), vPart.end());
  return vAll;
}

// Decodes one line from the stream into a buffer whose spare bytes hold a
// marker, and checks they still do.
BYTES fnDecodeOne(std::FILE* pFile, int iBytes, bool* pfOk) {
  BYTES vBuf(static_cast<std::size_t>(iBytes + PCX_LINE_SPARE), 0xEE);
  *pfOk = fnReadScanLine(pFile, vBuf.data(), static_cast<std::int16_t>(iBytes), 1, 8,
                         static_cast<std::int16_t>(iBytes));
  EXPECT_TRUE(std::all_of(vBuf.begin() + iBytes, vBuf.end(), [](unsigned char b) {
    return b == 0xEE;
  })) << "a byte after the line changed";
  vBuf.resize(static_cast<std::size_t>(iBytes));
  return vBuf;
}

}  // namespace

// Runs of every length that matters, of a byte below 0xC0 and of one above,
// alone in the line and between two other bytes.
TEST(PcxEncoder, RunLengths) {
  struct RUNCASE {
    int iLength;
    BYTES vCodeLow;   // run of 0x2A
    BYTES vCodeHigh;  // run of 0xD4
  };
  const RUNCASE aCases[] = {
      {1, {0x2A}, {0xC1, 0xD4}},
      {2, {0xC2, 0x2A}, {0xC2, 0xD4}},
      {62, {0xFE, 0x2A}, {0xFE, 0xD4}},
      {63, {0xFF, 0x2A}, {0xFF, 0xD4}},
      {64, {0xFF, 0x2A, 0x2A}, {0xFF, 0xD4, 0xC1, 0xD4}},
      {126, {0xFF, 0x2A, 0xFF, 0x2A}, {0xFF, 0xD4, 0xFF, 0xD4}},
      {127, {0xFF, 0x2A, 0xFF, 0x2A, 0x2A}, {0xFF, 0xD4, 0xFF, 0xD4, 0xC1, 0xD4}},
  };
  for (const RUNCASE& rc : aCases) {
    for (const auto& [bData, vCode] :
         {std::pair{0x2A, rc.vCodeLow}, std::pair{0xD4, rc.vCodeHigh}}) {
      SCOPED_TRACE("run of " + std::to_string(rc.iLength) + " x " + std::to_string(bData));
      const BYTES vRun = fnRun(rc.iLength, static_cast<unsigned char>(bData));
      EXPECT_EQ(fnEncodeLine(vRun, static_cast<std::int16_t>(vRun.size())), vCode);
      const BYTES vLine = fnJoin({{0x01}, vRun, {0x03}});
      EXPECT_EQ(fnEncodeLine(vLine, static_cast<std::int16_t>(vLine.size())),
                fnJoin({{0x01}, vCode, {0x03}}));
    }
  }
}

TEST(PcxEncoder, Lines) {
  struct LINECASE {
    const char* szName;
    BYTES vLine;
    int iBytes;  // bytes to code; the rest of vLine lies after the line
    BYTES vCode;
  };
  const LINECASE aCases[] = {
      {"100 zeros: 63 + 37", fnRun(100, 0x00), 100, {0xFF, 0x00, 0xE5, 0x00}},
      {"two equal bytes take a count", {0x05, 0x05}, 2, {0xC2, 0x05}},
      {"lone 0x3F", {0x3F}, 1, {0x3F}},
      {"lone 0xBF, the last literal", {0xBF}, 1, {0xBF}},
      {"lone 0xC0", {0xC0}, 1, {0xC1, 0xC0}},
      {"lone 0xC5", {0xC5}, 1, {0xC1, 0xC5}},
      {"lone 0xFF", {0xFF}, 1, {0xC1, 0xFF}},
      {"alternating bytes as they are", {0x01, 0x02, 0x01, 0x02}, 4, {0x01, 0x02, 0x01, 0x02}},
      {"run then high literals",
       {0x00, 0x00, 0x00, 0xC0, 0xFE, 0x7F},
       6,
       {0xC3, 0x00, 0xC1, 0xC0, 0xC1, 0xFE, 0x7F}},
      // The bytes after sBytes continue the run but are not part of the line.
      {"bytes after the line ignored", {0x07, 0x07, 0x07, 0x07}, 2, {0xC2, 0x07}},
      {"one-byte line of a run", {0x09, 0x09}, 1, {0x09}},
  };
  for (const LINECASE& lc : aCases) {
    SCOPED_TRACE(lc.szName);
    const BYTES vBefore = lc.vLine;
    EXPECT_EQ(fnEncodeLine(lc.vLine, static_cast<std::int16_t>(lc.iBytes)), lc.vCode);
    EXPECT_EQ(lc.vLine, vBefore);
  }
}

TEST(PcxDecoder, CodeUnits) {
  struct DECODECASE {
    const char* szName;
    BYTES vCode;
    int iBytes;
    BYTES vLine;
    long lConsumed;  // code bytes taken by the line
  };
  const DECODECASE aCases[] = {
      {"count 3 of zero", {0xC3, 0x00}, 3, {0x00, 0x00, 0x00}, 2},
      {"count 0 takes its data byte and stores nothing", {0xC0, 0x77, 0x05}, 1, {0x05}, 3},
      {"count 1 of a high byte", {0xC1, 0xC1}, 1, {0xC1}, 2},
      {"literals up to 0xBF", {0x00, 0x3F, 0xBF}, 3, {0x00, 0x3F, 0xBF}, 3},
      {"count 63", {0xFF, 0x80}, 63, fnRun(63, 0x80), 2},
      {"overlong run cut at the line end",
       {0x01, 0x02, 0xCA, 0x55, 0x07},
       4,
       {0x01, 0x02, 0x55, 0x55},
       4},
      // A full line stops reading: the 0xC0 unit belongs to the next line.
      {"nothing read after a full line", {0x01, 0x02, 0xC0, 0x77}, 2, {0x01, 0x02}, 2},
      {"header encoding byte does not matter: high data",
       {0xC2, 0xFF, 0xC1, 0xC0},
       3,
       {0xFF, 0xFF, 0xC0},
       4},
  };
  for (const DECODECASE& dc : aCases) {
    SCOPED_TRACE(dc.szName);
    FILEPTR pfile = fnStreamOf(dc.vCode);
    bool fOk = false;
    EXPECT_EQ(fnDecodeOne(pfile.get(), dc.iBytes, &fOk), dc.vLine);
    EXPECT_TRUE(fOk);
    EXPECT_EQ(std::ftell(pfile.get()), dc.lConsumed);
  }
}

// A run of 10 with 4 bytes of room left fills them; the rest is dropped and
// the next line starts at the next code byte, in the same buffer.
TEST(PcxDecoder, OverlongRunDoesNotCarryIntoNextLine) {
  FILEPTR pfile = fnStreamOf({0x01, 0x02, 0xCA, 0x55, 0x07, 0xC5, 0x08});
  bool fOk = false;
  EXPECT_EQ(fnDecodeOne(pfile.get(), 6, &fOk), (BYTES{0x01, 0x02, 0x55, 0x55, 0x55, 0x55}));
  EXPECT_TRUE(fOk);
  EXPECT_EQ(fnDecodeOne(pfile.get(), 6, &fOk), (BYTES{0x07, 0x08, 0x08, 0x08, 0x08, 0x08}));
  EXPECT_TRUE(fOk);
  EXPECT_EQ(std::fgetc(pfile.get()), EOF);
}

// Lines of every length 1 to 200 with runs of any length (up to past 126)
// and bytes on both sides of 0xC0, coded one after another in one stream.
TEST(PcxDecoder, RoundTripOfEveryLengthUpTo200) {
  std::mt19937 random(200);
  std::vector<BYTES> vLines;
  for (int iLength = 1; iLength <= 200; ++iLength) {
    BYTES vLine;
    while (static_cast<int>(vLine.size()) < iLength) {
      const auto bData = static_cast<unsigned char>(random() & 0xFF);
      const int iRun = (random() % 3 == 0) ? 1 + static_cast<int>(random() % 140) : 1;
      vLine.insert(vLine.end(), static_cast<std::size_t>(iRun), bData);
    }
    vLine.resize(static_cast<std::size_t>(iLength));
    vLines.push_back(vLine);
  }
  FILEPTR pfile(std::tmpfile());
  ASSERT_TRUE(pfile);
  std::vector<long> vEnds;
  for (const BYTES& vLine : vLines) {
    fnWriteScanLine(pfile.get(), vLine.data(), static_cast<std::int16_t>(vLine.size()));
    vEnds.push_back(std::ftell(pfile.get()));
  }
  std::rewind(pfile.get());
  for (std::size_t u = 0; u < vLines.size(); ++u) {
    SCOPED_TRACE("length " + std::to_string(vLines[u].size()));
    bool fOk = false;
    EXPECT_EQ(fnDecodeOne(pfile.get(), static_cast<int>(vLines[u].size()), &fOk), vLines[u]);
    EXPECT_TRUE(fOk);
    EXPECT_EQ(std::ftell(pfile.get()), vEnds[u]);
  }
  EXPECT_EQ(std::fgetc(pfile.get()), EOF);
}

// A small two-plane file (1 bit x 2 planes, width 37, 5 bytes per plane)
// cut at every place the data can end.
TEST(PcxDecoder, EndOfInputIsNoticedWherever) {
  PCXHEADER fh{};
  fh.bPcxFlag = PCX_FLAG;
  fh.bVersion = 5;
  fh.bEncoding = 1;
  fh.bBits2Pixel = 1;
  fh.sXlr = 36;
  fh.sYlr = 2;
  fh.bNPlanes = 2;
  fh.sBytesPerLine = 5;
  BYTES vFile(PCX_HEADER_SIZE);
  fnEncodeHeader(fh, vFile.data());
  const BYTES vCode = {
      0x12, 0x34, 0x56, 0x78, 0x9A, 0xC5, 0xA0,  // line 0: literals, then plane 1 as one run
      0xC7, 0x0F, 0x01, 0x02, 0x03,              // line 1: a run of 7 from plane 0 into plane 1
      0xC3, 0x00, 0xC7, 0xFF,                    // line 2: two runs
  };
  vFile.insert(vFile.end(), vCode.begin(), vCode.end());
  const int iFull = static_cast<int>(vFile.size());

  struct CUTCASE {
    const char* szName;
    int iKeep;   // bytes of the file left
    int iLines;  // lines read whole before the one that fails; -1: the header fails
  };
  const CUTCASE aCases[] = {
      {"empty file", 0, -1},
      {"inside the header", 100, -1},
      {"one byte short of the header", 127, -1},
      {"before the first line", 128, 0},
      {"inside a literal run", 130, 0},
      {"between a count byte and its data byte", 133, 0},
      {"between lines", 135, 1},
      {"between a count byte and its data byte, next line", 136, 1},
      {"inside the second plane", 138, 1},
      {"one byte short of the end", iFull - 1, 2},
  };
  for (const CUTCASE& cc : aCases) {
    SCOPED_TRACE(cc.szName);
    FILEPTR pfile = fnStreamOf(BYTES(vFile.begin(), vFile.begin() + cc.iKeep));
    PCXHEADER fhRead{};
    ASSERT_EQ(fnReadHeader(pfile.get(), &fhRead), cc.iLines >= 0);
    if (cc.iLines < 0) {
      EXPECT_TRUE(std::feof(pfile.get()));
      continue;
    }
    BYTES vBuf(2 * 5 + PCX_LINE_SPARE);
    for (int iLine = 0; iLine < cc.iLines; ++iLine) {
      EXPECT_TRUE(fnReadScanLine(pfile.get(), vBuf.data(), 5, 2, 1, 37)) << "line " << iLine;
    }
    EXPECT_FALSE(std::feof(pfile.get()));
    EXPECT_FALSE(fnReadScanLine(pfile.get(), vBuf.data(), 5, 2, 1, 37));
    EXPECT_TRUE(std::feof(pfile.get()));
  }

  // The whole file reads to its end and no further.
  FILEPTR pfile = fnStreamOf(vFile);
  PCXHEADER fhRead{};
  ASSERT_TRUE(fnReadHeader(pfile.get(), &fhRead));
  BYTES vBuf(2 * 5 + PCX_LINE_SPARE);
  for (int iLine = 0; iLine < 3; ++iLine)
    EXPECT_TRUE(fnReadScanLine(pfile.get(), vBuf.data(), 5, 2, 1, 37));
  EXPECT_EQ(std::ftell(pfile.get()), iFull);
  EXPECT_FALSE(std::feof(pfile.get()));
}

TEST(PcxDecoder, ReadErrorEndsTheLine) {
  FILEPTR pfile(std::fopen("/dev/null", "wb"));
  ASSERT_TRUE(pfile);
  BYTES vBuf(4 + PCX_LINE_SPARE);
  EXPECT_FALSE(fnReadScanLine(pfile.get(), vBuf.data(), 4, 1, 8, 4));
  EXPECT_TRUE(std::ferror(pfile.get()));
}

namespace {

int iMallocCalls = 0;
void* fnFailingMalloc(std::size_t) {
  ++iMallocCalls;
  return nullptr;
}

// The scratch buffer, once had, is kept for the whole process, so this runs
// in a process of its own (the test binary started anew), where none exists
// yet. Returns what went wrong, or "".
std::string fnMergeBufferFailure() {
  constexpr std::int16_t sBytes = 5;
  const BYTES vPlanar = fnJoin({{0x12, 0xA5, 0xC7, 0x00, 0xF8}, {0x0F, 0x0F, 0xEE, 0x81, 0x30}});
  FILEPTR pfile = fnStreamOf(fnEncodeLine(vPlanar, 2 * sBytes));
  BYTES vBuf(2 * sBytes + PCX_LINE_SPARE, 0x3C);
  const BYTES vBefore = vBuf;

  pfnMalloc = fnFailingMalloc;
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  const bool fFirst = fnReadScanLine(pfile.get(), vBuf.data(), sBytes, 2, 1, 37);
  const bool fSecond = fnReadScanLine(pfile.get(), vBuf.data(), sBytes, 2, 1, 37);
  const std::string strOut = testing::internal::GetCapturedStdout();
  pfnMalloc = std::malloc;

  std::string strWrong;
  if (iMallocCalls != 2)
    strWrong += "the allocator was asked " + std::to_string(iMallocCalls) + " times; ";
  if (fFirst || fSecond) strWrong += "a call returned true; ";
  if (strOut !=
      "\nUnable to allocate block for merging buffer\n"
      "\nUnable to allocate block for merging buffer\n") {
    strWrong += "printed '" + strOut + "'; ";
  }
  if (std::ftell(pfile.get()) != 0) strWrong += "the stream was read; ";
  if (vBuf != vBefore) strWrong += "the line buffer changed; ";
  // Once memory is there the same line decodes and merges.
  if (!fnReadScanLine(pfile.get(), vBuf.data(), sBytes, 2, 1, 37)) {
    strWrong += "the call with memory failed; ";
  } else if (vBuf != fnRefMerge(vPlanar, sBytes, 2, 1, 37)) {
    strWrong += "the line merged wrong; ";
  }
  return strWrong;
}

[[noreturn]] void fnExitWithMergeBufferFailure() {
  const std::string strWrong = fnMergeBufferFailure();
  std::fputs(strWrong.c_str(), stderr);
  std::exit(strWrong.empty() ? 0 : 1);
}

}  // namespace

TEST(PcxDecoderDeathTest, MergeBufferThatCannotBeHad) {
  const std::string strStyle = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fnExitWithMergeBufferFailure(), testing::ExitedWithCode(0), "^$");
  GTEST_FLAG_SET(death_test_style, strStyle);
}

TEST(PcxMerge, Planes) {
  struct MERGECASE {
    const char* szName;
    int iPlanes;
    int iBits;
    int iBytes;  // per plane
    int iWidth;
    BYTES vPlanar;  // iPlanes * iBytes bytes; the spare bytes hold garbage
    BYTES vMerged;  // leading bytes; all later ones of the full length are 0
  };
  const MERGECASE aCases[] = {
      // Pixel 0 is 1 + 4 + 8.
      {"4 planes of 1 bit", 4, 1, 1, 8, {0x80, 0x00, 0x80, 0x80}, {0xD0}},
      // Plane pixels 0,1,2,3,3,2,1 and 3,0,2,1,0,1,2, each plane's last
      // (eighth) pixel past the width.
      {"2 planes of 2 bits", 2, 2, 2, 7, {0x1B, 0xE7, 0xC9, 0x1B}, {0xC1, 0xA7, 0x36, 0x90}},
      {"2 planes of 4 bits", 2, 4, 2, 4, {0x12, 0x34, 0x34, 0x56}, {0x31, 0x42, 0x53, 0x64}},
  };
  for (const MERGECASE& mc : aCases) {
    SCOPED_TRACE(mc.szName);
    const auto uSize = static_cast<std::size_t>(mc.iPlanes * mc.iBytes + PCX_LINE_SPARE);
    BYTES vBuf = mc.vPlanar;
    vBuf.resize(uSize, 0xEE);
    BYTES vPixBuf(uSize, 0x77);
    fnMergePlanes(vBuf.data(), vPixBuf.data(), static_cast<std::int16_t>(mc.iBytes),
                  static_cast<std::int16_t>(mc.iPlanes), static_cast<std::int16_t>(mc.iBits),
                  static_cast<std::int16_t>(mc.iWidth));
    BYTES vExpected = mc.vMerged;
    vExpected.resize(uSize, 0);
    EXPECT_EQ(vBuf, vExpected);
  }
}

// Every multi-plane layout up to 8 bits at width 37, random planes, against
// the bit-by-bit reference; one spare byte of padding per plane.
TEST(PcxMerge, EveryLayoutMatchesReference) {
  std::mt19937 random(37);
  for (int iPlanes = 2; iPlanes <= 8; ++iPlanes) {
    for (int iBits = 1; iPlanes * iBits <= 8; ++iBits) {
      SCOPED_TRACE(std::to_string(iPlanes) + " planes of " + std::to_string(iBits) + " bits");
      const int iBytes = (37 * iBits + 7) / 8 + 1;
      BYTES vBuf(static_cast<std::size_t>(iPlanes * iBytes + PCX_LINE_SPARE));
      for (auto& b : vBuf) b = static_cast<unsigned char>(random() & 0xFF);
      const BYTES vExpected = fnRefMerge(vBuf, iBytes, iPlanes, iBits, 37);
      BYTES vPixBuf(vBuf.size());
      fnMergePlanes(vBuf.data(), vPixBuf.data(), static_cast<std::int16_t>(iBytes),
                    static_cast<std::int16_t>(iPlanes), static_cast<std::int16_t>(iBits), 37);
      EXPECT_EQ(vBuf, vExpected);
    }
  }
}

// Through the decoder: a run that starts two bytes before the end of plane 0
// fills them and the first two bytes of plane 1, and the merge follows.
TEST(PcxMerge, RunAcrossPlanesThenMerged) {
  FILEPTR pfile = fnStreamOf({0x12, 0xC4, 0x34, 0x56, 0x78});
  BYTES vBuf(2 * 3 + PCX_LINE_SPARE, 0xEE);
  ASSERT_TRUE(fnReadScanLine(pfile.get(), vBuf.data(), 3, 2, 4, 6));
  // Planes 12 34 34 and 34 34 56: merged pixel k = plane 1 nibble, plane 0 nibble.
  EXPECT_EQ(vBuf, fnJoin({{0x31, 0x42, 0x33, 0x44, 0x53, 0x64}, fnRun(PCX_LINE_SPARE, 0x00)}));
  EXPECT_EQ(std::ftell(pfile.get()), 4);
}

// 2 planes of 4 bits, 8,000 pixels: a merged line of 64,000 bits.
TEST(PcxMerge, LongMultiPlaneLine) {
  constexpr int iWidth = 8000;
  constexpr int iBytes = iWidth / 2;
  BYTES vPlanar(2 * iBytes);
  BYTES vExpected(2 * iBytes + PCX_LINE_SPARE, 0);
  for (int iPixel = 0; iPixel < iWidth; ++iPixel) {
    const int iLow = (iPixel * 7 + iPixel / 300) & 15;
    const int iHigh = (iPixel / 16 + 3) & 15;
    fnRefSetPixel(&vPlanar, iPixel, 4, iLow);
    fnRefSetPixel(&vPlanar, iPixel + iWidth, 4, iHigh);
    vExpected[static_cast<std::size_t>(iPixel)] = static_cast<unsigned char>(iHigh << 4 | iLow);
  }
  FILEPTR pfile = fnStreamOf(fnEncodeLine(vPlanar, 2 * iBytes));
  BYTES vBuf(vExpected.size(), 0xEE);
  ASSERT_TRUE(fnReadScanLine(pfile.get(), vBuf.data(), iBytes, 2, 4, iWidth));
  EXPECT_TRUE(vBuf == vExpected);
  EXPECT_EQ(std::fgetc(pfile.get()), EOF);
}
