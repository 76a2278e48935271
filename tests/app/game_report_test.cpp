// The long-game report over two saves of one game on the three-empire test
// map: between them one empire loses a warship, spends a colony ship on a
// planet it settles, takes a neighbour's homeworld, builds a ship and goes
// to war; a ship with orders stays out of fuel; one queue's head is paid on
// and another's is not. Both saves go through the loader as the report
// program loads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/game_report.h"
#include "app/new_game.h"
#include "app/saved_game.h"
#include "core/named_values.h"
#include "core/save_stream.h"
#include "design/build/constructible.h"
#include "empire/treaty.h"
#include "empire/treaty_clause.h"
#include "design/hull_list.h"
#include "empire/empire.h"
#include "session_data.h"
#include "session_fixture.h"
#include "shipped_session.h"
#include "support/log_capture.h"
#include "universe/galaxygen/galaxy_generation.h"
#include "universe/objects/galaxy.h"
#include "universe/orders/combat_orders.h"
#include "universe/orders/movement_orders.h"
#include "universe/planets/planet.h"
#include "universe/ships/ship.h"

namespace game_report_test {

namespace {

namespace fs = std::filesystem;
using game_report::EmpireInterval;

const irr::core::stringc kTestMap = CORVANE_SOURCE_DIR "/tests/app/maps/three_empires";

objHabitation* homeworldOf(empire* emp) {
  for (generic_object* object : emp->objects)
    if (auto* planet = dynamic_cast<objHabitation*>(object))
      return planet;
  return nullptr;
}

objHabitation* unownedPlanet() {
  for (irr::u32 s = 0; s < galaxy->children.size(); ++s)
    for (irr::u32 i = 0; i < galaxy->children[s]->children.size(); ++i) {
      auto* planet = dynamic_cast<objHabitation*>(galaxy->children[s]->children[i].get());
      if (planet != nullptr && (planet->getOwner() == nullptr || planet->getOwner()->isReserved()))
        return planet;
    }
  return nullptr;
}

// The empire's first layout with (or without) a colony pod.
hull_list* layoutOf(empire* emp, bool colonizer) {
  for (irr::u32 i = 0; i < emp->hulls.size(); ++i)
    if (emp->hulls[i].value->hasSystemWithTag(L"Colonizer") == colonizer)
      return emp->hulls[i].value;
  return nullptr;
}

objHulled* makeShip(empire* owner, hull_list* layout, generic_object* place) {
  Hull_Desc desc;
  desc.Owner = owner;
  desc.set_hull(layout);
  desc.Position = place->position;
  return createShipObject(desc, place);
}

void writeSave(const fs::path& path) {
  auto stream = SaveStream::createInMemory();
  writeSavedGame(*stream, L"a fixed date");
  const std::vector<uint8_t>& bytes = stream->memoryBytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const EmpireInterval* figuresOf(const game_report::Interval& interval, uint8_t id) {
  for (const EmpireInterval& figures : interval.empires)
    if (figures.record.id == id)
      return &figures;
  return nullptr;
}

class GameReportTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    settings_ = gameSettings;
    beginSessionData("/", "spiral");
    sessionOpen_ = true;
    setGameSetting(L"AI_COUNT", 3.0f);
  }
  void TearDown() override {
    closeSession();
    gameSettings = settings_;
    SessionTest::TearDown();
  }
  // The game and its session end; the report loads the saves on its own.
  void closeSession() {
    if (sessionOpen_)
      endShippedSession();
    sessionOpen_ = false;
  }

  fs::path savePath(const char* name) const { return fs::path(userDataFolder.c_str()) / name; }

