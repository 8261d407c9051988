// The alignment-mark band: fnWriteBand's ten coded rows, read back by the
// tests' own line decoder, against diamonds and tables worked out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pcx/codec.h"
#include "stereo/setup.h"
#include "stereo/synth.h"
#include "support/synth_support.h"

using namespace synthsupport;

namespace {

enum BANDKIND { BAND_DIAMONDS, BAND_SEP4, BAND_LITERAL };

struct BANDCASE {
  const char* szName;
  int iInWidth, iBits, iSepFactor, iUseMinDepth;  // the depth map and settings
  int iSeperation, iOutWidth, iLMark, iRMark;     // what they give, worked out by hand
  BANDKIND kind;
  std::vector<std::string> vRows;  // BAND_LITERAL: the ten rows
};

const BANDCASE aBandCases[] = {
    {"Defaults37x1Bit", 37, 1, 20, 0, 20, 68, 24, 44, BAND_DIAMONDS, {}},
    // Odd separation: the right mark lies one column farther out.
    {"OddSeparation7", 37, 1, 5, 1, 7, 48, 21, 28, BAND_DIAMONDS, {}},
    // The inner tips of the diamonds meet at one column.
    {"Separation6", 31, 1, 5, 1, 6, 40, 17, 23, BAND_DIAMONDS, {}},
    {"Wide8Bits", 61, 8, 20, 0, 286, 604, 159, 445, BAND_DIAMONDS, {}},
    {"Separation4", 16, 1, 4, 1, 4, 24, 10, 14, BAND_SEP4, {}},
    // The right mark's outer pixel falls one past the end.
    {"Separation4Narrow", 3, 1, 4, 1, 4, 10, 3, 7, BAND_SEP4, {}},
    // A mark pixel at -1 and three past the end.
    {"Width0Separation1",
     0,
     1,
     1,
     1,
     1,
     4,
     2,
     3,
     BAND_LITERAL,
     {"1111", "1100", "1000", "0000", "0000", "1000", "1100", "1111", "1111", "1111"}},
    {"Width1Separation5",
     1,
     1,
     5,
     1,
     5,
     10,
     3,
     8,
     BAND_LITERAL,
     {"1111111111", "1110111101", "1100011000", "1000000000", "0000000000", "1000011000",
      "1100011000", "1110111101", "1111111111", "1111111111"}},
};

void PrintTo(const BANDCASE& c, std::ostream* pos) { *pos << c.szName; }

// Value-0 columns of each row, relative to the left mark, when the marks
// are 4 apart.
const std::vector<std::vector<int>> avSep4Zeros = {
    {},
    {0, 4},
    {-1, 0, 1, 3, 4, 5},
    {-2, -1, 0, 1, 2, 3, 4, 5, 6},
    {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7},
    {-2, -1, 0, 2, 4, 5, 6},
    {-1, 0, 4, 5},
    {0, 4},
    {},
    {},
};

std::vector<std::string> fnExpectedRows(const BANDCASE& c) {
  if (c.kind == BAND_LITERAL) return c.vRows;
  std::vector<std::string> vRows;
  // Half widths of the diamonds on rows 0 to 9; -1 for none.
  const int aiHalf[10] = {-1, 0, 1, 2, 3, 2, 1, 0, -1, -1};
  for (int iRow = 0; iRow < 10; ++iRow) {
    std::string strRow(static_cast<std::size_t>(c.iOutWidth), '1');
    for (int iX = 0; iX < c.iOutWidth; ++iX) {
      if (c.kind == BAND_DIAMONDS) {
        if (std::abs(iX - c.iLMark) <= aiHalf[iRow] || std::abs(iX - c.iRMark) <= aiHalf[iRow]) {
          strRow[static_cast<std::size_t>(iX)] = '0';
        }
      }
    }
    if (c.kind == BAND_SEP4) {
      for (const int iOffset : avSep4Zeros[static_cast<std::size_t>(iRow)]) {
        const int iX = c.iLMark + iOffset;
        if (iX >= 0 && iX < c.iOutWidth) strRow[static_cast<std::size_t>(iX)] = '0';
      }
    }
    vRows.push_back(strRow);
  }
  return vRows;
}

// What fnWriteBand wrote, and its line buffer afterwards. Unguarded, the
// buffer is a heap block of exactly the line and its spare bytes, so that
// the sanitizer sees any step outside it; guarded, 8 bytes of 0 come
// first, so that a pixel set before column 0 shows in any build.
constexpr int GUARD_BYTES = 8;

struct BANDRUN {
  CODEDLINES lines;
  std::vector<unsigned char> vBuf;  // the line and its spare bytes
  bool fGuardKept = true;
};

BANDRUN fnRunBand(const STEREOGEOM& geom, int iBytes, bool fGuarded) {
  BANDRUN run;
  const int iGuard = fGuarded ? GUARD_BYTES : 0;
  std::vector<unsigned char> vBlock(static_cast<std::size_t>(iGuard + iBytes + PCX_LINE_SPARE), 0);
  char* pchData = nullptr;
  std::size_t uData = 0;
  std::FILE* pFile = open_memstream(&pchData, &uData);
  if (pFile == nullptr) std::abort();
  fnWriteBand(pFile, vBlock.data() + iGuard, geom, static_cast<std::int16_t>(iBytes));
  std::fclose(pFile);
  run.lines = fnDecodeLines(std::string(pchData, uData), iBytes);
  std::free(pchData);
  for (int i = 0; i < iGuard; ++i) {
    run.fGuardKept = run.fGuardKept && vBlock[static_cast<std::size_t>(i)] == 0;
  }
  run.vBuf.assign(vBlock.begin() + iGuard, vBlock.end());
  return run;
}

// The line buffer after the band: every pixel 1, the bits after the line
// and the spare bytes 0, nothing before it touched.
void fnExpectOnesLeft(const BANDRUN& run, int iOutWidth, int iBytes) {
  EXPECT_TRUE(run.fGuardKept) << "a byte before the line changed";
  const std::string strLine(run.vBuf.begin(), run.vBuf.begin() + iBytes);
  EXPECT_EQ(fnBitsOf(strLine, iOutWidth), std::string(static_cast<std::size_t>(iOutWidth), '1'));
  EXPECT_TRUE(fnTailClear(strLine, iOutWidth));
  for (std::size_t u = static_cast<std::size_t>(iBytes); u < run.vBuf.size(); ++u) {
    EXPECT_EQ(run.vBuf[u], 0) << "spare byte " << u;
  }
}

class Band : public testing::TestWithParam<BANDCASE> {};

}  // namespace

