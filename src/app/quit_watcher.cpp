#include "app/quit_watcher.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
// The longest time between two looks at the shut-down's progress: a hold
// is met at most this late.
constexpr unsigned kLongestProgressLookMs = 100;
// The part of a hold that counts however starved the server was.
constexpr int64_t kLeastCountedPart = 5;

pid_t threadId() { return static_cast<pid_t>(plat::currentThreadId()); }

// The quit's own threads, whose waits are no starving of the server: they
// only look.
std::atomic<pid_t> watcherThread{0};
std::atomic<pid_t> deadlineThread{0};

// --- The process's clock -------------------------------------------------------

// The threads' run-queue waits, read without allocating: each look lists
// /proc/self/task and reads every thread's schedstat into a table of its
// own, the look before kept beside it. A stretch between two looks counts
// as starved for the longest wait of a thread that was busy in it (running
// or waiting to run for at least half of it): a thread that only wakes now
// and then to look at something (a galaxy thread with no game time to
// play, a watchdog) does the quit no work, and its waits on a busy machine
// would hide a quit that is held.
class ThreadWaits {
 public:
  int64_t starvedNs(int64_t nowNs) {
    Seen* const before = tables_[current_];
    const int beforeCount = counts_[current_];
    Seen* const now = tables_[1 - current_];
    const int64_t stretchNs = lookedAtNs_ >= 0 ? std::max<int64_t>(nowNs - lookedAtNs_, 0) : 0;
    int count = 0;
    int64_t longestNs = 0;
    const pid_t skipped[] = {threadId(), watcherThread.load(), deadlineThread.load()};
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
      return starvedNs_;
    alignas(8) char entries[4096];
    for (;;) {
      const long length = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
      if (length <= 0)
        break;
      for (long at = 0; at < length;) {
        const auto* entry = reinterpret_cast<const Entry*>(entries + at);
        at += entry->length;
        const pid_t tid = static_cast<pid_t>(std::strtol(entry->name, nullptr, 10));
        if (tid <= 0 || std::find(std::begin(skipped), std::end(skipped), tid) != std::end(skipped))
          continue;
        int64_t runNs = 0;
        int64_t waitNs = 0;
        if (count == kMostThreads || !plat::readThreadRunAndWait(tid, runNs, waitNs))
          continue;
        now[count] = Seen{tid, runNs, waitNs};
        // A thread not seen before started since the last look: all its
        // running and waiting came since.
        int64_t ranNs = runNs;
        int64_t waitedNs = waitNs;
        for (int i = 0; i < beforeCount; ++i) {
          const int index = (count + i) % beforeCount;  // mostly in the same place
          if (before[index].tid == tid) {
            ranNs = runNs - before[index].runNs;
            waitedNs = waitNs - before[index].waitNs;
            break;
          }
        }
        if (2 * (ranNs + waitedNs) >= stretchNs)
          longestNs = std::max(longestNs, waitedNs);
        ++count;
      }
    }
    ::close(dir);
    current_ = 1 - current_;
    counts_[current_] = count;
    if (lookedAtNs_ >= 0)
      starvedNs_ += std::clamp<int64_t>(longestNs, 0, stretchNs);
    lookedAtNs_ = nowNs;
    return starvedNs_;
  }

 private:
  static constexpr int kMostThreads = 1024;
  struct Seen {
    pid_t tid;
    int64_t runNs;
    int64_t waitNs;
  };
  struct Entry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  Seen tables_[2][kMostThreads] = {};
  int counts_[2] = {0, 0};
  int current_ = 0;
  int64_t lookedAtNs_ = -1;
  int64_t starvedNs_ = 0;
};

class ProcessQuitClock : public QuitClock {
 public:
  int64_t nowNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleepMs(unsigned ms) override { plat::sleepMs(ms); }
  bool waitForQuit(unsigned ms) override { return plat::waitForTermination(ms); }
  bool quitRequested() override { return plat::terminationRequested(); }
  uint64_t progress() override { return plat::shutdownProgress(); }
  int64_t starvedNs() override { return waits_.starvedNs(nowNs()); }

