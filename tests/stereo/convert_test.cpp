// Whole conversions: parse_file on temporary streams with a clock and a
// generator of the test's own, and the executable for what it prints, its
// status and the files it leaves.
#include "stereo/convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "pcx/codec.h"
#include "stereo/random.h"
#include "stereo/settings.h"
#include "support/synth_support.h"
#include "support/test_support.h"

using namespace synthsupport;
using namespace testsupport;

namespace {

constexpr int STATUS_CONV_FAILED = 3;
const char* const szFileLine = "File IN.PCX -> file OUT.PCX\n";
const char* const szEndOfInput = "\nUnexpected end of input file\n";

// Keeps the globals that a conversion uses and puts them back afterwards;
// the size lines are off.
class CONVGUARD : private testsupport::GLOBALSGUARD {
 public:
  CONVGUARD() { fVerbose = FALSE; }
};

// The indicator after iRows image lines.
std::string fnIndicator(int iRows) {
  const char szTurn[] = "\\|/-";
  std::string str = "\\";
  for (int i = 1; i <= iRows; ++i) str += std::string("\b") + szTurn[i % 4];
  return str;
}

// A depth map without symmetry that uses every colour and has a flat
// stretch on every third row.
DEPTHMAP fnMap(int iWidth, int iHeight, int iPlanes, int iBits, int iXul = 0, int iYul = 0,
               int iBytes = 0) {
  const int iColours = 1 << (iPlanes * iBits);
  DEPTHMAP map = fnPatternMap(iWidth, iHeight, iPlanes, iBits, [&](int iX, int iY) {
    return iY % 3 == 1 && iX < 20 ? iColours - 1 : (iX * iX + 3 * iX * iY + iY) % iColours;
  });
  map.iXul = iXul;
  map.iYul = iYul;
  map.iBytesPerLine = iBytes;
  return map;
}

struct CONVCASE {
  const char* szName;
  DEPTHMAP map;
  int iSepFactor, iUseMinDepth;
  bool fReverse;
};

const CONVCASE aConvCases[] = {
    {"Bits1_37x5", fnMap(37, 5, 1, 1), 20, 0, false},
    {"Planes4x1_61x3_Reversed", fnMap(61, 3, 4, 1), 20, 0, true},
    // A window away from the origin.
    {"Bits2_23x4_Window_Step3", fnMap(23, 4, 1, 2, -3, 5), 20, 3, false},
    {"Bits8_37x3_Sep7_Step2", fnMap(37, 3, 1, 8), 7, 2, true},
    {"Planes3x2_19x2", fnMap(19, 2, 3, 2), 20, 0, false},
    // More bytes per plane line than the width needs.
    {"Planes2x1_40x2_WideLines", fnMap(40, 2, 2, 1, 0, 0, 12), 20, 0, true},
    {"Width0", fnMap(0, 3, 1, 4), 20, 0, false},
    {"Height0", fnMap(37, 0, 1, 1), 20, 0, false},
};

void PrintTo(const CONVCASE& c, std::ostream* pos) { *pos << c.szName; }

class Conversion : public testing::TestWithParam<CONVCASE> {};

}  // namespace

