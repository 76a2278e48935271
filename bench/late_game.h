// Games late in their lives, for the benchmarks: a new game of a quick-start
// profile ("default": 150 systems and three AI empires, "large": 600 and
// eight) played inline, frame by frame as the session's frame loop steps it
// in single-threaded mode (its workers' units inline; 0.25 game seconds a frame at speed factor 10 on
// the engine's clock), for a given number of game seconds, then saved.
//
// Playing 18,000 game seconds takes minutes (the large game most), so the
// save is kept as a fixture in CORVANE_BENCH_FIXTURES (the build folder's
// "bench-fixtures") under a name that says the profile, the seed and the
// length, and later runs load it; delete it, or set CORVANE_BENCH_REPLAY=1,
// to play it again. The smoke run plays a few seconds and keeps nothing.
//
// While a game is played, its memory (the process's resident set) and what
// its empires own are written to standard error every 1,000 game seconds.
// CORVANE_BENCH_PLAY_ON=<seconds> plays a loaded fixture on that long.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/base/config.h"
#include "app/base/engine.h"
#include "app/base/session_state.h"
#include "app/new_game.h"
#include "app/saved_game.h"
#include "app/session_workers.h"
#include "core/post_load.h"
#include "core/random.h"
#include "empire/empire.h"
#include "gfx/gas_sprites.h"
#include "script/script_engine.h"
#include "script/server_modules.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/system_threads.h"
#include "game_end.h"
#include "shipped_session.h"
#include "smoke.h"
#include "support/manual_timer.h"

