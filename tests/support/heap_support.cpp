/*
 * Replaces global new and delete with versions on malloc that can make a chosen allocation fail
 * and can count bytes. Each block carries its size in a header, written by fnAllocate and read by
 * fnRelease, so the two must be used as a pair. The countdown and the counters are atomics shared
 * by all threads.
 */
#include "support/heap_support.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Allocations still allowed before the one that fails; -1 when none fails.
std::atomic<long> lAllocsLeft{-1};

// Bytes held while counting: now, and at most.
std::atomic<bool> fCounting{false};
// Signed, since releasing a block taken before the count began can bring it below zero.
std::atomic<std::int64_t> llHeld{0};
std::atomic<std::int64_t> llPeak{0};

// A whole alignment unit, so the address after it stays aligned for any ordinary type.
constexpr std::size_t HEAP_HEADER = alignof(std::max_align_t);

void fnCountTaken(std::size_t uBytes) {
  if (!fCounting.load(std::memory_order_relaxed)) return;
  const auto llBytes = static_cast<std::int64_t>(uBytes);
  const std::int64_t llNow = llHeld.fetch_add(llBytes) + llBytes;
  std::int64_t llOld = llPeak.load();
  // A failed exchange reloads llOld, so the peak only rises even when threads race.
  while (llNow > llOld && !llPeak.compare_exchange_weak(llOld, llNow)) {
  }
}

bool fnMayAllocate() {
  long lLeft = lAllocsLeft.load();
  // With 2 allowed, the calls see 2, 1 and 0: the third fails and leaves -1, after which all pass.
  while (lLeft >= 0 && !lAllocsLeft.compare_exchange_weak(lLeft, lLeft - 1)) {
  }
  return lLeft != 0;
}

// Kept out of line: inlined beside the caller's new, GCC takes the header
// for a read out of bounds and free for a mismatch.
__attribute__((noinline)) void* fnAllocate(std::size_t uSize) {
  if (!fnMayAllocate()) throw std::bad_alloc();
  for (;;) {
    // A size whose sum would wrap skips malloc and goes to the new-handler, which must free
    // memory, throw or unset itself to end the loop.
    if (uSize <= SIZE_MAX - HEAP_HEADER) {
      if (auto* pb = static_cast<unsigned char*>(std::malloc(uSize + HEAP_HEADER))) {
        std::memcpy(pb, &uSize, sizeof uSize);
        fnCountTaken(uSize);
        return pb + HEAP_HEADER;
      }
    }
    const std::new_handler pfnHandler = std::get_new_handler();
    if (pfnHandler == nullptr) throw std::bad_alloc();
    pfnHandler();
  }
}

__attribute__((noinline)) void fnRelease(void* pv) noexcept {
  if (pv == nullptr) return;
  unsigned char* pb = static_cast<unsigned char*>(pv) - HEAP_HEADER;
  std::size_t uSize;
  std::memcpy(&uSize, pb, sizeof uSize);
  if (fCounting.load(std::memory_order_relaxed)) llHeld -= static_cast<std::int64_t>(uSize);
  std::free(pb);
}

}  // namespace

void* operator new(std::size_t uSize) { return fnAllocate(uSize); }
void* operator new[](std::size_t uSize) { return fnAllocate(uSize); }
void* operator new(std::size_t uSize, const std::nothrow_t&) noexcept {
  try {
    return fnAllocate(uSize);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t uSize, const std::nothrow_t& nothrow) noexcept {
  return operator new(uSize, nothrow);
}
void operator delete(void* pv) noexcept { fnRelease(pv); }
void operator delete[](void* pv) noexcept { fnRelease(pv); }
void operator delete(void* pv, std::size_t) noexcept { fnRelease(pv); }
void operator delete[](void* pv, std::size_t) noexcept { fnRelease(pv); }
void operator delete(void* pv, const std::nothrow_t&) noexcept { fnRelease(pv); }
void operator delete[](void* pv, const std::nothrow_t&) noexcept { fnRelease(pv); }

namespace heapsupport {

void fnFailAfter(long lAllowed) { lAllocsLeft = lAllowed; }
// True once the failing allocation has happened, and also when no countdown was set.
bool fnStopFailing() { return lAllocsLeft.exchange(-1) < 0; }

HEAPCOUNT::HEAPCOUNT() {
  // The counters are shared, so a second object would reset those of the first.
  llHeld = 0;
  llPeak = 0;
  fCounting = true;
}
HEAPCOUNT::~HEAPCOUNT() { fCounting = false; }
std::int64_t HEAPCOUNT::fnHeld() { return llHeld; }
std::int64_t HEAPCOUNT::fnPeak() { return llPeak; }

}  // namespace heapsupport
