// Holding a process's threads from outside, as a stuck thread or a stopped
// child would, through ptrace: the test process traces one thread of its own
// child (the kernel lets a process trace its children's threads).
//
// holdThread stops one thread where it stands, as a native loop or a wait
// that never ends would hold it; the rest of the process runs on (a signal
// goes to another thread). catchNextFork makes the next process that a
// thread forks start stopped (SIGSTOP), before it has run a single
// instruction of its own.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "platform/thread.h"

namespace heldthreads {

using Clock = std::chrono::steady_clock;

// Waits at most `timeoutMs` for a change of traced thread `tid`; false when
// none came.
inline bool waitForTrace(pid_t tid, int& status, int timeoutMs) {
  const auto limit = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const pid_t seen = ::waitpid(tid, &status, __WALL | WNOHANG);
    if (seen == tid)
      return true;
    if (seen < 0 && errno != EINTR)
      return false;
    if (Clock::now() >= limit)
      return false;
    plat::sleepMs(1);
  }
}

// Why tracing failed, for a skipped test ("" when it worked).
inline std::string traceRefusal(int error) {
  return std::string("ptrace is not allowed here: ") + std::strerror(error);
}

// Stops thread `tid` of a child of this process until the process ends (the
// thread is never let go). "" when it is held, else why not.
inline std::string holdThread(pid_t tid, int timeoutMs) {
  if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0)
    return traceRefusal(errno);
  if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0)
    return "cannot interrupt the thread: " + std::string(std::strerror(errno));
  int status = 0;
  if (!waitForTrace(tid, status, timeoutMs) || !WIFSTOPPED(status))
    return "the thread did not stop";
  return "";
}

// Runs `trigger`, then waits until thread `tid` (of a child of this process)
// forks, and leaves the new process stopped by SIGSTOP before it has run at
// all; `tid` runs on. The new process's id, or -1 with `why` saying why not.
inline pid_t catchNextFork(pid_t tid, const std::function<void()>& trigger, int timeoutMs, std::string& why) {
  if (::ptrace(PTRACE_SEIZE, tid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK)) != 0) {
    why = traceRefusal(errno);
    return -1;
  }
  trigger();
  const auto limit = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count());
    int status = 0;
    if (left <= 0 || !waitForTrace(tid, status, left)) {
      why = "no fork came";
      ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
      if (waitForTrace(tid, status, timeoutMs))
        ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
      return -1;
    }
    if (!WIFSTOPPED(status)) {
      why = "the process ended";
      return -1;
    }
    const int event = status >> 16;
    if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK) {
      unsigned long child = 0;
      ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child);
      const pid_t born = static_cast<pid_t>(child);
      // The new process starts traced and stopped; let go with SIGSTOP
      // waiting, it stops again before it runs.
      int bornStatus = 0;
      waitForTrace(born, bornStatus, timeoutMs);
      ::kill(born, SIGSTOP);
      ::ptrace(PTRACE_DETACH, born, nullptr, nullptr);
      ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
      return born;
    }
    // Any other stop: a signal is passed on as it came, anything else goes
    // on as it was.
    const int signal = event == 0 ? WSTOPSIG(status) : 0;
    ::ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
}

}  // namespace heldthreads
