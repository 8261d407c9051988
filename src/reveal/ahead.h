// Rows of a picture read ahead on a thread of their own, so that decoding the
// picture (a JPEG's, say) goes on while the rows before it are worked on.
// The rows come out in order, the same rows as read directly.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reveal/run.h"

namespace reveal {

// Rows of a pass read at most this many ahead of the one being worked on.
constexpr std::size_t REVEAL_ROWS_AHEAD = 32;

class ROWSAHEAD {
 public:
  // Starts reading lRows rows of lWidth values from pSource, which must not
  // be used otherwise until this is destroyed.
  ROWSAHEAD(REVEALSOURCE* pSource, std::int32_t lWidth, std::int32_t lRows);
  ~ROWSAHEAD();
  ROWSAHEAD(const ROWSAHEAD&) = delete;
  ROWSAHEAD& operator=(const ROWSAHEAD&) = delete;

  // The next row, valid until the next call; nullptr with *pstrError set
  // when the source could not read it.
  const std::vector<std::uint32_t>* fnNext(std::string* pstrError);

 private:
  void fnRead();

  REVEALSOURCE* pSource;
  std::int32_t lRows;
  std::vector<std::vector<std::uint32_t>> vvRows;  // a ring of REVEAL_ROWS_AHEAD rows
  std::mutex mutex;
  std::condition_variable cvRead;   // a row was read, or reading failed
  std::condition_variable cvFreed;  // a row was freed, or reading must stop
  std::size_t uRead = 0;            // rows read
  std::size_t uTaken = 0;           // rows handed out
  std::size_t uFreed = 0;           // rows handed out and done with
  bool fFailed = false;
  bool fStop = false;
  std::string strError;
  std::thread thread;
};

}  // namespace reveal
