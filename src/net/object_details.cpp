/*
 * Encodes and decodes the object-details exchange. A client's query reports what it already holds:
 * planet structure and condition counts, whether a ship needs its hull layout and how much damage
 * it shows, and the length and first-entry hash of the build queue and order list. The server
 * checks that the requester may see the object and answers, resending planet and queue lists in
 * full only when those counts or hashes differ. The client reads the answer in the writer's order,
 * filling each section into a plain struct before an apply step changes the object. The
 * structures, queue items and orders it rebuilds are display copies without events.
 */
#include "net/object_details.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/common_strings.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/net_encoders.h"
#include "design/build/constructible.h"
#include "design/build/mimic_constructible.h"
#include "design/hull_list.h"
#include "design/subsystems/sub_system.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/empire.h"
#include "net/diplomacy_messages.h"
#include "net/network_manager.h"
#include "platform/bit_stream.h"
#include "universe/movement/fake_mobile_mover.h"
#include "universe/movement/mobile_mover.h"
#include "universe/objects/game_object.h"
#include "universe/objects/object_guards.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/object_states.h"
#include "universe/objects/solar_system.h"
#include "universe/orders/networked_order.h"
#include "universe/orders/unit_ai.h"
#include "universe/planets/planet.h"
#include "universe/planets/planet_types.h"
#include "universe/ships/ship.h"

using irr::core::stringw;

