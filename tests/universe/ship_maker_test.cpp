// The ship maker: names from the process's ship counter, radius and place,
// the owner's copy of a foreign design, parking of stations and of ships
// whose owner parks them, the places, layouts and owners that make no ship,
// the places no save keeps, the descriptor's hold on its layout, the
// standing orders by keyword and the order the ship gets them in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "core/common_strings.h"
#include "core/threads.h"
#include "design/hull_list.h"
#include "design/sub_system_fixture.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/space_empire.h"
#include "support/working_folder.h"
#include "universe/galaxygen/galaxy_generation.h"
#include "universe/movement/mobile_mover.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/star.h"
#include "universe/orders/combat_orders.h"
#include "universe/orders/order.h"
#include "universe/orders/standing_orders.h"
#include "universe/orders/unit_ai.h"
#include "universe/ships/ship.h"
#include "universe_fixture.h"

namespace ship_maker_test {

using irr::core::stringw;

namespace {

// Definition text for the Plate subsystem, loaded under the name Plate in SetUp; layoutOf looks it
// up by that same name, so the two names must match.
const char kPlate[] = "System: Plate\nSize: 10\nDurability: 15\nMass: 5\n";

// Each test gets a galaxy holding one system at (1000, 0, 0), with a star and a planet inside it,
// plus the space empire; red and blue from the base fixture serve as the usual owners.
class ShipMakerTest : public UniverseTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, then the Plate definition is loaded before any layout can look
    // it up, and the system exists before the star and planet are put into it.
    UniverseTest::SetUp();
    space = registerSpaceEmpire();
    statisticsActive = false;  // as while a map script runs
    folder_ = std::make_unique<WorkingFolder>(scratchDir());
    subsystemtest::loadDefinition(scratchDir(), kPlate, L"Plate");
    galaxy_ = createGalaxy();
    System_Desc desc;
    // With no automatic star, the star made below is the only one in the system, so the parking
    // test can expect it as the body a parked ship circles.
    desc.autoStar = false;
    // Part of the sum the first test checks: a ship at (10, 20, 30) in this system gets its mover
    // destination at (1010, 20, 30).
    desc.position.set(1000, 0, 0);
    system = makeSystem(galaxy_, desc);
    star = createStar(system, Star_Desc());
    planet = new TestObject(space, OT_Planet, L"Rock");
    planet->position.set(5000, 0, 0);  // out of a parking ship's reach
    planet->setContainer(system);
  }

  void TearDown() override {
    sessionEnding = true;  // systems take their objects with them
    // Subsystem definitions are cleared only after the galaxy and all its ships are gone; the
    // working folder and the base tear-down come last, in the reverse of SetUp's order.
    galaxy_->destroyNow(true);
    sessionEnding = false;
    clearSubSystemDefs();
    freeThreadLocals();
    folder_.reset();
    UniverseTest::TearDown();
  }

  // A layout of `owner` of one plate, held by the owner's table.
  static hull_list* layoutOf(empire* owner, const wchar_t* layoutName, float scale = 1.0f,
                             uint32_t role = HullRole_Combat) {
    // Builds a layout from one Plate and stores it in the owner's hull table under its name; the
    // table keeps the reference from new, and the returned pointer is only borrowed.
    layout_desc desc;
    desc.systems.push_back({findSubSystemDef(L"Plate"), 1.0f, 0.0f, 0.0f, -1});
    hull_list* layout = new hull_list(desc, owner, true);
    layout->name = layoutName;
    layout->scale = scale;
    layout->role = role;
    // A name already in the table has its old layout dropped and replaced, so tests that reuse a
    // name (the parking cases all use "Design") keep one layout per name.
    NamedVar<hull_list*>& entry = NamedVar<hull_list*>::getOrAdd(owner->hulls, stringw(layoutName));
    if (entry.value != nullptr)
      entry.value->drop();
    entry.value = layout;
    return layout;
  }

  static const SubSystemDef* findSubSystemDef(const wchar_t* defName) {
    const irr::s32 index = findSubSystemDefByName(defName);
    // A negative index means the name is not registered, and it becomes nullptr rather than
    // indexing the registry.
    return index < 0 ? nullptr : subSystemDefRegistry[static_cast<irr::u32>(index)].value;
  }

