// Saving and loading a game of 150 star systems (the default map,
// data/Maps/spiral.as, with three AI empires): the save to a file as the
// console's "save_game" makes it (written, synced and committed), the same
// save written into memory alone, and the load of that file into a session
// without a game (its tear-down outside the timing, as a session's end
// does). The scripts are set up once; the user folder is a scratch folder.
//
// The same three on a played game: three skilled AI empires on the small
// test map (tests/app/maps/three_empires, 24 systems) play some thousands
// of game seconds in the set-up, frame by frame as the session steps a game
// without galaxy threads, so that the save holds ships, fleets, structures,
// build queues, orders and treaties (each counted beside the figures). The
// game is saved once after its play and loaded back before each case, so
// every case times the same game. The counts beside the save's figures
// are those of the game as it was saved.
//
// And the same three on the default game late in its life: the default map
// with three AI empires after 18,000 game seconds (about a live server's
// game after 30 minutes at speed 10; its save about 1 MB), played once and
// kept as a fixture (bench/late_game.h). "us_per_kb" beside each write
// into memory tells whether the write grows faster than the save.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/base/engine.h"
#include "app/base/session_state.h"
#include "app/new_game.h"
#include "app/saved_game.h"
#include "core/post_load.h"
#include "core/random.h"
#include "core/save_stream.h"
#include "empire/empire.h"
#include "gfx/gas_sprites.h"
#include "script/server_modules.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/orders/unit_ai.h"
#include "universe/planets/planet.h"
#include "universe/ships/ship.h"
#include "empire/treaty.h"
#include "late_game.h"
#include "shipped_session.h"
#include "smoke.h"
#include "support/manual_timer.h"