 private:
  ThreadWaits waits_;
};

// Never destroyed: the quit's threads use it until the process has ended.
ProcessQuitClock& processClock = *new ProcessQuitClock;

uint32_t watchForQuit(void*) {
  watcherThread.store(threadId());
  for (;;) {
    if (processClock.waitForQuit(kIdleWaitMs))
      watchOneQuit(processClock);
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

uint32_t watchQuitDeadline(void*) {
  deadlineThread.store(threadId());
  for (;;) {
    if (processClock.waitForQuit(kIdleWaitMs) && quitHeldFor(processClock, deadline.limitMs))
      break;
  }
  int armed = kDeadlineArmed;
  if (!deadlineState.compare_exchange_strong(armed, kDeadlineFired))
    return 0;  // the server shut down in time
  endProcessNow();
}

}  // namespace

QuitClock& processQuitClock() { return processClock; }

void QuitHold::start(int64_t nowNs, uint64_t progress, int64_t starvedNs) {
  seen_ = progress;
  movedAtNs_ = nowNs;
  starvedAtMoveNs_ = starvedNs;
}

int64_t QuitHold::look(int64_t nowNs, uint64_t progress, int64_t starvedNs) {
  if (progress != seen_)
    start(nowNs, progress, starvedNs);
  // Starved time is taken off, but at least a fifth of the time counts: a
  // thread that spins on what a held main thread keeps waits for a
  // processor too, and a held quit is met within five limits on the
  // busiest machine.
  const int64_t wallNs = nowNs - movedAtNs_;
  return std::max<int64_t>(wallNs - (starvedNs - starvedAtMoveNs_), wallNs / kLeastCountedPart);
}

unsigned quitLookMs(unsigned limitMs) { return std::clamp(limitMs / 20, 1u, kLongestProgressLookMs); }

void watchOneQuit(QuitClock& clock) {
  // An ordinary shut-down is done with its scripts well within the grace
  // time, so only scripts that do not return are ever aborted.
  clock.sleepMs(kQuitGraceMs);
  if (!clock.quitRequested())
    return;
  // A console line typed before the quit and still running (a save writing
  // its scripts' data) goes first while the quit moves on; a save still
  // being written when the aborting begins is not kept (see
  // plat::quitAbortsBegun).
  const int64_t graceNs = int64_t{kQuitGraceMs} * 1000000;
  const int64_t lastNs = clock.nowNs() + int64_t{kQuitLineMostMs} * 1000000;
  uint64_t seen = clock.progress();
  int64_t lineEndsNs = clock.nowNs() + graceNs;
  while (!plat::beginQuitAborts()) {
    const int64_t nowNs = clock.nowNs();
    const uint64_t progress = clock.progress();
    if (progress != seen) {
      seen = progress;
      lineEndsNs = std::min(nowNs + graceNs, lastNs);
    }
    if (nowNs >= lineEndsNs) {
      plat::forceQuitAborts();
      break;
    }
    clock.sleepMs(kQuitLineLookMs);
  }
  abortStartingLibraryScripts(true);
  while (clock.quitRequested()) {
    abortRunningScripts();
    clock.sleepMs(kQuitAbortIntervalMs);
  }
  abortStartingLibraryScripts(false);
  plat::endQuitAborts();
}

bool quitHeldFor(QuitClock& clock, unsigned limitMs) {
  const int64_t limitNs = int64_t{limitMs} * 1000000;
  const unsigned lookMs = quitLookMs(limitMs);
  // The hold is measured from the last look that found progress: a step
  // reported while this thread was starved still counts, as the count is
  // looked at before the deadline can fire.
  QuitHold hold;
  hold.start(clock.nowNs(), clock.progress(), clock.starvedNs());
  while (clock.quitRequested()) {
    clock.sleepMs(lookMs);
    const int64_t nowNs = clock.nowNs();
    const uint64_t progress = clock.progress();
    if (hold.look(nowNs, progress, clock.starvedNs()) >= limitNs)
      return true;
  }
  return false;
}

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
