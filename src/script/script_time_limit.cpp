#include "script/script_time_limit.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/threads.h"
#include "platform/signals.h"
#include "platform/thread.h"

using namespace AngelScript;

namespace {

unsigned limitFromEnvironment() {
  const char* text = std::getenv("CORVANE_SCRIPT_CALL_LIMIT_MS");
  if (text == nullptr || text[0] < '0' || text[0] > '9')
    return kScriptCallTimeLimitMs;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value == 0 || value > 3600000)
    return kScriptCallTimeLimitMs;
  return static_cast<unsigned>(value);
}

// One call in progress, on its caller's stack, linked into the watchdog's
// list for as long as the call runs. The watchdog keeps its own notes in it.
struct Watch {
  asIScriptContext* context = nullptr;
  clockid_t cpuClock{};  // the calling thread's processor-time clock
  bool seen = false;     // the watchdog has taken `startNs`
  int64_t startNs = 0;   // the thread's processor time then
  bool struck = false;   // aborted by the watchdog
  Watch* previous = nullptr;
  Watch* next = nullptr;
};

struct Watchdog {
  std::mutex lock;  // the list, and the thread's stop request
  std::condition_variable wake;
  Watch* first = nullptr;
  bool stopRequested = false;
  // Starting and stopping the thread, one at a time.
  std::mutex control;
  std::atomic<bool> running{false};  // started, or tried to be
  bool threadStarted = false;
  Thread thread;
};

// Never destroyed: a watchdog thread still running as the process ends may
// use it.
Watchdog& watchdog() {
  static Watchdog* shared = new Watchdog;
  return *shared;
}

// Time between two looks at the calls: a tenth of the limit, so that a call
// is stopped soon after its time (at most a quarter of a second late).
std::chrono::milliseconds lookInterval() {
  return std::chrono::milliseconds(std::clamp(scriptCallTimeLimitMs.load(std::memory_order_relaxed) / 10, 1u, 250u));
}

bool processorNs(clockid_t clock, int64_t& ns) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0)
    return false;
  ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return true;
}

// The limit counts the processor time a call has used since the watchdog
// first saw it (a call shorter than one look is never in danger anyway).
uint32_t watchCalls(void*) {
  Watchdog& dog = watchdog();
  std::unique_lock<std::mutex> guard(dog.lock);
  while (!dog.stopRequested) {
    dog.wake.wait_for(guard, lookInterval());
    if (dog.stopRequested || plat::terminationRequested())
      continue;
    const int64_t limitNs = static_cast<int64_t>(scriptCallTimeLimitMs.load(std::memory_order_relaxed)) * 1000000;
    for (Watch* watch = dog.first; watch != nullptr; watch = watch->next) {
      int64_t used = 0;
      // The thread exists: it is inside the call until it unlinks the watch.
      if (watch->struck || !processorNs(watch->cpuClock, used))
        continue;
      if (!watch->seen) {
        watch->seen = true;
        watch->startNs = used;
      } else if (used - watch->startNs >= limitNs) {
        watch->struck = true;
        watch->context->Abort();
      }
    }
  }
  return 0;
}

clockid_t threadProcessorClock() {
  thread_local const clockid_t clock = [] {
    clockid_t id = CLOCK_THREAD_CPUTIME_ID;
    pthread_getcpuclockid(pthread_self(), &id);
    return id;
  }();
  return clock;
}

}  // namespace

std::atomic<unsigned> scriptCallTimeLimitMs{limitFromEnvironment()};

void startScriptCallWatchdog() {
  Watchdog& dog = watchdog();
  std::lock_guard<std::mutex> control(dog.control);
  if (dog.running.load())
    return;
  {
    std::lock_guard<std::mutex> guard(dog.lock);
    dog.stopRequested = false;
  }
  // A thread that cannot be started (logged) is not asked for again until
  // the engines go: the calls meanwhile run without a limit.
  Thread thread;
  dog.threadStarted = thread.start(watchCalls, nullptr, true);
  if (dog.threadStarted)
    dog.thread.assign(thread);
  dog.running.store(true);
}

void stopScriptCallWatchdog() {
  Watchdog& dog = watchdog();
  std::lock_guard<std::mutex> control(dog.control);
  if (!dog.running.load())
    return;
  {
    std::lock_guard<std::mutex> guard(dog.lock);
    dog.stopRequested = true;
  }
  dog.wake.notify_all();
  if (dog.threadStarted)
    dog.thread.waitForExit();
  dog.threadStarted = false;
  dog.running.store(false);
}

ScriptCallEnd executeWithTimeLimit(asIScriptContext* context) {
  if (context == nullptr)
    return ScriptCallEnd::Failed;
  Watchdog& dog = watchdog();
  if (!dog.running.load(std::memory_order_acquire))
    startScriptCallWatchdog();
  Watch watch;
  watch.context = context;
  watch.cpuClock = threadProcessorClock();
  {
    std::lock_guard<std::mutex> guard(dog.lock);
    watch.next = dog.first;
    if (dog.first != nullptr)
      dog.first->previous = &watch;
    dog.first = &watch;
  }
  const int result = context->Execute();
  bool struck = false;
  {
    std::lock_guard<std::mutex> guard(dog.lock);
    if (watch.previous != nullptr)
      watch.previous->next = watch.next;
    else
      dog.first = watch.next;
    if (watch.next != nullptr)
      watch.next->previous = watch.previous;
    struck = watch.struck;
  }
  if (result == asEXECUTION_FINISHED)
    return ScriptCallEnd::Finished;
  return struck && result == asEXECUTION_ABORTED ? ScriptCallEnd::TimedOut : ScriptCallEnd::Failed;
}

std::string scriptCallTimeLimitText() {
  char text[48];
  std::snprintf(text, sizeof text, "%g seconds",
                static_cast<double>(scriptCallTimeLimitMs.load(std::memory_order_relaxed)) / 1000.0);
  return text;
}
