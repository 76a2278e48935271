// Script calls under the time limit. On the real clocks: a call that never
// returns is aborted and told apart from one that failed, the context serves
// again afterwards, a stuck function is named once and never called again,
// short calls that together hold their thread are stopped, the limit
// reaches the innermost running script whatever nests it and blames no
// script for time it spent waiting on other threads, code the library runs
// by itself (destructors, global initialisers) is timed too and a stopped
// destructor costs one limit however many objects run it, an abort that
// comes too late for its call does not reach the next one, the operator's
// quit is never taken for a time-out, and destructors that start while the
// quit stands are aborted at once. On clocks the test drives, one look of
// the watchdog at a time: the limit's rules themselves (a call struck at
// the limit and not before, calls counted together on their own thread
// only, the window of two limits of the time the thread could run, a
// watchdog started anew, the quit, every running call of a stopped function
// aborted at once, and which of the two lines a function gets).
#include "script/script_call.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "platform/thread.h"
#include "platform/wait_clock.h"
#include "script/script_abort.h"
#include "script/script_call_clocks.h"
#include "script_test_support.h"
#include "support/hang_limit.h"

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
void held() { hold(); }
void heldToo() { hold(); }
class Holder { void run() { hold(); } }
Holder@ makeHolder() { return Holder(); }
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

// Calls `declaration` (a function of the module that takes an int) with
// `argument` on `context`, as the game calls a hook, and ends the call.
ScriptCallEnd callWith(asIScriptContext* context, const char* declaration, int argument) {
  context->Prepare(timedModule->GetFunctionByDecl(declaration));
  context->SetArgDWord(0, static_cast<asDWORD>(argument));
  const ScriptCallEnd end = callScript(context);
  endScriptCall(context);
  return end;
}

// The processor time `clock` gives, the process's, or the thread's of
// `thread`.
int64_t processorNsOf(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0)
    return 0;
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
int64_t processNs() { return processorNsOf(CLOCK_PROCESS_CPUTIME_ID); }
int64_t processorNsOf(std::thread& thread) {
  clockid_t clock{};
  return pthread_getcpuclockid(thread.native_handle(), &clock) == 0 ? processorNsOf(clock) : 0;
}

