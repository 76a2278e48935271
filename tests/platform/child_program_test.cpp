#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "support/forked_call.h"
#include "support/held_threads.h"

namespace child_program_test {

namespace {

// Polls `program` until it has ended.
void waitForEnd(plat::ChildProgram& program) {
  while (!program.poll())
    program.waitForActivity(1000);
}

// The input reaches the program whole, however large, while its output is
// taken as it comes.
TEST(ChildProgramTest, TheProgramReadsItsInputWhole) {
  std::string input(5 << 20, '\0');
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = static_cast<char>((i * 131) >> 7);
  plat::ChildProgram program;
  std::string failure;
  ASSERT_TRUE(program.start("/bin/cat", {}, input, failure)) << failure;
  waitForEnd(program);
  EXPECT_TRUE(program.succeeded(failure)) << failure;
  EXPECT_TRUE(program.output() == input) << program.output().size() << " bytes back of " << input.size();

  // Without input it reads an empty /dev/null.
  ASSERT_TRUE(program.start("/bin/sh", {"-c", "wc -c; readlink /proc/self/fd/0"}, "", failure)) << failure;
  waitForEnd(program);
  EXPECT_EQ(program.output(), "0\n/dev/null\n");
}

// The program holds no descriptor of this process but its standard ones,
// also those made without close-on-exec, and its signals start at their
// defaults whatever this process ignores.
TEST(ChildProgramTest, TheProgramHoldsNothingOfThisProcess) {
  // (In a child, so that this process's own descriptors and signals stay.)
  EXPECT_EQ(runInChild(
                [] {
                  const int socketFd = ::socket(AF_INET, SOCK_DGRAM, 0);
                  const int fileFd = ::open("/dev/null", O_RDONLY);
                  if (socketFd < 0 || fileFd < 0)
                    return 10;
                  ::signal(SIGPIPE, SIG_IGN);
                  sigset_t blocked;
                  sigemptyset(&blocked);
                  sigaddset(&blocked, SIGTERM);
                  ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
                  plat::ChildProgram program;
                  std::string failure;
                  // The shell's own descriptors.
                  if (!program.start("/bin/sh", {"-c", "ls /proc/$$/fd"}, "x", failure))
                    return 11;
                  waitForEnd(program);
                  if (program.output() != "0\n1\n2\n") {
                    std::fprintf(stderr, "%s", program.output().c_str());
                    return 12;
                  }
                  // The ignored and blocked signals of a program that keeps
                  // what it was given (a shell clears its mask as it starts).
                  if (!program.start("/bin/grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}, "x", failure))
                    return 13;
                  waitForEnd(program);
                  const std::string& said = program.output();
                  unsigned long long blockedSet = ~0ull;
                  unsigned long long ignoredSet = ~0ull;
                  if (std::sscanf(said.c_str(), "SigBlk: %llx SigIgn: %llx", &blockedSet, &ignoredSet) != 2)
                    return 14;
                  // (Signals 1 to 31: the C library keeps 32 and 33 for itself.)
                  const unsigned long long standard = 0x7fffffffull;
                  if ((blockedSet & standard) != 0 || (ignoredSet & standard) != 0) {
                    std::fprintf(stderr, "%s", said.c_str());
                    return 15;
                  }
                  return 0;
                },
                60),
            0);
}

// A program that does not end in time is killed, a stopped one too: a
// child that would sleep for 600 s is reported well before that. (In a
// process group that goes whole afterwards: a program that was not ended
// would hold the test run open.)
TEST(ChildProgramTest, AProgramOutOfTimeOrStoppedIsEnded) {
  EXPECT_EQ(runInChildGroup(
                [] {
                  std::string output;
                  std::string failure;
                  if (plat::runProgram("/bin/sh", {"-c", "exec sleep 600"}, 300, output, failure))
                    return 10;
                  if (failure != "it did not end within 300 ms") {
                    std::fprintf(stderr, "%s\n", failure.c_str());
                    return 11;
                  }
                  plat::ChildProgram program;
                  if (!program.start("/bin/sleep", {"600"}, "", failure))
                    return 12;
                  const int pid = program.pid();
                  ::kill(pid, SIGSTOP);
                  program.kill();
                  if (program.running() || program.pid() != -1 || !program.poll())
                    return 13;
                  if (program.succeeded(failure) || failure != "it was ended")
                    return 14;
                  // It is gone, not left behind as a zombie either.
                  if (::kill(pid, 0) == 0)
                    return 15;
                  return 0;
                },
                60),
            0);
}

// The state letter of process `pid` ('S' sleeping, 'T' stopped, 'Z' ended
// and not yet reaped), or 0 when it is gone.
char stateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Polls until process `pid` is stopped (state 'T'); false after a minute.
bool becomesStopped(pid_t pid) {
  for (int wait = 0; wait < 60000; ++wait) {
    if (stateOf(pid) == 'T')
      return true;
    ::usleep(1000);
  }
  return false;
}

// Starting a program never waits for it: a process stopped the instant it
// exists, before it has become the program, holds up nothing, and is ended
// like any program.
TEST(ChildProgramTest, AProgramStoppedAsItStartsHoldsUpNothing) {
  int go[2];
  int started[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  std::fflush(nullptr);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::setpgid(0, 0);
    ::alarm(120);
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1)
      ::_exit(10);
    plat::ChildProgram program;
    std::string failure;
    if (!program.start("/bin/sleep", {"600"}, "", failure))
      ::_exit(11);
    if (::write(started[1], "s", 1) != 1 || ::read(go[0], &byte, 1) != 1)
      ::_exit(12);
    if (!program.running() || program.poll())
      ::_exit(13);
    program.kill();
    ::_exit(program.running() || !program.poll() ? 14 : 0);
  }
  ::setpgid(starter, starter);
  std::string why;
  const pid_t born = heldthreads::catchNextFork(
      starter, [&go] { EXPECT_EQ(::write(go[1], "g", 1), 1); }, 60000, why);
  // The start returns while the new process stays stopped.
  pollfd answer{started[0], POLLIN, 0};
  const bool returned = born > 0 && ::poll(&answer, 1, 60000) == 1;
  const bool stopped = born > 0 && becomesStopped(born);
  int status = -1;
  if (returned && ::write(go[1], "g", 1) == 1) {
    while (::waitpid(starter, &status, 0) < 0) {
    }
  } else {
    ::kill(starter, SIGKILL);
    ::waitpid(starter, nullptr, 0);
  }
  // Whatever happened, nothing stays behind.
  ::kill(-starter, SIGKILL);
  if (born > 0)
    ::kill(born, SIGKILL);
  for (int fd : {go[0], go[1], started[0], started[1]})
    ::close(fd);
  if (why.rfind("ptrace is not allowed", 0) == 0)
    GTEST_SKIP() << why;
  ASSERT_GT(born, 0) << why;
  EXPECT_TRUE(returned) << "the start waited for the stopped process";
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A program never outlives the process that started it, however that one
// ends: killed, it takes the program with it.
TEST(ChildProgramTest, AProgramEndsWithTheProcessThatStartedIt) {
  EXPECT_EQ(runInChildGroup(
                [] {
                  // The program, orphaned, comes to this process to be reaped.
                  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
                    return 10;
                  int told[2];
                  if (::pipe(told) != 0)
                    return 11;
                  const pid_t starter = ::fork();
                  if (starter == 0) {
                    plat::ChildProgram program;
                    std::string failure;
                    if (!program.start("/bin/sleep", {"600"}, "", failure))
                      ::_exit(1);
                    const pid_t pid = program.pid();
                    (void)!::write(told[1], &pid, sizeof pid);
                    for (;;)
                      ::pause();
                  }
                  pid_t program = 0;
                  if (starter < 0 || ::read(told[0], &program, sizeof program) != sizeof program)
                    return 12;
                  // Once it is the program, not before.
                  const std::string comm = "/proc/" + std::to_string(program) + "/comm";
                  for (int wait = 0; wait < 30000; ++wait) {
                    std::ifstream in(comm);
                    std::string name;
                    if (std::getline(in, name) && name == "sleep")
                      break;
                    ::usleep(1000);
                  }
                  ::kill(starter, SIGKILL);
                  ::waitpid(starter, nullptr, 0);
                  // It ends at once; a program that lives on is left to the
                  // group's end.
                  for (int wait = 0; wait < 30000; ++wait) {
                    int status = 0;
                    if (::waitpid(program, &status, WNOHANG) == program)
                      return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 13;
                    ::usleep(1000);
                  }
                  return 14;
                },
                60),
            0);
}

// Nor does a program whose starter was gone before it ran at all: the fork,
// held stopped from its first instruction while its starter is killed, is
// an orphan when it asks to end with its parent, and starts nothing.
constexpr int kTracingRefused = 20;

TEST(ChildProgramTest, AProgramWhoseStarterIsGoneBeforeItRunsStartsNothing) {
  const int result = runInChildGroup(
      [] {
        // The orphan comes to this process to be reaped.
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
          return 10;
        int go[2];
        if (::pipe(go) != 0)
          return 11;
        const pid_t starter = ::fork();
        if (starter == 0) {
          char byte = 0;
          if (::read(go[0], &byte, 1) != 1)
            ::_exit(1);
          plat::ChildProgram program;
          std::string failure;
          program.start("/bin/sleep", {"600"}, "", failure);
          for (;;)
            ::pause();
        }
        if (starter < 0)
          return 12;
        std::string why;
        const pid_t born = heldthreads::catchNextFork(
            starter, [&go] { (void)!::write(go[1], "g", 1); }, 60000, why);
        if (born <= 0) {
          std::fprintf(stderr, "%s\n", why.c_str());
          return why.rfind("ptrace is not allowed", 0) == 0 ? kTracingRefused : 13;
        }
        ::kill(starter, SIGKILL);
        ::waitpid(starter, nullptr, 0);
        ::kill(born, SIGCONT);
        const std::string comm = "/proc/" + std::to_string(born) + "/comm";
        for (int wait = 0; wait < 30000; ++wait) {
          int status = 0;
          if (::waitpid(born, &status, WNOHANG) == born)
            return WIFEXITED(status) && WEXITSTATUS(status) != 0 ? 0 : 14;
          std::ifstream in(comm);
          std::string name;
          if (std::getline(in, name) && name == "sleep") {
            std::fprintf(stderr, "the program runs with its starter gone\n");
            return 15;
          }
          ::usleep(1000);
        }
        return 16;
      },
      90);
  if (result == kTracingRefused)
    GTEST_SKIP() << "ptrace is not allowed here";
  EXPECT_EQ(result, 0);
}

}  // namespace

}  // namespace child_program_test
