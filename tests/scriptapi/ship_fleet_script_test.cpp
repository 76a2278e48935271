// Ships and fleets in scripts: damage to one sub-system, forced activation,
// cease-fire in each engine and over the network, the planet a ship
// circles, spawnShip with the ship module's hook, and fleets: their names
// in the empire's table, a ship's fleet, the refused members, and a fleet
// made and given up again while the ship's system thread ticks it.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/base/config.h"
#include "core/net_encoders.h"
#include "design/effects/effects.h"
#include "design/hull_list.h"
#include "design/subsystems/sub_system.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/empire.h"
#include "net/network_manager.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "scripted_galaxy.h"
#include "support/log_capture.h"
#include "support/sent_messages.h"
#include "universe/movement/mobile_mover.h"
#include "universe/objects/solar_system.h"
#include "universe/objects/star.h"
#include "universe/objects/system_locks.h"
#include "universe/orders/fleet_ai.h"
#include "universe/orders/unit_ai.h"
#include "universe/planets/planet.h"
#include "universe/ships/ship.h"

namespace ship_fleet_script_test {

using namespace AngelScript;

namespace {

// Builds a galaxy of one star system in which Red owns a two-plate layout named "Scout", then
// calls the ship and fleet script bindings through small script modules and checks the game state
// they leave behind. SetUp writes the plate's sub-system file before the scripts of the working
// folder are set up, and the assertion after that call expects the registry to be filled by then.
// ship() places each new ship in the fixture's only system, build() compiles a module in either
// engine, and run() calls a script function with handle arguments and returns its exception text.
// TearDown turns the network flags and send capture off, which some tests turn on, and drops the
// layout's own reference only after the base tear-down.
const char kSubSystemFile[] = "System: Plate\nSize: 10\nDurability: 15\nMass: 5\n";

// Counts the OnActive calls of the sub-systems it is given to.
class CountingEffect : public effect_generic {
 public:
  // Ignores the event and the data and only counts, so a test can tell how many records were
  // activated.
  void OnActive(EffectEvent*, effect_data*) override { ++activations; }
  int activations = 0;
};

class ShipFleetScriptTest : public scriptapitest::ScriptedGalaxyTest {
 protected:
  void SetUp() override {
    ScriptedGalaxyTest::SetUp();
    std::filesystem::create_directories(root_ / "Game Data/Sub Systems");
    std::ofstream(root_ / "Game Data/Sub Systems/plate.txt", std::ios::binary) << kSubSystemFile;
    scriptapitest::setUpScriptsOfWorkingFolder();
    ASSERT_NE(serverScriptEngine, nullptr);
    ASSERT_GT(subSystemDefRegistry.size(), 0u);
    system_ = addSystems(1).front();
    activeEmpire = red;
    layout_desc desc;
    // Both entries use the same plate definition, so every ship with this layout has two
    // sub-system records, at index 0 and 1, which the tests below address by index.
    desc.systems.push_back({subSystemDefRegistry[0].value, 1.0f, 0.0f, 0.0f, -1});
    desc.systems.push_back({subSystemDefRegistry[0].value, 1.0f, 1.0f, 0.0f, -1});
    layout_ = new hull_list(desc, red, true);
    layout_->name = L"Scout";
    layout_->grab();  // the table's reference
    // Registers the layout in Red's hull table under its name, so scripts find it with
    // getShipLayout("Scout").
    NamedVar<hull_list*>::getOrAdd(red->hulls, layout_->name).value = layout_;
  }
  // The network flags are reset here because the network tests set them and nothing else clears
  // them.
  void TearDown() override {
    networkManager->isNetworked = false;
    networkManager->isConnected = false;
    stopCapturingSends();
    activeEmpire = nullptr;
    ScriptedGalaxyTest::TearDown();
    layout_->drop();
    clearSubSystemDefs();
  }

  // The layout may be null, which gives a ship with no sub-systems; the test keeps no reference of
  // its own to the ship.
  objHulled* ship(empire* owner, hull_list* layout, MoveHandler* mover = nullptr) {
    auto* made = new objHulled(owner, layout, mover);
    made->setContainer(system_);
    return made;
  }