namespace {

// The state whose max minus val the query reports as a ship's missing damage.
const stringw kDamageState = L"Damage";
// Subsystem durability fractions travel as 0 to 65535 in 16 bits.
constexpr float kFractionScale = 65535.0f;
// Five bits hold an order count of 0 to 31.
constexpr unsigned kOrderCountBits = 5;

// The type is checked first so the dynamic_cast runs only for a planet type; a failed cast still
// gives null.
objHabitation* asPlanet(generic_object& object) {
  return object.getType() == OT_Planet ? dynamic_cast<objHabitation*>(&object) : nullptr;
}

objHulled* asShip(generic_object& object) {
  return object.getType() == OT_Hulled ? dynamic_cast<objHulled*>(&object) : nullptr;
}

bool isFinite(const vector3df& value) {
  return std::isfinite(value.X) && std::isfinite(value.Y) && std::isfinite(value.Z);
}

void writeVector(RakNet::BitStream& stream, const vector3df& value) {
  stream.Write(value.X);
  stream.Write(value.Y);
  stream.Write(value.Z);
}

bool readVector(RakNet::BitStream& stream, vector3df& out) {
  return stream.Read(out.X) && stream.Read(out.Y) && stream.Read(out.Z);
}

// Copies the float's bits into a word so that structure values cross the network exactly, NaN and
// infinities included; wordFloat reverses it.
uint32_t floatWord(float value) {
  uint32_t word = 0;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

float wordFloat(uint32_t word) {
  float value = 0.0f;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

// The order queue's length, 0 without one.
uint32_t orderCountOf(const generic_object& object) { return object.ai != nullptr ? object.ai->getOrderCount() : 0; }

// --- States -------------------------------------------------------------------

void writeSignedMagnitude(RakNet::BitStream& stream, float value, float range) {
  // Zero and non-finite values both cost a single 0 bit and read back as 0. Other values send a
  // sign bit and a 16-bit magnitude over 0 to range.
  if (!std::isfinite(value) || value == 0.0f) {
    stream.Write0();
    return;
  }
  stream.Write1();
  stream.Write(value > 0.0f);
  writeNetFloat16(stream, std::fabs(value), 0.0f, range);
}

bool readSignedMagnitude(RakNet::BitStream& stream, float range, float& out) {
  bool nonZero = false;
  if (!stream.Read(nonZero))
    return false;
  if (!nonZero) {
    out = 0.0f;
    return true;
  }
  bool positive = false;
  if (!stream.Read(positive))
    return false;
  const float magnitude = readNetFloat16(stream, 0.0f, range);
  out = positive ? magnitude : -magnitude;
  // readNetFloat16 returns only the value, so the stream's failure flag is checked after it.
  return !stream.ReadFailed();
}

void writeStates(generic_object& object, RakNet::BitStream& stream) {
  // The count is capped before it is written as one byte, and the reader takes exactly that many
  // entries.
  const uint32_t count = std::min<uint32_t>(object.states.size(), kMaxDetailStates);
  stream.Write(static_cast<uint8_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const State& state = *object.states[i];
    const storedAmount& amount = state.value;
    const float values[4] = {amount.val, amount.max, amount.required, amount.inCargo};
    // range is the largest finite magnitude of the four, so each value fits its 16-bit scale. For
    // val 50, max 100, required 0 and a NaN cargo, the range is 100, and both the 0 and the NaN go
    // as single 0 bits.
    float range = 0.0f;
    for (float value : values)
      if (std::isfinite(value))
        range = std::max(range, std::fabs(value));
    writeNetStringW(stream, state.entryName(), kMaxNetStringLength);
    stream.Write(range);
    for (float value : values)
      writeSignedMagnitude(stream, value, range);
  }
}

struct StateValues {
  stringw name;
  float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

bool readStates(RakNet::BitStream& stream, generic_object& object) {
  uint8_t count = 0;
  if (!stream.Read(count))
    return false;
  // All entries are read before any state changes, so a truncated message leaves the states as
  // they were.
  std::vector<StateValues> read(count);
  for (StateValues& entry : read) {
    float range = 0.0f;
    // A negative or non-finite range is refused, since the magnitudes are decoded over 0 to range.
    if (!readNetStringW(stream, entry.name) || !stream.Read(range) || !std::isfinite(range) || range < 0.0f)
      return false;
    for (float& value : entry.values)
      if (!readSignedMagnitude(stream, range, value))
        return false;
  }
  for (const StateValues& entry : read) {
    // Nameless entries are skipped. States the client holds but the server did not list stay
    // untouched, and listed ones the client lacks are added.
    if (entry.name.empty())
      continue;
    State* state = getOrAddObjectState(&object, entry.name);
    state->value.val = entry.values[0];
    state->value.max = entry.values[1];
    state->value.required = entry.values[2];
    state->value.inCargo = entry.values[3];
  }
  return true;
}

// --- Planets ------------------------------------------------------------------

void writePlanetPart(objHabitation& planet, RakNet::BitStream& stream, const ObjectDetailsQuery& query) {
  // Only the count is compared with the client's, so the structure list is resent only when the
  // number of structures differs.
  const bool structuresChanged = planet.structures.size() != query.structureCount;
  stream.Write(structuresChanged);
  if (structuresChanged) {
    stream.Write(static_cast<uint32_t>(planet.structures.size()));
    for (irr::u32 i = 0; i < planet.structures.size(); ++i) {
      const objHabitation::structEntry& entry = planet.structures[i];
      const subSystem* system = entry.system;
      // A structure without a subsystem or definition is sent with id 0.
      stream.Write(system != nullptr && system->def != nullptr ? system->def->id : 0u);  // definition ID
      stream.Write(entry.record.state);                                                  // SysState
      // Durability and the first tick word go as raw bit words (floatWord), which keeps their
      // exact values.
      stream.Write(floatWord(entry.record.HP));                                          // durability
      stream.Write(floatWord(entry.record.val1));  // the structure tick's first word
    }
  }
  // Conditions follow the same count rule; their count is capped and sent in 16 bits.
  const bool conditionsChanged = planet.conditions.size() != query.conditionCount;
  stream.Write(conditionsChanged);
  if (conditionsChanged) {
    const uint32_t count = std::min<uint32_t>(planet.conditions.size(), kMaxDetailConditions);
    stream.Write(static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
      const planetCondition* condition = planet.conditions[i];
      writeNetStringW(stream, condition != nullptr ? condition->id : stringw(), kMaxNetStringLength);
    }
  }
  // The governor flag, an optional type name, the repeat flag and an optional rally-point
  // reference are sent every time.
  stream.Write(planet.usesGovernor());
  const stringw* governor = planet.getGovernorType();
  stream.Write(governor != nullptr);
  if (governor != nullptr)
    writeNetStringW(stream, *governor, kMaxNetStringLength);
  stream.Write(planet.getRepeatQueue());
  stream.Write(planet.linkedObject != nullptr);
  if (planet.linkedObject != nullptr)
    writeNetObjectRef(stream, planet.linkedObject);
}

struct StructureWords {
  uint32_t definition = 0;
  uint32_t state = 0;
  uint32_t durability = 0;
  uint32_t runWord = 0;
};

struct PlanetPart {
  bool structuresChanged = false;
  std::vector<StructureWords> structures;
  bool conditionsChanged = false;
  std::vector<stringw> conditions;
  bool useGovernor = false;
  bool hasGovernorType = false;
  stringw governorType;
  bool repeatQueue = false;
  bool hasRallyPoint = false;
  uint32_t rallyPoint = 0;
};

bool readPlanetPart(RakNet::BitStream& stream, PlanetPart& part) {
  if (!stream.Read(part.structuresChanged))
    return false;
  if (part.structuresChanged) {
    uint32_t count = 0;
    if (!stream.Read(count))
      return false;
    // A structure count above the limit ends the read before any allocation. Conditions are read
    // one by one, and the read stops at the first failed string.
    if (count > kMaxDetailStructures) {
      logError("Object details: a list of %u structures, more than %u: the rest of the message is dropped\n", count,
               kMaxDetailStructures);
      return false;
    }
    part.structures.resize(count);
    for (StructureWords& words : part.structures)
      if (!stream.Read(words.definition) || !stream.Read(words.state) || !stream.Read(words.durability) ||
          !stream.Read(words.runWord))
        return false;
  }
  if (!stream.Read(part.conditionsChanged))
    return false;
  if (part.conditionsChanged) {
    uint16_t count = 0;
    if (!stream.Read(count))
      return false;
    for (uint32_t i = 0; i < count; ++i) {
      stringw name;
      if (!readNetStringW(stream, name))
        return false;
      part.conditions.push_back(name);
    }
  }
  if (!stream.Read(part.useGovernor) || !stream.Read(part.hasGovernorType))
    return false;
  if (part.hasGovernorType && !readNetStringW(stream, part.governorType))
    return false;
  if (!stream.Read(part.repeatQueue) || !stream.Read(part.hasRallyPoint))
    return false;
  if (part.hasRallyPoint) {
    // readNetUInt returns only the value, so the failure flag is checked after it.
    part.rallyPoint = readNetUInt(stream);
    if (stream.ReadFailed())
      return false;
  }
  return true;
}

// Frees the planet's structures without their events: the server ran them.
void clearStructuresQuietly(objHabitation& planet) {
  for (irr::u32 i = 0; i < planet.structures.size(); ++i) {
    // Each entry owns its effector state array and its subsystem; the vector is emptied after both
    // are freed.
    delete[] planet.structures[i].record.effectorStates;
    delete planet.structures[i].system;
  }
  planet.structures.clear();
}

void rebuildStructures(objHabitation& planet, const std::vector<StructureWords>& structures) {
  clearStructuresQuietly(planet);
  // An empty list leaves the planet without structures.
  if (structures.empty())
    return;
  std::unique_ptr<SubSystemFactory> factory(createSubSystemFactory());
  factory->prepare(&planet);
  for (const StructureWords& words : structures) {
    // Definitions unknown to this process are skipped, so the planet can end with fewer structures
    // than the server listed.
    const auto found = subSystemDefsByID.find(words.definition);
    if (found == subSystemDefsByID.end())
      continue;
    subSystem* system = factory->create(found->second);
    if (system == nullptr)
      break;  // no owner to evaluate it for
    objHabitation::structEntry entry;
    entry.system = system;
    entry.record.system = system;
    entry.record.state = words.state;
    entry.record.HP = wordFloat(words.durability);
    entry.record.val1 = wordFloat(words.runWord);
    // The array gets one zeroed element per effector; the server's effector states are not part of
    // the message.
    if (system->effectors.size() > 0)
      entry.record.effectorStates = new interactor_data[system->effectors.size()]();
    planet.structures.push_back(entry);
  }
  factory->release();
}

void applyPlanetPart(objHabitation& planet, const PlanetPart& part) {
  if (part.structuresChanged)
    rebuildStructures(planet, part.structures);
  if (part.conditionsChanged) {
    // Conditions are only added here. A name this process does not know is skipped, one the planet
    // already has is not added twice, and none is removed.
    PlanetConditionRegistry& known = planetConditionRegistry();
    for (const stringw& name : part.conditions) {
      const int index = findPlanetCondition(name);
      if (index < 0)
        continue;
      planetCondition* condition = known[static_cast<irr::u32>(index)].value;
      if (planet.conditions.linear_search(condition) < 0)
        planet.conditions.push_back(condition);
    }
  }
  planet.setUseGovernor(part.useGovernor);
  // A message without a type clears the governor type directly.
  if (part.hasGovernorType)
    planet.setGovernorType(part.governorType);
  else
    planet.governorType = nullptr;
  planet.setRepeatQueue(part.repeatQueue);
  if (!part.hasRallyPoint) {
    planet.setLinkedObject(nullptr);
  } else {
    // The rally point is looked up by uid. An unknown uid gives null and clears the link, as an
    // absent rally point does.
    const HeldObject rally(part.rallyPoint);
    planet.setLinkedObject(rally.get());
  }
}

// --- Ships ----------------------------------------------------------------------

float maximumHitPoints(const SysRef& record) {
  return record.system != nullptr ? record.system->getDurability() : 0.0f;
}

void writeShipPart(objHulled& ship, RakNet::BitStream& stream, const ObjectDetailsQuery& query) {
  const hull_list* layout = ship.getHull();
  // The layout goes only when the client asked for it and the ship has one; its owner is sent as
  // an empire id.
  const bool hullFollows = query.hullWanted && layout != nullptr;
  stream.Write(hullFollows);
  if (hullFollows) {
    stream.Write(layout->role);  // the layout's class (HullRole)
    stream.Write(layout->scale);
    writeNetStringW(stream, layout->getName(), kMaxNetStringLength);
    writeNetEmpire(stream, layout->owner);
  }
  const uint32_t count = std::min<uint32_t>(ship.getSubSystemCount(), kMaxDetailSubSystems);
  stream.Write(static_cast<uint16_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const SysRef* record = ship.getSubSystem(static_cast<int>(i));
    const float maximum = record != nullptr ? maximumHitPoints(*record) : 0.0f;
    // Each subsystem's HP goes as a fraction of its maximum. HP 30 of 120 gives 0.25 × 65535 =
    // 16383.75, rounded to 16384, which the client turns back into about 30.0005. A missing
    // record, a zero maximum or a non-finite result sends 0, and the fraction is clamped to 0..1.
    float fraction = maximum > 0.0f ? record->HP / maximum : 0.0f;
    if (!std::isfinite(fraction))
      fraction = 0.0f;
    fraction = std::min(std::max(fraction, 0.0f), 1.0f);
    stream.Write(static_cast<uint16_t>(std::lround(fraction * kFractionScale)));
  }
}

struct ShipPart {
  bool hullFollows = false;
  uint32_t role = 0;
  float scale = 1.0f;
  stringw name;
  uint8_t empireId = kInvalidEmpireID;
  std::vector<uint16_t> fractions;
};

bool readShipPart(RakNet::BitStream& stream, ShipPart& part) {
  if (!stream.Read(part.hullFollows))
    return false;
  if (part.hullFollows &&
      !(stream.Read(part.role) && stream.Read(part.scale) && readNetStringW(stream, part.name) &&
        stream.Read(part.empireId)))
    return false;
  uint16_t count = 0;
  // The count is checked against the unread bits, 16 per fraction, before the vector is sized, so
  // a short message with a large count is refused without allocating.
  if (!stream.Read(count) || stream.GetNumberOfUnreadBits() < static_cast<RakNet::BitSize>(count) * 16)
    return false;
  part.fractions.resize(count);
  for (uint16_t& fraction : part.fractions)
    if (!stream.Read(fraction))
      return false;
  return true;
}

// The layout `name` of the empire with `id`, made (and filed, the table
// holding it) as a placeholder of the server's when this client lacks it.
// Null for an unknown empire or an empty name.
hull_list* findOrMakeLayout(uint8_t id, const ShipPart& part) {
  // The empire must exist and carry the same ID, and the layout needs a name.
  empire* emp = id != kInvalidEmpireID ? getEmpireByID(id) : nullptr;
  if (emp == nullptr || emp->ID != id || part.name.empty())
    return nullptr;
  // The write lock covers both the lookup and the filing, so no second layout can be filed under
  // the same name in between.
  ScopedWriteLock guard(emp->locks[EA_HullLayouts]);
  NamedVar<hull_list*>& entry = NamedVar<hull_list*>::getOrAdd(emp->hulls, part.name);
  if (entry.value == nullptr) {
    auto* layout = new hull_list(layout_desc(), emp, true);
    layout->name = part.name;
    // A non-finite or non-positive scale from the message becomes 1.
    layout->scale = std::isfinite(part.scale) && part.scale > 0.0f ? part.scale : 1.0f;
    layout->role = part.role;
    entry.value = layout;
  }
  return entry.value;
}

void applyShipPart(objHulled& ship, const ShipPart& part) {
  if (part.hullFollows) {
    hull_list* layout = findOrMakeLayout(part.empireId, part);
    // The ship's layout is replaced only when a different one was found or made.
    if (layout != nullptr && layout != ship.getHull())
      ship.setHullLayout(layout);
  }
  // Only subsystems present on both sides are updated. With 5 fractions and 3 local subsystems,
  // the last 2 fractions are ignored.
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(part.fractions.size()), ship.getSubSystemCount());
  for (uint32_t i = 0; i < count; ++i)
    if (SysRef* record = ship.getSubSystem(static_cast<int>(i)))
      record->HP = static_cast<float>(part.fractions[i]) / kFractionScale * maximumHitPoints(*record);
}

// --- Movement and stance -----------------------------------------------------------

void writeMovement(generic_object& object, RakNet::BitStream& stream) {
  // The target is sent as a uid when the mover has one, otherwise as the destination point;
  // velocity follows for every object, mobile or not.
  const MobileMover* mover = MobileMover::of(&object);
  stream.Write(mover != nullptr);
  if (mover != nullptr) {
    stream.Write(mover->target != nullptr);
    if (mover->target != nullptr)
      stream.Write(mover->target->uid);
    else
      writeVector(stream, mover->destination);
    stream.Write(mover->thrust > 0.0f);
    stream.Write(mover->parked);
  }
  writeVector(stream, object.velocity);
}

struct Movement {
  bool mobile = false;
  bool hasTarget = false;
  uint32_t target = 0;
  vector3df destination;
  bool thrusting = false;
  bool parked = false;
  vector3df velocity;
};

bool readMovement(RakNet::BitStream& stream, Movement& out) {
  if (!stream.Read(out.mobile))
    return false;
  if (out.mobile) {
    if (!stream.Read(out.hasTarget))
      return false;
    if (out.hasTarget ? !stream.Read(out.target) : !readVector(stream, out.destination))
      return false;
    if (!stream.Read(out.thrusting) || !stream.Read(out.parked))
      return false;
  }
  return readVector(stream, out.velocity);
}

void applyMovement(generic_object& object, const Movement& movement) {
  FakeMobileMover* mirror = FakeMobileMover::of(&object);
  // Only a client-side mirror mover takes the route. A target that is unknown or is the object
  // itself, and a non-finite destination, leave the route as it was.
  if (movement.mobile && mirror != nullptr) {
    if (movement.hasTarget) {
      const HeldObject target(movement.target);
      if (target.get() != nullptr && target.get() != &object)
        mirror->setTargetObject(target.get());
    } else if (isFinite(movement.destination)) {
      mirror->setDestination(movement.destination);
    }
    // Thrust arrives as one bit, so the mirror sees only full thrust (1) or none (0).
    mirror->thrust = movement.thrusting ? 1.0f : 0.0f;
    mirror->parked = movement.parked;
  }
  if (isFinite(movement.velocity))
    object.velocity = movement.velocity;
}

// --- Build queue -------------------------------------------------------------------

void writeCosts(const constructible& item, RakNet::BitStream& stream) {
  const uint32_t count = std::min<uint32_t>(item.costs.size(), kMaxDetailCosts);
  stream.Write(static_cast<uint8_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    writeNetStringW(stream, item.costs[i].entryName(), kMaxNetStringLength);
    stream.Write(item.costs[i].value.paid);
    stream.Write(item.costs[i].value.amount);
  }
}

struct CostEntry {
  stringw name;
  float paid = 0.0f;
  float total = 0.0f;
};

bool readCosts(RakNet::BitStream& stream, std::vector<CostEntry>& out) {
  uint8_t count = 0;
  if (!stream.Read(count))
    return false;
  out.resize(count);
  for (CostEntry& cost : out)
    if (!readNetStringW(stream, cost.name) || !stream.Read(cost.paid) || !stream.Read(cost.total))
      return false;
  return true;
}

void setCosts(constructible& item, const std::vector<CostEntry>& costs) {
  // The costs are cleared and rebuilt from the message. Nameless entries are dropped, and names
  // are filed through internCommonString.
  item.costs.clear();
  for (const CostEntry& cost : costs) {
    if (cost.name.empty())
      continue;
    constructible::cost& entry = PtrNamedVar<constructible::cost>::getOrAdd(item.costs, cost.name, internCommonString).value;
    entry.paid = cost.paid;
    entry.amount = cost.total;
  }
}

void writeBuildQueue(generic_object& object, RakNet::BitStream& stream, const ObjectDetailsQuery& query) {
  const uint32_t count = std::min<uint32_t>(object.buildQueue.size(), kMaxDetailQueueItems);
  // The client's copy counts as current when its reported length equals the capped length and its
  // first item's name hashes the same. For example, a client that reported 2 items and the hash of
  // "X", facing the queue X, Y, gets only X's costs.
  const bool unchanged =
      query.queueCount == count && (count == 0 || query.queueHash == hashWideString(object.buildQueue[0]->getName()));
  // The changed bit and the non-empty bit come first in both forms, and an empty queue ends the
  // section there.
  stream.Write(!unchanged);
  // Both forms carry a flag for the non-empty queue.
  stream.Write(count > 0);
  if (count == 0)
    return;
  if (unchanged) {
    writeCosts(*object.buildQueue[0], stream);
    return;
  }
  // A changed queue is sent whole: names and types of up to the capped count of items, with costs
  // only for the first.
  stream.Write(static_cast<uint8_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    const constructible& item = *object.buildQueue[i];
    writeNetStringW(stream, item.getName(), kMaxNetStringLength);
    writeNetStringW(stream, item.getType(), kMaxNetStringLength);
    if (i == 0)
      writeCosts(item, stream);
  }
}

struct QueueItem {
  stringw name;
  stringw type;
};

struct BuildQueuePart {
  bool changed = false;
  bool nonEmpty = false;
  std::vector<QueueItem> items;
  std::vector<CostEntry> firstCosts;
};

bool readBuildQueue(RakNet::BitStream& stream, BuildQueuePart& part) {
  if (!stream.Read(part.changed) || !stream.Read(part.nonEmpty))
    return false;
  // An empty queue carries nothing more; an unchanged one carries only the first item's costs.
  if (!part.nonEmpty)
    return true;
  if (!part.changed)
    return readCosts(stream, part.firstCosts);
  uint8_t count = 0;
  if (!stream.Read(count))
    return false;
  part.items.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!readNetStringW(stream, part.items[i].name) || !readNetStringW(stream, part.items[i].type))
      return false;
    if (i == 0 && !readCosts(stream, part.firstCosts))
      return false;
  }
  return true;
}

// Empties a client's queue without asking the server.
void dropQueueItems(generic_object& object) {
  for (irr::u32 i = 0; i < object.buildQueue.size(); ++i)
    delete object.buildQueue[i];
  object.buildQueue.clear();
}

void applyBuildQueue(generic_object& object, const BuildQueuePart& part) {
  // Unchanged and empty clears the client's queue. Unchanged with items updates only the first
  // item's costs.
  if (!part.changed) {
    if (!part.nonEmpty)
      dropQueueItems(object);
    else if (object.buildQueue.size() > 0)
      setCosts(*object.buildQueue[0], part.firstCosts);
    return;
  }
  // A changed queue is rebuilt from display items, so a changed empty queue leaves the client with
  // none.
  dropQueueItems(object);
  for (size_t i = 0; i < part.items.size(); ++i) {
    auto* item = new mimic_constructible(part.items[i].name);
    item->type = part.items[i].type;
    if (i == 0)
      setCosts(*item, part.firstCosts);
    object.buildQueue.push_back(item);
  }
}

// --- Orders and counters -----------------------------------------------------------

void writeOrders(generic_object& object, RakNet::BitStream& stream) {
  // The order count is capped and written in 5 bits. Each order follows as its description text,
  // which is empty for a missing order.
  const uint32_t count = std::min(orderCountOf(object), kMaxDetailOrders);
  const auto bits = static_cast<unsigned char>(count);
  stream.WriteBits(&bits, kOrderCountBits);
  for (uint32_t i = 0; i < count; ++i) {
    const Order* order = object.ai->getOrder(i);
    writeNetStringW(stream, order != nullptr ? order->describe() : stringw(), kMaxNetStringLength);
  }
}

bool readOrders(RakNet::BitStream& stream, std::vector<stringw>& out) {
  unsigned char count = 0;
  if (!stream.ReadBits(&count, kOrderCountBits))
    return false;
  out.resize(count);
  for (stringw& text : out)
    if (!readNetStringW(stream, text))
      return false;
  return true;
}

// Replaces a client's order list with display entries, without asking the
// server.
void applyOrders(generic_object& object, const std::vector<stringw>& texts) {
  // Only a UnitAI's list is replaced. Its old orders are deleted, and each text becomes a
  // networked_order.
  auto* queue = dynamic_cast<UnitAI*>(object.ai);
  if (queue == nullptr)
    return;
  for (Order* order : queue->orders)
    delete order;
  queue->orders.clear();
  for (const stringw& text : texts)
    queue->orders.push_back(new networked_order(text));
}

}  // namespace

