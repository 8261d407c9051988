// Whole conversions of a table of depth maps under a fixed clock, each
// stereogram compared by a digest with the one recorded from an earlier
// build: every change to the codec, the merge or the line copy must leave
// every output bit as it was. Only the bytes after the 128-byte header are
// digested, so the header's fields may change on their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "pcx/codec.h"
#include "stereo/convert.h"
#include "stereo/random.h"
#include "stereo/settings.h"
#include "support/codec_support.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

constexpr std::size_t GOLDEN_HEADER_SIZE = 128;

// FNV-1a, 64 bits, over the bytes from uFrom on.
std::uint64_t fnDigest(const std::string& str, std::size_t uFrom) {
  std::uint64_t ullHash = 0xCBF29CE484222325ULL;
  for (std::size_t u = uFrom; u < str.size(); ++u) {
    ullHash ^= static_cast<unsigned char>(str[u]);
    ullHash *= 0x100000001B3ULL;
  }
  return ullHash;
}

// A small hash of a pixel's place, for noise that needs no state.
unsigned fnHash(int iX, int iY, unsigned uSalt) {
  std::uint32_t ul = static_cast<std::uint32_t>(iX) * 0x9E3779B1U ^
                     static_cast<std::uint32_t>(iY) * 0x85EBCA77U ^ uSalt * 0xC2B2AE3DU;
  ul ^= ul >> 15;
  ul *= 0x2C1B3C6DU;
  ul ^= ul >> 12;
  return ul;
}

enum PATTERN {
  PAT_FLAT,    // one colour (the largest) everywhere
  PAT_ZERO,    // colour 0 everywhere
  PAT_NOISE,   // every pixel a colour of its own
  PAT_STEPS,   // bands of one colour, their widths 1 to 97 columns
  PAT_RUNS,    // runs of random colours and lengths 1 to 150, different on every row
  PAT_DOME,    // a hemisphere on a ground of 0
  PAT_SPARSE,  // the largest colour on a ground of 0 at random places
};

int fnColourOf(PATTERN pattern, int iX, int iY, int iWidth, int iHeight, int iColours) {
  const int iTop = iColours - 1;
  switch (pattern) {
    case PAT_FLAT:
      return iTop;
    case PAT_ZERO:
      return 0;
    case PAT_NOISE:
      return static_cast<int>(fnHash(iX, iY, 1) % static_cast<unsigned>(iColours));
    case PAT_STEPS: {
      // Band k is k % 97 + 1 columns wide and has colour k * 5 mod colours.
      int iBand = 0;
      for (int iLeft = 0; iLeft + iBand % 97 + 1 <= iX; ++iBand) iLeft += iBand % 97 + 1;
      return (iBand * 5 + iY) % iColours;
    }
    case PAT_RUNS: {
      int iLeft = 0;
      unsigned uRun = 0;
      for (;; ++uRun) {
        const int iLength = 1 + static_cast<int>(fnHash(static_cast<int>(uRun), iY, 2) % 150);
        if (iLeft + iLength > iX) break;
        iLeft += iLength;
      }
      return static_cast<int>(fnHash(static_cast<int>(uRun), iY, 3) %
                              static_cast<unsigned>(iColours));
    }
    case PAT_DOME: {
      const double dX = (iX - iWidth / 2.0) / (0.45 * iWidth);
      const double dY = (iY - iHeight / 2.0) / (0.45 * iHeight);
      const double dSq = dX * dX + dY * dY;
      if (dSq >= 1.0) return 0;
      return static_cast<int>(iTop * (1.0 - dSq) + 0.5);
    }
    case PAT_SPARSE:
      return fnHash(iX, iY, 4) % 17 == 0 ? iTop : 0;
  }
  return 0;
}

// How the lines are coded into the file.
enum CODING {
  CODE_PLANES,    // each plane line by itself (the tests' PCX writer)
  CODE_LINE,      // the whole line as one: runs cross from plane to plane
  CODE_OVERLONG,  // as CODE_LINE, each line opened by a count-0 unit and its
                  // last run's count raised past the end of the line
};

// The planar bytes of row iY: plane p at byte p * iBytes, plane 0 holding
// the low-order bits of each colour.
std::string fnPlanarRow(const DEPTHMAP& map, int iY, int iBytes) {
  std::string str;
  for (int iPlane = 0; iPlane < map.iPlanes; ++iPlane) str += fnPlaneLine(map, iY, iPlane, iBytes);
  return str;
}

