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

int fnThreadsForWork(int iAsked, std::uint64_t ullWork) {
  if (iAsked > 0) return iAsked;
  const std::uint64_t ullWorth = std::max<std::uint64_t>(1, ullWork / REVEAL_WORK_A_THREAD);
  return static_cast<int>(std::min<std::uint64_t>(fnThreadsFor(iAsked), ullWorth));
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
  std::size_t uFinished = 0;
  for (std::size_t uPart = uNext.fetch_add(1); uPart < uParts; uPart = uNext.fetch_add(1)) {
    fnPart(uPart, iThread);
    ++uFinished;
  }
  const std::lock_guard<std::mutex> lock(mutex);
  uDone += uFinished;
  if (--iBusy == 0) cvDone.notify_all();
}

void WORKERS::fnWork(int iThread) {
  std::size_t uSeen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      cvStart.wait(lock, [&] { return fStop || uJob != uSeen; });
      if (fStop) return;
      uSeen = uJob;
      ++iBusy;
    }
    fnTakeParts(iThread);
  }
}

void WORKERS::fnStart(std::size_t uPartsAsked, std::function<void(std::size_t, int)> fnPartAsked) {
  {
    std::unique_lock<std::mutex> lock(mutex);
    // A thread late to the job before may still be looking for its parts.
    cvDone.wait(lock, [&] { return iBusy == 0; });
    fnPart = std::move(fnPartAsked);
    uParts = uPartsAsked;
    uNext.store(0);
    uDone = 0;
    ++uJob;
  }
  if (!vThreads.empty()) cvStart.notify_all();
}

void WORKERS::fnWait() {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    ++iBusy;
  }
  fnTakeParts(0);
  std::unique_lock<std::mutex> lock(mutex);
  // Every thread that joined this job has left it, so that the next job
  // may set its parts.
  cvDone.wait(lock, [&] { return iBusy == 0 && uDone == uParts; });
  fnPart = nullptr;
}

void WORKERS::fnRun(std::size_t uPartsAsked, std::function<void(std::size_t, int)> fnPartAsked) {
  if (uPartsAsked == 0) return;
  if (vThreads.empty() || uPartsAsked == 1) {
    for (std::size_t uPart = 0; uPart < uPartsAsked; ++uPart) fnPartAsked(uPart, 0);
    return;
  }
  fnStart(uPartsAsked, std::move(fnPartAsked));
  fnWait();
}

}  // namespace reveal