// --- Request ---------------------------------------------------------------------

bool writeObjectDetailsQuery(RakNet::BitStream& stream, generic_object& object) {
  // An object without a uid cannot be asked about; false tells the caller that no query was
  // written.
  if (object.uid == 0)
    return false;
  stream.Write(ID_OBJECT_DETAILS);
  writeNetUInt(stream, object.uid);
  if (objHabitation* planet = asPlanet(object)) {
    stream.Write(static_cast<uint32_t>(planet->structures.size()));
    stream.Write(static_cast<uint32_t>(planet->conditions.size()));
  } else if (objHulled* ship = asShip(object)) {
    const hull_list* layout = ship->getHull();
    // The hull is wanted when the local layout is a placeholder (none, no owner, or owned by the
    // space empire), or when the player's own ship has a layout with no systems.
    const bool placeholder = layout == nullptr || layout->owner == nullptr || layout->owner->ID == kSpaceEmpireID;
    const bool own = playingEmpire != nullptr && ship->getOwner() == playingEmpire;
    stream.Write(placeholder || (own && layout->systemCount == 0));
    const State* damage = findObjectState(ship, kDamageState);
    const float missing = damage != nullptr ? damage->value.max - damage->value.val : 0.0f;
    // The missing damage is clamped to 4294967040, the largest float below 2^32, before the
    // conversion to 32 bits; a negative or non-finite value sends 0.
    stream.Write(std::isfinite(missing) && missing > 0.0f ? static_cast<uint32_t>(std::min(missing, 4294967040.0f))
                                                          : 0u);
  } else if (object.getType() == OT_Planet || object.getType() == OT_Hulled) {
    return false;  // a kind this process cannot describe
  }
  // The hash follows whenever the count the server reads is not 0.
  const auto queueCount = static_cast<uint8_t>(object.buildQueue.size());
  stream.Write(queueCount);
  if (queueCount != 0)
    stream.Write(hashWideString(object.buildQueue[0]->getName()));
  // The order count and the hash of the first order's description follow the same rule.
  const auto orderCount = static_cast<uint8_t>(orderCountOf(object));
  stream.Write(orderCount);
  if (orderCount != 0) {
    const Order* first = object.ai->getOrder(0);
    stream.Write(hashWideString(first != nullptr ? first->describe() : stringw()));
  }
  return true;
}

