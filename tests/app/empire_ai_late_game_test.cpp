// What the councils do once a game has run for a while, on the 24-system
// test map with three computer empires and the shipped scripts: a world
// beaten down in a war passes to the empire that struck it; a ship low on
// fuel is sent home or given back its standing order to fill its tank, and
// one far from its ports goes back while its fuel still takes it there; a
// treaty like one in force is refused, a ceasefire is taken for at most
// 2,400 s, and a war ends the treaties between the two; an empire with
// nothing left is out of the game; the governors build mines for people
// without work; and the councils play at the lowest and the highest skill;
// a warship with no work, alone or in a fleet, is never left standing away
// from home; the war fleet sets out again when a trip ended short or its
// leader fell, and comes home whole when its war ends; a wreck counts as
// adrift only when it has no engine left; no fight outlives its war: a
// peace ends the attacks of both sides, and a loaded attack on a world
// taken since ends too; and a ship that ran dry is brought fuel (from a
// tank full enough, to half its own) or given up in bounded time.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai_game.h"
#include "core/random.h"
#include "design/build/constructible.h"
#include "design/effects/effects.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/treaty_factory.h"
#include "script/script_engine.h"
#include "universe/galaxygen/galaxy_generation.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/object_states.h"
#include "universe/orders/cargo_orders.h"
#include "universe/orders/combat_orders.h"
#include "universe/orders/movement_orders.h"