  // asGM_ALWAYS_CREATE replaces any earlier module named "test" in that engine, so each call
  // starts from an empty module; on a failed build the log text is attached to the failure and the
  // module is still returned.
  static asIScriptModule* build(asIScriptEngine* engine, const std::string& code) {
    LogCapture log;
    asIScriptModule* module = engine->GetModule("test", asGM_ALWAYS_CREATE);
    module->AddScriptSection("test", code.c_str(), code.size());
    EXPECT_GE(module->Build(), 0) << log.take();
    return module;
  }

  // Runs `function` with the objects as its first handle arguments (each
  // with its own reference) and `amount` as a following float; the
  // exception text, or "" when it finished. `result` gets a float result.
  static std::string run(asIScriptModule* module, const char* function, std::vector<void*> objects,
                         float amount = 0.0f, float* result = nullptr) {
    asIScriptContext* context = createScriptContext(module->GetEngine());
    asIScriptFunction* called = module->GetFunctionByName(function);
    EXPECT_NE(called, nullptr) << function;
    if (called == nullptr)
      return "no function";
    context->Prepare(called);
    // `i` lives outside the loop so that, once the handles are set, it names the first parameter
    // after them.
    asUINT i = 0;
    for (; i < objects.size(); ++i)
      context->SetArgObject(i, objects[i]);
    // The float is set only when the function has a parameter past the handles, so functions that
    // take only handles run too.
    if (i < called->GetParamCount())
      context->SetArgFloat(i, amount);
    const int outcome = context->Execute();
    std::string text;
    // An exception gives its text, any other unfinished outcome gives "result " and the number,
    // and only a finished run writes the float result.
    if (outcome == asEXECUTION_EXCEPTION)
      text = context->GetExceptionString();
    else if (outcome != asEXECUTION_FINISHED)
      text = "result " + std::to_string(outcome);
    else if (result != nullptr)
      *result = context->GetReturnFloat();
    context->Release();
    return text;
  }

