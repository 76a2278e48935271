// Script calls under the time limit: a call that never returns is aborted
// (soon after it used the limit of its own thread's time) and told apart
// from one that failed, the context serves again afterwards, a stuck
// function is named once and never called again, short calls that together
// use the limit within two limits of wall time stop their function (and
// calls further apart do not), the line says whether one call or the calls
// together used the limit, a stopped function is aborted on every
// thread at once, the limit reaches the innermost running script whatever
// nests it and blames no script for time it spent waiting on other threads,
// code the library runs by itself (destructors, global initialisers) is
// timed too and a stopped destructor costs one limit however many objects
// run it, an abort that comes too late for its call does not reach the next
// one, the operator's quit is never taken for a time-out, and destructors
// that start while the quit stands are aborted at once.
#include "script/script_call.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "platform/thread.h"
#include "platform/wait_clock.h"
#include "script/script_abort.h"
#include "script_test_support.h"

// Outcomes print by name in failed expectations.
inline void PrintTo(ScriptCallEnd end, std::ostream* out) {
  static const char* const kNames[] = {"Finished", "Failed", "TimedOut", "Stopped"};
  *out << kNames[static_cast<int>(end)];
}

namespace script_call_test {

using namespace AngelScript;
using scripttest::buildModule;

namespace {

const char kCode[] = R"(
int calls = 0;
void spin() { while (true) {} }
void deep() { for (;;) { for (int i = 0; i < 1000; ++i) ++calls; } }
void quick() { ++calls; }
void fail() { int zero = 0; zero = 1 / zero; }
void idle() { for (int i = 0; i < 3; ++i) { rest(); ++calls; } }
void countThenSpin() { ++calls; while (true) {} }
void nestSpin() { nest(0); ++calls; }
void nestSpinHere() { nestHere(0); ++calls; }
void nestQuickForEver() { while (true) nest(1); }
void waitOnOthers() { waitFiveLimits(); ++calls; }
class Stuck { ~Stuck() { while (true) {} } }
Stuck@ makeStuck() { return Stuck(); }
void shortBurn(int thousandths) { burn(thousandths); ++calls; }
void standBy(int thousandths) { restFor(thousandths); }
void mostlyStuck(int thousandths, bool spin) { burn(thousandths); if (spin) { while (true) {} } }
void standByThenStopWatchdog(int thousandths) { restFor(thousandths); stopWatchdog(); }
)";

// The functions the natives below call, by number.
const char* const kNested[] = {"void spin()", "void quick()"};

asIScriptModule* timedModule = nullptr;
// How each nested call ended, in order.
std::vector<ScriptCallEnd> nestedEnds;

// Sleeps a second: a call waiting that long has used no processor time.
void rest() { plat::sleepMs(1000); }

// Runs a function of the module on a context of its own, as a native that
// calls a hook does.
void nest(int which) {
  asIScriptContext* context = createScriptContext(serverScriptEngine);
  context->Prepare(timedModule->GetFunctionByDecl(kNested[which]));
  nestedEnds.push_back(callScript(context));
  context->Release();
}

// Runs a function of the module nested in the calling script's context.
void nestHere(int which) {
  asIScriptContext* context = asGetActiveContext();
  ASSERT_EQ(context->PushState(), asSUCCESS);
  context->Prepare(timedModule->GetFunctionByDecl(kNested[which]));
  nestedEnds.push_back(callScript(context));
  context->PopState();
}

// Spins for five limits of processor time, as a thread does that waits for
// a lock another thread holds.
void waitFiveLimits() {
  const plat::WaitingScope waiting;
  const int64_t until = plat::threadProcessorNs() + 5 * static_cast<int64_t>(scriptCallTimeLimitMs.load()) * 1000000;
  while (plat::threadProcessorNs() < until) {
  }
}

int64_t limitNs() { return static_cast<int64_t>(scriptCallTimeLimitMs.load()) * 1000000; }

// Spins for `thousandths` thousandths of the limit of the calling thread's
// processor time.
void burn(int thousandths) {
  const int64_t until = plat::threadProcessorNs() + limitNs() * thousandths / 1000;
  while (plat::threadProcessorNs() < until) {
  }
}

// Sleeps for `thousandths` thousandths of the limit: a call that waits so
// uses no processor time.
void restFor(int thousandths) {
  if (thousandths > 0)
    plat::sleepMs(static_cast<unsigned>(static_cast<int64_t>(scriptCallTimeLimitMs.load()) * thousandths / 1000));
}

// Calls `declaration` (a function of the module that takes an int) with
// `argument` on `context`, as the game calls a hook, and ends the call.
ScriptCallEnd callWith(asIScriptContext* context, const char* declaration, int argument) {
  context->Prepare(timedModule->GetFunctionByDecl(declaration));
  context->SetArgDWord(0, static_cast<asDWORD>(argument));
  const ScriptCallEnd end = callScript(context);
  endScriptCall(context);
  return end;
}

// The processor time the thread of `thread` has used.
int64_t processorNsOf(std::thread& thread) {
  clockid_t clock{};
  timespec now{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0)
    return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Stands by while a test runs calls that should be stopped: a script still
// running after a minute is aborted (so that a fault fails the test instead
// of hanging it), and rescued() tells.
class Rescuer {
 public:
  Rescuer()
      : thread_([this] {
          for (int waited = 0; waited < 60000 && !done_; ++waited)
            plat::sleepMs(1);
          while (!done_) {
            rescued_ = true;
            abortRunningScripts();
            plat::sleepMs(10);
          }
        }) {}
  ~Rescuer() { stop(); }
  Rescuer(const Rescuer&) = delete;
  Rescuer& operator=(const Rescuer&) = delete;

  bool rescued() {
    stop();
    return rescued_;
  }

 private:
  void stop() {
    done_ = true;
    if (thread_.joinable())
      thread_.join();
  }

  std::atomic<bool> done_{false};
  std::atomic<bool> rescued_{false};
  std::thread thread_;
};

// The threads of the process.
std::set<long> threadIds() {
  std::set<long> ids;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      char* end = nullptr;
      const long id = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0')
        ids.insert(id);
    }
    closedir(tasks);
  }
  return ids;
}

