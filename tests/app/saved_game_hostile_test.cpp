// Saves that no game writes, though every byte of them is in its place: a
// real save with one value changed (two for a loop of orbits). Each is
// refused with its reason, both when the console asks for it while a game
// runs (the game goes on as it was) and when it is loaded without a game
// (nothing of it is kept); the values a game does write next to them load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/base/session_state.h"
#include "app/saved_game.h"
#include "core/post_load.h"
#include "empire/empire.h"
#include "saved_game_harness.h"
#include "session_fixture.h"
#include "support/log_capture.h"
#include "support/save_bytes.h"
#include "universe/movement/mobile_mover.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/solar_system.h"
#include "universe/planets/planet.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace saved_game_hostile_test {

namespace {

namespace fs = std::filesystem;
using saved_game_harness::Harness;
using saved_game_harness::LoadReport;
using saved_game_harness::reportOf;
using saved_game_harness::writeFileBytes;

const irr::core::stringc kTinyMap = CORVANE_SOURCE_DIR "/tests/app/maps/tiny.as";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

template <class T>
Bytes bytesOf(T value) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

template <class T>
T valueAt(const Bytes& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

// `value` with every one of its bytes changed.
template <class T>
T everyByteChanged(T value) {
  Bytes bytes = bytesOf(value);
  for (uint8_t& b : bytes)
    b ^= 1;
  return valueAt<T>(bytes, 0);
}

// Where the writer puts a value of `width` bytes in the save `good`: the
// first byte that differs in the save written while `set(true)` has changed
// it (`set(false)` puts it back); npos when the change is not a change of
// those bytes alone.
size_t offsetOfValue(const Bytes& good, size_t width, const std::function<void(bool)>& set) {
  set(true);
  const Bytes changed = Harness::writeToMemory();
  set(false);
  if (changed.size() != good.size())
    return std::string::npos;
  size_t first = std::string::npos;
  size_t last = 0;
  for (size_t i = 0; i < good.size(); ++i) {
    if (good[i] == changed[i])
      continue;
    first = std::min(first, i);
    last = i;
  }
  return first != std::string::npos && last - first < width ? first : std::string::npos;
}

template <class T>
size_t offsetOfField(const Bytes& good, T& field) {
  return offsetOfValue(good, sizeof(T), [&field, kept = field](bool change) {
    field = change ? everyByteChanged(kept) : kept;
  });
}

// The planets of the galaxy's systems.
std::vector<objHabitation*> allPlanets() {
  std::vector<objHabitation*> planets;
  for (unsigned s = 0; s < galaxy->getSystemCount(); ++s) {
    solarSystem* system = galaxy->getSystem(s);
    for (irr::u32 i = 0; i < system->children.size(); ++i)
      if (auto* planet = dynamic_cast<objHabitation*>(system->children[i].get()))
        planets.push_back(planet);
  }
  return planets;
}

objHabitation* loadedPlanet(uint32_t uid) { return dynamic_cast<objHabitation*>(getObjectByUID(uid)); }

OrbitOtherMover* parkOrbitOf(const generic_object* object) {
  MobileMover* mover = MobileMover::of(object);
  return mover != nullptr ? mover->parkOrbit : nullptr;
}

struct Patch {
  size_t at;
  Bytes value;
};

struct Row {
  std::string what;
  std::vector<Patch> patches;
  const char* error;  // null: the save loads
  // For a save that loads: true when the loaded game holds the changed
  // value (so that the change did reach it).
  std::function<bool()> loadedAsChanged = nullptr;
};

class SavedGameHostileTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    saved_game_harness::installMod();
    harness_.beginSession();
    harness_.startGame(kTinyMap);
  }

  void TearDown() override {
    harness_.endSession();
    SessionTest::TearDown();
#if defined(__SANITIZE_ADDRESS__)
    // Whatever a refused load left unreachable (objects that hold one
    // another, say), with everything of the test freed.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory leaked (see the report above)";
#endif
  }

  fs::path savesFolder() const { return fs::path(userFolders.saves.c_str()); }

  Harness harness_;
};

