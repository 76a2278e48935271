/*
 * Wraps platform thread handles in Thread and builds each thread's ThreadLocals record.
 * initThreadLocals fills the calling thread's record with the clock frequency, the script hook's
 * data, a formula stack, a scratch bit stream and every registered per-thread variable, and
 * freeThreadLocals takes them down again. The registry and the script hooks are process-wide, so
 * only registrations and hooks in place when a thread initialises reach that thread. The record is
 * thread_local, so both calls act on the calling thread alone.
 */
#include "core/threads.h"

#include <irrArray.h>

#include <string>

#include "core/formula.h"
#include "core/log.h"
#include "platform/bit_stream.h"
#include "platform/signals.h"

// ---------------------------------------------------------------------------
// Thread

bool Thread::start(Entry entry, void* argument, bool runNow) {
  std::string error;
  plat::ThreadHandle started = plat::ThreadHandle::start(entry, argument, runNow, &error);
  // On failure the error text is logged and the Thread keeps the handle it had before.
  if (!started.valid()) {
    logError("Could not start a thread: %s\n", error.c_str());
    return false;
  }
  handle_ = started;
  return true;
}

void Thread::fromCurrent() { handle_ = plat::ThreadHandle::current(); }

void Thread::assign(const Thread& other) { handle_ = other.handle_; }

void Thread::setPriority(int level) {
  // Levels outside 0 to 6 are ignored rather than cast to plat::ThreadPriority.
  if (level < 0 || level > 6)
    return;
  handle_.setPriority(static_cast<plat::ThreadPriority>(level));
}

void Thread::resume() { handle_.resume(); }

bool Thread::waitForExit(int timeoutMs) const { return handle_.waitForExit(timeoutMs); }

// ---------------------------------------------------------------------------
// Per-thread records

namespace {

irr::core::array<ThreadVarFuncs>& threadVarRegistry() {
  // Built on first use, so registrations made during other files' static initialisation find the
  // array constructed.
  static irr::core::array<ThreadVarFuncs> registry;
  return registry;
}

ThreadScriptHooks scriptHooks{nullptr, nullptr};

// The monotonic clock counts nanoseconds.
constexpr int64_t kClockFrequency = 1000000000;

}  // namespace

void registerThreadVarFuncs(ThreadVarFuncs funcs) { threadVarRegistry().push_back(funcs); }

ThreadLocals& threadLocals() {
  // Each thread gets its own record, constructed on that thread's first call.
  thread_local ThreadLocals record;
  return record;
}

void setThreadScriptHooks(ThreadScriptHooks hooks) { scriptHooks = hooks; }

void initThreadLocals() {
  // A thread that runs game code takes a quit request on a stack of its own.
  plat::installThreadSignalStack();
  ThreadLocals& record = threadLocals();
  record.timerFrequency = kClockFrequency;
  record.timerFrequencyD = static_cast<double>(kClockFrequency);

  // A thread initialised again first releases what its earlier initialisation made, running the
  // cleanups and the release hook before the new create and init calls.
  if (record.serverContext != nullptr || record.clientContext != nullptr || record.formulaStack != nullptr)
    freeThreadLocals();

  // The create hook runs before the formula stack and scratch stream exist.
  if (scriptHooks.create != nullptr)
    scriptHooks.create(record);
  record.formulaStack = new FormulaStack();
  // The scratch stream is not among the pointers tested above, so an earlier one is deleted here
  // (deleting null does nothing).
  delete record.scratchStream;
  record.scratchStream = new RakNet::BitStream();

  irr::core::array<ThreadVarFuncs>& registry = threadVarRegistry();
  for (irr::u32 i = 0; i < registry.size(); ++i)
    if (registry[i].init != nullptr)
      registry[i].init();
}

void freeThreadLocals() {
  ThreadLocals& record = threadLocals();
  irr::core::array<ThreadVarFuncs>& registry = threadVarRegistry();
  // Teardown runs in reverse layers: registered cleanups in registration order, then the script
  // release hook, then the owned objects. The pointers are nulled so a later call does not delete
  // them twice.
  for (irr::u32 i = 0; i < registry.size(); ++i)
    if (registry[i].cleanup != nullptr)
      registry[i].cleanup();

  if (scriptHooks.release != nullptr)
    scriptHooks.release(record);

  delete record.formulaStack;
  record.formulaStack = nullptr;
  delete record.scratchStream;
  record.scratchStream = nullptr;
  record.currentSystem = nullptr;
  record.systemLockNesting = 0;
  record.systemLockFrames.clear();
}