// Starts the watchdog afresh and tells how long its thread has waited for
// a processor since: a watchdog kept waiting on a busy machine looks late,
// and then counts the time it missed all at once. A test that counts on
// the watchdog's looks asks it before it blames the code.
class WatchdogWaits {
 public:
  WatchdogWaits() {
    stopScriptCallWatchdog();
    const std::set<long> before = threadIds();
    startScriptCallWatchdog();
    for (const long id : threadIds()) {
      if (before.count(id) == 0)
        stats_ = "/proc/self/task/" + std::to_string(id) + "/schedstat";
    }
    start_ = queuedNs();
  }

  // As long as the test could run when the system does not tell.
  int64_t waitedNs() const {
    const int64_t now = queuedNs();
    return start_ < 0 || now < 0 ? std::numeric_limits<int64_t>::max() : now - start_;
  }

 private:
  // The thread's time on a run queue so far (the second figure), or -1.
  int64_t queuedNs() const {
    std::ifstream stats(stats_);
    long long running = 0;
    long long queued = 0;
    if (stats_.empty() || !(stats >> running >> queued))
      return -1;
    return queued;
  }

  std::string stats_;
  int64_t start_ = -1;
};

// The lines of `log` that hold `text`.
std::vector<std::string> linesWith(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos)
      end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find(text) != std::string::npos)
      lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The lines of `log` that say a call did not return in time.
std::vector<std::string> timeOutLines(const std::string& log) { return linesWith(log, "did not return"); }

class ScriptCallTest : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    serverScriptEngine->RegisterGlobalFunction("void rest()", asFUNCTION(rest), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void nest(int)", asFUNCTION(nest), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void nestHere(int)", asFUNCTION(nestHere), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void waitFiveLimits()", asFUNCTION(waitFiveLimits), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void burn(int)", asFUNCTION(burn), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void restFor(int)", asFUNCTION(restFor), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void stopWatchdog()", asFUNCTION(stopScriptCallWatchdog),
                                               asCALL_CDECL);
    module_ = buildModule(serverScriptEngine, "timed", kCode);
    ASSERT_NE(module_, nullptr);
    timedModule = module_;
    nestedEnds.clear();
    context_ = createScriptContext(serverScriptEngine);
    saved_ = scriptCallTimeLimitMs;
    scriptCallTimeLimitMs = 200;
  }
  void TearDown() override {
    scriptCallTimeLimitMs = saved_;
    context_->Release();
    timedModule = nullptr;
    ScriptTest::TearDown();
  }

  void prepare(const char* declaration) {
    ASSERT_EQ(context_->Prepare(module_->GetFunctionByDecl(declaration)), asSUCCESS) << declaration;
  }

  ScriptCallEnd call(const char* declaration, ScriptTimeOuts timeOuts = ScriptTimeOuts::StopFunction) {
    prepare(declaration);
    return callScript(context_, timeOuts);
  }

  int calls() { return *static_cast<int*>(module_->GetAddressOfGlobalVar(module_->GetGlobalVarIndexByName("calls"))); }

  // `count` objects whose destructors never return, each held by one
  // reference of the test's; fewer when one could not be made (a failure).
  std::vector<asIScriptObject*> makeStuckObjects(int count) {
    std::vector<asIScriptObject*> objects;
    for (int i = 0; i < count; ++i) {
      if (call("Stuck@ makeStuck()") != ScriptCallEnd::Finished) {
        ADD_FAILURE() << "makeStuck() did not finish";
        break;
      }
      auto* stuck = static_cast<asIScriptObject*>(context_->GetReturnObject());
      if (stuck == nullptr) {
        ADD_FAILURE() << "makeStuck() gave no object";
        break;
      }
      stuck->AddRef();
      objects.push_back(stuck);
      endScriptCall(context_);
    }
    return objects;
  }

  asIScriptModule* module_ = nullptr;
  asIScriptContext* context_ = nullptr;
  unsigned saved_ = 0;
};