namespace empire_ai_late_game_test {

namespace {

using aigame::ascii;
using irr::core::stringc;
using irr::core::stringw;

constexpr int kAIEmpires = 3;
constexpr uint32_t kSeed = 5;
const stringc kTestMap = CORVANE_SOURCE_DIR "/tests/app/maps/three_empires";

using aigame::GameWatch;

objHabitation* homeworldOf(empire* emp) {
  const std::vector<objHabitation*> planets = GameWatch::planetsOf(emp);
  return planets.empty() ? nullptr : planets.front();
}

// The unowned worlds of the galaxy with room for a structure, system by
// system.
std::vector<objHabitation*> freeWorlds() {
  std::vector<objHabitation*> worlds;
  for (irr::u32 s = 0; s < galaxy->children.size(); ++s)
    for (irr::u32 i = 0; i < galaxy->children[s]->children.size(); ++i) {
      auto* planet = dynamic_cast<objHabitation*>(galaxy->children[s]->children[i].get());
      if (planet != nullptr && (planet->getOwner() == nullptr || !planet->getOwner()->isValid()) &&
          planet->getMaxStructureCount() >= 1)
        worlds.push_back(planet);
    }
  return worlds;
}

hull_list* layoutNamed(empire* emp, const wchar_t* name) {
  for (irr::u32 i = 0; i < emp->hulls.size(); ++i)
    if (emp->hulls[i].value->name == stringw(name))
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

// A ship of the layout built at the planet, as a finished build item
// places it: in orbit beside the planet.
objHulled* buildShip(hull_list* layout, objHabitation* planet) {
  std::set<uint32_t> before;
  for (generic_object* object : aigame::GameWatch::objectsOf(planet->getOwner()))
    before.insert(object->uid);
  ShipConstructible item(layout);
  item.complete(planet);
  for (generic_object* object : aigame::GameWatch::objectsOf(planet->getOwner()))
    if (before.count(object->uid) == 0)
      if (auto* ship = dynamic_cast<objHulled*>(object))
        return ship;
  return nullptr;
}

void setWar(empire* a, empire* b, bool war) {
  for (auto [one, other] : {std::pair{a, b}, std::pair{b, a}}) {
    EmpireRelation* relation = one->lockRelation(other);
    relation->enemy = war;
    if (war)
      relation->allied = false;
    one->unlockRelations();
  }
}

bool atWar(empire* a, empire* b) { return a->isEnemy(b) || b->isEnemy(a); }

// A blow of `amount` against the planet, struck by `source`.
void strike(generic_object* source, objHabitation* planet, float amount) {
  EffectEvent event(source, planet, amount);
  planet->damage(event);
}

float fuelShare(generic_object* ship) {
  const State* fuel = findObjectState(ship, L"Fuel");
  return fuel != nullptr && fuel->value.max > 0 ? fuel->value.val / fuel->value.max : 1.0f;
}

void setFuelShare(generic_object* object, float share) {
  State* fuel = getOrAddObjectState(object, L"Fuel");
  fuel->value.val = share * fuel->value.max;
}

// The first order of `type` in the object's queue.
const Order* orderOfType(const generic_object* object, int type) {
  if (object->ai == nullptr)
    return nullptr;
  for (uint32_t i = 0; i < object->ai->getOrderCount(); ++i)
    if (const Order* order = object->ai->getOrder(i); order != nullptr && order->getType() == type)
      return order;
  return nullptr;
}

// Whether the object's queue holds an order to go to `target`.
bool goesTo(const generic_object* object, const generic_object* target) {
  if (object->ai == nullptr)
    return false;
  for (uint32_t i = 0; i < object->ai->getOrderCount(); ++i)
    if (const Order* order = object->ai->getOrder(i);
        order != nullptr && order->getType() == OrdT_Goto && order->getTarget() == target)
      return true;
  return false;
}

// The object's order to give `target` some of its cargo, or null.
const transfer_order* transferTo(const generic_object* object, const generic_object* target) {
  if (object->ai == nullptr)
    return nullptr;
  for (uint32_t i = 0; i < object->ai->getOrderCount(); ++i)
    if (const Order* order = object->ai->getOrder(i);
        order != nullptr && order->getType() == OrdT_Transfer && order->getTarget() == target)
      return static_cast<const transfer_order*>(order);
  return nullptr;
}

// What the AI script's function `decl` gives for the object (and a
// distance, for a function that takes one), as the council reckons it.
float aiReckoning(const char* decl, generic_object* object, std::optional<float> distance = std::nullopt) {
  AngelScript::asIScriptModule* module = serverScriptEngine->GetModule("empire_ai");
  AngelScript::asIScriptFunction* function = module != nullptr ? module->GetFunctionByDecl(decl) : nullptr;
  if (function == nullptr) {
    ADD_FAILURE() << "no " << decl;
    return 0.0f;
  }
  AngelScript::asIScriptContext* context = createScriptContext(serverScriptEngine);
  EXPECT_EQ(context->Prepare(function), AngelScript::asSUCCESS);
  context->SetArgObject(0, object);
  if (distance)
    context->SetArgFloat(1, *distance);
  EXPECT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED) << decl;
  const float value = context->GetReturnFloat();
  context->Release();
  return value;
}

// Runs the council's phase `decl` (a method taking the empire) once, now,
// as its own turn would, with no game time passing: a ship's fuel is then
// what the test set, not what it burnt waiting for the turn.
void runCouncilPhase(empire* emp, const char* decl) {
  AngelScript::asIScriptObject* council = emp->aiObject;
  ASSERT_NE(council, nullptr);
  AngelScript::asIScriptFunction* phase = council->GetObjectType()->GetMethodByDecl(decl);
  ASSERT_NE(phase, nullptr) << decl;
  AngelScript::asIScriptContext* context = createScriptContext(serverScriptEngine);
  ASSERT_EQ(context->Prepare(phase), AngelScript::asSUCCESS);
  empire* previous = activeEmpire;
  activeEmpire = emp;
  context->SetObject(council);
  context->SetArgObject(0, emp);
  EXPECT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED) << decl;
  context->Release();
  activeEmpire = previous;
}

// A ship of the layout standing in deep space at `where`.
objHulled* makeShipInDeepSpace(empire* owner, hull_list* layout, const vector3df& where) {
  Hull_Desc desc;
  desc.Owner = owner;
  desc.set_hull(layout);
  desc.Position = where;
  return createShipObject(desc, galaxy);
}

// Makes `commander` lead a fleet that `members` join, as a council's
// createFleet and joinFleet do.
void makeFleet(objHulled* commander, const std::vector<objHulled*>& members) {
  auto* fleet = new FleetAI(static_cast<UnitAI*>(commander->ai));
  commander->getOwner()->addFleet(fleet);
  commander->setAI(fleet);
  commander->setFlag(FLAG_IN_FLEET);
  fleet->release();  // the empire and the commander hold it
  for (objHulled* member : members)
    fleet->addMember(member);
}

// The star system the object is in, or null between systems.
generic_object* systemOf(const generic_object* object) {
  for (generic_object* outer = object->container.load(); outer != nullptr; outer = outer->container.load())
    if (outer->getType() == OT_System)
      return outer;
  return nullptr;
}

// Whether the system holds a planet of the empire.
bool ownSystem(empire* emp, const generic_object* system) {
  if (system == nullptr)
    return false;
  for (objHabitation* planet : GameWatch::planetsOf(emp))
    if (systemOf(planet) == system)
      return true;
  return false;
}

bool commandsAFleet(const generic_object* ship) { return dynamic_cast<const FleetAI*>(ship->ai) != nullptr; }

bool inAFleet(const generic_object* ship) {
  const auto* unit = dynamic_cast<const UnitAI*>(ship->ai);
  return commandsAFleet(ship) || (unit != nullptr && unit->fleet != nullptr);
}

// Whether the ship, or the commander of the fleet it belongs to, is on its
// way to a system of the empire.
bool homeward(empire* emp, const generic_object* ship) {
  const generic_object* leader = ship;
  if (const auto* unit = dynamic_cast<const UnitAI*>(ship->ai); unit != nullptr && unit->fleet != nullptr)
    leader = unit->fleet->commander;
  const Order* order = leader != nullptr ? orderOfType(leader, OrdT_Goto) : nullptr;
  return order != nullptr && ownSystem(emp, order->getTarget());
}

// A point midway between the empire's home system and its neighbour on the
// map's grid: deep space, a short flight from home.
vector3df deepSpaceBeside(const generic_object* homeSystem) {
  vector3df point = homeSystem->position;
  point.X += point.X < 7500.0f ? 1500.0f : -1500.0f;
  return point;
}

// A treaty of one clause put in force between the two, as their jobs file
// an accepted one.
ITreaty* treatyInForce(empire* from, empire* to, const wchar_t* clauseId) {
  ITreaty* treaty = createTreaty(from, to);
  IClause* clause = createClause(clauseId, false);
  EXPECT_NE(clause, nullptr) << ascii(clauseId);
  if (clause != nullptr) {
    treaty->addClause(clause);
    clause->release();
  }
  treaty->setState(TS_Accepted);
  for (empire* party : {from, to}) {
    empire::AreaGuard guard;
    party->lockArea(guard, EA_Treaties, true);
    treaty->addRef();
    party->treaties.push_back(treaty);
  }
  return treaty;  // the caller's reference
}

// A treaty of one clause proposed by `from` to `to`, as a council proposes
// it, with `firstOption` (a ceasefire's length) when given; null (with a
// failure) when the proposal is refused at once.
ITreaty* propose(empire* from, empire* to, const wchar_t* clauseId, std::optional<float> firstOption = std::nullopt) {
  TreatyFactory factory(from, to);
  ITreaty* treaty = factory.getTreaty();
  IClause* clause = createClause(clauseId, false);
  if (treaty == nullptr || clause == nullptr) {
    ADD_FAILURE() << "no treaty of " << ascii(clauseId);
    return nullptr;
  }
  if (firstOption) {
    ClauseOption* option = clause->getOptionCount() > 0 ? clause->getOption(0) : nullptr;
    if (option == nullptr) {
      ADD_FAILURE() << ascii(clauseId) << " has no option";
      clause->release();
      return nullptr;
    }
    option->opAssign(*firstOption);
  }
  treaty->addClause(clause);
  clause->release();
  treaty->addRef();
  if (!factory.propose()) {
    ADD_FAILURE() << "the proposal of " << ascii(clauseId) << " was refused";
    treaty->release();
    return nullptr;
  }
  return treaty;  // the caller's reference
}

// The treaties in force between the two that carry the clause.
size_t inForce(empire* emp, empire* other, const wchar_t* clauseId) {
  empire::AreaGuard guard;
  emp->lockArea(guard, EA_Treaties, false);
  size_t count = 0;
  for (irr::u32 i = 0; i < emp->treaties.size(); ++i) {
    const ITreaty* treaty = emp->treaties[i];
    if (treaty == nullptr || treaty->isEnded() || !treaty->hasTag(clauseId))
      continue;
    count += treaty->getFromEmpire() == other || treaty->getToEmpire() == other;
  }
  return count;
}

// A number the council keeps, read from its script object; -1 when it has
// none.
double councilValue(const empire* emp, const char* name) {
  AngelScript::asIScriptObject* ai = emp->aiObject;
  if (ai == nullptr)
    return -1.0;
  for (AngelScript::asUINT i = 0; i < ai->GetPropertyCount(); ++i) {
    if (std::string(ai->GetPropertyName(i)) != name)
      continue;
    const int type = ai->GetPropertyTypeId(i);
    if (type == AngelScript::asTYPEID_DOUBLE)
      return *static_cast<double*>(ai->GetAddressOfProperty(i));
    if (type == AngelScript::asTYPEID_UINT32)
      return *static_cast<uint32_t*>(ai->GetAddressOfProperty(i));
  }
  return -1.0;
}

// An object handle the council keeps (its war fleet's leader, the system
// it was sent to, ...), read from its script object; null when it holds
// none. A script object's members may lie at 4-byte offsets: the handle is
// copied out.
generic_object* councilObject(const empire* emp, const char* name) {
  AngelScript::asIScriptObject* council = emp->aiObject;
  for (AngelScript::asUINT i = 0; council != nullptr && i < council->GetPropertyCount(); ++i)
    if (std::string(council->GetPropertyName(i)) == name) {
      generic_object* handle = nullptr;
      std::memcpy(&handle, council->GetAddressOfProperty(i), sizeof handle);
      return handle;
    }
  return nullptr;
}

// Whether the object's queue holds an attack on `target`.
bool attacks(const generic_object* object, const generic_object* target) {
  if (object->ai == nullptr)
    return false;
  for (uint32_t i = 0; i < object->ai->getOrderCount(); ++i)
    if (const Order* order = object->ai->getOrder(i);
        order != nullptr && order->getType() == OrdT_Attack && order->getTarget() == target)
      return true;
  return false;
}

// Whether the object's queue holds an attack on an object of its own
// empire.
bool attacksItsOwn(const generic_object* object) {
  if (object->ai == nullptr)
    return false;
  for (uint32_t i = 0; i < object->ai->getOrderCount(); ++i)
    if (const Order* order = object->ai->getOrder(i); order != nullptr && order->getType() == OrdT_Attack &&
                                                      order->getTarget() != nullptr &&
                                                      order->getTarget()->getOwner() == object->getOwner())
      return true;
  return false;
}

void setTechLevel(empire* emp, const wchar_t* tech, float level) {
  empire::AreaGuard guard;
  emp->lockArea(guard, EA_Variables, true);
  auto* techs = static_cast<NameSpaces*>(emp->spaces.findSpace(L"Techs"));
  NamedValues* values = techs != nullptr ? techs->findSpace(tech) : nullptr;
  ASSERT_NE(values, nullptr) << ascii(tech);
  values->set(L"Level", level);
}

class EmpireAILateGameTest : public aigame::AIGameTest {
 protected:
  void SetUp() override {
    AIGameTest::SetUp();
    setGameSetting(L"AI_COUNT", static_cast<float>(kAIEmpires));
    seedProcessRandom(kSeed);
    reseedThreadRandom(kSeed);
  }

  // A new game on the test map with its three councils; false (with a
  // failure) when it did not come up so.
  bool start() {
    log_ += newGame(kTestMap);
    ais_ = aiEmpires();
    EXPECT_EQ(ais_.size(), static_cast<size_t>(kAIEmpires));
    for (empire* emp : ais_)
      EXPECT_NE(homeworldOf(emp), nullptr) << int(emp->ID);
    return ais_.size() == static_cast<size_t>(kAIEmpires) && !::testing::Test::HasFailure();
  }

  void playLogged(double seconds) {
    LogCapture log;
    play(seconds);
    log_ += log.take();
  }

  // Nothing an unattended game must log.
  void expectCleanLog() {
    for (const char* bad : {"Script Exception", "Empire AI:", "No matching"})
      EXPECT_EQ(log_.find(bad), std::string::npos) << bad << "\n" << log_.substr(0, 4000);
  }

