// The test binary's own operator new and delete: an allocation can be made
// to fail, and the bytes asked for are counted while a HEAPCOUNT lives.
// Each block carries its size in a header of its own, so delete knows what
// it gives back. (C code such as libspng takes its memory by malloc, which
// is neither failed nor counted here.)
#pragma once

#include <cstdint>

namespace heapsupport {

// From now on, lAllowed more allocations by operator new succeed and the
// next one throws std::bad_alloc; -1 for none to fail.
void fnFailAfter(long lAllowed);
// Stops failing; true when the allocation that was to fail was reached.
bool fnStopFailing();

// Counts the heap taken through operator new for as long as it lives (one
// at a time).
class HEAPCOUNT {
 public:
  HEAPCOUNT();
  ~HEAPCOUNT();
  HEAPCOUNT(const HEAPCOUNT&) = delete;
  HEAPCOUNT& operator=(const HEAPCOUNT&) = delete;
  // Bytes held now, and at most, of what was taken while counting.
  static std::int64_t fnHeld();
  static std::int64_t fnPeak();
};

}  // namespace heapsupport