// Each outcome, and the context prepared again after each (a quick call on
// it then finishes). The limit counts processor time: a call that waits
// longer is no stuck script. A call that did not finish leaves its context
// unprepared.
TEST_F(ScriptCallTest, EachCallEndsAsItShould) {
  const struct {
    const char* declaration;
    ScriptCallEnd end;
    int state;
  } cases[] = {
      {"void quick()", ScriptCallEnd::Finished, asEXECUTION_FINISHED},
      {"void spin()", ScriptCallEnd::TimedOut, asEXECUTION_UNINITIALIZED},
      {"void deep()", ScriptCallEnd::TimedOut, asEXECUTION_UNINITIALIZED},
      {"void fail()", ScriptCallEnd::Failed, asEXECUTION_UNINITIALIZED},
      // Fifteen limits long, but not on the processor.
      {"void idle()", ScriptCallEnd::Finished, asEXECUTION_FINISHED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declaration);
    LogCapture log;  // the exception report
    Rescuer rescuer;
    const int64_t before = plat::threadProcessorNs();
    EXPECT_EQ(call(c.declaration, ScriptTimeOuts::ToCaller), c.end);
    // The limit counts the script's own thread's time: a stuck call is
    // stopped soon after it used the limit (the watchdog looks ten times a
    // limit), not whenever some other clock gets there.
    if (c.end == ScriptCallEnd::TimedOut) {
      EXPECT_LT(plat::threadProcessorNs() - before, 5 * limitNs());
    }
    EXPECT_FALSE(rescuer.rescued());
    EXPECT_EQ(context_->GetState(), c.state);
    endScriptCall(context_);
    EXPECT_EQ(call("void quick()"), ScriptCallEnd::Finished);
    endScriptCall(context_);
    // The caller answers its time-outs: no line here.
    EXPECT_TRUE(timeOutLines(log.take()).empty());
  }
  EXPECT_EQ(scriptCallTimeLimitText(), "0.2 seconds");
}

// A function that used up its time is named once, with its script file, and
// not run again (its arguments let go with the context's call); others run
// on. It is forgotten with the engines' watchdog.
TEST_F(ScriptCallTest, AStuckFunctionIsNamedOnceAndNotCalledAgain) {
  Rescuer rescuer;
  LogCapture log;
  EXPECT_EQ(call("void countThenSpin()"), ScriptCallEnd::TimedOut);
  EXPECT_EQ(timeOutLines(log.take()),
            std::vector<std::string>{"Script function 'void countThenSpin()' of module 'timed' (timed.as) did not return "
                                     "within 0.2 seconds and was stopped; it is not called again in this game"});
  EXPECT_TRUE(scriptFunctionStopped(module_->GetFunctionByDecl("void countThenSpin()")));
  for (int again = 0; again < 3; ++again) {
    EXPECT_EQ(call("void countThenSpin()"), ScriptCallEnd::Stopped);
    EXPECT_EQ(context_->GetState(), asEXECUTION_UNINITIALIZED);
  }
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(call("void quick()"), ScriptCallEnd::Finished);
  endScriptCall(context_);
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(log.take(), "");

  stopScriptCallWatchdog();
  EXPECT_FALSE(scriptFunctionStopped(module_->GetFunctionByDecl("void countThenSpin()")));
  EXPECT_EQ(call("void countThenSpin()"), ScriptCallEnd::TimedOut);
  EXPECT_EQ(calls(), 3);
  EXPECT_FALSE(rescuer.rescued());
}

