// Frames of games late in their lives (bench/late_game.h): the default
// profile (150 systems, three AI empires) and the large one (600 systems,
// eight) after 18,000 game seconds, about what a live server reaches in 30
// minutes at speed 10. Each case loads its game (a fixture, played and
// saved on the first run) and plays 400 frames of 0.25 game seconds as the
// session's frame loop steps them: inline (single-threaded: the script
// garbage-collection step, the galaxy's tick, the server modules and the
// empires' steps on one thread), or with the session's three workers and
// the galaxy threads, waiting as bench_whole_game does for every galaxy
// thread's pass. "frame_share" is the mean real time a frame over the
// 13.3 ms frame; "owned", "ships" and "treaties" what the empires hold at
// the end, "rss_mb" the process's resident set.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/session_workers.h"
#include "universe/objects/system_threads.h"
#include "galaxy_passes.h"
#include "late_game.h"

namespace {

using benchpasses::passes;
using benchpasses::allStarted;
using benchpasses::passedSince;

constexpr double kFrameMs = 13.3;
constexpr double kLateSeconds = 18000.0;

const benchlate::Profile& profileOf(int64_t index) { return index == 0 ? benchlate::kDefault : benchlate::kLarge; }

void BM_LateFrame(benchmark::State& state) {
  const benchlate::Profile& profile = profileOf(state.range(0));
  benchlate::startSession("late_game");
  const std::string fault = benchlate::lateGame(profile, kLateSeconds, 5.0);
  if (!fault.empty()) {
    state.SkipWithError(fault.c_str());
    return;
  }
  const int threads = static_cast<int>(state.range(1));
  singleThreaded = threads == 0;
  setGalaxyTick(tickSessionGalaxy);
  auto workers = std::make_unique<SessionWorkers>(sessionWorkerTasks(), threads == 0);
  if (threads > 0) {
    startSystemThreads(static_cast<uint8_t>(threads));
    if (!allStarted()) {
      state.SkipWithError("a system thread did not start");
      return;
    }
    workers->start();
    setSavingSessionWorkers(workers.get());
  }
  const auto start = std::chrono::steady_clock::now();
  double slowest = 0;
  for (auto _ : state) {
    const auto frameStart = std::chrono::steady_clock::now();
    if (threads == 0) {
      benchlate::sessionFrame(*workers);
    } else {
      const std::vector<uint64_t> before = passes();
      benchlate::sessionFrame(*workers, true);
      if (!passedSince(before)) {
        state.SkipWithError("a system thread made no pass");
        break;
      }
    }
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count());
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (threads > 0) {
    setSavingSessionWorkers(nullptr);
    workers->stop();
    workers->join();
    stopSystemThreads(galaxy);
  }
  workers.reset();
  setGalaxyTick(nullptr);
  singleThreaded = false;
  if (state.iterations() > 0)
    state.counters["frame_share"] = ms / static_cast<double>(state.iterations()) / kFrameMs;
  state.counters["slowest_ms"] = slowest;
  state.counters["game_s"] = gameTime.load();
  const benchlate::Owned owned = benchlate::ownedNow();
  state.counters["owned"] = owned.objects;
  state.counters["ships"] = owned.ships;
  state.counters["treaties"] = owned.treaties;
  state.counters["rss_mb"] = static_cast<double>(benchlate::residentKB()) / 1024.0;
  state.SetLabel(std::string(profile.name) + (threads == 0 ? ", single-threaded" : ", galaxy threads"));
}
BENCHMARK(BM_LateFrame)
    ->ArgNames({"profile", "threads"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 4})
    ->Apply(benchsmoke::iterations<400>)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
