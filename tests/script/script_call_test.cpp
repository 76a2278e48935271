// Script calls under the time limit: a call that never returns is aborted
// (soon after it used the limit of its own thread's time) and told apart
// from one that failed, the context serves again afterwards, a stuck
// function is named once and never called again, short calls that together
// use the limit stop their function, a stopped function is aborted on every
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

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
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
void shortBurn() { burnQuarter(); ++calls; }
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

// Spins for a quarter of the limit of the calling thread's processor time.
void burnQuarter() {
  const int64_t until = plat::threadProcessorNs() + static_cast<int64_t>(scriptCallTimeLimitMs.load()) * 250000;
  while (plat::threadProcessorNs() < until) {
  }
}

// The processor time the thread of `thread` has used.
int64_t processorNsOf(std::thread& thread) {
  clockid_t clock{};
  timespec now{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0)
    return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t limitNs() { return static_cast<int64_t>(scriptCallTimeLimitMs.load()) * 1000000; }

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
    serverScriptEngine->RegisterGlobalFunction("void burnQuarter()", asFUNCTION(burnQuarter), asCALL_CDECL);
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
// function: one line says so, and no call of it runs any more.
TEST_F(ScriptCallTest, ShortCallsThatTogetherUseTheLimitAreStopped) {
  const std::string line = "Script function 'void shortBurn()' of module 'timed' (timed.as) used 0.2 seconds of "
                           "processor time in its calls within 0.4 seconds and was stopped; it is not called "
                           "again in this game";
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    Rescuer rescuer;
    LogCapture log;
    std::atomic<int> finished{0};
    std::atomic<int64_t> processor{0};
    std::vector<std::thread> runners;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t) {
      runners.emplace_back([this, &finished, &processor] {
        asIScriptContext* context = createScriptContext(serverScriptEngine);
        const int64_t before = plat::threadProcessorNs();
        // Forty calls are ten limits of processor time.
        for (int round = 0; round < 40; ++round) {
          context->Prepare(module_->GetFunctionByDecl("void shortBurn()"));
          const ScriptCallEnd end = callScript(context);
          endScriptCall(context);
          if (end != ScriptCallEnd::Finished)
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
    const bool stopped = scriptFunctionStopped(module_->GetFunctionByDecl("void shortBurn()"));
    if (!stopped) {
      // The window is wall time: threads that got less than three quarters
      // of their processors all along never used the limit within it.
      const double wallNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      if (static_cast<double>(processor.load()) < 0.75 * wallNs * threads)
        GTEST_SKIP() << "the test's threads were starved of processor time";
    }
    ASSERT_TRUE(stopped) << finished << " calls finished";
    EXPECT_LT(finished, 40 * threads);
    const std::string logged = log.take();
    EXPECT_EQ(linesWith(logged, "was stopped"), std::vector<std::string>{line});
    EXPECT_TRUE(timeOutLines(logged).empty());
    stopScriptCallWatchdog();
  }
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
// each later run is stopped at once, so that together they cost one limit.
TEST_F(ScriptCallTest, LoopingDestructorsCostOneStall) {
  constexpr int kObjects = 10;
  Rescuer rescuer;
  LogCapture log;
  std::vector<asIScriptObject*> objects;
  for (int i = 0; i < kObjects; ++i) {
    ASSERT_EQ(call("Stuck@ makeStuck()"), ScriptCallEnd::Finished);
    auto* stuck = static_cast<asIScriptObject*>(context_->GetReturnObject());
    ASSERT_NE(stuck, nullptr);
    stuck->AddRef();
    objects.push_back(stuck);
    endScriptCall(context_);
  }
  const int64_t before = plat::threadProcessorNs();
  for (asIScriptObject* stuck : objects)
    stuck->Release();
  const int64_t used = plat::threadProcessorNs() - before;
  EXPECT_FALSE(rescuer.rescued());
  EXPECT_LT(used, 3 * limitNs());
  const std::vector<std::string> lines = timeOutLines(log.take());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Script function 'Stuck::~Stuck()' of module 'timed' (timed.as), run by the script library, did not "
            "return within 0.2 seconds and was stopped; each later run of it is stopped at once");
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
    std::vector<asIScriptObject*> objects;
    for (int i = 0; i < kObjects; ++i) {
      ASSERT_EQ(call("Stuck@ makeStuck()"), ScriptCallEnd::Finished);
      auto* stuck = static_cast<asIScriptObject*>(context_->GetReturnObject());
      ASSERT_NE(stuck, nullptr);
      stuck->AddRef();
      objects.push_back(stuck);
      endScriptCall(context_);
    }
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
