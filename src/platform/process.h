// Facts about the running process that start-up needs from the system.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed (0 for reading, 1 and 2 for writing), so that no file opened later
// takes one of their numbers. False when one could not be opened.
bool ensureStandardDescriptors();

// The number of logical CPUs in the process's affinity mask; 0 when the mask
// cannot be read or is empty.
unsigned affinityCpuCount();

// The folder holding the running executable, ending with '/'. Taken from the
// system when it can tell, else from the folder part of `argv0`; empty when
// neither names a folder.
std::string executableFolder(const char* argv0);

// The path of the running executable as the system gives it; empty when it
// cannot tell.
std::string executablePath();

// A program run beside this process, started without waiting for it.
//
// It holds nothing of this process but its standard streams: its standard
// input (bytes given to it, a descriptor of this process's, or /dev/null),
// its standard output (a pipe this object reads) and its standard error
// (this process's). Every other descriptor is closed in it, so that a
// program that outlives this process keeps none of its sockets or files,
// and its signals start at their defaults, unblocked.
//
// It never outlives the thread that started it, nor so this process: the
// system kills it when that thread ends, however it ends (SIGKILL included).
// Starting it never waits for it: the process is forked, and the fork
// becomes the program by itself (a fork stopped before it does, or one that
// cannot, holds up nothing here; the second is reported as its end).
class ChildProgram {
 public:
  ChildProgram() = default;
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  // Ends a program still running, as kill() does.
  ~ChildProgram();

  // Starts the program at `path` with `arguments` (after its name) in the
  // current folder and environment. Its standard input reads `input` from
  // an unnamed file of this process's own (no other process can name or
  // change it, and the program reads it at its own pace); an empty `input`
  // gives it /dev/null. False, with `failure` saying why, when it could not
  // be started; a program that cannot be run (no such file, not a program)
  // ends at once, and succeeded() says why.
  bool start(const std::string& path, const std::vector<std::string>& arguments, const std::string& input,
             std::string& failure);
  // The same with standard input on a descriptor of this process (-1:
  // /dev/null), which the program shares from where it stands (the
  // descriptor stays this process's).
  bool start(const std::string& path, const std::vector<std::string>& arguments, int input, std::string& failure);

  // Takes what the program has written and sees whether it has ended,
  // without waiting. True once it has ended (its output is then complete),
  // and when none was started.
  bool poll();
  // Waits at most `timeoutMs` for the program to write or end.
  void waitForActivity(unsigned timeoutMs);
  // Ends the program at once (SIGKILL, which also ends a stopped one) and
  // waits until it has gone.
  void kill();

  bool running() const { return pid_ > 0 && !ended_; }
  // The program's process id while it runs; -1 otherwise.
  int pid() const { return running() ? pid_ : -1; }
  const std::string& output() const { return output_; }
  // Once it has ended: true when it ended by itself with status 0; else
  // false with `failure` saying how it ended (or why it could not start).
  bool succeeded(std::string& failure) const;

 private:
  void reset();
  void readOutput();
  void closeOutput();
  void readStartError();
  void closeStartReport();

  std::string path_;
  int pid_ = -1;
  int outputFd_ = -1;
  int startReportFd_ = -1;  // the error that kept the fork from becoming the program
  bool ended_ = false;
  bool killed_ = false;
  int status_ = 0;
  int lostError_ = 0;
  int startError_ = 0;
  std::string output_;
};

// Kills every program started through ChildProgram that has not been reaped
// yet. For the last moments of a process that ends without waiting for its
// threads: it takes no lock and allocates nothing, so a thread holding any
// cannot keep it from running.
void killChildPrograms();

// Runs the program at `path` with `arguments` (after its name) in the
// current folder and environment, its standard input /dev/null and its
// standard output collected in `output`; its standard error is this
// process's, and it holds no other descriptor of this process. True when it
// ended by itself with status 0; false, with `failure` saying why, when it
// could not be started, ended otherwise (a signal, another status), or did
// not end within `timeoutMs` (it is killed then).
bool runProgram(const std::string& path, const std::vector<std::string>& arguments, unsigned timeoutMs,
                std::string& output, std::string& failure);

}  // namespace plat
