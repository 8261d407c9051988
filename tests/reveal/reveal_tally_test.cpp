// The survey's tally, a tile of columns at a time, against the reveal's own
// window sums over the whole width (fnWindowsRow) and its choice of clear
// fits (fnChoose), the rows fed and counted as a block of the survey is:
// the same count of every distance, the same textured windows of every
// column, whatever the tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "reveal/parts.h"
#include "reveal/tally.h"

namespace {

using reveal::TALLY;
using reveal::TALLYSPAN;

// Rows of channel planes shaped as a stereogram: each pixel repeats the one
// its distance to the left, a far ground (lGround) and a nearer patch and a
// slope, with noise; a flat patch without texture; iScale 3 drawn a third
// larger and shrunk to 3/4 (repeats between whole pixels).
std::vector<std::uint8_t> fnRows(std::int32_t lWidth, std::int32_t lRows, int iChannels, int iScale,
                                 int iNoise, std::int32_t lGround, std::uint32_t ulSeed) {
  std::mt19937 random(ulSeed);
  const std::int32_t lBig = iScale == 3 ? lWidth * 4 / 3 + 1 : lWidth;
  std::vector<std::uint8_t> vb(static_cast<std::size_t>(lWidth) * iChannels * lRows);
  std::vector<int> viLine(static_cast<std::size_t>(lBig));
  for (std::int32_t lR = 0; lR < lRows; ++lR) {
    for (int iC = 0; iC < iChannels; ++iC) {
      for (std::int32_t lX = 0; lX < lBig; ++lX) {
        const std::int32_t lD = lX > lBig / 2 && lX < lBig * 3 / 4 && lR > 3 ? 31
                                : lX > lBig / 4 && lX < lBig / 3             ? 38 + (lX % 7) / 3
                                                                             : lGround;
        viLine[lX] = lX < lD ? static_cast<int>(random() % 256) : viLine[lX - lD];
        if (lX > lBig / 8 && lX < lBig / 8 + 14) viLine[lX] = 120;  // no texture
      }
      std::uint8_t* pOut = &vb[(static_cast<std::size_t>(lR) * iChannels + iC) * lWidth];
      for (std::int32_t lX = 0; lX < lWidth; ++lX) {
        int iValue = viLine[lX];
        if (iScale == 3) {
          const std::int32_t lAt = lX * 4 / 3;
          iValue = (viLine[lAt] * (3 - lX * 4 % 3) + viLine[lAt + 1] * (lX * 4 % 3)) / 3;
        }
        iValue += static_cast<int>(random() % (2 * iNoise + 1)) - iNoise;
        pOut[lX] = static_cast<std::uint8_t>(std::clamp(iValue, 0, 255));
      }
    }
  }
  return vb;
}

// The reference: the whole width's window sums, the rows counted as the
// survey counts a block (those whose windows lie in it, or every row of a
// block shorter than a window), each chosen by fnChoose.
TALLY fnReference(const std::vector<std::uint8_t>& vb, std::int32_t lRows, std::int32_t lWidth,
                  int iChannels, const TALLYSPAN& span) {
  TALLY tally;
  tally.vCounts.assign(std::size_t{span.usLast} + 1, 0);
  tally.vTextured.assign(static_cast<std::size_t>(lWidth), 0);
  reveal::WINDOWS w;
  reveal::fnWindowsOpen(&w, lWidth, iChannels, span.usFirst, span.usLast, false);
  reveal::CHOICE choice;
  choice.fWide = span.fWide;
  choice.fWhole = span.fWhole;
  std::vector<std::uint16_t> vusD(static_cast<std::size_t>(lWidth));
  const std::size_t uRow = static_cast<std::size_t>(lWidth) * iChannels;
  const bool fShort = lRows < 2 * reveal::REVEAL_HALF + 1;
  const std::int32_t lEnd = fShort ? lRows + reveal::REVEAL_HALF : lRows;
  for (std::int32_t lR = 0; lR < lEnd; ++lR) {
    const std::int32_t lCentre = lR - reveal::REVEAL_HALF;
    const bool fCounted =
        lCentre >= 0 &&
        (fShort || (lCentre >= reveal::REVEAL_HALF && lCentre < lRows - reveal::REVEAL_HALF));
    reveal::fnWindowsRow(&w, lR < lRows ? &vb[static_cast<std::size_t>(lR) * uRow] : nullptr,
                         fCounted);
    if (!fCounted) continue;
    reveal::fnChoose(w, &choice, nullptr, vusD.data());
    tally.llLooked += lWidth;
    for (std::size_t uX = 0; uX < vusD.size(); ++uX) {
      tally.vTextured[uX] += static_cast<std::uint32_t>(w.vSum[uX]) >= reveal::REVEAL_TEXTURE_MIN;
      if (vusD[uX] >= span.usCountFrom) ++tally.vCounts[vusD[uX]];
    }
  }
  return tally;
}

// The tally over tiles starting at the columns given (the first 0).
TALLY fnTiled(const std::vector<std::uint8_t>& vb, std::int32_t lRows, std::int32_t lWidth,
              int iChannels, const TALLYSPAN& span, std::vector<std::int32_t> vlStarts) {
  TALLY tally;
  tally.vCounts.assign(std::size_t{span.usLast} + 1, 0);
  tally.vTextured.assign(static_cast<std::size_t>(lWidth), 0);
  reveal::TALLYSCRATCH scratch;
  std::sort(vlStarts.begin(), vlStarts.end());
  vlStarts.erase(std::unique(vlStarts.begin(), vlStarts.end()), vlStarts.end());
  while (vlStarts.back() >= lWidth) vlStarts.pop_back();
  vlStarts.push_back(lWidth);
  for (std::size_t u = 0; u + 1 < vlStarts.size(); ++u) {
    reveal::fnTallyTile(vb.data(), lRows, lWidth, iChannels, span, vlStarts[u], vlStarts[u + 1],
                        &scratch, &tally);
  }
  return tally;
}

TEST(RevealTally, TilesCountAsTheWholeRowsChoice) {
  struct CASE {
    const char* szWhat;
    std::int32_t lWidth, lRows;
    int iChannels, iScale, iNoise;
    std::uint16_t usFirst, usLast, usCountFrom;
    bool fWide, fWhole;
    std::int32_t lGround = 44;
  };
  const CASE aCases[] = {
      {"grey, every distance, a survey's first block", 300, 16, 1, 1, 6, 2, 150, 5, true, false},
      {"grey, a span around the repeats, 24 rows", 300, 24, 1, 1, 6, 11, 90, 5, false, false},
      {"colour, a span, 24 rows", 260, 24, 3, 1, 10, 11, 90, 5, false, false},
      {"colour rescaled, every distance", 260, 16, 3, 3, 4, 2, 130, 5, true, false},
      {"grey rescaled, a span", 300, 24, 1, 3, 2, 10, 92, 5, true, false},
      {"a block shorter than a window", 300, 7, 1, 1, 6, 2, 150, 5, true, false},
      {"whole distances (depthdot's marks)", 300, 24, 1, 1, 0, 2, 89, 1, false, true},
      {"too narrow a span for fractions", 300, 24, 3, 1, 6, 30, 50, 5, false, false},
      {"one distance", 200, 13, 1, 1, 6, 44, 44, 1, false, false},
      {"longer distances than the picture is wide", 60, 12, 1, 1, 6, 2, 90, 5, true, false},
      // Multiples of the ground up to 16 times it fit as well as it.
      {"every distance, 16 multiples of the ground", 900, 16, 1, 1, 3, 2, 450, 5, true, false, 27},
  };
  for (const CASE& c : aCases) {
    SCOPED_TRACE(c.szWhat);
    const std::vector<std::uint8_t> vb = fnRows(c.lWidth, c.lRows, c.iChannels, c.iScale, c.iNoise,
                                                c.lGround, 17 + c.lWidth + c.lRows);
    TALLYSPAN span;
    span.usFirst = c.usFirst;
    span.usLast = c.usLast;
    span.usCountFrom = c.usCountFrom;
    span.fWide = c.fWide;
    span.fWhole = c.fWhole;
    const TALLY reference = fnReference(vb, c.lRows, c.lWidth, c.iChannels, span);
    std::int64_t llClear = 0;
    for (const std::uint32_t ulCount : reference.vCounts) llClear += ulCount;
    // The fixture is no blank: many clear fits, and not all of one distance.
    if (c.usFirst < c.usLast && c.lRows >= reveal::REVEAL_WINDOW) {
      EXPECT_GT(llClear * 4, reference.llLooked) << "clear fits";
      EXPECT_LT(*std::max_element(reference.vCounts.begin(), reference.vCounts.end()), llClear);
    }
    // One tile; tiles of a few columns (narrower than a window and its
    // shift); tiles split around the shortest distances and the flat patch.
    const std::vector<std::vector<std::int32_t>> vvlTiles = {
        {0},
        {0, 3, 5, 19, 40, c.lWidth / 2, c.lWidth / 2 + 1, c.lWidth - 2},
        {0, c.usFirst, c.lWidth / 8 + 7, c.lWidth * 3 / 4},
    };
    for (const std::vector<std::int32_t>& vlTiles : vvlTiles) {
      const TALLY tiled = fnTiled(vb, c.lRows, c.lWidth, c.iChannels, span, vlTiles);
      EXPECT_EQ(tiled.vCounts, reference.vCounts);
      EXPECT_EQ(tiled.vTextured, reference.vTextured);
      EXPECT_EQ(tiled.llLooked, reference.llLooked);
    }
  }
}

// A tile holds about REVEAL_TALLY_BYTES of sums whatever the width; a
// narrow picture is one tile.
TEST(RevealTally, TileMemoryStaysWithinItsBudgetAtAnyWidth) {
  TALLYSPAN span;
  span.usFirst = 2;
  span.usLast = 1024;
  for (const std::int32_t lWidth : {100, 8000, 16000, 1 << 20}) {
    SCOPED_TRACE(lWidth);
    EXPECT_LE(reveal::fnTallyBytes(span, lWidth), reveal::REVEAL_TALLY_BYTES * 5 / 4);
  }
  EXPECT_EQ(reveal::fnTallyTileWidth(span, 100), 100);
  span.usLast = 40;
  EXPECT_EQ(reveal::fnTallyTileWidth(span, 2000), 2000);
}

}  // namespace