  std::vector<empire*> ais_;
  std::string log_;
};

// A world is beaten down, then taken: its structures take the blows; the
// blow that finds none left hands the world, people and all, to the empire
// whose ship struck it; a world nobody holds is taken the same way while
// its people are there. A whole world is not destroyed by the overflow of
// the blow that brings its last structure down, nor is a world nobody
// lives on harmed, nor does a ship harm its own empire's world.
TEST_F(EmpireAILateGameTest, AWorldBeatenDownPassesToTheEmpireThatStruckIt) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  empire* green = ais_[1];
  empire* blue = ais_[2];
  setWar(red, green, true);
  setWar(red, blue, true);
  hull_list* frigate = layoutNamed(red, L"Frigate");
  ASSERT_NE(frigate, nullptr);
  objHulled* warship = makeShip(red, frigate, homeworldOf(red));
  ASSERT_NE(warship, nullptr);
  const std::vector<objHabitation*> free = freeWorlds();
  ASSERT_GE(free.size(), 2u);
  empire* space = getEmpireByID(kSpaceEmpireID);

  // A world nobody holds now whose people stayed (its holder's last
  // structure fell, or its holder is gone).
  objHabitation* abandoned = free[0];
  abandoned->setOwner(green);
  abandoned->modPopulation(nullptr, 4.0f);
  abandoned->setOwner(space);
  ASSERT_FALSE(abandoned->getOwner() != nullptr && abandoned->getOwner()->isValid());
  objHabitation* empty = free[1];

  objHabitation* greenHome = homeworldOf(green);
  objHabitation* blueHome = homeworldOf(blue);
  ASSERT_GT(blueHome->structures.size(), 0u);
  std::vector<float> blueHP;
  float blueDurability = 0;
  for (irr::u32 i = 0; i < blueHome->structures.size(); ++i) {
    blueHP.push_back(blueHome->structures[i].record.HP);
    blueDurability += blueHome->structures[i].record.HP;
  }
  const float greenPeople = greenHome->population;
  // Green had a warship on order at home.
  hull_list* greenFrigate = layoutNamed(green, L"Frigate");
  ASSERT_NE(greenFrigate, nullptr);
  greenHome->addConstructible(new ShipConstructible(greenFrigate));

  struct Case {
    const char* what;
    objHabitation* world;
    std::function<void()> before;
    float blow;
    int blows;
    empire* ownerAfter;
    bool structuresLeft;
  };
  const Case cases[] = {
      {"a world whose structures stand keeps its owner", greenHome, [] {}, 1.0f, 1, green, true},
      {"blows its structures outlast do not build up against the world", blueHome,
       [&] {
         for (irr::u32 i = 0; i < blueHome->structures.size(); ++i)
           blueHome->structures[i].record.HP = 1.0e6f;
       },
       100.0f, 15, blue, true},
      {"the blow that finds no structure takes the world", greenHome,
       [&] {
         while (greenHome->structures.size() > 0)
           greenHome->removeStructure(0);
       },
       5.0f, 1, red, false},
      {"a ship does not harm its own empire's world", greenHome, [] {}, 500.0f, 1, red, false},
      {"a world nobody holds with people on it is taken", abandoned, [] {}, 5.0f, 1, red, false},
      {"a world nobody lives on is left alone", empty, [] {}, 5000.0f, 1, nullptr, false},
      {"the overflow of the blow that fells the last structure spares the world", blueHome,
       [&] {
         for (irr::u32 i = 0; i < blueHome->structures.size(); ++i)
           blueHome->structures[i].record.HP = blueHP[i];
       },
       blueDurability + 200.0f, 1, blue, false},
      {"the next blow takes it", blueHome, [] {}, 1.0f, 1, red, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    const State* damage = findObjectState(c.world, L"Damage");
    const float damageBefore = damage != nullptr ? damage->value.val : 0.0f;
    for (int blow = 0; blow < c.blows; ++blow)
      strike(warship, c.world, c.blow);
    EXPECT_TRUE(c.world->isValid());
    EXPECT_FALSE(c.world->hasFlag(FLAG_DESTROY));
    empire* owner = c.world->getOwner();
    if (c.ownerAfter != nullptr) {
      EXPECT_EQ(owner, c.ownerAfter);
    } else {
      EXPECT_FALSE(owner != nullptr && owner->isValid());
    }
    EXPECT_EQ(c.world->structures.size() > 0, c.structuresLeft);
    if (c.world == greenHome && c.ownerAfter == red) {
      EXPECT_EQ(c.world->population, greenPeople) << "the people stay";
      damage = findObjectState(c.world, L"Damage");
      EXPECT_EQ(damage != nullptr ? damage->value.val : 0.0f, damageBefore) << "no harm done";
      EXPECT_EQ(c.world->buildQueue.size(), 0u) << "green's order went with it";
      const State* metals = findObjectState(c.world, L"Metals");
      ASSERT_NE(metals, nullptr);
      EXPECT_GE(metals->value.val, 30.0f) << "enough for a first mine";
    }
    damage = findObjectState(c.world, L"Damage");
    if (damage != nullptr) {
      EXPECT_LE(damage->value.val, 1000.0f) << "the world is not worn down";
    }
  }

  // The taken worlds stay taken as the game goes on.
  playLogged(5.0);
  EXPECT_EQ(greenHome->getOwner(), red);
  EXPECT_EQ(abandoned->getOwner(), red);
  EXPECT_EQ(blueHome->getOwner(), red);
  expectCleanLog();
}

// A ship low on fuel: at home, with its queue emptied (as a fleet that
// breaks up leaves it), it gets back its standing order to fill its tank
// and fills it there; away from home it is sent to its nearest store.
TEST_F(EmpireAILateGameTest, AShipLowOnFuelIsSentHomeAndFillsItsTankThere) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  objHabitation* home = homeworldOf(red);
  generic_object* homeSystem = home->container.load();
  hull_list* frigate = layoutNamed(red, L"Frigate");
  ASSERT_NE(frigate, nullptr);
  objHabitation* away = nullptr;
  for (objHabitation* world : freeWorlds())
    if (world->container.load() != homeSystem)
      away = world;
  ASSERT_NE(away, nullptr);

  objHulled* atHome = buildShip(frigate, home);
  objHulled* abroad = makeShip(red, frigate, away);
  ASSERT_TRUE(atHome != nullptr && abroad != nullptr);
  ASSERT_EQ(abroad->container.load(), away->container.load());
  for (objHulled* ship : {atHome, abroad}) {
    ship->ai->clearOrders(true);
    setFuelShare(ship, 0.05f);
  }
  // The capital's store is full enough to give from.
  setFuelShare(home, 1.0f);
  playLogged(60.0);

  struct Case {
    const char* what;
    objHulled* ship;
  };
  for (const Case& c : {Case{"at home", atHome}, Case{"abroad", abroad}}) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(orderOfType(c.ship, OrdT_Fetch), nullptr) << "its standing order to fill its tank";
  }
  const Order* homeward = orderOfType(abroad, OrdT_Goto);
  ASSERT_TRUE(homeward != nullptr || abroad->container.load() == homeSystem);
  if (homeward != nullptr) {
    EXPECT_EQ(homeward->getTarget(), homeSystem);
  }
  EXPECT_EQ(atHome->container.load(), homeSystem);
  EXPECT_GT(fuelShare(atHome), 0.25f) << "filled at its capital";
  expectCleanLog();
}

