// Orders in scripts: OrderList's preparation, queue reads and give natives
// with the queue placement each makes, the standing orders of a layout, the
// fleet natives, the system lock a prepared list holds; one order given to
// the selection (giveOrderToSelection) and the console's give_order.
#include "scriptapi/order_list.h"

#include <angelscript.h>
#include <gtest/gtest.h>
#include <irrlicht.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/base/console.h"
#include "app/base/engine.h"
#include "app/base/event_handler.h"
#include "app/base/startup.h"
#include "app/console_commands.h"
#include "core/common_strings.h"
#include "core/threads.h"
#include "design/hull_list.h"
#include "empire/empire.h"
#include "gfx/graphics_object.h"
#include "script/script_engine.h"
#include "scripted_galaxy.h"
#include "scriptapi/order_selection.h"
#include "support/log_capture.h"
#include "support/null_device.h"
#include "ui/selection.h"
#include "universe/objects/solar_system.h"
#include "universe/objects/system_locks.h"
#include "universe/orders/fleet_ai.h"
#include "universe/orders/movement_orders.h"
#include "universe/orders/repeat_orders.h"
#include "universe/orders/unit_ai.h"
#include "universe/ships/ship.h"

namespace order_list_test {

using namespace AngelScript;
using irr::core::stringw;

namespace {

// Tests the order natives in a scripted galaxy of two systems, the first with radius 200, with red
// as the active empire. Scripts built into module "test" get one or two objects through run(),
// which returns the exception text, and the tests then read each queue with typesOf. Case tables
// cover preparation errors, goto stop distances, where each give native places an order among
// queued moves and standing orders, a layout's standing orders and fleets. Other tests call
// giveOrderToSelection directly, alone, against a thread that changes the selection and at the
// moment its lock is let go, and run the console's give_order. kOre is passed by address to
// createAutomationOrder, so it lives for the whole run.
const stringw kOre = L"Ore";

// Used only on objects made by ship(), whose AI the tests treat as a UnitAI with an orders list.
UnitAI& queueOf(generic_object* object) { return *dynamic_cast<UnitAI*>(object->ai); }

// Reads through the ObjectAI interface, so it also works once a fleet AI replaces the unit's;
// types come front to back.
std::vector<int> typesOf(generic_object* object) {
  std::vector<int> types;
  const ObjectAI* ai = object->ai;
  for (uint32_t i = 0; i < ai->getOrderCount(); ++i)
    types.push_back(ai->getOrder(i)->getType());
  return types;
}

// An AI without a queue of its own: its object cannot lead a fleet.
class QueuelessAI : public ObjectAI {
 public:
  // Each order handed to this AI is deleted at once, so its object never has anything queued.
  void addOrder(Order* order, bool) override { delete order; }
  void insertBeforeAutomation(Order* order) override { delete order; }
  void appendOrder(Order* order) override { delete order; }
  void clearOrders(bool) override {}
  bool hasOrderOfType(int) const override { return false; }
  bool hasOrder(const Order*) const override { return false; }
  void removeOrder(Order*) override {}
  uint32_t getOrderCount() const override { return 0; }
  Order* getOrder(uint32_t) const override { return nullptr; }
  void tick() override {}
  float getTargetWeight(generic_object*) override { return 1.0f; }
  bool orbitTargets(generic_object*) override { return false; }
};

// A graphics object made by the test, for the selection.
class TestGraphics : public graphicsObject {
 public:
  using graphicsObject::graphicsObject;
};

class OrderListTest : public scriptapitest::ScriptedGalaxyTest {
 protected:
  void SetUp() override {
    ScriptedGalaxyTest::SetUp();
    scriptapitest::setUpScriptsOfWorkingFolder();
    ASSERT_NE(serverScriptEngine, nullptr);
    systems_ = addSystems(2);
    system_ = systems_[0];
    // The standard goto distance to this system is derived from this radius: 0.9 x 200 = 180.
    system_->radius = 200.0f;
    activeEmpire = red;
    shiftKeyDown = false;
  }
  void TearDown() override {
    // The selection and the recording, shift and empire globals are reset before the galaxy goes,
    // so no test passes them on to the next.
    setSelection(nullptr);
    repeatRecording = nullptr;
    shiftKeyDown = false;
    activeEmpire = nullptr;
    ScriptedGalaxyTest::TearDown();
  }

