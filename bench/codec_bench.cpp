// Speed of the PCX scan-line codec and the packed pixel routines, on
// in-memory streams. Build with -DDEPTHDOT_BENCH=ON in a Release build and
// run build/bench/codec_bench.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "pcx/codec.h"
#include "pcx/pixel.h"

namespace {

using BYTES = std::vector<unsigned char>;

constexpr int BENCH_LINE_BYTES = 1024;  // one plane of a line
constexpr int BENCH_LINES = 256;        // distinct lines cycled through

// Bytes below 0xC0 only: every code unit is a literal.
BYTES fnLiteralLine(std::mt19937* pRandom) {
  BYTES vLine(BENCH_LINE_BYTES);
  for (auto& b : vLine) b = static_cast<unsigned char>((*pRandom)() % 0xC0);
  return vLine;
}

// Runs of 8 to 63 equal bytes of any value: mostly count bytes.
BYTES fnRunLine(std::mt19937* pRandom) {
  BYTES vLine;
  while (vLine.size() < BENCH_LINE_BYTES) {
    vLine.insert(vLine.end(), 8 + (*pRandom)() % 56,
                 static_cast<unsigned char>((*pRandom)() & 0xFF));
  }
  vLine.resize(BENCH_LINE_BYTES);
  return vLine;
}

// Random bits: a quarter of the bytes are 0xC0 or more and take a count byte.
BYTES fnRandomLine(std::mt19937* pRandom) {
  BYTES vLine(BENCH_LINE_BYTES);
  for (auto& b : vLine) b = static_cast<unsigned char>((*pRandom)() & 0xFF);
  return vLine;
}

// The code of BENCH_LINES lines of iPlanes planes, one after another.
BYTES fnEncodeLines(BYTES (*fnMakeLine)(std::mt19937*), int iPlanes) {
  std::mt19937 random(1993);
  char* pchCode = nullptr;
  std::size_t uCode = 0;
  std::FILE* pFile = open_memstream(&pchCode, &uCode);
  for (int iLine = 0; iLine < BENCH_LINES; ++iLine) {
    for (int iPlane = 0; iPlane < iPlanes; ++iPlane) {
      fnWriteScanLine(pFile, fnMakeLine(&random).data(), BENCH_LINE_BYTES);
    }
  }
  std::fclose(pFile);
  BYTES vCode(pchCode, pchCode + uCode);
  std::free(pchCode);
  return vCode;
}

void BM_DecodeLine(benchmark::State& state, BYTES (*fnMakeLine)(std::mt19937*)) {
  BYTES vCode = fnEncodeLines(fnMakeLine, 1);
  std::FILE* pFile = fmemopen(vCode.data(), vCode.size(), "rb");
  BYTES vBuf(BENCH_LINE_BYTES + PCX_LINE_SPARE);
  int iLine = 0;
  for (auto _ : state) {
    if (iLine++ == BENCH_LINES) {
      std::rewind(pFile);
      iLine = 1;
    }
    if (!fnReadScanLine(pFile, vBuf.data(), BENCH_LINE_BYTES, 1, 8, BENCH_LINE_BYTES)) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(vBuf.data());
  }
  std::fclose(pFile);
  state.SetBytesProcessed(state.iterations() * BENCH_LINE_BYTES);
  state.counters["code_bytes/line"] = static_cast<double>(vCode.size()) / BENCH_LINES;
}
BENCHMARK_CAPTURE(BM_DecodeLine, literals, fnLiteralLine);
BENCHMARK_CAPTURE(BM_DecodeLine, runs, fnRunLine);

// Decoding with the merge of 4 planes of 1 bit (a 16-colour image).
void BM_DecodeMergeLine(benchmark::State& state) {
  BYTES vCode = fnEncodeLines(fnRandomLine, 4);
  std::FILE* pFile = fmemopen(vCode.data(), vCode.size(), "rb");
  BYTES vBuf(4 * BENCH_LINE_BYTES + PCX_LINE_SPARE);
  int iLine = 0;
  for (auto _ : state) {
    if (iLine++ == BENCH_LINES) {
      std::rewind(pFile);
      iLine = 1;
    }
    if (!fnReadScanLine(pFile, vBuf.data(), BENCH_LINE_BYTES, 4, 1, 8 * BENCH_LINE_BYTES)) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(vBuf.data());
  }
  std::fclose(pFile);
  state.SetItemsProcessed(state.iterations() * 8 * BENCH_LINE_BYTES);
  state.SetBytesProcessed(state.iterations() * 4 * BENCH_LINE_BYTES);
}
BENCHMARK(BM_DecodeMergeLine);

void BM_EncodeRandomBits(benchmark::State& state) {
  std::mt19937 random(1993);
  std::vector<BYTES> vLines;
  for (int iLine = 0; iLine < BENCH_LINES; ++iLine) vLines.push_back(fnRandomLine(&random));
  // Room for the worst case, two code bytes a byte.
  BYTES vOut(2 * BENCH_LINE_BYTES * BENCH_LINES + 1);
  std::FILE* pFile = fmemopen(vOut.data(), vOut.size(), "wb");
  int iLine = 0;
  for (auto _ : state) {
    if (iLine == BENCH_LINES) {
      std::rewind(pFile);
      iLine = 0;
    }
    fnWriteScanLine(pFile, vLines[static_cast<std::size_t>(iLine++)].data(), BENCH_LINE_BYTES);
  }
  std::fclose(pFile);
  state.SetBytesProcessed(state.iterations() * BENCH_LINE_BYTES);
}
BENCHMARK(BM_EncodeRandomBits);

// A line of 4,096 bytes: 32,768 pixels of 1 bit or 4,096 of 8 bits. The
// width is a run-time value, as the synthesis passes the input's width.
constexpr int BENCH_PIXEL_BYTES = 4096;

void BM_GetPixel(benchmark::State& state) {
  const auto sBits = static_cast<std::int16_t>(state.range(0));
  std::mt19937 random(8);
  BYTES vBuf = fnRandomLine(&random);
  vBuf.resize(BENCH_PIXEL_BYTES + PCX_LINE_SPARE, 0x5A);
  const int iPixels = BENCH_PIXEL_BYTES * 8 / sBits;
  for (auto _ : state) {
    unsigned uSum = 0;
    for (int iPixel = 0; iPixel < iPixels; ++iPixel) {
      uSum +=
          static_cast<unsigned>(fnGetPixel(vBuf.data(), static_cast<std::int16_t>(iPixel), sBits));
    }
    benchmark::DoNotOptimize(uSum);
  }
  state.SetItemsProcessed(state.iterations() * iPixels);
}
BENCHMARK(BM_GetPixel)->Arg(1)->Arg(8);

void BM_SetPixel(benchmark::State& state) {
  const auto sBits = static_cast<std::int16_t>(state.range(0));
  BYTES vBuf(BENCH_PIXEL_BYTES + PCX_LINE_SPARE);
  const int iPixels = BENCH_PIXEL_BYTES * 8 / sBits;
  for (auto _ : state) {
    for (int iPixel = 0; iPixel < iPixels; ++iPixel) {
      fnSetPixel(vBuf.data(), static_cast<std::int16_t>(iPixel), sBits,
                 static_cast<std::int16_t>(iPixel * 37));
    }
    benchmark::DoNotOptimize(vBuf.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * iPixels);
}
BENCHMARK(BM_SetPixel)->Arg(1)->Arg(8);

// The plane merge alone: 4 planes of 1 bit, 8,192 pixels.
void BM_MergePlanes4x1(benchmark::State& state) {
  std::mt19937 random(4);
  BYTES vBuf;
  for (int iPlane = 0; iPlane < 4; ++iPlane) {
    const BYTES vPlane = fnRandomLine(&random);
    vBuf.insert(vBuf.end(), vPlane.begin(), vPlane.end());
  }
  vBuf.resize(vBuf.size() + PCX_LINE_SPARE);
  BYTES vPixBuf(vBuf.size());
  for (auto _ : state) {
    // The line merged last time is merged again: the work does not depend
    // on the bits.
    fnMergePlanes(vBuf.data(), vPixBuf.data(), BENCH_LINE_BYTES, 4, 1, 8 * BENCH_LINE_BYTES);
    benchmark::DoNotOptimize(vBuf.data());
  }
  state.SetItemsProcessed(state.iterations() * 8 * BENCH_LINE_BYTES);
  state.SetBytesProcessed(state.iterations() * 4 * BENCH_LINE_BYTES);
}
BENCHMARK(BM_MergePlanes4x1);

}  // namespace

BENCHMARK_MAIN();
