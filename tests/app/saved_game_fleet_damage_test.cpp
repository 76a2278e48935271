// A damaged save of a game with ships in fleets: the load is refused with
// its reason and its clean-up touches nothing it has already given back
// (a fleet's commander read in part is freed after the rest of the tree);
// and the console's load_game refuses such a file while the running game
// goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/base/session_state.h"
#include "app/base/startup.h"
#include "app/saved_game.h"
#include "core/post_load.h"
#include "empire/empire.h"
#include "platform/thread.h"
#include "saved_game_harness.h"
#include "session_fixture.h"
#include "support/log_capture.h"
#include "support/save_bytes.h"
#include "universe/movement/mobile_mover.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/orders/fleet_ai.h"
#include "universe/orders/unit_ai.h"

namespace saved_game_fleet_damage_test {

namespace {

namespace fs = std::filesystem;
using saved_game_harness::Harness;
using saved_game_harness::isKnownLoadError;
using saved_game_harness::LoadReport;
using saved_game_harness::reportOf;
using saved_game_harness::writeFileBytes;

const irr::core::stringc kFleetsMap = CORVANE_SOURCE_DIR "/tests/app/maps/fleets.as";

// Where the narrow string `text` is written in `bytes`: the offsets of its
// 16-bit length (followed by the wide flag 0 and the characters).
std::vector<size_t> stringsAt(const Bytes& bytes, const std::string& text) {
  Bytes pattern{static_cast<uint8_t>(text.size()), static_cast<uint8_t>(text.size() >> 8), 0};
  pattern.insert(pattern.end(), text.begin(), text.end());
  std::vector<size_t> found;
  for (auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()); at != bytes.end();
       at = std::search(at + 1, bytes.end(), pattern.begin(), pattern.end()))
    found.push_back(static_cast<size_t>(at - bytes.begin()));
  return found;
}

Bytes withLength(Bytes bytes, size_t at, uint16_t length) {
  bytes[at] = static_cast<uint8_t>(length);
  bytes[at + 1] = static_cast<uint8_t>(length >> 8);
  return bytes;
}

// The names of the running game's fleets.
std::vector<std::string> fleetNames() {
  std::vector<std::string> names;
  for (empire* emp : empireList) {
    empire::AreaGuard guard;
    emp->lockArea(guard, EA_Fleets, false);
    for (irr::u32 i = 0; i < emp->fleets.size(); ++i)
      names.push_back(irr::core::stringc(emp->fleets[i].value->getName()).c_str());
  }
  return names;
}

// A mobile mover that its object gives back without freeing it (the test
// frees it), noting how it stood then: whatever changes it afterwards wrote
// into a mover its object had already let go of.
class KeptMover : public MobileMover {
 public:
  void release() override {
    released = true;
    accelerationWhenReleased = maxAcceleration;
  }
  bool released = false;
  float accelerationWhenReleased = 0.0f;
};

class Hull : public generic_object {
 public:
  Hull(empire* owner, MoveHandler* mover) : generic_object(owner, nullptr, mover) {}
};

struct Damage {
  std::string what;
  Bytes bytes;
  bool mustFail;  // damage no load may get past
};

class SavedGameFleetDamageTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    saved_game_harness::installFleetMod();
    harness_.beginSession(saved_game_harness::kFleetModName);
    harness_.startGame(kFleetsMap);
  }

  void TearDown() override {
    harness_.endSession();
    SessionTest::TearDown();
  }

  fs::path savesFolder() const { return fs::path(userFolders.saves.c_str()); }

  // The saved fixture, with fleets in it, as "fleets.qvs" (with a fixed
  // date: the same bytes every time).
  Bytes savedGame() {
    const Bytes bytes = Harness::writeToMemory();
    writeFileBytes(savesFolder() / "fleets.qvs", bytes);
    return bytes;
  }

  // The fixture damaged in the ways a file is: string lengths in the object
  // tree inflated (each fleet's name to 65535, each ship's layout name one
  // too long), cut short, one byte changed.
  static std::vector<Damage> damagedCopies(const Bytes& good) {
    std::vector<Damage> damages;
    for (const std::string& name : fleetNames()) {
      for (const size_t at : stringsAt(good, name)) {
        Bytes inflated = withLength(good, at, 0xFFFF);
        damages.push_back({name + " named with 65535 characters", inflated, true});
        // In a file as long as a played game's, the name swallows the
        // records after it and the read goes on in the middle of them.
        while (inflated.size() < at + 2 * 0x10000)
          inflated.insert(inflated.end(), good.begin(), good.end());
        damages.push_back({name + " named with 65535 characters, in a longer file", inflated, true});
      }
    }
    const std::string layout = "Frigate";
    for (const size_t at : stringsAt(good, layout))
      damages.push_back({"layout name at " + std::to_string(at) + " one too long",
                         withLength(good, at, static_cast<uint16_t>(layout.size() + 1)), true});
    constexpr size_t kCuts = 60;
    for (size_t i = 1; i < kCuts; ++i) {
      const size_t size = i * good.size() / kCuts;
      damages.push_back({"cut at " + std::to_string(size), Bytes(good.begin(), good.begin() + static_cast<long>(size)),
                         true});
    }
    std::mt19937 rng(20261212);
    for (size_t i = 0; i < 60; ++i) {
      Bytes bytes = good;
      const size_t at = rng() % bytes.size();
      bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1 + rng() % 255));
      damages.push_back({"byte " + std::to_string(at) + " set to " + std::to_string(bytes[at]), bytes, false});
    }
    return damages;
  }

  Harness harness_;
};