bool readObjectDetailsQuery(RakNet::BitStream& stream, int objectType, ObjectDetailsQuery& query) {
  // The type-specific fields are chosen by the server's own object type, so both sides must agree
  // on it; other types carry only the queue and order fields.
  if (objectType == OT_Planet) {
    if (!stream.Read(query.structureCount) || !stream.Read(query.conditionCount))
      return false;
  } else if (objectType == OT_Hulled) {
    if (!stream.Read(query.hullWanted) || !stream.Read(query.damage))
      return false;
  }
  if (!stream.Read(query.queueCount))
    return false;
  if (query.queueCount != 0 && !stream.Read(query.queueHash))
    return false;
  if (!stream.Read(query.orderCount))
    return false;
  return query.orderCount == 0 || stream.Read(query.orderHash);
}

// --- Answer ----------------------------------------------------------------------

void writeObjectDetailsAnswer(generic_object& object, RakNet::BitStream& stream, const ObjectDetailsQuery& query) {
  stream.Write(ID_OBJECT_DETAILS);
  writeNetUInt(stream, object.uid);
  writeStates(object, stream);
  if (objHabitation* planet = asPlanet(object))
    writePlanetPart(*planet, stream, query);
  else if (objHulled* ship = asShip(object))
    writeShipPart(*ship, stream, query);
  writeMovement(object, stream);
  // Stance goes as one byte, and as AIS_Engage for an object without a UnitAI.
  const auto* queue = dynamic_cast<const UnitAI*>(object.ai);
  stream.Write(static_cast<uint8_t>(queue != nullptr ? queue->stance : AIS_Engage));
  writeBuildQueue(object, stream, query);
  // The orders section exists only when the object has an AI. The reader decides this from its own
  // copy's AI, so both sides must agree.
  if (object.ai != nullptr)
    writeOrders(object, stream);
  // The counters carry the real queue length and order count, beyond the caps on the lists; two
  // zeros go as a single 0 bit.
  const uint32_t queueLength = object.buildQueue.size();
  const uint32_t orders = orderCountOf(object);
  stream.Write(queueLength != 0 || orders != 0);
  if (queueLength != 0 || orders != 0) {
    stream.Write(queueLength);
    stream.Write(orders);
  }
}