  // Ships have radius 3 and sit in the first system unless another system is given.
  objHulled* ship(empire* owner, hull_list* layout = nullptr, solarSystem* where = nullptr) {
    auto* made = new objHulled(owner, layout, nullptr);
    made->radius = 3.0f;
    made->setContainer(where != nullptr ? where : system_);
    return made;
  }

  static asIScriptModule* build(const std::string& code) {
    LogCapture log;
    // asGM_ALWAYS_CREATE replaces module "test" on each build; the captured log is shown only if
    // the build fails.
    asIScriptModule* module = serverScriptEngine->GetModule("test", asGM_ALWAYS_CREATE);
    module->AddScriptSection("test", code.c_str(), code.size());
    EXPECT_GE(module->Build(), 0) << log.take();
    return module;
  }

  // Runs `function(Object@, Object@)` with the objects (each handle given
  // its own reference): the exception text, or "" when it finished.
  static std::string run(asIScriptModule* module, const char* function, generic_object* a,
                         generic_object* b = nullptr) {
    asIScriptContext* context = createScriptContext(serverScriptEngine);
    context->Prepare(module->GetFunctionByName(function));
    // A function with fewer parameters gets fewer arguments; a null object is passed as a null
    // handle.
    for (asUINT i = 0; i < context->GetFunction()->GetParamCount() && i < 2; ++i) {
      generic_object* object = i == 0 ? a : b;
      context->SetArgObject(i, object);
    }
    const int result = context->Execute();
    std::string outcome;
    if (result == asEXECUTION_EXCEPTION)
      outcome = context->GetExceptionString();
    else if (result != asEXECUTION_FINISHED)
      outcome = "result " + std::to_string(result);
    context->Release();
    return outcome;
  }

  std::vector<galaxytest::CountingSystem*> systems_;
  solarSystem* system_ = nullptr;
};

TEST_F(OrderListTest, PreparingByTable) {
  asIScriptModule* module = build(R"(
bool ok;
void newCount(Object@ o, Object@ p) { OrderList l; l.getOrderCount(); }
void newOrder(Object@ o, Object@ p) { OrderList l; l.getOrder(0); }
void prepareNull(Object@ o, Object@ p) { OrderList l; ok = l.prepare(null); }
void withoutAI(Object@ o, Object@ p) { OrderList l; ok = l.prepare(o); l.getOrderCount(); }
void twice(Object@ o, Object@ p) { OrderList l; ok = l.prepare(o) && l.prepare(o); }
void nullAttack(Object@ o, Object@ p) { OrderList l; l.giveAttackOrder(null, false); }
void pastEnd(Object@ o, Object@ p) { OrderList l; l.prepare(o); l.getOrder(l.getOrderCount()); }
)");
  generic_object* plain = new TestObject(red);
  plain->setContainer(system_);
  objHulled* unit = ship(red);
  // Taken once, before any case, so every case must give back each reference it took.
  const int unitRefs = unit->refCount.load();
  const struct {
    const char* function;
    generic_object* object;
    const char* exception;
    bool ok;
  } cases[] = {
      {"newCount", nullptr, "OrderList needs to be prepare()d with a valid object first", false},
      {"newOrder", nullptr, "OrderList needs to be prepare()d with an object first", false},
      {"prepareNull", nullptr, "", false},
      {"withoutAI", plain, "OrderList needs to be prepare()d with a valid object first", false},
      {"twice", unit, "", true},
      {"nullAttack", nullptr, "Null Object@ when giving attack order", false},
      {"pastEnd", unit, "Out-of-bounds index when accessing order list", false},
  };
  bool& ok = *static_cast<bool*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("ok")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    // ok starts as the opposite of the expected value, so a case that never assigns it fails the
    // check.
    ok = !c.ok;
    EXPECT_EQ(run(module, c.function, c.object), c.exception);
    // Only cases that finished assign ok; those that threw are checked by their message alone.
    if (c.exception[0] == '\0') {
      EXPECT_EQ(ok, c.ok);
    }
    // Every reference the list took is given back with it.
    EXPECT_EQ(unit->refCount.load(), unitRefs);
    EXPECT_TRUE(unit->ai->getOrderCount() == 0);
    // Even after an exception, no order is queued and no system lock is left held.
    EXPECT_EQ(heldSolarSystem(), nullptr);
  }
}

TEST_F(OrderListTest, GotoStopDistances) {
  asIScriptModule* module = build(R"(
void standard(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.giveGotoOrder(t, false); }
void fifty(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.giveGotoOrder(t, false, 50); }
)");
  objHulled* unit = ship(red);
  objHulled* other = ship(blue);
  other->radius = 7.0f;
  // Without a distance, the system target gives 0.9 of its radius (180) and the ship target its
  // own radius, 7; a given distance of 50 is used for both.
  const struct {
    const char* function;
    generic_object* target;
    float distance;
  } cases[] = {
      {"standard", system_, 180.0f},  // 0.9 x 200
      {"standard", other, 7.0f},
      {"fifty", other, 50.0f},
      {"fifty", system_, 50.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.distance));
    ASSERT_EQ(run(module, c.function, unit, c.target), "");
    // The same unit is used in every case, so a non-appending goto must replace the earlier goto,
    // leaving one order.
    ASSERT_EQ(unit->ai->getOrderCount(), 1u);
    auto* order = dynamic_cast<goto_order*>(unit->ai->getOrder(0));
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->target, c.target);
    EXPECT_FLOAT_EQ(order->distance, c.distance);
  }
}

