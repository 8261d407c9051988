// The views of a row of distances: the grey depth, the relief and the
// two eyes' views.
#include "reveal/view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "reveal/reveal.h"
#include "reveal/subpixel.h"

void fnRevealView(const std::uint16_t* ausD, std::int32_t lWidth, const REVEALRANGE& range,
                  std::uint8_t* abView) {
  const std::int32_t lMin = range.usMinD;
  const std::int32_t lSpan = std::max<std::int32_t>(range.usMaxD - lMin, 1);
  // Neighbours mostly share a distance: the last one's brightness is kept
  // rather than divided out again.
  std::uint16_t usLast = 0;
  std::uint8_t bLast = 0;
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    if (ausD[lX] != usLast) {
      usLast = ausD[lX];
      std::int32_t lFar = std::clamp<std::int32_t>(usLast - lMin, 0, lSpan);
      // Cross-eyed, the nearer the longer the distance.
      if (range.fCrossEyed) lFar = lSpan - lFar;
      bLast = usLast == 0 ? 0 : static_cast<std::uint8_t>(255 - lFar * (255 - 48) / lSpan);
    }
    abView[lX] = bLast;
  }
}

namespace {

// A row's nearness in sixteenths of a pixel: 0 at the far end of the range
// to the span of the range at the near end; -1 where there is no distance.
struct NEARNESS {
  std::int64_t llMin;  // the range's shortest distance, in sixteenths
  std::int32_t lSpan;  // its span, in sixteenths (at least 1)
  bool fCrossEyed;

  explicit NEARNESS(const REVEALRANGE& range)
      : llMin(std::int64_t{range.usMinD} * REVEAL_SIXTEENTHS),
        lSpan(std::max<std::int32_t>((range.usMaxD - range.usMinD) * REVEAL_SIXTEENTHS, 1)),
        fCrossEyed(range.fCrossEyed) {}

  std::int32_t operator()(std::uint32_t ulD) const {
    if (ulD == 0) return -1;
    const auto lFar = static_cast<std::int32_t>(std::clamp<std::int64_t>(ulD - llMin, 0, lSpan));
    return fCrossEyed ? lFar : lSpan - lFar;
  }
};

}  // namespace

