// The quit watcher: once termination is requested, scripts stuck in endless
// loops are stopped, one after the other, for as long as the request stands.
// The deadline ends a quit that is held, and lets one that keeps moving on
// (or waits for a processor) finish. The rules run on a clock each test
// steps itself; a few checks in child processes run on the real one.
#include "app/quit_watcher.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "platform/thread.h"
#include "script/script_abort.h"
#include "script/script_engine.h"
#include "script/script_file.h"
#include "support/forked_call.h"

namespace quit_watcher_test {

using namespace AngelScript;

namespace {

constexpr int64_t kMs = 1000000;

// A clock the test steps: each sleep moves it on by the time slept, after
// `onSleep` has looked at the moment the sleep began. The quit request
// stands until `requestEndsMs`; progress and starving follow the schedules.
class SteppedClock : public QuitClock {
 public:
  int64_t nowNs() override { return nowNs_; }
  void sleepMs(unsigned ms) override {
    sleeps.push_back(ms);
    if (onSleep)
      onSleep(nowMs());
    nowNs_ += ms * kMs;
  }
  bool waitForQuit(unsigned) override { return quitRequested(); }
  bool quitRequested() override { return nowMs() < requestEndsMs; }
  uint64_t progress() override { return progressAt ? progressAt(nowMs()) : 0; }
  int64_t starvedNs() override { return starvedMsAt ? starvedMsAt(nowMs()) * kMs : 0; }

  int64_t nowMs() const { return nowNs_ / kMs; }

  int64_t requestEndsMs = 0;
  std::function<uint64_t(int64_t)> progressAt;
  std::function<int64_t(int64_t)> starvedMsAt;
  std::function<void(int64_t)> onSleep;
  std::vector<unsigned> sleeps;