TEST_F(OrderListTest, QueuePlacementByTable) {
  asIScriptModule* module = build(R"(
void moveFront(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.giveMoveOrder(vector(1, 2, 3), false); }
void moveBack(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.giveMoveOrder(vector(1, 2, 3), true); }
void collect(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.giveOrder("Collect", "Ore", null, false); }
void nothing(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.giveOrder("Nothing", null, null, false); }
void dropFront(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.clearOrder(); }
void dropPlain(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.clearOrders(false); }
bool readOk;
void readBack(Object@ o, Object@ t) {
  OrderList l; l.prepare(o);
  readOk = l.getOrderCount() == 2 && l.getOrder(0).getType() == OrdT_Collect && l.getOrder(0).isAutomation()
      && !l.getOrder(1).isAutomation() && l.getOrder(1).getName() == "Moving";
}
)");
  const vector3df far(500, 0, 0);
  auto move = [&] { return new move_order(far, 1.0f); };
  auto standing = [] { return createAutomationOrder(L"Collect", &kOre, nullptr); };
  // Traced: a front move replaces queued moves, while an appended one goes behind them; a front
  // move keeps a standing order but puts it behind itself; Collect is queued ahead of the moves;
  // "Nothing" queues nothing; clearOrders(false) removes the moves but keeps the standing Collect.
  const struct {
    const char* function;
    int queued;  // move orders queued first
    bool standingFirst;
    std::vector<int> after;
  } cases[] = {
      {"moveFront", 3, false, {OrdT_Move}},
      {"moveBack", 3, false, {OrdT_Move, OrdT_Move, OrdT_Move, OrdT_Move}},
      {"moveFront", 1, true, {OrdT_Move, OrdT_Collect}},  // the standing order stays behind
      {"collect", 1, false, {OrdT_Collect, OrdT_Move}},
      {"nothing", 1, false, {OrdT_Move}},
      {"dropPlain", 2, true, {OrdT_Collect}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    // A fresh ship for each case, so no queue carries over.
    objHulled* unit = ship(red);
    if (c.standingFirst)
      queueOf(unit).appendOrder(standing());
    for (int i = 0; i < c.queued; ++i)
      queueOf(unit).appendOrder(move());
    ASSERT_EQ(run(module, c.function, unit), "");
    EXPECT_EQ(typesOf(unit), c.after);
    if (std::string(c.function) == "moveBack") {
      EXPECT_EQ(queueOf(unit).orders.back()->getDestination(), vector3df(1, 2, 3));
    }
  }
  // The front order of goto, move is the goto: clearOrder removes it.
  objHulled* unit = ship(red);
  queueOf(unit).appendOrder(new goto_order(system_, true, 1.0f));
  queueOf(unit).appendOrder(move());
  ASSERT_EQ(run(module, "dropFront", unit), "");
  EXPECT_EQ(typesOf(unit), std::vector<int>{OrdT_Move});
  // The order handles read back what the give natives queued.
  queueOf(unit).addOrder(standing(), false);
  EXPECT_EQ(run(module, "readBack", unit), "");
}

TEST_F(OrderListTest, RefreshAutomationPutsTheLayoutsStandingOrdersFirst) {
  auto* layout = new hull_list(stringw(L"Hauler"), red);
  // The layout is registered in red's hull list under its own name before the ship is made with
  // it.
  NamedVar<hull_list*>::getOrAdd(red->hulls, layout->name).value = layout;
  const stringw* collect = internCommonString(L"Collect");
  const stringw* defend = internCommonString(L"Defend");
  layout->orders.push_back({defend, nullptr, nullptr});
  layout->orders.push_back({collect, internCommonString(L"Ore"), nullptr});
  // The blank third entry gives no order, so refreshAutomation queues Defend and Collect in layout
  // order, ahead of the move already queued.
  layout->orders.push_back({nullptr, nullptr, nullptr});  // a blank entry gives nothing
  objHulled* unit = ship(red, layout);
  queueOf(unit).appendOrder(new move_order(vector3df(9, 0, 0), 1.0f));
  asIScriptModule* module = build(R"(
void refresh(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.refreshAutomation(); }
)");
  ASSERT_EQ(run(module, "refresh", unit), "");
  EXPECT_EQ(typesOf(unit), (std::vector<int>{OrdT_Defend, OrdT_Collect, OrdT_Move}));
}

TEST_F(OrderListTest, FleetsThroughTheList) {
  asIScriptModule* module = build(R"(
uint size;
string name;
bool joined;
bool commands;
void make(Object@ o, Object@ t) {
  OrderList l; l.prepare(o); l.makeFleet(); size = l.getFleetSize(); name = l.getFleetName();
  commands = l.isFleetCommander() && l.isInFleet();
}
void join(Object@ o, Object@ t) { OrderList l; l.prepare(o); joined = l.joinFleet(t); }
void joinNull(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.joinFleet(null); }
void leave(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.leaveFleet(); }
void makeOnly(Object@ o, Object@ t) { OrderList l; l.prepare(o); l.makeFleet(); }
void forfeit(Object@ o, Object@ t) {
  OrderList l; l.prepare(o); l.forfeitFleetCommand();
  commands = l.isFleetCommander() || l.isInFleet() || l.getFleetSize() != 0 || l.getFleetName() !is null;
}
)");
  auto global = [&](const char* name) {
    return module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName(name));
  };
  // These refer to the module's globals, so each is read after the run that set it.
  uint32_t& size = *static_cast<uint32_t*>(global("size"));
  bool& joined = *static_cast<bool*>(global("joined"));
  bool& commands = *static_cast<bool*>(global("commands"));
  objHulled* lead = ship(red);
  objHulled* member = ship(red);
  objHulled* loner = ship(red);

  ASSERT_EQ(run(module, "make", lead), "");
  // makeFleet replaces the lead's AI with a FleetAI.
  auto* fleet = dynamic_cast<FleetAI*>(lead->ai);
  ASSERT_NE(fleet, nullptr);
  // getFleetSize counts the commander: a fleet with no member gives 1, while getMemberCount counts
  // only joined ships.
  EXPECT_EQ(size, 1u);
  EXPECT_TRUE(commands);
  EXPECT_EQ(irr::core::stringc(static_cast<ScriptString*>(global("name"))->toStringw()).c_str(),
            std::string(irr::core::stringc(fleet->getName()).c_str()));
  // A commander stays the commander of the same fleet.
  ASSERT_EQ(run(module, "make", lead), "");
  EXPECT_EQ(lead->ai, fleet);

  // Joining a fleet; joining an object that commands none is refused.
  ASSERT_EQ(run(module, "join", member, lead), "");
  EXPECT_TRUE(joined);
  EXPECT_EQ(fleet->getMemberCount(), 1u);
  // The loner commands no fleet, so joinFleet returns false.
  ASSERT_EQ(run(module, "join", member, loner), "");
  EXPECT_FALSE(joined);
  EXPECT_EQ(run(module, "joinNull", member), "Null Object@ when adding to a fleet");

  // A member that makes a fleet of its own leaves the first one.
  ASSERT_EQ(run(module, "make", member), "");
  EXPECT_EQ(size, 1u);
  // The member's new fleet has size 1, and the first fleet drops to 0 members.
  EXPECT_EQ(fleet->getMemberCount(), 0u);
  EXPECT_NE(member->ai, fleet);

  // Leaving and giving up command.
  ASSERT_EQ(run(module, "join", loner, lead), "");
  ASSERT_EQ(run(module, "leave", loner), "");
  EXPECT_EQ(fleet->getMemberCount(), 0u);
  EXPECT_EQ(run(module, "forfeit", member), "");
  EXPECT_FALSE(commands);
  // After giving up command, every fleet query gives false, 0 or null, and the AI is a UnitAI
  // again.
  EXPECT_NE(dynamic_cast<UnitAI*>(member->ai), nullptr);

  // Only an object with a unit's queue may lead a fleet.
  generic_object* station = new TestObject(red);
  station->setContainer(system_);
  auto* ai = new QueuelessAI;
  station->setAI(ai);
  // The test's own reference is given back; the station's hold keeps the AI alive for the final
  // check.
  ai->release();
  EXPECT_EQ(run(module, "makeOnly", station), "Object may not be a fleet commander");
  // The refused makeFleet leaves the station's AI in place.
  EXPECT_EQ(station->ai, ai);
}