// The limit strikes the innermost script that is running, whether a native
// nests it on a context of its own or on the caller's (pushed state), and
// the script around it finishes, unblamed; a script that loops over quick
// nested calls is the one stopped. One line each time, naming the right
// function.
TEST_F(ScriptCallTest, TheLimitStrikesTheInnermostRunningScript) {
  const struct {
    const char* outer;
    ScriptCallEnd outerEnd;
    ScriptCallEnd firstNestedEnd;
    const char* stopped;
  } cases[] = {
      {"void nestSpin()", ScriptCallEnd::Finished, ScriptCallEnd::TimedOut, "void spin()"},
      {"void nestSpinHere()", ScriptCallEnd::Finished, ScriptCallEnd::TimedOut, "void spin()"},
      {"void nestQuickForEver()", ScriptCallEnd::TimedOut, ScriptCallEnd::Finished, "void nestQuickForEver()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outer);
    nestedEnds.clear();
    Rescuer rescuer;
    LogCapture log;
    const int before = calls();
    EXPECT_EQ(call(c.outer), c.outerEnd);
    endScriptCall(context_);
    EXPECT_FALSE(rescuer.rescued());
    ASSERT_FALSE(nestedEnds.empty());
    EXPECT_EQ(nestedEnds.front(), c.firstNestedEnd);
    const std::vector<std::string> lines = timeOutLines(log.take());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find(std::string("Script function '") + c.stopped + "'"), 0u) << lines[0];
    if (c.outerEnd == ScriptCallEnd::Finished) {
      EXPECT_GT(calls(), before);  // the outer script went on after its nested call
    }
    stopScriptCallWatchdog();  // the next row may stop the same function
  }
}

// A call whose thread spins for five limits waiting on other threads (a
// lock another thread holds) has not used its time.
TEST_F(ScriptCallTest, TimeSpentWaitingOnOtherThreadsIsNobodys) {
  Rescuer rescuer;
  LogCapture log;
  EXPECT_EQ(call("void waitOnOthers()"), ScriptCallEnd::Finished);
  endScriptCall(context_);
  EXPECT_EQ(calls(), 1);
  EXPECT_TRUE(timeOutLines(log.take()).empty());
  EXPECT_FALSE(rescuer.rescued());
}

// A watchdog started anew (as it is when the engines are made again)
// charges a call only with what its thread used from then on: a thread that
// was in a call at the last look of the watchdog before, and then worked two
// limits outside any script, has none of that put on the call the new
// watchdog finds it in.
TEST_F(ScriptCallTest, AWatchdogStartedAnewCountsOnlyWhatCameAfter) {
  Rescuer rescuer;
  LogCapture log;
  prepare("void standByThenStopWatchdog(int)");
  context_->SetArgDWord(0, 300);
  EXPECT_EQ(callScript(context_), ScriptCallEnd::Finished);
  endScriptCall(context_);
  burn(2000);
  // Twice: what the first was charged with stays in its function's window.
  for (int twice = 0; twice < 2; ++twice) {
    prepare("void standBy(int)");
    context_->SetArgDWord(0, 300);
    EXPECT_EQ(callScript(context_), ScriptCallEnd::Finished);
    endScriptCall(context_);
  }
  EXPECT_TRUE(linesWith(log.take(), "standBy").empty());
  EXPECT_FALSE(rescuer.rescued());
}

// A destructor the library runs by itself, as the last handle goes outside
// any script call, is timed as a call: stopped, and named.
TEST_F(ScriptCallTest, CodeTheLibraryRunsByItselfIsTimed) {
  Rescuer rescuer;
  LogCapture log;
  ASSERT_EQ(call("Stuck@ makeStuck()"), ScriptCallEnd::Finished);
  auto* stuck = static_cast<asIScriptObject*>(context_->GetReturnObject());
  ASSERT_NE(stuck, nullptr);
  stuck->AddRef();
  endScriptCall(context_);
  stuck->Release();  // the destructor runs here, on a context the library asks for
  EXPECT_FALSE(rescuer.rescued());
  const std::vector<std::string> lines = timeOutLines(log.take());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Stuck::~Stuck()"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("run by the script library"), std::string::npos) << lines[0];
}