// Each damaged file either loads or is refused with one known reason, with
// nothing of it kept (under AddressSanitizer: and nothing freed is touched).
TEST_F(SavedGameFleetDamageTest, ADamagedSaveWithFleetsIsRefusedAndCleanedUp) {
  const std::vector<std::string> fleets = fleetNames();
  ASSERT_EQ(fleets.size(), 3u) << "the fixture has a fleet for every AI empire";
  for (const std::string& name : fleets)
    ASSERT_EQ(name.rfind("Flotilla ", 0), 0u) << name;
  const Bytes good = savedGame();
  const std::vector<Damage> damages = damagedCopies(good);
  ASSERT_GE(damages.size(), 6u + 2u * 59u + 3u) << "a fleet name or a layout name not found in the save";

  const fs::path path = savesFolder() / "damaged.qvs";
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    harness_.endGame();
    writeFileBytes(path, damage.bytes);
    LogCapture log;
    const bool loaded = loadSavedGame(path.c_str());
    const LoadReport report = reportOf(log.take());
    if (loaded) {
      EXPECT_FALSE(damage.mustFail) << "loaded";
      EXPECT_TRUE(report.errors.empty() && report.loaded);
    } else {
      ASSERT_EQ(report.errors.size(), 1u);
      EXPECT_TRUE(isKnownLoadError(report.errors[0])) << "unknown reason \"" << report.errors[0] << "\"";
      EXPECT_FALSE(report.loaded);
      EXPECT_EQ(galaxy, nullptr);
      EXPECT_EQ(queuedPostObjectTreeSteps(), 0u);
    }
    EXPECT_EQ(harness_.endGame(), 0u) << "objects left after the tear-down";
  }

  // The good file still loads whole, with its fleets.
  writeFileBytes(path, good);
  ASSERT_TRUE(loadSavedGame(path.c_str()));
  EXPECT_EQ(fleetNames(), fleets);
}

