// An operator's quit request (SIGINT, SIGTERM) that arrives while a thread
// runs a script. The script library hands the arguments of a native call to
// the called function from a buffer it has already let go of, below the
// thread's stack pointer: a signal handler that ran on that stack at that
// moment would write over them, and the call would get, say, a null object.
// The handler runs on the thread's alternate stack instead, so the calls
// get their arguments whatever the request interrupts.
#include <angelscript.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <scriptarray.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/threads.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "support/forked_call.h"

namespace script_signal_test {

using namespace AngelScript;

namespace {

// Each pass calls the array's native length() a few thousand times.
constexpr char kLengths[] =
    "uint lengths(uint count) {\n"
    "  array<int> list(3);\n"
    "  uint sum = 0;\n"
    "  for (uint i = 0; i < count; ++i)\n"
    "    sum += list.length();\n"
    "  return sum;\n"
    "}\n";
constexpr asUINT kCallsAPass = 4000;
// Requests sent while the passes run: without the alternate stack, each
// case's child died in every one of ten runs of this many.
constexpr int kRequests = 600;

// Exit codes of the child.
constexpr int kCallsGotTheirArguments = 0;
constexpr int kNoScript = 2;
constexpr int kWrongSum = 3;
constexpr int kNoStackOfItsOwn = 4;

struct Run {
  asIScriptFunction* lengths = nullptr;
  std::atomic<bool> started{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> wrong{false};
  // The scripts' thread had no alternate stack of the game's as they began
  // (a sanitizer's own, of another size, may stand in for it and hide the
  // fault the requests would show).
  std::atomic<bool> noStack{false};
  pthread_t thread{};
};

// Runs passes of lengths() until told to stop, noting any wrong result.
void runPasses(Run& run) {
  asIScriptContext* context = run.lengths->GetEngine()->CreateContext();
  run.thread = pthread_self();
  stack_t stack{};
  if (sigaltstack(nullptr, &stack) != 0 || (stack.ss_flags & SS_DISABLE) != 0 ||
      stack.ss_size != plat::kSignalStackBytes)
    run.noStack = true;
  run.started = true;
  while (!run.stop) {
    context->Prepare(run.lengths);
    context->SetArgDWord(0, kCallsAPass);
    if (context->Execute() != asEXECUTION_FINISHED || context->GetReturnDWord() != 3 * kCallsAPass)
      run.wrong = true;
  }
  context->Release();
  asThreadCleanup();
}

uint32_t runPassesOnThread(void* argument) {
  runPasses(*static_cast<Run*>(argument));
  return 0;
}

// Sends the quit request to the thread of `run` again and again, each time
// waiting for the handler to have taken it and putting the handler back.
void requestQuitOverAndOver(Run& run) {
  while (!run.started) {
    plat::sleepMs(0);
  }
  for (int i = 0; i < kRequests; ++i) {
    pthread_kill(run.thread, i % 2 == 0 ? SIGTERM : SIGINT);
    // Asleep until the handler has run: on a busy machine a thread that
    // only gave up its turn would wait out everyone else's.
    while (!plat::waitForTermination(1000)) {
    }
    plat::clearTerminationRequest();
    plat::installTerminationHandlers();  // a request resets the handler
  }
  run.stop = true;
}

uint32_t requestQuitOnThread(void* argument) {
  requestQuitOverAndOver(*static_cast<Run*>(argument));
  return 0;
}

// Where the scripts run.
enum class ScriptThread {
  Started,           // a thread started as the game starts its threads
  OwnWithGameData,   // a thread of its own that sets up its per-thread data
  TheHandlersThread  // the thread that set up the handlers (the main one)
};

// The child: the handlers installed on its first thread, as the server's
// start does, then scripts run on `where`, and the requests sent to that
// thread meanwhile.
int runScriptsUnderRequests(ScriptThread where) {
  plat::installTerminationHandlers();
  asIScriptEngine* engine = asCreateScriptEngine();
  RegisterScriptArray(engine, true);
  asIScriptModule* module = engine->GetModule("lengths", asGM_ALWAYS_CREATE);
  module->AddScriptSection("lengths.as", kLengths);
  Run run;
  run.lengths = module->Build() >= 0 ? module->GetFunctionByName("lengths") : nullptr;
  if (run.lengths == nullptr)
    return kNoScript;
  switch (where) {
    case ScriptThread::Started: {
      const plat::ThreadHandle scripts = plat::ThreadHandle::start(runPassesOnThread, &run, true);
      requestQuitOverAndOver(run);
      scripts.waitForExit();
      break;
    }
    case ScriptThread::OwnWithGameData: {
      std::thread scripts([&run] {
        initThreadLocals();
        runPasses(run);
        freeThreadLocals();
      });
      requestQuitOverAndOver(run);
      scripts.join();
      break;
    }
    case ScriptThread::TheHandlersThread: {
      const plat::ThreadHandle requests = plat::ThreadHandle::start(requestQuitOnThread, &run, true);
      runPasses(run);
      requests.waitForExit();
      break;
    }
  }
  if (run.noStack)
    return kNoStackOfItsOwn;
  return run.wrong ? kWrongSum : kCallsGotTheirArguments;
}

TEST(ScriptSignalTest, AQuitRequestDuringNativeCallsLeavesTheirArgumentsAlone) {
  const struct {
    const char* label;
    ScriptThread where;
  } cases[] = {
      {"scripts on a started thread", ScriptThread::Started},
      {"scripts on a thread of its own with the game's per-thread data", ScriptThread::OwnWithGameData},
      {"scripts on the thread that set up the handlers", ScriptThread::TheHandlersThread},
  };
  for (const auto& c : cases) {
    // -1: the child died (a call got a null object), 3: a call gave a wrong
    // result, 4: the scripts' thread had no alternate stack of the game's.
    EXPECT_EQ(runInChild([&c] { return runScriptsUnderRequests(c.where); }, 120), kCallsGotTheirArguments)
        << c.label;
  }
}

}  // namespace

}  // namespace script_signal_test
