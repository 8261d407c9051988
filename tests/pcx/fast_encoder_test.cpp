// The encoder's fast paths for busy stretches against a unit-by-unit
// reference of the run rule, on lines that mix single bytes, pairs and runs
// around 63 at every position.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "pcx/codec.h"
#include "support/codec_support.h"

using namespace testsupport;

namespace {

// Every maximal run of n equal bytes as n / 63 units of 63 and one of
// n % 63; a single byte below 0xC0 alone.
BYTES fnRefCode(const BYTES& vLine) {
  BYTES vCode;
  auto fnUnit = [&](unsigned char bData, std::size_t uCount) {
    if (uCount > 1 || bData >= 0xC0) vCode.push_back(static_cast<unsigned char>(0xC0 | uCount));
    vCode.push_back(bData);
  };
  for (std::size_t u = 0; u < vLine.size();) {
    std::size_t uRun = 1;
    while (u + uRun < vLine.size() && vLine[u + uRun] == vLine[u]) ++uRun;
    for (std::size_t uLeft = uRun; uLeft > 0; uLeft -= std::min<std::size_t>(uLeft, 63)) {
      fnUnit(vLine[u], std::min<std::size_t>(uLeft, 63));
    }
    u += uRun;
  }
  return vCode;
}

// Lines of few byte values (equal neighbours common) and of every value
// (long busy stretches, as random dots give), coded by every path.
TEST(FastEncoder, MatchesUnitByUnit) {
  struct LINES {
    const char* szName;
    unsigned uValues;  // byte values from 0xBE on, wrapping
    int iMaxLength;
  };
  const SIMDPATHGUARD guard;
  for (const LINES& lines : {LINES{"few values", 4, 300}, LINES{"every value", 256, 3000}}) {
    for (const SIMDPATH ePath : fnSimdPaths()) {
      fnSetSimdPath(ePath);
      SCOPED_TRACE(std::string(lines.szName) + ", " + fnSimdPathName(ePath));
      std::mt19937 random(31);
      for (int iLine = 0; iLine < 400; ++iLine) {
        const int iLength = 1 + static_cast<int>(random() % lines.iMaxLength);
        BYTES vLine;
        while (static_cast<int>(vLine.size()) < iLength) {
          const auto bData = static_cast<unsigned char>(0xBE + random() % lines.uValues);
          const unsigned uKind = random() % 8;
          const std::size_t uRun = uKind < 5 ? 1 : uKind == 5 ? 2 : 60 + random() % 10;
          vLine.insert(vLine.end(), lines.uValues > 4 && uKind < 7 ? 1 : uRun, bData);
        }
        vLine.resize(static_cast<std::size_t>(iLength));
        ASSERT_EQ(fnEncodeLine(vLine, static_cast<std::int16_t>(iLength)), fnRefCode(vLine))
            << "line " << iLine;
      }
    }
  }
}

}  // namespace
