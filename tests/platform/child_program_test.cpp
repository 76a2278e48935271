#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/process.h"
#include "support/forked_call.h"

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
// child that would sleep for 600 s is reported well before that.
TEST(ChildProgramTest, AProgramOutOfTimeOrStoppedIsEnded) {
  EXPECT_EQ(runInChild(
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

}  // namespace

}  // namespace child_program_test
