// Threads that share the work of one row: the parts of a job (the distances
// of a row of window sums, say) are handed out to whichever thread is free,
// the caller's own among them, and the call returns once every part is done.
// Each part writes only its own memory, so the result is the same whatever
// the number of threads and whichever thread does which part.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace reveal {

// The threads to use for iAsked: 0 means every core; at least 1.
int fnThreadsFor(int iAsked);

// About the heap a WORKERS of iThreads takes: the threads' own states (their
// stacks are mapped apart).
std::uint64_t fnWorkersBytes(int iThreads);

class WORKERS {
 public:
  // iThreads in all, the caller's included: 1 starts none.
  explicit WORKERS(int iThreads);
  ~WORKERS();
  WORKERS(const WORKERS&) = delete;
  WORKERS& operator=(const WORKERS&) = delete;

  int fnThreads() const { return iThreads; }
  // Runs fnPart(part, thread) for every part below uParts, thread the index
  // (0 .. fnThreads() - 1) of the thread running it, and returns when all
  // have run.
  void fnRun(std::size_t uParts, const std::function<void(std::size_t, int)>& fnPart);

 private:
  void fnWork(int iThread);
  void fnTakeParts(int iThread);

  int iThreads = 1;
  std::vector<std::thread> vThreads;
  std::mutex mutex;
  std::condition_variable cvStart;
  std::condition_variable cvDone;
  const std::function<void(std::size_t, int)>* pfnPart = nullptr;
  std::size_t uParts = 0;
  std::size_t uNext = 0;     // the next part to hand out
  std::size_t uPending = 0;  // parts not yet finished
  std::size_t uJob = 0;      // counts the jobs, so that a thread starts each once
  bool fStop = false;
};

}  // namespace reveal