// Calls of a function each well under the limit that together use it up
// within the window (two limits), on one thread or on two at once, stop the
// function: one line says so, and no call of it runs any more. That holds
// for calls far shorter than the watchdog's time between two looks too (a
// quarter of a second with the default limit, longer than most hooks).
TEST_F(ScriptCallTest, ShortCallsThatTogetherUseTheLimitAreStopped) {
  const std::string line = "Script function 'void shortBurn(int)' of module 'timed' (timed.as) used 0.2 seconds "
                           "of processor time in its calls within 0.4 seconds and was stopped; it is not called "
                           "again in this game";
  const struct {
    int threads;
    int thousandths;  // each call's processor time, in thousandths of the limit
  } cases[] = {
      {1, 250}, {2, 250},
      // A quarter of the time between two looks.
      {1, 25}, {2, 25},
  };
  bool starved = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, calls of " + std::to_string(c.thousandths) +
                 " thousandths of the limit");
    // Ten limits of processor time on each thread.
    const int rounds = 10000 / c.thousandths;
    Rescuer rescuer;
    LogCapture log;
    std::atomic<int> finished{0};
    std::atomic<int64_t> processor{0};
    std::vector<std::thread> runners;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < c.threads; ++t) {
      runners.emplace_back([&c, rounds, &finished, &processor] {
        asIScriptContext* context = createScriptContext(serverScriptEngine);
        const int64_t before = plat::threadProcessorNs();
        for (int round = 0; round < rounds; ++round) {
          if (callWith(context, "void shortBurn(int)", c.thousandths) != ScriptCallEnd::Finished)
            break;
          ++finished;
        }
        processor += plat::threadProcessorNs() - before;
        context->Release();
        asThreadCleanup();
      });
    }
    for (std::thread& runner : runners)
      runner.join();
    EXPECT_FALSE(rescuer.rescued());
    const bool stopped = scriptFunctionStopped(module_->GetFunctionByDecl("void shortBurn(int)"));
    if (!stopped) {
      // The window is wall time: threads that got less than three quarters
      // of their processors all along never used the limit within it.
      const double wallNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      if (static_cast<double>(processor.load()) < 0.75 * wallNs * c.threads) {
        starved = true;
        stopScriptCallWatchdog();
        continue;
      }
    }
    EXPECT_TRUE(stopped) << finished << " calls finished";
    EXPECT_LT(finished, rounds * c.threads);
    const std::string logged = log.take();
    EXPECT_EQ(linesWith(logged, "was stopped"), std::vector<std::string>{line});
    EXPECT_TRUE(timeOutLines(logged).empty());
    stopScriptCallWatchdog();
  }
  if (starved)
    GTEST_SKIP() << "the test's threads were starved of processor time";
}

// Only the calls of the last two limits of wall time count together:
// bursts of short calls, each under the limit, stop their function when
// they come close together, and never when they come further apart than
// the window, however many there are. Each thread stands by in a call of
// another function between its bursts, so that the watchdog counts each
// burst whole and to its own time.
TEST_F(ScriptCallTest, OnlyCallsWithinTheWindowCountTogether) {
  const struct {
    int threads;
    int bursts;
    int burst;  // each thread's processor time in a burst, in thousandths of the limit
    int gap;    // the wait between a thread's bursts, in thousandths of the limit
    bool stopped;
  } cases[] = {
      // Nine tenths of the limit in each burst, a third of a limit apart.
      {2, 2, 450, 300, true},
      // Just over two limits apart: no window holds both (one of three
      // limits would).
      {2, 2, 450, 2200, false},
      // Three limits apart: the calls of long ago have left the window.
      {1, 4, 600, 3000, false},
  };
  const std::string line = "Script function 'void shortBurn(int)' of module 'timed' (timed.as) used 0.2 seconds of "
                           "processor time in its calls within 0.4 seconds and was stopped; it is not called again "
                           "in this game";
  bool starved = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.bursts) + " bursts of " +
                 std::to_string(c.burst) + " thousandths of the limit, " + std::to_string(c.gap) + " apart");
    const WatchdogWaits watchdog;
    Rescuer rescuer;
    LogCapture log;
    std::atomic<int> ready{0};
    // Bursts spread out by a busy machine may never meet in the window, nor
    // be counted by a watchdog that could not look: a burst that got less
    // than four fifths of its thread's processor, a wait that overslept by
    // a tenth of the limit, or a watchdog that waited a quarter of it.
    std::atomic<bool> spread{false};
    // A watchdog that may not have looked at all while a thread stood by
    // between its bursts, and so counted both bursts at once: one that
    // waited a whole limit for a processor.
    bool held = false;
    std::vector<std::thread> runners;
    for (int t = 0; t < c.threads; ++t) {
      runners.emplace_back([&c, &ready, &spread] {
        asIScriptContext* context = createScriptContext(serverScriptEngine);
        ++ready;
        while (ready < c.threads)
          std::this_thread::yield();
        const int64_t callNs = limitNs() * 25 / 1000;
        const int64_t burstNs = limitNs() * c.burst / 1000;
        bool going = true;
        for (int b = 0; b < c.bursts && going; ++b) {
          const int wait = b == 0 ? 150 : c.gap;
          const auto waitStart = std::chrono::steady_clock::now();
          going = callWith(context, "void standBy(int)", wait) == ScriptCallEnd::Finished;
          const auto burstStart = std::chrono::steady_clock::now();
          const double overslept = std::chrono::duration<double, std::nano>(burstStart - waitStart).count() -
                                   static_cast<double>(limitNs() * wait / 1000);
          // Never over the burst's time, so that two bursts of two threads
          // stay under the limit.
          const int64_t before = plat::threadProcessorNs();
          while (going && plat::threadProcessorNs() - before + callNs <= burstNs)
            going = callWith(context, "void shortBurn(int)", 25) == ScriptCallEnd::Finished;
          const double used = static_cast<double>(plat::threadProcessorNs() - before);
          const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - burstStart)
                                  .count();
          if (used < 0.8 * wall || overslept > 0.1 * static_cast<double>(limitNs()))
            spread = true;
        }
        context->Release();
        asThreadCleanup();
      });
    }
    for (std::thread& runner : runners)
      runner.join();
    EXPECT_FALSE(rescuer.rescued());
    const bool stopped = scriptFunctionStopped(module_->GetFunctionByDecl("void shortBurn(int)"));
    const int64_t watchdogWaited = watchdog.waitedNs();
    if (watchdogWaited > limitNs() / 4)
      spread = true;
    held = watchdogWaited > limitNs();
    if (stopped != c.stopped && (c.stopped ? spread.load() : held)) {
      starved = true;
      stopScriptCallWatchdog();
      continue;
    }
    EXPECT_EQ(stopped, c.stopped);
    EXPECT_EQ(linesWith(log.take(), "was stopped"),
              c.stopped ? std::vector<std::string>{line} : std::vector<std::string>{});
    stopScriptCallWatchdog();
  }
  if (starved)
    GTEST_SKIP() << "the test's threads were starved of processor time";
}

