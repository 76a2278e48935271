// A time limit for the script calls the game makes every frame or at its
// turning points (the server modules' hooks, the empires' script AI): a call
// that has run for longer than the limit is aborted, so that a script that
// never returns costs the game one stall of the limit's length instead of
// the whole server.
//
// The limit counts the processor time the call has used on its thread: a
// script stuck in a loop uses it all the time, while a server that was
// stopped (Ctrl-Z in its terminal, a paused machine) or starved by a busy
// machine has not, and its calls are left alone.
//
// One watchdog thread looks at the calls in progress ten times per limit and
// aborts those past it (asIScriptContext::Abort from its own thread; the
// library checks the request in every loop and call of the script, so
// Execute returns asEXECUTION_ABORTED). It starts with the first timed call
// and ends with the script engines (releaseScriptEngines), so that no thread
// outlives the game session. A call is watched only from just before Execute to
// just after it returns, and the watchdog aborts under the same lock that
// ends the watch: once executeWithTimeLimit has returned, nothing aborts that
// context any more. An abort that struck just as the call finished leaves a
// request in the context that only unpreparing clears, so the context must be
// unprepared (endScriptCall) or released before it is prepared again; every
// caller ends its calls that way anyway.
//
// While the operator's quit request stands the watchdog strikes nothing: the
// quit watcher stops every running script then, and those calls fail as
// ordinary failed calls, never as time-outs.
#pragma once

#include <angelscript.h>

#include <atomic>
#include <string>

// How long one timed call may run, in milliseconds of processor time: far
// beyond the slowest call of a large late game (the slowest AI tick measured
// used 0.12 s) even under a sanitizer on a slow machine.
constexpr unsigned kScriptCallTimeLimitMs = 10000;

// The limit in force, read as each call starts: kScriptCallTimeLimitMs, or
// the environment variable CORVANE_SCRIPT_CALL_LIMIT_MS when the process
// starts with it (a whole number above 0; for tests of the real server).
// Tests in the process set it directly.
extern std::atomic<unsigned> scriptCallTimeLimitMs;

enum class ScriptCallEnd {
  Finished,  // asEXECUTION_FINISHED
  Failed,    // an exception, an abort for the quit request, any other state
  TimedOut,  // aborted because its time was up
};

// Executes the prepared `context` under the time limit. The context's state
// and return value are those Execute left.
ScriptCallEnd executeWithTimeLimit(AngelScript::asIScriptContext* context);

// Starts the watchdog thread unless it runs (executeWithTimeLimit does so
// itself). stopScriptCallWatchdog ends it and waits for its end; no timed
// call may be running then.
void startScriptCallWatchdog();
void stopScriptCallWatchdog();

// The limit in force as log lines give it: "10 seconds", "0.2 seconds".
std::string scriptCallTimeLimitText();
