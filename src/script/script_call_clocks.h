// The clocks the script call watchdog reads (script_call.h): each thread's
// processor time, the part of it the thread spent waiting on other threads
// (plat::WaitClock), and the time the system kept the thread waiting for a
// processor; and wall time, which every thread also reads as its calls
// begin and end. The game runs on the system's clocks. A test puts clocks
// of its own in their place and takes the watchdog's looks itself, one at a
// time, so that the rules of the limit are tried on times it chooses.
#pragma once

#include <cstdint>
#include <memory>

// The clocks of one thread, made on that thread and read by the watchdog.
class ScriptThreadClocks {
 public:
  virtual ~ScriptThreadClocks() = default;
  // The processor time the thread has used, in nanoseconds; false when it
  // cannot be read.
  virtual bool processorNs(int64_t& ns) = 0;
  // Of its processor time up to `processorNs` (a reading of the above), the
  // part it spent spinning on work of other threads.
  virtual int64_t waitedNs(int64_t processorNs) = 0;
  // The time the thread has spent ready to run but waiting for a processor,
  // in nanoseconds; 0 when the system does not tell.
  virtual int64_t queuedNs() = 0;
};

class ScriptCallClocks {
 public:
  virtual ~ScriptCallClocks() = default;
  // Wall time in nanoseconds, never going back; read from any thread.
  virtual int64_t wallNs() = 0;
  // The clocks of the calling thread, asked for on the thread itself as its
  // calls are first timed.
  virtual std::unique_ptr<ScriptThreadClocks> clocksOfThisThread() = 0;
};

// Puts `clocks` in the place of the system's, or the system's back for
// null. With clocks of its own the watchdog runs no thread: it looks only
// when lookAtScriptCalls is called. Call it while no script call runs; it
// stops the watchdog (stopScriptCallWatchdog) first, and each thread takes
// the new clocks as its next call begins.
void driveScriptCallWatchdog(ScriptCallClocks* clocks);

// One look of the watchdog driven by clocks of the caller's, on the calling
// thread: what the watchdog thread does each time it wakes.
void lookAtScriptCalls();
