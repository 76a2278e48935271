#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

namespace plat {

bool ensureStandardDescriptors() {
  bool complete = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free number is taken, which is `fd` while the lower ones are
    // open; dup2 covers any other case.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) {
      complete = false;
      continue;
    }
    if (opened != fd) {
      if (::dup2(opened, fd) != fd)
        complete = false;
      ::close(opened);
    }
  }
  return complete;
}

unsigned affinityCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0)
    return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

std::string executableFolder(const char* argv0) {
  std::string path;
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length > 0 && static_cast<size_t>(length) < sizeof buffer)
    path.assign(buffer, static_cast<size_t>(length));
  else if (argv0 != nullptr)
    path = argv0;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string executablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0)
    return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

namespace {

std::string statusText(int status) {
  if (WIFSIGNALED(status))
    return "it ended by signal " + std::to_string(WTERMSIG(status));
  return "it ended with status " + std::to_string(WEXITSTATUS(status));
}

// Starts `path` with its standard output on `out`; the process id, or -1
// with `failure` set.
pid_t spawnWithOutput(const std::string& path, const std::vector<std::string>& arguments, int out,
                      std::string& failure) {
  std::vector<std::string> words;
  words.push_back(path);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  pid_t child = -1;
  const int error = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    failure = "cannot start " + path + ": " + std::strerror(error);
    return -1;
  }
  return child;
}

}  // namespace

bool runProgram(const std::string& path, const std::vector<std::string>& arguments, unsigned timeoutMs,
                std::string& output, std::string& failure) {
  output.clear();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    failure = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t child = spawnWithOutput(path, arguments, ends[1], failure);
  ::close(ends[1]);
  if (child < 0) {
    ::close(ends[0]);
    return false;
  }

  // The output until the program closes it, or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd ready{ends[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (polled <= 0)
      continue;  // interrupted, or the deadline decides
    char buffer[4096];
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    output.append(buffer, static_cast<size_t>(got));
  }
  ::close(ends[0]);
  if (timedOut)
    ::kill(child, SIGKILL);
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(child, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (timedOut) {
    failure = "it did not end within " + std::to_string(timeoutMs) + " ms";
    return false;
  }
  if (reaped != child) {
    failure = std::string("it was lost: ") + std::strerror(errno);
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failure = statusText(status);
    return false;
  }
  return true;
}

}  // namespace plat
