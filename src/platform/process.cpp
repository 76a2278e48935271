#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
// The status of a fork that could not become the program (it says why on
// its start report), as a shell's for a command it cannot run.
constexpr int kChildStartFailedStatus = 127;
// Where no system call closes every descriptor above the standard ones, the
// fork closes them one by one up to the process's limit, but no further.
constexpr rlim_t kMostDescriptorsClosed = 65536;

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

// Process ids of the programs started here and not yet reaped, for
// killChildPrograms, which may take no lock. A program that finds no free
// slot is still ended by its ChildProgram and with its starting thread.
constexpr int kChildSlots = 16;
std::atomic<pid_t> childSlots[kChildSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free, "killChildPrograms needs lock-free slots");

void enterChild(pid_t pid) {
  for (std::atomic<pid_t>& slot : childSlots) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid))
      return;
  }
}

// Before the program is reaped: its process id is not free for another
// process until then.
void leaveChild(pid_t pid) {
  for (std::atomic<pid_t>& slot : childSlots) {
    pid_t held = pid;
    if (slot.compare_exchange_strong(held, 0))
      return;
  }
}

// Everything the fork needs to become the program, made before the fork:
// between fork and exec only async-signal-safe calls may be made (another
// thread may have held the allocator's lock at the fork).
struct ChildSetup {
  const char* path;
  char* const* argv;
  char* const* envp;
  int in;       // -1: /dev/null
  int out;
  int report;   // write end of the start report, close-on-exec
  pid_t parent;
  int highestFd;  // where closing descriptors one by one stops
};

// Tells the starting process why the fork did not become the program, and
// ends the fork.
[[noreturn]] void failChildStart(const ChildSetup& setup, int error) {
  while (::write(setup.report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(kChildStartFailedStatus);
}

// Moves `from` onto the standard descriptor `to`, open across exec.
bool placeStream(int from, int to) {
  if (from == to)
    return ::fcntl(to, F_SETFD, 0) == 0;
  return ::dup2(from, to) == to;
}

// The fork's side: only async-signal-safe calls.
[[noreturn]] void becomeProgram(const ChildSetup& setup) {
  // The program ends with the thread that started it. A parent already gone
  // (before the request was made) started nothing.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
    failChildStart(setup, errno);
  if (::getppid() != setup.parent)
    failChildStart(setup, ESRCH);
  // Ignored signals stay ignored across exec, and until exec a signal would
  // run this process's handlers: every one goes back to its default.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP)
      ::sigaction(signal, &byDefault, nullptr);  // (the C library's own signals refuse)
  }
  int in = setup.in;
  if (in < 0 && (in = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0)
    failChildStart(setup, errno);
  if (!placeStream(in, STDIN_FILENO) || !placeStream(setup.out, STDOUT_FILENO))
    failChildStart(setup, errno);
  // Descriptors made without close-on-exec (sockets of the network library,
  // files of other libraries) close at exec; the report stays open until
  // then.
  if (::close_range(STDERR_FILENO + 1, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = STDERR_FILENO + 1; fd <= setup.highestFd; ++fd) {
      if (fd != setup.report)
        ::close(fd);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(setup.path, setup.argv, setup.envp);
  failChildStart(setup, errno);
}

// Starts `path` with its standard input on `in` (-1: /dev/null) and its
// standard output on `out`, without waiting for it to become the program;
// the process id, or -1 with `failure` set. `report` is the write end of
// the pipe on which the fork says why it could not become the program.
pid_t forkProgram(const std::string& path, const std::vector<std::string>& arguments, int in, int out, int report,
                  std::string& failure) {
  std::vector<std::string> words;
  words.push_back(path);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  ChildSetup setup{};
  setup.path = path.c_str();
  setup.argv = argv.data();
  setup.envp = environ;
  setup.in = in;
  setup.out = out;
  setup.report = report;
  setup.parent = ::getpid();
  rlimit files{};
  setup.highestFd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                        ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, kMostDescriptorsClosed))
                        : static_cast<int>(kMostDescriptorsClosed);

  // No signal handler of this process may run in the fork: every signal
  // waits until the fork has set its own defaults (and this thread's mask
  // is back).
  sigset_t every;
  sigfillset(&every);
  sigset_t previous;
  pthread_sigmask(SIG_SETMASK, &every, &previous);
  const pid_t child = ::fork();
  if (child == 0)
    becomeProgram(setup);
  const int forkError = errno;
  if (child > 0)
    enterChild(child);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (child < 0) {
    failure = "cannot start " + path + ": " + std::strerror(forkError);
    return -1;
  }
  return child;
}

// A descriptor numbered above the standard ones for `fd` (which stays
// open), so that placing one standard stream cannot close another's
// source; -1 when none could be made.
int aboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO)
    return fd;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

}  // namespace

