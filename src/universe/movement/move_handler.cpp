// Reading movement handlers from save records: the u16 kind picks the class
// (1 orbit, 2 mobile; anything else, 0 included, is no handler), and the
// orbit readers apply the version rules of the kind 1 records.
#include <cstdint>

#include "core/post_load.h"
#include "core/save_stream.h"
#include "universe/movement/mobile_mover.h"
#include "universe/movement/orbit_movers.h"
#include "universe/objects/object_registry.h"

namespace {

constexpr uint16_t kOrbitKind = 1;
constexpr uint16_t kMobileKind = 2;
constexpr uint8_t kOrbitTypeFixed = 0;
constexpr uint8_t kOrbitTypeOther = 1;

// First save versions with the active byte (an orbit about another object
// got it one version earlier) and with the centre.
constexpr int32_t kFixedActiveVersion = 21;
constexpr int32_t kOtherActiveVersion = 20;
constexpr int32_t kCentreVersion = 35;

constexpr SaveFileError kInvalidOrbitType{5, "Invalid Orbit Type"};
// A centre read with an orbit is refused as its other values are (orbit_movers.cpp):
// a place within the galaxy.
constexpr SaveField kOrbitCentreField{{5, "Invalid orbit values"}, -kSaveFarthest, kSaveFarthest};
// The game never sets an object to circle itself, and never lets orbits in
// use form a loop (MobileMover::isOrbitChainShort): an object in one
// circles its own place, through the others, and flies off without end.
constexpr SaveFileError kOrbitOfItself{5, "Object orbits itself"};
constexpr SaveFileError kOrbitLoop{5, "Orbits form a loop"};

vector3df readCentre(SaveStream& stream) {
  vector3df v;
  stream.readFloat3(kOrbitCentreField, v.X, v.Y, v.Z);
  return v;
}

// The orbit about another object that `handler` moves its object by, in
// use or not: the handler itself or a mobile mover's park orbit.
OrbitOtherMover* orbitOf(MoveHandler* handler) {
  if (auto* mobile = dynamic_cast<MobileMover*>(handler))
    return mobile->parkOrbit;
  return dynamic_cast<OrbitOtherMover*>(handler);
}

// The orbit about another object that moves `object` now, or null.
const OrbitOtherMover* orbitInUse(const generic_object& object) {
  if (const MobileMover* mobile = MobileMover::of(&object))
    return mobile->parkOrbitInUse() ? mobile->parkOrbit : nullptr;
  const auto* orbit = dynamic_cast<const OrbitOtherMover*>(object.mover);
  return orbit != nullptr && orbit->active ? orbit : nullptr;
}

// Once every loaded orbit knows its body: refuses an orbit of `object` that
// circles `object`, or one in use whose body, followed from orbit to orbit
// in use, comes back to `object`. Of a loop, the object read last is the one
// whose check finds it (the orbits of those read after it are not resolved
// yet). Holds the object until it has run.
class LoadedOrbitCheck : public PostObjectTreeStep {
 public:
  LoadedOrbitCheck(generic_object& object, const OrbitOtherMover& orbit) : object_(&object), orbit_(&orbit) {
    object_->grab();
  }
  ~LoadedOrbitCheck() override { object_->drop(); }
  LoadedOrbitCheck(const LoadedOrbitCheck&) = delete;
  LoadedOrbitCheck& operator=(const LoadedOrbitCheck&) = delete;

  void run() override {
    if (orbit_->orbited == object_)
      throw kOrbitOfItself;
    if (!orbit_->active)
      return;
    // A chain without a loop names each object once at most.
    uint32_t links = registeredObjectCount();
    for (const generic_object* link = orbit_->orbited; link != nullptr; --links) {
      if (link == object_ || links == 0)
        throw kOrbitLoop;
      const OrbitOtherMover* next = orbitInUse(*link);
      link = next != nullptr ? next->orbited : nullptr;
    }
  }

 private:
  generic_object* object_;
  const OrbitOtherMover* orbit_;
};

// A new mover of type T with its record read; nothing kept when it fails.
template <class T>
MoveHandler* readOrbit(SaveStream& stream) {
  T* mover = new T();
  try {
    mover->read(stream);
  } catch (...) {
    delete mover;
    throw;
  }
  return mover;
}

}  // namespace

void OrbitMover::read(SaveStream& stream) {
  readOrbitBlock(stream);
  active = stream.version() >= kFixedActiveVersion ? stream.readU8() != 0 : true;
  centre = stream.version() >= kCentreVersion ? readCentre(stream) : vector3df(0.0f, 0.0f, 0.0f);
}

void OrbitOtherMover::read(SaveStream& stream) {
  readOrbitBlock(stream);
  const uint32_t uid = stream.readU32();
  active = stream.version() >= kOtherActiveVersion ? stream.readU8() != 0 : true;
  centreOffset = stream.version() >= kCentreVersion ? readCentre(stream) : vector3df(0.0f, 0.0f, 0.0f);
  // Queued once the whole record is read, so that a short record leaves no
  // step behind that names a mover which is never made.
  if (uid != 0)
    queuePostObjectTreeStep(new OrbitOtherStep(this, uid));
}

void OrbitOtherStep::run() { mover_->setOrbited(getObjectByUID(uid_)); }

void checkLoadedOrbit(generic_object& object, MoveHandler* handler) {
  if (OrbitOtherMover* orbit = orbitOf(handler))
    queuePostObjectTreeStep(new LoadedOrbitCheck(object, *orbit));
}

MoveHandler* readMoveHandler(SaveStream& stream) {
  const uint16_t kind = stream.readU16();
  if (kind == kMobileKind)
    return MobileMover::readRecord(stream);
  if (kind != kOrbitKind)
    return nullptr;
  const uint8_t type = stream.readU8();
  if (type == kOrbitTypeFixed)
    return readOrbit<OrbitMover>(stream);
  if (type == kOrbitTypeOther)
    return readOrbit<OrbitOtherMover>(stream);
  throw kInvalidOrbitType;
}