// A call that never returns, made after quick calls of the same function
// within the window, stops its function; the line (and what the caller is
// told) says that the call did not return when it used the larger part of
// the function's time itself, and that the calls together used the limit
// when the quick ones did. A call of another function first takes whatever
// time the watchdog, started afresh, finds the thread used before.
TEST_F(ScriptCallTest, TheLineSaysWhetherOneCallOrTheCallsTogetherUsedTheLimit) {
  const std::string function = "void mostlyStuck(int, bool)";
  const struct {
    int earlier;    // quick calls before the stuck one, each a twentieth of the limit
    bool together;  // they used the larger part of the limit
  } cases[] = {{0, false}, {8, false}, {16, true}};
  bool starved = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.earlier) + " quick calls first");
    Rescuer rescuer;
    LogCapture log;
    ASSERT_EQ(callWith(context_, "void standBy(int)", 250), ScriptCallEnd::Finished);
    for (int i = 0; i < c.earlier; ++i) {
      prepare(function.c_str());
      context_->SetArgDWord(0, 50);
      context_->SetArgByte(1, 0);
      ASSERT_EQ(callScript(context_), ScriptCallEnd::Finished);
      endScriptCall(context_);
    }
    prepare(function.c_str());
    context_->SetArgDWord(0, 0);
    context_->SetArgByte(1, 1);
    const int64_t before = plat::threadProcessorNs();
    EXPECT_EQ(callScript(context_), ScriptCallEnd::TimedOut);
    const int64_t stuckUsed = plat::threadProcessorNs() - before;
    EXPECT_FALSE(rescuer.rescued());
    const std::string wanted =
        "Script function '" + function + "' of module 'timed' (timed.as) " +
        (c.together ? "used 0.2 seconds of processor time in its calls within 0.4 seconds"
                    : "did not return within 0.2 seconds") +
        " and was stopped; it is not called again in this game";
    const std::string timeOut =
        c.together ? "used 0.2 seconds of processor time in its calls of " + function + " within 0.4 seconds"
                   : "did not return from " + function + " within 0.2 seconds";
    const std::vector<std::string> lines = linesWith(log.take(), "was stopped");
    // A stuck call that ran on to its own limit means the watchdog never
    // saw the quick calls' time together with its own: a busy machine
    // spread them out of the window, or kept the watchdog from looking
    // while they ran (how short calls are counted is tested above).
    if (lines != std::vector<std::string>{wanted} && c.together && stuckUsed > limitNs() * 7 / 10) {
      starved = true;
      stopScriptCallWatchdog();
      continue;
    }
    EXPECT_EQ(lines, std::vector<std::string>{wanted});
    EXPECT_EQ(scriptTimeOutText(function), timeOut);
    stopScriptCallWatchdog();
  }
  if (starved)
    GTEST_SKIP() << "the test's thread was starved of processor time";
}

