#include "script/script_call.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/threads.h"
#include "script/script_engine.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "platform/wait_clock.h"

using namespace AngelScript;

namespace {

// One call in progress, on its caller's stack, the innermost of its
// thread's calls until it returns or calls further scripts. The watchdog
// keeps its own notes in it, under the thread's lock.
struct Frame {
  asIScriptContext* context = nullptr;
  asIScriptFunction* function = nullptr;
  Frame* outer = nullptr;
  uint64_t id = 0;        // its thread's count of calls when it began
  int64_t limitNs = 0;
  int64_t ownNs = 0;      // the processor time the watchdog has counted for it
  bool struck = false;    // aborted by the watchdog
};

// Held for a few instructions at a time: by the thread as a call begins
// and ends, and by the watchdog as it looks. Far cheaper than a mutex on
// the calls' path, which every hook of every object takes.
class CallsLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire))
      plat::sleepMs(0);
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

// A thread's calls in progress. Made on the thread's first call, and taken
// out of the watchdog's list when the thread ends.
struct ThreadCalls {
  CallsLock lock;  // the frames, and the watchdog's notes
  Frame* top = nullptr;
  uint64_t begun = 0;  // calls begun on the thread so far
  clockid_t processorClock{};
  const plat::WaitClock* waits = nullptr;
  // The watchdog's notes from its last look: whether it saw a call, the
  // calls begun by then, and the thread's processor and waiting time then.
  bool seen = false;
  uint64_t begunAtLook = 0;
  int64_t processorAtLook = 0;
  int64_t waitedAtLook = 0;
  ThreadCalls* previous = nullptr;
  ThreadCalls* next = nullptr;
};

struct Watchdog {
  std::mutex lock;  // the list of threads, and the thread's stop request
  std::condition_variable wake;
  ThreadCalls* first = nullptr;
  bool stopRequested = false;
  // Starting and stopping the thread, one at a time.
  std::mutex control;
  std::atomic<bool> running{false};  // started, or tried to be
  bool threadStarted = false;
  Thread thread;
  // The functions that used up their time, each with a reference of ours.
  std::mutex stoppedLock;
  std::vector<asIScriptFunction*> stopped;
  std::atomic<bool> anyStopped{false};
};

// Never destroyed: a thread ending as the process ends may still leave it.
Watchdog& watchdog() {
  static Watchdog* shared = new Watchdog;
  return *shared;
}

void enlist(ThreadCalls* calls) {
  Watchdog& dog = watchdog();
  std::lock_guard<std::mutex> guard(dog.lock);
  calls->next = dog.first;
  if (dog.first != nullptr)
    dog.first->previous = calls;
  dog.first = calls;
}

void delist(ThreadCalls* calls) {
  Watchdog& dog = watchdog();
  std::lock_guard<std::mutex> guard(dog.lock);
  if (calls->previous != nullptr)
    calls->previous->next = calls->next;
  else
    dog.first = calls->next;
  if (calls->next != nullptr)
    calls->next->previous = calls->previous;
}

// The calling thread's record: a plain pointer for the calls, and an owner
// that takes it out of the list as the thread ends.
thread_local ThreadCalls* threadCalls = nullptr;
// Set as the thread ends: a script the library runs after that (an engine
// let go as the process ends) runs untimed.
thread_local bool threadCallsEnded = false;

struct ThreadCallsOwner {
  ThreadCalls* calls = nullptr;
  ~ThreadCallsOwner() {
    threadCallsEnded = true;
    if (calls == nullptr)
      return;
    delist(calls);
    threadCalls = nullptr;
    delete calls;
  }
};