 private:
  NamedVar<float>::Registry settings_;
  bool sessionOpen_ = false;
};

TEST_F(GameReportTest, ComparesTwoSavesOfOneGame) {
  {
    LogCapture log;
    setupNewGame(kTestMap);
  }
  const std::vector<empire*> ais = aiEmpires();
  ASSERT_EQ(ais.size(), 3u);
  empire* red = ais[0];
  empire* green = ais[1];
  empire* blue = ais[2];
  objHabitation* redHome = homeworldOf(red);
  objHabitation* greenHome = homeworldOf(green);
  objHabitation* blueHome = homeworldOf(blue);
  objHabitation* empty = unownedPlanet();
  ASSERT_TRUE(redHome != nullptr && greenHome != nullptr && blueHome != nullptr && empty != nullptr);
  hull_list* warship = layoutOf(red, false);
  hull_list* colonyShip = layoutOf(red, true);
  ASSERT_TRUE(warship != nullptr && colonyShip != nullptr);

  objHulled* lost = makeShip(red, warship, redHome);
  objHulled* spent = makeShip(red, colonyShip, redHome);
  objHulled* dry = makeShip(red, warship, redHome);
  ASSERT_TRUE(lost != nullptr && spent != nullptr && dry != nullptr);
  State* fuel = getOrAddObjectState(dry, L"Fuel");
  fuel->value.max = 10.0f;
  fuel->value.val = 0.0f;
  dry->ai->addOrder(new move_order(empty->position, 1.0f), true);
  // Two queue heads: red's is paid on between the saves, blue's is not.
  auto* redItem = new ShipConstructible(warship);
  auto* blueItem = new ShipConstructible(layoutOf(blue, false));
  ASSERT_GT(redItem->costs.size(), 0u);
  redHome->addConstructible(redItem);
  blueHome->addConstructible(blueItem);
  gameTime = 100.0;
  writeSave(savePath("before.qvs"));

  lost->destroyNow(true);
  spent->destroyNow(true);
  makeShip(red, warship, redHome);
  empty->setOwner(red);
  greenHome->setOwner(red);
  ASSERT_EQ(empty->getOwner(), red);
  ASSERT_EQ(greenHome->getOwner(), red);
  redItem->costs[0].value.paid += 1.0f;
  // Red has declared war on green; green has not answered it.
  red->getRelation(green)->enemy = true;
  // A pledge in force between red and blue: a loaded game files it only
  // through its empires' jobs, which the report runs.
  ITreaty* pledge = createTreaty(red, blue);
  IClause* clause = createClause(L"pledge", false);
  ASSERT_NE(clause, nullptr);
  pledge->addClause(clause);
  clause->release();
  pledge->setID(77);
  pledge->setState(TS_Accepted);
  for (empire* party : {red, blue}) {
    pledge->addRef();
    party->treaties.push_back(pledge);
  }
  pledge->release();
  gameTime = 100.0 + game_report::kUnpaidHeadSeconds;
  writeSave(savePath("after.qvs"));
  // The empires go with the session: the report knows them by ID.
  const uint8_t redID = red->ID, greenID = green->ID, blueID = blue->ID;
  closeSession();

  game_report::Snapshot before, after;
  std::string error;
  ASSERT_TRUE(game_report::loadSnapshot(savePath("before.qvs").string(), before, error)) << error;
  ASSERT_TRUE(game_report::loadSnapshot(savePath("after.qvs").string(), after, error)) << error;
  EXPECT_EQ(before.gameTime, 100.0);
  const game_report::Interval interval = game_report::compare(before, after);
  ASSERT_TRUE(interval.unpaidChecked);
  ASSERT_EQ(interval.wars.size(), 1u);
  EXPECT_EQ(interval.treaties, 1u) << "the pledge, read back from the save";

  struct Expected {
    uint8_t id;
    unsigned planetsBefore, planets, settled, taken, built, lost, spent, unpaid, dry, wars;
  };
  const Expected table[] = {
      {redID, 1, 3, 1, 1, 1, 1, 1, 0, 1, 1},
      {greenID, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {blueID, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0},
  };
  for (const Expected& row : table) {
    const EmpireInterval* got = figuresOf(interval, row.id);
    ASSERT_NE(got, nullptr);
    SCOPED_TRACE(got->record.name);
    EXPECT_EQ(got->planetsBefore, row.planetsBefore);
    EXPECT_EQ(got->planets, row.planets);
    EXPECT_EQ(got->settled, row.settled);
    EXPECT_EQ(got->taken, row.taken);
    EXPECT_EQ(got->built, row.built);
    EXPECT_EQ(got->lost, row.lost);
    EXPECT_EQ(got->spent, row.spent);
    EXPECT_EQ(got->unpaidHeads, row.unpaid);
    EXPECT_EQ(got->dryShips, row.dry);
    EXPECT_EQ(got->wars, row.wars);
  }
  // Saves closer than the unpaid limit do not judge queue heads.
  after.gameTime = before.gameTime + 1.0;
  const game_report::Interval short_ = game_report::compare(before, after);
  EXPECT_FALSE(short_.unpaidChecked);
  EXPECT_EQ(figuresOf(short_, blueID)->unpaidHeads, 0u);
}

// The late game's figures from a save: treaties in force beside an
// identical one, peace in force between empires at war, the free planets
// and each empire's leading technology.
TEST_F(GameReportTest, ReadsTheLateGameFiguresFromASave) {
  {
    LogCapture log;
    setupNewGame(kTestMap);
  }
  const std::vector<empire*> ais = aiEmpires();
  ASSERT_EQ(ais.size(), 3u);
  empire* red = ais[0];
  empire* green = ais[1];
  empire* blue = ais[2];
  unsigned free = 0;
  for (irr::u32 s = 0; s < galaxy->children.size(); ++s)
    for (irr::u32 i = 0; i < galaxy->children[s]->children.size(); ++i) {
      auto* planet = dynamic_cast<objHabitation*>(galaxy->children[s]->children[i].get());
      free += planet != nullptr && (planet->getOwner() == nullptr || !planet->getOwner()->isValid()) &&
              planet->getMaxStructureCount() >= 1;
    }
  ASSERT_GT(free, 0u);
  // Red has declared war on green; green has not answered it.
  red->getRelation(green)->enemy = true;
  // Two identical trade treaties between red and blue, one between red and
  // green beside a peace that the war outlived, and a pledge of blue's.
  struct Filed {
    empire* from;
    empire* to;
    const wchar_t* clause;
  };
  uint32_t id = 50;
  for (const Filed& f : {Filed{red, blue, L"trade"}, Filed{blue, red, L"trade"}, Filed{red, green, L"trade"},
                         Filed{green, red, L"peace"}, Filed{blue, green, L"pledge"}}) {
    ITreaty* treaty = createTreaty(f.from, f.to);
    IClause* clause = createClause(f.clause, false);
    ASSERT_NE(clause, nullptr);
    treaty->addClause(clause);
    clause->release();
    treaty->setID(++id);
    treaty->setState(TS_Accepted);
    for (empire* party : {f.from, f.to}) {
      treaty->addRef();
      party->treaties.push_back(treaty);
    }
    treaty->release();
  }
  // A warship between systems and one in orbit at home.
  hull_list* warship = layoutOf(red, false);
  ASSERT_NE(warship, nullptr);
  const vector3df between = homeworldOf(red)->container.load()->position + vector3df(1500.0f, 0.0f, 0.0f);
  Hull_Desc desc;
  desc.Owner = red;
  desc.set_hull(warship);
  desc.Position = between;
  objHulled* astray = createShipObject(desc, galaxy);
  objHulled* atHome = makeShip(red, warship, homeworldOf(red));
  hull_list* greenWarship = layoutOf(green, false);
  ASSERT_NE(greenWarship, nullptr);
  objHulled* answering = makeShip(green, greenWarship, homeworldOf(green));
  ASSERT_TRUE(astray != nullptr && atHome != nullptr && answering != nullptr);
  const uint32_t astrayID = astray->uid, atHomeID = atHome->uid, answeringID = answering->uid;
  // Red's attacks: on blue's world (no war between them), on green's (at
  // war) and on its own, which a taken world leaves behind; the first two
  // on the warship at home, the last in front of them.
  atHome->ai->appendOrder(new attack_order(homeworldOf(blue), false, true));
  atHome->ai->appendOrder(new attack_order(homeworldOf(green), false, false));
  astray->ai->appendOrder(new attack_order(homeworldOf(red), false, false));
  // Green's answer to red's war, which green never declared: red counts
  // green an enemy, so neither attack is one at peace.
  answering->ai->appendOrder(new attack_order(homeworldOf(red), false, false));
  const uint32_t blueHomeID = homeworldOf(blue)->uid;
  writeSave(savePath("late.qvs"));
  closeSession();

  game_report::Snapshot snapshot;
  std::string error;
  ASSERT_TRUE(game_report::loadSnapshot(savePath("late.qvs").string(), snapshot, error)) << error;
  ASSERT_EQ(snapshot.ships.count(astrayID), 1u);
  ASSERT_EQ(snapshot.ships.count(atHomeID), 1u);
  const game_report::ShipRecord& astrayRecord = snapshot.ships[astrayID];
  EXPECT_TRUE(astrayRecord.deepSpace);
  EXPECT_NEAR(astrayRecord.x, between.X, 0.01f);
  EXPECT_NEAR(astrayRecord.z, between.Z, 0.01f);
  EXPECT_FALSE(snapshot.ships[atHomeID].deepSpace);
  EXPECT_EQ(snapshot.ships[atHomeID].targetsAtPeace, std::vector<uint32_t>{blueHomeID});
  EXPECT_EQ(snapshot.ships[atHomeID].ownTargets, 0u);
  EXPECT_TRUE(astrayRecord.targetsAtPeace.empty());
  ASSERT_EQ(snapshot.ships.count(answeringID), 1u);
  EXPECT_TRUE(snapshot.ships[answeringID].targetsAtPeace.empty()) << "an attack on an empire at war with the attacker";
  EXPECT_EQ(snapshot.ships[answeringID].ownTargets, 0u);
  EXPECT_EQ(astrayRecord.ownTargets, 1u);
  EXPECT_EQ(snapshot.treaties, 5u);
  EXPECT_EQ(snapshot.identicalTreaties, 1u);
  EXPECT_EQ(snapshot.peaceAtWar, 1u);
  EXPECT_EQ(snapshot.freePlanets, free);
  for (const game_report::EmpireRecord& record : snapshot.empires) {
    SCOPED_TRACE(record.name);
    EXPECT_FALSE(record.out) << "each holds its homeworld";
    EXPECT_GT(record.topTechShare, 0.0f);
    EXPECT_LE(record.topTechShare, 1.0f);
    EXPECT_FALSE(record.topTech.empty());
  }
}

// The late game's figures of an interval, from two snapshots made by hand.
TEST(GameReportLateGameTest, CountsTakenFallenAndDestroyedPlanetsDryShipsAndColonyShipsWithNowhereToGo) {
  game_report::Snapshot before, after;
  before.gameTime = 100;
  after.gameTime = 700;
  const auto empireRecord = [](uint8_t id, const char* name, const char* tech, float share, bool out) {
    game_report::EmpireRecord record;
    record.id = id;
    record.name = name;
    record.ai = true;
    record.topTech = tech;
    record.topTechShare = share;
    record.out = out;
    return record;
  };
  before.empires = {empireRecord(1, "Red", "Beams", 0.5f, false), empireRecord(2, "Green", "Science", 0.5f, false)};
  after.empires = {empireRecord(1, "Red", "Beams", 0.35f, false), empireRecord(2, "Green", "Engineering", 0.6f, true)};
  const auto planet = [](uint8_t owner, bool owned) {
    game_report::PlanetRecord record;
    record.owner = owner;
    record.owned = owned;
    return record;
  };
  before.planets = {{1, planet(1, true)}, {2, planet(2, true)}, {3, planet(2, true)}, {4, planet(255, false)}};
  after.planets = {{1, planet(1, true)}, {2, planet(1, true)}, {3, planet(255, false)}};
  const auto ship = [](uint8_t owner, bool colonizer, float fuel, float fuelMax) {
    game_report::ShipRecord record;
    record.owner = owner;
    record.ai = true;
    record.colonizer = colonizer;
    record.fuel = fuel;
    record.fuelMax = fuelMax;
    return record;
  };
  before.ships = {{10, ship(1, false, 5, 10)}};
  // Ship 11 holds exactly 1 %: not under it.
  after.ships = {{10, ship(1, false, 0.05f, 10)}, {11, ship(1, false, 1, 100)}, {12, ship(2, true, 10, 10)},
                 {13, ship(2, true, 10, 10)}, {14, ship(1, false, 0, 0)}};
  after.wars = {{1, 2}};
  after.identicalTreaties = 2;
  after.peaceAtWar = 1;

  struct Case {
    const char* what;
    unsigned freeBefore, freeAfter;
    unsigned colonyShips, mostOfOne;
  };
  for (const Case& c : {Case{"no free planet at either end", 0, 0, 2, 2}, Case{"a free planet at the start", 1, 0, 0, 0},
                        Case{"a free planet at the end", 0, 1, 0, 0}}) {
    SCOPED_TRACE(c.what);
    before.freePlanets = c.freeBefore;
    after.freePlanets = c.freeAfter;
    const game_report::LateGame late = game_report::compare(before, after).late;
    EXPECT_EQ(late.aiShips, 4u) << "ships with a tank";
    EXPECT_EQ(late.aiShipsUnderOnePercent, 1u);
    EXPECT_EQ(late.taken, 1u);
    EXPECT_EQ(late.fellToSpace, 1u);
    EXPECT_EQ(late.destroyed, 1u);
    EXPECT_EQ(late.identicalTreaties, 2u);
    EXPECT_EQ(late.peaceAtWar, 1u);
    EXPECT_EQ(late.outAtWar, 1u);
    EXPECT_FLOAT_EQ(late.topTechShare, 0.6f);
    EXPECT_EQ(late.topTech, "Green: Engineering");
    EXPECT_EQ(late.colonyShipsWithNoFreePlanet, c.colonyShips);
    EXPECT_EQ(late.colonyShipsWithNoFreePlanetMost, c.mostOfOne);
    const std::string text = game_report::formatInterval(game_report::compare(before, after), before, after);
    EXPECT_NE(text.find("AI ships under 1% fuel 1 of 4 (25.0%)"), std::string::npos) << text;
    EXPECT_NE(text.find("planets taken between empires 1, fallen to space 1, destroyed 1"), std::string::npos);
    EXPECT_NE(text.find("most of one technology 60% (Green: Engineering)"), std::string::npos) << text;
  }
}

// AI ships that stayed dry: under 1% of their tank in both saves.
TEST(GameReportLateGameTest, CountsAIShipsUnderOnePercentInBothSaves) {
  struct Case {
    const char* what;
    bool before;  // the ship is in the earlier save
    float was, is;  // fuel of a tank of 100
    bool ai;
    bool counted;
  };
  const Case cases[] = {
      {"dry at both ends", true, 0.0f, 0.5f, true, true},
      {"refuelled since", true, 0.0f, 50.0f, true, false},
      {"dry only now", true, 50.0f, 0.0f, true, false},
      {"exactly 1% now", true, 0.0f, 1.0f, true, false},
      {"a player's ship", true, 0.0f, 0.0f, false, false},
      {"new since the earlier save", false, 0.0f, 0.0f, true, false},
  };
  const auto ship = [](float fuel, bool ai, const char* name) {
    game_report::ShipRecord record;
    record.owner = 1;
    record.ai = ai;
    record.fuel = fuel;
    record.fuelMax = 100.0f;
    record.name = name;
    return record;
  };
  game_report::Snapshot before, after;
  unsigned expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game_report::Snapshot one, two;
    if (c.before)
      one.ships[1] = ship(c.was, c.ai, c.what);
    two.ships[1] = ship(c.is, c.ai, c.what);
    EXPECT_EQ(game_report::compare(one, two).late.aiShipsDryThroughout, c.counted ? 1u : 0u);
    const uint32_t uid = static_cast<uint32_t>(after.ships.size() + 1);
    if (c.before)
      before.ships[uid] = ship(c.was, c.ai, c.what);
    after.ships[uid] = ship(c.is, c.ai, c.what);
    expected += c.counted;
  }
  const game_report::Interval interval = game_report::compare(before, after);
  EXPECT_EQ(interval.late.aiShipsDryThroughout, expected);
  const std::string text = game_report::formatInterval(interval, before, after);
  EXPECT_NE(text.find("AI ships under 1% fuel in both saves 1: dry at both ends\n"), std::string::npos) << text;
}

// AI ships standing in deep space: those in no star system in both saves,
// with no order but standing ones in either, and within the standing
// distance of where they were.
TEST(GameReportLateGameTest, CountsAIShipsStandingInDeepSpace) {
  struct Side {
    bool deepSpace;
    bool hasOrders;
    float x;
  };
  struct Case {
    const char* what;
    bool before;  // the ship is in the earlier save
    Side was, is;
    bool ai;
    bool counted;
  };
  const Case cases[] = {
      {"standing where it stood", true, {true, false, 100}, {true, false, 100}, true, true},
      {"drifted a little", true, {true, false, 100}, {true, false, 100.5f}, true, true},
      {"moved on", true, {true, false, 100}, {true, false, 110}, true, false},
      {"with an order now", true, {true, false, 100}, {true, true, 100}, true, false},
      {"with an order before", true, {true, true, 100}, {true, false, 100}, true, false},
      {"in a system now", true, {true, false, 100}, {false, false, 100}, true, false},
      {"in a system before", true, {false, false, 100}, {true, false, 100}, true, false},
      {"a player's ship", true, {true, false, 100}, {true, false, 100}, false, false},
      {"new since the earlier save", false, {true, false, 100}, {true, false, 100}, true, false},
  };
  const auto ship = [](const Side& side, bool ai, const char* name) {
    game_report::ShipRecord record;
    record.owner = 1;
    record.ai = ai;
    record.deepSpace = side.deepSpace;
    record.hasOrders = side.hasOrders;
    record.x = side.x;
    record.y = 5;
    record.z = -7;
    record.name = name;
    return record;
  };
  game_report::Snapshot before, after;
  before.gameTime = 100;
  after.gameTime = 400;
  unsigned expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game_report::Snapshot one, two;
    if (c.before)
      one.ships[1] = ship(c.was, c.ai, c.what);
    two.ships[1] = ship(c.is, c.ai, c.what);
    EXPECT_EQ(game_report::compare(one, two).late.standingInDeepSpace, c.counted ? 1u : 0u);
    const uint32_t uid = static_cast<uint32_t>(after.ships.size() + 1);
    if (c.before)
      before.ships[uid] = ship(c.was, c.ai, c.what);
    after.ships[uid] = ship(c.is, c.ai, c.what);
    expected += c.counted;
  }
  const game_report::Interval interval = game_report::compare(before, after);
  EXPECT_EQ(interval.late.standingInDeepSpace, expected);
  const std::string text = game_report::formatInterval(interval, before, after);
  EXPECT_NE(text.find("standing in deep space where they stood before, with no order but standing ones 2: "
                      "standing where it stood, drifted a little\n"),
            std::string::npos)
      << text;
}