  // The position defaults to the origin; layout and owner go in as given, even when null, which
  // the no-ship test relies on.
  static Hull_Desc descOf(hull_list* layout, empire* owner, const vector3df& position = vector3df()) {
    Hull_Desc desc;
    desc.set_hull(layout);
    desc.Owner = owner;
    desc.Position = position;
    return desc;
  }

  // The number in a ship's name "<layout> <n>".
  static unsigned numberOf(const objHulled* ship) {
    const std::string text = irr::core::stringc(ship->name).c_str();
    // Reads the digits after the last space, so "Probe 17" gives 17; std::stoul throws if no
    // digits follow.
    return static_cast<unsigned>(std::stoul(text.substr(text.rfind(' ') + 1)));
  }

  empire* space = nullptr;
  solarSystem* system = nullptr;
  objStar* star = nullptr;
  TestObject* planet = nullptr;
  objGalaxy* galaxy_ = nullptr;

 private:
  std::unique_ptr<WorkingFolder> folder_;
};

// The ship counter is process-wide, so the test reads its start from the first ship rather than
// assume a value; the twelfth ship gets before + 11 although it uses another layout, showing that
// every layout shares one counter.
TEST_F(ShipMakerTest, ShipsAreNumberedAcrossLayoutsWithTheLayoutScaleAsRadius) {
  hull_list* probe = layoutOf(red, L"Probe");
  hull_list* scout = layoutOf(red, L"Scout", 2.5f);

  // The first of eleven ships shows where the process's counter stands.
  objHulled* first = createShipObject(descOf(probe, red), system);
  ASSERT_NE(first, nullptr);
  const unsigned before = numberOf(first);
  EXPECT_EQ(first->name, stringw(L"Probe ") + stringw(before));
  for (int i = 0; i < 10; ++i)
    ASSERT_NE(createShipObject(descOf(probe, red), system), nullptr);

  // This ship is made at the planet, with its layout's scale of 2.5 as its radius.
  objHulled* twelfth = createShipObject(descOf(scout, red, vector3df(10, 20, 30)), planet);
  ASSERT_NE(twelfth, nullptr);
  EXPECT_EQ(twelfth->name, stringw(L"Scout ") + stringw(before + 11));
  EXPECT_EQ(twelfth->radius, 2.5f);
  EXPECT_EQ(twelfth->getHull(), scout);
  EXPECT_EQ(twelfth->owner, red);
  // Made at a planet, it is placed in the planet's system, relative to it,
  // and its mover holds it there.
  EXPECT_EQ(twelfth->container.load(), system);
  EXPECT_EQ(twelfth->position, vector3df(10, 20, 30));
  MobileMover* mover = MobileMover::of(twelfth);
  ASSERT_NE(mover, nullptr);
  // The destination is the system's place (1000, 0, 0) plus the ship's (10, 20, 30); the planet's
  // own x of 5000 plays no part.
  EXPECT_EQ(mover->destination, vector3df(1010, 20, 30));
  EXPECT_EQ(mover->target, nullptr);
  EXPECT_FALSE(mover->parked);
}

TEST_F(ShipMakerTest, AnotherEmpiresDesignIsBuiltFromTheOwnersCopy) {
  hull_list* design = layoutOf(red, L"Scout");
  objHulled* ship = createShipObject(descOf(design, blue), system);
  ASSERT_NE(ship, nullptr);
  ASSERT_NE(ship->getHull(), nullptr);
  // The ship does not use red's layout object but a separate copy, which belongs to blue.
  EXPECT_NE(ship->getHull(), design);
  EXPECT_EQ(ship->getHull()->owner, blue);
  EXPECT_EQ(ship->owner, blue);
}