// Whether another thread could take `system`'s lock at this moment.
bool lockableElsewhere(solarSystem* system) {
  bool taken = false;
  std::thread probe([&] {
    initThreadLocals();
    // The probe runs on a thread of its own, with its thread locals set up and freed, and gives
    // the lock back at once when it gets it, so probing leaves nothing held.
    taken = tryLockSolarSystem(system);
    if (taken)
      unlockSolarSystem(system);
    freeThreadLocals();
  });
  probe.join();
  return taken;
}

TEST_F(OrderListTest, APreparedListHoldsItsObjectsSystem) {
  solarSystem* x = systems_[0];
  solarSystem* y = systems_[1];
  objHulled* unit = ship(red, nullptr, x);
  objHulled* traveller = ship(red, nullptr, x);
  {
    ordernatives::OrderList list;
    // Each prepare is handed a grabbed reference, as a script's handle argument would be.
    unit->grab();
    ASSERT_TRUE(list.prepare(unit));
    EXPECT_FALSE(lockableElsewhere(x));
    EXPECT_TRUE(lockableElsewhere(y));
    // Another ship moves on to Y before the list is prepared with it.
    traveller->setContainer(y);
    traveller->grab();
    // Preparing again with an object in Y moves the hold from X to Y.
    ASSERT_TRUE(list.prepare(traveller));
    EXPECT_EQ(list.system(), y);
    EXPECT_TRUE(lockableElsewhere(x));
    EXPECT_FALSE(lockableElsewhere(y));
  }
  // Destroying the list at the end of the block releases Y's lock.
  EXPECT_TRUE(lockableElsewhere(y));
  EXPECT_EQ(heldSolarSystem(), nullptr);
}

