#include "app/quit_watcher.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/threads.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "script/script_abort.h"

namespace {

// Longest sleep of the idle watcher; the request wakes it at once anyway.
constexpr unsigned kIdleWaitMs = 60 * 1000;
// The longest deadline the environment may ask for: an hour.
constexpr unsigned long kLongestQuitDeadlineMs = 3600000;

uint32_t watchForQuit(void*) {
  for (;;) {
    if (!plat::waitForTermination(kIdleWaitMs))
      continue;
    // An ordinary shut-down is done with its scripts well within the grace
    // time, so only scripts that do not return are ever aborted.
    plat::sleepMs(kQuitGraceMs);
    if (!plat::terminationRequested())
      continue;
    abortStartingLibraryScripts(true);
    while (plat::terminationRequested()) {
      abortRunningScripts();
      plat::sleepMs(kQuitAbortIntervalMs);
    }
    abortStartingLibraryScripts(false);
  }
  return 0;
}

// --- The deadline -------------------------------------------------------------

enum DeadlineState : int { kDeadlineArmed, kDeadlineMet, kDeadlineFired };
std::atomic<int> deadlineState{kDeadlineArmed};

// All the deadline needs once it fires is made when it starts: from then on
// it allocates nothing (a thread stopped inside the allocator may hold its
// lock).
struct DeadlineSetup {
  unsigned limitMs = kQuitDeadlineMs;
  std::FILE* log = nullptr;
  int logFd = -1;
  char line[128] = {};
  std::size_t lineLength = 0;
};
DeadlineSetup deadline;

unsigned deadlineFromEnvironment() {
  const char* text = std::getenv("CORVANE_QUIT_LIMIT_MS");
  if (text == nullptr || text[0] < '0' || text[0] > '9')
    return kQuitDeadlineMs;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value == 0 || value > kLongestQuitDeadlineMs)
    return kQuitDeadlineMs;
  return static_cast<unsigned>(value);
}

void writeWhole(int fd, const char* text, std::size_t length) {
  while (fd >= 0 && length > 0) {
    const ssize_t wrote = ::write(fd, text, length);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return;
    text += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
}

// Writes out what `stream` holds unless another thread is using it (its lock
// is not waited for); the stream then stays locked, so that nothing comes
// between it and the deadline's line.
void flushUnlessBusy(std::FILE* stream) {
  if (stream != nullptr && ::ftrylockfile(stream) == 0)
    ::fflush_unlocked(stream);
}

[[noreturn]] void endProcessNow() {
  plat::killChildPrograms();
  flushUnlessBusy(stdout);
  writeWhole(STDOUT_FILENO, deadline.line, deadline.lineLength);
  flushUnlessBusy(deadline.log);
  writeWhole(deadline.logFd, deadline.line, deadline.lineLength);
  ::_exit(kQuitDeadlineExit);
}

// The longest time between two looks at the shut-down's progress: a hold
// is met at most this late.
constexpr unsigned kLongestProgressLookMs = 100;

uint32_t watchQuitDeadline(void*) {
  using Clock = std::chrono::steady_clock;
  while (!plat::waitForTermination(kIdleWaitMs)) {
  }
  const std::chrono::milliseconds limit(deadline.limitMs);
  const std::chrono::milliseconds look(std::clamp(deadline.limitMs / 20, 1u, kLongestProgressLookMs));
  // The hold is measured from the last look that found progress: a step
  // reported while this thread was starved still counts, as the count is
  // looked at before the deadline can fire.
  uint64_t seen = plat::shutdownProgress();
  Clock::time_point movedAt = Clock::now();
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now - movedAt >= limit)
      break;
    std::this_thread::sleep_until(std::min(movedAt + limit, now + look));
    const uint64_t progress = plat::shutdownProgress();
    if (progress != seen) {
      seen = progress;
      movedAt = Clock::now();
    }
  }
  int armed = kDeadlineArmed;
  if (!deadlineState.compare_exchange_strong(armed, kDeadlineFired))
    return 0;  // the server shut down in time
  endProcessNow();
}

}  // namespace

bool startQuitWatcher() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    Thread watcher;
    started = watcher.start(watchForQuit, nullptr, true);
  });
  return started;
}

bool startQuitDeadline(std::FILE* log) {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [log] {
    deadline.limitMs = deadlineFromEnvironment();
    deadline.log = log;
    deadline.logFd = log != nullptr ? ::fileno(log) : -1;
    const int length = std::snprintf(deadline.line, sizeof deadline.line,
                                     "The quit has made no progress for %g seconds: the server ends now\n",
                                     deadline.limitMs / 1000.0);
    deadline.lineLength = length > 0 ? std::min(static_cast<std::size_t>(length), sizeof deadline.line - 1) : 0;
    Thread watcher;
    started = watcher.start(watchQuitDeadline, nullptr, true);
  });
  return started;
}

void quitDeadlineMet() {
  int armed = kDeadlineArmed;
  if (deadlineState.compare_exchange_strong(armed, kDeadlineMet) || armed == kDeadlineMet)
    return;
  // The deadline's thread is ending the process.
  for (;;)
    ::pause();
}
