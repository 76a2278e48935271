/*
 * Turns the host's planets, stars, ships, comets and asteroids, and star systems into
 * object-record messages, and on a client rebuilds mirror copies of them from those records.
 * writeObjectRecord writes an object's record and then recurses into its children, so a
 * container's record is sent before the records of what it holds. readObjectFromNetwork reads a
 * whole record into RecordFields, checks its UID, container, planet type and oddity kind, and only
 * then builds the object under the server's UID. Mirrors move by a FakeMobileMover fed from the
 * mover record that writeMoverRecord appends. For each type, the writer and the reader must keep
 * the same field order.
 */
#include "universe/galaxygen/net_object_records.h"

#include <cmath>

#include "app/base/session_state.h"
#include "core/net_encoders.h"
#include "design/hull_list.h"
#include "empire/empire.h"
#include "empire/empire_names.h"
#include "net/network_manager.h"
#include "platform/bit_stream.h"
#include "universe/movement/fake_mobile_mover.h"
#include "universe/movement/mobile_mover.h"
#include "universe/movement/orbit_movers.h"
#include "universe/objects/mirror_objects.h"
#include "universe/objects/object_messages.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/object_states.h"
#include "universe/objects/oddity.h"
#include "universe/objects/solar_system.h"
#include "universe/objects/system_locks.h"
#include "universe/objects/star.h"
#include "universe/planets/planet_types.h"

using irr::core::stringw;

