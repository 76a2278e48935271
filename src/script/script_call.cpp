#include "script/script_call.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/log.h"
#include "core/threads.h"
#include "script/script_abort.h"
#include "script/script_call_clocks.h"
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
  const void* object = nullptr;  // the script object a method is called on
  Frame* outer = nullptr;
  int64_t limitNs = 0;
  int64_t ownWallNs = 0;    // wall time as its thread's innermost call since the watchdog's last look
  int64_t ownNs = 0;        // the processor time the watchdog has counted for it
  int64_t accountedNs = 0;  // the part of that its function's account got
  bool struck = false;      // aborted by the watchdog, or refused as its function was stopped
  uint64_t struckAt = 0;    // the watchdog's look that last aborted it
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

// A function's processor time on one thread (a method's, on one object)
// over the last two limits of the time that thread could run (wall time
// less the time it waited for a processor), in four buckets of half a limit
// each (the newest one still filling): the window is one and a half to two
// limits long.
constexpr int kAccountBuckets = 4;

struct Account {
  asIScriptFunction* function = nullptr;
  const void* object = nullptr;
  int64_t bucketNs[kAccountBuckets] = {};
  int64_t newest = 0;        // the newest bucket's number (the thread's time over the bucket's length)
  int64_t bucketLength = 0;  // half the limit it counts for
  int64_t limitNs = 0;       // the limit of the function's latest call
  // The thread's wall time in calls of the function since the watchdog's
  // last look, not yet counted as processor time.
  int64_t pendingWallNs = 0;
  bool touched = false;  // listed among the thread's accounts with time pending

  // Adds `ns` at `nowNs` of the thread's time and gives the window's sum.
  int64_t add(int64_t nowNs, int64_t ns) {
    const int64_t length = std::max<int64_t>(1, limitNs / 2);
    if (length != bucketLength) {  // the limit changed: start afresh
      std::fill(std::begin(bucketNs), std::end(bucketNs), 0);
      bucketLength = length;
      newest = nowNs / length;
    }
    const int64_t bucket = nowNs / length;
    // Buckets gone by since the newest one are emptied for their reuse.
    for (int64_t b = newest + 1; b <= bucket && b <= newest + kAccountBuckets; ++b)
      bucketNs[b % kAccountBuckets] = 0;
    newest = std::max(newest, bucket);
    bucketNs[newest % kAccountBuckets] += ns;
    int64_t sum = 0;
    for (const int64_t counted : bucketNs)
      sum += counted;
    return sum;
  }
};

// What an account counts: a function, or a method on one object, so that
// the calls of the same method on many objects (each empire's AI) count
// apart.
struct AccountKey {
  asIScriptFunction* function;
  const void* object;
  bool operator==(const AccountKey& other) const { return function == other.function && object == other.object; }
};

struct AccountKeyHash {
  size_t operator()(const AccountKey& key) const {
    return std::hash<const void*>()(key.function) * 31 + std::hash<const void*>()(key.object);
  }
};

// A thread's calls in progress, and its functions' accounts. Made on the
// thread's first call, and taken out of the watchdog's list when the
// thread ends.
struct ThreadCalls {
  CallsLock lock;  // the frames, the accounts and the mark
  Frame* top = nullptr;
  int64_t markNs = 0;  // wall time when its innermost call last began, ended or was looked at
  // Its clocks (read by the watchdog under its list's lock), and the
  // clocks' generation they were made in.
  std::unique_ptr<ScriptThreadClocks> clocks;
  uint64_t clocksGeneration = 0;
  // The accounts of the functions it ran, each with a reference of ours to
  // its function (given to the watchdog's keep as the thread ends); made
  // only while the watchdog runs. And those with wall time pending.
  std::unordered_map<AccountKey, Account, AccountKeyHash> accounts;
  std::vector<Account*> touched;
  Account* lastAccount = nullptr;  // the account pended last, found again without a look-up
  // The watchdog's readings at its last look (none: it counts from its
  // next); the wall time and the waits for a processor its looks counted;
  // and the time the thread could run, as they give it.
  bool read = false;
  int64_t processorAtLook = 0;
  int64_t waitedAtLook = 0;
  int64_t queuedAtLook = 0;
  int64_t wallAtLook = 0;
  int64_t wallCountedNs = 0;
  int64_t queuedCountedNs = 0;
  int64_t availableNs = 0;
  ThreadCalls* previous = nullptr;
  ThreadCalls* next = nullptr;
};