// A ship far from its ports with more than the low share of its tank goes
// back to the nearest while its fuel still takes it there: a flight is
// planned with its fuel half again to spare and 120 s of burning besides.
// Scouts far out in deep space, where the flight home and its reserve take
// more than a fifth of a scout's tank, are at work flying farther out, each with fuel
// for the flight home so many times over and so many seconds of burning
// besides; one turn of the council's logistics sends each home or leaves
// it at its work.
TEST_F(EmpireAILateGameTest, AShipFarFromItsPortsGoesBackWhileItsFuelStillTakesItThere) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  objHabitation* home = homeworldOf(red);
  generic_object* homeSystem = systemOf(home);
  hull_list* scout = layoutNamed(red, L"Scout");
  ASSERT_TRUE(homeSystem != nullptr && scout != nullptr);
  setFuelShare(home, 1.0f);

  struct Case {
    const char* what;
    float times;    // the fuel of the flight home, so many times over
    float seconds;  // and so many seconds of burning besides
    bool sent;
  };
  const Case cases[] = {
      {"the flight home and 120 s, not half again", 1.25f, 120.0f, true},
      {"the flight home half again over, not 120 s", 1.5f, 60.0f, true},
      {"the flight home half again over and 120 s, with a little to spare", 1.5f, 130.0f, false},
  };
  std::vector<objHulled*> ships;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    vector3df where = homeSystem->position;
    where.Z += 60000.0f;
    where.X += 50.0f * static_cast<float>(i);
    objHulled* ship = makeShipInDeepSpace(red, scout, where);
    ASSERT_NE(ship, nullptr);
    where.Z += 5000.0f;
    ship->ai->addOrder(new move_order(where, 1.0f), true);
    const float flight = aiReckoning("float flightTime(Object@, float)", ship,
                                     ship->getPosition().getDistanceFrom(home->getPosition()));
    const float fuel = aiReckoning("float fuelBurn(Object@)", ship) * (c.times * flight + c.seconds);
    State* tank = getOrAddObjectState(ship, L"Fuel");
    tank->value.val = fuel;
    ASSERT_GT(fuel, 0.2f * tank->value.max) << "not low on fuel";
    ASSERT_LT(fuel, tank->value.max);
    ships.push_back(ship);
  }

  runCouncilPhase(red, "void supply(Empire@)");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(goesTo(ships[i], home), c.sent) << "sent to its port";
    EXPECT_EQ(orderOfType(ships[i], OrdT_Move) != nullptr, !c.sent) << "at its work";
  }
  expectCleanLog();
}

// Fuel for a ship that ran dry comes only from a tank at least 60 % full;
// the ship that brings it keeps 40 % of its tank and fills the dry one to
// half its tank, no more. A ship runs dry in its own system, out of reach
// of its capital's store, beside an idle frigate with so much of its tank;
// one turn of the council's logistics sends the frigate with fuel, or not.
TEST_F(EmpireAILateGameTest, FuelForADryShipComesFromATankAtLeast60PercentFullAndFillsHalfOfIt) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  objHabitation* home = homeworldOf(red);
  generic_object* homeSystem = systemOf(home);
  hull_list* scout = layoutNamed(red, L"Scout");
  hull_list* frigate = layoutNamed(red, L"Frigate");
  ASSERT_TRUE(homeSystem != nullptr && scout != nullptr && frigate != nullptr);
  setFuelShare(home, 1.0f);

  enum class Gives { Nothing, HalfTheDryTank, AllOver40Percent };
  struct Case {
    const char* what;
    float share;  // of the frigate's tank
    hull_list* dry;
    Gives gives;
  };
  const Case cases[] = {
      {"59 %: nothing", 0.59f, scout, Gives::Nothing},
      {"60 %: half a dry scout's tank", 0.6f, scout, Gives::HalfTheDryTank},
      {"full: half a dry scout's tank, no more", 1.0f, scout, Gives::HalfTheDryTank},
      {"70 %: all it has over 40 % of its tank, to a dry frigate short of half", 0.7f, frigate,
       Gives::AllOver40Percent},
  };
  vector3df out = home->position;
  out.Y = 0.0f;
  out.normalize();
  const auto shipAt = [&](hull_list* layout, const vector3df& where) {
    Hull_Desc desc;
    desc.Owner = red;
    desc.set_hull(layout);
    desc.Position = where;
    objHulled* ship = createShipObject(desc, homeSystem);
    if (ship != nullptr)
      ship->ai->clearOrders(true);
    return ship;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vector3df at = home->position + out * (300.0f + home->radius);
    objHulled* dry = shipAt(c.dry, at);
    objHulled* tanker = shipAt(frigate, at + vector3df(out.Z, 0.0f, -out.X) * 20.0f);
    ASSERT_TRUE(dry != nullptr && tanker != nullptr);
    ASSERT_EQ(systemOf(dry), homeSystem);
    setFuelShare(dry, 0.0f);
    setFuelShare(tanker, c.share);
    const float drySize = findObjectState(dry, L"Fuel")->value.max;
    const float tankerSize = findObjectState(tanker, L"Fuel")->value.max;

    runCouncilPhase(red, "void supply(Empire@)");
    const transfer_order* fuel = transferTo(tanker, dry);
    if (c.gives == Gives::Nothing) {
      EXPECT_EQ(fuel, nullptr);
    } else if (fuel == nullptr) {
      ADD_FAILURE() << "no fuel sent";
    } else {
      EXPECT_EQ(ascii(*fuel->resource), "Fuel");
      const float gives = c.gives == Gives::HalfTheDryTank ? 0.5f * drySize : (c.share - 0.4f) * tankerSize;
      EXPECT_NEAR(fuel->amount, gives, 0.001f * tankerSize);
    }
    dry->destroyNow(true);
    tanker->destroyNow(true);
  }
  expectCleanLog();
}

// Ships that ran dry where their standing order cannot fill their tanks:
// one in deep space a short flight from home, one in its own system 224
// units from its capital's full store (beyond the reach of a ship whose
// engines have stopped), and one in deep space farther than any ship could
// fly to it and on to a port, and one as far whose engine still runs (its
// tank kept just under the dry share) until 640 game seconds. Each is
// brought fuel by an idle ship of its empire with fuel to spare, filling
// half its tank, or given up once it has stood dry for the council's
// patience (600 game seconds, found within a logistics turn, given up at
// the first turn after) with its engine stopped: none stands dry for good.
TEST_F(EmpireAILateGameTest, AShipThatRanDryIsRefuelledOrGivenUpInBoundedTime) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  objHabitation* home = homeworldOf(red);
  generic_object* homeSystem = systemOf(home);
  hull_list* scout = layoutNamed(red, L"Scout");
  hull_list* colonyShip = layoutNamed(red, L"Colony Ship");
  hull_list* frigate = layoutNamed(red, L"Frigate");
  ASSERT_TRUE(homeSystem != nullptr && scout != nullptr && colonyShip != nullptr && frigate != nullptr);
  setFuelShare(home, 1.0f);
  // Two idle warships at home with full tanks.
  for (int i = 0; i < 2; ++i) {
    objHulled* idle = buildShip(frigate, home);
    ASSERT_NE(idle, nullptr);
    setFuelShare(idle, 1.0f);
  }

  enum class Outcome { Refuelled, GivenUp };
  struct Case {
    const char* what;
    std::function<objHulled*()> make;
    Outcome expected;
    double runsUntil = 0;  // game seconds its engine is kept running
  };
  const Case cases[] = {
      {"dry in deep space a short flight from home",
       [&] { return makeShipInDeepSpace(red, scout, deepSpaceBeside(homeSystem)); }, Outcome::Refuelled},
      {"dry in its own system, 224 units from its own planet's store",
       [&] {
         Hull_Desc desc;
         desc.Owner = red;
         desc.set_hull(colonyShip);
         vector3df out = home->position;
         out.Y = 0.0f;
         out.normalize();
         desc.Position = home->position + out * (224.0f + home->radius + colonyShip->scale);
         return createShipObject(desc, homeSystem);
       },
       Outcome::Refuelled},
      {"dry in deep space beyond any ship's fuel",
       [&] {
         vector3df far = homeSystem->position;
         far.Z -= 600000.0f;
         return makeShipInDeepSpace(red, scout, far);
       },
       Outcome::GivenUp},
      {"dry beyond any ship's fuel, its engine running past the patience",
       [&] {
         vector3df far = homeSystem->position;
         far.Z -= 600000.0f;
         far.X += 100.0f;
         return makeShipInDeepSpace(red, scout, far);
       },
       Outcome::GivenUp, 640.0},
  };
  std::vector<uint32_t> uids;
  for (const Case& c : cases) {
    objHulled* ship = c.make();
    ASSERT_NE(ship, nullptr) << c.what;
    ship->ai->clearOrders(true);
    setFuelShare(ship, 0.0f);
    uids.push_back(ship->uid);
  }
  // The store is out of reach of the ship beside the capital.
  {
    const generic_object* beside = getObjectByUID(uids[1]);
    ASSERT_NE(beside, nullptr);
    ASSERT_EQ(systemOf(beside), homeSystem);
    ASSERT_GT(beside->position.getDistanceFrom(home->position) - beside->radius - home->radius, 200.0f);
  }

  // The council's patience, a logistics turn to find the ship and one to
  // give it up (at most 14.5 game seconds each), and a margin; for a ship
  // whose engine ran past it, the turn after its engine stopped.
  constexpr double kBound = 600.0 + 2 * 14.5 + 15.0;
  constexpr double kCheck = 5.0;
  const auto boundOf = [&](const Case& c) { return std::max(kBound, c.runsUntil + 14.5 + kCheck); };
  double end = 0;
  for (const Case& c : cases)
    end = std::max(end, boundOf(c));
  std::vector<double> resolved(std::size(cases), -1.0);
  std::vector<Outcome> outcomes(std::size(cases), Outcome::Refuelled);
  std::vector<float> refuelledTo(std::size(cases), 0.0f);
  for (double played = 0; played < end + kCheck; played += kCheck) {
    // A running engine's tank is put back just under the dry share at every
    // check (it burns far less in a check's time), and emptied once the
    // engine is left to stop.
    for (size_t i = 0; i < std::size(cases); ++i)
      if (cases[i].runsUntil > 0 && resolved[i] < 0)
        if (generic_object* ship = getObjectByUID(uids[i]); ship != nullptr && ship->isValid())
          setFuelShare(ship, played < cases[i].runsUntil ? 0.009f : 0.0f);
    playLogged(kCheck);
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (resolved[i] >= 0)
        continue;
      generic_object* ship = getObjectByUID(uids[i]);
      if (ship == nullptr || !ship->isValid() || ship->hasFlag(FLAG_DESTROY)) {
        resolved[i] = played + kCheck;
        outcomes[i] = Outcome::GivenUp;
      } else if (fuelShare(ship) > 0.25f) {
        resolved[i] = played + kCheck;
        outcomes[i] = Outcome::Refuelled;
        refuelledTo[i] = fuelShare(ship);
      }
    }
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_GE(resolved[i], 0.0) << "it still stands dry after " << boundOf(c) << " game seconds";
    EXPECT_LE(resolved[i], boundOf(c));
    EXPECT_GT(resolved[i], c.runsUntil) << "given up while its engine still ran";
    if (outcomes[i] == Outcome::GivenUp) {
      EXPECT_GT(resolved[i], 600.0) << "given up before the council's patience";
    }
    EXPECT_EQ(outcomes[i] == Outcome::GivenUp, c.expected == Outcome::GivenUp)
        << (c.expected == Outcome::GivenUp ? "no ship could bring it fuel" : "a ship could bring it fuel");
    if (outcomes[i] == Outcome::Refuelled) {
      // Given half its tank, less what it burnt before the check.
      EXPECT_LE(refuelledTo[i], 0.501f);
      EXPECT_GE(refuelledTo[i], 0.49f);
    }
  }
  expectCleanLog();
}