// A function stopped by its call on one thread is aborted at once where it
// runs on another (which has a limit of its own far longer), with one line.
TEST_F(ScriptCallTest, AStoppedFunctionIsAbortedOnEveryThreadAtOnce) {
  scriptCallTimeLimitMs = 2000;
  Rescuer rescuer;
  LogCapture log;
  std::atomic<int> longEnd{-1};
  std::atomic<int64_t> longProcessor{0};
  std::thread longCall([this, &longEnd, &longProcessor] {
    asIScriptContext* context = createScriptContext(serverScriptEngine);
    context->Prepare(module_->GetFunctionByDecl("void spin()"));
    const int64_t before = plat::threadProcessorNs();
    longEnd = static_cast<int>(callScript(context));
    longProcessor = plat::threadProcessorNs() - before;
    context->Release();
    asThreadCleanup();
  });
  // The long call runs before the short one begins.
  while (processorNsOf(longCall) < 20000000 && longEnd < 0)
    plat::sleepMs(1);
  prepare("void spin()");
  EXPECT_EQ(callScript(context_, ScriptTimeOuts::StopFunction, 100), ScriptCallEnd::TimedOut);
  longCall.join();
  EXPECT_FALSE(rescuer.rescued());
  EXPECT_EQ(longEnd, static_cast<int>(ScriptCallEnd::TimedOut));
  // Far from its own two seconds.
  EXPECT_LT(longProcessor, 1200000000);
  const std::vector<std::string> lines = timeOutLines(log.take());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("Script function 'void spin()' of module 'timed' (timed.as) did not return within 0.1 "
                          "seconds and was stopped"),
            0u)
      << lines[0];
}

// Many objects whose destructors never return, let go outside any script
// call: the first run of the destructor is stopped at the limit and named,
// each later run is stopped as it starts, so that together they cost one
// limit (a hundred later runs each cut short only at the watchdog's next
// look would cost several).
TEST_F(ScriptCallTest, LoopingDestructorsCostOneStall) {
  constexpr int kObjects = 100;
  const WatchdogWaits watchdog;
  Rescuer rescuer;
  LogCapture log;
  std::vector<asIScriptObject*> objects = makeStuckObjects(kObjects);
  ASSERT_EQ(objects.size(), static_cast<size_t>(kObjects));
  const int64_t before = plat::threadProcessorNs();
  objects.front()->Release();
  const int64_t first = plat::threadProcessorNs() - before;
  for (size_t i = 1; i < objects.size(); ++i)
    objects[i]->Release();
  const int64_t later = plat::threadProcessorNs() - before - first;
  EXPECT_FALSE(rescuer.rescued());
  // Stopped on the thread itself, whenever the watchdog looks.
  EXPECT_LT(later, limitNs());
  const std::vector<std::string> lines = timeOutLines(log.take());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Script function 'Stuck::~Stuck()' of module 'timed' (timed.as), run by the script library, did not "
            "return within 0.2 seconds and was stopped; each later run of it is stopped at once");
  // The first run lasts until the watchdog's look after it used the limit.
  if (first + later >= 3 * limitNs() && watchdog.waitedNs() > limitNs() / 2)
    GTEST_SKIP() << "a busy machine may have kept the watchdog from looking";
  EXPECT_LT(first + later, 3 * limitNs());
}

