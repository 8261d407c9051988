// The decoder reads code in blocks and gives back what a line did not use:
// lines whose code is longer than a block, a stream that cannot seek (read
// byte by byte), two streams read in turn, and the end of the input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pcx/codec.h"
#include "support/codec_support.h"

using namespace testsupport;

namespace {

// Lines of iBytes bytes, busy and flat in turn.
std::vector<BYTES> fnLines(std::mt19937* pRandom, int iCount, int iBytes) {
  std::vector<BYTES> vLines;
  for (int iLine = 0; iLine < iCount; ++iLine) {
    BYTES vLine;
    while (static_cast<int>(vLine.size()) < iBytes) {
      const auto bData = static_cast<unsigned char>((*pRandom)());
      const int iRun = iLine % 3 == 0 ? 1 : 1 + static_cast<int>((*pRandom)() % 200);
      vLine.insert(vLine.end(), static_cast<std::size_t>(iRun), bData);
    }
    vLine.resize(static_cast<std::size_t>(iBytes));
    vLines.push_back(vLine);
  }
  return vLines;
}

BYTES fnCodeOf(const std::vector<BYTES>& vLines) {
  BYTES vCode;
  for (const BYTES& vLine : vLines) {
    const BYTES vOne = fnEncodeLine(vLine, static_cast<std::int16_t>(vLine.size()));
    vCode.insert(vCode.end(), vOne.begin(), vOne.end());
  }
  return vCode;
}

// Reads one line of iBytes bytes; the bytes after it must stay as they were.
BYTES fnReadOne(std::FILE* pFile, int iBytes, bool* pfOk) {
  BYTES vBuf(static_cast<std::size_t>(iBytes) + PCX_LINE_SPARE, 0xA5);
  *pfOk = fnReadScanLine(pFile, vBuf.data(), static_cast<std::int16_t>(iBytes), 1, 8,
                         static_cast<std::int16_t>(iBytes));
  for (int i = 0; i < PCX_LINE_SPARE; ++i) {
    EXPECT_EQ(vBuf[static_cast<std::size_t>(iBytes + i)], 0xA5) << "spare byte " << i;
  }
  vBuf.resize(static_cast<std::size_t>(iBytes));
  return vBuf;
}

// A line whose code is mostly count-0 units (two bytes that store nothing)
// is longer than any block the decoder reads at once.
TEST(BlockDecoder, CodeLongerThanABlock) {
  BYTES vCode;
  for (int i = 0; i < 100000; ++i) {
    vCode.push_back(0xC0);
    vCode.push_back(0x11);
  }
  vCode.push_back(0x05);
  vCode.push_back(0xC3);
  vCode.push_back(0xF0);
  vCode.push_back(0x06);  // the next line
  FILEPTR pfile(std::tmpfile());
  ASSERT_TRUE(pfile);
  std::fwrite(vCode.data(), 1, vCode.size(), pfile.get());
  std::rewind(pfile.get());
  bool fOk = false;
  EXPECT_EQ(fnReadOne(pfile.get(), 4, &fOk), (BYTES{0x05, 0xF0, 0xF0, 0xF0}));
  EXPECT_TRUE(fOk);
  EXPECT_EQ(std::ftell(pfile.get()), static_cast<long>(vCode.size()) - 1);
  EXPECT_EQ(fnReadOne(pfile.get(), 1, &fOk), BYTES{0x06});
  EXPECT_TRUE(fOk);
  EXPECT_FALSE(std::feof(pfile.get()));
  EXPECT_FALSE(fnReadScanLine(pfile.get(), vCode.data(), 1, 1, 8, 1));
  EXPECT_TRUE(std::feof(pfile.get()));
}

// Every stream position after a line, for lines short and long (past the
// word-wise loop's margins), and two streams read in turn: nothing read for
// one stream reaches the other. Every path of the decoder runs on the same
// lines.
TEST(BlockDecoder, TwoStreamsInTurn) {
  const SIMDPATHGUARD guard;
  std::mt19937 random(21);
  for (const int iBytes : {1, 7, 70, 71, 72, 73, 200, 4001, 32000}) {
    for (const SIMDPATH ePath : fnSimdPaths()) {
      fnSetSimdPath(ePath);
      SCOPED_TRACE("line of " + std::to_string(iBytes) + ", " + fnSimdPathName(ePath));
      const std::vector<BYTES> vA = fnLines(&random, 12, iBytes);
      const std::vector<BYTES> vB = fnLines(&random, 12, iBytes);
      const BYTES vCodeA = fnCodeOf(vA);
      const BYTES vCodeB = fnCodeOf(vB);
      FILEPTR pfileA = fnStreamOf(vCodeA);
      FILEPTR pfileB = fnStreamOf(vCodeB);
      long lEndA = 0;
      long lEndB = 0;
      for (std::size_t u = 0; u < vA.size(); ++u) {
        bool fOk = false;
        EXPECT_EQ(fnReadOne(pfileA.get(), iBytes, &fOk), vA[u]) << "A line " << u;
        EXPECT_TRUE(fOk);
        lEndA += static_cast<long>(fnEncodeLine(vA[u], static_cast<std::int16_t>(iBytes)).size());
        EXPECT_EQ(std::ftell(pfileA.get()), lEndA);
        EXPECT_EQ(fnReadOne(pfileB.get(), iBytes, &fOk), vB[u]) << "B line " << u;
        EXPECT_TRUE(fOk);
        lEndB += static_cast<long>(fnEncodeLine(vB[u], static_cast<std::int16_t>(iBytes)).size());
        EXPECT_EQ(std::ftell(pfileB.get()), lEndB);
      }
      EXPECT_FALSE(std::feof(pfileA.get()));
      EXPECT_EQ(std::fgetc(pfileA.get()), EOF);
    }
  }
}

// Code of any units, not only the encoder's: mostly literals and units of
// one (as noise codes), among them runs of other lengths, of 0, and runs cut
// at the line's end, so that units of one stand before, after and between
// the others at every place of a block. Each line is decoded by every path
// and compared with a decoding unit by unit, and so is the stream position.
TEST(BlockDecoder, UnitsOfOneAmongOthers) {
  const SIMDPATHGUARD guard;
  std::mt19937 random(23);
  for (const int iBytes : {150, 1000, 7000}) {
    for (const int iOthers : {2, 20, 200}) {  // in 1000 units
      BYTES vCode;
      std::vector<BYTES> vLines;
      std::vector<long> vEnds;
      for (int iLine = 0; iLine < 8; ++iLine) {
        BYTES vLine;
        while (static_cast<int>(vLine.size()) < iBytes) {
          const auto iKind = static_cast<int>(random() % 1000);
          const auto bData = static_cast<unsigned char>(random());
          const int iCount = iKind < iOthers ? static_cast<int>(random() % 64) : 1;
          if (iCount != 1 || iKind < 400 || bData >= 0xC0) {
            vCode.push_back(static_cast<unsigned char>(0xC0 | iCount));
          }
          vCode.push_back(bData);
          vLine.insert(vLine.end(), static_cast<std::size_t>(iCount), bData);
        }
        vLine.resize(static_cast<std::size_t>(iBytes));
        vLines.push_back(vLine);
        vEnds.push_back(static_cast<long>(vCode.size()));
      }
      for (const SIMDPATH ePath : fnSimdPaths()) {
        fnSetSimdPath(ePath);
        SCOPED_TRACE("line of " + std::to_string(iBytes) + ", " + std::to_string(iOthers) +
                     " others, " + fnSimdPathName(ePath));
        FILEPTR pfile = fnStreamOf(vCode);
        for (std::size_t u = 0; u < vLines.size(); ++u) {
          bool fOk = false;
          EXPECT_EQ(fnReadOne(pfile.get(), iBytes, &fOk), vLines[u]) << "line " << u;
          EXPECT_TRUE(fOk);
          EXPECT_EQ(std::ftell(pfile.get()), vEnds[u]) << "line " << u;
        }
      }
    }
  }
}

// A line after one whose code was short (a code byte for more than four
// bytes) is decoded unit by unit. Lines of long runs and lines of any units
// (runs of 0 to 63, literals, a run cut at the line's end) in turn, so that
// both come after a short line, each checked with the stream position.
TEST(BlockDecoder, LinesAfterShortOnesUnitByUnit) {
  const SIMDPATHGUARD guard;
  std::mt19937 random(24);
  for (const int iBytes : {5, 64, 65, 130, 999, 7000}) {
    BYTES vCode;
    std::vector<BYTES> vLines;
    std::vector<long> vEnds;
    for (int iLine = 0; iLine < 12; ++iLine) {
      BYTES vLine;
      const bool fLong = iLine % 2 == 0;
      while (static_cast<int>(vLine.size()) < iBytes) {
        const auto bData = static_cast<unsigned char>(random());
        const int iCount = fLong ? 40 + static_cast<int>(random() % 24)
                                 : (random() % 3 == 0 ? static_cast<int>(random() % 64) : 1);
        if (iCount != 1 || bData >= 0xC0)
          vCode.push_back(static_cast<unsigned char>(0xC0 | iCount));
        vCode.push_back(bData);
        vLine.insert(vLine.end(), static_cast<std::size_t>(iCount), bData);
      }
      vLine.resize(static_cast<std::size_t>(iBytes));  // the run past the end is cut
      vLines.push_back(vLine);
      vEnds.push_back(static_cast<long>(vCode.size()));
    }
    for (const SIMDPATH ePath : fnSimdPaths()) {
      fnSetSimdPath(ePath);
      SCOPED_TRACE("line of " + std::to_string(iBytes) + ", " + fnSimdPathName(ePath));
      FILEPTR pfile = fnStreamOf(vCode);
      for (std::size_t u = 0; u < vLines.size(); ++u) {
        bool fOk = false;
        EXPECT_EQ(fnReadOne(pfile.get(), iBytes, &fOk), vLines[u]) << "line " << u;
        EXPECT_TRUE(fOk);
        EXPECT_EQ(std::ftell(pfile.get()), vEnds[u]) << "line " << u;
      }
    }
  }
}

// Through a pipe the stream cannot seek: the lines come byte by byte, and
// the end of the input is still seen.
TEST(BlockDecoder, PipeIsReadByteByByte) {
  std::mt19937 random(22);
  const std::vector<BYTES> vLines = fnLines(&random, 9, 333);
  BYTES vCode = fnCodeOf(vLines);
  vCode.push_back(0x01);  // a line that ends too soon
  int aiFd[2];
  ASSERT_EQ(pipe(aiFd), 0);
  ASSERT_LT(vCode.size(), 60000U);  // fits the pipe's buffer
  ASSERT_EQ(write(aiFd[1], vCode.data(), vCode.size()), static_cast<ssize_t>(vCode.size()));
  close(aiFd[1]);
  FILEPTR pfile(fdopen(aiFd[0], "rb"));
  ASSERT_TRUE(pfile);
  for (std::size_t u = 0; u < vLines.size(); ++u) {
    bool fOk = false;
    EXPECT_EQ(fnReadOne(pfile.get(), 333, &fOk), vLines[u]) << "line " << u;
    EXPECT_TRUE(fOk);
  }
  bool fOk = true;
  fnReadOne(pfile.get(), 333, &fOk);
  EXPECT_FALSE(fOk);
  EXPECT_TRUE(std::feof(pfile.get()));
}

}  // namespace