// Treaties: a proposal like a treaty in force between the two is refused,
// any other friendly one taken; a declaration of war ends the peace, trade,
// pledges and alliance between the two and leaves their treaties with others
// alone.
TEST_F(EmpireAILateGameTest, ATreatyLikeOneInForceIsRefusedAndAWarEndsThePeace) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  empire* green = ais_[1];
  empire* blue = ais_[2];
  std::vector<ITreaty*> held;
  held.push_back(treatyInForce(green, red, L"trade"));
  held.push_back(treatyInForce(blue, red, L"trade"));
  held.push_back(treatyInForce(blue, green, L"peace"));
  held.push_back(treatyInForce(red, blue, L"alliance"));

  struct Case {
    const char* what;
    empire* from;
    empire* to;
    const wchar_t* clause;
    bool taken;
  };
  const Case cases[] = {
      {"trade beside the trade in force", green, red, L"trade", false},
      {"a pledge beside the trade in force", blue, red, L"pledge", true},
      {"peace beside the peace in force", green, blue, L"peace", false},
  };
  std::vector<ITreaty*> proposals;
  for (const Case& c : cases)
    proposals.push_back(propose(c.from, c.to, c.clause));
  playLogged(70.0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ITreaty* treaty = proposals[i];
    ASSERT_NE(treaty, nullptr);
    if (c.taken) {
      EXPECT_EQ(treaty->getState(), static_cast<uint32_t>(TS_Accepted));
      EXPECT_FALSE(treaty->isEnded());
    } else {
      EXPECT_TRUE(treaty->isEnded());
    }
    EXPECT_EQ(inForce(c.to, c.from, c.clause), 1u);
    EXPECT_EQ(inForce(c.from, c.to, c.clause), 1u);
    treaty->release();
  }

  // War between red and blue: their pledge, trade and alliance end;
  // green's trade with red and its peace with blue stand.
  EXPECT_EQ(inForce(red, blue, L"alliance"), 1u) << "the alliance stood until the war";
  {
    TreatyFactory factory(red, blue);
    IClause* war = createClause(L"war", false);
    ASSERT_NE(war, nullptr);
    factory.getTreaty()->addClause(war);
    war->release();
    ASSERT_TRUE(factory.propose());
  }
  playLogged(5.0);
  EXPECT_TRUE(atWar(red, blue));
  for (const wchar_t* clause : {L"trade", L"pledge", L"peace", L"alliance"}) {
    EXPECT_EQ(inForce(red, blue, clause), 0u) << ascii(clause);
    EXPECT_EQ(inForce(blue, red, clause), 0u) << ascii(clause);
  }
  EXPECT_EQ(inForce(red, green, L"trade"), 1u);
  EXPECT_EQ(inForce(green, blue, L"peace"), 1u);
  for (ITreaty* treaty : held)
    treaty->release();
  expectCleanLog();
}

// A ceasefire is taken for at most 2,400 s: a longer one would hold the war
// off for good. Green and blue, at war with red and no weaker than it, each
// offer red a ceasefire, the one as long as red takes and the other a
// second longer.
TEST_F(EmpireAILateGameTest, ACeasefireIsTakenForAtMost2400Seconds) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  empire* green = ais_[1];
  empire* blue = ais_[2];
  setWar(red, green, true);
  setWar(red, blue, true);

  struct Case {
    const char* what;
    empire* from;
    float seconds;
    bool taken;
  };
  const Case cases[] = {
      {"2,400 s", green, 2400.0f, true},
      {"2,401 s", blue, 2401.0f, false},
  };
  std::vector<ITreaty*> proposals;
  for (const Case& c : cases) {
    proposals.push_back(propose(c.from, red, L"ceasefire", c.seconds));
    ASSERT_NE(proposals.back(), nullptr) << c.what;
  }
  const auto answered = [&] {
    for (ITreaty* treaty : proposals)
      if (treaty->getState() == static_cast<uint32_t>(TS_Proposed) && !treaty->isEnded())
        return false;
    return true;
  };
  // The council answers at its next diplomacy turn (every 43.5 game
  // seconds at the most).
  for (int i = 0; i < 200 && !answered(); ++i)
    playLogged(0.25);
  // The empires' jobs file a treaty taken at their next steps.
  playLogged(1.0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ITreaty* treaty = proposals[i];
    if (c.taken) {
      EXPECT_EQ(treaty->getState(), static_cast<uint32_t>(TS_Accepted));
      EXPECT_FALSE(treaty->isEnded());
      EXPECT_EQ(inForce(red, c.from, L"ceasefire"), 1u);
    } else {
      EXPECT_TRUE(treaty->isEnded());
      EXPECT_EQ(inForce(red, c.from, L"ceasefire"), 0u);
    }
    treaty->release();
  }
  expectCleanLog();
}

// An empire with no planet and no colony ship is out: the others make peace
// with it, and its own council stops.
TEST_F(EmpireAILateGameTest, AnEmpireWithNothingLeftIsOutOfTheGame) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  empire* green = ais_[1];
  empire* blue = ais_[2];
  playLogged(10.0);
  for (generic_object* object : aigame::GameWatch::objectsOf(green)) {
    if (auto* planet = dynamic_cast<objHabitation*>(object))
      planet->setOwner(red);
    else if (dynamic_cast<objHulled*>(object) != nullptr)
      object->destroyNow(true);
  }
  setWar(green, red, true);
  setWar(green, blue, true);
  ASSERT_TRUE(GameWatch::planetsOf(green).empty());
  playLogged(40.0);
  const double greenTurns = councilValue(green, "turns");
  const double redTurns = councilValue(red, "turns");
  playLogged(40.0);
  EXPECT_FALSE(atWar(green, red));
  EXPECT_FALSE(atWar(green, blue));
  EXPECT_EQ(councilValue(green, "turns"), greenTurns) << "its council makes no more decisions";
  EXPECT_GT(councilValue(red, "turns"), redTurns);
  expectCleanLog();
}

