// Script calls on threads that start and end, session after session, as the
// galaxy threads, the pool and the system searches do across games. Each
// round sets up fresh engines the session way, then starts its threads
// together so that they make their first contexts of both engines at once,
// and more threads start and end while the first ones run scripts.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "script/script_contexts.h"
#include "script_session.h"

namespace script_threads_stress_test {

using namespace AngelScript;

namespace {

// Allocates and frees script objects (strings and arrays) on every call, so
// that a corrupted heap is touched at once.
const char kWorkScript[] = R"(
int work(int seed) {
  array<string> parts;
  string text = "n";
  for (int i = 0; i < 8; ++i) {
    text += seed + i;
    parts.insertLast(text);
  }
  int total = 0;
  for (uint i = 0; i < parts.length(); ++i)
    total += int(parts[i].length());
  return total;
}
)";

// What work(seed) returns, worked out the same way.
int expectedWork(int seed) {
  std::string text = "n";
  int total = 0;
  for (int i = 0; i < 8; ++i) {
    text += std::to_string(seed + i);
    total += static_cast<int>(text.size());
  }
  return total;
}

// Holds threads until all have arrived, then lets them go together.
class StartLine {
 public:
  explicit StartLine(int count) : waiting_(count) {}
  void arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--waiting_ == 0) {
      cv_.notify_all();
      return;
    }
    cv_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int waiting_;
};

class ScriptThreadsStressTest : public scriptapitest::ScriptSessionTest {};

// One thread's life: its record, both engines' contexts, `calls` script
// calls through the prepared-context cache and the pool, and its end.
int runThread(int functionId, int seed, int calls) {
  initThreadLocals();
  int wrong = 0;
  if (threadServerContext() == nullptr || threadClientContext() == nullptr)
    ++wrong;
  for (int i = 0; i < calls; ++i) {
    bool fromPool = false;
    asIScriptContext* context = getPreparedScriptContext(functionId, fromPool);
    if (context == nullptr) {
      ++wrong;
      continue;
    }
    context->SetArgDWord(0, static_cast<asDWORD>(seed + i));
    if (context->Execute() != asEXECUTION_FINISHED ||
        static_cast<int>(context->GetReturnDWord()) != expectedWork(seed + i))
      ++wrong;
    if (fromPool)
      releaseScriptContext(context);
    // A pooled client context as well, given back at once.
    releaseScriptContext(takeClientScriptContext());
  }
  freeThreadLocals();
  return wrong;
}

TEST_F(ScriptThreadsStressTest, ThreadsStartRunScriptsAndEndAcrossSessions) {
  constexpr int kSessions = 250;
  constexpr int kThreadsAtOnce = 8;
  constexpr int kLateThreads = 6;
  constexpr int kCalls = 20;
  for (int session = 0; session < kSessions; ++session) {
    startSession({{"stress", kWorkScript}});
    const int functionId = getScriptFunctionId(serverScriptEngine, "stress", "int work(int)");
    ASSERT_GE(functionId, 0);

    std::atomic<int> wrong{0};
    StartLine line(kThreadsAtOnce);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadsAtOnce; ++t)
      threads.emplace_back([&, t] {
        line.arrive();
        wrong += runThread(functionId, t * 1000, kCalls);
      });
    // Short-lived threads come and go while the first ones run.
    for (int t = 0; t < kLateThreads; ++t) {
      std::thread late([&, t] { wrong += runThread(functionId, 50000 + t * 100, 2); });
      late.join();
    }
    for (std::thread& thread : threads)
      thread.join();
    EXPECT_EQ(wrong.load(), 0) << "session " << session;
    endSession();
  }
}

}  // namespace

}  // namespace script_threads_stress_test
