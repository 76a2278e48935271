// Runs the body of a test that opens sockets in a forked child inside a
// private network namespace (only loopback up, see private_network.h), so
// that nothing it sends leaves the machine and every child has every port to
// itself.
//
// The body may use the usual assertions: the child prints its failures as
// they happen and its exit code fails the test in the parent. An alarm ends
// a child that hangs; under AddressSanitizer the child also checks for
// leaks before it exits.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "support/private_network.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dirent.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace privatenet {

// Exit codes of the child beside 0 (passed) and 1 (an assertion failed).
constexpr int kChildNoNamespace = 125;
constexpr int kChildLeaked = 124;

#if defined(__SANITIZE_ADDRESS__)
// A leak check whose report goes nowhere: non-zero when anything leaked.
inline int quietLeakCheck() {
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved < 0 || nothing < 0)
    return 1;
  ::dup2(nothing, 2);
  const int leaked = __lsan_do_recoverable_leak_check();
  ::dup2(saved, 2);
  ::close(nothing);
  ::close(saved);
  return leaked;
}

// The number of threads of this process.
inline int threadCount() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr)
    return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks))
    count += entry->d_name[0] != '.' ? 1 : 0;
  ::closedir(tasks);
  return count;
}

// Waits until the child is down to its one thread again. A detached thread
// that the body started (a host look-up, a chat connection) may still be
// ending when the body returns: it has left the leak checker's list of
// threads while its thread-local destructors run, so what only it holds
// reads as leaked. One that does not end within the limit (a safety net
// only) is left to the check as before.
inline void awaitOtherThreadsEnd(int limitMs = 3000) {
  for (int waited = 0; waited < limitMs && threadCount() > 1; ++waited)
    ::usleep(1000);
}
#endif

inline void runInPrivateNetwork(const std::function<void()>& body, unsigned seconds = 300) {
  if (availableIsolation() == Isolation::None)
    GTEST_SKIP() << "no private network namespace can be made here";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    ::alarm(seconds);
    if (enterPrivateNetwork() == Isolation::None)
      ::_exit(kChildNoNamespace);
#if defined(__SANITIZE_ADDRESS__)
    // Only the forking thread follows the fork: what the parent's other
    // threads (started by earlier tests of the process) alone held reads as
    // leaked here. When anything does before the body runs, the check after
    // it could not tell the body's leaks from those, and is left out.
    const bool checkLeaks = quietLeakCheck() == 0;
#endif
    body();
    int code = ::testing::Test::HasFailure() ? 1 : 0;
#if defined(__SANITIZE_ADDRESS__)
    if (checkLeaks)
      awaitOtherThreadsEnd();
    if (checkLeaks && __lsan_do_recoverable_leak_check() != 0)
      code = kChildLeaked;
#endif
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the test's child ended by signal " << WTERMSIG(status)
                  << (WTERMSIG(status) == SIGALRM ? " (it ran out of time)" : "");
    return;
  }
  ASSERT_TRUE(WIFEXITED(status));
  const int childExit = WEXITSTATUS(status);
  EXPECT_EQ(childExit, 0) << "the test's child failed (its output is above): "
                          << (childExit == kChildLeaked        ? "leaks"
                              : childExit == kChildNoNamespace ? "no private network"
                                                               : "assertions");
}

}  // namespace privatenet