// The governor's own step: a mine for people without work, homes once the
// people fill theirs, and nothing while neither is wanted.
TEST_F(EmpireAILateGameTest, TheGovernorBuildsMinesForPeopleWithoutWork) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  // Homes are a Biology structure.
  setTechLevel(red, L"Biology", 1.0f);
  red->updateSubSystems();
  AngelScript::asIScriptModule* module = serverScriptEngine->GetModule("governor");
  ASSERT_NE(module, nullptr);
  AngelScript::asIScriptFunction* step = module->GetFunctionByDecl("bool buildForNeed(Planet@)");
  ASSERT_NE(step, nullptr);

  struct Case {
    const char* what;
    float people, room, jobs;
    const char* built;  // null: nothing
  };
  const Case cases[] = {
      {"people without work get a mine", 6, 20, 2, "Metal Mine"},
      {"crowded homes get more homes", 9, 10, 8, "Habitat Towers"},
      {"work and room for all: nothing", 5, 20, 4, nullptr},
  };
  std::vector<objHabitation*> worlds = freeWorlds();
  ASSERT_GE(worlds.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    objHabitation* world = worlds[i];
    world->setOwner(red);
    State* workers = getOrAddObjectState(world, L"Workers");
    workers->value.val = c.people;
    workers->value.max = c.room;
    workers->value.required = c.jobs;
    AngelScript::asIScriptContext* context = createScriptContext(serverScriptEngine);
    ASSERT_EQ(context->Prepare(step), AngelScript::asSUCCESS);
    context->SetArgObject(0, world);
    ASSERT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED);
    const bool queued = context->GetReturnByte() != 0;
    context->Release();
    EXPECT_EQ(queued, c.built != nullptr);
    ASSERT_EQ(world->buildQueue.size(), c.built != nullptr ? 1u : 0u);
    if (c.built != nullptr) {
      EXPECT_EQ(ascii(world->buildQueue[0]->getName()), c.built);
    }
  }
}

// A world whose store holds less than a mine's cost gathers metals by
// hand, for each of its people, up to that cost, so that a world whose mines
// a siege destroyed can pay for a new one; a store that holds more gains
// nothing by hand.
TEST_F(EmpireAILateGameTest, AWorldShortOfAMinesCostGathersMetalsByHand) {
  ASSERT_TRUE(start());
  objHabitation* home = homeworldOf(ais_[0]);
  AngelScript::asIScriptModule* module = serverScriptEngine->GetModule("planet");
  ASSERT_NE(module, nullptr);
  AngelScript::asIScriptFunction* tick = module->GetFunctionByDecl("void tick(Planet@, float)");
  ASSERT_NE(tick, nullptr);
  const float people = home->population;
  ASSERT_GT(people, 1.0f);

  struct Case {
    const char* what;
    float metals;
    float seconds;
    float after;
  };
  const Case cases[] = {
      {"an empty store gathers for each person", 0.0f, 1.0f, people * 0.01f},
      {"no further than a mine's cost", 25.0f, 1000.0f, 30.0f},
      {"a store past a mine's cost gathers nothing", 50.0f, 1000.0f, 50.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State* metals = getOrAddObjectState(home, L"Metals");
    metals->value.val = c.metals;
    AngelScript::asIScriptContext* context = createScriptContext(serverScriptEngine);
    ASSERT_EQ(context->Prepare(tick), AngelScript::asSUCCESS);
    context->SetArgObject(0, home);
    context->SetArgFloat(1, c.seconds);
    ASSERT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED);
    context->Release();
    EXPECT_NEAR(findObjectState(home, L"Metals")->value.val, c.after, 0.001f);
  }
}

// Fleets and warships with no work: a fleet whose members all left is
// disbanded wherever it stands and its commander goes back to work (home
// to hold its system, or holding it already); a fleet with members and no
// orders goes home and breaks up there; a lone warship standing between
// systems goes home, and one whose engine is destroyed, which can reach no
// port, is scuttled, as is a colony ship so adrift. None is left standing
// away from home.
TEST_F(EmpireAILateGameTest, AFleetWithNoWorkIsDisbandedAndItsShipsPutBackToWork) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  objHabitation* home = homeworldOf(red);
  generic_object* homeSystem = systemOf(home);
  hull_list* frigate = layoutNamed(red, L"Frigate");
  hull_list* colonyShip = layoutNamed(red, L"Colony Ship");
  ASSERT_TRUE(homeSystem != nullptr && frigate != nullptr && colonyShip != nullptr);
  const vector3df away = deepSpaceBeside(homeSystem);

  struct Case {
    const char* what;
    bool atHome;
    int members;  // -1: no fleet at all
    bool membersLeft;
    bool adrift;  // its engine destroyed
    hull_list* layout;
  };
  const Case cases[] = {
      {"an empty fleet between systems", false, 2, true, false, frigate},
      {"an empty fleet at home", true, 2, true, false, frigate},
      {"a fleet with no orders between systems", false, 2, false, false, frigate},
      {"a fleet with no orders at home", true, 2, false, false, frigate},
      {"a lone warship between systems", false, -1, false, false, frigate},
      {"a wreck adrift between systems", false, -1, false, true, frigate},
      {"a colony ship adrift between systems", false, -1, false, true, colonyShip},
  };
  std::vector<std::vector<objHulled*>> ships;
  for (const Case& c : cases) {
    std::vector<objHulled*> group;
    for (int i = 0; i < 1 + std::max(c.members, 0); ++i) {
      objHulled* ship = c.atHome ? buildShip(c.layout, home) : makeShipInDeepSpace(red, c.layout, away);
      ASSERT_NE(ship, nullptr) << c.what;
      ship->ai->clearOrders(true);
      group.push_back(ship);
    }
    if (c.members >= 0)
      makeFleet(group[0], std::vector<objHulled*>(group.begin() + 1, group.end()));
    if (c.membersLeft) {
      // Its members were lost in a fight.
      for (size_t i = 1; i < group.size(); ++i)
        group[i]->destroyNow(true);
      group.resize(1);
    }
    if (c.adrift)
      for (uint32_t i = 0; i < group[0]->getSubSystemCount(); ++i) {
        SysRef* part = group[0]->getSubSystem(static_cast<int>(i));
        if (part != nullptr && part->system != nullptr && part->system->def->hasTag(L"Engine"))
          part->state = SS_Destroyed;
      }
    ships.push_back(group);
  }
  playLogged(1.0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(systemOf(ships[i][0]) == homeSystem, cases[i].atHome) << cases[i].what;
    ASSERT_EQ(commandsAFleet(ships[i][0]), cases[i].members >= 0) << cases[i].what;
  }

  // A scuttled ship is freed: it is looked for by its UID afterwards.
  std::vector<uint32_t> uids;
  for (const std::vector<objHulled*>& group : ships)
    uids.push_back(group[0]->uid);
  playLogged(150.0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    if (c.adrift) {
      const generic_object* wreck = getObjectByUID(uids[i]);
      EXPECT_TRUE(wreck == nullptr || !wreck->isValid()) << "a wreck that can reach no port is scuttled";
      continue;
    }
    for (objHulled* ship : ships[i]) {
      ASSERT_TRUE(ship->isValid());
      const bool atHome = ownSystem(red, systemOf(ship));
      EXPECT_TRUE(atHome || homeward(red, ship)) << "standing away from home";
      if (atHome) {
        EXPECT_FALSE(inAFleet(ship)) << "the fleet breaks up at home";
        EXPECT_NE(orderOfType(ship, OrdT_Defend), nullptr) << "it holds its system";
      }
      if (c.membersLeft) {
        EXPECT_FALSE(commandsAFleet(ship)) << "the empty fleet is disbanded";
      }
    }
  }
  expectCleanLog();
}

