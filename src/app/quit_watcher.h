// Stopping stuck scripts once the operator asks the server to quit, and
// ending the server when the game still does not end.
//
// The frame loop notices a quit request only between frames, and a script
// that never returns (a server module looping for ever in init or tick)
// would keep it from getting there. The watcher thread sleeps until the
// request arrives, gives the scripts running then a short grace, and then,
// for as long as the request stands, aborts every running script about ten
// times a second: the aborted call fails like any other
// failed script call, and the next script to get stuck is stopped too. A
// console line typed before the quit that still runs when the grace is over
// (a save writing its scripts' data) is let finish first while the quit
// moves on, a step at least every grace, for at most kQuitLineMostMs (see
// plat::beginConsoleLine).
//
// Once the aborting has begun, script code the library starts by itself (a
// script object's destructor, run by the collector or as an engine or a
// module goes) is aborted as it starts: thirty objects whose destructors
// loop would otherwise hold the quit for thirty rounds.
//
// What no abort reaches (a native loop, a thread stopped or waiting for
// ever) is met by the deadline: a second thread that, once the quit has
// been held kQuitDeadlineMs (no shut-down step reported progress, see
// plat::noteShutdownProgress), says so in one line and ends the process.
// Only time in which the server could have run counts: time in which one of
// its busy threads waited for a processor (the machine busy with others) is
// no hold, though at least a fifth of the time counts (a thread that spins
// on what a held main thread keeps waits too). A shut-down that keeps moving on is let finish, however long it
// takes: the tear-down of a late large game on a busy machine can take
// seconds, and a service manager reads the deadline's status as a crash.
// Saves are written to a temporary file and renamed into place, so one cut
// short loses nothing.
//
// Both threads read time, progress and waits through a QuitClock, so that
// tests can step a clock of their own and look at every step.
#pragma once

#include <cstdint>
#include <cstdio>

// Time a quit request gives running scripts before the first abort.
constexpr unsigned kQuitGraceMs = 500;
// Time between two rounds of aborting while a quit request stands.
constexpr unsigned kQuitAbortIntervalMs = 100;
// Time between two looks at a console line that runs as the grace ends.
constexpr unsigned kQuitLineLookMs = 10;
// The longest a console line that runs as the grace ends is let finish
// while the quit moves on (at least one step a grace) before the aborting
// begins all the same.
constexpr unsigned kQuitLineMostMs = 10000;
// Time a quit may be held (no progress reported) before the process ends
// without the game and the server shut down: kQuitDeadlineMs, or the environment
// variable CORVANE_QUIT_LIMIT_MS when the process starts with it (a whole
// number of milliseconds above 0; for tests of the real server, which a
// slow sanitizer build must not cut short).
constexpr unsigned kQuitDeadlineMs = 2000;
// The exit status of a server ended by the deadline.
constexpr int kQuitDeadlineExit = 2;

// How the quit's threads see the world and wait: the process's own clocks in
// a server (processQuitClock), a clock a test steps by hand in tests. No call
// may allocate or take a lock another thread may hold.
class QuitClock {
 public:
  virtual ~QuitClock() = default;
  // A steady time, in nanoseconds.
  virtual int64_t nowNs() = 0;
  // Sleeps about `ms` milliseconds of that time.
  virtual void sleepMs(unsigned ms) = 0;
  // Waits at most `ms` milliseconds for the quit request; whether it stands.
  virtual bool waitForQuit(unsigned ms) = 0;
  virtual bool quitRequested() = 0;
  // The shut-down's progress count (plat::shutdownProgress).
  virtual uint64_t progress() = 0;
  // Nanoseconds in which the process was starved, summed over its life so far
  // (a count that only grows): for each stretch between two calls, the longest
  // time one of its threads that was busy in it (running or waiting to run
  // for at least half of it) spent waiting for a processor (run-queue wait);
  // the quit's own two threads aside.
  virtual int64_t starvedNs() = 0;
};

// The process's clock: the steady clock, plat's request and progress, and
// the threads' waits as /proc/self/task/*/schedstat gives them (none, when it
// cannot be read). starvedNs is for one caller at a time (the deadline).
QuitClock& processQuitClock();

// How long a quit has been held: the time since the last look that found
// progress, less the time the process was starved meanwhile, but at least a
// fifth of it.
class QuitHold {
 public:
  void start(int64_t nowNs, uint64_t progress, int64_t starvedNs);
  // Looks again, and returns the hold so far, in nanoseconds.
  int64_t look(int64_t nowNs, uint64_t progress, int64_t starvedNs);

 private:
  uint64_t seen_ = 0;
  int64_t movedAtNs_ = 0;
  int64_t starvedAtMoveNs_ = 0;
};

// The time between two looks of the deadline at a quit with limit `limitMs`:
// a twentieth of it, at least 1 ms and at most 100 ms.
unsigned quitLookMs(unsigned limitMs);

// The watcher's work for one quit request, from the request on: the grace,
// the turn of a console line still running, then the aborting rounds until
// the request is withdrawn (in a server, never).
void watchOneQuit(QuitClock& clock);
// The deadline's watch of one quit request, from the request on: true once
// the quit has been held `limitMs`, looked at every quitLookMs(limitMs);
// false when the request is withdrawn first.
bool quitHeldFor(QuitClock& clock, unsigned limitMs);

// Starts the watcher thread (detached; it runs until the process ends).
// Only the first call starts one; false when that start failed.
bool startQuitWatcher();

// Starts the deadline's thread (detached). Once it fires it kills the
// programs the server started (a save's check), writes its line to standard
// output (where the console goes) and to `log` (when not null, the log
// file, which must stay open until quitDeadlineMet), and ends the process
// with kQuitDeadlineExit. It takes no lock another thread may hold: what a
// stream holds is flushed only when no other thread is writing it. Only the
// first call starts one; false when that start failed.
bool startQuitDeadline(std::FILE* log);
// The server has shut down: the deadline no longer applies. Returns at once,
// unless the deadline has already fired; then it waits for the process to
// end.
void quitDeadlineMet();
