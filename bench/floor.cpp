// floor: times the least work a conversion of one depth map must do, apart
// from reading and writing the files: a minimal decode loop over the input
// (read in 256 KB blocks), a minimal encode loop over lines as long as the
// stereogram's, and the random strip (one PCG32 draw per strip column, the
// low bits packed eight to a byte). Prints the median milliseconds of RUNS
// runs of each, on one line: "decode encode strip".
//
//   floor IN.PCX OUT.PCX [RUNS]   (OUT.PCX: depthdot's stereogram of IN.PCX)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr std::size_t FLOOR_BLOCK = 256 * 1024;

int fnWord(const unsigned char* pb) { return pb[0] | (pb[1] << 8); }

double fnMedianMs(int iRuns, const std::function<std::uint64_t()>& fnWork) {
  std::vector<double> vd;
  std::uint64_t ullSink = 0;
  for (int i = 0; i < iRuns; ++i) {
    const auto tStart = std::chrono::steady_clock::now();
    ullSink += fnWork();
    const auto tEnd = std::chrono::steady_clock::now();
    vd.push_back(std::chrono::duration<double, std::milli>(tEnd - tStart).count());
  }
  std::sort(vd.begin(), vd.end());
  if (ullSink == 42) std::fprintf(stderr, " ");  // keeps the work from being dropped
  return vd[vd.size() / 2];
}

// Decodes every line of the file: read in blocks, runs cut at the line end.
// A unit is taken whole once two code bytes are at hand; a block is refilled
// behind the byte left over.
std::uint64_t fnDecode(const char* szFile, int iLineBytes, int iLines) {
  std::FILE* pFile = std::fopen(szFile, "rb");
  if (pFile == nullptr) std::exit(1);
  std::vector<unsigned char> abBlock(FLOOR_BLOCK + 1);
  std::vector<unsigned char> abLine(static_cast<std::size_t>(iLineBytes) + 64);
  std::fseek(pFile, 128, SEEK_SET);
  std::size_t uPos = 0, uEnd = 0;
  std::uint64_t ullSum = 0;
  for (int iLine = 0; iLine < iLines; ++iLine) {
    unsigned char* pbOut = abLine.data();
    unsigned char* const pbEnd = pbOut + iLineBytes;
    while (pbOut < pbEnd) {
      if (uEnd - uPos < 2) {
        const std::size_t uLeft = uEnd - uPos;
        if (uLeft == 1) abBlock[0] = abBlock[uPos];
        uEnd = uLeft + std::fread(abBlock.data() + uLeft, 1, FLOOR_BLOCK, pFile);
        uPos = 0;
        if (uEnd < 2) break;
      }
      const unsigned char b = abBlock[uPos++];
      if ((b & 0xC0) == 0xC0) {
        const std::ptrdiff_t lCount = std::min<std::ptrdiff_t>(b & 0x3F, pbEnd - pbOut);
        std::memset(pbOut, abBlock[uPos++], static_cast<std::size_t>(lCount));
        pbOut += lCount;
      } else {
        *pbOut++ = b;
      }
    }
    ullSum += abLine[static_cast<std::size_t>(iLine % iLineBytes)];
  }
  std::fclose(pFile);
  return ullSum;
}

// Encodes iLines lines of random bytes (as busy as a stereogram's) into a
// buffer, runs of at most 63.
std::uint64_t fnEncode(const std::vector<unsigned char>& abLine, int iLines) {
  std::vector<unsigned char> abCode(2 * abLine.size());
  std::uint64_t ullSum = 0;
  for (int iLine = 0; iLine < iLines; ++iLine) {
    unsigned char* pbOut = abCode.data();
    std::size_t u = 0;
    while (u < abLine.size()) {
      const unsigned char b = abLine[u];
      std::size_t uRun = 1;
      while (u + uRun < abLine.size() && uRun < 63 && abLine[u + uRun] == b) ++uRun;
      *pbOut = static_cast<unsigned char>(0xC0 | uRun);
      pbOut += (uRun > 1) | ((b & 0xC0) == 0xC0);
      *pbOut++ = b;
      u += uRun;
    }
    ullSum += static_cast<std::uint64_t>(pbOut - abCode.data());
  }
  return ullSum;
}

std::uint64_t ullState = 0x853C49E6748FEA9BULL;
std::uint32_t fnPcg32() {
  const std::uint64_t ullOld = ullState;
  ullState = ullOld * 6364136223846793005ULL + 1442695040888963407ULL;
  const auto ul = static_cast<std::uint32_t>(((ullOld >> 18) ^ ullOld) >> 27);
  const auto u = static_cast<unsigned>(ullOld >> 59);
  return (ul >> u) | (ul << ((32 - u) & 31));
}

// One draw per strip column, the low bits packed eight to a byte.
std::uint64_t fnStrip(int iBorder, int iLines) {
  std::vector<unsigned char> abStrip(static_cast<std::size_t>(iBorder) / 8 + 1);
  std::uint64_t ullSum = 0;
  for (int iLine = 0; iLine < iLines; ++iLine) {
    for (int iByte = 0; iByte * 8 < iBorder; ++iByte) {
      unsigned uByte = 0;
      for (int iBit = 0; iBit < 8; ++iBit) uByte = (uByte << 1) | ((fnPcg32() >> 17) & 1);
      abStrip[static_cast<std::size_t>(iByte)] = static_cast<unsigned char>(uByte);
    }
    ullSum += abStrip[0];
  }
  return ullSum;
}

bool fnHeader(const char* szFile, unsigned char* abHeader) {
  std::FILE* pFile = std::fopen(szFile, "rb");
  if (pFile == nullptr) return false;
  const bool fOk = std::fread(abHeader, 1, 128, pFile) == 128;
  std::fclose(pFile);
  return fOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: floor IN.PCX OUT.PCX [RUNS]\n");
    return 1;
  }
  const int iRuns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  unsigned char abIn[128], abOut[128];
  if (!fnHeader(argv[1], abIn) || !fnHeader(argv[2], abOut)) {
    std::printf("floor: cannot read the headers\n");
    return 1;
  }
  const int iInWidth = fnWord(abIn + 8) - fnWord(abIn + 4) + 1;
  const int iInHeight = fnWord(abIn + 10) - fnWord(abIn + 6) + 1;
  const int iInLine = fnWord(abIn + 66) * abIn[65];
  const int iOutWidth = fnWord(abOut + 8) - fnWord(abOut + 4) + 1;
  const int iOutBytes = fnWord(abOut + 66);
  const int iBorder = iOutWidth - iInWidth - 1;

  std::vector<unsigned char> abLine(static_cast<std::size_t>(iOutBytes));
  for (unsigned char& b : abLine) b = static_cast<unsigned char>(fnPcg32() >> 24);
  const double dDecode = fnMedianMs(iRuns, [&] { return fnDecode(argv[1], iInLine, iInHeight); });
  const double dEncode = fnMedianMs(iRuns, [&] { return fnEncode(abLine, iInHeight + 10); });
  const double dStrip = fnMedianMs(iRuns, [&] { return fnStrip(iBorder, iInHeight); });
  std::printf("%.2f %.2f %.2f\n", dDecode, dEncode, dStrip);
  return 0;
}
