/*
 * Drives objects either to a fixed point (move_order) or after another object (goto_order) by
 * setting the destination or target object of the object's MobileMover. A step ends by braking:
 * the destination becomes a point short of where constant braking would stop the object. Distances
 * to another object are read from that object's motion snapshot, in shared container coordinates
 * when possible. goto_order memory comes from one pool that is made when the program loads. Saved
 * gotos get their target, and their home container if the save recorded one, through SetGotoTarget
 * after the object tree exists.
 */
#include "universe/orders/movement_orders.h"

#include <cmath>

#include "core/net_encoders.h"
#include "core/save_stream.h"
#include "platform/bit_stream.h"
#include "universe/movement/mobile_mover.h"
#include "universe/objects/game_object.h"
#include "universe/objects/object_registry.h"

namespace {

// Below this a mover counts as having no engine.
constexpr float kMinThrust = 0.0001f;
// A destination this close (squared) to the object is where it already is.
constexpr float kSamePlace = 0.0001f;
// Saves from this version on carry the fields of a goto.
constexpr int32_t kGotoFieldsVersion = 22;

// Squared distance between an object and another one (which another thread
// may be moving): in their container when they share one, else in absolute
// coordinates.
float squaredGap(const generic_object& a, const generic_object& b) {
  // Container and position come from one snapshot, so the two agree with each other.
  const MotionSnapshot seen = b.sharedMotion();
  if (a.container.load() == seen.container)
    return a.position.getDistanceFromSQ(seen.position);
  return a.getPosition().getDistanceFromSQ(absolutePosition(seen));
}

// A star system's radius is its whole extent, not a surface to keep off.
float surfaceRadius(const generic_object& target) { return target.getType() == OT_System ? 0.0f : target.radius; }

void stopHere(generic_object& object) { object.setDestination(object.getPosition()); }

}  // namespace

// --- Movement steps ------------------------------------------------------------

vector3df stoppingPoint(const generic_object& object, const MobileMover& mover) {
  // Deceleration is thrust / mass, and constant braking covers v*t/2. The extra 0.8 falls short of
  // that. Example: speed 10, thrust 20, mass 4 give deceleration 5 and t = 2, so the point is 10 *
  // 2 * 0.4 = 8 ahead. Thrust must be non-zero, as every caller checks.
  const float speed = object.velocity.getLength();
  const double mass = object.getMass();
  const float timeToStop = static_cast<float>(speed / (mover.thrust / mass));
  return object.getPosition() + object.velocity * (timeToStop * 0.5f * 0.8f);
}

void brakeToStop(generic_object& object) {
  MobileMover* mover = MobileMover::of(&object);
  if (mover == nullptr || mover->thrust == 0.0f)
    return;
  // A destination already at the object is left alone, so a stopped object is not moved again.
  if (mover->destination.getDistanceFromSQ(object.getPosition()) >= kSamePlace)
    object.setDestination(stoppingPoint(object, *mover));
}

// Example: radii 5 and 20 give reach 25; take near 10 and far 50. At distance 40 the mover steers
// at the target and the call returns true, since 40 <= 75. At 100 it steers and returns false. At
// 30 it brakes and returns true.
bool approachTarget(generic_object& object, generic_object& target, float near, float far) {
  const float d2 = squaredGap(object, target);
  const float reach = object.radius + surfaceRadius(target);
  MobileMover* mover = MobileMover::of(&object);
  if ((reach + near) * (reach + near) < d2) {
    if (mover != nullptr)
      mover->setTargetObject(&target);
    return (reach + far) * (reach + far) >= d2;
  }
  if (mover != nullptr && mover->thrust > 0.0f &&
      mover->destination.getDistanceFromSQ(object.getPosition()) >= kSamePlace)
    object.setDestination(stoppingPoint(object, *mover));
  return true;
}

// --- move_order ----------------------------------------------------------------

move_order::move_order(const vector3df& destinationPoint, float tolerance)
    : destination(destinationPoint), toleranceSquared(tolerance * tolerance) {}

OrderResult move_order::execute(generic_object& object) {
  const MobileMover* mover = MobileMover::of(&object);
  if (mover == nullptr || mover->thrust < kMinThrust) {
    stopHere(object);
    return Done;
  }
  const vector3df here = object.getPosition();
  // Arrival uses radius² + tolerance², not (radius + tolerance)². Example: radius 3 and tolerance
  // 4 arrive within 5.
  if (object.radius * object.radius + toleranceSquared >= here.getDistanceFromSQ(destination)) {
    object.setDestination(here);
    return Done;
  }
  object.setDestination(destination);
  return Running;
}

Order* move_order::clone() const {
  // The squared tolerance is copied directly, which avoids a square-root round trip.
  auto* copy = new move_order(destination, 0.0f);
  copy->toleranceSquared = toleranceSquared;
  return copy;
}

irr::core::stringw move_order::describe() const { return L"Moving"; }

void move_order::writeNetwork(RakNet::BitStream& stream) const {
  stream.Write(static_cast<uint8_t>(getType()));
  stream.WriteVector(destination.X, destination.Y, destination.Z);
  // The root is sent because the constructor squares the tolerance again when the record is read.
  stream.Write(std::sqrt(toleranceSquared));
}

void move_order::save(SaveStream& stream) const {
  stream.writeU8(getType());
  stream.writeFloat3(kOrderPlaceField, destination.X, destination.Y, destination.Z);
  stream.writeFloat(kOrderValueField, std::sqrt(toleranceSquared));
}

// --- goto_order ----------------------------------------------------------------

