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
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "core/threads.h"
#include "script/script_abort.h"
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
  int64_t accountedNs = 0;  // the time its function's account got while it ran
  bool struck = false;    // aborted by the watchdog, or refused as its function was stopped
  uint64_t struckAt = 0;  // the watchdog's look that last aborted it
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

// Why a function was stopped.
enum class StopReason {
  OneCall,   // one call used up the limit
  Together,  // its calls together used it within the window
};

struct StoppedFunction {
  asIScriptFunction* function = nullptr;
  StopReason reason = StopReason::OneCall;
  int64_t limitNs = 0;
  bool named = false;  // its one line was written (or left to its caller)
};

// A function's processor time over the last two limits, in four buckets of
// half a limit of wall time each (the newest one still filling): the window
// is one and a half to two limits long.
constexpr int kAccountBuckets = 4;

struct Account {
  int64_t bucketNs[kAccountBuckets] = {};
  int64_t newest = 0;  // the newest bucket's number (wall time over the bucket's length)
  int64_t bucketMs = 0;

  // Adds `ns` at wall time `nowMs` and gives the window's sum.
  int64_t add(int64_t nowMs, int64_t limitNs, int64_t ns) {
    const int64_t length = std::max<int64_t>(1, limitNs / 2000000);
    if (length != bucketMs) {  // the limit changed: start afresh
      *this = Account{};
      bucketMs = length;
      newest = nowMs / length;
    }
    const int64_t bucket = nowMs / length;
    // Buckets gone by since the newest one are emptied for their reuse.
    for (int64_t b = newest + 1; b <= bucket && b <= newest + kAccountBuckets; ++b)
      bucketNs[b % kAccountBuckets] = 0;
    newest = std::max(newest, bucket);
    bucketNs[newest % kAccountBuckets] += ns;
    int64_t sum = 0;
    for (int64_t counted : bucketNs)
      sum += counted;
    return sum;
  }
};

