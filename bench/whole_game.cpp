// One frame of a whole game: the default map (data/Maps/spiral.as) with 150
// star systems and three AI empires, as the session's frame loop steps it
// with its workers (script garbage collection, galaxy update, server
// modules) and the galaxy's system threads, or inline in single-threaded
// mode. A frame here is 0.25 game seconds at speed factor 10 and ends once
// its work is done: the empires' steps, the workers' units, the galaxy idle
// and every system thread past a pass that saw the frame's time. Reported as
// real time a frame and as a share of the 13.3 ms frame ("frame_share").
//
// The game is made once and played 2,000 game seconds inline before the
// first case (so that empires have colonies, ships and queues); each case
// plays 400 frames (100 game seconds) on from where the last left it, so
// that the cases meet nearly the same game.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/base/config.h"
#include "app/base/engine.h"
#include "app/base/session_state.h"
#include "app/new_game.h"
#include "app/saved_game.h"
#include "app/session_workers.h"
#include "core/random.h"
#include "empire/empire.h"
#include "script/server_modules.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/system_threads.h"
#include "shipped_session.h"
#include "galaxy_passes.h"
#include "smoke.h"
#include "support/manual_timer.h"

namespace {

using benchpasses::passes;
using benchpasses::allStarted;
using benchpasses::passedSince;

constexpr int kSystems = 150;
constexpr double kFrameMs = 13.3;
constexpr double kStep = 0.25;  // game seconds a frame
constexpr double kSpeedFactor = 10.0;
constexpr irr::u32 kTimerStart = 1000000;

ManualTimer& frameTimer() {
  static ManualTimer timer;
  return timer;
}

double& realSeconds() {
  static double seconds = 0;
  return seconds;
}

// Moves game time and the engine's clock on by one frame.
void advanceClocks() {
  gameTime = gameTime.load() + kStep;
  realSeconds() += kStep / kSpeedFactor;
  frameTimer().realTime = kTimerStart + static_cast<irr::u32>(realSeconds() * 1000.0 + 0.5);
}

// One single-threaded frame: the galaxy's tick and the empires' steps.
void inlineFrame() {
  advanceClocks();
  tickSessionGalaxy(static_cast<float>(kStep));
  for (empire* emp : empireList)
    emp->tick(static_cast<float>(kStep));
  activeEmpire = pendingPlayerEmpire;
}

// The game, made and played once; "" when it could be, else why not.
const std::string& gameFault() {
  static const std::string fault = []() -> std::string {
    benchsession::startShippedSession("whole_game", 3, kSystems);
    engine.timer = &frameTimer();
    frameTimer().realTime = kTimerStart;
    seedProcessRandom(1);
    reseedThreadRandom(1);
    setupNewGame(sessionDataFiles.mapScriptPath);
    initServerModules();
    if (galaxy == nullptr || galaxy->getSystemCount() != static_cast<unsigned>(kSystems))
      return "the game does not have its systems";
    const double warmUp = benchsmoke::active() ? 5.0 : 2000.0;
    for (double played = 0; played < warmUp; played += kStep)
      inlineFrame();
    return "";
  }();
  return fault;
}

void BM_WholeGameFrame(benchmark::State& state) {
  if (!gameFault().empty()) {
    state.SkipWithError(gameFault().c_str());
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  std::unique_ptr<SessionWorkers> workers;
  singleThreaded = threads == 0;
  if (threads > 0) {
    setGalaxyTick(tickSessionGalaxy);
    startSystemThreads(static_cast<uint8_t>(threads));
    if (!allStarted()) {
      state.SkipWithError("a system thread did not start");
      return;
    }
    workers = std::make_unique<SessionWorkers>(sessionWorkerTasks(), false);
    workers->start();
    setSavingSessionWorkers(workers.get());
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (threads == 0) {
      inlineFrame();
      continue;
    }
    const std::vector<uint64_t> before = passes();
    advanceClocks();
    cutSystemThreadRests();
    workers->beginFrame(static_cast<float>(kStep));
    for (empire* emp : empireList)
      emp->tick(static_cast<float>(kStep));
    activeEmpire = pendingPlayerEmpire;
    workers->finishFrame();
    workers->waitForGalaxyIdle();
    if (!passedSince(before)) {
      state.SkipWithError("a system thread made no pass");
      break;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (workers != nullptr) {
    setSavingSessionWorkers(nullptr);
    workers->stop();
    workers->join();
    workers.reset();
    setGalaxyTick(nullptr);
    stopSystemThreads(galaxy);
  }
  singleThreaded = false;
  if (state.iterations() > 0)
    state.counters["frame_share"] = ms / static_cast<double>(state.iterations()) / kFrameMs;
  state.counters["game_s"] = gameTime.load();
  // What the empires hold by the end: planets, ships and the rest.
  double owned = 0;
  for (empire* emp : empireList) {
    if (emp->reserved)
      continue;
    empire::AreaGuard guard;
    emp->lockArea(guard, EA_Objects, false);
    owned += static_cast<double>(emp->objects.size());
  }
  state.counters["owned"] = owned;
  state.SetLabel(threads == 0 ? "single-threaded" : "galaxy threads");
}
BENCHMARK(BM_WholeGameFrame)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Apply(benchsmoke::iterations<400>)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