bool readObjectDetails(generic_object& object, RakNet::BitStream& stream) {
  if (!readStates(stream, object))
    return false;

  // The type part is chosen by the local object's type and is read even when the cast fails, so
  // the stream stays aligned for the sections after it.
  const int type = object.getType();
  if (type == OT_Planet) {
    PlanetPart part;
    if (!readPlanetPart(stream, part))
      return false;
    if (objHabitation* planet = asPlanet(object))
      applyPlanetPart(*planet, part);
  } else if (type == OT_Hulled) {
    ShipPart part;
    if (!readShipPart(stream, part))
      return false;
    if (objHulled* ship = asShip(object))
      applyShipPart(*ship, part);
  }

  Movement movement;
  if (!readMovement(stream, movement))
    return false;
  applyMovement(object, movement);

  uint8_t stance = 0;
  if (!stream.Read(stance))
    return false;
  // A stance byte above AIS_Defend is read but ignored.
  if (auto* queue = dynamic_cast<UnitAI*>(object.ai); queue != nullptr && stance <= AIS_Defend)
    queue->stance = static_cast<AIStance>(stance);

  BuildQueuePart queuePart;
  if (!readBuildQueue(stream, queuePart))
    return false;
  applyBuildQueue(object, queuePart);

  if (object.ai != nullptr) {
    std::vector<stringw> orders;
    if (!readOrders(stream, orders))
      return false;
    applyOrders(object, orders);
  }

  bool counters = false;
  uint32_t queueLength = 0;
  uint32_t orderCount = 0;
  if (!stream.Read(counters))
    return false;
  if (counters && !(stream.Read(queueLength) && stream.Read(orderCount)))
    return false;
  // Without the counters bit, both counts become 0.
  object.remoteQueueLength = queueLength;
  object.remoteOrderCount = orderCount;
  return true;
}

