// The processor time a thread spends spinning on work of other threads: a
// lock another thread holds, a system it is ticking. A thread that waits so
// burns its processor time without doing anything of its own, and whoever
// measures how long a thread's work took (the script call time limit) takes
// that time off.
//
// Each thread has its own clock. The thread itself marks its waits with
// WaitingScope; any thread may read the clock of another through the
// reference waitClock() gave it on that thread, for as long as that thread
// lives.
#pragma once

#include <atomic>
#include <cstdint>

namespace plat {

class WaitClock {
 public:
  // The processor time its thread has spent waiting up to `threadNs` (a
  // reading of that thread's processor-time clock): the waits that ended,
  // and the one under way. Read from another thread it may count a wait
  // that is just ending twice, never one too few.
  int64_t waitedUpTo(int64_t threadNs) const;

 private:
  friend class WaitingScope;
  std::atomic<int64_t> since_{0};   // the thread's processor time when its wait began; 0 outside one
  std::atomic<int64_t> waited_{0};  // the waits that ended
  int depth_ = 0;                   // the thread's own count of nested scopes
};

// The calling thread's clock.
WaitClock& waitClock();

// The calling thread's processor time in nanoseconds.
int64_t threadProcessorNs();

// Marks the calling thread as waiting for as long as it lives. Nested scopes
// count once. Meant for the slow paths that spin (a lock found taken): it
// reads the thread's processor-time clock as it begins and ends.
class WaitingScope {
 public:
  WaitingScope();
  ~WaitingScope();
  WaitingScope(const WaitingScope&) = delete;
  WaitingScope& operator=(const WaitingScope&) = delete;

 private:
  WaitClock& clock_;
};

}  // namespace plat
