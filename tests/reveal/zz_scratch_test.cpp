/*
 * Prints figures about the reveal to be read by eye; nothing is asserted. Each test builds a
 * stereogram in memory, reveals it and sets the distances found against the true ones: over all
 * maps, around one pixel with its window sums, or with the first ten rows cut off. Environment
 * variables pick the map, row and column.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <map>
#include "support/reveal_support.h"
using namespace revealsupport;
TEST(ZzScratch, Dump) {
  for (const REVEALMAP& m : fnRevealMaps(300, 200)) {
    const STEREOGRAM st = fnDepthdotStereogram(m);
    const REVEALED rv = fnReveal(st.vPixels, st.iWidth);
    // Pixels per true distance, printed in ascending order because the map is sorted.
    std::map<int,int> truth;
    for (auto& r : st.vTrueD) for (int d : r) truth[d]++;
    std::printf("%s W=%d sep=%d border=%d range %d..%d band %d; truth:", m.strName.c_str(), st.iWidth, st.iSeperation, st.iBorder, rv.range.usMinD, rv.range.usMaxD, rv.range.lBandRows);
    for (auto& kv : truth) std::printf(" %d:%d", kv.first, kv.second);
    const QUALITY q = fnQuality(st.vTrueD, rv.vD);
    std::printf("\n flat %.4f edge %.4f smooth %.4f\n", q.dFlatExact, q.dEdgeExact, q.dSmoothNear);
    if (getenv("DUMPROW")) { int y = atoi(getenv("DUMPROW"));
      for (int x = 0; x < st.iWidth; ++x) { std::printf("%d/%d ", st.vTrueD[y][x], rv.vD[y][x]); }
      std::printf("\n"); }
  }
}
#include "reveal/parts.h"
TEST(ZzScratch, Sums) {
  const REVEALMAP m = fnRevealMaps(300, 200)[atoi(getenv("MAP") ? getenv("MAP") : "0")];
  const STEREOGRAM st = fnDepthdotStereogram(m);
  const REVEALED rv = fnReveal(st.vPixels, st.iWidth);
  reveal::WINDOWS w;
  reveal::fnWindowsOpen(&w, st.iWidth, 1, rv.range.usMinD, rv.range.usMaxD);
  int y = atoi(getenv("Y") ? getenv("Y") : "60");
  int x = atoi(getenv("X") ? getenv("X") : "140");
  std::vector<std::uint8_t> vb(st.iWidth);
  // Rows go in from the top, so the sums read below are those left after row y + 8: 68 for y = 60.
  for (int r = 0; r <= y + 8; ++r) {
    for (int i = 0; i < st.iWidth; ++i) vb[i] = st.vPixels[r][i] ? 255 : 0;
    reveal::fnWindowsRow(&w, r < 10 ? nullptr : vb.data());
  }
  for (int xx = x - 3; xx <= x + 3; ++xx) {
    std::printf("x=%d true %d found %d tex %d:", xx, st.vTrueD[y][xx], rv.vD[y][xx], w.vSum[xx]);
    // Slot 0 is printed above as tex; slot k stands for distance usMinD + k - 1, so slot 3 is 22
    // when usMinD is 20.
    for (size_t k = 1; k < w.uSlots; ++k) std::printf(" %d:%d", int(rv.range.usMinD + k - 1), w.vSum[k * st.iWidth + xx] / 121);
    std::printf("\n");
  }
}
TEST(ZzScratch, NoBand) {
  for (int i : {0, 1, 2}) {
    STEREOGRAM st = fnDepthdotStereogram(fnRevealMaps(300, 200)[i]);
    // Pixels and truth lose the same rows, or fnQuality would compare different rows.
    st.vPixels.erase(st.vPixels.begin(), st.vPixels.begin() + 10);
    st.vTrueD.erase(st.vTrueD.begin(), st.vTrueD.begin() + 10);
    const REVEALED rv = fnReveal(st.vPixels, st.iWidth);
    std::printf("nb %d range %d..%d flat %.4f\n", i, rv.range.usMinD, rv.range.usMaxD, fnQuality(st.vTrueD, rv.vD).dFlatExact);
  }
}