namespace {

constexpr int kSystems = 150;
constexpr char kSaveName[] = "bench";

// The session's start-up up to its galaxy, once for the program, in a
// scratch user folder.
void setUpOnce() {
  static const bool ready = [] {
    benchsession::startShippedSession("saved_game", 3, kSystems);
    return true;
  }();
  (void)ready;
}

using benchlate::endGame;

void newGame() {
  endGame();
  seedProcessRandom(1);
  threadRandom().seed(1);
  setupNewGame(sessionDataFiles.mapScriptPath);
  initServerModules();
}

bool hasTheGame(benchmark::State& state) {
  if (galaxy != nullptr && galaxy->getSystemCount() == static_cast<unsigned>(kSystems))
    return true;
  state.SkipWithError("the game does not have its systems");
  return false;
}

// Writes the running game into memory, timed; its size goes in "bytes",
// the CPU time a KB in "us_per_kb".
void timeWritesToMemory(benchmark::State& state) {
  size_t bytes = 0;
  const auto cpuStart = std::clock();
  for (auto _ : state) {
    auto stream = SaveStream::createInMemory();
    writeSavedGame(*stream, L"a fixed date");
    bytes = stream->memoryBytes().size();
    benchmark::DoNotOptimize(std::as_const(bytes));
  }
  const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  state.counters["bytes"] = static_cast<double>(bytes);
  if (state.iterations() > 0 && bytes > 0)
    state.counters["us_per_kb"] =
        1e6 * cpuSeconds / static_cast<double>(state.iterations()) / (static_cast<double>(bytes) / 1024.0);
}

// Loads the save at `path`, timed, each time after the last game has ended
// (untimed).
void timeLoads(benchmark::State& state, const irr::core::stringc& path) {
  for (auto _ : state) {
    state.PauseTiming();
    endGame();
    state.ResumeTiming();
    if (!loadSavedGame(path))
      state.SkipWithError("the load failed");
  }
}

void BM_SaveGameToFile(benchmark::State& state) {
  setUpOnce();
  newGame();
  if (!hasTheGame(state))
    return;
  for (auto _ : state) {
    if (!saveGame(kSaveName, 0))
      state.SkipWithError("the save failed");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(savedGamePath(kSaveName).c_str()));
  endGame();
}
BENCHMARK(BM_SaveGameToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteGameToMemory(benchmark::State& state) {
  setUpOnce();
  newGame();
  if (!hasTheGame(state))
    return;
  timeWritesToMemory(state);
  endGame();
}
BENCHMARK(BM_WriteGameToMemory)->Unit(benchmark::kMillisecond);

void BM_LoadGame(benchmark::State& state) {
  setUpOnce();
  newGame();
  if (!hasTheGame(state) || !saveGame(kSaveName, 0))
    return;
  const irr::core::stringc path = savedGamePath(kSaveName);
  timeLoads(state, path);
  hasTheGame(state);
  endGame();
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// A played game

constexpr char kPlayedMap[] = CORVANE_SOURCE_DIR "/tests/app/maps/three_empires";
constexpr char kPlayedName[] = "played";
constexpr char kPlayedCopyName[] = "played_copy";
// A dyadic step, so that the game seconds add up exactly; the game runs at
// speed factor 10 on the engine's clock, which timed orders read.
constexpr double kStep = 0.25;
constexpr double kSpeedFactor = 10.0;
constexpr irr::u32 kTimerStart = 1000000;

ManualTimer& playTimer() {
  static ManualTimer timer;
  return timer;
}

// What the played game holds, counted over the playing empires.
std::map<std::string, double> contentsOfGame() {
  std::map<std::string, double> counts{{"ships", 0},     {"fleets", 0}, {"structures", 0},
                                       {"queued", 0},    {"orders", 0}, {"treaties", 0},
                                       {"proposals", 0}, {"planets", 0}};
  for (empire* emp : empireList) {
    if (emp->reserved)
      continue;
    {
      empire::AreaGuard guard;
      emp->lockArea(guard, EA_Fleets, false);
      counts["fleets"] += static_cast<double>(emp->fleets.size());
    }
    {
      empire::AreaGuard guard;
      emp->lockArea(guard, EA_Treaties, false);
      counts["treaties"] += static_cast<double>(emp->treaties.size());
      for (const auto& entry : emp->proposedTreaties)
        counts["proposals"] += entry.second != nullptr ? 1 : 0;
    }
    std::vector<generic_object*> objects;
    {
      empire::AreaGuard guard;
      emp->lockArea(guard, EA_Objects, false);
      objects.assign(emp->objects.begin(), emp->objects.end());
    }
    for (generic_object* object : objects) {
      counts["queued"] += static_cast<double>(object->buildQueue.size());
      if (auto* planet = dynamic_cast<objHabitation*>(object)) {
        counts["planets"] += 1;
        counts["structures"] += static_cast<double>(planet->structures.size());
      } else if (dynamic_cast<objHulled*>(object) != nullptr) {
        counts["ships"] += 1;
        if (auto* ai = dynamic_cast<UnitAI*>(object->ai))
          counts["orders"] += static_cast<double>(ai->orders.size());
      }
    }
  }
  return counts;
}

// What the played game held when it was saved (a loaded game files its
// treaties only at its empires' next steps).
std::map<std::string, double>& playedContents() {
  static std::map<std::string, double> contents;
  return contents;
}

// Plays `seconds` of game time as the session's frame loop steps a game
// without galaxy threads.
void play(double seconds) {
  static double realSeconds = 0;
  for (double played = 0; played < seconds; played += kStep) {
    gameTime = gameTime.load() + kStep;
    realSeconds += kStep / kSpeedFactor;
    playTimer().realTime = kTimerStart + static_cast<irr::u32>(realSeconds * 1000.0 + 0.5);
    tickSessionGalaxy(static_cast<float>(kStep));
    for (empire* emp : empireList)
      emp->tick(static_cast<float>(kStep));
    activeEmpire = pendingPlayerEmpire;
  }
}

// The played game, made and saved once; "" when it could not be, else why.
const std::string& playedGameFault() {
  static const std::string fault = []() -> std::string {
    setUpOnce();
    engine.timer = &playTimer();
    playTimer().realTime = kTimerStart;
    endGame();
    setGameSetting(L"AI_COUNT", 3);
    setGameSetting(L"AI_DIFFICULTY", 5);
    seedProcessRandom(17);
    reseedThreadRandom(17);
    gameTime = 0.0;
    setupNewGame(kPlayedMap);
    initServerModules();
    if (galaxy == nullptr)
      return "the test map made no galaxy";
    // CORVANE_BENCH_PLAY_SECONDS gives another length by hand.
    const char* asked = std::getenv("CORVANE_BENCH_PLAY_SECONDS");
    const double seconds = asked != nullptr ? std::atof(asked) : benchsmoke::active() ? 400.0 : 4000.0;
    play(seconds);
    playedContents() = contentsOfGame();
    if (playedContents()["ships"] == 0 || playedContents()["structures"] == 0)
      return "the played game has no ships or no structures";
    if (!saveGame(kPlayedName, 0))
      return "the played game could not be saved";
    endGame();
    return "";
  }();
  return fault;
}

// Loads the played game (its tear-down first); false with the case failed
// when there is none.
bool loadPlayedGame(benchmark::State& state) {
  if (!playedGameFault().empty()) {
    state.SkipWithError(playedGameFault().c_str());
    return false;
  }
  endGame();
  if (!loadSavedGame(savedGamePath(kPlayedName)) || galaxy == nullptr) {
    state.SkipWithError("the played game did not load");
    return false;
  }
  return true;
}

void countContents(benchmark::State& state) {
  for (const auto& [name, count] : playedContents())
    state.counters[name] = count;
  state.counters["game_s"] = gameTime.load();
}

void BM_SavePlayedGameToFile(benchmark::State& state) {
  if (!loadPlayedGame(state))
    return;
  countContents(state);
  for (auto _ : state) {
    if (!saveGame(kPlayedCopyName, 0))
      state.SkipWithError("the save failed");
  }
  std::error_code error;
  const auto bytes = std::filesystem::file_size(savedGamePath(kPlayedCopyName).c_str(), error);
  state.counters["bytes"] = error ? 0.0 : static_cast<double>(bytes);
  endGame();
}
BENCHMARK(BM_SavePlayedGameToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritePlayedGameToMemory(benchmark::State& state) {
  if (!loadPlayedGame(state))
    return;
  timeWritesToMemory(state);
  endGame();
}
BENCHMARK(BM_WritePlayedGameToMemory)->Unit(benchmark::kMillisecond);

void BM_LoadPlayedGame(benchmark::State& state) {
  if (!loadPlayedGame(state))
    return;
  const irr::core::stringc path = savedGamePath(kPlayedName);
  timeLoads(state, path);
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path.c_str(), error);
  state.counters["bytes"] = error ? 0.0 : static_cast<double>(bytes);
  endGame();
}
BENCHMARK(BM_LoadPlayedGame)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The default game late in its life

constexpr char kLateName[] = "late";
constexpr char kLateCopyName[] = "late_copy";

// The late game made the session's game and saved under kLateName once;
// false with the case failed when it could not be.
bool loadLateGame(benchmark::State& state) {
  static const std::string fault = []() -> std::string {
    setUpOnce();
    std::string why = benchlate::lateGame(benchlate::kDefault, 18000.0, 5.0);
    if (why.empty() && !saveGame(kLateName, 0))
      why = "the late game could not be saved";
    endGame();
    return why;
  }();
  if (!fault.empty()) {
    state.SkipWithError(fault.c_str());
    return false;
  }
  endGame();
  if (!loadSavedGame(savedGamePath(kLateName)) || galaxy == nullptr) {
    state.SkipWithError("the late game did not load");
    return false;
  }
  state.counters["game_s"] = gameTime.load();
  return true;
}

void BM_SaveLateGameToFile(benchmark::State& state) {
  if (!loadLateGame(state))
    return;
  for (auto _ : state) {
    if (!saveGame(kLateCopyName, 0))
      state.SkipWithError("the save failed");
  }
  std::error_code error;
  const auto bytes = std::filesystem::file_size(savedGamePath(kLateCopyName).c_str(), error);
  state.counters["bytes"] = error ? 0.0 : static_cast<double>(bytes);
  endGame();
}
BENCHMARK(BM_SaveLateGameToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteLateGameToMemory(benchmark::State& state) {
  if (!loadLateGame(state))
    return;
  timeWritesToMemory(state);
  endGame();
}
BENCHMARK(BM_WriteLateGameToMemory)->Unit(benchmark::kMillisecond);

void BM_LoadLateGame(benchmark::State& state) {
  if (!loadLateGame(state))
    return;
  const irr::core::stringc path = savedGamePath(kLateName);
  timeLoads(state, path);
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path.c_str(), error);
  state.counters["bytes"] = error ? 0.0 : static_cast<double>(bytes);
  endGame();
}
BENCHMARK(BM_LoadLateGame)->Unit(benchmark::kMillisecond);

}  // namespace
