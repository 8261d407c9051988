// Depthdot's alignment marks.
#include <algorithm>
#include <cstdlib>

#include "reveal/parts.h"

namespace reveal {

// Pixels of the band's last two rows, one in this many, that may differ from
// its first row in a blurred band.
constexpr std::int32_t REVEAL_BLURRED_SLACK = 64;

namespace {

// Row 0 of one value, rows 8 and 9 the same as row 0 but for at most
// lSlack pixels, and in rows 1 to 7 two filled diamonds of the other value
// around two columns.
std::int32_t fnMarksOf(const std::vector<std::uint32_t>& vTop, std::int32_t lWidth,
                       std::int32_t lSlack) {
  const std::uint32_t* pRow0 = vTop.data();
  const std::uint32_t ulGround = pRow0[0];
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    if (pRow0[lX] != ulGround) return 0;
  }
  for (int iRow : {8, 9}) {
    const std::uint32_t* pRow = &vTop[static_cast<std::size_t>(iRow) * lWidth];
    if (std::count(pRow, pRow + lWidth, ulGround) < lWidth - lSlack) return 0;
  }
  const std::uint32_t* pRow1 = &vTop[static_cast<std::size_t>(lWidth)];
  std::int32_t alMarks[2] = {-1, -1};
  int iMarks = 0;
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    if (pRow1[lX] == ulGround) continue;
    if (iMarks == 2) return 0;
    alMarks[iMarks++] = lX;
  }
  if (iMarks != 2 || alMarks[1] - alMarks[0] <= 2 * 3) return 0;
  // Row r of the band has the mark colour within (4 - |r - 4|) - 1 columns.
  for (int iRow = 1; iRow <= 7; ++iRow) {
    const int iReach = 3 - std::abs(iRow - 4);
    const std::uint32_t* pRow = &vTop[static_cast<std::size_t>(iRow) * lWidth];
    for (std::int32_t lX = 0; lX < lWidth; ++lX) {
      const bool fMark = std::abs(lX - alMarks[0]) <= iReach || std::abs(lX - alMarks[1]) <= iReach;
      if ((pRow[lX] != ulGround) != fMark) return 0;
    }
  }
  return alMarks[1] - alMarks[0];
}

}  // namespace

// The marks told by exact values.
std::int32_t fnFindMarks(const std::vector<std::uint32_t>& vTop, std::int32_t lWidth) {
  return fnMarksOf(vTop, lWidth, 0);
}

std::int32_t fnFindBlurredMarks(const std::vector<std::uint32_t>& vTop, std::int32_t lWidth,
                                REVEALPIXEL ePixel) {
  // Brightness of each value: a level as it is, a colour the mean of its
  // channels.
  std::vector<std::uint32_t> vGrey(vTop.size());
  for (std::size_t u = 0; u < vTop.size(); ++u) {
    const std::uint32_t ulValue = vTop[u];
    vGrey[u] = ePixel == REVEAL_PIXEL_RGB
                   ? ((ulValue >> 16 & 0xFF) + (ulValue >> 8 & 0xFF) + (ulValue & 0xFF)) / 3
                   : ulValue;
  }
  const auto [itLow, itHigh] = std::minmax_element(vGrey.begin(), vGrey.end());
  if (itLow == vGrey.end() || *itHigh == *itLow) return 0;
  // Each value to the side of the middle it lies on.
  const std::uint32_t ulMiddle = *itLow + (*itHigh - *itLow) / 2;
  for (std::uint32_t& ulGrey : vGrey) ulGrey = ulGrey > ulMiddle ? 1 : 0;
  // The rows below the band share JPEG's blocks with its last two rows,
  // whose ringing may take a pixel there past the middle.
  return fnMarksOf(vGrey, lWidth, lWidth / REVEAL_BLURRED_SLACK);
}

}  // namespace reveal
