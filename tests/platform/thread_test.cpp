#include "platform/thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/recursive_mutex.h"
#include "platform/signals.h"

namespace thread_test {

namespace {

std::atomic<int> ran{0};

uint32_t countRun(void* argument) {
  ran.fetch_add(1);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
}

TEST(PlatformThreadTest, StartsRunningOrHeldAtTheGate) {
  ran = 0;
  plat::ThreadHandle held = plat::ThreadHandle::start(countRun, reinterpret_cast<void*>(7), false);
  ASSERT_TRUE(held.valid());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ran.load(), 0);
  EXPECT_FALSE(held.finished());
  held.resume();
  EXPECT_TRUE(held.waitForExit(10000));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(held.exitCode(), 7u);

  plat::ThreadHandle now = plat::ThreadHandle::start(countRun, reinterpret_cast<void*>(9), true);
  ASSERT_TRUE(now.valid());
  EXPECT_TRUE(now.waitForExit(10000));
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(now.exitCode(), 9u);
}

// Exit code 1 when the calling thread has an alternate signal stack big
// enough for the crash handler.
uint32_t hasCrashHandlerStack(void*) {
  stack_t stack{};
  if (sigaltstack(nullptr, &stack) != 0)
    return 0;
  return (stack.ss_flags & SS_DISABLE) == 0 && stack.ss_size >= plat::kSignalStackBytes ? 1 : 0;
}

TEST(PlatformThreadTest, StartedThreadsHaveTheirOwnSignalStack) {
  // A stack overflow on any thread must find room to write its crash report.
  for (int i = 0; i < 3; ++i) {
    plat::ThreadHandle thread = plat::ThreadHandle::start(hasCrashHandlerStack, nullptr, true);
    ASSERT_TRUE(thread.valid());
    ASSERT_TRUE(thread.waitForExit());
    EXPECT_EQ(thread.exitCode(), 1u) << "thread " << i;
  }
}

TEST(PlatformThreadTest, PriorityRequestsAnswerWithoutFailing) {
  plat::ThreadHandle self = plat::ThreadHandle::current();
  EXPECT_TRUE(self.isCurrent());
  // Lowering always works; raising may be refused without privileges.
  EXPECT_TRUE(self.setPriority(plat::ThreadPriority::Normal));
  self.setPriority(plat::ThreadPriority::AboveNormal);
  EXPECT_TRUE(self.setPriority(plat::ThreadPriority::Normal));
  EXPECT_GE(plat::logicalCpuCount(), 1u);
}

// The calling thread's own nice value (INT_MIN when it cannot be read).
int ownNice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  return errno == 0 ? nice : INT_MIN;
}

bool setOwnNice(int nice) { return setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) == 0; }

// The nice value the process started with, read before any test changes the
// main thread's.
const int processStartNice = ownNice();

// Whether a thread lowered below the start value may raise itself back to it
// (a raise needs privileges; an ordinary user can only lower a priority).
bool mayReturnToStartNice() {
  bool may = false;
  std::thread([&] {
    may = processStartNice < 19 && setOwnNice(processStartNice + 1) && setOwnNice(processStartNice);
  }).join();
  return may;
}

// A thread set to `level` that starts another one, and the nice values of both.
struct StartFromLevel {
  plat::ThreadPriority level;
  bool runNow;
  int starterNice = INT_MIN;
  int starterNiceAfter = INT_MIN;
  int startedNice = INT_MIN;
};

uint32_t recordOwnNice(void* argument) {
  *static_cast<int*>(argument) = ownNice();
  return 0;
}

uint32_t startFromLevel(void* argument) {
  StartFromLevel& run = *static_cast<StartFromLevel*>(argument);
  plat::ThreadHandle::current().setPriority(run.level);  // may be refused
  run.starterNice = ownNice();
  plat::ThreadHandle started = plat::ThreadHandle::start(recordOwnNice, &run.startedNice, run.runNow);
  if (!started.valid())
    return 0;
  started.resume();
  started.waitForExit();
  run.starterNiceAfter = ownNice();
  return 1;
}

// A new thread begins at the start value whatever the level of the thread
// that started it: it does not keep its starter's raised or lowered value.
TEST(PlatformThreadTest, NewThreadsBeginAtTheStartNice) {
  ASSERT_NE(processStartNice, INT_MIN);
  const bool mayReturn = mayReturnToStartNice();
  int checked = 0;
  for (StartFromLevel run : {StartFromLevel{plat::ThreadPriority::Idle, true},
                             StartFromLevel{plat::ThreadPriority::BelowNormal, false},
                             StartFromLevel{plat::ThreadPriority::AboveNormal, true},
                             StartFromLevel{plat::ThreadPriority::Highest, false}}) {
    const int level = static_cast<int>(run.level);
    plat::ThreadHandle starter = plat::ThreadHandle::start(startFromLevel, &run, true);
    ASSERT_TRUE(starter.valid()) << "level " << level;
    ASSERT_TRUE(starter.waitForExit());
    ASSERT_EQ(starter.exitCode(), 1u) << "level " << level;
    // Starting a thread leaves the starter's own value.
    EXPECT_EQ(run.starterNiceAfter, run.starterNice) << "level " << level;
    // A refused raise (or a value clamped to the start) leaves nothing to
    // tell apart; a lowered starter's thread can only come back with
    // privileges.
    if (run.starterNice == processStartNice || (run.starterNice > processStartNice && !mayReturn))
      continue;
    ++checked;
    EXPECT_EQ(run.startedNice, processStartNice)
        << "level " << level << ", starter at " << run.starterNice << ", started " << (run.runNow ? "running" : "held");
  }
  if (checked == 0)
    GTEST_SKIP() << "no level moves a thread from the start value " << processStartNice << " and back here";
}

// A sleep lasts at least what was asked, to the microsecond: a count below
// a millisecond is not cut to a zero-length sleep, nor a count above one to
// whole milliseconds. (Only the lower bound is checked: how much longer the
// system lets it run depends on the machine's load.)
TEST(PlatformThreadTest, MicrosecondSleepsLastAtLeastTheirLength) {
  for (uint32_t microseconds : {1u, 300u, 999u, 1700u}) {
    const auto began = std::chrono::steady_clock::now();
    plat::sleepMicroseconds(microseconds);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::microseconds(microseconds)) << microseconds;
  }
  plat::sleepMicroseconds(0);  // gives up the time slice and returns
}

TEST(RecursiveMutexTest, DepthIsOnlyVisibleToTheOwner) {
  plat::RecursiveMutex mutex;
  EXPECT_TRUE(mutex.tryLock());
  EXPECT_TRUE(mutex.tryLock());
  EXPECT_EQ(mutex.depth(), 2u);
  bool otherGot = true;
  unsigned otherDepth = 99, otherReleased = 99;
  std::thread([&] {
    otherGot = mutex.tryLock();
    otherDepth = mutex.depth();
    otherReleased = mutex.releaseAll();
    mutex.unlock();  // not the owner: ignored
  }).join();
  EXPECT_FALSE(otherGot);
  EXPECT_EQ(otherDepth, 0u);
  EXPECT_EQ(otherReleased, 0u);
  EXPECT_EQ(mutex.depth(), 2u);
  EXPECT_EQ(mutex.releaseAll(), 2u);
  EXPECT_FALSE(mutex.ownedByCaller());
}

}  // namespace

}  // namespace thread_test