namespace {

// State names shared by the writer, which sends a star's temperature, and makeStar, which
// recreates both states on the mirror.
const stringw kRecordDamageState = L"Damage";
const stringw kRecordTemperatureState = L"Temp K";
const stringw kRecordPlanetsStat = L"planets";
// A mirror star's damage maximum is radius cubed times this value: radius 2 gives 8 * 1000000 =
// 8000000.
constexpr float kRecordStarDamagePerVolume = 1000000.0f;
// readObjectFromNetwork refuses this UID, as it refuses 0.
constexpr uint32_t kLastUid = 0xFFFFFFFFu;

// --- Writing -------------------------------------------------------------------

// The reversed block of three floats (a system's position, a centre).
void writeVectorBlock(RakNet::BitStream& stream, const vector3df& value) {
  // Twelve bytes in X, Y, Z order; readVectorBlock and the oddity centre reader take back the same
  // layout.
  const float block[3] = {value.X, value.Y, value.Z};
  stream.WriteReversedBlock(block, sizeof block);
}

void writePosition(RakNet::BitStream& stream, const vector3df& position) {
  stream.WriteVector(position.X, position.Y, position.Z);
}

// The planet's place in the type table, 0 when it has none there.
uint16_t planetTypeIndex(const objHabitation& planet) {
  // With no type, or a type without a name, 0 is sent, and the reader takes 0 as the registry's
  // first type.
  if (planet.physicalType == nullptr || planet.physicalType->name == nullptr)
    return 0;
  const int index = findPlanetType(*planet.physicalType->name);
  // A type that is not found (-1) or one past 65535 cannot fit the 16-bit field, so 0 is sent
  // instead.
  return index >= 0 && index <= 0xFFFF ? static_cast<uint16_t>(index) : 0;
}

float stateValue(generic_object& object, const stringw& name) {
  // A missing state is sent as 0 rather than failing the record.
  const State* state = findObjectState(&object, name);
  return state != nullptr ? state->value.val : 0.0f;
}

// The record of `object` alone; false for a kind that is never sent.
bool writeRecordFields(generic_object& object, RakNet::BitStream& stream) {
  const int type = object.getType();
  // The check runs before anything is written, so an unsent kind, such as the galaxy, leaves the
  // stream empty and writeObjectRecord sends nothing for it.
  if (type < OT_Planet || type > OT_System)
    return false;
  // Common header: message id, object UID, container UID, type byte, owner, radius and name.
  // readRecordFields starts after the id and reads these fields in this order.
  stream.Write(kMsgObjectRecord);
  writeNetObjectRef(stream, &object);
  // (A galaxy is written as kClientGalaxyUid, as in every message.)
  writeNetObjectRef(stream, object.container.load());
  stream.Write(static_cast<uint8_t>(type));
  writeNetEmpire(stream, object.getOwner());
  stream.Write(object.radius);
  writeNetStringW(stream, object.name, kMaxNetStringLength);

  // Each case's tail must match the same case in readRecordFields. For planets, stars and ships
  // the mover record comes last, which lets readMoverFields accept a lone 0 bit.
  switch (type) {
    case OT_Planet: {
      const auto& planet = static_cast<const objHabitation&>(object);
      writePosition(stream, object.position);
      stream.Write(planetTypeIndex(planet));
      stream.Write(planet.getStructureSpace());
      writeMoverRecord(object, stream);
      break;
    }
    case OT_Star:
      writePosition(stream, object.position);
      stream.Write(stateValue(object, kRecordTemperatureState));
      writeMoverRecord(object, stream);
      break;
    case OT_Hulled: {
      writePosition(stream, object.position);
      const hull_list* layout = static_cast<const objHulled&>(object).getHull();
      // This flag tells the reader whether the four layout fields follow. Without a layout the
      // mirror gets the unknown-layout placeholder.
      stream.Write(layout != nullptr);
      if (layout != nullptr) {
        writeNetStringW(stream, layout->getName(), kMaxNetStringLength);
        writeNetEmpire(stream, layout->owner);
        stream.Write(layout->scale);
        stream.Write(static_cast<int32_t>(layout->role));
      }
      writeMoverRecord(object, stream);
      break;
    }
    case OT_Oddity: {
      // The kind byte comes before the position here, unlike every other type, and the reader
      // follows that order.
      stream.Write(static_cast<uint8_t>(static_cast<const objOddity&>(object).getOddityType()));
      writePosition(stream, object.position);
      // Only an OrbitMover's state is sent. Any other mover sends false, and the mirror oddity is
      // then built with no mover.
      const auto* orbit = dynamic_cast<const OrbitMover*>(object.mover);
      stream.Write(orbit != nullptr);
      if (orbit != nullptr) {
        float state[OrbitMoverBase::kStateFloats];
        orbit->getStateFloats(state);
        stream.WriteReversedBlock(state, sizeof state);
        writeVectorBlock(stream, orbit->centre);
      }
      break;
    }
    default:  // OT_System
      // A system's position is sent as a reversed float block, not with WriteVector like the other
      // types.
      writeVectorBlock(stream, object.position);
      break;
  }
  return true;
}

// --- Reading -------------------------------------------------------------------

// A mover record as read; applied only once the whole record was read.
struct MoverFields {
  bool thrust = false;
  bool orbiting = false;
  float state[OrbitMoverBase::kStateFloats] = {};
  float offset[3] = {};
  uint32_t orbitedUid = 0;
};

bool readMoverFields(RakNet::BitStream& stream, MoverFields& out) {
  // Fields are read into a local and copied to `out` only on success, so a failed read leaves
  // `out` as it was.
  MoverFields fields;
  if (!stream.Read(fields.thrust))
    return false;
  // A mover that is not a mobile one wrote its 0 bit alone: a record may
  // end right there.
  if (!fields.thrust && stream.GetNumberOfUnreadBits() == 0) {
    out = fields;
    return true;
  }
  if (!stream.Read(fields.orbiting))
    return false;
  if (fields.orbiting) {
    if (!stream.ReadReversedBlock(fields.state, sizeof fields.state) ||
        !stream.ReadReversedBlock(fields.offset, sizeof fields.offset))
      return false;
    // readNetUInt reports no failure itself, so ReadFailed is checked afterwards.
    fields.orbitedUid = readNetUInt(stream);
    if (stream.ReadFailed())
      return false;
  }
  out = fields;
  return true;
}

void applyMoverFields(generic_object& object, const MoverFields& fields) {
  // An object without a FakeMobileMover ignores the fields.
  FakeMobileMover* mirror = FakeMobileMover::of(&object);
  if (mirror == nullptr)
    return;
  // The host sends only whether thrust was above 0, so the mirror's thrust is exactly 1 or 0.
  mirror->thrust = fields.thrust ? 1.0f : 0.0f;
  if (!fields.orbiting)
    return;
  // The orbit state is loaded into a temporary OrbitOtherMover, then given to the fake mover with
  // the offset and the object that the orbited UID names now.
  OrbitOtherMover orbit;
  orbit.setStateFloats(fields.state);
  mirror->setState(orbit, vector3df(fields.offset[0], fields.offset[1], fields.offset[2]),
                   getObjectByUID(fields.orbitedUid));
}

// Everything a record carries, read whole before anything is made.
struct RecordFields {
  uint32_t uid = 0;
  uint32_t containerUid = 0;
  uint8_t type = 0;
  uint8_t ownerId = kInvalidEmpireID;
  float radius = 0.0f;
  stringw name;
  vector3df position;
  // Planets.
  uint16_t planetType = 0;
  float structureSpace = 0.0f;
  // Stars.
  float temperature = 0.0f;
  // Ships.
  bool hasLayout = false;
  stringw layoutName;
  uint8_t layoutOwnerId = kInvalidEmpireID;
  float layoutScale = 1.0f;
  int32_t layoutClass = 0;
  // Oddities.
  uint8_t oddityKind = ODT_Asteroid;
  bool oddityOrbits = false;
  float orbitState[OrbitMoverBase::kStateFloats] = {};
  float orbitCentre[3] = {};
  // Planets, stars and ships.
  MoverFields mover;
};

bool readPosition(RakNet::BitStream& stream, vector3df& out) {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  if (!stream.ReadVector(x, y, z))
    return false;
  out.set(x, y, z);
  return true;
}

bool readVectorBlock(RakNet::BitStream& stream, vector3df& out) {
  float block[3];
  if (!stream.ReadReversedBlock(block, sizeof block))
    return false;
  out.set(block[0], block[1], block[2]);
  return true;
}

// Reads the record after its identifier; false when it is short or of a
// kind that is not sent.
bool readRecordFields(RakNet::BitStream& stream, RecordFields& out) {
  out.uid = readNetUInt(stream);
  out.containerUid = readNetUInt(stream);
  if (!stream.Read(out.type) || !stream.Read(out.ownerId) || !stream.Read(out.radius) ||
      !readNetStringW(stream, out.name))
    return false;
  switch (out.type) {
    case OT_Planet:
      // Each case reads exactly what writeRecordFields wrote for that type. A short stream makes
      // the && chain stop and return false.
      return readPosition(stream, out.position) && stream.Read(out.planetType) && stream.Read(out.structureSpace) &&
             readMoverFields(stream, out.mover);
    case OT_Star:
      return readPosition(stream, out.position) && stream.Read(out.temperature) &&
             readMoverFields(stream, out.mover);
    case OT_Hulled:
      if (!readPosition(stream, out.position) || !stream.Read(out.hasLayout))
        return false;
      if (out.hasLayout && !(readNetStringW(stream, out.layoutName) && stream.Read(out.layoutOwnerId) &&
                             stream.Read(out.layoutScale) && stream.Read(out.layoutClass)))
        return false;
      return readMoverFields(stream, out.mover);
    case OT_Oddity:
      if (!stream.Read(out.oddityKind) || !readPosition(stream, out.position) || !stream.Read(out.oddityOrbits))
        return false;
      if (out.oddityOrbits) {
        // The centre is read into a local block first and copied only after both blocks were read.
        float centre[3];
        if (!stream.ReadReversedBlock(out.orbitState, sizeof out.orbitState) ||
            !stream.ReadReversedBlock(centre, sizeof centre))
          return false;
        for (int i = 0; i < 3; ++i)
          out.orbitCentre[i] = centre[i];
      }
      return true;
    case OT_System:
      return readVectorBlock(stream, out.position);
    default:
      return false;
  }
}

// The record's owner: none for 131 and for an ID that names no empire.
empire* ownerOf(uint8_t id) {
  if (id == kInvalidEmpireID)
    return nullptr;
  empire* emp = getEmpireByID(id);
  // Only an empire whose own ID equals the one sent is taken as the owner.
  return emp != nullptr && emp->ID == id ? emp : nullptr;
}

// The layout a mirror ship is built from: the placeholder of the unknown
// layout, the owner's layout of that name, or a placeholder of that name
// that the owner files under it.
hull_list* layoutFor(const RecordFields& fields) {
  if (!fields.hasLayout)
    return getUnknownHullLayout();
  empire* emp = getEmpireByID(fields.layoutOwnerId);
  if (emp == nullptr)
    return getUnknownHullLayout();
  // The owner's layout table is locked for the lookup and the insert, so records that name the
  // same layout share one placeholder. Later records with a different scale or class do not change
  // it.
  ScopedWriteLock guard(emp->locks[EA_HullLayouts]);
  NamedVar<hull_list*>& entry = NamedVar<hull_list*>::getOrAdd(emp->hulls, fields.layoutName);
  if (entry.value == nullptr) {
    // A placeholder built from an empty description that carries only the sent name, scale and
    // role.
    auto* layout = new hull_list(layout_desc(), emp, true);
    layout->name = fields.layoutName;
    layout->scale = fields.layoutScale;
    layout->role = static_cast<uint32_t>(fields.layoutClass);
    entry.value = layout;  // the table holds the layout's first reference
  }
  return entry.value;
}

void placeMirror(generic_object& object, const vector3df& position) {
  // Velocity is cleared, and the fake mover is told the position together with the object's
  // current rotation.
  object.position = position;
  object.velocity.set(0.0f, 0.0f, 0.0f);
  FakeMobileMover::receiveUpdateFor(object, position, object.rotation);
}

generic_object* makePlanet(const RecordFields& fields, generic_object* container, empire* owner) {
  // Planets are built for the space empire and handed to the record's owner by setOwner below.
  empire* space = getEmpireByID(kSpaceEmpireID);
  auto* planet = new sgHabitation(space, new FakeMobileMover());
  planet->setStructureSpace(fields.structureSpace);
  planet->radius = fields.radius;
  // readObjectFromNetwork has already refused a type index at or past the registry size. That
  // check must stay ahead of this lookup.
  planet->physicalType = planetTypeRegistry()[fields.planetType].value;
  planet->name = fields.name;
  // Joins and is placed under its system's lock (see makeShip).
  solarSystem* system = asSystemLock(container);
  lockSolarSystem(system);
  planet->setContainer(container);
  planet->setOwner(owner);
  // The system's "planets" of the owner count the planet once. Giving it to
  // a valid empire other than the space empire counted it already.
  const bool counted = owner != space && owner != nullptr && owner->isValid();
  // Example: a planet given to the space empire, or to no valid empire, adds 1 here. A planet
  // given to another valid empire was already counted by setOwner, so nothing is added.
  if (container->systemStats != nullptr && owner != nullptr && !counted)
    statValue(getEmpireStats(*container->systemStats, owner), kRecordPlanetsStat) += 1.0f;
  placeMirror(*planet, fields.position);
  applyMoverFields(*planet, fields.mover);
  unlockSolarSystem(system);
  return planet;
}

generic_object* makeStar(const RecordFields& fields, generic_object* container) {
  auto* star = new objStar(container, new FakeMobileMover());
  star->name = fields.name;
  star->radius = fields.radius;
  // The damage maximum scales with volume: radius 3 gives 27 * 1000000.
  getOrAddObjectState(star, kRecordDamageState)->value.max = fields.radius * fields.radius * fields.radius * kRecordStarDamagePerVolume;
  State* temperature = getOrAddObjectState(star, kRecordTemperatureState);
  // The current and maximum temperatures both start at the value the host sent.
  temperature->value.val = fields.temperature;
  temperature->value.max = fields.temperature;
  placeMirror(*star, fields.position);
  applyMoverFields(*star, fields.mover);
  return star;
}

generic_object* makeShip(const RecordFields& fields, generic_object* container, empire* owner, hull_list* layout) {
  // `layout` comes from layoutFor: the owner's layout, a new placeholder, or the unknown layout.
  auto* ship = new sgHulled(owner, layout, new FakeMobileMover());
  ship->name = fields.name;
  // The system's thread may tick the ship as soon as it joins: it joins
  // and is placed under the system's lock, and is seen whole.
  solarSystem* system = asSystemLock(container);
  lockSolarSystem(system);
  ship->setContainer(container);
  ship->radius = fields.radius;
  ship->setOwner(owner);
  placeMirror(*ship, fields.position);
  applyMoverFields(*ship, fields.mover);
  unlockSolarSystem(system);
  return ship;
}

generic_object* makeOddity(const RecordFields& fields, generic_object* container, empire* owner) {
  // A non-orbiting oddity is built with a null mover, so it stays at the sent position.
  OrbitMover* orbit = nullptr;
  if (fields.oddityOrbits) {
    orbit = new OrbitMover();
    orbit->setStateFloats(fields.orbitState);
    orbit->centre.set(fields.orbitCentre[0], fields.orbitCentre[1], fields.orbitCentre[2]);
  }
  // readObjectFromNetwork has already refused kinds above ODT_Comet.
  auto* oddity = new objOddity(orbit, fields.oddityKind);
  oddity->name = fields.name;
  oddity->radius = fields.radius;
  oddity->setContainer(container);
  oddity->position = fields.position;
  oddity->setOwner(owner);
  return oddity;
}

generic_object* makeSystem(const RecordFields& fields, generic_object* container, empire* owner) {
  auto* system = new solarSystem();
  system->position = fields.position;
  system->name = fields.name;
  system->setContainer(container);
  system->radius = fields.radius;
  // radiusSquared is kept in step with radius: 5000 gives 25000000.
  system->radiusSquared = fields.radius * fields.radius;
  system->setOwner(owner);
  return system;
}

}  // namespace