goto_order::goto_order(generic_object* gotoTarget, bool followAnywhere, float gap)
    : target(gotoTarget), distance(gap) {
  // Without a target the order holds nothing, and execute ends it at once.
  if (target == nullptr)
    return;
  target->grab();
  // A pinned home makes execute give up once the target leaves this container.
  if (!followAnywhere)
    homeContainer = target->container.load();
  // A negative gap means the target's radius.
  if (distance < 0.0f)
    distance = target->radius;
}

goto_order::~goto_order() {
  if (target != nullptr)
    target->drop();
}

void* goto_order::operator new(size_t size) { return allocGotoOrder(size); }

void goto_order::operator delete(void* memory) { releaseGotoOrder(memory); }

OrderResult goto_order::execute(generic_object& object) {
  if (target == nullptr || !target->isValid()) {
    stopHere(object);
    return Done;
  }
  MobileMover* mover = MobileMover::of(&object);
  if (mover == nullptr || mover->thrust < kMinThrust) {
    stopHere(object);
    return Done;
  }
  const float d2 = squaredGap(object, *target);
  const float reach = object.radius + distance + surfaceRadius(*target);
  // The reach adds the requested gap to both radii. A star system's radius counts as 0.
  if (reach * reach < d2) {
    if (homeContainer != nullptr && target->container.load() != homeContainer) {
      stopHere(object);
      return Done;
    }
    mover->setTargetObject(target);
    return Running;
  }
  object.setDestination(stoppingPoint(object, *mover));
  // Inside the reach the object brakes and the order is Done.
  return Done;
}

Order* goto_order::clone() const {
  if (target == nullptr)
    return nullptr;
  // The home is rebuilt from the target's present container, not copied from this order.
  return new goto_order(target, homeContainer == nullptr, distance);
}

irr::core::stringw goto_order::describe() const {
  irr::core::stringw text(L"Moving to ");
  if (target != nullptr)
    text += target->name;
  return text;
}

void goto_order::writeNetwork(RakNet::BitStream& stream) const {
  stream.Write(static_cast<uint8_t>(getType()));
  writeNetObjectRef(stream, target);
  // The home container is not sent; the reader always follows anywhere.
  stream.Write(distance);
}

void goto_order::save(SaveStream& stream) const {
  if (target == nullptr || !target->isValid()) {
    stream.writeU8(0);
    return;
  }
  stream.writeU8(getType());
  // The UID is written as a full U32, unlike the guard order's packed UIDs.
  stream.writeU32(target->uid);
  stream.writeU8(homeContainer != nullptr ? 1 : 0);
  stream.writeFloat(kOrderValueField, distance);
}

void SetGotoTarget::run() {
  generic_object* object = getObjectByUID(uid_);
  setObjectRef(*targetSlot_, object);
  if (homeSlot_ != nullptr)
    *homeSlot_ = object != nullptr ? object->container.load() : nullptr;
}

// --- Goto pool -----------------------------------------------------------------

ObjectPool& gotoOrderPool() {
  static ObjectPool pool(sizeof(goto_order));
  return pool;
}

// Made when the program loads, before any thread can race to make it.
[[maybe_unused]] static ObjectPool& gotoPoolAtLoad = gotoOrderPool();

// Every goto_order allocation goes through this pool, which was sized for goto_order.
void* allocGotoOrder(size_t size) { return gotoOrderPool().allocate(size); }

void releaseGotoOrder(void* memory) { gotoOrderPool().free(memory); }

// --- Record readers ------------------------------------------------------------

Order* readMoveOrderNetwork(RakNet::BitStream& stream) {
  vector3df destination;
  float tolerance = 0.0f;
  // Null on a short read or when a number lies outside its field's range.
  if (!stream.ReadVector(destination.X, destination.Y, destination.Z) || !stream.Read(tolerance))
    return nullptr;
  if (!networkOrderNumbersFit("move", kOrderPlaceField, {destination.X, destination.Y, destination.Z}) ||
      !networkOrderNumbersFit("move", kOrderValueField, {tolerance}))
    return nullptr;
  return new move_order(destination, tolerance);
}

Order* readGotoOrderNetwork(RakNet::BitStream& stream) {
  const uint32_t uid = readNetUInt(stream);
  float distance = 0.0f;
  if (stream.ReadFailed() || !stream.Read(distance))
    return nullptr;
  if (!networkOrderNumbersFit("goto", kOrderValueField, {distance}))
    return nullptr;
  // The goto constructor grabs the target itself, so a plain lookup is enough.
  generic_object* target = getObjectByUID(uid);
  if (target == nullptr)
    return nullptr;
  return new goto_order(target, true, distance);
}

Order* readMoveOrderSave(SaveStream& stream) {
  vector3df destination;
  stream.readFloat3(kOrderPlaceField, destination.X, destination.Y, destination.Z);
  const float tolerance = stream.readFloat(kOrderValueField);
  return new move_order(destination, tolerance);
}

Order* readGotoOrderSave(SaveStream& stream) {
  // Older saves carry only the type byte, so nothing more is read and nothing is added.
  if (stream.version() < kGotoFieldsVersion)
    return nullptr;
  const uint32_t uid = stream.readU32();
  const bool hasHome = stream.readU8() != 0;
  const float distance = stream.readFloat(kOrderValueField);
  auto* order = new goto_order();
  order->distance = distance;
  // The target and optional home stay unset until the post-load step runs.
  queuePostObjectTreeStep(new SetGotoTarget(uid, &order->target, hasHome ? &order->homeContainer : nullptr));
  return order;
}