  solarSystem* system_ = nullptr;
  hull_list* layout_ = nullptr;
};

// --- damage and activation ---

TEST_F(ShipFleetScriptTest, DamageSystemByTable) {
  // Five wrappers over damageSystem: the ship's own record with a source, the same with a flags
  // argument of 2, a null record, a record of another ship, and a null source.
  asIScriptModule* module = build(serverScriptEngine, R"(
float own(HulledObj@ s, Object@ src, float a) { return s.damageSystem(s.getSubSystem(0), src, a); }
float flagged(HulledObj@ s, Object@ src, float a) { return s.damageSystem(s.getSubSystem(0), src, a, 2); }
float none(HulledObj@ s, Object@ src, float a) { return s.damageSystem(null, src, a); }
float foreign(HulledObj@ s, HulledObj@ other, float a) { return s.damageSystem(other.getSubSystem(0), other, a); }
float nullSource(HulledObj@ s, float a) { return s.damageSystem(s.getSubSystem(0), null, a); }
)");
  objHulled* target = ship(red, layout_);
  objHulled* other = ship(blue, layout_);
  // One row per call: the record's state before it, the damage amount, and the expected exception,
  // return value, hit points and state after it.
  struct Case {
    const char* label;
    const char* function;
    bool otherAsSource;
    float hpBefore;
    uint32_t stateBefore;
    float amount;
    // Expected:
    const char* exception;
    float result, hpAfter;
    uint32_t stateAfter;
  };
  // Read the first row as hit points 10 absorbing 10 of 25, so 15 is returned and the record is
  // destroyed at 0; with flags 2, 4 against 10 is absorbed whole, leaving 6 and still active; a
  // null or foreign record, or a record with nothing left, returns the whole 25 and changes
  // nothing.
  const Case cases[] = {
      {"own source, absorbs 10", "own", false, 10, SS_Active, 25, "", 15, 0, SS_Destroyed},
      {"flags, absorbs all", "flagged", true, 10, SS_Active, 4, "", 0, 6, SS_Active},
      {"null record", "none", false, 10, SS_Active, 25, "", 25, 10, SS_Active},
      {"another ship's record", "foreign", false, 10, SS_Active, 25, "", 25, 10, SS_Active},
      {"nothing left to absorb", "own", false, 0, SS_Destroyed, 25, "", 25, 0, SS_Destroyed},
      {"null source", "nullSource", false, 10, SS_Active, 5, "Null Object@ when damaging an object", 0, 10,
       SS_Active},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The same record is reset before every row, and the other ship's record is set to 10, so any
    // write to the wrong ship shows up.
    SysRef* record = target->getSubSystem(0);
    record->HP = c.hpBefore;
    record->state = c.stateBefore;
    other->getSubSystem(0)->HP = 10;
    // Reference counts are read before the call, so a reference the script or the damage event
    // keeps is caught afterwards.
    const int refsBefore = target->refCount.load();
    const int otherRefsBefore = other->refCount.load();
    // The ship always comes first; the second handle is the other ship when the row asks for it or
    // for "foreign", otherwise the ship itself, and "nullSource" takes no second handle at all.
    std::vector<void*> objects = {target};
    if (std::string(c.function) != "nullSource")
      objects.push_back(c.otherAsSource || std::string(c.function) == "foreign" ? static_cast<generic_object*>(other)
                                                                               : target);
    float result = -1.0f;
    EXPECT_EQ(run(module, c.function, objects, c.amount, &result), c.exception);
    // The result is compared only when the call finished, since an exception leaves it at -1.
    if (*c.exception == '\0') {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(record->HP, c.hpAfter);
    EXPECT_EQ(record->state, c.stateAfter);
    EXPECT_EQ(other->getSubSystem(0)->HP, 10.0f) << "the other ship is never touched";
    EXPECT_EQ(target->refCount.load(), refsBefore) << "the script's and the event's references are given back";
    EXPECT_EQ(other->refCount.load(), otherRefsBefore);
  }
}

TEST_F(ShipFleetScriptTest, ForceActivateRunsOnActiveOnlyForDisabledRecords) {
  asIScriptModule* module = build(serverScriptEngine, "void activate(HulledObj@ s) { s.forceActivate(); }");
  objHulled* target = ship(red, layout_);
  CountingEffect effect;
  // Sets the OnActive bit in the plate definition's effect flags, so that activating a record runs
  // the OnActive of its system's provisions.
  subSystemDefRegistry[0].value->effectFlags |= static_cast<uint16_t>(1u << EH_OnActive);
  for (uint32_t i = 0; i < target->getSubSystemCount(); ++i) {
    effect_data data;
    data.effect = &effect;
    target->getSubSystem(static_cast<int>(i))->system->provisions.push_back(data);
  }
  SysRef* first = target->getSubSystem(0);
  SysRef* second = target->getSubSystem(1);

  // An active record and a destroyed record: nothing is activated, and the destroyed record stays
  // destroyed.
  first->state = SS_Active;
  second->state = SS_Destroyed;
  EXPECT_EQ(run(module, "activate", {target}), "");
  EXPECT_EQ(effect.activations, 0);
  EXPECT_EQ(second->state, SS_Destroyed);

  // Now that the second record is disabled, one call activates it once, and the first, already
  // active, is left alone.
  second->state = SS_Disabled;
  EXPECT_EQ(run(module, "activate", {target}), "");
  EXPECT_EQ(effect.activations, 1);
  EXPECT_EQ(first->state, SS_Active);
  EXPECT_EQ(second->state, SS_Active);

  // The provisions point at the local effect, so they are emptied before it goes out of scope.
  for (uint32_t i = 0; i < target->getSubSystemCount(); ++i)
    target->getSubSystem(static_cast<int>(i))->system->provisions.clear();
}

// --- sub-system reads ---

TEST_F(ShipFleetScriptTest, SubSystemReadsStayInsideTheShip) {
  // A ship without a layout has no records; an index equal to the count gives null; a search from
  // null finds record 1, the only damaged one; a search after record 1 finds none; and a planet
  // structure's record as the start is searched past as if it were null.
  asIScriptModule* module = build(serverScriptEngine, R"(
bool bare(HulledObj@ s) { return s.getSubSystemCount() == 0 && s.getSubSystem(0) is null; }
bool pastTheEnd(HulledObj@ s) { return s.getSubSystem(s.getSubSystemCount()) is null; }
bool firstDamaged(HulledObj@ s) { return s.getDamagedSystem(null) is s.getSubSystem(1); }
bool afterFirst(HulledObj@ s) { return s.getDamagedSystem(s.getSubSystem(1)) is null; }
bool foreignStart(HulledObj@ s, Planet@ p) {
  PlanetStructureList l;
  l.prepare(p);
  const SysRef@ structure = l.getStructureState(0);
  return structure !is null && s.getDamagedSystem(structure) is s.getSubSystem(1);
}
)");
  objHulled* noLayout = ship(red, nullptr);
  objHulled* target = ship(red, layout_);
  // Halving record 1's hit points makes it the only damaged record of the ship.
  target->getSubSystem(1)->HP = 0.5f * target->getSubSystem(1)->HP;
  auto* planet = new objHabitation(red, nullptr);
  planet->setContainer(system_);
  // Gives the planet a structure built from the plate definition, whose state record serves as a
  // starting point that belongs to no ship.
  planet->setStructureSpace(4.0f);
  planet->addStructureFromDef(subSystemDefRegistry[0].value);
  ASSERT_GT(target->getSubSystem(0)->HP, 0.0f) << "the plate has hit points";

  // Returns false when the run did not finish, so an exception fails the expectation instead of
  // reading a stale return value.
  auto check = [&](const char* function, std::vector<void*> objects) {
    asIScriptContext* context = createScriptContext(serverScriptEngine);
    context->Prepare(module->GetFunctionByName(function));
    for (asUINT i = 0; i < objects.size(); ++i)
      context->SetArgObject(i, objects[i]);
    const bool finished = context->Execute() == asEXECUTION_FINISHED;
    const bool value = finished && context->GetReturnByte() != 0;
    context->Release();
    return value;
  };
  EXPECT_TRUE(check("bare", {noLayout}));
  EXPECT_TRUE(check("pastTheEnd", {target}));
  EXPECT_TRUE(check("firstDamaged", {target}));
  EXPECT_TRUE(check("afterFirst", {target}));
  EXPECT_TRUE(check("foreignStart", {target, planet}));
}

// --- cease-fire ---

TEST_F(ShipFleetScriptTest, CeaseFireInEachEngineAndOverTheNetwork) {
  const char* code = "void hold(HulledObj@ s) { s.ceaseFire(); }";
  asIScriptModule* server = build(serverScriptEngine, code);
  asIScriptModule* client = build(clientScriptEngine, code);
  objHulled* own = ship(red, layout_);
  objHulled* foreign = ship(blue, layout_);
  objHulled* target = ship(blue, layout_);
  // One effector state for each ship (the plate carries no weapon), which
  // holds `at`.
  for (objHulled* s : {own, foreign}) {
    s->effectorStates = new objHulled::EffectorState[1];
    s->effectorStateCount = 1;
    s->effectorStates[0].system = s->getSubSystem(0);
  }
  // Only empty target slots are filled, each with its own reference, so a ship that still holds a
  // target is not grabbed a second time.
  auto aim = [&](objHulled* at) {
    for (objHulled* s : {own, foreign}) {
      if (s->effectorStates[0].target == nullptr) {
        at->grab();
        s->effectorStates[0].target = at;
      }
    }
  };
  auto targets = [](objHulled* s) { return s->effectorStates[0].target != nullptr ? 1 : 0; };
  aim(target);
  // The server engine clears the target even of a ship that is not the active empire's.
  EXPECT_EQ(run(server, "hold", {foreign}), "");
  EXPECT_EQ(targets(foreign), 0) << "the server engine clears any ship";

  // Refills only the slot the server just cleared; the own ship still holds its first target.
  aim(target);
  EXPECT_EQ(run(client, "hold", {foreign}), "");
  EXPECT_EQ(run(client, "hold", {own}), "");
  // Red is the active empire, so the client engine leaves the blue ship's target and clears only
  // the red one's.
  EXPECT_GT(targets(foreign), 0) << "only the active empire's ships";
  EXPECT_EQ(targets(own), 0);
}

TEST_F(ShipFleetScriptTest, CeaseFireOfANetworkClientAsksForOwnShipsOnly) {
  asIScriptModule* client = build(clientScriptEngine, "void hold(HulledObj@ s) { s.ceaseFire(); }");
  objHulled* own = ship(red, layout_);
  objHulled* foreign = ship(blue, layout_);
  // A held target, which the request leaves to the server.
  own->effectorStates = new objHulled::EffectorState[1];
  own->effectorStateCount = 1;
  own->effectorStates[0].system = own->getSubSystem(0);
  foreign->grab();
  own->effectorStates[0].target = foreign;
  // Outgoing messages are recorded into `sent`, and the two flags make the client engine take its
  // network path instead of clearing targets itself.
  std::vector<SentMessage> sent;
  captureSends(sent);
  networkManager->isNetworked = true;
  networkManager->isConnected = true;

  EXPECT_EQ(run(client, "hold", {foreign}), "");
  EXPECT_TRUE(sent.empty()) << "nothing for another empire's ship";
  EXPECT_EQ(run(client, "hold", {own}), "");
  ASSERT_EQ(sent.size(), 1u);
  // The expected request is written the same way the client writes it, two leading bytes and then
  // the ship's network reference, and must match byte for byte on channel 0, reliable and ordered.
  RakNet::BitStream expected;
  expected.Write(static_cast<uint8_t>(0x8B));
  expected.Write(static_cast<uint8_t>(4));
  writeNetObjectRef(expected, own);
  const uint8_t* bytes = expected.GetData();
  EXPECT_EQ(sent[0].bytes, std::vector<uint8_t>(bytes, bytes + expected.GetNumberOfBytesUsed()));
  EXPECT_EQ(sent[0].channel, 0);
  EXPECT_EQ(sent[0].reliability, RakNet::RELIABLE_ORDERED);
  EXPECT_EQ(own->effectorStates[0].target, foreign) << "nothing is cleared here";
}

// --- orbit and spawning ---

TEST_F(ShipFleetScriptTest, InOrbitAroundGivesOnlyAPlanet) {
  asIScriptModule* module = build(serverScriptEngine, R"(
bool around(HulledObj@ s, Object@ body) {
  Planet@ p = s.inOrbitAround();
  return body is null ? p is null : p is body;
}
)");
  // A star and a planet in the same system give one orbit body that is no planet and one that is.
  auto* star = new objStar(system_, nullptr);
  star->setContainer(system_);
  auto* planet = new objHabitation(red, nullptr);
  planet->setContainer(system_);
  // The ship gets a MobileMover so it can be parked in an orbit around either body.
  objHulled* target = ship(red, layout_, new MobileMover());
  MobileMover* mover = MobileMover::of(target);

  // A null `expected` asks for a null result; any other object must be the very planet returned.
  auto check = [&](generic_object* expected) {
    asIScriptContext* context = createScriptContext(serverScriptEngine);
    context->Prepare(module->GetFunctionByName("around"));
    context->SetArgObject(0, target);
    context->SetArgObject(1, expected);
    const bool value = context->Execute() == asEXECUTION_FINISHED && context->GetReturnByte() != 0;
    context->Release();
    return value;
  };
  mover->orbitAround(*target, star);
  ASSERT_EQ(mover->getParkedOrbitBody(), star);
  EXPECT_TRUE(check(nullptr)) << "a star is no planet";
  mover->orbitAround(*target, planet);
  ASSERT_EQ(mover->getParkedOrbitBody(), planet);
  // The planet's count is read before the call, so a reference the returned handle kept would show
  // after it.
  const int planetRefs = planet->refCount.load();
  EXPECT_TRUE(check(planet));
  EXPECT_EQ(planet->refCount.load(), planetRefs) << "the returned handle's reference is given back";
}

TEST_F(ShipFleetScriptTest, SpawnShipRunsTheShipHook) {
  // The ship module counts its onCreate calls in its only global, which is why global index 0 is
  // read below.
  const char kShipModule[] = "int created = 0;\nvoid onCreate(HulledObj@ s, Object@ place) { ++created; }\n";
  asIScriptModule* shipModule = serverScriptEngine->GetModule("ship", asGM_ALWAYS_CREATE);
  shipModule->AddScriptSection("ship", kShipModule, sizeof kShipModule - 1);
  ASSERT_GE(shipModule->Build(), 0);
  // The hooks are bound only after the ship module is built, so onCreate is there to be found.
  bindShipScriptHooks();
  asIScriptModule* module = build(serverScriptEngine, R"(
HulledObj@ spawned;
void spawnNowhere(Empire@ e) { @spawned = spawnShip(e, e.getShipLayout("Scout"), null, vector(0, 0, 0)); }
void spawnIn(Empire@ e, System@ sys) { @spawned = spawnShip(e, e.getShipLayout("Scout"), sys, vector(3, 0, 0)); }
)");
  auto* created = static_cast<int*>(shipModule->GetAddressOfGlobalVar(0));
  auto spawned = [&] {
    // Reads the handle the script stored in `spawned`, null when spawnShip gave nothing.
    return *static_cast<objHulled**>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("spawned")));
  };
  // A null system gives no ship and does not run the hook.
  EXPECT_EQ(run(module, "spawnNowhere", {red}), "");
  EXPECT_EQ(spawned(), nullptr);
  EXPECT_EQ(*created, 0);

