// Stopping stuck scripts once the operator asks the server to quit, and
// ending the server when the game still does not end.
//
// The frame loop notices a quit request only between frames, and a script
// that never returns (a server module looping for ever in init or tick)
// would keep it from getting there. The watcher thread sleeps until the
// request arrives, gives the scripts running then a short grace, and then,
// for as long as the request stands, aborts every running script about ten
// times a second: the aborted call fails like any other
// failed script call, and the next script to get stuck is stopped too.
//
// Once the aborting has begun, script code the library starts by itself (a
// script object's destructor, run by the collector or as an engine or a
// module goes) is aborted as it starts: thirty objects whose destructors
// loop would otherwise hold the quit for thirty rounds.
//
// What no abort reaches (a native loop, a thread stopped or waiting for
// ever) is met by the deadline: a second thread that, once the quit has
// been held kQuitDeadlineMs (no shut-down step reported progress, see
// plat::noteShutdownProgress), says so in one line and ends the process. A
// shut-down that keeps moving on is let finish, however long it takes: the
// tear-down of a late large game on a busy machine can take seconds, and a
// service manager reads the deadline's status as a crash. Saves are written
// to a temporary file and renamed into place, so one cut short loses
// nothing.
#pragma once

#include <cstdio>

// Time a quit request gives running scripts before the first abort.
constexpr unsigned kQuitGraceMs = 500;
// Time between two rounds of aborting while a quit request stands.
constexpr unsigned kQuitAbortIntervalMs = 100;
// Time a quit may be held (no progress reported) before the process ends
// without the game and the server shut down: kQuitDeadlineMs, or the environment
// variable CORVANE_QUIT_LIMIT_MS when the process starts with it (a whole
// number of milliseconds above 0; for tests of the real server, which a
// slow sanitizer build must not cut short).
constexpr unsigned kQuitDeadlineMs = 2000;
// The exit status of a server ended by the deadline.
constexpr int kQuitDeadlineExit = 2;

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
