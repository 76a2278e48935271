// Games between computer empires played inside a test: a new game from a
// map, played frame by frame as the session's frame loop steps it (game
// time moves as fast as the machine allows, the engine's clock with it at
// the game's speed factor), with or without the galaxy processing threads,
// saved and loaded on the way; and a watch that samples the game as it goes
// and tells, per empire and interval, what a player would look at: planets,
// people, ships built and lost, fleets, wars, treaties, build queues that
// do not move and ships left without fuel.
#pragma once

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base/engine.h"
#include "app/new_game.h"
#include "app/saved_game.h"
#include "app/session_workers.h"
#include "core/post_load.h"
#include "design/build/constructible.h"
#include "design/hull_list.h"
#include "design/subsystems/sub_system.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/empire.h"
#include "empire/treaty.h"
#include "empire/treaty_clause.h"
#include "shipped_session.h"
#include "support/log_capture.h"
#include "support/manual_timer.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/object_states.h"
#include "universe/objects/system_threads.h"
#include "universe/orders/order.h"
#include "universe/orders/fleet_ai.h"
#include "universe/planets/planet.h"
#include "universe/ships/ship.h"
#include "universe/worker_steps.h"

namespace aigame {

using irr::core::stringc;
using irr::core::stringw;

// A head item of a build queue that has not moved for this long counts as
// jammed, and a ship with orders as stranded after this long without fuel.
constexpr double kStuckSeconds = 600.0;

inline std::string ascii(const stringw& text) { return stringc(text).c_str(); }

// What one empire did over an interval of a watched game, and where it
// stands at its end.
struct EmpireFigures {
  int id = 0;
  std::string name;
  // Where it stands.
  size_t planets = 0;
  double population = 0;
  size_t ships = 0;
  size_t fleets = 0;
  std::set<int> atWarWith;     // empire IDs, at any sample of the interval
  size_t treatiesInForce = 0;  // at the end
  size_t structures = 0;
  size_t mostOfOneKind = 0;  // the largest count of one structure kind on one planet
  std::string mostKind;
  // What happened in the interval.
  size_t built = 0;
  size_t lost = 0;         // ships destroyed (colony ships that settled not counted)
  size_t spent = 0;        // colony ships gone, most of them into their colonies
  size_t settled = 0;      // planets that were nobody's
  size_t taken = 0;        // planets that were another empire's
  size_t planetsLost = 0;  // planets that went to another empire or to space
  size_t refuelled = 0;    // ships whose fuel rose while they were not new
  size_t treatiesSeen = 0;  // proposals and treaties in force, each counted once
  // Now: queue heads that have not moved for kStuckSeconds, and ships with
  // orders and no fuel for as long.
  size_t jammedQueues = 0;
  double worstJam = 0;
  std::string worstJamWhere;
  size_t strandedShips = 0;
};

// Samples a game between frames (the galaxy at rest) and keeps what the
// figures need from one sample to the next.
class GameWatch {
 public:
  // Looks at the whole galaxy at game time `now`.
  void sample(double now) {
    std::map<uint32_t, int> ships;
    std::map<uint32_t, int> planets;
    for (empire* emp : empireList) {
      if (!counted(emp))
        continue;
      Interval& interval = intervals_[emp->ID];
      {
        empire::AreaGuard guard;
        emp->lockArea(guard, EA_Relations, false);
        for (empire* other : empireList)
          if (other != emp && counted(other) && emp->getRelation(other) != nullptr &&
              emp->getRelation(other)->enemy)
            interval.atWarWith.insert(other->ID);
      }
      {
        empire::AreaGuard guard;
        emp->lockArea(guard, EA_Treaties, false);
        for (irr::u32 i = 0; i < emp->treaties.size(); ++i)
          interval.treaties.insert(emp->treaties[i]);
        for (const auto& entry : emp->proposedTreaties)
          if (entry.second != nullptr)
            interval.treaties.insert(entry.second);
      }
      for (generic_object* object : objectsOf(emp)) {
        if (auto* planet = dynamic_cast<objHabitation*>(object)) {
          planets[object->uid] = emp->ID;
          watchQueue(*planet, now);
        } else if (auto* ship = dynamic_cast<objHulled*>(object)) {
          ships[object->uid] = emp->ID;
          if (ship->hull.layout != nullptr && ship->hull.layout->hasSystemWithTag(L"Colonizer"))
            colonyShips_.insert(object->uid);
          watchFuel(*object, now, emp->ID);
        }
      }
    }
    for (const auto& [uid, owner] : ships)
      if (shipOwners_.count(uid) == 0 && started_)
        ++intervals_[owner].built;
    for (const auto& [uid, owner] : shipOwners_)
      if (ships.count(uid) == 0) {
        if (colonyShips_.erase(uid) > 0)
          ++intervals_[owner].spent;
        else
          ++intervals_[owner].lost;
        drySince_.erase(uid);
        fuel_.erase(uid);
      }
    for (const auto& [uid, owner] : planets) {
      const auto before = planetOwners_.find(uid);
      if (before == planetOwners_.end()) {
        if (started_)
          ++intervals_[owner].settled;
      } else if (before->second != owner) {
        ++intervals_[owner].taken;
        ++intervals_[before->second].planetsLost;
      }
    }
    for (const auto& [uid, owner] : planetOwners_)
      if (planets.count(uid) == 0) {
        ++intervals_[owner].planetsLost;
        heads_.erase(uid);
      }
    shipOwners_ = std::move(ships);
    planetOwners_ = std::move(planets);
    started_ = true;
    now_ = now;
  }