  // In a system the ship is placed there with the Scout layout, named "Scout " and a number, and
  // the hook runs once.
  EXPECT_EQ(run(module, "spawnIn", {red, system_}), "");
  objHulled* made = spawned();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->containingSystem(), system_);
  EXPECT_EQ(made->getHull(), layout_);
  const std::string name = irr::core::stringc(made->name).c_str();
  EXPECT_EQ(name.rfind("Scout ", 0), 0u) << name;
  EXPECT_GT(name.size(), 6u) << "a number follows";
  EXPECT_EQ(*created, 1);
  module->Discard();
}

// --- fleets ---

TEST_F(ShipFleetScriptTest, FleetNamesRenamingAndAShipsFleet) {
  // Module-level handles keep the fleets between calls, so each step below works on the fleets the
  // earlier steps made.
  asIScriptModule* module = build(serverScriptEngine, R"(
Fleet@ first;
Fleet@ second;
bool refused;
void make(Empire@ e, Object@ a, Object@ b) { @first = e.createFleet(a); @second = e.createFleet(b); }
void refuse(Empire@ e, Object@ foreign, Object@ planet) {
  refused = e.createFleet(foreign) is null && e.createFleet(planet) is null;
}
void rename(Empire@ e, const string &in name) { first.setName(name); }
bool fleetOf(HulledObj@ s, HulledObj@ loose) { return s.getFleet() is first && loose.getFleet() is null; }
void addSelf(Empire@ e) { first.addMember(first.getCommander()); }
void addCommander(Empire@ e) { first.addMember(second.getCommander()); }
void giveUp(Empire@ e) { first.giveUpCommand(); second.giveUpCommand(); }
void again(Empire@ e, Object@ a) { @first = e.createFleet(a); }
)");
  objHulled* a = ship(red, layout_);
  objHulled* b = ship(red, layout_);
  objHulled* loose = ship(red, layout_);
  objHulled* foreign = ship(blue, layout_);
  auto* planet = new objHabitation(red, nullptr);
  planet->setContainer(system_);
  // Lists the names in Red's fleet table in the order the table holds them.
  auto names = [&] {
    std::vector<std::string> listed;
    for (irr::u32 i = 0; i < red->fleets.size(); ++i)
      listed.push_back(irr::core::stringc(red->fleets[i].name).c_str());
    return listed;
  };
  // A ship in a fleet has a FleetAI as its AI; any other AI reads as "none".
  auto fleetName = [](objHulled* s) {
    auto* fleet = dynamic_cast<FleetAI*>(s->ai);
    return fleet != nullptr ? std::string(irr::core::stringc(fleet->getName()).c_str()) : std::string("none");
  };

  // Another empire's ship and a planet both give null, and no name enters the table.
  EXPECT_EQ(run(module, "refuse", {red, foreign, planet}), "");
  EXPECT_TRUE(*static_cast<bool*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("refused"))));
  EXPECT_TRUE(names().empty());

  // New fleets are numbered in the order they are made, and the commander is flagged as in a
  // fleet.
  EXPECT_EQ(run(module, "make", {red, a, b}), "");
  EXPECT_EQ(fleetName(a), "Fleet 1");
  EXPECT_EQ(fleetName(b), "Fleet 2");
  EXPECT_TRUE(a->hasFlag(FLAG_IN_FLEET));

  auto* setName = module->GetFunctionByName("rename");
  // The string is passed by address, and the test's reference is let go only after the context is
  // released.
  auto renameTo = [&](const char* name) {
    asIScriptContext* context = createScriptContext(serverScriptEngine);
    context->Prepare(setName);
    context->SetArgObject(0, red);
    auto* text = new ScriptString(irr::core::stringw(name));
    context->SetArgAddress(1, text);
    EXPECT_EQ(context->Execute(), asEXECUTION_FINISHED);
    context->Release();
    text->release();
  };
  renameTo("Home");
  EXPECT_EQ(names(), (std::vector<std::string>{"Fleet 2", "Home"}));
  EXPECT_EQ(fleetName(a), "Home");
  // Renaming to the name it already has leaves one entry, not two.
  renameTo("Home");
  EXPECT_EQ(names(), (std::vector<std::string>{"Fleet 2", "Home"})) << "renaming to the current name keeps it";

  asIScriptContext* context = createScriptContext(serverScriptEngine);
  context->Prepare(module->GetFunctionByName("fleetOf"));
  context->SetArgObject(0, a);
  context->SetArgObject(1, loose);
  ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
  EXPECT_NE(context->GetReturnByte(), 0);
  context->Release();

  {
    // Both refused additions only log an error; the script runs on without an exception.
    LogCapture log;
    EXPECT_EQ(run(module, "addSelf", {red}), "");
    EXPECT_NE(log.take().find("Error: Fleet attempted to add itself as member\n"), std::string::npos);
    EXPECT_EQ(run(module, "addCommander", {red}), "");
    EXPECT_NE(log.take().find("Error: Fleet attempted to add another fleet as a member\n"), std::string::npos);
  }

  // Giving up command empties the table and hands the ship back a UnitAI.
  EXPECT_EQ(run(module, "giveUp", {red}), "");
  EXPECT_TRUE(names().empty());
  EXPECT_NE(dynamic_cast<UnitAI*>(a->ai), nullptr);
  EXPECT_EQ(run(module, "again", {red, a}), "");
  // The number does not restart when the table empties, so the third fleet made is "Fleet 3".
  EXPECT_EQ(fleetName(a), "Fleet 3") << "the number keeps counting";
  module->Discard();
}

