// The one way the game calls a script: callScript runs a prepared context
// under the time limit, so that no script (a server module, an empire's AI,
// an object's hook, an effect, a sub-system's or effector's function, a
// treaty clause, a trait, a system search, a map, an interface script) can
// hold the thread that called it for longer than the limit.
//
// The limit counts the processor time a call uses on its thread: a script
// stuck in a loop uses it all the time, while a server that was stopped
// (Ctrl-Z in its terminal, a paused machine) or starved by a busy machine
// has not, and its calls are left alone. A call counts only its own time:
// the time of script calls nested in it (a native it called that called
// another script) is theirs, and the time its thread spent spinning on work
// of other threads (a lock held by a thread that runs a stuck script, see
// plat::WaitingScope) is nobody's. So the limit strikes the innermost script
// that is really running, whatever nests it, and never one that only waited.
//
// The same time is counted to the call's function (a method's, for the
// object it is called on), over all its calls on that thread (nested or
// not, and the code the library runs by itself: destructors, global
// variables' initialisers) within a window of two limits of the time the
// thread could run: wall time less the time it waited for a processor. A
// function stops when one call has used the limit, or its calls on one
// thread together have used it within the window: they held that thread
// for half of it. Calls of a function on many threads at once (the
// searches of many empires, each on a thread of its own), or of a method
// on many objects (each empire's AI), do not add up: none of them holds a
// thread.
//
// One watchdog thread looks at the threads' calls ten times per limit (at
// most every quarter of a second). The calls themselves only read the wall
// clock as they begin and end, so that each knows how long it was its
// thread's innermost call; at each look the processor time a thread used
// since the last one, less what it spent waiting, is shared out among its
// calls of that time by those wall times (at the rate the thread ran while
// it was not asleep), and goes both to each call and to its function's
// account. The processor-time clocks are read only there. The watchdog
// aborts the call that used up its time (asIScriptContext::Abort from its own
// thread; the library checks the request in every loop and call of the
// script, so Execute returns asEXECUTION_ABORTED), and with a stopped
// function every call of it running on any thread at once. It starts with
// the first call (or module build) and ends with the script engines
// (releaseScriptEngines), so that no thread outlives the game session. The
// watchdog aborts only under the lock that ends the call's watch: once
// callScript has returned, nothing aborts that context any more. Its
// clocks, and when it looks, can be put in a test's hands
// (script_call_clocks.h).
//
// A stopped function is named once: by default with one log line naming
// the function and its script file (written as the call struck returns, or
// as the first later call is refused when none ran as it was stopped), and
// it is not called again while the
// engines last (every later call of it ends Stopped without running), so
// that a hook of every planet costs the game one limit and not one a
// planet; code the library runs by itself cannot be skipped and is aborted
// as soon as it runs again. The server modules and the empires' AIs answer
// their own calls (ScriptTimeOuts::ToCaller): they drop the module or stop
// the empire's AI with a line of their own, and a later call of the
// stopped function ends TimedOut at once without running.
//
// While the operator's quit request stands the watchdog strikes nothing: the
// quit watcher stops every running script then, and those calls fail as
// ordinary failed calls, never as time-outs; code the library runs by
// itself is aborted as it starts then (abortStartingLibraryScripts), on the
// engines' last steps too, when the watchdog has ended.
#pragma once

#include <angelscript.h>

#include <atomic>
#include <string>

// How long one call may run, in milliseconds of processor time: far beyond
// the slowest call of a large late game (the slowest AI tick measured used
// 0.12 s) even under a sanitizer on a slow machine.
constexpr unsigned kScriptCallTimeLimitMs = 10000;

// The limit in force, read as each call starts: kScriptCallTimeLimitMs, or
// the environment variable CORVANE_SCRIPT_CALL_LIMIT_MS when the process
// starts with it (a whole number from 1 to 3,600,000; anything else, 0
// included, leaves the default). Tests in the process set it directly.
extern std::atomic<unsigned> scriptCallTimeLimitMs;

// The limit CORVANE_SCRIPT_CALL_LIMIT_MS gives when it holds `text` (null:
// unset).
unsigned scriptCallLimitFromText(const char* text);

enum class ScriptCallEnd {
  Finished,  // asEXECUTION_FINISHED
  Failed,    // an exception, an abort for the quit request, any other state
  TimedOut,  // aborted because its function's time was up (for ToCaller: or not run, the function stopped)
  Stopped,   // not run: the function used up its time earlier
};

// Who answers a call whose function used up its time. The function is
// stopped for good either way.
enum class ScriptTimeOuts {
  // callScript, with the log line.
  StopFunction,
  // The caller, which says what it stops (scriptTimeOutText).
  ToCaller,
};

// Executes the prepared `context` under the time limit (`limitMs`, or the
// limit in force when 0). The context's state and return value are those
// Execute left after a finished call; any other call is ended here (the
// context unprepared, so that it can be prepared again and holds none of
// the call's arguments), except in a context nested with PushState, which
// its caller pops.
ScriptCallEnd callScript(AngelScript::asIScriptContext* context,
                         ScriptTimeOuts timeOuts = ScriptTimeOuts::StopFunction, unsigned limitMs = 0);

// Times the script code `engine` runs by itself when no script of the
// thread is running (a script object's destructor, say), as calls the game
// makes are timed: the engine asks for its contexts here. Called once per
// engine, as it is made.
void timeLibraryScriptCalls(AngelScript::asIScriptEngine* engine);

// What the calling thread's last call that ended TimedOut did, for its
// caller's line: "did not return from <declaration> within 10 seconds", or
// "used 10 seconds of processor time in its calls of <declaration> within
// 20 seconds".
std::string scriptTimeOutText(const std::string& declaration);

// Builds `module` (asIScriptModule::Build): the initialisers of its global
// variables, which the library runs as the module is built, are timed as
// one call. Initialisers stopped at the limit are named with one line (the
// library reports the variable that was not set up) and the result is
// asINIT_GLOBAL_VARS_FAILED; otherwise Build's result.
int buildScriptModule(AngelScript::asIScriptModule* module);

// The function of the innermost call callScript is running on the calling
// thread; null outside one.
AngelScript::asIScriptFunction* runningScriptCallFunction();

// True when `function` used up its time and is not called any more.
bool scriptFunctionStopped(const AngelScript::asIScriptFunction* function);

// Starts the watchdog thread unless it runs (callScript does so itself).
// stopScriptCallWatchdog ends it and waits for its end, and forgets the
// stopped functions and the time their calls used; no call may be running then, and the engines must
// still exist.
void startScriptCallWatchdog();
void stopScriptCallWatchdog();

// The limit in force as log lines give it: "10 seconds", "0.2 seconds".
std::string scriptCallTimeLimitText();