  // The figures of every empire since the last call (or the start), after a
  // sample at `now`.
  std::vector<EmpireFigures> take(double now) {
    sample(now);
    std::vector<EmpireFigures> out;
    for (empire* emp : empireList) {
      if (!counted(emp))
        continue;
      Interval& interval = intervals_[emp->ID];
      EmpireFigures figures;
      figures.id = emp->ID;
      figures.name = ascii(emp->name);
      figures.built = interval.built;
      figures.lost = interval.lost;
      figures.spent = interval.spent;
      figures.settled = interval.settled;
      figures.taken = interval.taken;
      figures.planetsLost = interval.planetsLost;
      figures.refuelled = interval.refuelled;
      figures.atWarWith = interval.atWarWith;
      for (const ITreaty* treaty : interval.treaties)
        if (seenTreaties_.insert(treaty).second)
          ++figures.treatiesSeen;
      {
        empire::AreaGuard guard;
        emp->lockArea(guard, EA_Treaties, false);
        figures.treatiesInForce = emp->treaties.size();
      }
      {
        empire::AreaGuard guard;
        emp->lockArea(guard, EA_Fleets, false);
        figures.fleets = emp->fleets.size();
      }
      for (generic_object* object : objectsOf(emp)) {
        if (auto* planet = dynamic_cast<objHabitation*>(object)) {
          ++figures.planets;
          figures.population += planet->population;
          figures.structures += planet->structures.size();
          std::map<const SubSystemDef*, size_t> kinds;
          for (irr::u32 i = 0; i < planet->structures.size(); ++i)
            if (planet->structures[i].system != nullptr)
              ++kinds[planet->structures[i].system->def];
          for (const auto& [def, count] : kinds)
            if (count > figures.mostOfOneKind) {
              figures.mostOfOneKind = count;
              figures.mostKind = def != nullptr ? ascii(def->name) : "?";
            }
          const auto head = heads_.find(object->uid);
          if (head != heads_.end() && head->second.item != nullptr && now - head->second.since >= kStuckSeconds) {
            ++figures.jammedQueues;
            if (now - head->second.since > figures.worstJam) {
              figures.worstJam = now - head->second.since;
              figures.worstJamWhere = ascii(planet->name) + ": " + head->second.name + statesOf(*planet);
            }
          }
        } else if (dynamic_cast<objHulled*>(object) != nullptr) {
          ++figures.ships;
          const auto dry = drySince_.find(object->uid);
          if (dry != drySince_.end() && now - dry->second >= kStuckSeconds)
            ++figures.strandedShips;
        }
      }
      out.push_back(figures);
      interval = Interval();
    }
    return out;
  }

