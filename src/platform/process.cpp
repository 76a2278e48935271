#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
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

// Longest sleep while a program that closed its output has not ended yet.
constexpr unsigned kEndPollMs = 5;

std::string statusText(int status) {
  if (WIFSIGNALED(status))
    return "it ended by signal " + std::to_string(WTERMSIG(status));
  return "it ended with status " + std::to_string(WEXITSTATUS(status));
}

// An unnamed file holding `bytes`, read from its start; -1 with `failure`
// set when none could be made.
int unnamedFileWith(const std::string& bytes, std::string& failure) {
  int fd = ::memfd_create("corvane-input", MFD_CLOEXEC);
  if (fd < 0) {
    // Where memory files are not to be had, a file of the temporary folder
    // that is never given a name.
    const char* folder = std::getenv("TMPDIR");
    fd = ::open(folder != nullptr && *folder != '\0' ? folder : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    failure = std::string("no file for its input: ") + std::strerror(errno);
    return -1;
  }
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + sent, bytes.size() - sent);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0) {
      failure = std::string("cannot write its input: ") + std::strerror(wrote < 0 ? errno : ENOSPC);
      ::close(fd);
      return -1;
    }
    sent += static_cast<std::size_t>(wrote);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    failure = std::string("cannot rewind its input: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Starts `path` with its standard input on `in` (-1: /dev/null) and its
// standard output on `out`; the process id, or -1 with `failure` set.
pid_t spawnWithStreams(const std::string& path, const std::vector<std::string>& arguments, int in, int out,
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
  if (in >= 0)
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  // Descriptors made without close-on-exec (sockets of the network library,
  // files of other libraries) stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // This process ignores some signals (SIGPIPE, SIGTTIN) and may block
  // others on the calling thread; the program starts clean.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t every;
  sigfillset(&every);
  sigdelset(&every, SIGKILL);
  sigdelset(&every, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &every);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  const int error = ::posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    failure = "cannot start " + path + ": " + std::strerror(error);
    return -1;
  }
  return child;
}

}  // namespace

ChildProgram::~ChildProgram() {
  kill();
  closeOutput();
}

bool ChildProgram::start(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& input, std::string& failure) {
  kill();
  closeOutput();
  pid_ = -1;
  ended_ = false;
  killed_ = false;
  status_ = 0;
  lostError_ = 0;
  output_.clear();

  int in = -1;
  if (!input.empty() && (in = unnamedFileWith(input, failure)) < 0)
    return false;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    failure = std::string("no pipe: ") + std::strerror(errno);
    if (in >= 0)
      ::close(in);
    return false;
  }
  const pid_t child = spawnWithStreams(path, arguments, in, ends[1], failure);
  ::close(ends[1]);
  if (in >= 0)
    ::close(in);  // the program holds its own
  if (child < 0) {
    ::close(ends[0]);
    return false;
  }
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  pid_ = child;
  outputFd_ = ends[0];
  return true;
}

void ChildProgram::readOutput() {
  while (outputFd_ >= 0) {
    char buffer[4096];
    const ssize_t got = ::read(outputFd_, buffer, sizeof buffer);
    if (got > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    closeOutput();  // the end of its output, or a pipe that failed
  }
}

void ChildProgram::closeOutput() {
  if (outputFd_ >= 0)
    ::close(outputFd_);
  outputFd_ = -1;
}

bool ChildProgram::poll() {
  if (!running())
    return true;
  readOutput();
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0)
    return false;
  ended_ = true;
  if (reaped == pid_) {
    status_ = status;
    readOutput();  // what it wrote before it ended
  } else {
    lostError_ = errno;
  }
  closeOutput();
  return true;
}

void ChildProgram::waitForActivity(unsigned timeoutMs) {
  if (!running())
    return;
  if (outputFd_ < 0) {
    // Its output has ended; its end cannot be waited for on a descriptor.
    ::usleep(std::min(timeoutMs, kEndPollMs) * 1000u);
    return;
  }
  pollfd ready{outputFd_, POLLIN, 0};
  ::poll(&ready, 1, static_cast<int>(std::min<unsigned>(timeoutMs, INT_MAX)));
}

void ChildProgram::kill() {
  if (!running())
    return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  ended_ = true;
  killed_ = true;
  status_ = status;
  closeOutput();
}

bool ChildProgram::succeeded(std::string& failure) const {
  if (pid_ <= 0) {
    failure = "it was not started";
    return false;
  }
  if (!ended_) {
    failure = "it is still running";
    return false;
  }
  if (lostError_ != 0) {
    failure = std::string("it was lost: ") + std::strerror(lostError_);
    return false;
  }
  if (killed_) {
    failure = "it was ended";
    return false;
  }
  if (!WIFEXITED(status_) || WEXITSTATUS(status_) != 0) {
    failure = statusText(status_);
    return false;
  }
  return true;
}

bool runProgram(const std::string& path, const std::vector<std::string>& arguments, unsigned timeoutMs,
                std::string& output, std::string& failure) {
  output.clear();
  ChildProgram program;
  if (!program.start(path, arguments, std::string(), failure))
    return false;
  // The output until the program ends, or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!program.poll()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      program.kill();
      output = program.output();
      failure = "it did not end within " + std::to_string(timeoutMs) + " ms";
      return false;
    }
    program.waitForActivity(static_cast<unsigned>(std::min<long long>(left.count(), UINT_MAX)));
  }
  output = program.output();
  return program.succeeded(failure);
}

}  // namespace plat