TEST_F(OrderListTest, OneOrderToTheSelectionByTable) {
  const vector3df point(40, 0, 0);
  auto standing = [] { return createAutomationOrder(L"Collect", &kOre, nullptr); };
  struct Selected {
    empire* owner;
    bool hasAI;
  };
  // Traced: a lone foreign object still gets the order, but with an own object selected only that
  // one does; a plain move replaces the goto and keeps the standing Collect behind it; shift
  // appends the move; while recording, a move goes only to the recording and a standing order is
  // neither recorded nor given; an object without AI is skipped; an empty selection changes
  // nothing.
  const struct {
    const char* label;
    std::vector<Selected> selected;
    bool shift;
    bool recording;
    bool standingTemplate;
    // Per selected object: its queue afterwards (it starts with a goto and
    // a standing collect order behind it).
    std::vector<std::vector<int>> after;
    size_t recorded;
  } cases[] = {
      {"one of another empire", {{blue, true}}, false, false, false, {{OrdT_Move, OrdT_Collect}}, 0},
      {"own and foreign",
       {{blue, true}, {red, true}},
       false,
       false,
       false,
       {{OrdT_Goto, OrdT_Collect}, {OrdT_Move, OrdT_Collect}},
       0},
      {"shift appends", {{red, true}}, true, false, false, {{OrdT_Goto, OrdT_Collect, OrdT_Move}}, 0},
      {"recording a move", {{red, true}}, false, true, false, {{OrdT_Goto, OrdT_Collect}}, 1},
      {"recording a standing order", {{red, true}}, false, true, true, {{OrdT_Goto, OrdT_Collect}}, 0},
      {"one without an AI", {{red, false}, {red, true}}, false, false, false, {{}, {OrdT_Move, OrdT_Collect}}, 0},
      {"nothing selected", {}, false, false, false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<generic_object*> objects;
    std::vector<TestGraphics*> graphics;
    setSelection(nullptr);
    for (const Selected& s : c.selected) {
      // Objects without an AI are plain TestObjects placed in the first system.
      generic_object* object = s.hasAI ? static_cast<generic_object*>(ship(s.owner)) : new TestObject(s.owner);
      if (!s.hasAI)
        object->setContainer(system_);
      if (s.hasAI) {
        queueOf(object).appendOrder(new goto_order(system_, true, 1.0f));
        queueOf(object).appendOrder(standing());
      }
      auto* made = new TestGraphics(object);
      addToSelection(made);
      made->drop();  // the selection holds it now
      objects.push_back(object);
    }
    repeat_orders recording;
    repeatRecording = c.recording ? &recording : nullptr;
    shiftKeyDown = c.shift;
    giveOrderToSelection(c.standingTemplate ? standing() : new move_order(point, 1.0f));
    repeatRecording = nullptr;
    shiftKeyDown = false;
    EXPECT_EQ(recording.orders.size(), c.recorded);
    // Objects without an AI have no queue to read.
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->ai == nullptr)
        continue;
      EXPECT_EQ(typesOf(objects[i]), c.after[i]) << i;
    }
    setSelection(nullptr);
  }
}

