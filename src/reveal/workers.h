// Threads that share the work of one row: the parts of a job (the distances
// of a row of window sums, say) are handed out to whichever thread is free,
// the caller's own among them, and the call returns once every part is done.
// Each part writes only its own memory, so the result is the same whatever
// the number of threads and whichever thread does which part.
#pragma once

#include <atomic>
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
// The threads to start for iAsked and a job of ullWork pixel distances a
// row (or a block): as many as asked; for every core (0), one for each
// REVEAL_WORK_A_THREAD, so that a small picture starts none (the result is
// the same at any count).
constexpr std::uint64_t REVEAL_WORK_A_THREAD = 16384;
int fnThreadsForWork(int iAsked, std::uint64_t ullWork);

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
  void fnRun(std::size_t uParts, std::function<void(std::size_t, int)> fnPart);
  // The same in two steps: fnStart hands the parts out to the other threads
  // and returns at once, so that the caller may do other work (which must
  // not touch what the parts write); fnWait takes the parts still left on
  // the caller's thread (index 0) and returns when all have run. Every
  // fnStart needs its fnWait before the next.
  void fnStart(std::size_t uParts, std::function<void(std::size_t, int)> fnPart);
  void fnWait();

 private:
  void fnWork(int iThread);
  void fnTakeParts(int iThread);

  int iThreads = 1;
  std::vector<std::thread> vThreads;
  std::mutex mutex;
  std::condition_variable cvStart;
  std::condition_variable cvDone;
  std::function<void(std::size_t, int)> fnPart;
  std::size_t uParts = 0;
  std::atomic<std::size_t> uNext{0};  // the next part to hand out
  std::size_t uDone = 0;              // parts finished
  int iBusy = 0;                      // threads taking parts of this job
  std::size_t uJob = 0;               // counts the jobs, so that a thread starts each once
  bool fStop = false;
};

}  // namespace reveal