namespace benchlate {

constexpr double kStep = 0.25;  // game seconds a frame
constexpr double kSpeedFactor = 10.0;
constexpr irr::u32 kTimerStart = 1000000;

struct Profile {
  const char* name;
  int aiCount;
  int systems;
};
constexpr Profile kDefault{"default", 3, 150};
constexpr Profile kLarge{"large", 8, 600};

inline ManualTimer& frameTimer() {
  static ManualTimer timer;
  return timer;
}

inline double& realSeconds() {
  static double seconds = 0;
  return seconds;
}

// Moves game time and the engine's clock on by one frame.
inline void advanceClocks() {
  gameTime = gameTime.load() + kStep;
  realSeconds() += kStep / kSpeedFactor;
  frameTimer().realTime = kTimerStart + static_cast<irr::u32>(realSeconds() * 1000.0 + 0.5);
}

// One frame as the session's frame loop runs it, with `workers` inline
// (single-threaded: the script garbage-collection step, the galaxy update,
// the server modules' tick and the empires' steps, all on this thread) or
// on their threads (the caller then waits for the galaxy threads, whose
// rests are cut once the frame's game time is there to be simulated).
inline void sessionFrame(SessionWorkers& workers, bool galaxyThreads = false) {
  advanceClocks();
  if (galaxyThreads)
    cutSystemThreadRests();
  workers.beginFrame(static_cast<float>(kStep));
  for (empire* emp : empireList)
    emp->tick(static_cast<float>(kStep));
  activeEmpire = pendingPlayerEmpire;
  workers.finishFrame();
  workers.waitForGalaxyIdle();
}

// The session's start-up, once for the program, in a scratch user folder
// (for programs that start none of their own).
inline void startSession(const char* benchName) {
  static const bool started = [benchName] {
    benchsession::startShippedSession(benchName, 3, 150);
    return true;
  }();
  (void)started;
}

using benchgame::endGame;

// The process's resident set in KB (0 when unknown).
inline long residentKB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// What the playing empires own, and their ships among it.
struct Owned {
  double objects = 0;
  double ships = 0;
  double treaties = 0;
};

inline Owned ownedNow() {
  Owned owned;
  for (empire* emp : empireList) {
    if (emp->reserved)
      continue;
    {
      empire::AreaGuard guard;
      emp->lockArea(guard, EA_Objects, false);
      owned.objects += static_cast<double>(emp->objects.size());
      for (generic_object* object : emp->objects)
        owned.ships += object->getType() == OT_Hulled ? 1 : 0;
    }
    empire::AreaGuard guard;
    emp->lockArea(guard, EA_Treaties, false);
    owned.treaties += static_cast<double>(emp->treaties.size());
  }
  return owned;
}

// Plays `seconds` of game time inline, logging memory and contents every
// 1,000 game seconds.
inline void play(const Profile& profile, double seconds) {
  setGalaxyTick(tickSessionGalaxy);
  SessionWorkers workers(sessionWorkerTasks(), true);
  // Single-threaded all through, the AI's system searches included (they
  // finish inside the call that starts them rather than on a thread of
  // their own, whenever that ends): the same build plays the same game.
  const bool wasSingleThreaded = singleThreaded;
  singleThreaded = true;
  double nextLog = 1000.0 * (static_cast<long>(gameTime.load() / 1000.0) + 1);
  for (double played = 0; played < seconds; played += kStep) {
    sessionFrame(workers);
    if (gameTime.load() >= nextLog) {
      const Owned owned = ownedNow();
      AngelScript::asUINT scriptObjects = 0;
      if (serverScriptEngine != nullptr)
        serverScriptEngine->GetGCStatistics(&scriptObjects);
      std::fprintf(stderr,
                   "late game %s: %.0f game s, RSS %ld KB, owned %.0f (ships %.0f), treaties %.0f, collected script "
                   "objects %u\n",
                   profile.name, gameTime.load(), residentKB(), owned.objects, owned.ships, owned.treaties,
                   scriptObjects);
      nextLog += 1000.0;
    }
  }
  singleThreaded = wasSingleThreaded;
}

inline std::filesystem::path fixturePath(const Profile& profile, double seconds, unsigned seed) {
  const char* folder = std::getenv("CORVANE_BENCH_FIXTURES");
  const std::filesystem::path base = folder != nullptr && folder[0] != '\0' ? folder : CORVANE_BENCH_FIXTURES;
  return base / (std::string("late_") + profile.name + "_" + std::to_string(static_cast<long>(seconds)) + "s_seed" +
                 std::to_string(seed) + ".qvs");
}

// Makes the game of `profile` after `seconds` game seconds the session's
// game (the session started, the last game ended first): loaded from its
// fixture, or played (and the fixture written). "" when it is, else why
// not. The smoke run plays `smokeSeconds` and keeps no fixture. The
// engine's clock is frameTimer() from here on.
inline std::string lateGame(const Profile& profile, double seconds, double smokeSeconds, unsigned seed = 1) {
  endGame();
  engine.timer = &frameTimer();
  setGameSetting(L"AI_COUNT", static_cast<float>(profile.aiCount));
  setGameSetting(L"SYSTEM_COUNT", static_cast<float>(profile.systems));
  const bool smoke = benchsmoke::active();
  const std::filesystem::path fixture = fixturePath(profile, seconds, seed);
  const char* replay = std::getenv("CORVANE_BENCH_REPLAY");
  std::error_code error;
  if (!smoke && (replay == nullptr || replay[0] == '\0' || replay[0] == '0') &&
      std::filesystem::exists(fixture, error)) {
    if (!loadSavedGame(fixture.string().c_str()) || galaxy == nullptr)
      return "the fixture " + fixture.string() + " did not load (delete it to play the game again)";
    realSeconds() = gameTime.load() / kSpeedFactor;
    frameTimer().realTime = kTimerStart + static_cast<irr::u32>(realSeconds() * 1000.0 + 0.5);
    // CORVANE_BENCH_PLAY_ON=<seconds> plays on that long first, logging
    // memory and contents (a long run's memory, by hand).
    if (const char* more = std::getenv("CORVANE_BENCH_PLAY_ON"))
      play(profile, std::atof(more));
    return "";
  }
  seedProcessRandom(seed);
  reseedThreadRandom(seed);
  gameTime = 0.0;
  realSeconds() = 0;
  frameTimer().realTime = kTimerStart;
  setupNewGame(sessionDataFiles.mapScriptPath);
  initServerModules();
  if (galaxy == nullptr || galaxy->getSystemCount() != static_cast<unsigned>(profile.systems))
    return std::string("the ") + profile.name + " game does not have its systems";
  play(profile, smoke ? smokeSeconds : seconds);
  if (smoke)
    return "";
  const std::string name = std::string("late_") + profile.name;
  if (!saveGame(name.c_str(), 0))
    return "the played game could not be saved";
  std::filesystem::create_directories(fixture.parent_path(), error);
  std::filesystem::copy_file(savedGamePath(name.c_str()).c_str(), fixture,
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error)
    std::fprintf(stderr, "late game: the fixture %s was not written: %s\n", fixture.string().c_str(),
                 error.message().c_str());
  return "";
}

}  // namespace benchlate