void writeMoverRecord(const generic_object& object, RakNet::BitStream& stream) {
  // Without a MobileMover a single 0 bit is written, which readMoverFields accepts as a complete
  // mover record.
  const MobileMover* mobile = MobileMover::of(&object);
  if (mobile == nullptr) {
    stream.Write0();
    return;
  }
  stream.Write(mobile->thrust > 0.0f);
  // The park orbit is sent only while it is in use. The reader then expects the orbit's state
  // floats, the offset block and the orbited object's UID, in that order.
  const bool orbiting = mobile->parkOrbitInUse();
  stream.Write(orbiting);
  if (orbiting) {
    writeOrbitState(stream, *mobile->parkOrbit);
    writeNetObjectRef(stream, mobile->parkOrbit->orbited);
  }
}

bool readMoverRecord(generic_object& object, RakNet::BitStream& stream) {
  // For an object without a FakeMobileMover nothing is read from the stream, and the call still
  // returns true.
  if (FakeMobileMover::of(&object) == nullptr)
    return true;
  MoverFields fields;
  if (!readMoverFields(stream, fields))
    return false;
  applyMoverFields(object, fields);
  return true;
}

void writeObjectRecord(generic_object& object, const RakNet::SystemAddress& address, RakNet::BitStream& stream) {
  // Every recursive call resets the same stream, so each record is sent before its children's
  // records overwrite it.
  stream.Reset();
  if (writeRecordFields(object, stream))
    networkManager->send(&stream, kChannelObjectRecords, RakNet::RELIABLE_ORDERED, address);
  // A copy of the list: sending may take long, and the children hold on.
  const irr::core::array<heldPointer<generic_object>> children = object.children;
  for (irr::u32 i = 0; i < children.size(); ++i)
    if (children[i].get() != nullptr)
      writeObjectRecord(*children[i].get(), address, stream);
}

