// Memory that runs out at any allocation of a conversion: the conversion
// ends with std::bad_alloc (which the command line reports) or copes, and
// whatever it had opened, the libspng reader or writer above all, is
// released. A leak shows as heap still in use afterwards, and under the
// leak sanitizer as its report.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "depthmap/conversions.h"
#include "fuzz/depthmap_targets.h"
#include "support/depthmap_support.h"
#include "support/heap_support.h"
#include "support/test_support.h"

namespace {

struct ALLOCCASE {
  const char* szName;
  std::string strInput;
  DMCONVERT fnConvert;
};

dmsupport::SAMPLEIMAGE fnGrey16(bool fInterlaced) {
  dmsupport::SAMPLEIMAGE image;
  image.iWidth = 23;
  image.iHeight = 9;
  image.iBitDepth = 16;
  image.fInterlaced = fInterlaced;
  for (int i = 0; i < 23 * 9; ++i) image.vSamples.push_back(static_cast<std::uint32_t>(i * 2311));
  return image;
}

std::size_t fnHeapInUse() { return mallinfo2().uordblks; }

// Runs fnConvert once for every allocation it makes, that allocation
// failing; returns how many runs ended in std::bad_alloc.
int fnFailEachAllocation(const std::string& strInput, const DMCONVERT& fnConvert) {
  const auto* pb = reinterpret_cast<const std::uint8_t*>(strInput.data());
  int iFailures = 0;
  for (long lAllowed = 0;; ++lAllowed) {
    std::string strOut;
    heapsupport::fnFailAfter(lAllowed);
    try {
      fnInMemory(pb, strInput.size(), &strOut, fnConvert);
    } catch (const std::bad_alloc&) {
      ++iFailures;
    }
    if (!heapsupport::fnStopFailing()) return iFailures;  // the whole run took fewer
  }
}

TEST(DepthmapOutOfMemory, EveryAllocationMayFailAndNothingLeaks) {
  const auto fnToPcx = [](std::FILE* pIn, std::FILE* pOut) {
    return fnImageToPcx(pIn, pOut, 16, false);
  };
  const std::string strPcx = testsupport::fnMakePcx(
      testsupport::fnPatternMap(41, 7, 2, 1, [](int iX, int iY) { return (iX + iY) % 4; }));
  const ALLOCCASE aCases[] = {
      {"png", dmsupport::fnMakePng(fnGrey16(false)), fnToPcx},
      {"png_interlaced", dmsupport::fnMakePng(fnGrey16(true)), fnToPcx},
      {"pgm", dmsupport::fnMakePnm(fnGrey16(false), '5', 65535), fnToPcx},
      {"pcx", strPcx, fnPcxToPng},
  };
  // The heap in use moves a little with the allocator's caches of freed
  // blocks, but a leak grows with the runs: a libspng context is kilobytes.
  constexpr int REPEATS = 8;
  constexpr std::size_t NOISE_BYTES = 4096;
  for (const ALLOCCASE& c : aCases) {
    SCOPED_TRACE(c.szName);
    EXPECT_GT(fnFailEachAllocation(c.strInput, c.fnConvert), 0);
    const std::size_t uBefore = fnHeapInUse();
    for (int i = 0; i < REPEATS; ++i) fnFailEachAllocation(c.strInput, c.fnConvert);
    const std::size_t uAfter = fnHeapInUse();
    EXPECT_LT(uAfter, uBefore + NOISE_BYTES) << uAfter - uBefore << " bytes left behind";
  }
}

}  // namespace