// Why a function was stopped.
enum class StopReason {
  OneCall,   // one call used up the limit
  Together,  // its calls on one thread together used it within the window
};

struct StoppedFunction {
  asIScriptFunction* function = nullptr;
  StopReason reason = StopReason::OneCall;
  int64_t limitNs = 0;
  bool named = false;  // its one line was written (or left to its caller)
};

struct Watchdog {
  std::mutex lock;  // the list of threads and their clocks, the keep, and the thread's stop request
  std::condition_variable wake;
  ThreadCalls* first = nullptr;
  bool stopRequested = false;
  uint64_t looks = 0;  // the looks so far
  // Starting and stopping the thread, one at a time.
  std::mutex control;
  std::atomic<bool> running{false};  // started, or tried to be (or driven)
  bool threadStarted = false;
  Thread thread;
  // One reference of ours to each function an account of an ended thread
  // named, let go as the watchdog stops (the engines are still there then).
  std::unordered_set<asIScriptFunction*> kept;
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

// The wall clock the calls read as they begin and end: the coarse
// monotonic clock, a few nanoseconds a reading where the precise one takes
// some forty, whose steps (a few milliseconds) fall anywhere in a call, so
// that the calls of a function between two looks add up to their time all
// the same.
int64_t coarseNs() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
    clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The system's clocks of the thread that makes them: its processor-time
// clock, its WaitClock, and its run-queue time from the kernel's scheduler
// statistics (the second figure of /proc/self/task/<id>/schedstat).
class SystemThreadClocks final : public ScriptThreadClocks {
 public:
  SystemThreadClocks() : waits_(plat::waitClock()) {
    pthread_getcpuclockid(pthread_self(), &processor_);
  }

  bool processorNs(int64_t& ns) override {
    timespec now{};
    if (clock_gettime(processor_, &now) != 0)
      return false;
    ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return true;
  }

  int64_t waitedNs(int64_t processorNs) override { return waits_.waitedUpTo(processorNs); }

  // The last figure read when the figures cannot be read now, so that a
  // failed reading counts no wait.
  int64_t queuedNs() override {
    int64_t running = 0;
    int64_t queued = 0;
    if (plat::readThreadRunAndWait(thread_, running, queued) && queued >= queued_)
      queued_ = queued;
    return queued_;
  }