struct Watchdog {
  std::mutex lock;  // the list of threads, and the thread's stop request
  std::condition_variable wake;
  ThreadCalls* first = nullptr;
  bool stopRequested = false;
  uint64_t looks = 0;  // the looks so far (the watchdog thread's)
  // Starting and stopping the thread, one at a time.
  std::mutex control;
  std::atomic<bool> running{false};  // started, or tried to be
  bool threadStarted = false;
  Thread thread;
  // The processor time of each function the watchdog counted time to, in
  // the window, each with a reference of ours. The watchdog's alone.
  std::unordered_map<asIScriptFunction*, Account> accounts;
  // The functions that used up their time, each with a reference of ours.
  std::mutex stoppedLock;
  std::vector<StoppedFunction> stopped;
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

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// Enters `function` among the stopped ones: true when it was not yet.
bool stopFunction(asIScriptFunction* function, StopReason reason, int64_t limitNs) {
  Watchdog& dog = watchdog();
  std::lock_guard<std::mutex> guard(dog.stoppedLock);
  for (const StoppedFunction& entry : dog.stopped) {
    if (entry.function == function)
      return false;
  }
  function->AddRef();
  dog.stopped.push_back(StoppedFunction{function, reason, limitNs, false});
  dog.anyStopped.store(true, std::memory_order_release);
  return true;
}

bool isStopped(const asIScriptFunction* function) {
  Watchdog& dog = watchdog();
  if (function == nullptr || !dog.anyStopped.load(std::memory_order_acquire))
    return false;
  std::lock_guard<std::mutex> guard(dog.stoppedLock);
  for (const StoppedFunction& entry : dog.stopped) {
    if (entry.function == function)
      return true;
  }
  return false;
}

// Takes the one line of stopped `function` for the caller: false when it
// was taken already (or the function is not stopped). Fills in why it was
// stopped.
bool takeStopLine(const asIScriptFunction* function, StopReason& reason, int64_t& limitNs) {
  Watchdog& dog = watchdog();
  std::lock_guard<std::mutex> guard(dog.stoppedLock);
  for (StoppedFunction& entry : dog.stopped) {
    if (entry.function != function)
      continue;
    reason = entry.reason;
    limitNs = entry.limitNs;
    if (entry.named)
      return false;
    entry.named = true;
    return true;
  }
  return false;
}

void strike(Frame& frame, uint64_t look) {
  frame.struck = true;
  frame.struckAt = look;
  frame.context->Abort();
}

int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One look at a thread. The processor time it used since the last look,
// less what it spent waiting, goes to the innermost call that was already
// running then (a call begun since is too young to tell; calls begun and
// ended between two looks left their time to the call that made them); a
// call past its limit is aborted, and its function stopped. The same time
// goes to the function's account: that call's function, or when no call ran
// all the while, the function of the innermost call running now (so short
// calls are counted by how often a look finds them running). A function
// whose account reaches the limit within its window is stopped, unless the
// call counted used the larger part of it itself: that call's own limit
// stops it, a look later at most.
void lookAt(ThreadCalls& calls, int64_t nowMs) {
  Watchdog& dog = watchdog();
  const uint64_t look = dog.looks;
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
        strike(*frame, look);
        if (frame->function != nullptr)
          stopFunction(frame->function, StopReason::OneCall, frame->limitNs);
      }
    }
    Frame* counted = frame != nullptr ? frame : calls.top;
    asIScriptFunction* function = counted->function;
    if (function != nullptr && used > 0) {
      auto found = dog.accounts.find(function);
      if (found == dog.accounts.end()) {
        function->AddRef();
        found = dog.accounts.emplace(function, Account{}).first;
      }
      // A call that used the larger part itself is left to its own limit
      // (at most a look away): its line says it did not return.
      const int64_t sum = found->second.add(nowMs, counted->limitNs, used);
      counted->accountedNs += used;
      if (sum >= counted->limitNs && counted->accountedNs * 2 < sum &&
          stopFunction(function, StopReason::Together, counted->limitNs)) {
        strike(*counted, look);
      }
    }
  }
  calls.seen = true;
  calls.begunAtLook = calls.begun;
  calls.processorAtLook = processor;
  calls.waitedAtLook = waited;
}

// Aborts every call of a stopped function on the thread, wherever it runs,
// and again, a look later, every call that was struck and still runs (an
// abort can reach a call nested in it on the same context instead; a call
// struck in this look may have just returned, and its context must not
// keep a second abort for the call it goes back to).
void strikeStopped(ThreadCalls& calls, uint64_t look) {
  std::lock_guard<CallsLock> guard(calls.lock);
  for (Frame* frame = calls.top; frame != nullptr; frame = frame->outer) {
    if (frame->struck ? frame->struckAt < look : frame->function != nullptr && isStopped(frame->function))
      strike(*frame, look);
  }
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
    const int64_t now = wallMs();
    const uint64_t look = ++dog.looks;
    for (ThreadCalls* calls = dog.first; calls != nullptr; calls = calls->next) {
      if (quitting) {
        std::lock_guard<CallsLock> held(calls->lock);
        calls->seen = false;
      } else {
        lookAt(*calls, now);
      }
    }
    if (!quitting && dog.anyStopped.load(std::memory_order_acquire)) {
      for (ThreadCalls* calls = dog.first; calls != nullptr; calls = calls->next)
        strikeStopped(*calls, look);
    }
  }
  return 0;
}


std::string secondsText(double ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%g seconds", ms / 1000.0);
  return text;
}

// What a stopped function did, for its line: "did not return within 10
// seconds", or "used 10 seconds of processor time in its calls within 20
// seconds".
std::string stopText(StopReason reason, int64_t limitNs) {
  const double limitMs = static_cast<double>(limitNs) / 1e6;
  if (reason == StopReason::OneCall)
    return "did not return within " + secondsText(limitMs);
  return "used " + secondsText(limitMs) + " of processor time in its calls within " + secondsText(2 * limitMs);
}