TEST_P(Band, RowsAndMarkColumns) {
  const BANDCASE& c = GetParam();
  const REFGEOM g = fnRefGeometry(c.iInWidth, c.iBits, c.iSepFactor, c.iUseMinDepth);
  ASSERT_EQ(g.iSeperation, c.iSeperation);
  ASSERT_EQ(g.iOutWidth, c.iOutWidth);
  const BANDRUN run = fnRunBand(fnToGeom(g, c.iInWidth, c.iBits, 1), g.iOutBytes, false);
  ASSERT_TRUE(run.lines.fOk);
  ASSERT_EQ(run.lines.vLines.size(), 10u);

  const std::vector<std::string> vExpected = fnExpectedRows(c);
  for (int iRow = 0; iRow < 10; ++iRow) {
    const std::string& strLine = run.lines.vLines[static_cast<std::size_t>(iRow)];
    EXPECT_EQ(fnBitsOf(strLine, c.iOutWidth), vExpected[static_cast<std::size_t>(iRow)])
        << "row " << iRow;
    EXPECT_TRUE(fnTailClear(strLine, c.iOutWidth)) << "row " << iRow;
  }
  // Row 1 holds the two mark columns alone.
  if (c.iLMark >= 0 && c.iRMark < c.iOutWidth) {
    std::string strMarks(static_cast<std::size_t>(c.iOutWidth), '1');
    strMarks[static_cast<std::size_t>(c.iLMark)] = strMarks[static_cast<std::size_t>(c.iRMark)] =
        '0';
    EXPECT_EQ(fnBitsOf(run.lines.vLines[1], c.iOutWidth), strMarks);
  }
  EXPECT_EQ(run.lines.vCodes[8], run.lines.vCodes[0]);
  EXPECT_EQ(run.lines.vCodes[9], run.lines.vCodes[0]);
  fnExpectOnesLeft(run, c.iOutWidth, g.iOutBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Band, testing::ValuesIn(aBandCases),
                         [](const testing::TestParamInfo<BANDCASE>& info) {
                           return info.param.szName;
                         });

// Every narrow geometry, where marks overlap and reach out of the line:
// the rows follow the drawing rule with the outside pixels left out, and
// nothing past the line changes.
TEST(Band, NarrowImagesStayInTheLine) {
  for (int iInWidth = 0; iInWidth <= 9; ++iInWidth) {
    for (int iSepFactor = 1; iSepFactor <= 7; ++iSepFactor) {
      const REFGEOM g = fnRefGeometry(iInWidth, 1, iSepFactor, 1);
      SCOPED_TRACE("width " + std::to_string(iInWidth) + ", separation " +
                   std::to_string(g.iSeperation));
      const BANDRUN run = fnRunBand(fnToGeom(g, iInWidth, 1, 1), g.iOutBytes, true);
      ASSERT_TRUE(run.lines.fOk);
      ASSERT_EQ(run.lines.vLines.size(), 10u);
      const std::vector<std::string> vExpected = fnRefBand(g.iOutWidth, g.iSeperation);
      for (int iRow = 0; iRow < 10; ++iRow) {
        const std::string& strLine = run.lines.vLines[static_cast<std::size_t>(iRow)];
        EXPECT_EQ(fnBitsOf(strLine, g.iOutWidth), vExpected[static_cast<std::size_t>(iRow)])
            << "row " << iRow;
        EXPECT_TRUE(fnTailClear(strLine, g.iOutWidth)) << "row " << iRow;
      }
      fnExpectOnesLeft(run, g.iOutWidth, g.iOutBytes);
    }
  }
}
