// Rows read ahead on a thread of their own come out as the source gives
// them, in order, up to its failure; leaving early stops the reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reveal/ahead.h"

namespace {

// Row r of a picture 5 wide holds r * 10 + x; reading row iFailAt fails.
class COUNTINGSOURCE : public REVEALSOURCE {
 public:
  explicit COUNTINGSOURCE(int iFailAtIn) : iFailAt(iFailAtIn) {}
  bool fnRewind(REVEALPICTURE* pPicture, std::string*) override {
    pPicture->lWidth = 5;
    pPicture->lHeight = 100;
    return true;
  }
  bool fnRow(std::uint32_t* pulRow, std::string* pstrError) override {
    if (iRow == iFailAt) {
      *pstrError = "cut at row " + std::to_string(iRow);
      return false;
    }
    for (int iX = 0; iX < 5; ++iX) pulRow[iX] = static_cast<std::uint32_t>(iRow * 10 + iX);
    ++iRow;
    return true;
  }
  int iRow = 0;

 private:
  int iFailAt;
};

TEST(RevealAhead, RowsInOrderThenTheSourcesFailure) {
  for (const int iFailAt : {100, 70, 0}) {
    SCOPED_TRACE(iFailAt);
    COUNTINGSOURCE source(iFailAt);
    reveal::ROWSAHEAD ahead(&source, 5, 100);
    std::string strError;
    for (int iRow = 0; iRow < iFailAt; ++iRow) {
      const std::vector<std::uint32_t>* pvRow = ahead.fnNext(&strError);
      ASSERT_NE(pvRow, nullptr) << iRow;
      ASSERT_EQ(pvRow->size(), 5u);
      EXPECT_EQ((*pvRow)[0], static_cast<std::uint32_t>(iRow * 10));
      EXPECT_EQ((*pvRow)[4], static_cast<std::uint32_t>(iRow * 10 + 4));
    }
    if (iFailAt < 100) {
      EXPECT_EQ(ahead.fnNext(&strError), nullptr);
      EXPECT_EQ(strError, "cut at row " + std::to_string(iFailAt));
    }
  }
}

TEST(RevealAhead, LeavingEarlyStopsTheReading) {
  COUNTINGSOURCE source(1000);
  {
    reveal::ROWSAHEAD ahead(&source, 5, 100);
    std::string strError;
    ASSERT_NE(ahead.fnNext(&strError), nullptr);
  }
  // At most the rows the ring holds were read ahead of the one taken.
  EXPECT_LE(source.iRow, 1 + static_cast<int>(reveal::REVEAL_ROWS_AHEAD));
}

}  // namespace
