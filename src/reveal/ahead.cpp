// Rows of a picture read ahead on a thread of their own.
#include "reveal/ahead.h"

#include <exception>

namespace reveal {

ROWSAHEAD::ROWSAHEAD(REVEALSOURCE* pSourceIn, std::int32_t lWidth, std::int32_t lRowsIn)
    : pSource(pSourceIn),
      lRows(lRowsIn),
      vvRows(REVEAL_ROWS_AHEAD, std::vector<std::uint32_t>(static_cast<std::size_t>(lWidth))),
      thread(&ROWSAHEAD::fnRead, this) {}

ROWSAHEAD::~ROWSAHEAD() {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    fStop = true;
  }
  cvFreed.notify_one();
  thread.join();
}

void ROWSAHEAD::fnRead() {
  for (std::int32_t lRow = 0; lRow < lRows; ++lRow) {
    const std::size_t uRow = static_cast<std::size_t>(lRow);
    {
      std::unique_lock<std::mutex> lock(mutex);
      cvFreed.wait(lock, [&] { return fStop || uRow - uFreed < REVEAL_ROWS_AHEAD; });
      if (fStop) return;
    }
    // The slot is the reader's alone until it is counted as read.
    std::string strFailure;
    bool fRead = false;
    try {
      fRead = pSource->fnRow(vvRows[uRow % REVEAL_ROWS_AHEAD].data(), &strFailure);
    } catch (const std::exception& e) {
      strFailure = e.what();
    } catch (...) {
      strFailure = "read error";
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (fRead) {
        ++uRead;
      } else {
        fFailed = true;
        strError = strFailure;
      }
    }
    cvRead.notify_one();
    if (!fRead) return;
  }
}

const std::vector<std::uint32_t>* ROWSAHEAD::fnNext(std::string* pstrError) {
  std::unique_lock<std::mutex> lock(mutex);
  // The row handed out last is done with.
  if (uFreed < uTaken) {
    uFreed = uTaken;
    cvFreed.notify_one();
  }
  cvRead.wait(lock, [&] { return fFailed || uRead > uTaken; });
  if (uRead == uTaken) {
    *pstrError = strError;
    return nullptr;
  }
  return &vvRows[uTaken++ % REVEAL_ROWS_AHEAD];
}

}  // namespace reveal