void broadcastNewObject(generic_object* object) {
  // Only a hosting session with a loaded game sends records. In any other case the call does
  // nothing.
  if (object == nullptr || networkManager == nullptr || !networkManager->isHosting.load() || !gameLoaded.load())
    return;
  RakNet::BitStream fallback;
  // The record goes to the stream that objectmsg::messageStream returns for the local fallback,
  // with the unassigned address as destination.
  writeObjectRecord(*object, RakNet::UNASSIGNED_SYSTEM_ADDRESS, objectmsg::messageStream(fallback));
}

bool readObjectFromNetwork(RakNet::BitStream& stream) {
  RecordFields fields;
  if (!readRecordFields(stream, fields))
    return false;
  // A UID of 0, the last UID, or any UID already in use is refused, so a repeated record never
  // makes a second object.
  if (fields.uid == 0 || fields.uid == kLastUid || getObjectByUID(fields.uid) != nullptr)
    return false;
  // The container must already exist on this side, which the parent-first order of
  // writeObjectRecord provides.
  generic_object* container = getObjectByUID(fields.containerUid);
  if (container == nullptr)
    return false;
  // Systems belong to the galaxy, everything else to a system or the galaxy.
  if (fields.type == OT_System ? container->getType() != OT_Galaxy : asSystemLock(container) == nullptr)
    return false;
  // Planet types are indexed straight into the registry by makePlanet, so an index past its end is
  // refused here.
  if (fields.type == OT_Planet && fields.planetType >= planetTypeRegistry().size())
    return false;
  if (fields.type == OT_Oddity && fields.oddityKind > ODT_Comet)
    return false;

  empire* owner = ownerOf(fields.ownerId);
  // The layout is resolved before the UID is claimed, so a placeholder may be filed under the
  // owner even when the claim then fails.
  hull_list* layout = fields.type == OT_Hulled ? layoutFor(fields) : nullptr;

  // The object made next on this thread takes the server's UID, which
  // nothing else takes meanwhile.
  const ClaimedUid claim(fields.uid);
  // If the UID cannot be claimed, nothing is made and the record is refused.
  if (!claim.held())
    return false;
  // The made objects are not kept here. Each stays reachable through the container it joined.
  switch (fields.type) {
    case OT_Planet:
      makePlanet(fields, container, owner);
      break;
    case OT_Star:
      makeStar(fields, container);
      break;
    case OT_Hulled:
      makeShip(fields, container, owner, layout);
      break;
    case OT_Oddity:
      makeOddity(fields, container, owner);
      break;
    default:
      makeSystem(fields, container, owner);
      break;
  }
  return true;
}
