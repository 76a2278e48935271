#include "app/console_input.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "app/base/console.h"
#include "core/log.h"
#include "core/threads.h"
#include "core/utf8.h"
#include "platform/signals.h"

namespace {

// The process's reader. Never freed: the reader may still be blocked in
// read(), or waiting for room, when the process ends.
ConsoleInput* processInput = nullptr;

}  // namespace

bool ConsoleInput::start(int fd) {
  if (started_)
    return false;
  fd_ = fd;
  Thread reader;
  started_ = reader.start(readLoop, this, true);
  return started_;
}

void ConsoleInput::push(Line line) {
  std::unique_lock<std::mutex> guard(lock_);
  room_.wait(guard, [this] { return lines_.size() < kConsoleInputQueueLimit; });
  lines_.push_back(std::move(line));
}

uint32_t ConsoleInput::readLoop(void* self) {
  ConsoleInput& input = *static_cast<ConsoleInput*>(self);
  Line line;
  char buffer[1024];
  for (;;) {
    // Every line of what was read before is queued: a quit may now take
    // what the input holds as all that is still to come (see caughtUp).
    input.waiting_.store(true, std::memory_order_release);
    pollfd ready{input.fd_, POLLIN, 0};
    const int polled = poll(&ready, 1, -1);
    input.waiting_.store(false, std::memory_order_release);
    if (polled < 0 && errno == EINTR)
      continue;
    if (polled < 0)
      break;
    const ssize_t count = read(input.fd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    // End of input, or a failure: EIO is what a process in the background of
    // its terminal gets. Either way the server goes on without typed input.
    if (count <= 0)
      break;
    for (ssize_t i = 0; i < count; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (!line.text.empty() && line.text.back() == '\r')
          line.text.pop_back();
        input.push(std::move(line));
        line = Line{};
      } else if (c == '\0') {
        continue;  // a NUL would end the line early once it is wide text
      } else if (line.text.size() < kMaxConsoleInputLine + 1) {
        line.text += c;  // one more than allowed, to tell "\r\n" from overflow
      } else {
        line.tooLong = true;
      }
    }
  }
  if (!line.text.empty() || line.tooLong)
    input.push(std::move(line));
  // The last use of `input`: once ended, the object may be destroyed.
  std::lock_guard<std::mutex> guard(input.lock_);
  input.ended_ = true;
  return 0;
}

bool ConsoleInput::take(Line& line) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (lines_.empty())
      return false;
    line = std::move(lines_.front());
    lines_.pop_front();
  }
  room_.notify_one();
  return true;
}

void ConsoleInput::handle(const Line& line) {
  if (line.tooLong || line.text.size() > kMaxConsoleInputLine) {
    logError("Console input line longer than %zu bytes ignored\n", kMaxConsoleInputLine);
    return;
  }
  if (!line.text.empty())
    executeConsoleLineInTurn(irr::core::stringw(utf8ToWide(line.text).c_str()));
}

int ConsoleInput::run() {
  std::size_t waiting;
  {
    std::lock_guard<std::mutex> guard(lock_);
    waiting = lines_.size();
  }
  // Lines queued while these run wait for the next call, so that a flood of
  // input cannot hold the caller for ever.
  int handled = 0;
  for (; waiting > 0; --waiting) {
    if (plat::terminationRequested())
      break;
    Line line;
    if (!take(line))
      break;
    handle(line);
    ++handled;
  }
  return handled;
}

bool ConsoleInput::caughtUp() const {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (ended_ || !started_)
      return true;
  }
  // The input first: when it holds nothing and the reader then waits for
  // more, all it read before has been queued.
  int held = 0;
  if (ioctl(fd_, FIONREAD, &held) != 0)
    held = 0;
  return held == 0 && waiting_.load(std::memory_order_acquire);
}

int ConsoleInput::runAtQuit(unsigned waitMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMs);
  int handled = 0;
  for (;;) {
    // Whether the reader has caught up is looked at before the queue, so
    // that the last pass takes every line it queued; each pass takes only
    // what is queued as it begins, so that input that never ends cannot
    // hold the quit.
    const bool last = caughtUp() || Clock::now() >= until;
    std::size_t waiting = queued();
    const bool any = waiting > 0;
    for (Line line; waiting > 0 && take(line); --waiting) {
      handle(line);
      // A line run or answered is a step of the quit.
      plat::noteShutdownProgress();
      ++handled;
    }
    if (last)
      break;
    if (!any)
      plat::sleepMs(1);
  }
  return handled;
}

bool ConsoleInput::ended() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

std::size_t ConsoleInput::queued() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lines_.size();
}

bool startConsoleInput(int fd) {
  if (processInput != nullptr)
    return false;
  processInput = new ConsoleInput;
  return processInput->start(fd);
}

int runConsoleInput() { return processInput != nullptr ? processInput->run() : 0; }

int runConsoleInputAtQuit() { return processInput != nullptr ? processInput->runAtQuit() : 0; }

bool consoleInputEnded() { return processInput != nullptr && processInput->ended(); }

void mirrorConsoleToStdout(const wchar_t* text, std::size_t length) {
  const std::string bytes = wideToUtf8(std::wstring(text, length));
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}