TEST_F(ShipFleetScriptTest, ANetworkClientMakesNoFleet) {
  // On a connected network client createFleet gives null, and the ship keeps its AI and the table
  // stays empty.
  asIScriptModule* module = build(clientScriptEngine, "bool make(Empire@ e, Object@ o) { return e.createFleet(o) is null; }");
  objHulled* a = ship(red, layout_);
  networkManager->isNetworked = true;
  networkManager->isConnected = true;
  asIScriptContext* context = createScriptContext(clientScriptEngine);
  context->Prepare(module->GetFunctionByName("make"));
  context->SetArgObject(0, red);
  context->SetArgObject(1, a);
  ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
  EXPECT_NE(context->GetReturnByte(), 0);
  context->Release();
  EXPECT_NE(dynamic_cast<UnitAI*>(a->ai), nullptr);
  EXPECT_EQ(red->fleets.size(), 0u);
}

// A script on this thread makes a fleet of a ship and gives its command up,
// again and again, while another thread ticks the ship's AI under its
// system's lock as the galaxy thread does: the AI is only ever replaced
// under that lock.
TEST_F(ShipFleetScriptTest, FleetsMadeAndGivenUpWhileTheSystemTicks) {
  asIScriptModule* module = build(serverScriptEngine, R"(
void round(Empire@ e, Object@ o) {
  Fleet@ f = e.createFleet(o);
  if (f !is null)
    f.giveUpCommand();
}
)");
  objHulled* commander = ship(red, layout_, new MobileMover());
  // singleThreaded is cleared while the two threads run and restored after the join.
  const bool wasSingleThreaded = singleThreaded;
  singleThreaded = false;
  std::atomic<bool> done{false};
  std::atomic<int> ticks{0};
  // The AI pointer is read and ticked only while the system is locked, so a script that replaces
  // it under the same lock cannot swap it mid-tick.
  std::thread galaxy([&] {
    while (!done.load()) {
      lockSolarSystem(system_);
      if (ObjectAI* ai = commander->ai)
        ai->tick();
      unlockSolarSystem(system_);
      ticks.fetch_add(1);
    }
    // The thread frees its own thread locals before it ends.
    freeThreadLocals();
  });
  // At least kRounds rounds, and on until the other thread has ticked while
  // they ran (on a busy machine it may not be scheduled for a while).
  constexpr int kRounds = 1000;
  for (int i = 0; i < kRounds || ticks.load() < 2; ++i)
    ASSERT_EQ(run(module, "round", {red, commander}), "") << "round " << i;
  // The ticking thread is joined before singleThreaded is restored and before the end state is
  // checked.
  done = true;
  galaxy.join();
  singleThreaded = wasSingleThreaded;
  EXPECT_GT(ticks.load(), 0);
  // Each round gives its command up again, so the last round leaves a UnitAI and no fleet in the
  // table.
  EXPECT_NE(dynamic_cast<UnitAI*>(commander->ai), nullptr);
  EXPECT_EQ(red->fleets.size(), 0u);
  module->Discard();
}

}  // namespace

}  // namespace ship_fleet_script_test