// Stations park in every case; other ships park only when the owner's autoPark is 0.6 (0.5 does
// not park), and the space empire's setting is ignored although its stations still park. A ship
// parked at a planet circles that planet, and one parked in a system circles the star.
TEST_F(ShipMakerTest, StationsAndShipsOfEmpiresThatParkCircleThePlanetOrAPickedBody) {
  enum Place { AtPlanet, InSystem };
  const struct {
    const char* label;
    uint32_t role;
    bool spaceOwned;  // the space empire is not a valid empire
    float autoPark;
    Place place;
    bool parked;
    bool aroundPlanet;  // else around the star (the body the mover picks)
  } cases[] = {
      {"a combat ship", HullRole_Combat, false, 0.0f, AtPlanet, false, false},
      {"a station at a planet", HullRole_Station, false, 0.0f, AtPlanet, true, true},
      {"a civilian station in a system", HullRole_CivStation, false, 0.0f, InSystem, true, false},
      {"an empire parking at 0.6, at a planet", HullRole_Combat, false, 0.6f, AtPlanet, true, true},
      {"an empire parking at 0.6, in a system", HullRole_Combat, false, 0.6f, InSystem, true, false},
      {"an empire at 0.5", HullRole_Combat, false, 0.5f, AtPlanet, false, false},
      {"space's setting counts for nothing", HullRole_Combat, true, 0.6f, AtPlanet, false, false},
      {"space's station", HullRole_Station, true, 0.0f, InSystem, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    empire* owner = c.spaceOwned ? space : red;
    // Set for every case, so one case's value does not carry over into the next for the same
    // empire.
    owner->setSetting(L"autoPark", c.autoPark);
    hull_list* layout = layoutOf(owner, L"Design", 1.0f, c.role);
    objHulled* ship =
        createShipObject(descOf(layout, owner), c.place == AtPlanet ? static_cast<generic_object*>(planet) : system);
    ASSERT_NE(ship, nullptr);
    MobileMover* mover = MobileMover::of(ship);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->parked, c.parked);
    // A parking orbit is checked only when the case expects the ship to be parked.
    if (c.parked) {
      ASSERT_NE(mover->parkOrbit, nullptr);
      EXPECT_EQ(mover->getParkedOrbitBody(), c.aroundPlanet ? static_cast<generic_object*>(planet) : star);
    }
  }
}

TEST_F(ShipMakerTest, NoPlaceLayoutOrOwnerMakesNoShipAndTakesNoName) {
  hull_list* layout = layoutOf(red, L"Scout");
  // One ship is made first to read the counter; the last line checks that none of the failed cases
  // used up a number.
  const unsigned before = numberOf(createShipObject(descOf(layout, red), system));
  // Owned by red but given no container; it has to be destroyed by hand at the end, because the
  // galaxy's tear-down does not reach it.
  auto* adrift = new TestObject(red);  // in neither a system nor the galaxy
  const size_t objects = registeredObjectCount();

  const struct {
    const char* label;
    Hull_Desc desc;
    generic_object* place;
  } cases[] = {
      {"no place", descOf(layout, red), nullptr},
      {"a place outside any system", descOf(layout, red), adrift},
      {"no layout", descOf(nullptr, red), system},
      {"no owner", descOf(layout, nullptr), system},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(createShipObject(c.desc, c.place), nullptr) << c.label;
    // An unchanged object count shows that a refused ship leaves nothing registered behind.
    EXPECT_EQ(registeredObjectCount(), objects) << c.label;
  }
  // The galaxy itself is accepted as a place, and its ship gets before + 1.
  EXPECT_EQ(numberOf(createShipObject(descOf(layout, red), galaxy_)), before + 1) << "made in the galaxy itself";
  adrift->destroyNow(true);
}

// A ship's place is checked as the other makers check theirs: one that is not
// finite, or past half the farthest place a save keeps (where a place in a
// system far out would no longer be one), makes no ship and takes no name.
TEST_F(ShipMakerTest, APlaceNoSaveKeepsMakesNoShipAndSaysSo) {
  hull_list* layout = layoutOf(red, L"Scout");
  const unsigned before = numberOf(createShipObject(descOf(layout, red), system));
  const size_t objects = registeredObjectCount();
  // Values for the non-finite cases; each is refused before the range check. 1e30f is printed as
  // 1.00000002e+30 because that is the nearest float, and -5.0001e7 lies just outside the 5e7
  // bound.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    vector3df position;
    const char* line;
  } cases[] = {
      {{nan, 0, 0}, "Cannot make a ship: Hull_Desc.Position is (nan, 0, 0), not a finite place\n"},
      {{0, -inf, 0}, "Cannot make a ship: Hull_Desc.Position is (0, -inf, 0), not a finite place\n"},
      {{0, 0, 1e30f},
       "Cannot make a ship: Hull_Desc.Position is (0, 0, 1.00000002e+30), outside -5e+07 to 5e+07 on an axis\n"},
      {{-1e30f, 0, 0},
       "Cannot make a ship: Hull_Desc.Position is (-1.00000002e+30, 0, 0), outside -5e+07 to 5e+07 on an axis\n"},
      {{0, -5.0001e7f, 0},
       "Cannot make a ship: Hull_Desc.Position is (0, -5.0001e+07, 0), outside -5e+07 to 5e+07 on an axis\n"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so take() returns exactly that case's single line.
    LogCapture log;
    EXPECT_EQ(createShipObject(descOf(layout, red, c.position), system), nullptr) << c.line;
    EXPECT_EQ(log.take(), c.line);
    EXPECT_EQ(registeredObjectCount(), objects) << c.line;
  }
  // A ship at exactly ±5e7 on every axis is accepted, so the bound is inclusive; its number is
  // before + 1, so none of the five refusals used up a number.
  objHulled* farthest = createShipObject(descOf(layout, red, vector3df(5e7f, -5e7f, 5e7f)), system);
  ASSERT_NE(farthest, nullptr);
  EXPECT_EQ(numberOf(farthest), before + 1);
}