// A ship read in part, commanding a fleet, is freed by the failed load's
// clean-up through its destructor with the fleet still on it: the fleet lets
// go of its commander (and of the pace it set it) while the ship's mover is
// still the ship's, and writes nothing into it once the ship has let go of
// it. (Without a sanitizer such a write goes into a freed pool slot that the
// next ship's mover takes over.)
TEST_F(SavedGameFleetDamageTest, ACommanderFreedWithItsFleetLetsGoBeforeItsMoverGoes) {
  ASSERT_FALSE(empireList.empty());
  empire* owner = empireList.back();
  const float pace = 3.0f;  // as its slowest member held it back
  auto* mover = new KeptMover;
  mover->maxAcceleration = pace;
  generic_object* ship = new Hull(owner, mover);
  auto* unit = new UnitAI(ship, false);
  auto* fleet = new FleetAI(unit);
  unit->drop();
  fleet->setName(L"Read in part");
  owner->addFleet(fleet);
  ship->setAI(fleet);
  fleet->release();  // the ship and the owner's table hold it

  ship->drop();  // the clean-up's reference was the last
  ASSERT_TRUE(mover->released);
  EXPECT_NE(mover->accelerationWhenReleased, pace) << "the fleet let go of its commander after its mover";
  EXPECT_EQ(mover->maxAcceleration, mover->accelerationWhenReleased) << "written after the ship let go of it";
  const std::vector<std::string> names = fleetNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Read in part"), 0) << "the fleet ended";
  delete mover;
}

// The console's load request reads the whole file before the running game
// ends: a damaged one is refused with its error and the game goes on; a good
// one ends the game for the load, saying no more than that it was checked.
TEST_F(SavedGameFleetDamageTest, LoadGameRefusesADamagedSaveAndTheGameGoesOn) {
  const Bytes good = savedGame();
  const std::vector<std::string> fleets = fleetNames();
  ASSERT_FALSE(fleets.empty());
  const std::vector<size_t> fleetName = stringsAt(good, fleets.back());
  ASSERT_FALSE(fleetName.empty());
  const size_t half = good.size() / 2;
  const std::vector<Damage> damages = {
      {"cut in half", Bytes(good.begin(), good.begin() + static_cast<long>(half)), true},
      {"cut one byte short", Bytes(good.begin(), good.end() - 1), true},
      {"a fleet named with 65535 characters", withLength(good, fleetName.front(), 0xFFFF), true},
  };

  // This test program cannot read a save through: the server can.
  const saved_game_harness::ServerSaveCheck checkProgram;
  gameRunning = true;
  loadGameName = "";
  objGalaxy* const running = galaxy;
  const std::vector<empire*> empires = empireList;
  gameTime = 349.0;
  const Bytes before = Harness::writeToMemory();
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    writeFileBytes(savesFolder() / "damaged.qvs", damage.bytes);
    LogCapture log;
    requestLoadGame(L"damaged.qvs");
    saved_game_harness::finishSaveCheck();
    const LoadReport report = reportOf(log.take());
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_TRUE(isKnownLoadError(report.errors[0])) << report.errors[0];
    EXPECT_TRUE(gameRunning.load()) << "the running game was ended";
    EXPECT_TRUE(loadGameName.empty());
    EXPECT_EQ(galaxy, running);
    EXPECT_EQ(empireList, empires);
    EXPECT_EQ(gameTime.load(), 349.0);
    EXPECT_EQ(fleetNames(), fleets);
    EXPECT_EQ(queuedPostObjectTreeSteps(), 0u);
  }
  // Nothing of the running game changed: it saves as it did before.
  EXPECT_TRUE(Harness::writeToMemory() == before);

  // A good file: the game ends for it, and the log says nothing of it yet,
  // also when the file is damaged once it has been read (as its check
  // starts): the check reads, and the load that follows reads, the bytes
  // that were asked for.
  LogCapture log;
  requestLoadGame(L"fleets.qvs");
  std::string said;
  while (saveCheckRunning() && said.find("Checking the saved game") == std::string::npos) {
    pollSaveCheck();
    said += log.take();
  }
  writeFileBytes(savesFolder() / "fleets.qvs", damages[0].bytes);
  saved_game_harness::finishSaveCheck();
  said += log.take();
  EXPECT_EQ(said, "Checking the saved game '" + std::string(savedGamePath("fleets.qvs").c_str()) +
                      "' before the running game ends\n");
  EXPECT_FALSE(gameRunning.load());
  EXPECT_EQ(std::string(loadGameName.c_str()), std::string(savedGamePath("fleets.qvs").c_str()));
  harness_.endGame();
  EXPECT_TRUE(loadSavedGame(loadGameName)) << log.take();
  EXPECT_EQ(fleetNames(), fleets);
  loadGameName = "";
}

}  // namespace

}  // namespace saved_game_fleet_damage_test