// The interface thread orders the selection while another thread selects an
// object and lets it go again, the selection holding the only reference:
// the single selected object is held before the selection's lock is let go.
// Half the objects stand for a ship, which gets the orders; the others have
// no game object.
TEST_F(OrderListTest, OrdersToTheSelectionWhileAnotherThreadChangesIt) {
  objHulled* unit = ship(red);
  // Enough rounds for the ordering loop to overlap many select-and-release cycles.
  constexpr int kRounds = 5000;
  std::atomic<bool> done{false};
  std::atomic<int> given{0};
  std::thread selecting([&] {
    // The selecting starts once the first order is under way, so that it
    // cannot end before the ordering begins.
    while (given.load() == 0)
      std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      // Even rounds select the ship, odd rounds a graphics object with no game object.
      auto* made = new TestGraphics(i % 2 == 0 ? unit : nullptr);
      setSelection(made);
      made->drop();  // the selection holds the only reference
      setSelection(nullptr);
    }
    done = true;
  });
  do {
    ++given;
    giveOrderToSelection(new move_order(vector3df(40, 0, 0), 1.0f));
  } while (!done.load());
  selecting.join();
  EXPECT_GT(given.load(), 0);
  // The selecting thread ends by emptying the selection.
  EXPECT_EQ(getSingleSelectedObject(), nullptr);
}

// The same hand-out step by step: the moment giveOrderToSelection lets go
// of the selection's lock, another thread empties the selection (here the
// observer of that moment stands in for it), giving back the set's
// reference. The member must be held by then, else it is freed under the
// order's copy.
namespace lettinggo {

// Set by the watched object's destructor, to tell when the hand-out's reference was the last.
bool destroyed = false;
graphicsObject* member = nullptr;  // watched at the next outermost release
// -1 until the observer has run.
int32_t referencesAtRelease = -1;

class WatchedGraphics : public TestGraphics {
 public:
  using TestGraphics::TestGraphics;

 protected:
  ~WatchedGraphics() override { destroyed = true; }
};

void emptyTheSelection() {
  // Acts only once, at the release that takes the selection's lock depth to 0; clearing member
  // keeps later releases from acting again.
  if (member == nullptr || selectionLock.depth() != 0)
    return;
  graphicsObject* watched = member;
  member = nullptr;
  referencesAtRelease = watched->refCount.load();
  // Not held: emptying the selection now would free it under the call.
  if (referencesAtRelease >= 2)
    setSelection(nullptr);
}

}  // namespace lettinggo