// Codes one line in runs of at most 63 over all its bytes.
std::string fnCodeRow(const std::string& strRow, bool fOverlong) {
  std::string strCode;
  if (fOverlong) strCode += "\xC0\x5A";
  for (std::size_t u = 0; u < strRow.size();) {
    std::size_t uRun = 1;
    while (u + uRun < strRow.size() && uRun < 63 && strRow[u + uRun] == strRow[u]) ++uRun;
    const bool fLast = u + uRun == strRow.size();
    const auto bData = static_cast<unsigned char>(strRow[u]);
    const std::size_t uCount = fLast && fOverlong ? 63 : uRun;
    if (uCount > 1 || bData >= 0xC0) strCode += static_cast<char>(0xC0 | uCount);
    strCode += static_cast<char>(bData);
    u += uRun;
  }
  return strCode;
}

std::string fnCodedMap(const DEPTHMAP& map, CODING coding) {
  std::string strFile = fnMakePcx(map);
  if (coding == CODE_PLANES) return strFile;
  const int iBytes = fnHeaderWord(strFile.substr(0, 128), 66);
  strFile.resize(GOLDEN_HEADER_SIZE);
  for (int iY = 0; iY < map.iHeight; ++iY) {
    strFile += fnCodeRow(fnPlanarRow(map, iY, iBytes), coding == CODE_OVERLONG);
  }
  return strFile;
}

// Converts a file through parse_file with the clock standing at tNow; only
// the file of a whole conversion counts.
std::string fnConvertAt(const std::string& strInput, std::time_t tNow) {
  const CONVERTED conv = fnConvertInProcess(strInput, tNow);
  return conv.result == CONV_DONE ? conv.strFile : std::string();
}

struct GOLDENCASE {
  const char* szName;
  int iPlanes;
  int iBits;
  int iWidth;
  int iHeight;
  PATTERN pattern;
  CODING coding;
  bool fReverse;
  int iUseMinDepth;  // the -m setting, 0 for none
  int iSepFactor;    // the -s setting
  std::time_t tClock;
  std::uint64_t ullDigest;  // of the stereogram after its header
};