// Stands by while a test runs calls that should be stopped: once the
// process has used twenty seconds of processor time since (a hundred
// limits, where a sound test uses a few), or after the hang limit however
// busy the machine, a script still running is aborted (so that a fault
// fails the test instead of hanging it), and rescued() tells.
class Rescuer {
 public:
  Rescuer()
      : thread_([this] {
          const int64_t start = processNs();
          const auto began = std::chrono::steady_clock::now();
          while (!done_ && processNs() - start < 20000000000 &&
                 std::chrono::steady_clock::now() - began < hanglimit::kHangLimit)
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

// Clocks the test drives: wall time, and each thread's processor time, the
// part of it spent spinning on other threads and its time waiting for a
// processor, all moved by the test alone.
class TestClocks final : public ScriptCallClocks {
 public:
  struct Times {
    std::atomic<int64_t> processor{0};
    std::atomic<int64_t> spun{0};
    std::atomic<int64_t> queued{0};
  };

  int64_t wallNs() override { return wall_.load(); }

  std::unique_ptr<ScriptThreadClocks> clocksOfThisThread() override {
    return std::make_unique<Reader>(of(std::this_thread::get_id()));
  }

  // `ns` of wall time go by.
  void pass(int64_t ns) { wall_ += ns; }

  // The thread `id` runs for `ns` of processor time (of which `spun` it
  // spins on other threads), and waits `queued` for a processor.
  void run(std::thread::id id, int64_t ns, int64_t queued = 0, int64_t spun = 0) {
    Times& times = *of(id);
    times.spun += spun;
    times.processor += ns;
    times.queued += queued;
  }

 private:
  class Reader final : public ScriptThreadClocks {
   public:
    explicit Reader(std::shared_ptr<Times> times) : times_(std::move(times)) {}
    bool processorNs(int64_t& ns) override {
      ns = times_->processor;
      return true;
    }
    int64_t waitedNs(int64_t) override { return times_->spun; }
    int64_t queuedNs() override { return times_->queued; }

   private:
    std::shared_ptr<Times> times_;
  };

  std::shared_ptr<Times> of(std::thread::id id) {
    std::lock_guard<std::mutex> guard(lock_);
    std::shared_ptr<Times>& times = threads_[id];
    if (!times)
      times = std::make_shared<Times>();
    return times;
  }

  std::atomic<int64_t> wall_{1000000000};
  std::mutex lock_;
  std::map<std::thread::id, std::shared_ptr<Times>> threads_;
};

// A thread that makes script calls when the test says, each held inside its
// script (in the native hold()) until the test lets it go on, so that the
// test moves the clocks while its calls begin, run and end.
class Runner {
 public:
  explicit Runner(asIScriptModule* module) : module_(module), thread_([this] { work(); }) {}
  ~Runner() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Begins a call of `declaration` (limited to `limitMs`, or by the limit in
  // force) and waits until its script holds, or the call has ended.
  void begin(const char* declaration, unsigned limitMs = 0) {
    call(module_->GetFunctionByDecl(declaration), nullptr, limitMs);
  }

  // The same for a method of `object`.
  void beginMethod(asIScriptFunction* method, void* object) { call(method, object, 0); }

  // Lets the call go on from hold(), and waits for its end: how it ended.
  ScriptCallEnd end() {
    std::unique_lock<std::mutex> guard(lock_);
    if (state_ == State::Holding) {
      state_ = State::Released;
      changed_.notify_all();
    }
    changed_.wait(guard, [this] { return state_ == State::Ended; });
    state_ = State::Idle;
    return end_;
  }

  // What scriptTimeOutText said after the last call, on the runner's thread.
  std::string timeOutText() {
    std::lock_guard<std::mutex> guard(lock_);
    return timeOut_;
  }

  std::thread::id id() const { return thread_.get_id(); }

  // On the runner's thread, inside the script: waits until the test lets
  // the call go on.
  void holdHere() {
    std::unique_lock<std::mutex> guard(lock_);
    state_ = State::Holding;
    changed_.notify_all();
    changed_.wait(guard, [this] { return state_ == State::Released || quit_; });
  }

  // The runner of the calling thread; null on other threads.
  static Runner*& ofThisThread() {
    thread_local Runner* runner = nullptr;
    return runner;
  }

 private:
  enum class State { Idle, Asked, Holding, Released, Ended };

  void call(asIScriptFunction* function, void* object, unsigned limitMs) {
    std::unique_lock<std::mutex> guard(lock_);
    function_ = function;
    object_ = object;
    limitMs_ = limitMs;
    state_ = State::Asked;
    changed_.notify_all();
    changed_.wait(guard, [this] { return state_ == State::Holding || state_ == State::Ended; });
  }

  void work() {
    ofThisThread() = this;
    asIScriptContext* context = createScriptContext(serverScriptEngine);
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      changed_.wait(guard, [this] { return state_ == State::Asked || quit_; });
      if (state_ != State::Asked)
        break;
      asIScriptFunction* function = function_;
      void* object = object_;
      const unsigned limitMs = limitMs_;
      guard.unlock();
      const std::string declaration = function->GetDeclaration();
      context->Prepare(function);
      if (object != nullptr)
        context->SetObject(object);
      const ScriptCallEnd end = callScript(context, ScriptTimeOuts::StopFunction, limitMs);
      endScriptCall(context);
      const std::string timeOut = scriptTimeOutText(declaration);
      guard.lock();
      end_ = end;
      timeOut_ = timeOut;
      state_ = State::Ended;
      changed_.notify_all();
    }
    guard.unlock();
    context->Release();
    asThreadCleanup();
  }

  asIScriptModule* module_;
  std::mutex lock_;
  std::condition_variable changed_;
  State state_ = State::Idle;
  bool quit_ = false;
  asIScriptFunction* function_ = nullptr;
  void* object_ = nullptr;
  unsigned limitMs_ = 0;
  ScriptCallEnd end_ = ScriptCallEnd::Failed;
  std::string timeOut_;
  std::thread thread_;  // last: it starts with the rest in place
};

// Holds the calling script until its runner lets it go on.
void hold() {
  if (Runner* runner = Runner::ofThisThread())
    runner->holdHere();
}

class ScriptCallTest : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    serverScriptEngine->RegisterGlobalFunction("void rest()", asFUNCTION(rest), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void nest(int)", asFUNCTION(nest), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void nestHere(int)", asFUNCTION(nestHere), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void waitFiveLimits()", asFUNCTION(waitFiveLimits), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void burn(int)", asFUNCTION(burn), asCALL_CDECL);
    serverScriptEngine->RegisterGlobalFunction("void hold()", asFUNCTION(hold), asCALL_CDECL);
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
// unprepared. (When a stuck call is struck is tried on driven clocks below.)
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
    EXPECT_EQ(call(c.declaration, ScriptTimeOuts::ToCaller), c.end);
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

// Calls of a function each well under the limit that hold their thread,
// one after the other, stop the function, on one thread or on each of two
// at once: one line says so, and no call of it runs any more. That holds
// for calls far shorter than the watchdog's time between two looks too (a
// quarter of a second with the default limit, longer than most hooks), and
// for threads that a busy machine keeps waiting for a processor.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, calls of " + std::to_string(c.thousandths) +
                 " thousandths of the limit");
    // Ten limits of processor time on each thread.
    const int rounds = 10000 / c.thousandths;
    Rescuer rescuer;
    LogCapture log;
    std::atomic<int> finished{0};
    std::vector<std::thread> runners;
    for (int t = 0; t < c.threads; ++t) {
      runners.emplace_back([&c, rounds, &finished] {
        asIScriptContext* context = createScriptContext(serverScriptEngine);
        for (int round = 0; round < rounds; ++round) {
          if (callWith(context, "void shortBurn(int)", c.thousandths) != ScriptCallEnd::Finished)
            break;
          ++finished;
        }
        context->Release();
        asThreadCleanup();
      });
    }
    for (std::thread& runner : runners)
      runner.join();
    EXPECT_FALSE(rescuer.rescued());
    EXPECT_TRUE(scriptFunctionStopped(module_->GetFunctionByDecl("void shortBurn(int)")))
        << finished << " calls finished";
    EXPECT_LT(finished, rounds * c.threads);
    const std::string logged = log.take();
    EXPECT_EQ(linesWith(logged, "was stopped"), std::vector<std::string>{line});
    EXPECT_TRUE(timeOutLines(logged).empty());
    stopScriptCallWatchdog();
  }
}

