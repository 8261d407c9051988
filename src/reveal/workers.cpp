#include "reveal/workers.h"

#include <algorithm>

#if defined(__linux__)
#include <sched.h>
#endif

namespace reveal {

int fnThreadsFor(int iAsked) {
  if (iAsked > 0) return iAsked;
#if defined(__linux__)
  // The cores this process may run on (taskset, a container's share).
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

std::uint64_t fnWorkersBytes(int iThreads) {
  constexpr std::uint64_t REVEAL_THREAD_BYTES = 512;
  return sizeof(WORKERS) + static_cast<std::uint64_t>(std::max(iThreads, 1)) * REVEAL_THREAD_BYTES;
}

WORKERS::WORKERS(int iThreadsAsked) : iThreads(std::max(1, iThreadsAsked)) {
  for (int iThread = 1; iThread < iThreads; ++iThread) {
    vThreads.emplace_back([this, iThread] { fnWork(iThread); });
  }
}

WORKERS::~WORKERS() {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    fStop = true;
  }
  cvStart.notify_all();
  for (std::thread& thread : vThreads) thread.join();
}

// Takes parts until none is left; the last to finish wakes the caller.
void WORKERS::fnTakeParts(int iThread) {
  std::unique_lock<std::mutex> lock(mutex);
  while (uNext < uParts) {
    const std::size_t uPart = uNext++;
    const auto* pfn = pfnPart;
    lock.unlock();
    (*pfn)(uPart, iThread);
    lock.lock();
    if (--uPending == 0) cvDone.notify_all();
  }
}

void WORKERS::fnWork(int iThread) {
  std::size_t uSeen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      cvStart.wait(lock, [&] { return fStop || uJob != uSeen; });
      if (fStop) return;
      uSeen = uJob;
    }
    fnTakeParts(iThread);
  }
}

void WORKERS::fnRun(std::size_t uPartsAsked, const std::function<void(std::size_t, int)>& fnPart) {
  if (uPartsAsked == 0) return;
  if (vThreads.empty() || uPartsAsked == 1) {
    for (std::size_t uPart = 0; uPart < uPartsAsked; ++uPart) fnPart(uPart, 0);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex);
    pfnPart = &fnPart;
    uParts = uPartsAsked;
    uNext = 0;
    uPending = uPartsAsked;
    ++uJob;
  }
  cvStart.notify_all();
  fnTakeParts(0);
  std::unique_lock<std::mutex> lock(mutex);
  cvDone.wait(lock, [&] { return uPending == 0; });
  pfnPart = nullptr;
}

}  // namespace reveal
