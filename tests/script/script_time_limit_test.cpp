// The time limit of script calls: a call that never returns is aborted and
// told apart from one that failed, the context serves again afterwards, an
// abort that comes too late for its call does not reach the next one, and
// the operator's quit is never taken for a time-out.
#include "script/script_time_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

#include "platform/signals.h"
#include "platform/thread.h"
#include "script/script_abort.h"
#include "script_test_support.h"

// Outcomes print by name in failed expectations.
inline void PrintTo(ScriptCallEnd end, std::ostream* out) {
  *out << (end == ScriptCallEnd::Finished ? "Finished" : end == ScriptCallEnd::Failed ? "Failed" : "TimedOut");
}

namespace script_time_limit_test {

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
)";

// Sleeps a second: a call waiting that long has used no processor time.
void rest() { plat::sleepMs(1000); }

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

class ScriptTimeLimitTest : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    serverScriptEngine->RegisterGlobalFunction("void rest()", asFUNCTION(rest), asCALL_CDECL);
    module_ = buildModule(serverScriptEngine, "timed", kCode);
    ASSERT_NE(module_, nullptr);
    context_ = createScriptContext(serverScriptEngine);
    saved_ = scriptCallTimeLimitMs;
    scriptCallTimeLimitMs = 200;
  }
  void TearDown() override {
    scriptCallTimeLimitMs = saved_;
    context_->Release();
    ScriptTest::TearDown();
  }

  void prepare(const char* declaration) {
    ASSERT_EQ(context_->Prepare(module_->GetFunctionByDecl(declaration)), asSUCCESS) << declaration;
  }

  asIScriptModule* module_ = nullptr;
  asIScriptContext* context_ = nullptr;
  unsigned saved_ = 0;
};

// Each outcome, and the context prepared again after each (a quick call on
// it then finishes). The limit counts processor time: a call that waits
// longer is no stuck script.
TEST_F(ScriptTimeLimitTest, EachCallEndsAsItShould) {
  const struct {
    const char* declaration;
    ScriptCallEnd end;
    int state;
  } cases[] = {
      {"void quick()", ScriptCallEnd::Finished, asEXECUTION_FINISHED},
      {"void spin()", ScriptCallEnd::TimedOut, asEXECUTION_ABORTED},
      {"void deep()", ScriptCallEnd::TimedOut, asEXECUTION_ABORTED},
      {"void fail()", ScriptCallEnd::Failed, asEXECUTION_EXCEPTION},
      // Fifteen limits long, but not on the processor.
      {"void idle()", ScriptCallEnd::Finished, asEXECUTION_FINISHED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declaration);
    LogCapture log;  // the exception report
    prepare(c.declaration);
    Rescuer rescuer;
    EXPECT_EQ(executeWithTimeLimit(context_), c.end);
    EXPECT_FALSE(rescuer.rescued());
    EXPECT_EQ(context_->GetState(), c.state);
    endScriptCall(context_);
    prepare("void quick()");
    EXPECT_EQ(executeWithTimeLimit(context_), ScriptCallEnd::Finished);
    endScriptCall(context_);
  }
  EXPECT_EQ(scriptCallTimeLimitText(), "0.2 seconds");
}

// Calls on several threads at once, each on its own context: each stuck one
// is stopped, the others finish.
TEST_F(ScriptTimeLimitTest, StuckCallsOnSeveralThreadsAreEachStopped) {
  constexpr int kThreads = 4;
  Rescuer rescuer;
  std::atomic<int> ends[kThreads];
  std::thread runners[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    ends[t] = -1;
    runners[t] = std::thread([this, t, &ends] {
      asIScriptContext* context = createScriptContext(serverScriptEngine);
      context->Prepare(module_->GetFunctionByDecl(t % 2 == 0 ? "void spin()" : "void quick()"));
      ends[t] = static_cast<int>(executeWithTimeLimit(context));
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
TEST_F(ScriptTimeLimitTest, AnAbortAfterTheCallDoesNotReachTheNext) {
  prepare("void quick()");
  ASSERT_EQ(executeWithTimeLimit(context_), ScriptCallEnd::Finished);
  context_->Abort();
  endScriptCall(context_);
  prepare("void quick()");
  EXPECT_EQ(executeWithTimeLimit(context_), ScriptCallEnd::Finished);
  endScriptCall(context_);
}

// While the operator's quit request stands the limit strikes nothing: the
// quit's own abort ends the call, as a failed call.
TEST_F(ScriptTimeLimitTest, AnAbortForTheQuitIsNoTimeOut) {
  plat::clearTerminationRequest();
  plat::requestTermination();
  prepare("void spin()");
  std::atomic<bool> done{false};
  std::atomic<int> end{-1};
  std::thread runner([this, &done, &end] {
    end = static_cast<int>(executeWithTimeLimit(context_));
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
  endScriptCall(context_);
}

}  // namespace

}  // namespace script_time_limit_test
