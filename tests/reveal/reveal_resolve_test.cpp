// The choice of distances on hand-made window sums: a stretch without
// texture between two distances that agree takes the shorter; one between
// distances that differ, or that reaches the row's end, stays empty.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "reveal/parts.h"

namespace {

constexpr int WIDTH = 48;
constexpr std::uint16_t FIRST = 10;  // distances 10 to 14 searched

// Window sums of one row: texture 1000 a window except over [iPlainFrom,
// iPlainTo), which has none and fits every distance alike (0); elsewhere
// distance 11 fits (50) left of iSplit and distance iRight from it on,
// every other distance 600.
reveal::WINDOWS fnSums(int iPlainFrom, int iPlainTo, int iSplit, int iRight) {
  reveal::WINDOWS w;
  w.lWidth = WIDTH;
  w.usFirst = FIRST;
  w.uSlots = 1 + 5;
  w.fShiftRows = false;
  w.vSum.assign(w.uSlots * WIDTH, 600);
  for (int iX = 0; iX < WIDTH; ++iX) {
    const bool fPlain = iX >= iPlainFrom && iX < iPlainTo;
    w.vSum[static_cast<std::size_t>(iX)] = fPlain ? 0 : 1000;
    const int iD = iX < iSplit ? 11 : iRight;
    for (std::size_t uSlot = 1; uSlot < w.uSlots; ++uSlot) {
      const bool fFits = static_cast<int>(FIRST + uSlot - 1) == iD;
      w.vSum[uSlot * WIDTH + static_cast<std::size_t>(iX)] = fPlain ? 0 : (fFits ? 50 : 600);
    }
  }
  return w;
}

std::vector<std::uint16_t> fnChosen(const reveal::WINDOWS& w) {
  reveal::CHOICE choice;
  const std::vector<std::uint16_t> vusAbove(WIDTH, 0);
  std::vector<std::uint16_t> vusD(WIDTH, 0xFFFF);
  reveal::fnChoose(w, &choice, vusAbove.data(), vusD.data());
  return vusD;
}

TEST(RevealResolve, PlainStretchTakesTheDistanceAroundIt) {
  struct CASE {
    const char* szWhat;
    int iPlainFrom, iPlainTo, iSplit, iRight;
    std::uint16_t usPlain;  // what the plain stretch takes
  };
  const CASE aCases[] = {
      {"between 11 and 11", 24, 30, WIDTH, 11, 11},
      {"between 11 and 12: the shorter", 24, 30, 30, 12, 11},
      {"between 11 and 13", 24, 30, 30, 13, 0},
      {"to the row's end", 40, WIDTH, WIDTH, 11, 0},
  };
  for (const CASE& c : aCases) {
    const std::vector<std::uint16_t> vusD =
        fnChosen(fnSums(c.iPlainFrom, c.iPlainTo, c.iSplit, c.iRight));
    // From the first column whose window has all its partners in the row.
    for (int iX = 11 + reveal::REVEAL_HALF - reveal::REVEAL_SHIFT; iX < WIDTH; ++iX) {
      std::uint16_t usExpected = 11;
      if (iX >= c.iSplit) usExpected = static_cast<std::uint16_t>(c.iRight);
      if (iX >= c.iPlainFrom && iX < c.iPlainTo) usExpected = c.usPlain;
      EXPECT_EQ(vusD[iX], usExpected) << c.szWhat << ", column " << iX;
    }
  }
}

}  // namespace