std::string functionText(const asIScriptFunction* function) {
  std::string text = "Script function '";
  text += function != nullptr ? orEmpty(function->GetDeclaration(true, true, false)) : "";
  text += "' of module '";
  text += function != nullptr ? orEmpty(function->GetModuleName()) : "";
  text += "' (";
  text += function != nullptr ? orEmpty(function->GetScriptSectionName()) : "";
  text += ")";
  return text;
}

void logStopped(const asIScriptFunction* function, StopReason reason, int64_t limitNs) {
  logError("%s %s and was stopped; it is not called again in this game\n", functionText(function).c_str(),
           stopText(reason, limitNs).c_str());
}

// The calling thread's last time-out, for the caller that answers it.
thread_local StopReason lastTimeOutReason = StopReason::OneCall;
thread_local int64_t lastTimeOutLimitNs = 0;

// The global variables' initialisers of the module the calling thread is
// building: the library runs them on a context it asks for, and a stopped
// one is named by the build.
struct ModuleBuild {
  bool active = false;
  bool struck = false;
  std::string function;  // the function running when it was stopped
  std::string section;   // the initialiser's file and line
  int line = 0;
  StopReason reason = StopReason::OneCall;
  int64_t limitNs = 0;
};
thread_local ModuleBuild moduleBuild;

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

// On the first suspend point of a call the library runs: the call's
// function is known now. A stopped function (a destructor cannot be
// skipped) is aborted at once, and so is any while the quit watcher aborts
// the running scripts (the callback then stays, for a base class's
// destructor the library runs next on the same context).
void checkLibraryCall(asIScriptContext* context, void*) {
  if (startingLibraryScriptsAborted()) {
    context->Abort();
    return;
  }
  context->ClearLineCallback();
  auto* frame = static_cast<Frame*>(context->GetUserData(kLibraryCallData));
  ThreadCalls* calls = threadCalls;
  const asUINT levels = context->GetCallstackSize();
  if (frame == nullptr || calls == nullptr || levels == 0)
    return;
  asIScriptFunction* function = context->GetFunction(levels - 1);
  const bool stopped = isStopped(function);
  std::lock_guard<CallsLock> guard(calls->lock);
  frame->function = function;
  if (stopped) {
    frame->struck = true;
    context->Abort();
  }
}

