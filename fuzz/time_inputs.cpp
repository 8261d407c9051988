// Times a harness's target on each input of a corpus, in one process, to
// find the inputs that make its runs slow (libFuzzer gives only the mean).
//   build-fuzz/fuzz/fuzz_timer NAME [-repeat=N] FILE_OR_FOLDER...
// For each file: its size, its first bytes (the harness's options), whether
// it was taken, and the microseconds of one run (the least of N, default
// 3); then the runs a second over all of them, one run each. Built in the
// fuzz build beside the harnesses, so that the times are theirs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/harnesses.h"

namespace {

std::vector<std::uint8_t> fnReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int iArgs, char** aszArgs) {
  if (iArgs < 3) {
    std::fprintf(stderr, "usage: fuzz_timer NAME [-repeat=N] FILE_OR_FOLDER...\n");
    return 2;
  }
  const PFNFUZZTARGET pfnTarget = fnFuzzTargetNamed(aszArgs[1]);
  if (pfnTarget == nullptr) {
    std::fprintf(stderr, "no fuzz target named %s\n", aszArgs[1]);
    return 2;
  }
  int iRepeat = 3;
  std::vector<std::filesystem::path> vPaths;
  for (int iArg = 2; iArg < iArgs; ++iArg) {
    const std::string strArg = aszArgs[iArg];
    if (strArg.rfind("-repeat=", 0) == 0) {
      iRepeat = std::max(1, std::atoi(strArg.c_str() + 8));
    } else if (std::filesystem::is_directory(strArg)) {
      for (const auto& entry : std::filesystem::directory_iterator(strArg)) {
        if (entry.is_regular_file()) vPaths.push_back(entry.path());
      }
    } else {
      vPaths.emplace_back(strArg);
    }
  }
  std::sort(vPaths.begin(), vPaths.end());
  using CLOCK = std::chrono::steady_clock;
  double dTotal = 0;
  for (const auto& path : vPaths) {
    const std::vector<std::uint8_t> vb = fnReadFile(path);
    double dBest = 1e300;
    FUZZOUTCOME outcome;
    for (int i = 0; i < iRepeat; ++i) {
      const auto start = CLOCK::now();
      outcome = pfnTarget(vb.data(), vb.size());
      const std::chrono::duration<double, std::micro> took = CLOCK::now() - start;
      dBest = std::min(dBest, took.count());
    }
    dTotal += dBest;
    std::printf("%10.0f us %6zu bytes %s ", dBest, vb.size(),
                outcome.fAccepted ? "taken" : "not  ");
    for (std::size_t u = 0; u < std::min<std::size_t>(vb.size(), 12); ++u) {
      std::printf("%02x", vb[u]);
    }
    std::printf(" %s%s\n", path.filename().c_str(),
                outcome.strFault.empty() ? "" : (" FAULT: " + outcome.strFault).c_str());
  }
  if (!vPaths.empty()) {
    std::printf("%zu inputs, %.0f us each on average, %.1f runs a second\n", vPaths.size(),
                dTotal / static_cast<double>(vPaths.size()),
                1e6 * static_cast<double>(vPaths.size()) / std::max(dTotal, 1.0));
  }
  return 0;
}