// The survey of a picture wide enough for several tiles a block finds the
// same range whatever the threads that share the tiles out.
TEST(RevealTally, SurveyOfManyTilesIsTheSameAtAnyThreadCount) {
  constexpr std::int32_t lWidth = 2000;
  constexpr std::int32_t lHeight = 60;
  TALLYSPAN every;
  every.usFirst = 2;
  every.usLast = lWidth / 2;
  ASSERT_GT(lWidth, 3 * reveal::fnTallyTileWidth(every, lWidth));
  const std::vector<std::uint8_t> vb = fnRows(lWidth, lHeight, 1, 1, 6, 44, 5);
  const auto fnRange = [&](int iThreads) {
    REVEALOPTIONS options;
    options.iThreads = iThreads;
    REVEALSURVEY* pSurvey = fnSurveyOpen(lWidth, lHeight, options);
    std::vector<std::uint32_t> vRow(static_cast<std::size_t>(lWidth));
    for (std::int32_t lR = 0; lR < lHeight; ++lR) {
      std::copy_n(&vb[static_cast<std::size_t>(lR) * lWidth], lWidth, vRow.begin());
      fnSurveyRow(pSurvey, vRow.data());
    }
    return fnSurveyClose(pSurvey);
  };
  const REVEALRANGE one = fnRange(1);
  // The ground at 44 and the patches nearer: a range around them.
  ASSERT_NE(one.usMinD, 0);
  EXPECT_LE(one.usMinD, 31) << one.usMaxD;
  EXPECT_GE(one.usMaxD, 44);
  for (const int iThreads : {2, 5, 16}) {
    SCOPED_TRACE(iThreads);
    const REVEALRANGE many = fnRange(iThreads);
    EXPECT_EQ(many.usMinD, one.usMinD);
    EXPECT_EQ(many.usMaxD, one.usMaxD);
  }
}