void fnReliefRow(const std::uint32_t* aulAbove, const std::uint32_t* aulRow,
                 const std::uint32_t* aulBelow, std::int32_t lWidth, const REVEALRANGE& range,
                 std::uint8_t* abOut) {
  const NEARNESS nearness(range);
  const std::size_t uWidth = static_cast<std::size_t>(lWidth);
  std::vector<std::int32_t> vlAbove(uWidth), vlRow(uWidth), vlBelow(uWidth);
  for (std::size_t u = 0; u < uWidth; ++u) {
    vlAbove[u] = nearness(aulAbove[u]);
    vlRow[u] = nearness(aulRow[u]);
    vlBelow[u] = nearness(aulBelow[u]);
  }
  // A pixel's height in pixels is its nearness times REVEAL_RELIEF_HEIGHT
  // over the span; the sums below are 32 times the slope, in sixteenths.
  const auto fScale = static_cast<float>(REVEAL_RELIEF_HEIGHT / nearness.lSpan / 32);
  // The light from the upper left, somewhat above: (-1, -1, 1.5) / 2.0616.
  constexpr float fLx = -0.48507125F;
  constexpr float fLy = -0.48507125F;
  constexpr float fLz = 0.72760688F;
  const std::size_t uLast = uWidth - 1;
  const std::int32_t* const alAbove = vlAbove.data();
  const std::int32_t* const alRow = vlRow.data();
  const std::int32_t* const alBelow = vlBelow.data();
  for (std::size_t uX = 0; uX < uWidth; ++uX) {
    const std::int32_t lHere = alRow[uX];
    if (lHere < 0) {
      abOut[uX] = 0;
      continue;
    }
    // Columns two and one to the left and to the right (the edge's own
    // beyond the picture's edges).
    const std::size_t uL2 = uX >= 2 ? uX - 2 : 0;
    const std::size_t uL1 = uX >= 1 ? uX - 1 : 0;
    const std::size_t uR1 = std::min(uX + 1, uLast);
    const std::size_t uR2 = std::min(uX + 2, uLast);
    const auto fnAt = [lHere](const std::int32_t* al, std::size_t u) {
      return al[u] < 0 ? lHere : al[u];
    };
    // The slope across: the difference of the pixels either side of the row
    // smoothed 1, 2, 1 (weights -1, -2, 0, 2, 1), weighted 1, 2, 1 over the
    // three rows; the slope down: the row below less the row above,
    // weighted 1, 4, 6, 4, 1 over five columns. Five columns, so that a
    // refined distance's small jump where the whole distance steps does
    // not light up as a ring.
    const auto fnAcross = [&](const std::int32_t* al) {
      return 2 * (fnAt(al, uR1) - fnAt(al, uL1)) + fnAt(al, uR2) - fnAt(al, uL2);
    };
    const auto fnDown = [&](std::size_t u) { return fnAt(alBelow, u) - fnAt(alAbove, u); };
    const std::int32_t lSx = fnAcross(alAbove) + 2 * fnAcross(alRow) + fnAcross(alBelow);
    const std::int32_t lSy =
        fnDown(uL2) + 4 * fnDown(uL1) + 6 * fnDown(uX) + 4 * fnDown(uR1) + fnDown(uR2);
    // The surface's normal is (-gx, -gy, 1).
    const float fGx = static_cast<float>(lSx) * fScale;
    const float fGy = static_cast<float>(lSy) * fScale;
    const float fLength = std::sqrt(fGx * fGx + fGy * fGy + 1);
    const float fLit = std::clamp((-fGx * fLx - fGy * fLy + fLz) / fLength, 0.0F, 1.0F);
    abOut[uX] = static_cast<std::uint8_t>(255 * (0.2F + 0.8F * fLit) + 0.5F);
  }
}

void fnStereoRows(const std::uint8_t* abRelief, const std::uint32_t* aulD, std::int32_t lWidth,
                  const REVEALRANGE& range, std::uint8_t* abLeft, std::uint8_t* abRight) {
  const NEARNESS nearness(range);
  // A nearer pixel stands further right in the left eye's view and further
  // left in the right eye's: half its disparity each way, taken at the
  // pixel drawn (the disparity changes slowly but at edges), in 256ths of a
  // pixel.
  constexpr std::int64_t llParts = 256;
  const auto llHalfSpan = std::int64_t{2} * nearness.lSpan;
  const auto llDisparity = static_cast<std::int64_t>(REVEAL_STEREO_DISPARITY) * llParts;
  const std::int64_t llLast = (std::int64_t{lWidth} - 1) * llParts;
  // The relief at llAt 256ths, between the two pixels around it in
  // proportion, rounded; next to a pixel without a distance (black), the
  // nearer of the two, so that no edge greys.
  const auto fnSample = [&](std::int64_t llAt) {
    llAt = std::clamp<std::int64_t>(llAt, 0, llLast);
    const auto uAt = static_cast<std::size_t>(llAt / llParts);
    const auto lPart = static_cast<std::int32_t>(llAt % llParts);
    const std::int32_t lAt = abRelief[uAt];
    if (lPart == 0) return static_cast<std::uint8_t>(lAt);
    const std::int32_t lNext = abRelief[uAt + 1];
    if (lAt == 0 || lNext == 0) return static_cast<std::uint8_t>(2 * lPart < llParts ? lAt : lNext);
    return static_cast<std::uint8_t>((lAt * (llParts - lPart) + lNext * lPart + llParts / 2) /
                                     llParts);
  };
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    const std::int64_t llHalf = std::max(nearness(aulD[lX]), 0) * llDisparity / llHalfSpan;
    const std::int64_t llX = std::int64_t{lX} * llParts;
    abLeft[lX] = fnSample(llX - llHalf);
    abRight[lX] = fnSample(llX + llHalf);
  }
}