TEST_F(ShipMakerTest, TheDescriptorHoldsItsLayoutThroughCopiesUntilItEnds) {
  hull_list* first = new hull_list(L"First", red);
  hull_list* second = new hull_list(L"Second", red);
  {
    Hull_Desc desc;
    desc.set_hull(first);
    // new gives 1 and set_hull grabs once more, giving 2.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    {
      Hull_Desc copy(desc);
      Hull_Desc assigned;
      assigned.set_hull(second);
      assigned = desc;
      // The copy and the assignment each add one reference, giving 4; second drops back from 2 to
      // 1, because assigned gave it up when it took first.
      EXPECT_EQ(first->getReferenceCount(), 4u);
      EXPECT_EQ(second->getReferenceCount(), 1u) << "given back when the descriptor changed layout";
      assigned = assigned;
      desc.set_hull(first);
      EXPECT_EQ(first->getReferenceCount(), 4u) << "the same layout again changes nothing";
    }
    // Leaving the inner scope releases the references held by copy and assigned: 4 goes back to 2.
    EXPECT_EQ(first->getReferenceCount(), 2u);
    // The test's own reference was second's last one; first falls to 1, the one held by desc.
    second->drop();
    first->drop();
    // The descriptor's own reference keeps the layout.
    EXPECT_EQ(first->name, stringw(L"First"));
    EXPECT_EQ(first->getReferenceCount(), 1u);
    // An extra grab, so that desc's release at the end of the scope leaves 1 for the drop below.
    first->grab();
  }
  EXPECT_EQ(first->getReferenceCount(), 1u);
  first->drop();
}

// The orders are listed as Collect, Trade, an empty entry, Defend; walking from the last and
// appending gives Defend, Trade, Collect at indices 0 to 2, three orders in all because the empty
// entry is skipped.
TEST_F(ShipMakerTest, StandingOrdersAreWalkedFromTheLastAndAppended) {
  hull_list* trader = layoutOf(red, L"Trader");
  const stringw* metals = internCommonString(L"Metals");
  trader->orders.push_back({internCommonString(L"Collect"), metals, nullptr});
  trader->orders.push_back({internCommonString(L"Trade"), nullptr, nullptr});
  trader->orders.push_back({nullptr, nullptr, nullptr});  // an empty entry is skipped
  trader->orders.push_back({internCommonString(L"Defend"), nullptr, nullptr});

  objHulled* ship = createShipObject(descOf(trader, red), system);
  ASSERT_NE(ship, nullptr);
  ASSERT_NE(ship->ai, nullptr);
  ASSERT_EQ(ship->ai->getOrderCount(), 3u);
  EXPECT_NE(dynamic_cast<defend_order*>(ship->ai->getOrder(0)), nullptr);
  EXPECT_NE(dynamic_cast<trade_order*>(ship->ai->getOrder(1)), nullptr);
  auto* collect = dynamic_cast<collect_order*>(ship->ai->getOrder(2));
  ASSERT_NE(collect, nullptr);
  // Compared by pointer: the order holds the same interned string that was put into the layout.
  EXPECT_EQ(collect->resource, metals);
}