// Many objects whose destructors never return, let go outside any script
// call: the first run of the destructor is stopped and named, each later
// run is stopped as it starts, so that together the later runs cost less
// than one limit of processor time (a hundred runs each cut short only at
// the watchdog's next look would cost several).
TEST_F(ScriptCallTest, LoopingDestructorsCostOneStall) {
  constexpr int kObjects = 100;
  Rescuer rescuer;
  LogCapture log;
  std::vector<asIScriptObject*> objects = makeStuckObjects(kObjects);
  ASSERT_EQ(objects.size(), static_cast<size_t>(kObjects));
  objects.front()->Release();
  const int64_t before = plat::threadProcessorNs();
  for (size_t i = 1; i < objects.size(); ++i)
    objects[i]->Release();
  const int64_t later = plat::threadProcessorNs() - before;
  EXPECT_FALSE(rescuer.rescued());
  // Stopped on the thread itself, whenever the watchdog looks.
  EXPECT_LT(later, limitNs());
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
  const auto began = std::chrono::steady_clock::now();
  while (!done && std::chrono::steady_clock::now() - began < hanglimit::kHangLimit) {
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
    // A destructor that runs on spins: once the releaser has used a second
    // of processor time (five limits, where aborting ten destructors takes
    // a few milliseconds), the destructors left running are aborted one at
    // a time, so that the fault fails the test instead of hanging it.
    const auto began = std::chrono::steady_clock::now();
    while (!done && processorNsOf(releaser) < 1000000000 &&
           std::chrono::steady_clock::now() - began < hanglimit::kHangLimit)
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

// The limit of the fixtures below, and a part of it in thousandths.
constexpr int64_t kLimitNs = 200000000;
constexpr int64_t part(int thousandths) { return kLimitNs * thousandths / 1000; }

// The lines of the functions held() stops.
const std::string kHeldDidNotReturn = "Script function 'void held()' of module 'timed' (timed.as) did not return "
                                      "within 0.2 seconds and was stopped; it is not called again in this game";
const std::string kHeldTogether = "Script function 'void held()' of module 'timed' (timed.as) used 0.2 seconds of "
                                  "processor time in its calls within 0.4 seconds and was stopped; it is not "
                                  "called again in this game";

// The watchdog on clocks the test moves, looking when the test says. The
// test's own thread is timed on them too: it takes the looks.
class DrivenWatchdogTest : public ScriptCallTest {
 protected:
  void SetUp() override {
    ScriptCallTest::SetUp();
    driveScriptCallWatchdog(&clocks_);
    ASSERT_EQ(call("void quick()"), ScriptCallEnd::Finished);
    endScriptCall(context_);
  }
  void TearDown() override {
    driveScriptCallWatchdog(nullptr);
    ScriptCallTest::TearDown();
  }

  static void look() { lookAtScriptCalls(); }

  // `ns` of wall time go by while `runner` runs all the while.
  void runFor(Runner& runner, int64_t ns) {
    clocks_.pass(ns);
    clocks_.run(runner.id(), ns);
  }

  // A call of quick() on `runner`: its thread is timed from then on.
  static void warmUp(Runner& runner) {
    runner.begin("void quick()");
    EXPECT_EQ(runner.end(), ScriptCallEnd::Finished);
  }

  bool stopped(const char* declaration) { return scriptFunctionStopped(module_->GetFunctionByDecl(declaration)); }

  TestClocks clocks_;
};

// A call is struck at the look that finds it has had the limit of its own
// thread's processor time, less what the thread spent spinning on other
// threads, and not a nanosecond sooner; time it waited for a processor or
// slept, and the time of the thread that looks, are not its own.
TEST_F(DrivenWatchdogTest, ACallIsStruckWhenItHasHadTheLimit) {
  struct Look {
    int64_t wall;    // wall time gone by since the last look
    int64_t ran;     // the call's thread's processor time in it
    int64_t queued;  // its time waiting for a processor
    int64_t spun;    // of `ran`, the time it spun on another thread's lock
    int64_t looker;  // the processor time of the thread that looks
    bool struck;
  };
  const struct {
    const char* name;
    std::vector<Look> looks;
  } cases[] = {
      {"the limit", {{kLimitNs, kLimitNs, 0, 0, 0, true}}},
      {"a nanosecond less", {{kLimitNs, kLimitNs - 1, 0, 0, 0, false}}},
      {"the limit over four looks",
       {{part(250), part(250), 0, 0, 0, false},
        {part(250), part(250), 0, 0, 0, false},
        {part(250), part(250), 0, 0, 0, false},
        {part(250), part(250), 0, 0, 0, true}}},
      {"four limits, three of them waiting for a processor",
       {{4 * kLimitNs, kLimitNs - 1, 3 * kLimitNs + 1, 0, 0, false}, {1, 1, 0, 0, 0, true}}},
      {"spinning on another thread's lock", {{2 * kLimitNs, 2 * kLimitNs, 0, 2 * kLimitNs, 0, false}}},
      {"asleep", {{5 * kLimitNs, 0, 0, 0, 0, false}}},
      {"the looking thread busy", {{kLimitNs, 0, 0, 0, 2 * kLimitNs, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const bool struck = c.looks.back().struck;
    {
      Runner runner(module_);
      runner.begin("void held()");
      look();  // the thread's first: it reads the clocks
      for (const Look& l : c.looks) {
        clocks_.pass(l.wall);
        clocks_.run(runner.id(), l.ran, l.queued, l.spun);
        clocks_.run(std::this_thread::get_id(), l.looker);
        look();
        EXPECT_EQ(stopped("void held()"), l.struck);
      }
      EXPECT_EQ(runner.end(), struck ? ScriptCallEnd::TimedOut : ScriptCallEnd::Finished);
    }
    EXPECT_EQ(linesWith(log.take(), "was stopped"),
              struck ? std::vector<std::string>{kHeldDidNotReturn} : std::vector<std::string>{});
    stopScriptCallWatchdog();
  }
}

// A function's calls count together on the thread that makes them: calls
// each far under the limit that have it on one thread within the window
// stop their function (the next call is refused, and names it), and not a
// nanosecond sooner; the same time spread over threads, none of them held
// for the limit, stops nothing.
TEST_F(DrivenWatchdogTest, CallsCountTogetherOnTheirOwnThread) {
  const struct {
    const char* name;
    int threads;
    int calls;          // on each thread, one after the other
    int64_t each;       // each call's time
    int64_t lastShort;  // the last call's time is shorter by this
    bool stopped;
  } cases[] = {
      {"one thread, four calls of a quarter", 1, 4, part(250), 0, true},
      {"one thread, a nanosecond short", 1, 4, part(250), 1, false},
      {"one thread, twenty calls of a twentieth", 1, 20, part(50), 0, true},
      {"two threads, three calls of three tenths on each", 2, 3, part(300), 0, false},
      {"four threads, a call of nine tenths on each", 4, 1, part(900), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    {
      std::vector<std::unique_ptr<Runner>> runners;
      for (int t = 0; t < c.threads; ++t) {
        runners.push_back(std::make_unique<Runner>(module_));
        warmUp(*runners.back());
      }
      look();
      for (int i = 0; i < c.calls; ++i) {
        for (const std::unique_ptr<Runner>& runner : runners) {
          runner->begin("void held()");
          runFor(*runner, c.each - (i == c.calls - 1 ? c.lastShort : 0));
          EXPECT_EQ(runner->end(), ScriptCallEnd::Finished);
        }
      }
      look();
      EXPECT_EQ(stopped("void held()"), c.stopped);
      for (const std::unique_ptr<Runner>& runner : runners) {
        runner->begin("void held()");
        EXPECT_EQ(runner->end(), c.stopped ? ScriptCallEnd::Stopped : ScriptCallEnd::Finished);
      }
    }
    EXPECT_EQ(linesWith(log.take(), "was stopped"),
              c.stopped ? std::vector<std::string>{kHeldTogether} : std::vector<std::string>{});
    stopScriptCallWatchdog();
  }
}

// The calls of a method count by the object they are made on, as each
// empire's AI is an object of its own: calls that have the limit on one
// object stop the method (for every object), and the same calls spread
// over objects do not.
TEST_F(DrivenWatchdogTest, MethodCallsCountTogetherForTheirObject) {
  asIScriptFunction* run = module_->GetTypeInfoByName("Holder")->GetMethodByDecl("void run()");
  ASSERT_NE(run, nullptr);
  for (const int objects : {1, 2}) {
    SCOPED_TRACE(std::to_string(objects) + " objects");
    std::vector<asIScriptObject*> holders;
    for (int i = 0; i < objects; ++i) {
      ASSERT_EQ(call("Holder@ makeHolder()"), ScriptCallEnd::Finished);
      holders.push_back(static_cast<asIScriptObject*>(context_->GetReturnObject()));
      holders.back()->AddRef();
      endScriptCall(context_);
    }
    LogCapture log;
    {
      Runner runner(module_);
      warmUp(runner);
      look();
      for (int i = 0; i < 4; ++i) {
        runner.beginMethod(run, holders[i % objects]);
        runFor(runner, part(300));
        EXPECT_EQ(runner.end(), ScriptCallEnd::Finished);
      }
      look();
      EXPECT_EQ(scriptFunctionStopped(run), objects == 1);
      runner.beginMethod(run, holders.back());
      EXPECT_EQ(runner.end(), objects == 1 ? ScriptCallEnd::Stopped : ScriptCallEnd::Finished);
    }
    EXPECT_EQ(linesWith(log.take(), "Holder::run").size(), objects == 1 ? 1u : 0u);
    for (asIScriptObject* holder : holders)
      holder->Release();
    stopScriptCallWatchdog();
  }
}

// The window is two limits of the time the thread could run, in steps of
// half a limit: two bursts of half a limit count together while the later
// one falls within four steps of the earlier one, and not once it falls in
// the fifth after it. Time the thread slept moves the window on; time it
// waited for a processor does not.
TEST_F(DrivenWatchdogTest, TheWindowIsTwoLimitsOfTheTimeTheThreadCouldRun) {
  const struct {
    const char* name;
    int64_t queued;  // each burst's wait for a processor, besides its half a limit of processor time
    int64_t gap;     // the time the thread sleeps between the bursts
    bool stopped;
  } cases[] = {
      // The first burst counts in the second step (at 0.6 limits of the
      // thread's time), the later one in the fifth (2.2) or the sixth (2.7).
      {"fifth step", 0, part(1100), true},
      {"sixth step", 0, part(1600), false},
      {"fifth step, each burst waiting three times as long for a processor", part(1500), part(1100), true},
      {"sixth step, each burst waiting for a processor", part(1500), part(1600), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    {
      Runner runner(module_);
      warmUp(runner);
      look();
      clocks_.pass(part(100));
      for (int burst = 0; burst < 2; ++burst) {
        if (burst == 1)
          clocks_.pass(c.gap);
        runner.begin("void held()");
        clocks_.pass(part(500) + c.queued);
        clocks_.run(runner.id(), part(500), c.queued);
        EXPECT_EQ(runner.end(), ScriptCallEnd::Finished);
        look();
      }
      EXPECT_EQ(stopped("void held()"), c.stopped);
    }
    stopScriptCallWatchdog();
  }
}

// A watchdog started anew (as it is when the engines are made again)
// counts from its own first look: what a thread did while none ran (two
// limits of work outside scripts) is put on no call, not even on one that
// sleeps as the new watchdog looks.
TEST_F(DrivenWatchdogTest, AWatchdogStartedAnewCountsOnlyWhatCameAfter) {
  LogCapture log;
  Runner runner(module_);
  runner.begin("void held()");
  look();
  runFor(runner, part(100));
  look();
  EXPECT_EQ(runner.end(), ScriptCallEnd::Finished);
  stopScriptCallWatchdog();
  runFor(runner, 2 * kLimitNs);
  runner.begin("void held()");  // which starts the watchdog again
  for (int i = 0; i < 2; ++i) {
    clocks_.pass(kLimitNs);
    look();
  }
  EXPECT_FALSE(stopped("void held()"));
  EXPECT_EQ(runner.end(), ScriptCallEnd::Finished);
  EXPECT_TRUE(linesWith(log.take(), "was stopped").empty());
}

// While the quit request stands the watchdog strikes nothing, however long
// a call runs; a call that outlives the request is counted again from the
// first look after it, on top of what it had before.
TEST_F(DrivenWatchdogTest, NothingIsStruckWhileTheQuitStands) {
  LogCapture log;
  Runner runner(module_);
  runner.begin("void held()");
  look();
  runFor(runner, part(500));
  look();
  plat::clearTerminationRequest();
  plat::requestTermination();
  for (int i = 0; i < 5; ++i) {
    runFor(runner, kLimitNs);
    look();
  }
  const bool struckWhileQuitting = stopped("void held()");
  plat::clearTerminationRequest();
  EXPECT_FALSE(struckWhileQuitting);
  look();
  runFor(runner, part(500) - 1);
  look();
  EXPECT_FALSE(stopped("void held()"));
  runFor(runner, 1);
  look();
  EXPECT_TRUE(stopped("void held()"));
  EXPECT_EQ(runner.end(), ScriptCallEnd::TimedOut);
  EXPECT_EQ(linesWith(log.take(), "was stopped"), std::vector<std::string>{kHeldDidNotReturn});
}

// A function stopped by its call on one thread is struck at the same look
// wherever else it runs, however far that call is from its own limit; a
// call of another function runs on. One line names the function.
TEST_F(DrivenWatchdogTest, AStoppedFunctionIsStruckOnEveryThreadAtOnce) {
  LogCapture log;
  Runner longCall(module_);
  Runner shortCall(module_);
  Runner other(module_);
  longCall.begin("void held()", 2000);
  shortCall.begin("void held()");
  other.begin("void heldToo()");
  look();
  clocks_.pass(kLimitNs);
  clocks_.run(longCall.id(), kLimitNs);
  clocks_.run(shortCall.id(), kLimitNs);
  clocks_.run(other.id(), part(500));
  look();
  EXPECT_TRUE(stopped("void held()"));
  EXPECT_EQ(longCall.end(), ScriptCallEnd::TimedOut);
  EXPECT_EQ(shortCall.end(), ScriptCallEnd::TimedOut);
  EXPECT_EQ(other.end(), ScriptCallEnd::Finished);
  EXPECT_EQ(linesWith(log.take(), "was stopped"), std::vector<std::string>{kHeldDidNotReturn});
}

// A call that never returns, after quick calls of the same function on its
// thread: the line (and what the caller is told) says that the call did
// not return when it had the larger part of the function's time itself,
// and that the calls together used the limit when the quick ones had it.
TEST_F(DrivenWatchdogTest, TheLineSaysWhetherOneCallOrTheCallsTogetherUsedTheLimit) {
  const struct {
    int earlier;  // quick calls before the stuck one, each a twentieth of the limit
    bool together;
  } cases[] = {{0, false}, {8, false}, {16, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.earlier) + " quick calls first");
    LogCapture log;
    {
      Runner runner(module_);
      warmUp(runner);
      look();
      for (int i = 0; i < c.earlier; ++i) {
        runner.begin("void held()");
        runFor(runner, part(50));
        EXPECT_EQ(runner.end(), ScriptCallEnd::Finished);
      }
      runner.begin("void held()");
      for (int looks = 0; looks < 20 && !stopped("void held()"); ++looks) {
        runFor(runner, part(100));
        look();
      }
      EXPECT_EQ(runner.end(), ScriptCallEnd::TimedOut);
      EXPECT_EQ(runner.timeOutText(),
                c.together ? "used 0.2 seconds of processor time in its calls of void held() within 0.4 seconds"
                           : "did not return from void held() within 0.2 seconds");
    }
    EXPECT_EQ(linesWith(log.take(), "was stopped"),
              std::vector<std::string>{c.together ? kHeldTogether : kHeldDidNotReturn});
    stopScriptCallWatchdog();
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
