// `guard_order` keeps a ship within its weapon range of another object;
// `defend_order` picks the most attractive enemy of the object's star system
// once a second and attacks it.
#include <algorithm>
#include <cstdint>

#include "core/net_encoders.h"
#include "core/random.h"
#include "core/save_stream.h"
#include "empire/empire.h"
#include "platform/bit_stream.h"
#include "universe/objects/game_object.h"
#include "universe/objects/object_registry.h"
#include "universe/orders/combat_orders.h"
#include "universe/orders/movement_orders.h"
#include "universe/orders/unit_ai.h"
#include "universe/ships/ship.h"

namespace {

// The record of a guard whose objects are gone: read as type 0, which adds
// nothing.
constexpr uint8_t kLostGuardRecord = 0;
// Children looked at by one scan of a system the object stayed in.
constexpr uint32_t kPartialScanSize = 100;
// How close a defender returning to its post must come (AIS_Defend).
constexpr float kReturnTolerance = 0.1f;

UnitAI* guardedUnitAI(const generic_object* object) {
  return object != nullptr ? dynamic_cast<UnitAI*>(object->ai) : nullptr;
}

}  // namespace

// --- guard_order ---------------------------------------------------------------

guard_order::guard_order(generic_object* guardedObject, generic_object* guardObject)
    : guarded(guardedObject), guard(guardObject) {
  // Both objects are grabbed here and dropped only in the destructor. The guard's current stance
  // is stored and replaced by AIS_HoldPosition, and the destructor gives the stored stance back.
  if (guarded != nullptr)
    guarded->grab();
  if (guard != nullptr) {
    guard->grab();
    if (UnitAI* ai = guardedUnitAI(guard)) {
      savedStance = ai->stance;
      ai->stance = AIS_HoldPosition;
    }
  }
}

guard_order::~guard_order() {
  if (guard != nullptr) {
    // The stance is restored only while the guard is still valid. The drop happens either way,
    // which balances the grab made in the constructor.
    if (guard->isValid()) {
      if (UnitAI* ai = guardedUnitAI(guard))
        ai->stance = savedStance;
    }
    guard->drop();
  }
  if (guarded != nullptr)
    guarded->drop();
}

// The order is Done when the carrier is not hulled, or when either object is missing or invalid.
// Otherwise distances are compared squared, with no square root.
OrderResult guard_order::execute(generic_object& object) {
  if (object.getType() != OT_Hulled || guarded == nullptr || guard == nullptr || !guarded->isValid() ||
      !guard->isValid())
    return Done;
  const float distanceSquared = object.getPosition().getDistanceFromSQ(guarded->getPosition());
  const float base = (guarded->radius + object.radius) * 2.0f;
  auto* hulled = dynamic_cast<objHulled*>(&object);
  // The leash is the carrier's largest effector range. Example: guarded radius 10 and carrier
  // radius 5 give a base of 30. A leash of 200 lets the carrier drift up to 200 away before it is
  // sent back to within max(30, 100) = 100. If the cast fails, the leash is 2 * base = 60.
  const float leash = hulled != nullptr ? hulled->getMaxEffectorRange() : base * 2.0f;
  if (leash * leash < distanceSquared) {
    if (object.ai != nullptr) {
      // The goto goes in front of this order and follows the guarded object into any container.
      // Yielded keeps the guard order queued behind it. A carrier without an AI just stays
      // Running.
      object.ai->addOrder(new goto_order(guarded, true, std::max(base, leash * 0.5f)), false);
      return Yielded;
    }
  }
  return Running;
}

Order* guard_order::clone() const { return new guard_order(guarded, guard); }

irr::core::stringw guard_order::describe() const {
  irr::core::stringw text(L"Guard ");
  if (guarded != nullptr)
    text += guarded->name;
  return text;
}

// Only the guarded object is sent. The reader takes the receiving carrier as the guard.
void guard_order::writeNetwork(RakNet::BitStream& stream) const {
  stream.Write(static_cast<uint8_t>(getType()));
  writeNetObjectRef(stream, guarded);
}

void guard_order::save(SaveStream& stream) const {
  // A lost guard writes only type 0, which readOrderFromSave reads as a whole record that adds
  // nothing.
  if (guarded == nullptr || guard == nullptr || !guarded->isValid() || !guard->isValid()) {
    stream.writeU8(kLostGuardRecord);
    return;
  }
  stream.writeU8(getType());
  stream.writePackedUInt(guarded->uid);
  stream.writePackedUInt(guard->uid);
  stream.writeU8(savedStance);
}

