/*
 * Implements the OrderList natives and Order's script accessors. prepare locks the star system
 * containing the object and holds that system, the object and its AI until the list is prepared
 * again or released. Most natives then take a SystemLock on that system and call refresh to
 * re-read the object's current AI. When there is none, refresh raises a script exception and the
 * native returns a neutral value; otherwise the native reads or changes the AI's queue or fleet.
 * Fleet changes also take the owning empire's fleets area through FleetsArea, after the system
 * lock.
 */
#include "scriptapi/order_list.h"

#include <new>

#include "design/hull_list.h"
#include "empire/empire.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "scriptapi/native_support.h"
#include "universe/objects/game_object.h"
#include "universe/objects/object_guards.h"
#include "universe/objects/solar_system.h"
#include "universe/objects/system_locks.h"
#include "universe/orders/cargo_orders.h"
#include "universe/orders/combat_orders.h"
#include "universe/orders/dock_orders.h"
#include "universe/orders/fleet_ai.h"
#include "universe/orders/movement_orders.h"
#include "universe/orders/order.h"
#include "universe/orders/tool_orders.h"
#include "universe/orders/unit_ai.h"
#include "universe/ships/ship.h"

namespace ordernatives {

namespace {

constexpr char kNotPrepared[] = "OrderList needs to be prepare()d with a valid object first";
constexpr char kNotPreparedForGetOrder[] = "OrderList needs to be prepare()d with an object first";
constexpr char kOrderIndexError[] = "Out-of-bounds index when accessing order list";
constexpr char kNullGotoTarget[] = "Null Object@ when giving goto order";
constexpr char kNullTransferTarget[] = "Null Object@ when giving transfer order";
constexpr char kNullDockTarget[] = "Null Object@ when giving dock order";
constexpr char kNullRetrofitTarget[] = "Null Object@ when giving retrofit order";
constexpr char kNullAttackTarget[] = "Null Object@ when giving attack order";
constexpr char kNotACommander[] = "Object may not be a fleet commander";
constexpr char kNullFleet[] = "Null Object@ when adding to a fleet";

// A goto at a star system stops this share of the system's radius short of
// its centre.
constexpr float kSystemStopShare = 0.9f;

// The owner's fleets area, held for one native; nothing without an owner.
class FleetsArea {
 public:
  // Built inside a native after its SystemLock, so the fleets area is taken under the system lock.
  // `write` chooses a write or read hold. An ownerless object leaves the guard empty and the
  // native goes on without any area.
  FleetsArea(generic_object* object, bool write) {
    if (empire* owner = object->getOwner())
      owner->lockArea(guard_, EA_Fleets, write);
  }