// The shortest repeat distance is sSeperation + 1 - sMaxDepth without
// reverse. sSeperation is the larger of width / N and N for -s N (once it
// reaches the largest depth), so the rows named "dist" put the distance
// just under, at and over 8 and 64 columns.
const GOLDENCASE aGoldenCases[] = {
    // One plane, every packed width.
    {"1bit dome", 1, 1, 333, 23, PAT_DOME, CODE_PLANES, false, 0, 20, 1000, 0xAD586F36E736525C},
    {"1bit noise", 1, 1, 401, 9, PAT_NOISE, CODE_PLANES, false, 0, 20, 77777, 0x92B4A377ED45565C},
    {"1bit noise reverse", 1, 1, 401, 9, PAT_NOISE, CODE_PLANES, true, 0, 20, 77777,
     0x36E4F7606D3D733A},
    {"1bit sparse", 1, 1, 1003, 7, PAT_SPARSE, CODE_PLANES, false, 0, 20, 5, 0x5CBE86EE46E33752},
    {"1bit flat", 1, 1, 257, 5, PAT_FLAT, CODE_PLANES, false, 0, 20, 6, 0xB5237279E993B5AC},
    {"1bit flat reverse", 1, 1, 257, 5, PAT_FLAT, CODE_PLANES, true, 0, 20, 6, 0x32C0103B8F1220C2},
    {"1bit steps -m 3", 1, 1, 611, 6, PAT_STEPS, CODE_PLANES, false, 3, 20, 7, 0xCB94AF9AC9859743},
    {"1bit runs -m 1 -s 30", 1, 1, 899, 6, PAT_RUNS, CODE_PLANES, false, 1, 30, 8,
     0x96499CB4D177DC8B},
    {"2bit dome", 1, 2, 455, 17, PAT_DOME, CODE_PLANES, false, 0, 20, 9, 0xFA1EC42A05F9DCB9},
    {"2bit runs reverse", 1, 2, 701, 8, PAT_RUNS, CODE_PLANES, true, 0, 20, 10, 0x041846951272B76B},
    {"2bit noise -m 7", 1, 2, 377, 6, PAT_NOISE, CODE_PLANES, false, 7, 20, 11, 0x55813FF11139CAE8},
    {"3bit runs", 1, 3, 513, 8, PAT_RUNS, CODE_PLANES, false, 0, 20, 12, 0xCE3B3B64652A3BD6},
    {"4bit dome", 1, 4, 639, 31, PAT_DOME, CODE_PLANES, false, 0, 20, 13, 0x00D65575A669A8ED},
    {"4bit dome reverse", 1, 4, 639, 31, PAT_DOME, CODE_PLANES, true, 0, 20, 13,
     0xA47EB70E92570F54},
    {"4bit noise", 1, 4, 799, 8, PAT_NOISE, CODE_PLANES, false, 0, 20, 14, 0x3E27FFA55983B474},
    {"4bit steps", 1, 4, 1201, 6, PAT_STEPS, CODE_PLANES, false, 0, 20, 15, 0x7446FB2ECEC956A6},
    {"4bit runs -m 2 -s 9", 1, 4, 1999, 6, PAT_RUNS, CODE_PLANES, false, 2, 9, 16,
     0xF8ED11C4BC5434D8},
    {"4bit zero", 1, 4, 321, 4, PAT_ZERO, CODE_PLANES, false, 0, 20, 17, 0xD1D5C03CE0B3CADA},
    {"8bit dome", 1, 8, 1001, 41, PAT_DOME, CODE_PLANES, false, 0, 20, 18, 0xA6518DC8659AB116},
    {"8bit dome reverse", 1, 8, 1001, 41, PAT_DOME, CODE_PLANES, true, 0, 20, 18,
     0x10F8869ED7F1B2A7},
    {"8bit noise", 1, 8, 1499, 9, PAT_NOISE, CODE_PLANES, false, 0, 20, 19, 0xC64295807FDFFF83},
    {"8bit noise reverse", 1, 8, 1499, 9, PAT_NOISE, CODE_PLANES, true, 0, 20, 19,
     0x211EEA9BA3B767F5},
    {"8bit steps", 1, 8, 2047, 7, PAT_STEPS, CODE_PLANES, false, 0, 20, 20, 0x1C9EAD171D98083A},
    {"8bit runs", 1, 8, 3001, 8, PAT_RUNS, CODE_PLANES, false, 0, 20, 21, 0xC934DE310C6A8947},
    {"8bit runs reverse -m 1 -s 7", 1, 8, 2999, 8, PAT_RUNS, CODE_PLANES, true, 1, 7, 22,
     0x9317B9B698212D87},
    {"8bit flat", 1, 8, 777, 4, PAT_FLAT, CODE_PLANES, false, 0, 20, 23, 0x89B1973A9255453C},
    {"8bit runs past 32767 bits", 1, 8, 5001, 4, PAT_RUNS, CODE_PLANES, false, 0, 20, 39,
     0x5F3E491E6B39E922},
    {"8bit sparse", 1, 8, 1203, 6, PAT_SPARSE, CODE_PLANES, false, 0, 20, 24, 0xD89272167B6A9433},
    // Planes of 1 bit, of 2 and of 4.
    {"2x1 runs", 2, 1, 515, 9, PAT_RUNS, CODE_PLANES, false, 0, 20, 25, 0x3D737CEBCB16EE99},
    {"2x1 runs across planes", 2, 1, 515, 9, PAT_RUNS, CODE_LINE, false, 0, 20, 25,
     0x3D737CEBCB16EE99},
    {"3x1 dome", 3, 1, 431, 19, PAT_DOME, CODE_PLANES, false, 0, 20, 26, 0xF572D80B2D216E3E},
    {"3x1 noise reverse", 3, 1, 431, 7, PAT_NOISE, CODE_LINE, true, 0, 20, 27, 0x63CA841DBF943423},
    {"4x1 dome", 4, 1, 641, 33, PAT_DOME, CODE_PLANES, false, 0, 20, 28, 0x7A449DA66532266E},
    {"4x1 dome overlong runs", 4, 1, 641, 33, PAT_DOME, CODE_OVERLONG, false, 0, 20, 28,
     0x7A449DA66532266E},
    {"4x1 noise", 4, 1, 603, 7, PAT_NOISE, CODE_PLANES, false, 0, 20, 29, 0x23A2CF62634369E5},
    {"4x1 flat across planes", 4, 1, 1001, 5, PAT_FLAT, CODE_LINE, false, 0, 20, 30,
     0x0BB71929B7A9F77A},
    {"5x1 runs", 5, 1, 389, 6, PAT_RUNS, CODE_PLANES, false, 0, 20, 31, 0xC8E54659914BC3CF},
    {"7x1 steps", 7, 1, 711, 6, PAT_STEPS, CODE_LINE, false, 0, 20, 32, 0xB23D401F2F85DEBA},
    {"8x1 dome", 8, 1, 1001, 21, PAT_DOME, CODE_PLANES, false, 0, 20, 33, 0xD48393E95AC07429},
    {"8x1 noise reverse", 8, 1, 999, 7, PAT_NOISE, CODE_OVERLONG, true, 0, 20, 34,
     0x9284C598D52ADB8B},
    {"3x2 runs", 3, 2, 577, 8, PAT_RUNS, CODE_PLANES, false, 0, 20, 35, 0xBACA8615ED72EB19},
    {"3x2 dome across planes", 3, 2, 577, 17, PAT_DOME, CODE_LINE, false, 0, 20, 36,
     0x201393758D7449C9},
    {"2x4 noise", 2, 4, 1111, 7, PAT_NOISE, CODE_PLANES, false, 0, 20, 37, 0xFE9718484E9D4A6B},
    {"2x4 runs overlong", 2, 4, 1111, 7, PAT_RUNS, CODE_OVERLONG, true, 0, 20, 38,
     0x6AD77FF11B0A9C65},
    // The shortest repeat distance around 8 and 64 columns (4 bits, largest
    // depth 15; 8 bits, largest depth 255; 1 bit with -m 40, largest depth 40).
    {"4bit runs dist 7", 1, 4, 401, 6, PAT_RUNS, CODE_PLANES, false, 0, 21, 40, 0xFEC213BBDBD3FC18},
    {"4bit runs dist 8", 1, 4, 401, 6, PAT_RUNS, CODE_PLANES, false, 0, 22, 41, 0xF29E66404F4DD931},
    {"4bit runs dist 9", 1, 4, 401, 6, PAT_RUNS, CODE_PLANES, false, 0, 23, 42, 0x16B0CD0FD1FC5B49},
    {"4bit flat dist 7", 1, 4, 401, 4, PAT_FLAT, CODE_PLANES, false, 0, 21, 43, 0xC9C3B6C0F6EE1D26},
    {"4bit flat dist 8", 1, 4, 401, 4, PAT_FLAT, CODE_PLANES, false, 0, 22, 44, 0x44169FDA8C830FEC},
    {"4bit runs dist 63", 1, 4, 2001, 6, PAT_RUNS, CODE_PLANES, false, 0, 77, 45,
     0x75514D198EE18455},
    {"4bit runs dist 64", 1, 4, 2001, 6, PAT_RUNS, CODE_PLANES, false, 0, 78, 46,
     0xA6240EFF2235867D},
    {"4bit runs dist 65", 1, 4, 2001, 6, PAT_RUNS, CODE_PLANES, false, 0, 79, 47,
     0x3A6DE99C77E2397D},
    {"4bit flat dist 63", 1, 4, 2001, 4, PAT_FLAT, CODE_PLANES, false, 0, 77, 48,
     0x7B5F8015024452E0},
    {"4bit flat dist 64", 1, 4, 2001, 4, PAT_FLAT, CODE_PLANES, false, 0, 78, 49,
     0xAD49317B31930973},
    {"4bit zero dist 64", 1, 4, 2001, 4, PAT_ZERO, CODE_PLANES, false, 0, 63, 50,
     0x02130F908C7B86D1},
    {"4bit zero dist 65", 1, 4, 2001, 4, PAT_ZERO, CODE_PLANES, false, 0, 64, 51,
     0x3B7DF00400DE13B7},
    {"8bit runs dist 7", 1, 8, 2615, 6, PAT_RUNS, CODE_PLANES, false, 0, 10, 52,
     0x7CDF540EB80AA2F2},
    {"8bit runs dist 8", 1, 8, 2625, 6, PAT_RUNS, CODE_PLANES, false, 0, 10, 53,
     0xEF9B0BB41BDB1A38},
    {"8bit flat dist 7", 1, 8, 2615, 4, PAT_FLAT, CODE_PLANES, false, 0, 10, 54,
     0x83920B093346386B},
    {"8bit flat dist 9", 1, 8, 2635, 4, PAT_FLAT, CODE_PLANES, false, 0, 10, 55,
     0xA73E3EE30B1A78D6},
    {"8bit runs dist 63", 1, 8, 3175, 6, PAT_RUNS, CODE_PLANES, false, 0, 10, 56,
     0x8ECDE902A82105A4},
    {"8bit runs dist 64", 1, 8, 3185, 6, PAT_RUNS, CODE_PLANES, false, 0, 10, 57,
     0x14CFB83DCCED6C8C},
    {"8bit steps dist 65", 1, 8, 3195, 6, PAT_STEPS, CODE_PLANES, false, 0, 10, 58,
     0x3D4A8E6E2D54B0A5},
    {"1bit runs -m 40 dist 8", 1, 1, 999, 6, PAT_RUNS, CODE_PLANES, false, 40, 21, 59,
     0x6C35B78FC9B9ED81},
    {"1bit runs -m 40 dist 6", 1, 1, 999, 6, PAT_RUNS, CODE_PLANES, false, 40, 22, 60,
     0xE24E5F7D55D21928},
    {"1bit flat -m 1 dist 3", 1, 1, 9, 4, PAT_FLAT, CODE_PLANES, false, 1, 3, 61,
     0x779436778B4221C3},
    {"2bit runs -m 1 dist 64", 1, 2, 1501, 6, PAT_RUNS, CODE_PLANES, false, 1, 66, 62,
     0x291C53C217EE8901},
    {"4x1 runs dist 9", 4, 1, 401, 6, PAT_RUNS, CODE_PLANES, false, 0, 23, 63, 0x5C201F7F54CEB2E6},
    // Odd corners: one column, a column count of a whole word, a clock whose
    // high bits do not count.
    {"8bit one column", 1, 8, 1, 5, PAT_NOISE, CODE_PLANES, false, 0, 20, 64, 0x1ED30C15759A46FB},
    {"1bit 64 columns", 1, 1, 64, 5, PAT_NOISE, CODE_PLANES, false, 0, 20, 65, 0xAC4263642A2530A9},
    {"4bit clock high bits", 1, 4, 301, 6, PAT_RUNS, CODE_PLANES, false, 0, 20, 0x7FFF0042,
     0x30FC952C01344FE0},
};

