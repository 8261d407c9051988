// Depthdot's alignment marks.
#include <algorithm>
#include <cstdlib>

#include "reveal/parts.h"

namespace reveal {

// Row 0 of one value, rows 8 and 9 the same as row 0, and in rows 1 to 7
// two filled diamonds of the other value around two columns. The marks are
// told by exact values: a picture whose band was blurred has none.
std::int32_t fnFindMarks(const std::vector<std::uint32_t>& vTop, std::int32_t lWidth) {
  const std::uint32_t* pRow0 = vTop.data();
  const std::uint32_t ulGround = pRow0[0];
  for (std::int32_t lX = 0; lX < lWidth; ++lX) {
    if (pRow0[lX] != ulGround) return 0;
  }
  for (int iRow : {8, 9}) {
    if (!std::equal(pRow0, pRow0 + lWidth, &vTop[static_cast<std::size_t>(iRow) * lWidth])) {
      return 0;
    }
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

}  // namespace reveal