  // One line per empire, for a person to read.
  static std::string describe(double now, const std::vector<EmpireFigures>& figures) {
    std::string text;
    char line[512];
    for (const EmpireFigures& f : figures) {
      std::string wars;
      for (int id : f.atWarWith)
        wars += (wars.empty() ? "" : ",") + std::to_string(id);
      std::snprintf(line, sizeof line,
                    "t=%6.0f emp=%d planets=%zu pop=%.1f ships=%zu built=%zu lost=%zu spent=%zu fleets=%zu wars=[%s] "
                    "treaties=%zu/%zu settled=%zu taken=%zu planetsLost=%zu refuelled=%zu jammed=%zu(%.0f %s) "
                    "stranded=%zu structures=%zu most=%zu %s\n",
                    now, f.id, f.planets, f.population, f.ships, f.built, f.lost, f.spent, f.fleets, wars.c_str(),
                    f.treatiesSeen, f.treatiesInForce, f.settled, f.taken, f.planetsLost, f.refuelled,
                    f.jammedQueues, f.worstJam, f.worstJamWhere.c_str(), f.strandedShips, f.structures,
                    f.mostOfOneKind, f.mostKind.c_str());
      text += line;
    }
    return text;
  }

 private:
  struct Interval {
    size_t built = 0;
    size_t lost = 0;
    size_t spent = 0;
    size_t settled = 0;
    size_t taken = 0;
    size_t planetsLost = 0;
    size_t refuelled = 0;
    std::set<int> atWarWith;
    std::set<const ITreaty*> treaties;
  };
  struct Head {
    const constructible* item = nullptr;
    float progress = 0;
    double since = 0;
    std::string name;
  };

  static bool counted(const empire* emp) { return emp != nullptr && emp->isValid() && !emp->isReserved(); }


 public:
  static std::vector<generic_object*> objectsOf(empire* emp) {
    empire::AreaGuard guard;
    emp->lockArea(guard, EA_Objects, false);
    return std::vector<generic_object*>(emp->objects.begin(), emp->objects.end());
  }

  // The empire's planets, in the order of its objects.
  static std::vector<objHabitation*> planetsOf(empire* emp) {
    std::vector<objHabitation*> planets;
    for (generic_object* object : objectsOf(emp))
      if (auto* planet = dynamic_cast<objHabitation*>(object))
        planets.push_back(planet);
    return planets;
  }

  // The planet's stores and workers, as " Metals 3/30 Workers 4/6/2".
  static std::string statesOf(objHabitation& planet) {
    std::string text;
    for (const wchar_t* name : {L"Metals", L"Electronics", L"Workers"}) {
      const State* state = findObjectState(&planet, name);
      if (state == nullptr)
        continue;
      char line[96];
      std::snprintf(line, sizeof line, " %ls %.1f/%.1f/%.1f", name, state->value.val, state->value.max,
                    state->value.required);
      text += line;
    }
    return text;
  }


 private:
  void watchQueue(objHabitation& planet, double now) {
    Head& head = heads_[planet.uid];
    const constructible* item = planet.buildQueue.empty() ? nullptr : planet.buildQueue[0];
    const float progress = item != nullptr ? item->getProgress() : 0.0f;
    if (item != head.item || progress != head.progress) {
      head.item = item;
      head.progress = progress;
      head.since = now;
      head.name = item != nullptr ? ascii(item->getName()) : "";
    }
  }