// Attacks where there is no war: the AI ships holding them at the end of an
// interval, the attacks that the earlier save held too (the same ship on
// the same target), and the AI ships attacking their own empire.
TEST(GameReportLateGameTest, CountsAttacksAtPeaceAndOnTheEmpiresOwn) {
  struct Side {
    std::vector<uint32_t> atPeace;
    unsigned own;
  };
  struct Case {
    const char* what;
    bool before;  // the ship is in the earlier save
    Side was, is;
    bool ai;
    unsigned attacking, attacks, held, own;
  };
  const Case cases[] = {
      {"no attack where there is no war", true, {{}, 0}, {{}, 0}, true, 0, 0, 0, 0},
      {"the same attack in both saves", true, {{7}, 0}, {{7}, 0}, true, 1, 1, 1, 0},
      {"a new attack on another target", true, {{7}, 0}, {{8}, 0}, true, 1, 1, 0, 0},
      {"two attacks, one held", true, {{7}, 0}, {{7, 9}, 0}, true, 1, 2, 1, 0},
      {"an attack ended since", true, {{7}, 0}, {{}, 0}, true, 0, 0, 0, 0},
      {"a new ship's attack", false, {{}, 0}, {{7}, 0}, true, 1, 1, 0, 0},
      {"an attack on its own empire", true, {{}, 1}, {{}, 1}, true, 0, 0, 0, 1},
      {"a player's ship", true, {{7}, 1}, {{7}, 1}, false, 0, 0, 0, 0},
  };
  const auto ship = [](const Side& side, bool ai, const char* name) {
    game_report::ShipRecord record;
    record.owner = 1;
    record.ai = ai;
    record.targetsAtPeace = side.atPeace;
    record.ownTargets = side.own;
    record.name = name;
    return record;
  };
  game_report::Snapshot before, after;
  unsigned attacking = 0, attacks = 0, held = 0, own = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game_report::Snapshot one, two;
    if (c.before)
      one.ships[1] = ship(c.was, c.ai, c.what);
    two.ships[1] = ship(c.is, c.ai, c.what);
    const game_report::LateGame late = game_report::compare(one, two).late;
    EXPECT_EQ(late.attackingAtPeace, c.attacking);
    EXPECT_EQ(late.attacksAtPeace, c.attacks);
    EXPECT_EQ(late.attacksAtPeaceHeld, c.held);
    EXPECT_EQ(late.attackingOwn, c.own);
    const uint32_t uid = static_cast<uint32_t>(after.ships.size() + 1);
    if (c.before)
      before.ships[uid] = ship(c.was, c.ai, c.what);
    after.ships[uid] = ship(c.is, c.ai, c.what);
    attacking += c.attacking;
    attacks += c.attacks;
    held += c.held;
    own += c.own;
  }
  const game_report::Interval interval = game_report::compare(before, after);
  EXPECT_EQ(interval.late.attackingAtPeace, attacking);
  EXPECT_EQ(interval.late.attacksAtPeace, attacks);
  EXPECT_EQ(interval.late.attacksAtPeaceHeld, held);
  EXPECT_EQ(interval.late.attackingOwn, own);
  const std::string text = game_report::formatInterval(interval, before, after);
  EXPECT_NE(text.find("AI ships attacking an empire theirs is not at war with 4 (attacks 5, held since the earlier "
                      "save 2): the same attack in both saves,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("attacking their own empire 1: an attack on its own empire\n"), std::string::npos) << text;
}

TEST_F(GameReportTest, RefusesSavesItCannotRead) {
  closeSession();
  const fs::path garbage = savePath("garbage.qvs");
  std::ofstream(garbage) << "not a saved game";
  const fs::path folder = savePath("folder.qvs");
  fs::create_directories(folder);
  for (const fs::path& path : {savePath("missing.qvs"), garbage, folder}) {
    SCOPED_TRACE(path.string());
    game_report::Snapshot snapshot;
    std::string error;
    LogCapture log;
    EXPECT_FALSE(game_report::loadSnapshot(path.string(), snapshot, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace

}  // namespace game_report_test