// Null when the UID cannot be read, there is no carrier, or the UID names no object.
Order* readGuardOrderNetwork(RakNet::BitStream& stream, generic_object* carrier) {
  const uint32_t uid = readNetUInt(stream);
  if (stream.ReadFailed() || carrier == nullptr)
    return nullptr;
  // Held while the order takes its own reference.
  generic_object* guarded = getObjectByUIDRef(uid);
  if (guarded == nullptr)
    return nullptr;
  Order* order = new guard_order(guarded, carrier);
  // The constructor took its own reference, so the lookup's reference is released here.
  guarded->drop();
  return order;
}

// The record's fields are read in the order save writes them: guarded UID, guard UID, stance.
Order* readGuardOrderSave(SaveStream& stream) {
  const uint32_t guardedUID = stream.readPackedUInt();
  const uint32_t guardUID = stream.readPackedUInt();
  const auto stance = static_cast<AIStance>(stream.readU8());
  // The loaded guard's AI record carries its present stance; the order only
  // keeps the one to give back.
  auto* order = new guard_order();
  order->savedStance = stance;
  // getObjectByUIDRef's reference becomes the order's.
  order->guarded = getObjectByUIDRef(guardedUID);
  // An object not loaded yet is filled into the slot once the object tree exists.
  if (order->guarded == nullptr)
    queuePostObjectTreeStep(new PostObjectTreeSetTarget(guardedUID, &order->guarded));
  order->guard = getObjectByUIDRef(guardUID);
  if (order->guard == nullptr)
    queuePostObjectTreeStep(new PostObjectTreeSetTarget(guardUID, &order->guard));
  return order;
}

// --- defend_order --------------------------------------------------------------

defend_order::defend_order() : nextCheck(objectRealTimeMs() + 1000) {}

// Timing and scan position are copied, so the copy continues the same schedule and scan rather
// than starting a full scan one second later.
Order* defend_order::clone() const {
  auto* copy = new defend_order();
  copy->interval = interval;
  copy->nextCheck = nextCheck;
  copy->scanIndex = scanIndex;
  copy->lastSystem = lastSystem;
  return copy;
}

irr::core::stringw defend_order::describe() const { return L"Defend system"; }

OrderResult defend_order::execute(generic_object& object) {
  const uint32_t now = objectRealTimeMs();
  // Between checks the order answers Waiting, which blocks later orders, whenever the container
  // differs from the system last scanned.
  if (now < nextCheck)
    return object.container.load() != lastSystem ? Waiting : Running;
  // The next check counts from now, so late ticks do not pile up checks.
  nextCheck = now + interval;

  generic_object* system = firstSystemAbove(object);
  if (system == nullptr)
    return Running;
  UnitAI* ai = guardedUnitAI(&object);
  const AIStance stance = ai != nullptr ? ai->stance : AIS_Engage;
  // Nothing is scanned when the nearest system is the galaxy itself, or when the stance is neither
  // Engage nor Defend. An object without a UnitAI counts as Engage.
  if (system->getType() == OT_Galaxy || (stance != AIS_Engage && stance != AIS_Defend))
    return Running;

  const auto& children = system->children;
  const ScanRange scan = nextScanRange(system, lastSystem, scanIndex, kPartialScanSize);
  const bool fullScan = scan.full;
  const uint32_t first = scan.first;
  const uint32_t end = scan.end;

  generic_object* winner = nullptr;
  float bestScore = 0.0f;
  empire* own = object.owner;
  // With no owner or no AI the loop looks at no candidate.
  for (uint32_t i = first; own != nullptr && object.ai != nullptr && i < end; ++i) {
    generic_object* candidate = children[i].get();
    if (candidate == nullptr || candidate == &object || candidate->owner == nullptr)
      continue;
    if (fullScan && !candidate->isValid())
      continue;
    if (!own->isEnemy(candidate->owner))
      continue;
    const float weight = object.ai->getTargetWeight(candidate);
    // Weights that are zero, negative or NaN never pass, because bestScore starts at 0.
    if (!(weight > bestScore))
      continue;
    // Example: weight 50 at distance 100 scores 0.5, while weight 30 at distance 20 scores 1.5 and
    // wins.
    const float score = weight / candidate->position.getDistanceFrom(object.position);
    if (score > bestScore) {
      bestScore = score;
      winner = candidate;
    }
  }
  if (winner == nullptr)
    return Running;

  // The attack runs in front of this order. Under Defend, a move back to the present position
  // within 0.1 is put before the automation, so the object returns after the fight.
  object.ai->addOrder(new attack_order(winner, false, false), false);
  if (stance == AIS_Defend)
    object.ai->insertBeforeAutomation(new move_order(object.getPosition(), kReturnTolerance));
  return Yielded;
}