// --- Handlers --------------------------------------------------------------------

void handleObjectDetailsRequest(RakNet::BitStream& stream, NetPlayer* sender) {
  // The sender's empire, in-game flag and address are copied under playersLock, so the rest of the
  // handler runs without it.
  if (sender == nullptr || networkManager == nullptr)
    return;
  empire* emp = nullptr;
  bool inGame = false;
  RakNet::SystemAddress address;
  {
    std::lock_guard<std::mutex> guard(networkManager->playersLock);
    emp = sender->emp;
    inGame = sender->hasGalaxy != 0;
    address = sender->address;
  }
  // Only an in-game player who controls an empire gets answers.
  if (emp == nullptr || !inGame)
    return;
  const uint32_t uid = readNetUInt(stream);
  if (stream.ReadFailed())
    return;
  const HeldObject object(uid);
  if (object.get() == nullptr)
    return;
  ObjectDetailsQuery query;
  // The query is parsed by the object's type before the object is locked.
  if (!readObjectDetailsQuery(stream, object.get()->getType(), query))
    return;

  RakNet::BitStream answer;
  {
    const ObjectLock lock(*object.get());
    generic_object& target = *object.get();
    // An object that is no longer valid is not described.
    if (!target.isValid())
      return;
    // Another empire's object is described only when its direct container is a solar system
    // visible to the requester; objects in any other container are refused.
    if (target.getOwner() != emp) {
      generic_object* container = target.container.load();
      if (container == nullptr || container->getType() != OT_System ||
          !static_cast<solarSystem*>(container)->isSystemVisibleTo(emp))
        return;
    }
    writeObjectDetailsAnswer(target, answer, query);
  }
  // The answer is sent after the object lock is released, and unreliably, so a lost answer is not
  // resent.
  networkManager->sendDirect(&answer, RakNet::MEDIUM_PRIORITY, RakNet::UNRELIABLE, kChannelDetailAnswers, address,
                             false);
}

bool readObjectDetailsAnswer(RakNet::BitStream& stream) {
  // The message id written before the uid is not read here.
  const uint32_t uid = readNetUInt(stream);
  if (stream.ReadFailed())
    return false;
  const HeldObject object(uid);
  if (object.get() == nullptr)
    return false;
  // The object stays locked while the whole answer is read and applied.
  const ObjectLock lock(*object.get());
  return readObjectDetails(*object.get(), stream);
}