// Keywords are case-sensitive ("trade" gives nothing, "Trade" gives a trade order), and "Work"
// makes no order. Fetch without an amount gets a low level of 0.25 and a 500 timer interval;
// Collect's threshold defaults to 0.25; an amount of "0.1" becomes Fetch's low level or Deposit's
// threshold.
TEST(AutomationOrderTest, KeywordsMakeTheirStandingOrders) {
  const stringw metals = L"Metals";
  // The target passed in is the local metals, but the orders must hold this interned pointer,
  // which is what the checks compare against.
  const stringw* interned = internCommonString(metals);
  const stringw tenth = L"0.1";
  using Check = std::function<void(Order*)>;
  const struct {
    const wchar_t* keyword;
    const stringw* target;
    const stringw* amount;
    Check check;
  } cases[] = {
      {L"Work", nullptr, nullptr, [](Order* order) { EXPECT_EQ(order, nullptr); }},
      {L"trade", nullptr, nullptr, [](Order* order) { EXPECT_EQ(order, nullptr); }},
      {L"Trade", nullptr, nullptr, [](Order* order) { EXPECT_NE(dynamic_cast<trade_order*>(order), nullptr); }},
      {L"Colonize", nullptr, nullptr,
       [](Order* order) { EXPECT_NE(dynamic_cast<colonize_order*>(order), nullptr); }},
      {L"Defend", nullptr, nullptr, [](Order* order) { EXPECT_NE(dynamic_cast<defend_order*>(order), nullptr); }},
      {L"Fetch", &metals, nullptr,
       [&](Order* order) {
         auto* fetch = dynamic_cast<fetch_order*>(order);
         ASSERT_NE(fetch, nullptr);
         EXPECT_EQ(fetch->resource, interned) << "the name is interned";
         EXPECT_EQ(fetch->lowLevel, 0.25f) << "the level without an amount";
         EXPECT_EQ(fetch->timer.interval, 500u);
       }},
      {L"Fetch", &metals, &tenth,
       [](Order* order) {
         auto* fetch = dynamic_cast<fetch_order*>(order);
         ASSERT_NE(fetch, nullptr);
         EXPECT_EQ(fetch->lowLevel, 0.1f) << "the amount is the low level";
       }},
      {L"Collect", &metals, nullptr,
       [&](Order* order) {
         auto* collect = dynamic_cast<collect_order*>(order);
         ASSERT_NE(collect, nullptr);
         EXPECT_EQ(collect->resource, interned);
         EXPECT_EQ(collect->threshold, 0.25f);
         EXPECT_FALSE(collect->finishWhenDone);
       }},
      {L"Deposit", &metals, &tenth,
       [&](Order* order) {
         auto* deposit = dynamic_cast<deposit_order*>(order);
         ASSERT_NE(deposit, nullptr);
         EXPECT_EQ(deposit->resource, interned);
         EXPECT_EQ(deposit->threshold, 0.1f) << "the amount is the threshold";
         EXPECT_FALSE(deposit->finishWhenDone);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(irr::core::stringc(c.keyword).c_str());
    // The test owns whatever order is made, so each one is deleted after its check; a null result
    // is allowed.
    std::unique_ptr<Order> made(createAutomationOrder(c.keyword, c.target, c.amount));
    c.check(made.get());
    if (made != nullptr) {
      // Every order made from a keyword reports itself as an automation order.
      EXPECT_TRUE(made->isAutomation());
    }
  }
}

// No order comes from an empty keyword, a wrong case or spelling, an unknown word, or a Fetch,
// Collect or Deposit without a target; a target does not rescue an unknown keyword such as
// "Attack".
TEST(AutomationOrderTest, UnknownKeywordsAndMissingTargetsGiveNoOrder) {
  const stringw metals = L"Metals";
  const stringw half = L"0.5";
  const struct {
    const wchar_t* keyword;
    const stringw* target;
    const stringw* amount;
  } cases[] = {
      {L"", &metals, &half},         {L"Work", nullptr, nullptr},    {L"Fetch", nullptr, &half},
      {L"Collect", nullptr, &half},  {L"Deposit", nullptr, nullptr}, {L"work", &metals, nullptr},
      {L"Trader", nullptr, nullptr}, {L"Attack", &metals, nullptr},  {L"Colonise", nullptr, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(createAutomationOrder(c.keyword, c.target, c.amount), nullptr) << irr::core::stringc(c.keyword).c_str();
}

}  // namespace

}  // namespace ship_maker_test