// The global variables' initialisers run as the module is built, before
// any call was timed: one that never returns is stopped and named, and the
// build fails; the library's report names the variable.
TEST_F(ScriptCallTest, InitialisersOfGlobalVariablesAreTimed) {
  const struct {
    const char* code;
    int result;
    const char* line;
  } cases[] = {
      {"int first = 1;\nint second = spinForEver();\nint spinForEver() { while (true) {} return 0; }\n",
       asINIT_GLOBAL_VARS_FAILED,
       "Script module 'initialised': the initialiser of a global variable (initialised.as, line 2) did not "
       "return within 0.2 seconds and was stopped in 'int spinForEver()'; the module is not used"},
      {"int first = 1;\nint second = count();\nint count() { int n = 0; for (int i = 0; i < 1000; ++i) ++n; "
       "return n; }\n",
       0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // As at start-up: no call was timed yet.
    stopScriptCallWatchdog();
    Rescuer rescuer;
    LogCapture log;
    asIScriptModule* module = serverScriptEngine->GetModule("initialised", asGM_ALWAYS_CREATE);
    module->AddScriptSection("initialised.as", c.code, std::strlen(c.code));
    EXPECT_EQ(buildScriptModule(module), c.result);
    EXPECT_FALSE(rescuer.rescued());
    const std::string logged = log.take();
    const std::vector<std::string> lines = timeOutLines(logged);
    if (c.line == nullptr) {
      EXPECT_EQ(logged, "");
      continue;
    }
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
    EXPECT_NE(logged.find("Failed to initialize global variable 'second'"), std::string::npos) << logged;
  }
}

// Calls on several threads at once, each on its own context: each stuck one
// is stopped, the others finish.
TEST_F(ScriptCallTest, StuckCallsOnSeveralThreadsAreEachStopped) {
  constexpr int kThreads = 4;
  Rescuer rescuer;
  std::atomic<int> ends[kThreads];
  std::thread runners[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    ends[t] = -1;
    runners[t] = std::thread([this, t, &ends] {
      asIScriptContext* context = createScriptContext(serverScriptEngine);
      context->Prepare(module_->GetFunctionByDecl(t % 2 == 0 ? "void spin()" : "void quick()"));
      ends[t] = static_cast<int>(callScript(context, ScriptTimeOuts::ToCaller));
      context->Release();
      asThreadCleanup();
    });
  }
  for (std::thread& runner : runners)
    runner.join();
  EXPECT_FALSE(rescuer.rescued());
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(ends[t], static_cast<int>(t % 2 == 0 ? ScriptCallEnd::TimedOut : ScriptCallEnd::Finished)) << t;
}

// An abort that reaches a call just after it finished (the watchdog's
// strike in the last moment) is cleared by ending the call, so that the
// next call on the context is not cut short.
TEST_F(ScriptCallTest, AnAbortAfterTheCallDoesNotReachTheNext) {
  ASSERT_EQ(call("void quick()"), ScriptCallEnd::Finished);
  context_->Abort();
  endScriptCall(context_);
  EXPECT_EQ(call("void quick()"), ScriptCallEnd::Finished);
  endScriptCall(context_);
}

// While the operator's quit request stands the limit strikes nothing: the
// quit's own abort ends the call, as a failed call.
TEST_F(ScriptCallTest, AnAbortForTheQuitIsNoTimeOut) {
  plat::clearTerminationRequest();
  plat::requestTermination();
  prepare("void spin()");
  std::atomic<bool> done{false};
  std::atomic<int> end{-1};
  std::thread runner([this, &done, &end] {
    end = static_cast<int>(callScript(context_));
    asThreadCleanup();
    done = true;
  });
  // Five limits long the call runs on, then the quit stops it.
  plat::sleepMs(5 * scriptCallTimeLimitMs);
  EXPECT_FALSE(done);
  for (int round = 0; round < 60000 && !done; ++round) {
    abortRunningScripts();
    plat::sleepMs(1);
  }
  plat::clearTerminationRequest();
  if (!done) {
    runner.detach();
    FAIL() << "the call was not stopped";
  }
  runner.join();
  EXPECT_EQ(end, static_cast<int>(ScriptCallEnd::Failed));
  EXPECT_FALSE(scriptFunctionStopped(module_->GetFunctionByDecl("void spin()")));
}

// While the quit aborts the running scripts, a destructor the library starts
// by itself is aborted as it starts, as calls are timed or after the
// watchdog has ended (the engines' last steps): many objects that loop in
// their destructors hold the quit for no round each. None is a time-out.
TEST_F(ScriptCallTest, DestructorsStartedDuringTheQuitAreAbortedAtOnce) {
  constexpr int kObjects = 10;
  for (const bool watchdogEnded : {false, true}) {
    SCOPED_TRACE(watchdogEnded ? "watchdog ended" : "watchdog running");
    LogCapture log;
    std::vector<asIScriptObject*> objects = makeStuckObjects(kObjects);
    ASSERT_EQ(objects.size(), static_cast<size_t>(kObjects));
    if (watchdogEnded)
      stopScriptCallWatchdog();
    plat::clearTerminationRequest();
    plat::requestTermination();
    abortStartingLibraryScripts(true);
    std::atomic<bool> done{false};
    std::thread releaser([&objects, &done] {
      for (asIScriptObject* stuck : objects)
        stuck->Release();
      asThreadCleanup();
      done = true;
    });
    // Bounded: destructors left running are aborted one at a time, so that
    // the fault fails the test instead of hanging it.
    for (int waited = 0; waited < 10000 && !done; ++waited)
      plat::sleepMs(1);
    const bool abortedAtOnce = done;
    while (!done) {
      abortRunningScripts();
      plat::sleepMs(1);
    }
    releaser.join();
    abortStartingLibraryScripts(false);
    plat::clearTerminationRequest();
    EXPECT_TRUE(abortedAtOnce) << "a destructor started during the quit ran on";
    EXPECT_TRUE(timeOutLines(log.take()).empty());
  }
}

// The limit the environment gives: a whole number of milliseconds from 1 to
// an hour, anything else the default.
TEST(ScriptCallLimitTest, TheEnvironmentGivesAWholeNumberOfMilliseconds) {
  const struct {
    const char* text;
    unsigned limit;
  } cases[] = {
      {nullptr, kScriptCallTimeLimitMs}, {"", kScriptCallTimeLimitMs},        {"0", kScriptCallTimeLimitMs},
      {"250", 250},                      {"1", 1},                            {"3600000", 3600000},
      {"3600001", kScriptCallTimeLimitMs}, {"-5", kScriptCallTimeLimitMs},    {"12x", kScriptCallTimeLimitMs},
      {"abc", kScriptCallTimeLimitMs},   {" 300", kScriptCallTimeLimitMs},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scriptCallLimitFromText(c.text), c.limit) << (c.text != nullptr ? c.text : "(unset)");
}

}  // namespace

}  // namespace script_call_test