// The war fleet when the war ends: a fleet under way between systems is
// brought home, whole, instead of stopping or breaking up where the peace
// finds it, and breaks up at home.
TEST_F(EmpireAILateGameTest, AWarFleetComesHomeWhenItsWarEnds) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  empire* green = ais_[1];
  objHabitation* home = homeworldOf(red);
  generic_object* homeSystem = systemOf(home);
  hull_list* frigate = layoutNamed(red, L"Frigate");
  ASSERT_TRUE(homeSystem != nullptr && frigate != nullptr);
  std::vector<objHulled*> warships;
  for (int i = 0; i < 3; ++i) {
    warships.push_back(buildShip(frigate, home));
    ASSERT_NE(warships.back(), nullptr);
  }
  setWar(red, green, true);

  // The council gathers its idle warships into a war fleet at home.
  const auto warLead = [&] { return councilObject(red, "attackLead"); };
  for (int i = 0; i < 60 && warLead() == nullptr; ++i)
    playLogged(1.0);
  generic_object* lead = warLead();
  ASSERT_NE(lead, nullptr) << "no war fleet";
  ASSERT_TRUE(commandsAFleet(lead));
  std::vector<generic_object*> fleet{lead};
  for (objHulled* ship : warships)
    if (ship != lead && inAFleet(ship))
      fleet.push_back(ship);
  ASSERT_GE(fleet.size(), 2u);

  // It sets out, and the peace comes while it is between systems.
  lead->ai->addOrder(new move_order(deepSpaceBeside(homeSystem), 1.0f), true);
  for (int i = 0; i < 2000 && systemOf(lead) != nullptr; ++i)
    playLogged(0.25);
  ASSERT_EQ(systemOf(lead), nullptr) << "the fleet never left its system";
  ASSERT_NE(orderOfType(lead, OrdT_Move), nullptr) << "still under way";
  setWar(red, green, false);

  // The council lets the fleet go as a war fleet and sends it home whole.
  for (int i = 0; i < 120 && warLead() != nullptr; ++i)
    playLogged(0.25);
  ASSERT_EQ(warLead(), nullptr) << "the council never saw the peace";
  EXPECT_TRUE(commandsAFleet(lead)) << "broken up where the peace found it";
  for (generic_object* ship : fleet)
    EXPECT_TRUE(inAFleet(ship)) << ascii(ship->name);
  EXPECT_TRUE(homeward(red, lead)) << "the fleet is sent home";

  playLogged(150.0);
  EXPECT_EQ(warLead(), nullptr);
  for (generic_object* ship : fleet) {
    SCOPED_TRACE(ascii(ship->name));
    ASSERT_TRUE(ship->isValid());
    const bool atHome = ownSystem(red, systemOf(ship));
    EXPECT_TRUE(atHome || homeward(red, ship)) << "standing where the peace found it";
    if (atHome) {
      EXPECT_FALSE(inAFleet(ship)) << "the fleet breaks up at home";
    }
  }
  expectCleanLog();
}

// The war fleet sets out again: after a trip that ended short of its
// target (its orders were cleared while it was still at home), and after
// its leader fell while a search was made for it (the finished search is
// dropped and the new leader makes its own). Six warships at home, at war
// with a neighbour.
TEST_F(EmpireAILateGameTest, AWarFleetSetsOutAgainAfterATripEndedShortOrItsLeaderFell) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  empire* green = ais_[1];
  objHabitation* home = homeworldOf(red);
  generic_object* homeSystem = systemOf(home);
  hull_list* frigate = layoutNamed(red, L"Frigate");
  ASSERT_TRUE(homeSystem != nullptr && frigate != nullptr);
  for (int i = 0; i < 6; ++i)
    ASSERT_NE(buildShip(frigate, home), nullptr);
  setWar(red, green, true);

  const auto warLead = [&] { return councilObject(red, "attackLead"); };
  // The war fleet is under way: its leader has an order to go to a system
  // that is not the empire's.
  const auto underWay = [&] {
    generic_object* lead = warLead();
    const Order* order = lead != nullptr ? orderOfType(lead, OrdT_Goto) : nullptr;
    return order != nullptr && !ownSystem(red, order->getTarget());
  };
  // Plays until the fleet is under way, at most `seconds`; the game
  // seconds it took, or -1.
  const auto untilUnderWay = [&](double seconds) {
    for (double played = 0; played <= seconds; played += 0.25) {
      if (underWay())
        return played;
      playLogged(0.25);
    }
    return -1.0;
  };

  // The fleet's trip ends at home: its leader's orders are cleared and the
  // fleet halts where it stands.
  const auto endTrip = [&](generic_object* lead) {
    lead->ai->clearOrders(false);
    std::vector<generic_object*> fleet{lead};
    if (const auto* ai = dynamic_cast<const FleetAI*>(lead->ai))
      for (irr::u32 i = 0; i < ai->members.size(); ++i)
        fleet.push_back(ai->members[i].get());
    for (generic_object* ship : fleet) {
      ship->velocity = vector3df(0.0f, 0.0f, 0.0f);
      ship->setDestination(ship->getPosition());
    }
  };

  ASSERT_GE(untilUnderWay(240.0), 0.0) << "the war fleet never set out";
  generic_object* lead = warLead();
  ASSERT_EQ(systemOf(lead), homeSystem) << "it left at once";
  // The trip ends short, at home: the fleet is sent again in two runs of
  // the war phase (a search, then its target), not after the war phase has
  // given up on a target it never reached.
  endTrip(lead);
  const double again = untilUnderWay(20.0);
  EXPECT_GE(again, 0.0) << "the fleet did not set out again after a trip that ended short";

  // The leader falls while a search is made for it: the fleet, led by
  // another, sets out all the same.
  lead = warLead();
  ASSERT_NE(lead, nullptr);
  ASSERT_EQ(systemOf(lead), homeSystem);
  endTrip(lead);
  for (int i = 0; i < 200 && councilObject(red, "attackSearchFor") == nullptr; ++i)
    playLogged(0.25);
  ASSERT_NE(councilObject(red, "attackSearchFor"), nullptr) << "no search was made";
  lead = warLead();
  ASSERT_NE(lead, nullptr);
  lead->destroyNow(true);
  EXPECT_GE(untilUnderWay(90.0), 0.0) << "the fleet waits for the search made for its fallen leader";
  EXPECT_NE(warLead(), lead);
  expectCleanLog();
}