// Script code the library runs by itself when no script of the thread is
// running (a script object's destructor, run as a native lets go of the
// last reference or by the garbage collector; the global variables'
// initialisers as a module is built) gets a context of its own from here,
// timed from this request to its return. Such code cannot be skipped the
// next time: a function stopped is aborted as soon as it runs again, and
// named once.
asIScriptContext* requestLibraryContext(asIScriptEngine* engine, void*) {
  asIScriptContext* context = createScriptContext(engine);
  if (context == nullptr)
    return nullptr;
  // Timed or not, the first suspend point looks at the quit.
  context->SetLineCallback(asFUNCTION(checkLibraryCall), nullptr, asCALL_CDECL);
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
  // A destructor that ended by itself is a step of a shut-down that lets go
  // of the game's objects; one aborted is not (a quit that only aborts
  // loops is held).
  const int state = context->GetState();
  if (state == asEXECUTION_FINISHED || state == asEXECUTION_EXCEPTION)
    plat::noteShutdownProgress();
  auto* frame = static_cast<Frame*>(context->SetUserData(nullptr, kLibraryCallData));
  ThreadCalls* calls = frame != nullptr ? callsOfThisThread() : nullptr;
  if (frame != nullptr) {
    if (calls != nullptr && endFrame(*calls, *frame)) {
      const asUINT levels = context->GetCallstackSize();
      asIScriptFunction* running = context->GetFunction(0);
      asIScriptFunction* function = frame->function != nullptr ? frame->function
                                    : levels > 0                ? context->GetFunction(levels - 1)
                                                                : running;
      StopReason reason = StopReason::OneCall;
      int64_t limitNs = frame->limitNs;
      if (function != nullptr)
        stopFunction(function, StopReason::OneCall, frame->limitNs);
      const bool named = function == nullptr || takeStopLine(function, reason, limitNs);
      if (moduleBuild.active) {
        ModuleBuild& build = moduleBuild;
        build.struck = true;
        build.function = running != nullptr ? orEmpty(running->GetDeclaration(true, true, false)) : "";
        const char* section = nullptr;
        build.line = levels > 0 ? context->GetLineNumber(levels - 1, nullptr, &section) : 0;
        build.section = orEmpty(section);
        build.reason = reason;
        build.limitNs = limitNs;
      } else if (named) {
        logError("%s, run by the script library, %s and was stopped; each later run of it is stopped at once\n",
                 functionText(function).c_str(), stopText(reason, limitNs).c_str());
      }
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
  // A watchdog started later counts from its own first look: what the
  // threads do meanwhile is no call's.
  {
    std::lock_guard<std::mutex> guard(dog.lock);
    for (ThreadCalls* calls = dog.first; calls != nullptr; calls = calls->next) {
      std::lock_guard<CallsLock> held(calls->lock);
      calls->seen = false;
    }
  }
  // The thread has ended: the accounts are ours now.
  for (auto& [function, account] : dog.accounts)
    function->Release();
  dog.accounts.clear();
  std::lock_guard<std::mutex> guard(dog.stoppedLock);
  for (const StoppedFunction& entry : dog.stopped)
    entry.function->Release();
  dog.stopped.clear();
  dog.anyStopped.store(false, std::memory_order_release);
}

bool scriptFunctionStopped(const asIScriptFunction* function) { return isStopped(function); }

ScriptCallEnd callScript(asIScriptContext* context, ScriptTimeOuts timeOuts, unsigned limitMs) {
  if (context == nullptr)
    return ScriptCallEnd::Failed;
  Watchdog& dog = watchdog();
  asIScriptFunction* function = context->GetFunction(0);
  // A stopped function is not run again; a caller that answers its own
  // time-outs hears of it as of one.
  if (dog.anyStopped.load(std::memory_order_acquire) && isStopped(function)) {
    endUnfinished(context);
    if (timeOuts == ScriptTimeOuts::StopFunction)
      return ScriptCallEnd::Stopped;
    lastTimeOutLimitNs = limitNsOf(limitMs);
    takeStopLine(function, lastTimeOutReason, lastTimeOutLimitNs);
    return ScriptCallEnd::TimedOut;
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
  StopReason reason = StopReason::OneCall;
  int64_t limitNs = frame.limitNs;
  bool named = false;
  if (function != nullptr) {
    stopFunction(function, StopReason::OneCall, frame.limitNs);
    named = takeStopLine(function, reason, limitNs);
  }
  lastTimeOutReason = reason;
  lastTimeOutLimitNs = limitNs;
  if (timeOuts == ScriptTimeOuts::StopFunction && named)
    logStopped(function, reason, limitNs);
  return ScriptCallEnd::TimedOut;
}

std::string scriptTimeOutText(const std::string& declaration) {
  const double limitMs = static_cast<double>(lastTimeOutLimitNs) / 1e6;
  if (lastTimeOutReason == StopReason::OneCall)
    return "did not return from " + declaration + " within " + secondsText(limitMs);
  return "used " + secondsText(limitMs) + " of processor time in its calls of " + declaration + " within " +
         secondsText(2 * limitMs);
}

int buildScriptModule(asIScriptModule* module) {
  if (module == nullptr)
    return asINVALID_ARG;
  startScriptCallWatchdog();
  moduleBuild = ModuleBuild{};
  moduleBuild.active = true;
  int result = module->Build();
  const ModuleBuild build = moduleBuild;
  moduleBuild = ModuleBuild{};
  if (build.struck) {
    logError("Script module '%s': the initialiser of a global variable (%s, line %d) %s and was stopped in '%s'; "
             "the module is not used\n",
             orEmpty(module->GetName()), build.section.c_str(), build.line,
             stopText(build.reason, build.limitNs).c_str(), build.function.c_str());
    if (result >= 0)
      result = asINIT_GLOBAL_VARS_FAILED;
  }
  return result;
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