// Each map is converted on every SIMD path.
TEST(GoldenStereograms, EveryLayoutAsRecorded) {
  GLOBALSGUARD guard;
  const SIMDPATHGUARD pathGuard;
  std::string strDigests;
  for (const GOLDENCASE& gc : aGoldenCases) {
    const int iColours = 1 << (gc.iPlanes * gc.iBits);
    const DEPTHMAP map =
        fnPatternMap(gc.iWidth, gc.iHeight, gc.iPlanes, gc.iBits, [&](int x, int y) {
          return fnColourOf(gc.pattern, x, y, gc.iWidth, gc.iHeight, iColours);
        });
    fVerbose = FALSE;
    fReverse = gc.fReverse ? TRUE : FALSE;
    sUseMinDepth = static_cast<std::int16_t>(gc.iUseMinDepth);
    sSepFactor = static_cast<std::int16_t>(gc.iSepFactor);
    const std::string strMap = fnCodedMap(map, gc.coding);
    for (const SIMDPATH ePath : fnSimdPaths()) {
      fnSetSimdPath(ePath);
      SCOPED_TRACE(std::string(gc.szName) + ", " + fnSimdPathName(ePath));
      const std::string strOut = fnConvertAt(strMap, gc.tClock);
      ASSERT_GT(strOut.size(), GOLDEN_HEADER_SIZE);
      const std::uint64_t ullDigest = fnDigest(strOut, GOLDEN_HEADER_SIZE);
      char achLine[128];
      std::snprintf(achLine, sizeof achLine, "%s: 0x%016llX\n", gc.szName,
                    static_cast<unsigned long long>(ullDigest));
      if (ePath == SIMD_PLAIN) strDigests += achLine;
      EXPECT_EQ(ullDigest, gc.ullDigest) << achLine;
    }
  }
  if (HasFailure()) std::printf("Digests of this build:\n%s", strDigests.c_str());
}

}  // namespace