// No fight outlives its war. Red and green make peace: every attack of
// either side on the other's ships and planets ends, those that follow
// their target anywhere and those bound to the target's system (as a
// ship's defence makes them) alike; red's attack on blue, with whom the
// war goes on, stands, while a ship without weapons gives up any attack.
// A world red takes ends red's attacks queued on it at once. Then a world
// red attacks is taken by red before the game is saved and loaded: the
// loaded attack on the empire's own world ends as it would have without
// the load, a fleet's as a lone ship's.
TEST_F(EmpireAILateGameTest, APeaceEndsTheAttacksOfBothSidesAndALoadedAttackOnATakenWorldEnds) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  empire* green = ais_[1];
  empire* blue = ais_[2];
  setWar(red, green, true);
  setWar(red, blue, true);
  objHabitation* redHome = homeworldOf(red);
  objHabitation* greenHome = homeworldOf(green);
  objHabitation* blueHome = homeworldOf(blue);
  hull_list* redFrigate = layoutNamed(red, L"Frigate");
  hull_list* greenFrigate = layoutNamed(green, L"Frigate");
  hull_list* redColonyShip = layoutNamed(red, L"Colony Ship");
  ASSERT_TRUE(redFrigate != nullptr && greenFrigate != nullptr && redColonyShip != nullptr);
  objHulled* redTarget = buildShip(redFrigate, redHome);
  objHulled* greenTarget = buildShip(greenFrigate, greenHome);
  ASSERT_TRUE(redTarget != nullptr && greenTarget != nullptr);

  struct Case {
    const char* what;
    hull_list* attacker;
    objHabitation* from;
    generic_object* target;
    bool followAnywhere;
    bool stands;
  };
  const Case cases[] = {
      {"red's follow-anywhere attack on a green ship", redFrigate, redHome, greenTarget, true, false},
      {"red's system-bound attack on a green planet", redFrigate, redHome, greenHome, false, false},
      {"green's follow-anywhere attack on a red planet", greenFrigate, greenHome, redHome, true, false},
      {"green's system-bound attack on a red ship", greenFrigate, greenHome, redTarget, false, false},
      {"red's attack on blue, still at war", redFrigate, redHome, blueHome, true, true},
      {"a colony ship's attack", redColonyShip, redHome, blueHome, false, false},
  };
  std::vector<objHulled*> attackers;
  for (const Case& c : cases) {
    objHulled* ship = buildShip(c.attacker, c.from);
    ASSERT_NE(ship, nullptr) << c.what;
    ship->ai->addOrder(new attack_order(c.target, false, c.followAnywhere), true);
    ASSERT_TRUE(attacks(ship, c.target)) << c.what;
    attackers.push_back(ship);
  }

  setWar(red, green, false);
  playLogged(15.0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(attackers[i]->isValid());
    EXPECT_EQ(attacks(attackers[i], c.target), c.stands);
  }
  const auto* colonyShipAI = dynamic_cast<const UnitAI*>(attackers[5]->ai);
  ASSERT_NE(colonyShipAI, nullptr);
  EXPECT_EQ(colonyShipAI->stance, AIS_HoldPosition) << "a ship without weapons sets out after no enemy";

  // An attack queued behind a flight, on a world its empire then takes,
  // goes at the council's next tick, not at its next defending turn (not
  // due within this half second): nothing steps it while it waits.
  {
    objHulled* queued = buildShip(redFrigate, redHome);
    ASSERT_NE(queued, nullptr);
    const generic_object* homeSystem = systemOf(redHome);
    ASSERT_NE(homeSystem, nullptr);
    queued->ai->addOrder(new attack_order(blueHome, false, true), true);
    queued->ai->addOrder(new move_order(deepSpaceBeside(homeSystem), 1.0f), false);  // in front
    playLogged(0.25);
    ASSERT_TRUE(attacks(queued, blueHome));
    blueHome->setOwner(red);
    playLogged(0.5);
    EXPECT_FALSE(attacksItsOwn(queued)) << "a queued attack on a world just taken was kept";
    blueHome->setOwner(blue);
    queued->destroyNow(true);
  }

  // A fleet (following its target anywhere) and a lone ship (bound to the
  // target's system) attack blue's homeworld; red takes it before the
  // save, so that neither attack has run since.
  objHulled* commander = buildShip(redFrigate, redHome);
  objHulled* member = buildShip(redFrigate, redHome);
  objHulled* lone = buildShip(redFrigate, redHome);
  ASSERT_TRUE(commander != nullptr && member != nullptr && lone != nullptr);
  makeFleet(commander, {member});
  commander->ai->addOrder(new attack_order(blueHome, false, true), true);
  lone->ai->addOrder(new attack_order(blueHome, false, false), true);
  playLogged(1.0);
  ASSERT_TRUE(attacks(commander, blueHome));
  ASSERT_TRUE(attacks(lone, blueHome));
  blueHome->setOwner(red);
  const uint32_t commanderID = commander->uid, loneID = lone->uid;
  log_ += saveAndLoad("taken_world");
  ais_ = aiEmpires();
  commander = dynamic_cast<objHulled*>(getObjectByUID(commanderID));
  lone = dynamic_cast<objHulled*>(getObjectByUID(loneID));
  ASSERT_TRUE(commander != nullptr && lone != nullptr);
  EXPECT_TRUE(attacksItsOwn(commander)) << "the load gave the attack its target's present owner";
  EXPECT_TRUE(attacksItsOwn(lone));
  playLogged(15.0);
  for (objHulled* ship : {commander, lone}) {
    SCOPED_TRACE(ascii(ship->name));
    ASSERT_TRUE(ship->isValid());
    EXPECT_FALSE(attacksItsOwn(ship));
  }
  expectCleanLog();
}

// A ship is adrift when every engine it has is destroyed: one that still
// has an engine can move, and one built without engines (a station) is not
// a wreck. A design with two engines shows the first.
TEST_F(EmpireAILateGameTest, AShipIsAdriftOnlyWithEveryEngineDestroyed) {
  ASSERT_TRUE(start());
  empire* red = ais_[0];
  AngelScript::asIScriptModule* module = serverScriptEngine->GetModule("empire_ai");
  ASSERT_NE(module, nullptr);
  AngelScript::asIScriptFunction* design = nullptr;
  ASSERT_GE(module->CompileFunction("twin engines",
                                    "void f() { startDesign(3); place(\"Frame Hull\", 2, 0, 0);"
                                    " place(\"Ion Drive\", 0.5f, -1.5f, -0.5f); place(\"Ion Drive\", 0.5f, -1.5f, 0.5f);"
                                    " place(\"Laser Array\", 0.75f, 1, 0); place(\"Plate Armor\", 1, 2, 0);"
                                    " finalizeActiveHull(\"Twin Frigate\"); clearActiveHull(); }",
                                    0, 0, &design),
            0);
  empire* previous = activeEmpire;
  activeEmpire = red;
  AngelScript::asIScriptContext* context = createScriptContext(serverScriptEngine);
  ASSERT_EQ(context->Prepare(design), AngelScript::asSUCCESS);
  EXPECT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED);
  context->Release();
  design->Release();
  activeEmpire = previous;

  hull_list* twin = layoutNamed(red, L"Twin Frigate");
  hull_list* frigate = layoutNamed(red, L"Frigate");
  hull_list* outpost = layoutNamed(red, L"Outpost");
  ASSERT_TRUE(twin != nullptr && frigate != nullptr && outpost != nullptr);
  objHabitation* home = homeworldOf(red);
  const vector3df away = deepSpaceBeside(systemOf(home));
  AngelScript::asIScriptFunction* isAdrift = module->GetFunctionByDecl("bool isAdrift(Object@)");
  ASSERT_NE(isAdrift, nullptr);

  struct Case {
    const char* what;
    hull_list* layout;
    int enginesDestroyed;  // the first so many of its engines
    bool adrift;
  };
  const Case cases[] = {
      {"a frigate with its engine", frigate, 0, false},
      {"a frigate with its engine destroyed", frigate, 1, true},
      {"a ship with one of its two engines destroyed", twin, 1, false},
      {"a ship with both its engines destroyed", twin, 2, true},
      {"a station built without engines", outpost, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    objHulled* ship = makeShipInDeepSpace(red, c.layout, away);
    ASSERT_NE(ship, nullptr);
    int destroyed = 0;
    for (uint32_t i = 0; i < ship->getSubSystemCount() && destroyed < c.enginesDestroyed; ++i) {
      SysRef* part = ship->getSubSystem(static_cast<int>(i));
      if (part != nullptr && part->system != nullptr && part->system->def->hasTag(L"Engine")) {
        part->state = SS_Destroyed;
        ++destroyed;
      }
    }
    ASSERT_EQ(destroyed, c.enginesDestroyed);
    context = createScriptContext(serverScriptEngine);
    ASSERT_EQ(context->Prepare(isAdrift), AngelScript::asSUCCESS);
    context->SetArgObject(0, ship);
    ASSERT_EQ(context->Execute(), AngelScript::asEXECUTION_FINISHED);
    EXPECT_EQ(context->GetReturnByte() != 0, c.adrift);
    context->Release();
    ship->destroyNow(true);
  }
  expectCleanLog();
}

// The councils at the lowest and the highest skill: each grows, builds its
// first warships and researches, and takes its time over its decisions as
// its skill says (a research decision every 14.5 game seconds at skill 0,
// every 7 at skill 5).
class EmpireAISkillTest : public EmpireAILateGameTest, public ::testing::WithParamInterface<float> {};

TEST_P(EmpireAISkillTest, CouncilsPlayAtTheirSkill) {
  const float skill = GetParam();
  setGameSetting(L"AI_DIFFICULTY", skill);
  ASSERT_TRUE(start());
  constexpr double kSeconds = 400.0;
  playLogged(kSeconds);
  stopThreads();
  const double pace = 1.0 + 0.15 * (3.0 - skill);
  for (empire* emp : ais_) {
    SCOPED_TRACE("empire " + std::to_string(emp->ID));
    EXPECT_EQ(emp->getSetting(L"Difficulty"), skill);
    EXPECT_GE(GameWatch::planetsOf(emp).size(), 2u) << "it started with one";
    size_t warships = 0;
    for (generic_object* object : aigame::GameWatch::objectsOf(emp))
      if (auto* ship = dynamic_cast<objHulled*>(object))
        warships += ship->getHull() != nullptr && ship->getHull()->hasSystemWithTag(L"Weapon");
    EXPECT_GE(warships, 1u);
    const double decisions = councilValue(emp, "turns");
    const double due = councilValue(emp, "running") / (10.0 * pace);
    EXPECT_GE(decisions, 0.8 * due);
    EXPECT_LE(decisions, due + 1.0);
  }
  expectCleanLog();
}

INSTANTIATE_TEST_SUITE_P(LowestAndHighest, EmpireAISkillTest, ::testing::Values(0.0f, 5.0f));

}  // namespace

}  // namespace empire_ai_late_game_test