void killChildPrograms() {
  for (std::atomic<pid_t>& slot : childSlots) {
    const pid_t pid = slot.load();
    if (pid > 0)
      ::kill(pid, SIGKILL);
  }
}

ChildProgram::~ChildProgram() {
  kill();
  closeOutput();
  closeStartReport();
}

void ChildProgram::reset() {
  kill();
  closeOutput();
  closeStartReport();
  path_.clear();
  pid_ = -1;
  ended_ = false;
  killed_ = false;
  status_ = 0;
  lostError_ = 0;
  startError_ = 0;
  output_.clear();
}

bool ChildProgram::start(const std::string& path, const std::vector<std::string>& arguments,
                         const std::string& input, std::string& failure) {
  reset();
  if (input.empty())
    return start(path, arguments, -1, failure);
  const int in = unnamedFileWith(input, failure);
  if (in < 0)
    return false;
  const bool started = start(path, arguments, in, failure);
  ::close(in);  // the program holds its own
  return started;
}

bool ChildProgram::start(const std::string& path, const std::vector<std::string>& arguments, int input,
                         std::string& failure) {
  reset();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    failure = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    failure = std::string("no pipe: ") + std::strerror(errno);
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  const int in = aboveStandard(input);
  const int out = aboveStandard(ends[1]);
  pid_t child = -1;
  if ((input >= 0 && in < 0) || out < 0)
    failure = std::string("no descriptor for its streams: ") + std::strerror(errno);
  else
    child = forkProgram(path, arguments, in, out, report[1], failure);
  if (in != input)
    ::close(in);
  if (out != ends[1])
    ::close(out);
  ::close(ends[1]);
  ::close(report[1]);
  if (child < 0) {
    ::close(ends[0]);
    ::close(report[0]);
    return false;
  }
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  ::fcntl(report[0], F_SETFL, ::fcntl(report[0], F_GETFL) | O_NONBLOCK);
  path_ = path;
  pid_ = child;
  outputFd_ = ends[0];
  startReportFd_ = report[0];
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

// Once the fork has ended: what it reported before exec, if anything (its
// report closes unread when it became the program).
void ChildProgram::readStartError() {
  if (startReportFd_ < 0)
    return;
  int error = 0;
  ssize_t got;
  do
    got = ::read(startReportFd_, &error, sizeof error);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error) && error != 0)
    startError_ = error;
  closeStartReport();
}

void ChildProgram::closeStartReport() {
  if (startReportFd_ >= 0)
    ::close(startReportFd_);
  startReportFd_ = -1;
}

bool ChildProgram::poll() {
  if (!running())
    return true;
  readOutput();
  // Seen ended without being reaped, so that its process id stays its own
  // until it has left the slots.
  siginfo_t info{};
  int seen;
  do
    seen = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  while (seen < 0 && errno == EINTR);
  if (seen == 0 && info.si_pid == 0)
    return false;
  leaveChild(pid_);
  int status = 0;
  pid_t reaped;
  do
    reaped = ::waitpid(pid_, &status, 0);
  while (reaped < 0 && errno == EINTR);
  ended_ = true;
  if (reaped == pid_) {
    status_ = status;
    readOutput();  // what it wrote before it ended
  } else {
    lostError_ = errno;
  }
  readStartError();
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
  leaveChild(pid_);
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  ended_ = true;
  killed_ = true;
  status_ = status;
  closeOutput();
  closeStartReport();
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
  if (startError_ != 0) {
    failure = "cannot start " + path_ + ": " + std::strerror(startError_);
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