  void watchFuel(generic_object& ship, double now, int owner) {
    State* fuel = findObjectState(&ship, L"Fuel");
    const float value = fuel != nullptr ? fuel->value.val : 0.0f;
    const float most = fuel != nullptr ? fuel->value.max : 0.0f;
    const auto before = fuel_.find(ship.uid);
    if (before != fuel_.end() && value > before->second + 0.5f)
      ++intervals_[owner].refuelled;
    fuel_[ship.uid] = value;
    bool ordered = false;
    if (ship.ai != nullptr)
      for (uint32_t i = 0; i < ship.ai->getOrderCount(); ++i)
        if (const Order* order = ship.ai->getOrder(i))
          ordered = ordered || !order->isAutomation();
    const bool dry = most > 0 && value < 0.01f * most;
    if (dry && ordered) {
      drySince_.emplace(ship.uid, now);
    } else {
      drySince_.erase(ship.uid);
    }
  }

  bool started_ = false;
  double now_ = 0;
  std::map<int, Interval> intervals_;
  std::map<uint32_t, int> shipOwners_;
  std::map<uint32_t, int> planetOwners_;
  std::map<uint32_t, Head> heads_;
  std::map<uint32_t, double> drySince_;
  std::set<uint32_t> colonyShips_;
  std::map<uint32_t, float> fuel_;
  std::set<const ITreaty*> seenTreaties_;
};

// The galaxy processing threads asked for with CORVANE_AI_GAME_THREADS
// (1 to 64); 0, unset or unreadable: single-threaded.
inline int galaxyThreadsSetting() {
  const char* text = std::getenv("CORVANE_AI_GAME_THREADS");
  if (text == nullptr)
    return 0;
  char* end = nullptr;
  const long threads = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && threads > 0 && threads <= 64 ? static_cast<int>(threads) : 0;
}

// A game between computer empires over the shipped data. The game is
// single-threaded unless CORVANE_AI_GAME_THREADS names a number of galaxy
// processing threads: the session's workers then run the galaxy update,
// the script garbage collection and the server modules beside the empire
// steps, as the frame loop runs them, and every frame waits until each
// galaxy thread has made a pass over its systems.
class AIGameTest : public ShippedSessionTest {
 protected:
  // A dyadic step: the game seconds add up exactly.
  static constexpr double kStep = 0.25;
  // The game's speed factor: a game second is a tenth of a real one on the
  // engine's clock, which the objects' timed orders read.
  static constexpr double kSpeedFactor = 10.0;

  void SetUp() override {
    threads_ = galaxyThreadsSetting();
    singleThreaded = threads_ == 0;
    ShippedSessionTest::SetUp();
    deviceTimer_ = engine.timer;
    timer_.realTime = kTimerStart;
    engine.timer = &timer_;
  }

  void TearDown() override {
    stopThreads();
    engine.timer = deviceTimer_;
    ShippedSessionTest::TearDown();
  }

  // A new game on the map script at `mapPath` (without ".as"); returns
  // what was logged meanwhile.
  std::string newGame(const stringc& mapPath) {
    LogCapture log;
    setupNewGame(mapPath);
    startThreads();
    return log.take();
  }

  // With galaxy threads: starts them and the session's workers over the
  // game just made or loaded, as a session does once its galaxy is ready.
  void startThreads() {
    if (threads_ == 0 || galaxy == nullptr)
      return;
    setGalaxyTick(tickSessionGalaxy);
    startSystemThreads(static_cast<uint8_t>(threads_));
    // A thread starts its clock from the game time it first reads: one that
    // read the next frame's time would not see that frame.
    EXPECT_TRUE(workersteps::waitForWorkersRunning()) << "a galaxy thread did not start";
    workers_ = std::make_unique<SessionWorkers>(sessionWorkerTasks(), false);
    workers_->start();
    setSavingSessionWorkers(workers_.get());
  }