// The header, then the band and one line per row, each of the output's
// bytes per line, nothing after; every image line follows the depth.
TEST_P(Conversion, WritesTheBandThenOneLinePerRow) {
  const CONVCASE& c = GetParam();
  CONVGUARD guard;
  sSepFactor = static_cast<std::int16_t>(c.iSepFactor);
  sUseMinDepth = static_cast<std::int16_t>(c.iUseMinDepth);
  fReverse = c.fReverse ? TRUE : FALSE;
  const CONVERTED conv = fnConvertInProcess(fnMakePcx(c.map), 1000);
  EXPECT_EQ(conv.result, CONV_DONE);
  EXPECT_EQ(conv.strStdout, fnIndicator(c.map.iHeight));
  const REFGEOM g =
      fnRefGeometry(c.map.iWidth, c.map.iPlanes * c.map.iBits, c.iSepFactor, c.iUseMinDepth);
  const BITIMAGE image = fnReadBitImage(conv.strFile);
  EXPECT_EQ(fnCheckStereogram(image, c.map.vRows, g, c.fReverse), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversion, testing::ValuesIn(aConvCases),
                         [](const testing::TestParamInfo<CONVCASE>& info) {
                           return info.param.szName;
                         });

// The generator is seeded once from the low 16 bits of the clock: equal
// readings give equal files, readings that differ below bit 16 differ in
// every image line and nowhere in the band, and lines of equal depth
// rows still differ from each other.
TEST(Conversion, ClockReadingSeedsTheLinesOnce) {
  CONVGUARD guard;
  DEPTHMAP map = fnMap(37, 6, 1, 4);
  for (auto& vRow : map.vRows) vRow = map.vRows[0];
  const std::string strIn = fnMakePcx(map);
  const CONVERTED first = fnConvertInProcess(strIn, 1000);
  ASSERT_EQ(first.result, CONV_DONE);
  EXPECT_EQ(fnConvertInProcess(strIn, 1000).strFile, first.strFile);
  EXPECT_EQ(fnConvertInProcess(strIn, 1000 + 65536).strFile, first.strFile);
  EXPECT_EQ(fnConvertInProcess(strIn, 1000 - 3 * 65536).strFile, first.strFile);

  const BITIMAGE one = fnReadBitImage(first.strFile);
  ASSERT_TRUE(one.fOk);
  for (int i = 1; i < 6; ++i) {
    EXPECT_NE(one.vLineBytes[10 + static_cast<std::size_t>(i)], one.vLineBytes[10]) << "line " << i;
  }
  for (const std::time_t tOther :
       {std::time_t{1001}, std::time_t{1000 + 0x8000}, std::time_t{1000 ^ 0xFFFF}}) {
    SCOPED_TRACE("clock " + std::to_string(tOther));
    const BITIMAGE other = fnReadBitImage(fnConvertInProcess(strIn, tOther).strFile);
    ASSERT_TRUE(other.fOk);
    for (std::size_t u = 0; u < 16; ++u) {
      if (u < 10) {
        EXPECT_EQ(other.vLineBytes[u], one.vLineBytes[u]) << "band row " << u;
      } else {
        EXPECT_NE(other.vLineBytes[u], one.vLineBytes[u]) << "image line " << u - 10;
      }
    }
  }
}

// Only the strips draw, from the generator seeded with the clock's low 16
// bits: sBorder draws a line, in column order, none for the band, and each
// line's strip holds the lowest bits of its draws; the conversion leaves the
// generator right after the last line's draws.
TEST(Conversion, DrawsOnlyTheStrips) {
  CONVGUARD guard;
  const DEPTHMAP map = fnMap(45, 7, 2, 2);
  const CONVERTED conv = fnConvertInProcess(fnMakePcx(map), 0x50000 + 77);
  ASSERT_EQ(conv.result, CONV_DONE);
  const std::int16_t sNextDraw = fnRandom();
  const REFGEOM g = fnRefGeometry(45, 4);
  const BITIMAGE image = fnReadBitImage(conv.strFile);
  ASSERT_TRUE(image.fOk);
  fnSeedRandom(77);
  for (int iY = 0; iY < 7; ++iY) {
    std::string strStrip;
    for (int iX = 0; iX < g.iBorder; ++iX) strStrip += (fnRandom() & 1) ? '1' : '0';
    EXPECT_EQ(fnBitsOf(image.vLineBytes[10 + static_cast<std::size_t>(iY)], g.iBorder), strStrip)
        << "line " << iY;
  }
  EXPECT_EQ(fnRandom(), sNextDraw) << "a different number of draws";
  EXPECT_EQ(fnCheckStereogram(image, map.vRows, g, false), "");
}

namespace {

// 4 planes of 1 bit, 37 x 6: 6 bytes a plane line, 24 a line, with runs.
constexpr int CUT_LINE_BYTES = 24;
const DEPTHMAP mapCut = fnMap(37, 6, 4, 1);

// The offset in the file of the code unit that yields decoded byte lByte.
std::size_t fnCodeOffset(const std::string& strFile, long lByte) {
  std::size_t uPos = 128;
  long lDecoded = 0;
  while (uPos < strFile.size()) {
    const auto bCode = static_cast<unsigned char>(strFile[uPos]);
    const long lCount = (bCode & 0xC0) == 0xC0 ? (bCode & 0x3F) : 1;
    if (lDecoded + lCount > lByte) return uPos;
    lDecoded += lCount;
    uPos += (bCode & 0xC0) == 0xC0 ? 2 : 1;
  }
  return uPos;
}

struct CUTCASE {
  const char* szName;
  int iRowsDone;                                      // image lines written before the input ends
  std::size_t (*pfnCut)(const std::string& strFile);  // the bytes to keep
};

const CUTCASE aCutCases[] = {
    {"RowMissing", 2, [](const std::string& str) { return fnCodeOffset(str, 2 * CUT_LINE_BYTES); }},
    {"InsideTheLastPlane", 3,
     [](const std::string& str) { return fnCodeOffset(str, 3 * CUT_LINE_BYTES + 3 * 6 + 2); }},
    // The count of a run is the last byte.
    {"AfterACount", 4,
     [](const std::string& str) {
       std::size_t u = fnCodeOffset(str, 4 * CUT_LINE_BYTES);
       while ((static_cast<unsigned char>(str[u]) & 0xC0) != 0xC0) ++u;
       return u + 1;
     }},
    {"LastByteMissing", 5, [](const std::string& str) { return str.size() - 1; }},
};

void PrintTo(const CUTCASE& c, std::ostream* pos) { *pos << c.szName; }

class EndOfInput : public testing::TestWithParam<CUTCASE> {};

}  // namespace

// The input ends inside the image data: the conversion stops at that line
// with the message on a line of its own.
TEST_P(EndOfInput, StopsTheConversion) {
  const CUTCASE& c = GetParam();
  const std::string strFull = fnMakePcx(mapCut);
  const std::string strCut = strFull.substr(0, c.pfnCut(strFull));
  {
    CONVGUARD guard;
    const CONVERTED conv = fnConvertInProcess(strCut, 5);
    EXPECT_EQ(conv.result, CONV_FAILED);
    EXPECT_EQ(conv.strStdout, fnIndicator(c.iRowsDone) + szEndOfInput);
  }
  // The executable: status 3, no new file and an old one unchanged.
  for (const bool fOld : {false, true}) {
    SCOPED_TRACE(fOld ? "old output" : "no output");
    TempDir dir;
    fnWriteFile(dir.file("IN.PCX"), strCut);
    if (fOld) fnWriteFile(dir.file("OUT.PCX"), "old stereogram");
    const RUNRESULT run = fnRunConverter(dir.path(), {"-v-", "-o", "IN.PCX", "OUT.PCX"});
    EXPECT_EQ(run.iStatus, STATUS_CONV_FAILED);
    EXPECT_EQ(run.strOut,
              std::string(szBanner) + szFileLine + fnIndicator(c.iRowsDone) + szEndOfInput);
    const std::vector<std::string> vLeft =
        fOld ? std::vector<std::string>{"IN.PCX", "OUT.PCX"} : std::vector<std::string>{"IN.PCX"};
    EXPECT_EQ(fnListDir(dir.path()), vLeft);
    if (fOld) {
      EXPECT_EQ(fnReadFile(dir.file("OUT.PCX")), "old stereogram");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndOfInput, testing::ValuesIn(aCutCases),
                         [](const testing::TestParamInfo<CUTCASE>& info) {
                           return info.param.szName;
                         });

// The indicator, character for character, with the size lines off.
TEST(Indicator, TurnsOnceAnImageLine) {
  struct INDICATORCASE {
    int iRows;
    const char* szIndicator;
  };
  const INDICATORCASE aCases[] = {
      {0, "\\"},  // only the band
      {1, "\\\b|"},
      {5, "\\\b|\b/\b-\b\\\b|"},
      {8, "\\\b|\b/\b-\b\\\b|\b/\b-\b\\"},
  };
  for (const INDICATORCASE& c : aCases) {
    SCOPED_TRACE(std::to_string(c.iRows) + " rows");
    TempDir dir;
    const DEPTHMAP map = fnMap(37, c.iRows, 1, 1);
    fnWriteFile(dir.file("IN.PCX"), fnMakePcx(map));
    const RUNRESULT run = fnRunConverter(dir.path(), {"-v-", "IN.PCX", "OUT.PCX"});
    EXPECT_EQ(run.iStatus, 0);
    EXPECT_EQ(run.strOut, std::string(szBanner) + szFileLine + c.szIndicator);
    EXPECT_EQ(run.strErr, "");
    const BITIMAGE image = fnReadBitImage(fnReadFile(dir.file("OUT.PCX")));
    EXPECT_EQ(fnCheckStereogram(image, map.vRows, fnRefGeometry(37, 1), false), "");
  }
}

// Two runs of the executable at one frozen clock reading write the same
// file; another reading, another file; a reading 65536 seconds later,
// the same file again.
TEST(Clock, SameReadingSameFile) {
  if (!fnHaveTool("faketime")) GTEST_SKIP() << "faketime not installed";
  TempDir dir;
  fnWriteFile(dir.file("IN.PCX"), fnMakePcx(fnMap(61, 9, 4, 1)));
  auto fnRunAt = [&](const char* szWhen, const char* szOut) {
    const RUNRESULT run =
        fnRunShell("cd '" + dir.path() +
                   "' && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "
                   "TZ=UTC faketime -f '" +
                   szWhen + "' '" DEPTHDOT_EXE "' -v- -o IN.PCX " + szOut + " 2>&1");
    EXPECT_EQ(run.iStatus, 0) << run.strOut;
    return fnReadFile(dir.file(szOut));
  };
  const std::string strA = fnRunAt("2021-03-04 05:06:07", "A.PCX");
  ASSERT_TRUE(fnReadBitImage(strA).fOk);
  EXPECT_EQ(fnRunAt("2021-03-04 05:06:07", "B.PCX"), strA);
  EXPECT_NE(fnRunAt("2021-03-04 05:06:08", "C.PCX"), strA);
  EXPECT_EQ(fnRunAt("2021-03-04 23:18:23", "D.PCX"), strA);
}

namespace {

// An allocator that fails its iFailAt-th call from now on and counts calls.
int iMallocCalls = 0;
int iMallocFailAt = 0;
void* fnFailingMalloc(std::size_t uSize) {
  return ++iMallocCalls == iMallocFailAt ? nullptr : std::malloc(uSize);
}

}  // namespace

// A buffer that cannot be had stops the conversion with its message before
// anything is written (the line buffers), or before any image line (the
// plane-merge buffer, which only a multi-plane image takes). Eight planes of
// 32767 bytes need a merge buffer larger than any earlier test took.
TEST(Conversion, BufferThatCannotBeHad) {
  DEPTHMAP map = fnMap(5, 2, 8, 1, 0, 0, 32767);
  const std::string strInput = fnMakePcx(map);
  const struct {
    int iFailAt;
    const char* szMessage;
    bool fHeaderWritten;
  } aCases[] = {
      {1, "Unable to allocate block for input buffer\n", false},
      {2, "Unable to allocate block for output buffer\n", false},
      {3, "\nUnable to allocate block for merging buffer\n", true},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.szMessage);
    CONVGUARD guard;
    iMallocCalls = 0;
    iMallocFailAt = c.iFailAt;
    pfnMalloc = fnFailingMalloc;
    const CONVERTED conv = fnConvertInProcess(strInput, 0);
    if (iMallocCalls < c.iFailAt) GTEST_SKIP() << "the merge buffer was already large enough";
    EXPECT_EQ(conv.result, CONV_FAILED);
    // The header and the band precede the first image line.
    const std::string strIndicator = c.fHeaderWritten ? "\\" : "";
    EXPECT_EQ(conv.strStdout, strIndicator.empty() ? c.szMessage : strIndicator + c.szMessage);
    EXPECT_EQ(conv.strFile.empty(), !c.fHeaderWritten);
  }
}
