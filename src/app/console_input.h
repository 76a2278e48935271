// The console on standard input and output, for headless operation.
//
// A reader thread takes lines from a file descriptor (standard input) and
// queues them; the main thread runs them through the console as if typed
// into its input line (echoed). The end of the input ends only the reader.
//
// The queue is bounded: while it holds kConsoleInputQueueLimit lines the
// reader waits for the main thread to take some, so a flood of input costs
// bounded memory and nothing typed is lost. A quit request stops the main
// thread's run between two lines; the rest is the quit's (runAtQuit): every
// line typed before it, queued or still in the input, runs before the game
// ends while the quit lets lines run (until it aborts scripts, see
// plat::beginConsoleLine), and each left then is answered with a line that
// says it was not run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

// Longest line taken; a longer one is refused with an error, not cut.
constexpr std::size_t kMaxConsoleInputLine = 4096;
// Lines the queue holds before the reader waits for room.
constexpr std::size_t kConsoleInputQueueLimit = 4096;
// The longest a quit waits for the reader to take what its input holds.
constexpr unsigned kConsoleInputQuitWaitMs = 1000;

// One reader thread and the lines it has queued.
class ConsoleInput {
 public:
  ConsoleInput() = default;
  // Only once the reader has ended (ended()), or when it never started: a
  // reader waiting for input or room uses this object.
  ~ConsoleInput() = default;
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  // Starts the reader thread on `fd`; false when it could not be started or
  // was started before.
  bool start(int fd);
  // Runs the lines queued when the call begins, in order, on the calling
  // thread through the current console, and returns how many were handled.
  // Stops early, leaving the rest queued, once termination is requested.
  int run();
  // The quit's turn, once termination is requested: waits, at most `waitMs`,
  // until the reader has taken every whole line its input holds, running the
  // lines queued meanwhile; each runs when plat::beginConsoleLine lets it, or
  // is answered kConsoleLineNotRun. Returns how many were handled.
  int runAtQuit(unsigned waitMs = kConsoleInputQuitWaitMs);
  // True once the reader has seen the end of its input.
  bool ended() const;
  // Lines waiting to be run.
  std::size_t queued() const;

 private:
  struct Line {
    std::string text;
    bool tooLong = false;
  };

  static uint32_t readLoop(void* self);
  void push(Line line);
  // Takes the oldest line; false when none waits.
  bool take(Line& line);
  // Runs one line through the console, or answers it when the quit has
  // begun to abort scripts.
  void handle(const Line& line);
  // True once the reader has taken all that its input holds now (or ended).
  bool caughtUp() const;

  int fd_ = -1;
  bool started_ = false;
  mutable std::mutex lock_;
  std::condition_variable room_;  // signalled when the main thread takes a line
  std::deque<Line> lines_;
  bool ended_ = false;
  // Set while the reader waits for input, after it has queued every line of
  // what it read before: what its input holds then is all it has not taken.
  std::atomic<bool> waiting_{false};
};

// Starts the process's reader thread on `fd`. One reader per process.
bool startConsoleInput(int fd);
// Runs the process reader's lines (ConsoleInput::run); 0 when none started.
int runConsoleInput();
// The quit's turn of the process reader's lines (ConsoleInput::runAtQuit).
int runConsoleInputAtQuit();
// True once the process's reader has seen the end of its input.
bool consoleInputEnded();

// A console mirror (see Console::setMirror) that writes UTF-8 to standard
// output.
void mirrorConsoleToStdout(const wchar_t* text, std::size_t length);