  // Stops the session's workers and parks the galaxy threads (until the
  // galaxy goes), so that the game is looked at or taken down at rest.
  void stopThreads() {
    if (workers_ == nullptr)
      return;
    setSavingSessionWorkers(nullptr);
    workers_->stop();
    workers_->join();
    workers_.reset();
    setGalaxyTick(nullptr);
    if (galaxy != nullptr)
      pauseSystemThreads();
  }

  bool threaded() const { return workers_ != nullptr; }

  // `seconds` of game time, frame by frame as the session's frame loop
  // steps it. `between` runs every `period` game seconds between frames,
  // with the galaxy at rest when the game is single-threaded. False (with a
  // test failure) when a galaxy thread stopped making passes.
  bool play(double seconds, double period = 0, const std::function<void()>& between = nullptr) {
    double sincePeriod = 0;
    for (double played = 0; played < seconds; played += kStep) {
      const std::vector<uint64_t> passes = galaxyThreadPasses();
      gameTime = gameTime.load() + kStep;
      realSeconds_ += kStep / kSpeedFactor;
      timer_.realTime = kTimerStart + static_cast<irr::u32>(realSeconds_ * 1000.0 + 0.5);
      if (workers_ != nullptr) {
        if (!threadedFrame(static_cast<float>(kStep), passes)) {
          ADD_FAILURE() << "a galaxy thread made no pass at game time " << gameTime.load();
          return false;
        }
      } else {
        tickSessionGalaxy(static_cast<float>(kStep));
        for (empire* emp : empireList)
          emp->tick(static_cast<float>(kStep));
        activeEmpire = pendingPlayerEmpire;
      }
      sincePeriod += kStep;
      if (between && period > 0 && sincePeriod >= period) {
        sincePeriod = 0;
        between();
      }
    }
    return true;
  }

  // Takes the game down as a session's end does.
  void takeGameDown() {
    stopThreads();
    clearPostObjectTreeSteps();
    destroySessionGalaxy();
    deleteAllEmpires();
    freeNewGamePlayerEmpire();
    clearObjectRegistry();
  }

  // Saves the game as `name`, takes it down and loads it again, as the
  // console's save and load do; returns what the load logged.
  std::string saveAndLoad(const char* name) {
    EXPECT_TRUE(saveGame(name, 0));
    takeGameDown();
    LogCapture log;
    EXPECT_TRUE(loadSavedGame(savedGamePath(name)));
    startThreads();
    return log.take();
  }

 private:
  // The passes each galaxy thread has made so far (none without threads).
  std::vector<uint64_t> galaxyThreadPasses() const {
    std::vector<uint64_t> passes;
    if (workers_ != nullptr)
      for (irr::u32 k = 0; k < galaxy->threads.size(); ++k)
        passes.push_back(galaxy->threads[k]->passes.load());
    return passes;
  }

  // One frame with the session's workers: they run beside the empire
  // steps; the frame ends once the galaxy update is idle and each galaxy
  // thread has made a pass beyond `before` (its passes counted before the
  // frame's game time was set: a thread may see that time before the frame
  // starts). False when one never did.
  bool threadedFrame(float seconds, const std::vector<uint64_t>& before) {
    cutSystemThreadRests();
    workers_->beginFrame(seconds);
    for (empire* emp : empireList)
      emp->tick(seconds);
    activeEmpire = pendingPlayerEmpire;
    workers_->finishFrame();
    workers_->waitForGalaxyIdle();
    return workersteps::waitFor(
        [&] {
          for (irr::u32 k = 0; k < galaxy->threads.size(); ++k)
            if (galaxy->threads[k]->passes.load() <= before[k])
              return false;
          return true;
        },
        120);
  }

  static constexpr irr::u32 kTimerStart = 1000000;
  // The engine's clock, moved by the test as the frames go by: the game's
  // real time is its game time over the speed factor, however long the
  // test takes.
  ManualTimer timer_;
  irr::ITimer* deviceTimer_ = nullptr;
  int threads_ = 0;
  std::unique_ptr<SessionWorkers> workers_;
  double realSeconds_ = 0;
};

}  // namespace aigame