// The calling thread's record, made on its first call; null once the
// thread is ending.
ThreadCalls* callsOfThisThread() {
  if (threadCalls != nullptr || threadCallsEnded)
    return threadCalls;
  thread_local ThreadCallsOwner owner;
  auto* calls = new ThreadCalls;
  calls->processorClock = CLOCK_THREAD_CPUTIME_ID;
  pthread_getcpuclockid(pthread_self(), &calls->processorClock);
  calls->waits = &plat::waitClock();
  owner.calls = calls;
  threadCalls = calls;
  enlist(calls);
  return calls;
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

// One look at a thread. The processor time it used since the last look,
// less what it spent waiting, goes to the innermost call that was already
// running then (a call begun since is too young to tell; calls begun and
// ended between two looks left their time to the call that made them). A
// call past its limit is aborted, and again at every look while it runs
// on: an abort can reach a call nested in it on the same context instead.
void lookAt(ThreadCalls& calls) {
  std::lock_guard<CallsLock> guard(calls.lock);
  int64_t processor = 0;
  if (calls.top == nullptr || !processorNs(calls.processorClock, processor)) {
    calls.seen = false;
    return;
  }
  const int64_t waited = calls.waits->waitedUpTo(processor);
  if (calls.seen) {
    const int64_t used = std::max<int64_t>(0, (processor - calls.processorAtLook) - (waited - calls.waitedAtLook));
    Frame* frame = calls.top;
    while (frame != nullptr && frame->id > calls.begunAtLook)
      frame = frame->outer;
    if (frame != nullptr) {
      frame->ownNs += used;
      if (frame->ownNs >= frame->limitNs) {
        frame->struck = true;
        frame->context->Abort();
      }
    }
  }
  calls.seen = true;
  calls.begunAtLook = calls.begun;
  calls.processorAtLook = processor;
  calls.waitedAtLook = waited;
}

uint32_t watchCalls(void*) {
  Watchdog& dog = watchdog();
  std::unique_lock<std::mutex> guard(dog.lock);
  while (!dog.stopRequested) {
    dog.wake.wait_for(guard, lookInterval());
    if (dog.stopRequested)
      continue;
    // While the quit request stands, nothing is counted either: a call
    // that outlives it is measured afresh.
    const bool quitting = plat::terminationRequested();
    for (ThreadCalls* calls = dog.first; calls != nullptr; calls = calls->next) {
      if (quitting) {
        std::lock_guard<CallsLock> held(calls->lock);
        calls->seen = false;
      } else {
        lookAt(*calls);
      }
    }
  }
  return 0;
}

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// Enters `function` among the stopped ones: true when it was not yet.
bool stopFunction(asIScriptFunction* function) {
  Watchdog& dog = watchdog();
  std::lock_guard<std::mutex> guard(dog.stoppedLock);
  if (std::find(dog.stopped.begin(), dog.stopped.end(), function) != dog.stopped.end())
    return false;
  function->AddRef();
  dog.stopped.push_back(function);
  dog.anyStopped.store(true, std::memory_order_release);
  return true;
}

std::string secondsText(double ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%g seconds", ms / 1000.0);
  return text;
}

void logStopped(const asIScriptFunction* function, int64_t limitNs) {
  logError("Script function '%s' of module '%s' (%s) did not return within %s and was stopped; "
           "it is not called again in this game\n",
           orEmpty(function->GetDeclaration(true, true, false)), orEmpty(function->GetModuleName()),
           orEmpty(function->GetScriptSectionName()), secondsText(static_cast<double>(limitNs) / 1e6).c_str());
}

// Ends a call that did not finish, unless the context is nested in a call
// of its own (its caller pops the state).
void endUnfinished(asIScriptContext* context) {
  if (context->IsNested())
    return;
  if (context->GetState() == asEXECUTION_SUSPENDED)
    context->Abort();
  context->Unprepare();
}

// Pushes `frame` as the calling thread's innermost call.
void beginFrame(ThreadCalls& calls, Frame& frame) {
  std::lock_guard<CallsLock> guard(calls.lock);
  frame.id = ++calls.begun;
  frame.outer = calls.top;
  calls.top = &frame;
}

// Pops `frame`, the calling thread's innermost call: true when the
// watchdog struck it.
bool endFrame(ThreadCalls& calls, const Frame& frame) {
  std::lock_guard<CallsLock> guard(calls.lock);
  calls.top = frame.outer;
  return frame.struck;
}

int64_t limitNsOf(unsigned limitMs) {
  return static_cast<int64_t>(limitMs != 0 ? limitMs : scriptCallTimeLimitMs.load(std::memory_order_relaxed)) *
         1000000;
}

// User-data slot of the contexts the library asks for, holding their call.
constexpr asPWORD kLibraryCallData = 0x51A7CA1;

// Script code the library runs by itself when no script of the thread is
// running (a script object's destructor, run as a native lets go of the
// last reference or by the garbage collector) gets a context of its own
// from here, timed from this request to its return. Such code cannot be
// skipped the next time; each call that uses up its time is stopped and
// logged.
asIScriptContext* requestLibraryContext(asIScriptEngine* engine, void*) {
  asIScriptContext* context = createScriptContext(engine);
  if (context == nullptr)
    return nullptr;
  // Untimed while the watchdog is not running: the engines are going (a
  // watchdog started now would outlive them), or no call was timed yet.
  ThreadCalls* calls = callsOfThisThread();
  if (calls == nullptr || !watchdog().running.load(std::memory_order_acquire))
    return context;
  auto* frame = new Frame;
  frame->context = context;
  frame->limitNs = limitNsOf(0);
  context->SetUserData(frame, kLibraryCallData);
  beginFrame(*calls, *frame);
  return context;
}

void returnLibraryContext(asIScriptEngine*, asIScriptContext* context, void*) {
  if (context == nullptr)
    return;
  auto* frame = static_cast<Frame*>(context->SetUserData(nullptr, kLibraryCallData));
  ThreadCalls* calls = frame != nullptr ? callsOfThisThread() : nullptr;
  if (frame != nullptr) {
    if (calls != nullptr && endFrame(*calls, *frame)) {
      const asIScriptFunction* function = context->GetFunction(0);
      logError("Script function '%s' of module '%s' (%s), run by the script library, did not return within %s "
               "and was stopped\n",
               function != nullptr ? orEmpty(function->GetDeclaration(true, true, false)) : "",
               function != nullptr ? orEmpty(function->GetModuleName()) : "",
               function != nullptr ? orEmpty(function->GetScriptSectionName()) : "",
               secondsText(static_cast<double>(frame->limitNs) / 1e6).c_str());
    }
    delete frame;
  }
  context->Release();
}

}  // namespace

