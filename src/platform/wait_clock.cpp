#include "platform/wait_clock.h"

#include <time.h>

namespace plat {

int64_t WaitClock::waitedUpTo(int64_t threadNs) const {
  // The start first: a wait ending meanwhile is then counted twice rather
  // than not at all.
  const int64_t since = since_.load(std::memory_order_acquire);
  const int64_t waited = waited_.load(std::memory_order_acquire);
  if (since == 0 || threadNs <= since)
    return waited;
  return waited + (threadNs - since);
}

WaitClock& waitClock() {
  thread_local WaitClock clock;
  return clock;
}

int64_t threadProcessorNs() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
    return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

WaitingScope::WaitingScope() : clock_(waitClock()) {
  if (clock_.depth_++ == 0) {
    // A clock reading of 0 would read as no wait at all.
    const int64_t now = threadProcessorNs();
    clock_.since_.store(now != 0 ? now : 1, std::memory_order_release);
  }
}

WaitingScope::~WaitingScope() {
  if (--clock_.depth_ != 0)
    return;
  const int64_t since = clock_.since_.load(std::memory_order_relaxed);
  const int64_t now = threadProcessorNs();
  if (now > since)
    clock_.waited_.fetch_add(now - since, std::memory_order_release);
  clock_.since_.store(0, std::memory_order_release);
}

}  // namespace plat