TEST_F(OrderListTest, TheSingleMemberIsHeldWhenTheSelectionsLockIsLetGo) {
  objHulled* unit = ship(red);
  auto* made = new lettinggo::WatchedGraphics(unit);
  setSelection(made);
  made->drop();  // the selection holds the only reference
  lettinggo::destroyed = false;
  lettinggo::referencesAtRelease = -1;
  lettinggo::member = made;
  // The observer runs when giveOrderToSelection lets go of the selection's lock.
  selectionLetGoObserver = lettinggo::emptyTheSelection;
  giveOrderToSelection(new move_order(vector3df(40, 0, 0), 1.0f));
  selectionLetGoObserver = nullptr;
  lettinggo::member = nullptr;
  EXPECT_EQ(lettinggo::referencesAtRelease, 2) << "the selection's and the hand-out's";
  EXPECT_EQ(getSingleSelectedObject(), nullptr);
  EXPECT_TRUE(lettinggo::destroyed) << "the hand-out's reference was the last";
  EXPECT_EQ(typesOf(unit), std::vector<int>{OrdT_Move});
}

TEST_F(OrderListTest, SelectionLookupsAndTheLastReleaseOfAGraphicsObject) {
  objHulled* unit = ship(red);
  unit->name = L"Lookout";
  auto* made = new TestGraphics(unit);
  setSelection(made);
  const uint32_t id = getSelectionId();
  EXPECT_EQ(getSingleSelectedObject(), made);
  // With one object selected, index 1 has nothing.
  EXPECT_EQ(selectedObjectAt(1), nullptr);
  generic_object* found = selectedGameObject();
  EXPECT_EQ(found, unit);
  // The test drops the result, so the lookup hands out a reference of its own.
  found->drop();
  EXPECT_EQ(selectedGameObjectAt(1), nullptr);
  // An unattached object changes nothing.
  auto* gone = new TestGraphics(unit);
  // An unattached object is not added, so the selection id stays the same.
  gone->attached = false;
  addToSelection(gone);
  EXPECT_EQ(getSelectionId(), id);
  gone->drop();

  // debugInfo makes the last release log the deletion message checked below.
  debugInfo = true;
  LogCapture log;
  made->drop();  // the selection's reference is the last one after this
  setSelection(nullptr);
  debugInfo = false;
  const std::string text = log.take();
  EXPECT_NE(text.find("Deleting graphics object for 'Lookout'"), std::string::npos) << text;
  EXPECT_EQ(getSingleSelectedObject(), nullptr);
}

TEST_F(OrderListTest, ConsoleGiveOrder) {
  // registerConsoleCommands changes the shared command table, so the table is saved here and
  // restored at the end.
  const ConsoleCommandTable saved = Console::commands();
  irr::IrrlichtDevice* device = createTestDevice();
  ASSERT_NE(device, nullptr);
  setEngineDevice(device);
  Console* target = createConsole(device->getGUIEnvironment());
  registerConsoleCommands();
  // Static so that the captureless mirror lambda can reach it.
  static std::wstring printed;
  printed.clear();
  target->setMirror([](const wchar_t* text, std::size_t length) { printed.append(text, length); });

  // With nothing selected, the command only prints its message.
  target->execute(L"give_order Collect Ore", false);
  EXPECT_NE(printed.find(L"  Must have an object selected"), std::wstring::npos);

  objHulled* unit = ship(red);
  queueOf(unit).appendOrder(new move_order(vector3df(9, 0, 0), 1.0f));
  auto* made = new TestGraphics(unit);
  setSelection(made);
  made->drop();
  target->execute(L"give_order Collect Ore", false);
  // give_order replaces the queued move with the Collect order.
  EXPECT_EQ(typesOf(unit), std::vector<int>{OrdT_Collect});

  setSelection(nullptr);
  // The console and the engine device are cleared before the device is dropped.
  setConsole(nullptr);
  setEngineDevice(nullptr);
  device->drop();
  const_cast<ConsoleCommandTable&>(Console::commands()) = saved;
}

}  // namespace

}  // namespace order_list_test