 private:
  clockid_t processor_ = CLOCK_THREAD_CPUTIME_ID;
  const plat::WaitClock& waits_;
  const long thread_ = plat::currentThreadId();
  int64_t queued_ = 0;
};

class SystemClocks final : public ScriptCallClocks {
 public:
  int64_t wallNs() override { return coarseNs(); }
  std::unique_ptr<ScriptThreadClocks> clocksOfThisThread() override {
    return std::make_unique<SystemThreadClocks>();
  }
};

SystemClocks systemClocks;
// A test's clocks in the system's place; null for the system's.
std::atomic<ScriptCallClocks*> drivenClocks{nullptr};
// Raised as the clocks change: each thread takes the new ones as its next
// call begins.
std::atomic<uint64_t> clocksGeneration{1};

ScriptCallClocks& clocksInUse() {
  ScriptCallClocks* driven = drivenClocks.load(std::memory_order_acquire);
  return driven != nullptr ? *driven : systemClocks;
}

int64_t wallNs() {
  ScriptCallClocks* driven = drivenClocks.load(std::memory_order_acquire);
  return driven != nullptr ? driven->wallNs() : coarseNs();
}

// Gives the references of `calls`'s accounts to the watchdog's keep (one
// each: a reference the keep has already is let go, never the last), and
// forgets the accounts. Under the watchdog's list lock.
void keepAccountsOf(ThreadCalls& calls) {
  Watchdog& dog = watchdog();
  for (auto& [key, account] : calls.accounts) {
    if (!dog.kept.insert(key.function).second)
      key.function->Release();
  }
  calls.accounts.clear();
  calls.touched.clear();
  calls.lastAccount = nullptr;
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
  keepAccountsOf(*calls);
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

// Gives `calls`, the calling thread's record, the clocks in use, when its
// own are of an earlier generation.
void takeClocksInUse(ThreadCalls& calls) {
  const uint64_t generation = clocksGeneration.load(std::memory_order_acquire);
  if (calls.clocksGeneration == generation)
    return;
  std::unique_ptr<ScriptThreadClocks> clocks = clocksInUse().clocksOfThisThread();
  {
    Watchdog& dog = watchdog();
    std::lock_guard<std::mutex> guard(dog.lock);
    std::lock_guard<CallsLock> held(calls.lock);
    std::swap(calls.clocks, clocks);
    calls.clocksGeneration = generation;
    calls.read = false;
  }
}

// The calling thread's record, made on its first call; null once the
// thread is ending.
ThreadCalls* callsOfThisThread() {
  ThreadCalls* calls = threadCalls;
  if (calls == nullptr) {
    if (threadCallsEnded)
      return nullptr;
    thread_local ThreadCallsOwner owner;
    calls = new ThreadCalls;
    takeClocksInUse(*calls);
    owner.calls = calls;
    threadCalls = calls;
    enlist(calls);
    return calls;
  }
  takeClocksInUse(*calls);
  return calls;
}

// Time between two looks at the calls: a tenth of the limit, so that a call
// is stopped soon after its time (at most a quarter of a second late).
std::chrono::milliseconds lookInterval() {
  return std::chrono::milliseconds(std::clamp(scriptCallTimeLimitMs.load(std::memory_order_relaxed) / 10, 1u, 250u));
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

// Adds the wall time `frame`, a call of the thread's, had since the
// watchdog's last look to its function's account, to be counted at the
// watchdog's next look. Under the thread's lock; nothing while the
// watchdog is not running (it forgets the accounts as it stops).
void pend(ThreadCalls& calls, const Frame& frame) {
  asIScriptFunction* function = frame.function;
  if (function == nullptr || frame.ownWallNs <= 0 || !watchdog().running.load(std::memory_order_acquire))
    return;
  Account* last = calls.lastAccount;
  if (last == nullptr || last->function != function || last->object != frame.object) {
    const AccountKey key{function, frame.object};
    auto found = calls.accounts.find(key);
    if (found == calls.accounts.end()) {
      function->AddRef();
      found = calls.accounts.emplace(key, Account{}).first;
      found->second.function = function;
      found->second.object = frame.object;
    }
    last = &found->second;
    calls.lastAccount = last;
  }
  Account& account = *last;
  account.limitNs = frame.limitNs;
  account.pendingWallNs += frame.ownWallNs;
  if (!account.touched) {
    account.touched = true;
    calls.touched.push_back(&account);
  }
}

// Forgets the wall time the thread's calls had since the last look.
void forgetPending(ThreadCalls& calls) {
  for (Frame* frame = calls.top; frame != nullptr; frame = frame->outer)
    frame->ownWallNs = 0;
  for (Account* account : calls.touched) {
    account->pendingWallNs = 0;
    account->touched = false;
  }
  calls.touched.clear();
}

// True when a call that `account` counts, running on the thread, has had
// at least half of `sum` itself: its own limit stops it, a look later at
// most, and its line says that it did not return.
bool mostlyOneCall(const ThreadCalls& calls, const Account& account, int64_t sum) {
  for (const Frame* frame = calls.top; frame != nullptr; frame = frame->outer) {
    if (frame->function == account.function && frame->object == account.object && frame->accountedNs * 2 >= sum)
      return true;
  }
  return false;
}

// One look at a thread (under the list's lock). The processor time it used
// since the last look, less what it spent spinning on other threads, is
// shared out among its calls of that time by the wall time each was its
// innermost call: each gets that time at the rate the thread ran while it
// was not asleep (and all of them together no more than the thread used),
// so that the time of a call that waited for a processor, or slept, is not
// taken for its own. A call that has had the limit is aborted, and its
// function stopped. The same time goes to the functions' accounts of the
// thread, at the time the thread could run so far (wall time less its waits
// for a processor); a function whose calls have had the limit within the
// window is stopped, unless one running call had the larger part itself:
// that call's own limit stops it, a look later at most.
void lookAt(ThreadCalls& calls, uint64_t look, bool quitting) {
  int64_t processor = 0;
  const bool readable = !quitting && calls.clocks != nullptr && calls.clocks->processorNs(processor);
  const int64_t waited = readable ? calls.clocks->waitedNs(processor) : 0;
  const int64_t queued = readable ? calls.clocks->queuedNs() : 0;
  std::lock_guard<CallsLock> guard(calls.lock);
  const int64_t now = wallNs();
  if (calls.top != nullptr)
    calls.top->ownWallNs += std::max<int64_t>(0, now - calls.markNs);
  calls.markNs = now;
  const bool counting = readable && calls.read;
  const int64_t ran = std::max<int64_t>(0, processor - calls.processorAtLook);
  const int64_t spun = std::clamp<int64_t>(waited - calls.waitedAtLook, 0, ran);
  const int64_t queuedSince = std::max<int64_t>(0, queued - calls.queuedAtLook);
  const int64_t wallSince = std::max<int64_t>(0, now - calls.wallAtLook);
  // The system adds a wait for a processor to the thread's figure only as
  // the wait ends: one still under way at a look shows at a later one. So
  // the time the thread could run is taken from the sums since the first
  // look, which catch up, never going back.
  if (counting) {
    calls.wallCountedNs += wallSince;
    calls.queuedCountedNs += queuedSince;
    calls.availableNs = std::max(calls.availableNs, calls.wallCountedNs - calls.queuedCountedNs);
  }
  calls.read = readable;
  calls.processorAtLook = processor;
  calls.waitedAtLook = waited;
  calls.queuedAtLook = queued;
  calls.wallAtLook = now;
  if (!counting) {
    forgetPending(calls);
    return;
  }

  // The running calls' wall time joins their functions' pending time.
  int64_t wallInCalls = 0;
  for (Frame* frame = calls.top; frame != nullptr; frame = frame->outer) {
    if (frame->function == nullptr)
      wallInCalls += frame->ownWallNs;
    else
      pend(calls, *frame);
  }
  for (const Account* account : calls.touched)
    wallInCalls += account->pendingWallNs;
  // The rate, own over the time it ran or waited to run (at most the time
  // since the last look, whatever waits of earlier looks show only now);
  // or, when the calls took longer than that (some slept), own over their
  // time.
  const int64_t own = ran - spun;
  const int64_t over = std::max(std::min(ran + queuedSince, wallSince), wallInCalls);
  const auto share = [own, over](int64_t wall) {
    return over > 0 ? static_cast<int64_t>(static_cast<__int128>(wall) * own / over) : 0;
  };

  for (Frame* frame = calls.top; frame != nullptr; frame = frame->outer) {
    const int64_t had = share(frame->ownWallNs);
    frame->ownWallNs = 0;
    frame->ownNs += had;
    if (frame->function != nullptr)
      frame->accountedNs += had;
    if (!frame->struck && frame->ownNs >= frame->limitNs) {
      strike(*frame, look);
      if (frame->function != nullptr)
        stopFunction(frame->function, StopReason::OneCall, frame->limitNs);
    }
  }
  for (Account* account : calls.touched) {
    const int64_t sum = account->add(calls.availableNs, share(account->pendingWallNs));
    account->pendingWallNs = 0;
    account->touched = false;
    if (sum >= account->limitNs && !mostlyOneCall(calls, *account, sum))
      stopFunction(account->function, StopReason::Together, account->limitNs);
  }
  calls.touched.clear();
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

// One look at every thread, under the list's lock. While the quit request
// stands nothing is counted: a call that outlives it is measured afresh.
void takeLook() {
  Watchdog& dog = watchdog();
  const bool quitting = plat::terminationRequested();
  const uint64_t look = ++dog.looks;
  for (ThreadCalls* calls = dog.first; calls != nullptr; calls = calls->next)
    lookAt(*calls, look, quitting);
  if (!quitting && dog.anyStopped.load(std::memory_order_acquire)) {
    for (ThreadCalls* calls = dog.first; calls != nullptr; calls = calls->next)
      strikeStopped(*calls, look);
  }
}

uint32_t watchCalls(void*) {
  Watchdog& dog = watchdog();
  std::unique_lock<std::mutex> guard(dog.lock);
  while (!dog.stopRequested) {
    dog.wake.wait_for(guard, lookInterval());
    if (!dog.stopRequested)
      takeLook();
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

// Pushes `frame` as the calling thread's innermost call; the call it nests
// in stops counting its own wall time.
void beginFrame(ThreadCalls& calls, Frame& frame) {
  std::lock_guard<CallsLock> guard(calls.lock);
  const int64_t now = wallNs();
  if (calls.top != nullptr)
    calls.top->ownWallNs += std::max<int64_t>(0, now - calls.markNs);
  calls.markNs = now;
  frame.outer = calls.top;
  calls.top = &frame;
}

// Pops `frame`, the calling thread's innermost call, whose wall time since
// the last look goes to its function's account: true when the watchdog
// struck it.
bool endFrame(ThreadCalls& calls, Frame& frame) {
  std::lock_guard<CallsLock> guard(calls.lock);
  const int64_t now = wallNs();
  frame.ownWallNs += std::max<int64_t>(0, now - calls.markNs);
  calls.markNs = now;
  calls.top = frame.outer;
  pend(calls, frame);
  frame.ownWallNs = 0;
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
    own->read = false;
    own->clocksGeneration = 0;  // its clocks read the parent's thread: made anew as its next call begins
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
  // the engines go: the calls meanwhile run without a limit. A driven
  // watchdog has none: its driver looks.
  if (drivenClocks.load(std::memory_order_acquire) == nullptr) {
    Thread thread;
    dog.threadStarted = thread.start(watchCalls, nullptr, true);
    if (dog.threadStarted)
      dog.thread.assign(thread);
  }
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
  // threads do meanwhile is no call's. The accounts go, and with them (the
  // thread has ended) the references they kept.
  std::vector<asIScriptFunction*> kept;
  {
    std::lock_guard<std::mutex> guard(dog.lock);
    for (ThreadCalls* calls = dog.first; calls != nullptr; calls = calls->next) {
      std::lock_guard<CallsLock> held(calls->lock);
      calls->read = false;
      forgetPending(*calls);
      keepAccountsOf(*calls);
    }
    kept.assign(dog.kept.begin(), dog.kept.end());
    dog.kept.clear();
  }
  for (asIScriptFunction* function : kept)
    function->Release();
  std::lock_guard<std::mutex> guard(dog.stoppedLock);
  for (const StoppedFunction& entry : dog.stopped)
    entry.function->Release();
  dog.stopped.clear();
  dog.anyStopped.store(false, std::memory_order_release);
}

void driveScriptCallWatchdog(ScriptCallClocks* clocks) {
  stopScriptCallWatchdog();
  drivenClocks.store(clocks, std::memory_order_release);
  clocksGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void lookAtScriptCalls() {
  Watchdog& dog = watchdog();
  std::lock_guard<std::mutex> guard(dog.lock);
  if (dog.running.load(std::memory_order_acquire) && drivenClocks.load(std::memory_order_acquire) != nullptr)
    takeLook();
}

bool scriptFunctionStopped(const asIScriptFunction* function) { return isStopped(function); }

ScriptCallEnd callScript(asIScriptContext* context, ScriptTimeOuts timeOuts, unsigned limitMs) {
  if (context == nullptr)
    return ScriptCallEnd::Failed;
  Watchdog& dog = watchdog();
  asIScriptFunction* function = context->GetFunction(0);
  // A stopped function is not run again; a caller that answers its own
  // time-outs hears of it as of one. A function whose calls together used
  // up its time between two calls, none of them running as it was
  // stopped, is named by the first call refused.
  if (dog.anyStopped.load(std::memory_order_acquire) && isStopped(function)) {
    endUnfinished(context);
    if (timeOuts == ScriptTimeOuts::StopFunction) {
      StopReason reason = StopReason::OneCall;
      int64_t limitNs = limitNsOf(limitMs);
      if (takeStopLine(function, reason, limitNs))
        logStopped(function, reason, limitNs);
      return ScriptCallEnd::Stopped;
    }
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
  frame.object = context->GetThisPointer(0);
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