 private:
  empire::AreaGuard guard_;
};

}  // namespace

OrderList::~OrderList() { unprepare(); }

// The new AI is grabbed before the old one is released. So when refresh passes the AI already
// held, its count never drops to zero in between.
void OrderList::setAI(ObjectAI* ai) {
  if (ai != nullptr)
    ai->grab();
  if (ai_ != nullptr)
    ai_->release();
  ai_ = ai;
}

// The system's lock is let go before the AI and the object are dropped. Each pointer is cleared,
// so a second call finds nothing to let go; this is why the destructor after releaseOrderList does
// nothing.
void OrderList::unprepare() {
  if (system_ != nullptr) {
    unlockSolarSystem(system_);
    system_->drop();
    system_ = nullptr;
  }
  setAI(nullptr);
  if (object_ != nullptr) {
    object_->drop();
    object_ = nullptr;
  }
}

bool OrderList::prepare(generic_object* obj) {
  // Re-preparing with the object already held leaves the list as it is. The extra reference the
  // call arrived with is dropped, because the list already owns one.
  if (obj != nullptr && obj == object_) {
    obj->drop();
    return true;
  }
  if (obj == nullptr) {
    unprepare();
    return false;
  }
  // The object's AI is read under its system's lock only: the system's own
  // thread may be destroying the object meanwhile. Follow the object while it
  // moves between systems as this thread waits.
  for (;;) {
    // The object's system is re-read after each lock is taken. If the object moved while this
    // thread waited, the loop unlocks, locks the new system and checks again, stopping only when
    // the locked system is the object's current one. Each new system is grabbed before the old one
    // is dropped.
    solarSystem* current = obj->containingSystem();
    if (current == system_)
      break;
    if (system_ != nullptr)
      unlockSolarSystem(system_);
    lockSolarSystem(current);
    if (current != nullptr)
      current->grab();
    if (system_ != nullptr)
      system_->drop();
    system_ = current;
  }
  setAI(obj->ai);
  // No AI means the object cannot take orders. Everything the list held is let go, including the
  // incoming reference, and the list is left unprepared.
  if (ai_ == nullptr) {
    if (system_ != nullptr) {
      unlockSolarSystem(system_);
      system_->drop();
      system_ = nullptr;
    }
    if (object_ != nullptr) {
      object_->drop();
      object_ = nullptr;
    }
    obj->drop();
    return false;
  }
  // The previous object is dropped only after the new one is known to have an AI; the incoming
  // reference becomes the list's own.
  if (object_ != nullptr)
    object_->drop();
  object_ = obj;
  return true;
}

// Called after the native's lock is taken, so it picks up an AI swapped in since prepare, such as
// the FleetAI installed by makeFleet.
bool OrderList::refresh(const char* message) {
  if (object_ == nullptr) {
    setAI(nullptr);
  } else {
    setAI(object_->ai);
  }
  if (ai_ == nullptr) {
    raiseScriptException(message);
    return false;
  }
  return true;
}

bool OrderList::refresh() { return refresh(kNotPrepared); }

// A null order, such as a failed nothrow allocation, queues nothing. Front insertion passes true
// to addOrder, unlike giveOrder and refreshAutomation, which pass false.
void OrderList::queue(Order* order, bool append) {
  if (order == nullptr)
    return;
  if (append)
    ai_->appendOrder(order);
  else
    ai_->addOrder(order, true);
}

Order* OrderList::getOrder(uint32_t index) {
  const SystemLock lock(system_);
  if (!refresh(kNotPreparedForGetOrder))
    return nullptr;
  // The index is checked against the count read under the same lock. Order handles are not
  // counted, so the script gets the AI's own pointer.
  if (index >= ai_->getOrderCount()) {
    raiseScriptException(kOrderIndexError);
    return nullptr;
  }
  return ai_->getOrder(index);
}

uint32_t OrderList::getOrderCount() {
  const SystemLock lock(system_);
  if (!refresh())
    return 0;
  return ai_->getOrderCount();
}

void OrderList::giveRetrofitOrder(generic_object* target, bool append) {
  const HeldHandle<generic_object> held(target);
  if (target == nullptr) {
    raiseScriptException(kNullRetrofitTarget);
    return;
  }
  const SystemLock lock(system_);
  if (!refresh())
    return;
  // The allocation is nothrow: if it fails, queue receives null and no order is given.
  queue(new (std::nothrow) retrofit_order(target), append);
}

void OrderList::giveDockOrder(generic_object* target, bool append) {
  const HeldHandle<generic_object> held(target);
  if (target == nullptr) {
    raiseScriptException(kNullDockTarget);
    return;
  }
  const SystemLock lock(system_);
  if (!refresh())
    return;
  queue(new (std::nothrow) dock_order(target), append);
}

void OrderList::giveMoveOrder(const irr::core::vector3df& point, bool append) {
  const SystemLock lock(system_);
  if (!refresh())
    return;
  // The order keeps its tolerance squared: the object's radius, squared.
  queue(new (std::nothrow) move_order(point, object_->radius), append);
}

void OrderList::giveGotoOrder(generic_object* target, bool append) {
  giveGotoOrderWithDistance(target, append, -1.0f);
}

void OrderList::giveGotoOrderWithDistance(generic_object* target, bool append, float distance) {
  const HeldHandle<generic_object> held(target);
  if (target == nullptr) {
    raiseScriptException(kNullGotoTarget);
    return;
  }
  const SystemLock lock(system_);
  if (!refresh())
    return;
  // The default stop distance applies when the script gives none. For a star system it is 0.9 of
  // the radius, so a radius of 2000 gives 1800; for anything else it is the target's own radius. A
  // script distance of zero or more is kept as given.
  if (distance < 0.0f && target->getType() == OT_System)
    distance = kSystemStopShare * target->radius;
  if (distance < 0.0f)
    distance = target->radius;
  // Pooled; the order follows its target wherever it goes.
  queue(new goto_order(target, true, distance), append);
}

void OrderList::giveAttackOrder(generic_object* target, bool append) {
  const HeldHandle<generic_object> held(target);
  if (target == nullptr) {
    raiseScriptException(kNullAttackTarget);
    return;
  }
  const SystemLock lock(system_);
  if (!refresh())
    return;
  queue(new attack_order(target, false, true), append);
}

void OrderList::giveUseToolOrder(const ScriptString& tool, generic_object* target, bool keepUsing,
                                 bool followAnywhere, bool append) {
  const HeldHandle<generic_object> held(target);
  // Unlike the other give natives, a null target returns silently, with no exception.
  if (target == nullptr)
    return;
  const SystemLock lock(system_);
  if (!refresh())
    return;
  queue(new use_tool_order(tool.toStringw(), target, object_, keepUsing, followAnywhere), append);
}

void OrderList::giveTransferOrder(generic_object* target, const ScriptString& resource, int mode, float amount,
                                  bool append) {
  const HeldHandle<generic_object> held(target);
  if (target == nullptr) {
    raiseScriptException(kNullTransferTarget);
    return;
  }
  const SystemLock lock(system_);
  if (!refresh())
    return;
  // Only the mode's low byte reaches the order: 2 stays 2, and 258 also becomes 2.
  queue(new transfer_order(static_cast<uint8_t>(mode & 0xFF), amount, 0.0f, target, resource.toStringw(), true),
        append);
}

void OrderList::giveOrder(const ScriptString& name, const ScriptString* argument,
                          const ScriptString* secondArgument, bool append) {
  const SystemLock lock(system_);
  if (!refresh())
    return;
  // An absent script argument stays absent: createAutomationOrder receives a null pointer rather
  // than an empty string. The local copies last until after that call.
  const irr::core::stringw first = argument != nullptr ? argument->toStringw() : irr::core::stringw();
  const irr::core::stringw second = secondArgument != nullptr ? secondArgument->toStringw() : irr::core::stringw();
  Order* order = createAutomationOrder(name.toStringw(), argument != nullptr ? &first : nullptr,
                                       secondArgument != nullptr ? &second : nullptr);
  if (order == nullptr)
    return;
  // The front insertion passes false, not queue's true, so the standing order goes in front and
  // the queue stays otherwise intact.
  if (append)
    ai_->appendOrder(order);
  else
    ai_->addOrder(order, false);
}

void OrderList::clearOrders(bool all) {
  const SystemLock lock(system_);
  if (!refresh())
    return;
  ai_->clearOrders(all);
}

void OrderList::clearOrder() {
  const SystemLock lock(system_);
  if (!refresh())
    return;
  // An empty queue is left alone; otherwise order 0, the front one, is removed.
  if (ai_->getOrderCount() > 0)
    ai_->removeOrder(ai_->getOrder(0));
}

void OrderList::refreshAutomation() {
  const SystemLock lock(system_);
  if (!refresh())
    return;
  // Only hulled objects carry a layout with standing orders; anything else returns without an
  // exception.
  if (object_->getType() != OT_Hulled)
    return;
  const hull_list* layout = static_cast<objHulled*>(object_)->getHull();
  if (layout == nullptr)
    return;
  // From the last entry to the first, each to the front: they end up in
  // the layout's order.
  for (irr::u32 i = layout->orders.size(); i-- > 0;) {
    const hull_list::orderEntry& entry = layout->orders[i];
    if (entry.order == nullptr)
      continue;
    // Entries with no order name are skipped, and so is a null result from createAutomationOrder.
    // With three entries the loop visits 2, 1, then 0, each going to the front, so entry 0 ends up
    // first.
    if (Order* order = createAutomationOrder(*entry.order, entry.argument, entry.secondArgument))
      ai_->addOrder(order, false);
  }
}

uint32_t OrderList::getFleetSize() {
  const SystemLock lock(system_);
  if (!refresh())
    return 0;
  const FleetsArea area(object_, false);
  auto* fleet = dynamic_cast<FleetAI*>(ai_);
  // The commander counts along with its members, so 4 members give 5. A list whose AI is not a
  // FleetAI gives 0, even when its object belongs to a fleet.
  return fleet != nullptr ? fleet->getMemberCount() + 1 : 0;
}

ScriptString* OrderList::getFleetName() {
  const SystemLock lock(system_);
  if (!refresh())
    return nullptr;
  const FleetsArea area(object_, false);
  auto* fleet = dynamic_cast<FleetAI*>(ai_);
  return fleet != nullptr ? new ScriptString(fleet->getName()) : nullptr;
}

void OrderList::makeFleet() {
  const SystemLock lock(system_);
  if (!refresh())
    return;
  const FleetsArea area(object_, true);
  // The write hold on the fleets area is taken before the checks, so the checks and the change
  // happen under the same hold.
  if (dynamic_cast<FleetAI*>(ai_) != nullptr)
    return;  // already a commander
  auto* unit = dynamic_cast<UnitAI*>(ai_);
  if (unit == nullptr) {
    raiseScriptException(kNotACommander);
    return;
  }
  // A unit already in a fleet leaves it first. The grab keeps that fleet alive across
  // removeMember.
  if (FleetAI* former = unit->fleet) {
    former->grab();
    former->removeMember(object_);
    former->release();
  }
  // The FleetAI is built from the unit's AI and installed as the object's AI. The object is
  // flagged as in a fleet, and its owner, when there is one, registers the fleet.
  auto* fleet = new FleetAI(unit);
  object_->setAI(fleet);
  object_->setFlag(FLAG_IN_FLEET);
  if (empire* owner = object_->getOwner())
    owner->addFleet(fleet);
  // The list keeps the reference the fleet was made with.
  if (ai_ != nullptr)
    ai_->release();
  ai_ = fleet;
}

void OrderList::forfeitFleetCommand() {
  {
    // The system lock covers only refresh and is let go before prepare runs below, because prepare
    // takes the system's lock itself.
    const SystemLock lock(system_);
    if (!refresh())
      return;
  }
  auto* fleet = dynamic_cast<FleetAI*>(ai_);
  if (fleet == nullptr)
    return;
  // The fleet and the commander are grabbed so both survive prepare(nullptr), which drops the
  // list's references. After dropCommander the list is prepared again with the same object and
  // picks up whatever AI it has then. The final drop and release undo the two grabs.
  fleet->grab();
  generic_object* commander = object_;
  commander->grab();
  prepare(nullptr);
  fleet->dropCommander();
  commander->grab();  // the reference prepare takes over
  prepare(commander);
  commander->drop();
  fleet->release();
}

void OrderList::leaveFleet() {
  const SystemLock lock(system_);
  if (!refresh())
    return;
  // A commander hands its fleet on through dropCommander; a member is removed from its fleet; an
  // object in no fleet is left unchanged. ai_ keeps the old AI until the next refresh.
  if (auto* fleet = dynamic_cast<FleetAI*>(ai_)) {
    fleet->dropCommander();
  } else if (auto* unit = dynamic_cast<UnitAI*>(ai_)) {
    if (FleetAI* former = unit->fleet) {
      former->grab();
      former->removeMember(object_);
      former->release();
    }
  }
}

bool OrderList::joinFleet(generic_object* fleetObject) {
  const HeldHandle<generic_object> held(fleetObject);
  if (fleetObject == nullptr) {
    raiseScriptException(kNullFleet);
    return false;
  }
  const SystemLock lock(system_);
  // The fleet belongs to its commander's system, which may be another one
  // whose thread is destroying the commander: it is read under that
  // system's lock and held, before the empire's fleet area is taken.
  FleetAI* fleet = nullptr;
  {
    // The commander's AI is read under that object's lock and grabbed before the lock goes, so the
    // fleet stays alive for the rest of the call.
    const ObjectLock commander(fleetObject);
    fleet = dynamic_cast<FleetAI*>(fleetObject->ai);
    if (fleet != nullptr)
      fleet->grab();
  }
  bool joined = false;
  // If refresh fails, it raises, and the held fleet is still released below. Only a unit AI joins.
  // A commander, or a target whose AI is not a FleetAI, gives false with no exception.
  if (refresh()) {
    const FleetsArea area(object_, true);
    if (fleet != nullptr && dynamic_cast<UnitAI*>(ai_) != nullptr) {
      fleet->addMember(object_);
      joined = true;
    }
  }
  if (fleet != nullptr)
    fleet->release();
  return joined;
}

bool OrderList::isInFleet() {
  const SystemLock lock(system_);
  if (!refresh())
    return false;
  if (dynamic_cast<FleetAI*>(ai_) != nullptr)
    return true;
  auto* unit = dynamic_cast<UnitAI*>(ai_);
  // A commander counts as in its own fleet; a unit counts when its fleet pointer is set.
  return unit != nullptr && unit->fleet != nullptr;
}

bool OrderList::isFleetCommander() {
  const SystemLock lock(system_);
  if (!refresh())
    return false;
  return dynamic_cast<FleetAI*>(ai_) != nullptr;
}

// Running out of memory gives the script a null handle rather than an exception.
OrderList* makeOrderList() { return new (std::nothrow) OrderList(); }

void releaseOrderList(OrderList* list) {
  // prepare(nullptr) lets go of the system lock and the references before the delete.
  list->prepare(nullptr);
  delete list;
}

ScriptString* orderName(const Order* order) { return new ScriptString(order->describe()); }

bool orderIsAutomation(const Order* order) { return order->isAutomation(); }

int orderType(const Order* order) { return static_cast<int>(order->getType()); }

generic_object* orderTarget(const Order* order) {
  generic_object* target = order->getTarget();
  // Grabbed because the Object@ return gives the script a reference of its own.
  if (target != nullptr)
    target->grab();
  return target;
}

}  // namespace ordernatives