 private:
  int64_t nowNs_ = 0;
};

// The quit watcher's thread is the process's for good: it runs in a child.
TEST(QuitWatcher, StopsStuckScriptsOnceQuitIsRequested) {
  const int result = runInChild(
      [] {
        plat::clearTerminationRequest();
        if (!createScriptEngines())
          return 10;
        asIScriptModule* module = serverScriptEngine->GetModule("stuck", asGM_ALWAYS_CREATE);
        const char code[] = "void spin() { while (true) {} }";
        module->AddScriptSection("stuck.as", code, sizeof code - 1);
        if (module->Build() < 0)
          return 11;
        if (!startQuitWatcher() || !startQuitWatcher())  // one watcher; later calls do nothing
          return 12;
        // The second script gets stuck after the request was first acted on.
        for (int round = 0; round < 2; ++round) {
          asIScriptContext* context = createScriptContext(serverScriptEngine);
          if (context->Prepare(module->GetFunctionByDecl("void spin()")) != asSUCCESS)
            return 13;
          std::atomic<int> state{-1};
          std::thread runner([context, &state] {
            state = context->Execute();
            asThreadCleanup();
          });
          if (round == 0)
            plat::requestTermination();
          runner.join();  // a watcher that does not stop the script: the alarm ends the child
          context->Release();
          if (state != asEXECUTION_ABORTED)
            return 20 + round;
        }
        return 0;
      },
      60);
  EXPECT_EQ(result, 0) << "-1: the stuck script was not stopped";
}

// The grace comes first: no script, running or starting, is aborted before
// it is over; then the running ones are, a round every interval, until the
// request is withdrawn. A console line typed before the quit that still
// runs as the grace ends goes first while the quit moves on (a step at
// least every grace), for at most kQuitLineMostMs.
TEST(QuitWatcher, AbortsAfterTheGraceAndAfterALineThatRuns) {
  constexpr int64_t kGrace = kQuitGraceMs;
  constexpr int64_t kNever = 1000000;
  const auto stepEvery100Ms = [](int64_t t) { return static_cast<uint64_t>(t / 100); };
  const struct {
    const char* name;
    bool lineRuns;
    int64_t lineEndsMs;  // (when it runs)
    std::function<uint64_t(int64_t)> progress;
    int64_t abortsFromMs;
  } cases[] = {
      {"no line runs", false, 0, nullptr, kGrace},
      {"a line ends after the grace", true, kGrace + 200, nullptr, kGrace + 200},
      {"a line that neither ends nor moves on", true, kNever, nullptr, 2 * kGrace},
      {"a line moves on for three graces, then ends", true, 4 * kGrace, stepEvery100Ms, 4 * kGrace},
      {"a line moves on for three graces, then is held", true, kNever,
       [](int64_t t) { return static_cast<uint64_t>(std::min<int64_t>(t, 4 * kGrace) / 100); }, 5 * kGrace},
      {"a line moves on for good", true, kNever, stepEvery100Ms, kGrace + kQuitLineMostMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::endQuitAborts();
    ASSERT_EQ(plat::beginConsoleLine(), true);
    if (!c.lineRuns)
      plat::endConsoleLine();
    SteppedClock clock;
    clock.requestEndsMs = c.abortsFromMs + 2000;
    clock.progressAt = c.progress;
    int64_t firstAbortMs = -1;
    int64_t lastRoundMs = -1;
    int rounds = 0;
    clock.onSleep = [&](int64_t nowMs) {
      if (c.lineRuns && nowMs >= c.lineEndsMs)
        plat::endConsoleLine();
      const bool aborting = startingLibraryScriptsAborted();
      EXPECT_EQ(aborting, plat::quitAbortsBegun()) << nowMs;
      if (aborting && firstAbortMs < 0)
        firstAbortMs = nowMs;
      if (aborting) {
        ++rounds;
        lastRoundMs = nowMs;
      }
    };
    watchOneQuit(clock);
    // (Looked at as each sleep begins: a round sleeps as it ends.)
    EXPECT_GE(firstAbortMs, c.abortsFromMs);
    EXPECT_LE(firstAbortMs, c.abortsFromMs + 2 * kQuitLineLookMs);
    EXPECT_GE(lastRoundMs, clock.requestEndsMs - kQuitAbortIntervalMs);
    EXPECT_EQ(rounds, (lastRoundMs - firstAbortMs) / kQuitAbortIntervalMs + 1);
    EXPECT_FALSE(startingLibraryScriptsAborted());
    EXPECT_FALSE(plat::quitAbortsBegun());
    // Once it has begun, no line may start; withdrawn, they may again.
    EXPECT_TRUE(plat::beginConsoleLine());
    plat::endConsoleLine();
  }
  ASSERT_TRUE(plat::beginQuitAborts());
  EXPECT_FALSE(plat::beginConsoleLine());
  plat::endQuitAborts();
}

// The deadline on a clock the test steps, limit L: it ends a quit once no
// step has moved on for L of time in which the server could have run (but
// at least a fifth of the time counts), is met at most a look late, and
// lets a quit that moves on, or waits for a processor, run for as long as
// it does.
TEST(QuitDeadline, EndsAQuitHeldForItsLimitOfTimeTheServerCouldRun) {
  constexpr unsigned kLimit = 2000;
  const int64_t look = quitLookMs(kLimit);
  constexpr int64_t kEnd = 40 * kLimit;
  const struct {
    const char* name;
    std::function<uint64_t(int64_t)> progress;
    std::function<int64_t(int64_t)> starved;
    int64_t firesFromMs;  // -1: never, until the request is withdrawn at kEnd
    int64_t firesByMs;
  } cases[] = {
      {"held from the start", nullptr, nullptr, kLimit, kLimit + look},
      {"one step half a limit in, then held", [](int64_t t) { return t >= kLimit / 2 ? 1u : 0u; }, nullptr,
       kLimit + kLimit / 2, kLimit + kLimit / 2 + 2 * look},
      {"a step every 0.9 limits for 20 limits, then held",
       [](int64_t t) { return static_cast<uint64_t>(std::min<int64_t>(t, 20 * kLimit) * 10 / (9 * kLimit)); },
       nullptr, 20 * kLimit + kLimit - kLimit * 2 / 10, 20 * kLimit + kLimit + 2 * look},
      {"starved all along, moving on every four limits",
       [](int64_t t) { return static_cast<uint64_t>(t / (4 * kLimit)); }, [](int64_t t) { return t; }, -1, -1},
      {"starved all along, held", nullptr, [](int64_t t) { return t; }, 5 * kLimit, 5 * kLimit + 2 * look},
      {"starved for three limits, then held", nullptr,
       [](int64_t t) { return std::min<int64_t>(t, 3 * kLimit); }, 4 * kLimit, 4 * kLimit + 2 * look},
      {"starved half the time", nullptr, [](int64_t t) { return t / 2; }, 2 * kLimit, 2 * kLimit + 2 * look},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteppedClock clock;
    clock.requestEndsMs = kEnd;
    clock.progressAt = c.progress;
    clock.starvedMsAt = c.starved;
    const bool fired = quitHeldFor(clock, kLimit);
    if (c.firesFromMs < 0) {
      EXPECT_FALSE(fired) << clock.nowMs();
    } else {
      EXPECT_TRUE(fired);
      EXPECT_GE(clock.nowMs(), c.firesFromMs);
      EXPECT_LE(clock.nowMs(), c.firesByMs);
    }
    for (unsigned slept : clock.sleeps)
      ASSERT_EQ(slept, look);
  }
  EXPECT_EQ(quitLookMs(2000), 100u);
  EXPECT_EQ(quitLookMs(500), 25u);
  EXPECT_EQ(quitLookMs(10), 1u);
}

// The run-queue wait of thread `tid` of this process, in ns (-1: unknown).
int64_t waitOfThread(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(tid));
  FILE* file = std::fopen(path, "r");
  long long run = -1;
  long long wait = -1;
  if (file != nullptr) {
    if (std::fscanf(file, "%lld %lld", &run, &wait) != 2)
      wait = -1;
    std::fclose(file);
  }
  return wait;
}

// Whether thread `tid` of this process sleeps (waits for something).
bool sleeping(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE* file = std::fopen(path, "r");
  if (file == nullptr)
    return false;
  char text[512] = {};
  const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const char* close = std::strrchr(text, ')');
  return length > 0 && close != nullptr && close[1] == ' ' && close[2] == 'S';
}

// The process's clock counts a stretch in which a thread waited for a
// processor: one thread that spins on a processor is counted its own wait
// there (however busy the machine), two that spin on one processor take
// turns, so that one of them always waits; a thread blocked for good never
// waits.
TEST(QuitDeadline, TheProcessClockCountsTimeAThreadWaitedForAProcessor) {
  for (const int spinners : {1, 2, 0}) {
    SCOPED_TRACE(std::to_string(spinners) + " threads spin on one processor (0: one is blocked for good)");
    const int result = runInChild(
        [spinners] {
          cpu_set_t mine;
          if (sched_getaffinity(0, sizeof mine, &mine) != 0)
            return 10;
          int first = 0;
          while (first < CPU_SETSIZE && !CPU_ISSET(first, &mine))
            ++first;
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(first, &one);
          if (sched_setaffinity(0, sizeof one, &one) != 0)
            return 11;
          int ends[2];
          if (pipe(ends) != 0)
            return 12;
          std::atomic<bool> stop{false};
          std::atomic<pid_t> spinner{0};
          std::atomic<int> started{0};
          std::vector<std::thread> threads;
          for (int i = 0; i < std::max(spinners, 1); ++i) {
            threads.emplace_back([spinners, &stop, &ends, &spinner, &started] {
              spinner = static_cast<pid_t>(syscall(SYS_gettid));
              ++started;
              char byte;
              if (spinners == 0)
                (void)!read(ends[0], &byte, 1);
              while (spinners > 0 && !stop.load()) {
              }
            });
          }
          // All run, or the blocked thread sleeps in its read (the alarm
          // ends a child that waits here for ever).
          while (started.load() < std::max(spinners, 1) || (spinners == 0 && !sleeping(spinner.load())))
            plat::sleepMs(1);
          QuitClock& clock = processQuitClock();
          const pid_t watched = spinner.load();
          const int64_t waitBefore = waitOfThread(watched);
          const int64_t fromNs = clock.nowNs();
          const int64_t starvedFromNs = clock.starvedNs();
          const int64_t waitAfterFirst = waitOfThread(watched);
          plat::sleepMs(300);
          const int64_t waitBeforeLast = waitOfThread(watched);
          const int64_t starvedNs = clock.starvedNs() - starvedFromNs;
          const int64_t waitAfter = waitOfThread(watched);
          const int64_t wallNs = clock.nowNs() - fromNs;
          stop = true;
          (void)!write(ends[1], "x", 1);
          for (std::thread& thread : threads)
            thread.join();
          if (waitBefore < 0 || waitAfter < 0)
            return 13;
          if (spinners == 1)
            return starvedNs >= waitBeforeLast - waitAfterFirst && starvedNs <= waitAfter - waitBefore ? 0 : 20;
          if (spinners == 2)
            return starvedNs >= wallNs * 4 / 10 && starvedNs <= wallNs ? 0 : 21;
          return starvedNs == 0 ? 0 : 22;
        },
        60);
    EXPECT_EQ(result, 0);
  }
}

// The real deadline, in a child process that stands in for a server: it
// asks to quit and then shuts down while steps move on (the deadline met),
// or is held for good. No upper bound on time: a held child must end with
// the deadline's status and line however loaded the machine is, and a
// moving one with 0.
TEST(QuitDeadline, EndsOnlyAQuitThatIsHeld) {
  const struct {
    const char* name;
    unsigned limitMs;
    unsigned movingMs;
    bool held;
  } cases[] = {
      {"moves on for three limits, then shuts down", 1000, 3000, false},
      {"held from the start", 500, 0, true},
      {"moves on for two limits, then held", 500, 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(output[1], STDOUT_FILENO);
      close(output[0]);
      close(output[1]);
      setenv("CORVANE_QUIT_LIMIT_MS", std::to_string(c.limitMs).c_str(), 1);
      if (!startQuitDeadline(nullptr))
        _exit(3);
      plat::requestTermination();
      QuitClock& clock = processQuitClock();
      const int64_t untilNs = clock.nowNs() + int64_t{c.movingMs} * kMs;
      while (clock.nowNs() < untilNs) {
        plat::noteShutdownProgress();
        plat::sleepMs(10);
      }
      if (c.held) {
        for (;;)
          pause();  // (the deadline ends the child)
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
    // The child shares this process's wake-up pipe of the termination request.
    plat::clearTerminationRequest();
    if (c.held) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kQuitDeadlineExit) << status;
      EXPECT_EQ(said, "The quit has made no progress for 0.5 seconds: the server ends now\n");
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << said;
      EXPECT_EQ(said, "");
    }
  }
}

}  // namespace

}  // namespace quit_watcher_test