void timeLibraryScriptCalls(asIScriptEngine* engine) {
  if (engine != nullptr)
    engine->SetContextCallbacks(requestLibraryContext, returnLibraryContext, nullptr);
}

unsigned scriptCallLimitFromText(const char* text) {
  if (text == nullptr || text[0] < '0' || text[0] > '9')
    return kScriptCallTimeLimitMs;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value == 0 || value > 3600000)
    return kScriptCallTimeLimitMs;
  return static_cast<unsigned>(value);
}

std::atomic<unsigned> scriptCallTimeLimitMs{scriptCallLimitFromText(std::getenv("CORVANE_SCRIPT_CALL_LIMIT_MS"))};

namespace {

// A process forked from this one (a test's child that plays on) has only
// the thread that forked: it must not inherit a lock held by another thread
// of this one, nor count on the watchdog thread. So the fork waits until
// the watchdog holds nothing, and the child starts without a watchdog
// (its first call starts its own) and with only its own thread's record.
void beforeFork() {
  Watchdog& dog = watchdog();
  dog.control.lock();
  dog.lock.lock();
  dog.stoppedLock.lock();
}

void afterForkInParent() {
  Watchdog& dog = watchdog();
  dog.stoppedLock.unlock();
  dog.lock.unlock();
  dog.control.unlock();
}

void afterForkInChild() {
  Watchdog& dog = watchdog();
  dog.stopRequested = false;
  dog.threadStarted = false;
  dog.running.store(false);
  dog.first = nullptr;
  if (ThreadCalls* own = threadCalls) {
    own->previous = nullptr;
    own->next = nullptr;
    own->seen = false;
    dog.first = own;
  }
  dog.stoppedLock.unlock();
  dog.lock.unlock();
  dog.control.unlock();
}

}  // namespace

void startScriptCallWatchdog() {
  static std::once_flag forkHandlers;
  std::call_once(forkHandlers, [] { pthread_atfork(beforeFork, afterForkInParent, afterForkInChild); });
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
  dog.running.store(true, std::memory_order_release);
}

void stopScriptCallWatchdog() {
  Watchdog& dog = watchdog();
  {
    std::lock_guard<std::mutex> control(dog.control);
    if (dog.running.load()) {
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
  }
  std::lock_guard<std::mutex> guard(dog.stoppedLock);
  for (asIScriptFunction* function : dog.stopped)
    function->Release();
  dog.stopped.clear();
  dog.anyStopped.store(false, std::memory_order_release);
}

bool scriptFunctionStopped(const asIScriptFunction* function) {
  Watchdog& dog = watchdog();
  if (function == nullptr || !dog.anyStopped.load(std::memory_order_acquire))
    return false;
  std::lock_guard<std::mutex> guard(dog.stoppedLock);
  return std::find(dog.stopped.begin(), dog.stopped.end(), function) != dog.stopped.end();
}

ScriptCallEnd callScript(asIScriptContext* context, ScriptTimeOuts timeOuts, unsigned limitMs) {
  if (context == nullptr)
    return ScriptCallEnd::Failed;
  Watchdog& dog = watchdog();
  asIScriptFunction* function = context->GetFunction(0);
  if (timeOuts == ScriptTimeOuts::StopFunction && dog.anyStopped.load(std::memory_order_acquire) &&
      scriptFunctionStopped(function)) {
    endUnfinished(context);
    return ScriptCallEnd::Stopped;
  }
  if (!dog.running.load(std::memory_order_acquire))
    startScriptCallWatchdog();

  ThreadCalls* calls = callsOfThisThread();
  if (calls == nullptr)
    return context->Execute() == asEXECUTION_FINISHED ? ScriptCallEnd::Finished : ScriptCallEnd::Failed;
  Frame frame;
  frame.context = context;
  frame.function = function;
  frame.limitNs = limitNsOf(limitMs);
  beginFrame(*calls, frame);
  const int result = context->Execute();
  const bool struck = endFrame(*calls, frame);
  if (result == asEXECUTION_FINISHED && !struck)
    return ScriptCallEnd::Finished;
  // A call struck just as it finished has used up its time all the same,
  // and its context holds the abort until it is unprepared.
  endUnfinished(context);
  if (!struck)
    return ScriptCallEnd::Failed;
  if (timeOuts == ScriptTimeOuts::StopFunction && function != nullptr && stopFunction(function))
    logStopped(function, frame.limitNs);
  return ScriptCallEnd::TimedOut;
}

asIScriptFunction* runningScriptCallFunction() {
  ThreadCalls* calls = threadCalls;
  if (calls == nullptr)
    return nullptr;
  std::lock_guard<CallsLock> guard(calls->lock);
  return calls->top != nullptr ? calls->top->function : nullptr;
}

std::string scriptCallTimeLimitText() {
  return secondsText(static_cast<double>(scriptCallTimeLimitMs.load(std::memory_order_relaxed)));
}
