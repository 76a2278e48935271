// Process signals: the operator's request to stop (SIGINT, SIGTERM) and crash
// reports written when the process dies of a fault.
//
// A termination request only sets a flag that the main loop polls, so the
// normal shut-down sequence runs on the main thread. A second request while
// the first is being handled takes the default action (the process ends).
//
// A crash report is a text file with the signal, the fault address and a
// backtrace, written from inside the signal handler. Everything the handler
// needs (the folder, the local time offset, the backtrace machinery) is
// prepared when the handler is installed: the handler itself makes only
// async-signal-safe calls (no allocation, no locks, no locale). Afterwards
// the signal's default action happens as if no handler had been installed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Installs the handlers of SIGINT and SIGTERM, and ignores SIGPIPE (a closed
// output pipe must not end the server) and SIGTTIN (a server started in the
// background of a terminal must not be stopped for reading it). The handler
// runs on the alternate stack of the thread the signal interrupts (see
// installThreadSignalStack), never on the stack that thread was using: the
// script library keeps a native call's arguments below the stack pointer
// for a moment, where a handler's frame would write over them. The calling
// thread gets its alternate stack here.
void installTerminationHandlers();
// True once SIGINT or SIGTERM arrived, or requestTermination was called.
bool terminationRequested();
void requestTermination();
// Blocks the calling thread until the termination request stands or
// `timeoutMs` milliseconds have passed, and returns terminationRequested().
// Any number of threads may wait; the request wakes them all at once.
bool waitForTermination(unsigned timeoutMs);
// Withdraws the request, so that one process can run several cases that
// request termination. For tests only: a server never takes a request back.
void clearTerminationRequest();

// The shut-down says here that it moves on (a stage of the game's tear-down
// done, a star system let go, a script the library ran by itself returned),
// so that the quit deadline ends only a shut-down that is held, however long
// one that keeps going takes. Counted only while the termination request
// stands: the game's own play pays one relaxed load. Lock-free, from any
// thread.
void noteShutdownProgress();
// How often progress was noted since the request.
uint64_t shutdownProgress();
// For tests: `observer` runs on the noting thread with each step noted while
// the request stands (nullptr: none).
void setShutdownProgressObserver(void (*observer)());

// Console lines and the quit's aborting of scripts take turns, so that a
// line typed before a quit does its work whole (a save with its scripts'
// data) or is not run at all. A line runs between beginConsoleLine and
// endConsoleLine; beginConsoleLine is false once the quit has begun to abort
// scripts (the line must then not run). The quit watcher begins aborting
// with beginQuitAborts, which waits for no line: it is false while one runs,
// and the watcher may look again or forceQuitAborts. endQuitAborts withdraws
// it with the request. Lock-free, from any thread.
bool beginConsoleLine();
void endConsoleLine();
bool beginQuitAborts();
void forceQuitAborts();
void endQuitAborts();
// True from the quit's first abort on: a script of work done now may have
// been cut short.
bool quitAbortsBegun();

// Local date and time of a crash, as written into the report's file name.
struct CrashTime {
  int day;    // 1..31
  int month;  // 1..12
  int year;
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59
};

// Breaks seconds since the epoch (already shifted to local time) into a date
// and time of the proleptic Gregorian calendar. Async-signal-safe.
CrashTime crashTimeFromSeconds(int64_t localSeconds);

// Writes "<folder>QV_<day>-<month>-<year>_<hour>-<minute>-<second>.mdmp"
// (numbers without leading zeros) into `out`. False, with `out` empty, when
// it does not fit into `size` bytes. Async-signal-safe.
bool formatCrashReportPath(char* out, std::size_t size, const char* folder, const CrashTime& time);

// Installs the crash handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
// Reports go into `folder` (ending with '/'); `logFd` (or -1) receives the
// lines "Building minidump <path>" or "Could not write out minidump", as the
// log file would. False when the folder path is too long to be used.
bool installCrashHandlers(const char* folder, int logFd);

// Size of the alternate stack the crash handler runs on.
constexpr std::size_t kSignalStackBytes = 64 * 1024;

// Gives the calling thread an alternate signal stack of its own (each thread
// needs one for its stack overflow to be reported, and for a quit request to
// be taken without touching the stack it interrupts), in place of any it
// had; when the thread ends the stack is released and the previous one
// restored. Threads started through ThreadHandle, and every thread that sets
// up its per-thread data to run game code, call it. False when no stack
// could be set up: the thread then blocks SIGINT and SIGTERM, which another
// thread takes. Calls after the first on a thread do nothing.
bool installThreadSignalStack();

}  // namespace plat