TEST_F(SavedGameHostileTest, AValueNoGameWritesIsRefusedWithItsReasonAndTheGameGoesOn) {
  // Two planets of one system, each on its orbit (in use), the first of
  // them an empire's homeworld.
  objHabitation* home = nullptr;
  objHabitation* neighbour = nullptr;
  for (objHabitation* planet : allPlanets())
    if (planet->getOwner()->isValid() && planet->population > 0.0f && planet->maxPopulation > planet->population)
      home = planet;
  ASSERT_NE(home, nullptr) << "no homeworld with room to grow";
  for (objHabitation* planet : allPlanets())
    if (planet != home && planet->container.load() == home->container.load())
      neighbour = planet;
  ASSERT_NE(neighbour, nullptr);
  OrbitOtherMover* homeOrbit = parkOrbitOf(home);
  OrbitOtherMover* neighbourOrbit = parkOrbitOf(neighbour);
  ASSERT_TRUE(homeOrbit != nullptr && homeOrbit->active);
  ASSERT_TRUE(neighbourOrbit != nullptr && neighbourOrbit->active);
  const uint32_t homeUid = home->uid;
  const uint32_t neighbourUid = neighbour->uid;

  const Bytes good = Harness::writeToMemory();
  const size_t population = offsetOfField(good, home->population);
  const size_t settled = offsetOfField(good, home->settledPopulation);
  const size_t maximum = offsetOfField(good, home->maxPopulation);
  const size_t space = offsetOfField(good, home->structureSpace);
  const size_t lossTimer = offsetOfField(good, home->ownerLossTimer);
  const size_t yearPosition = offsetOfField(good, homeOrbit->yearPosition);
  const size_t xAmplitude = offsetOfField(good, homeOrbit->xAmplitude);
  const size_t period = offsetOfField(good, homeOrbit->period);
  const size_t centre = offsetOfField(good, homeOrbit->centreOffset.X);
  const size_t time = offsetOfValue(good, sizeof(double), [kept = gameTime.load()](bool change) {
    gameTime = change ? everyByteChanged(kept) : kept;
  });
  // The UID of the body an orbit names (0: the orbit circles a point of
  // its system), found by naming another body.
  const auto bodyOffset = [&](OrbitOtherMover* orbit) {
    generic_object* const body = orbit->orbited;
    generic_object* const other = body == galaxy->getSystem(2) ? galaxy->getSystem(1) : galaxy->getSystem(2);
    const size_t at = offsetOfValue(good, sizeof(uint32_t), [&](bool change) {
      orbit->setOrbited(change ? other : body);
    });
    const uint32_t bodyUid = body != nullptr ? body->uid : 0u;
    return at != std::string::npos && valueAt<uint32_t>(good, at) == bodyUid ? at : std::string::npos;
  };
  const size_t homeBody = bodyOffset(homeOrbit);
  size_t homeInUse = offsetOfValue(good, 1, [&](bool change) { homeOrbit->active = !change; });
  if (homeInUse != std::string::npos && good[homeInUse] != 1)
    homeInUse = std::string::npos;
  const size_t neighbourBody = bodyOffset(neighbourOrbit);
  for (const size_t at : {population, settled, maximum, space, lossTimer, yearPosition, xAmplitude, period, centre,
                          time, homeBody, homeInUse, neighbourBody})
    ASSERT_NE(at, std::string::npos) << "a value the save does not hold where the writer puts it";

  const auto loadedHome = [homeUid] { return loadedPlanet(homeUid); };
  const std::vector<Row> rows = {
      {"the save as written", {}, nullptr, [] { return true; }},
      // The population and its settled part: never below 0, never NaN or
      // infinite.
      {"population -1e6", {{population, bytesOf(-1e6f)}}, "Invalid planet population"},
      {"population NaN", {{population, bytesOf(kNaN)}}, "Invalid planet population"},
      {"population +inf", {{population, bytesOf(kInfinity)}}, "Invalid planet population"},
      {"settled population -100", {{settled, bytesOf(-100.0f)}}, "Invalid planet population"},
      {"settled population NaN", {{settled, bytesOf(kNaN)}}, "Invalid planet population"},
      {"maximum population NaN", {{maximum, bytesOf(kNaN)}}, "Invalid planet population"},
      {"maximum population -inf", {{maximum, bytesOf(-kInfinity)}}, "Invalid planet population"},
      // A population above its maximum is what losing homes leaves, and
      // the float sums of homes built and lost leave a maximum a little
      // below 0.
      {"population above its maximum", {{maximum, bytesOf(1.0f)}}, nullptr,
       [&] { return loadedHome()->maxPopulation == 1.0f && loadedHome()->population > 1.0f; }},
      {"maximum population -3e-6", {{maximum, bytesOf(-3e-6f)}}, nullptr,
       [&] { return loadedHome()->maxPopulation == -3e-6f; }},
      {"structure space +inf", {{space, bytesOf(kInfinity)}}, "Invalid planet structure space"},
      {"owner loss timer NaN", {{lossTimer, bytesOf(kNaN)}}, "Invalid planet owner loss timer"},
      // The game clock: from 0 up to centuries, where the shortest frame
      // step still moves it.
      {"game time 1e300", {{time, bytesOf(1e300)}}, "Invalid game time"},
      {"game time NaN", {{time, bytesOf(std::numeric_limits<double>::quiet_NaN())}}, "Invalid game time"},
      {"game time of a century", {{time, bytesOf(3.2e9)}}, nullptr, [] { return gameTime.load() == 3.2e9; }},
      // Orbits.
      {"a planet that orbits itself", {{homeBody, bytesOf(homeUid)}}, "Object orbits itself"},
      {"a planet that orbits itself, its orbit not in use", {{homeBody, bytesOf(homeUid)}, {homeInUse, Bytes{0}}},
       "Object orbits itself"},
      {"two planets that orbit each other", {{homeBody, bytesOf(neighbourUid)}, {neighbourBody, bytesOf(homeUid)}},
       "Orbits form a loop"},
      {"a planet that orbits another", {{homeBody, bytesOf(neighbourUid)}}, nullptr,
       [&] { return parkOrbitOf(loadedHome())->orbited == getObjectByUID(neighbourUid); }},
      {"orbit year position NaN", {{yearPosition, bytesOf(kNaN)}}, "Invalid orbit values"},
      {"orbit amplitude +inf", {{xAmplitude, bytesOf(kInfinity)}}, "Invalid orbit values"},
      {"orbit centre NaN", {{centre, bytesOf(kNaN)}}, "Invalid orbit values"},
      // An orbit about a mass of radius 0 has no finite period: it loads
      // with none (0), which a save keeps, and stands still.
      {"orbit period +inf", {{period, bytesOf(kInfinity)}}, nullptr,
       [&] { return parkOrbitOf(loadedHome())->period == 0.0f; }},
  };
  const auto changed = [&good](const Row& row) {
    Bytes bytes = good;
    for (const Patch& patch : row.patches)
      std::copy(patch.value.begin(), patch.value.end(), bytes.begin() + static_cast<long>(patch.at));
    return bytes;
  };
  const fs::path path = savesFolder() / "hostile.qvs";

  // Asked for while a game runs: the save is read through in a process of
  // its own first, and refused there; nothing of the running game changes.
  const saved_game_harness::ServerSaveCheck checkProgram;
  gameRunning = true;
  loadGameName = "";
  gameTime = 349.0;
  objGalaxy* const running = galaxy;
  const Bytes before = Harness::writeToMemory();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what + ", while a game runs");
    writeFileBytes(path, changed(row));
    LogCapture log;
    requestLoadGame(L"hostile.qvs");
    saved_game_harness::finishSaveCheck();
    const LoadReport report = reportOf(log.take());
    if (row.error == nullptr) {
      EXPECT_TRUE(report.errors.empty());
      EXPECT_FALSE(gameRunning.load()) << "a good save did not end the game for its load";
    } else {
      EXPECT_EQ(report.errors, std::vector<std::string>{row.error});
      EXPECT_TRUE(gameRunning.load()) << "the running game was ended";
      EXPECT_TRUE(loadGameName.empty());
      EXPECT_EQ(galaxy, running);
      EXPECT_EQ(gameTime.load(), 349.0);
      EXPECT_TRUE(Harness::writeToMemory() == before) << "the running game changed";
    }
    // (The session would now end the game for the load.)
    gameRunning = true;
    loadGameName = "";
  }
  harness_.endGame();

  // Loaded without a game: refused, with nothing of it kept.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what + ", without a game");
    writeFileBytes(path, changed(row));
    LogCapture log;
    const bool loaded = loadSavedGame(path.c_str());
    const LoadReport report = reportOf(log.take());
    if (row.error == nullptr) {
      EXPECT_TRUE(loaded && report.errors.empty()) << (report.errors.empty() ? "" : report.errors[0]);
      if (loaded) {
        EXPECT_TRUE(row.loadedAsChanged()) << "the change did not reach the loaded game";
      }
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(report.errors, std::vector<std::string>{row.error});
      EXPECT_EQ(galaxy, nullptr);
      EXPECT_EQ(queuedPostObjectTreeSteps(), 0u);
    }
    EXPECT_EQ(harness_.endGame(), 0u) << "objects left after the tear-down";
  }
}

}  // namespace

}  // namespace saved_game_hostile_test
