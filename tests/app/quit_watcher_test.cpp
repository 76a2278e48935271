// The quit watcher: once termination is requested, scripts stuck in endless
// loops are stopped, one after the other, for as long as the request stands.
// The deadline ends a quit that is held, and lets one that keeps moving on
// finish.
#include "app/quit_watcher.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "platform/signals.h"
#include "platform/thread.h"
#include "script/script_engine.h"
#include "script/script_file.h"

namespace quit_watcher_test {

using namespace AngelScript;

namespace {

TEST(QuitWatcher, StopsStuckScriptsOnceQuitIsRequested) {
  plat::clearTerminationRequest();
  ASSERT_TRUE(createScriptEngines());
  asIScriptModule* module = serverScriptEngine->GetModule("stuck", asGM_ALWAYS_CREATE);
  const char code[] = "void spin() { while (true) {} }";
  module->AddScriptSection("stuck.as", code, sizeof code - 1);
  ASSERT_GE(module->Build(), 0);
  ASSERT_TRUE(startQuitWatcher());
  EXPECT_TRUE(startQuitWatcher());  // one watcher; later calls do nothing

  // The second script gets stuck after the request was first acted on.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    asIScriptContext* context = createScriptContext(serverScriptEngine);
    ASSERT_EQ(context->Prepare(module->GetFunctionByDecl("void spin()")), asSUCCESS);
    std::atomic<bool> done{false};
    std::atomic<int> state{-1};
    std::thread runner([context, &done, &state] {
      state = context->Execute();
      asThreadCleanup();
      done = true;
    });
    if (round == 0)
      plat::requestTermination();
    // Bounded: a watcher that does not stop the script fails the test.
    for (int wait = 0; wait < 5000 && !done; ++wait)
      plat::sleepMs(1);
    if (!done) {
      runner.detach();
      FAIL() << "the stuck script was not stopped";
    }
    runner.join();
    EXPECT_EQ(state, asEXECUTION_ABORTED);
    context->Release();
  }
  plat::clearTerminationRequest();
  discardScriptModules();
  releaseScriptEngines();
}

// What a child that quits tells its parent: the time of its last step of
// progress and the longest time between two of them (steady clock, the
// same in both processes).
struct ProgressRecord {
  std::atomic<int64_t> lastStepNs{0};
  std::atomic<int64_t> longestGapNs{0};
};

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A child process stands in for a server that quits: it asks to quit,
// reports a step of progress every 10 ms for `movingMs`, and then shuts down
// (the deadline met) or is held for good. The deadline's limit is 0.5 s.
TEST(QuitDeadline, EndsOnlyAQuitThatIsHeld) {
  constexpr unsigned kLimitMs = 500;
  const std::string line = "The quit has made no progress for 0.5 seconds: the server ends now\n";
  const struct {
    const char* name;
    unsigned movingMs;
    bool held;
  } cases[] = {
      {"moves on for four limits, then shuts down", 4 * kLimitMs, false},
      {"held from the start", 0, true},
      {"moves on for two limits, then held", 2 * kLimitMs, true},
  };
  bool starved = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* shared = mmap(nullptr, sizeof(ProgressRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* record = new (shared) ProgressRecord;
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(output[1], STDOUT_FILENO);
      close(output[0]);
      close(output[1]);
      setenv("CORVANE_QUIT_LIMIT_MS", std::to_string(kLimitMs).c_str(), 1);
      if (!startQuitDeadline(nullptr))
        _exit(3);
      plat::requestTermination();
      const int64_t until = steadyNs() + static_cast<int64_t>(c.movingMs) * 1000000;
      int64_t previous = steadyNs();
      while (steadyNs() < until) {
        const int64_t now = steadyNs();
        if (now - previous > record->longestGapNs.load())
          record->longestGapNs.store(now - previous);
        previous = now;
        plat::noteShutdownProgress();
        record->lastStepNs.store(steadyNs());
        plat::sleepMs(10);
      }
      if (c.held) {
        plat::sleepMs(20 * kLimitMs);
        _exit(4);  // the deadline let a held quit be
      }
      quitDeadlineMet();
      _exit(0);
    }
    close(output[1]);
    std::string said;
    char buffer[256];
    for (ssize_t count; (count = read(output[0], buffer, sizeof buffer)) != 0;) {
      if (count > 0)
        said.append(buffer, static_cast<std::size_t>(count));
      else if (errno != EINTR)
        break;
    }
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const int64_t endedNs = steadyNs();
    // The child shares this process's wake-up pipe of the termination request.
    plat::clearTerminationRequest();
    const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == kQuitDeadlineExit;
    if (c.held) {
      EXPECT_TRUE(ended) << status;
      EXPECT_EQ(said, line);
    } else if (ended && (record->longestGapNs.load() >= kLimitMs * 1000000ll / 2 ||
                         endedNs - record->lastStepNs.load() >= kLimitMs * 1000000ll)) {
      starved = true;  // the child was starved of processor time: no progress is no fault then
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << said;
      EXPECT_EQ(said, "");
    }
    munmap(shared, sizeof(ProgressRecord));
  }
  if (starved)
    GTEST_SKIP() << "the quitting child was starved of processor time";
}

}  // namespace

}  // namespace quit_watcher_test
