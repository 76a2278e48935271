/*
 * Planet script natives cover ownership, structures and extensions, governor settings, the
 * physical type and orbit radius, conditions, and the scoped PlanetStructureList, plus their
 * registration. When sendsClientRequests() is true, build, rebuild and remove write a request for
 * the server, and build and rebuild also show placeholder items in the local queue. Otherwise they
 * change the planet directly under its ObjectLock, raising script exceptions for null defs and bad
 * indices. The method helper binds each native with the object first, on both engines or on one
 * side only, and splitMethod binds one declaration to a different native per side.
 */
#include "scriptapi/planet_natives.h"

#include <angelscript.h>

#include <algorithm>
#include <new>

#include "core/locale.h"
#include "core/locks.h"
#include "core/net_encoders.h"
#include "design/build/build_requests.h"
#include "design/build/constructible.h"
#include "design/build/mimic_constructible.h"
#include "design/subsystems/sub_system.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/empire.h"
#include "gfx/graphics_object.h"
#include "gfx/habitat_extensions.h"
#include "net/network_manager.h"
#include "net/object_requests.h"
#include "script/script_engine.h"
#include "script/script_registration.h"
#include "script/script_string.h"
#include "scriptapi/native_support.h"
#include "scriptapi/script_bindings.h"
#include "universe/movement/mobile_mover.h"
#include "universe/movement/orbit_movers.h"
#include "universe/orders/tool_orders.h"
#include "universe/planets/planet.h"
#include "universe/planets/planet_types.h"

using namespace AngelScript;

namespace {

constexpr char kNullDefForBuild[] = "Null subSystemDef@ when adding structure build order";
constexpr char kNullDefForAdd[] = "Null subSystemDef@ when adding structure";
constexpr char kRebuildIndexError[] = "Accessed structure out-of-range";
constexpr char kRemoveIndexError[] = "Out of bounds index when removing structure";
constexpr char kListNotPrepared[] = "PlanetStructureList needs prepared before being used";
constexpr char kListIndexError[] = "Invalid index when accessing planet structure list";

// Build requests go with the orders; planet settings on a channel of their
// own.
constexpr uint8_t kBuildRequestChannel = 0;

// Reported when a planet has no governor type, and to clients asking about a planet their active
// empire does not own.
const irr::core::stringw kDefaultGovernor = L"default";
const irr::core::stringw kColonizeText = L"#EM_Colonize";
const irr::core::stringw kRenovatePrefix = L"Renovate ";

bool validEmpire(const empire* emp) { return emp != nullptr && emp->isValid(); }

// False when there is no active empire, so an ownerless planet never matches a missing active
// empire.
bool ownedByActiveEmpire(const generic_object* object) {
  const empire* active = activeEmpire.load();
  return active != nullptr && object->getOwner() == active;
}

// The maximum structure count, never below 0.
uint32_t structureSlots(const objHabitation* planet) {
  // A negative maximum such as -2 becomes 0 before the unsigned cast, which would otherwise turn
  // it into a very large count.
  return static_cast<uint32_t>(std::max(planet->getMaxStructureCount(), 0));
}

planetCondition* conditionNamed(const ScriptString& name) {
  // A name missing from the registry gives a negative index and so null, and addCondition and
  // removeCondition then do nothing.
  const int index = findPlanetCondition(name.toStringw());
  return index >= 0 ? planetConditionRegistry()[index].value : nullptr;
}

// 117 for `planet` with its sub-kind; `rest` writes the fields after it.
template <class Rest>
void sendBuildRequest(const objHabitation* planet, uint8_t subKind, Rest rest) {
  // Sent reliable and ordered on the build channel. The request starts with ID_BUILD_QUEUE, the
  // planet's uid and the sub-kind, and `rest` appends that kind's own fields.
  sendClientRequest(kBuildRequestChannel, RakNet::RELIABLE_ORDERED, [&](RakNet::BitStream& stream) {
    stream.Write(ID_BUILD_QUEUE);
    stream.Write(planet->uid);
    stream.Write(subKind);
    rest(stream);
    return true;
  });
}

// Placeholders in a client's queue until the server's queue arrives (the
// client's queue keeps no real items, so they go in directly).
void addPlaceholders(objHabitation* planet, const irr::core::stringw& name, uint32_t count) {
  // Each placeholder is named after what was asked for, starts at zero progress and is pushed
  // straight onto buildQueue rather than through addConstructible.
  for (uint32_t i = 0; i < count; ++i) {
    auto* placeholder = new mimic_constructible(name);
    placeholder->progress = 0.0f;
    planet->buildQueue.push_back(placeholder);
  }
}

// --- owner ---

void conquer(objHabitation* planet, empire* newOwner) {
  // A planet held by a valid empire cannot be taken. A null or invalid owner lets it go to the new
  // owner, or to the default empire when none is given.
  if (validEmpire(planet->getOwner()))
    return;
  const ObjectLock lock(planet);
  if (newOwner == nullptr)
    newOwner = defaultEmpire();
  planet->setOwner(newOwner);
  // The message to the new owner links the planet by uid and name and appends the localized
  // colonize text, sent under the "misc" category.
  irr::core::stringw text = L"#link:o";
  text += irr::core::stringw(planet->uid);
  text += L"#";
  text += planet->name;
  text += getLocalizedText(kColonizeText);
  text += L"#link#";
  postEmpireMessage(newOwner, text, L"misc", 0, -1);
}

// --- structures ---

void buildStructures(objHabitation* planet, const SubSystemDef* def, uint32_t count) {
  if (def == nullptr) {
    raiseScriptException(kNullDefForBuild);
    return;
  }
  // The cap applies before either path, so neither a request nor the server side can ask for more
  // than kMaxBuildStructureCount.
  count = std::min(count, kMaxBuildStructureCount);
  if (sendsClientRequests()) {
    // With a peer version above 6, one request carries the whole count; otherwise there is one
    // request per structure with no count field. A count of 3 sends one message carrying 3, or
    // three bare messages, and a count of 0 sends nothing.
    const bool counted = networkManager != nullptr && networkManager->peerVersion > 6;
    const uint32_t messages = counted ? (count > 0 ? 1 : 0) : count;
    const uint16_t sent = static_cast<uint16_t>(count);
    for (uint32_t i = 0; i < messages; ++i)
      sendClientRequest(kBuildRequestChannel, RakNet::RELIABLE_ORDERED, [&](RakNet::BitStream& stream) {
        writeStructureBuildRequest(stream, planet->uid, def->id, counted ? &sent : nullptr);
        return true;
      });
    // Placeholders for the full requested count appear at once, whatever the server later builds.
    const ObjectLock lock(planet);
    addPlaceholders(planet, def->name, count);
    return;
  }
  const ObjectLock lock(planet);
  // An ownerless planet builds nothing, and no exception is raised.
  if (planet->getOwner() == nullptr)
    return;
  const uint32_t slots = structureSlots(planet);
  const uint32_t built = planet->structures.size();
  // Only free slots are filled. With 5 slots, 3 structures and a request for 4, free is 2 and two
  // items are queued; when built is at or above slots, free is 0.
  const uint32_t free = built < slots ? slots - built : 0;
  const uint32_t queued = std::min(count, free);
  for (uint32_t i = 0; i < queued; ++i) {
    constructible* item = nullptr;
    try {
      item = new StructureConstructible(def, planet);
    } catch (const InvalidConstruct&) {
      // The first failed construction ends the loop; items already added stay queued.
      return;  // none can be made for this planet
    }
    planet->addConstructible(item);
  }
}

void buildStructure(objHabitation* planet, const SubSystemDef* def) { buildStructures(planet, def, 1); }

void rebuildStructure(objHabitation* planet, uint32_t index) {
  if (sendsClientRequests()) {
    // The request goes out by index whatever that index is. A placeholder named "Renovate " plus
    // the old def's name appears only when the index is valid locally; with no subsystem or def,
    // the name is just the prefix.
    sendBuildRequest(planet, BRK_Rebuild, [&](RakNet::BitStream& stream) { stream.Write(index); });
    const ObjectLock lock(planet);
    if (index < planet->structures.size()) {
      const subSystem* old = planet->structures[index].system;
      const irr::core::stringw defName = old != nullptr && old->def != nullptr ? old->def->name : L"";
      addPlaceholders(planet, kRenovatePrefix + defName, 1);
    }
    return;
  }
  const ObjectLock lock(planet);
  if (index >= planet->structures.size()) {
    raiseScriptException(kRebuildIndexError);
    return;
  }
  subSystem* old = planet->structures[index].system;
  // An entry with no subsystem has nothing to rebuild and is skipped without an exception.
  if (old == nullptr)
    return;
  constructible* item = nullptr;
  try {
    item = new RebuildStructureConstructible(old, planet);
  } catch (const InvalidConstruct&) {
    return;  // nothing better can replace it
  }
  planet->addConstructible(item);
}

void removeStructure(objHabitation* planet, uint32_t index) {
  if (sendsClientRequests()) {
    // On the requesting side only the request is sent; no placeholder is added and the local
    // structures are unchanged.
    sendBuildRequest(planet, kBuildRemoveStructure, [&](RakNet::BitStream& stream) { stream.Write(index); });
    return;
  }
  const ObjectLock lock(planet);
  if (index >= planet->structures.size()) {
    raiseScriptException(kRemoveIndexError);
    return;
  }
  // The order removes the structure when the planet runs it; a planet
  // without an order queue keeps it.
  if (planet->ai != nullptr)
    planet->ai->addOrder(new remove_struct_order(planet->structures[index].system), false);
}

void removeAllStructures(objHabitation* planet) {
  const ObjectLock lock(planet);
  // As many removals as there were structures, even if a hook adds one.
  for (uint32_t count = planet->structures.size(); count > 0 && !planet->structures.empty(); --count)
    planet->removeStructure(0);
}

void addStructure(objHabitation* planet, const SubSystemDef* def) {
  if (def == nullptr) {
    raiseScriptException(kNullDefForAdd);
    return;
  }
  const ObjectLock lock(planet);
  // Unlike buildStructure, this adds the structure straight from its def, with no construction
  // item.
  planet->addStructureFromDef(def);
}

// Read without the planet's lock, unlike the def-filtered count below.
uint32_t structureCount(const objHabitation* planet) { return planet->structures.size(); }

uint32_t structureCountOf(objHabitation* planet, const SubSystemDef* def) {
  const ObjectLock lock(planet);
  return planet->countStructures(def);
}

// The slot count comes back as a float: 7 slots give 7.0, and a negative maximum gives 0.0.
float maxStructureCount(const objHabitation* planet) { return static_cast<float>(structureSlots(planet)); }

void setStructureSpace(objHabitation* planet, float space) {
  // Only a value that finiteScriptNumber accepts reaches the planet; otherwise the space is
  // unchanged.
  if (finiteScriptNumber(space, "Planet.setStructureSpace"))
    planet->setStructureSpace(space);
}

// Planet extensions: a known name gives the planet one more structure space
// and, when the planet has a graphics object, the extension's node under
// it. An unknown name changes nothing.
void addExtensionAt(objHabitation* planet, const ScriptString& name, float a, float b, float c) {
  const ObjectLock lock(planet);
  const habitat_extension* extension = habitatExtensionAt(findHabitatExtension(name.toStringw()));
  if (extension == nullptr)
    return;
  planet->addStructureSpace(1.0f);
  if (planet->graphics != nullptr) {
    // The scene lock is taken inside the planet's lock around adding the node. a, b and c pass to
    // addExtensionGraphics unchanged.
    const MutexGuard scene(*sceneLock);
    addExtensionGraphics(extension, planet->graphics->getNode(), a, b, c);
  }
}

// The three -1 values pass through unchanged to addExtensionAt.
void addExtension(objHabitation* planet, const ScriptString& name) { addExtensionAt(planet, name, -1, -1, -1); }

// --- governor ---

bool usesGovernor(const objHabitation* planet) { return planet->usesGovernor(); }

void setUseGovernor(objHabitation* planet, bool use) { planet->setUseGovernor(use); }

void setUseGovernorForClient(objHabitation* planet, bool use) {
  // Planets not owned by the active empire are ignored without an exception. When requests are
  // sent, the change is also made locally at once, without waiting for the server.
  if (!ownedByActiveEmpire(planet))
    return;
  if (sendsClientRequests())
    sendClientRequest(kPlanetSettingChannel, RakNet::RELIABLE, [&](RakNet::BitStream& stream) {
      writeUseGovernorRequest(stream, planet, use);
      return true;
    });
  planet->setUseGovernor(use);
}

void setGovernorType(objHabitation* planet, const ScriptString& name) { planet->setGovernorType(name.toStringw()); }

void setGovernorTypeForClient(objHabitation* planet, const ScriptString& name) {
  if (!ownedByActiveEmpire(planet))
    return;
  const irr::core::stringw text = name.toStringw();
  // The text is converted once and used for both the request and the local change. This request is
  // reliable and ordered, while setUseGovernor's is reliable only.
  if (sendsClientRequests())
    sendClientRequest(kPlanetSettingChannel, RakNet::RELIABLE_ORDERED, [&](RakNet::BitStream& stream) {
      writeGovernorTypeRequest(stream, planet, text);
      return true;
    });
  planet->setGovernorType(text);
}

ScriptString* governorType(const objHabitation* planet) {
  const irr::core::stringw* type = planet->getGovernorType();
  // A planet without a governor type reports "default".
  return new ScriptString(type != nullptr ? *type : kDefaultGovernor);
}

ScriptString* governorTypeForClient(const objHabitation* planet) {
  if (!ownedByActiveEmpire(planet))
    return new ScriptString(kDefaultGovernor);
  return governorType(planet);
}

// --- the planet itself ---

ScriptString* physicalType(const objHabitation* planet) {
  const PlanetPhysicalType* type = planet->physicalType;
  // A missing type, or a type without a name, gives an empty string rather than a null handle.
  return new ScriptString(type != nullptr && type->name != nullptr ? *type->name : irr::core::stringw());
}

// The radius of the orbit the planet is in or about to take: a mobile
// mover's park orbit once it is parked in an active one, or an orbit
// mover's own.
float orbitRadius(const objHabitation* planet) {
  // Gives 0 when there is no mover, when the mover is of neither kind, or when a mobile mover's
  // park orbit is not in use.
  MoveHandler* mover = planet->mover;
  if (mover == nullptr)
    return 0.0f;
  if (const auto* mobile = dynamic_cast<const MobileMover*>(mover))
    return mobile->parkOrbitInUse() ? mobile->parkOrbit->orbitRadius : 0.0f;
  if (const auto* orbit = dynamic_cast<const OrbitMoverBase*>(mover))
    return orbit->orbitRadius;
  return 0.0f;
}

void eradicate(objHabitation* planet) { planet->destroy(false); }

// --- conditions ---

const planetCondition* conditionAt(objHabitation* planet, uint32_t index) {
  const ObjectLock lock(planet);
  // An index past the end gives a null handle without an exception, unlike the structure list's
  // getStructure.
  return index < planet->conditions.size() ? planet->conditions[index] : nullptr;
}

uint32_t conditionCount(const objHabitation* planet) { return planet->conditions.size(); }

void addCondition(objHabitation* planet, const ScriptString& name) {
  planetCondition* condition = conditionNamed(name);
  if (condition == nullptr)
    return;
  const ObjectLock lock(planet);
  // No duplicate check is made; adding the same name twice pushes the condition twice.
  planet->conditions.push_back(condition);
}

void removeCondition(objHabitation* planet, const ScriptString& name) {
  planetCondition* condition = conditionNamed(name);
  if (condition == nullptr)
    return;
  const ObjectLock lock(planet);
  planet->removeCondition(condition);
}

ScriptString* conditionId(const planetCondition* condition) { return new ScriptString(condition->id); }

ScriptString* conditionDesc(const planetCondition* condition) { return new ScriptString(condition->desc); }

uint32_t registryConditionCount() { return getPlanetConditionCount(); }

const planetCondition* registryCondition(uint32_t index) { return getPlanetCondition(index); }

// --- PlanetStructureList ---

PlanetStructureList* makeStructureList() { return new (std::nothrow) PlanetStructureList; }

void releaseStructureList(PlanetStructureList* list) {
  // Preparing with null unlocks and drops the planet before the list is deleted.
  preparePlanetStructureList(list, nullptr);
  delete list;
}

// The list's planet, or null after the not-prepared exception.
objHabitation* preparedPlanet(const PlanetStructureList* list) {
  // Raises and returns null together, so a caller that sees null has already reported the error.
  if (list->planet == nullptr)
    raiseScriptException(kListNotPrepared);
  return list->planet;
}

uint32_t listCount(const PlanetStructureList* list) {
  objHabitation* planet = preparedPlanet(list);
  if (planet == nullptr)
    return 0;
  // The planet's ObjectLock is taken here as well, around this read.
  const ObjectLock lock(planet);
  return planet->structures.size();
}

uint32_t listCountOf(const PlanetStructureList* list, const SubSystemDef* def) {
  objHabitation* planet = preparedPlanet(list);
  if (planet == nullptr)
    return 0;
  const ObjectLock lock(planet);
  return planet->countStructures(def);
}

// The entry at `index`, or null after the list's exception.
objHabitation::structEntry* listEntry(const PlanetStructureList* list, uint32_t index) {
  objHabitation* planet = preparedPlanet(list);
  if (planet == nullptr)
    return nullptr;
  const ObjectLock lock(planet);
  if (index >= planet->structures.size()) {
    raiseScriptException(kListIndexError);
    return nullptr;
  }
  return &planet->structures[index];
}

const subSystem* listStructure(const PlanetStructureList* list, uint32_t index) {
  const objHabitation::structEntry* entry = listEntry(list, index);
  // Null after listEntry's exception; otherwise the entry's subsystem, which may itself be null.
  return entry != nullptr ? entry->system : nullptr;
}

const SysRef* listStructureState(const PlanetStructureList* list, uint32_t index) {
  objHabitation::structEntry* entry = listEntry(list, index);
  return entry != nullptr ? &entry->record : nullptr;
}

// --- registration ---

enum class Engines { Both, Server, Client };

// Registers on the chosen engines. Both goes to every engine; Server goes where onBothEngines
// reports server as true, and Client where it reports false. For example, Engines::Client matches
// only when server is false. Every native takes the planet or the list as its first argument.
void method(const char* type, const char* declaration, const asSFuncPtr& function, Engines engines = Engines::Both) {
  onBothEngines([&](asIScriptEngine* engine, bool server) {
    if (engines == Engines::Both || server == (engines == Engines::Server))
      checked(engine).RegisterObjectMethod(type, declaration, function, asCALL_CDECL_OBJFIRST);
  });
}

// One script declaration binds to the server native on the server engine and to the client native
// on the client engine, so scripts call the same name on both sides.
void splitMethod(const char* type, const char* declaration, const asSFuncPtr& server, const asSFuncPtr& client) {
  method(type, declaration, server, Engines::Server);
  method(type, declaration, client, Engines::Client);
}

void registerPlanetRows() {
  constexpr char P[] = "Planet";
  // Rows without an Engines argument exist on both engines. Rows marked Server have no client
  // binding at all, so client scripts cannot call them.
  method(P, "void Conquer(Empire@)", asFUNCTION(conquer), Engines::Server);
  method(P, "void buildStructure(const subSystemDef@)", asFUNCTION(buildStructure));
  method(P, "void buildStructure(const subSystemDef@, uint)", asFUNCTION(buildStructures));
  method(P, "void rebuildStructure(uint)", asFUNCTION(rebuildStructure));
  method(P, "void removeStructure(uint)", asFUNCTION(removeStructure));
  method(P, "void removeAllStructures()", asFUNCTION(removeAllStructures), Engines::Server);
  method(P, "void addStructure(const subSystemDef@)", asFUNCTION(addStructure), Engines::Server);
  method(P, "uint getStructureCount() const", asFUNCTION(structureCount));
  method(P, "uint getStructureCount(const subSystemDef@)", asFUNCTION(structureCountOf));
  method(P, "float getMaxStructureCount() const", asFUNCTION(maxStructureCount));
  method(P, "void setStructureSpace(float)", asFUNCTION(setStructureSpace), Engines::Server);
  method(P, "void addExtension(const string &)", asFUNCTION(addExtension), Engines::Server);
  method(P, "void addExtension(const string &, float, float, float)", asFUNCTION(addExtensionAt), Engines::Server);
  method(P, "bool usesGovernor() const", asFUNCTION(usesGovernor));
  splitMethod(P, "void setUseGovernor(bool)", asFUNCTION(setUseGovernor), asFUNCTION(setUseGovernorForClient));
  splitMethod(P, "void setGovernorType(const string &)", asFUNCTION(setGovernorType),
              asFUNCTION(setGovernorTypeForClient));
  splitMethod(P, "string@ getGovernorType() const", asFUNCTION(governorType), asFUNCTION(governorTypeForClient));
  method(P, "string@ getPhysicalType()", asFUNCTION(physicalType));
  method(P, "float getOrbitRadius() const", asFUNCTION(orbitRadius));
  method(P, "void eradicate()", asFUNCTION(eradicate), Engines::Server);
  method(P, "const PlanetCondition@ getCondition(uint) const", asFUNCTION(conditionAt));
  method(P, "uint getConditionCount() const", asFUNCTION(conditionCount));
  method(P, "void addCondition(const string &) const", asFUNCTION(addCondition), Engines::Server);
  method(P, "void removeCondition(const string &) const", asFUNCTION(removeCondition), Engines::Server);
}

void registerConditionMembers() {
  method("PlanetCondition", "string@ get_id() const", asFUNCTION(conditionId));
  method("PlanetCondition", "string@ get_desc() const", asFUNCTION(conditionDesc));
  onBothEngines([](asIScriptEngine* engine) {
    checked(engine).RegisterGlobalFunction("uint getPlanetConditionCount()", asFUNCTION(registryConditionCount),
                                           asCALL_CDECL);
    checked(engine).RegisterGlobalFunction("const PlanetCondition@ getPlanetCondition(uint)",
                                           asFUNCTION(registryCondition), asCALL_CDECL);
  });
}

void registerStructureList() {
  constexpr char L[] = "PlanetStructureList";
  // The type and its behaviours are registered on each engine before the methods below name it.
  onBothEngines([&](asIScriptEngine* engine) {
    checked(engine).RegisterObjectType(L, 0, asOBJ_REF | asOBJ_SCOPED);
    checked(engine).RegisterObjectBehaviour(L, asBEHAVE_FACTORY, "PlanetStructureList@ f()",
                                            asFUNCTION(makeStructureList), asCALL_CDECL);
    checked(engine).RegisterObjectBehaviour(L, asBEHAVE_RELEASE, "void f()", asFUNCTION(releaseStructureList),
                                            asCALL_CDECL_OBJFIRST);
  });
  // Planet@+ is an autohandle: the engine manages the handle's reference around the call, and the
  // native grabs its own.
  method(L, "void prepare(Planet@+)", asFUNCTION(preparePlanetStructureList));
  method(L, "uint getCount() const", asFUNCTION(listCount));
  method(L, "uint getCount(const subSystemDef@) const", asFUNCTION(listCountOf));
  method(L, "const subSystem@ getStructure(uint) const", asFUNCTION(listStructure));
  method(L, "const SysRef@ getStructureState(uint) const", asFUNCTION(listStructureState));
}

}  // namespace

// Preparing with the planet already held does nothing. Otherwise the old planet's container lock
// is let go, the new planet is grabbed before the old one is dropped, and the new planet's
// container lock is taken. That lock stays held between script calls until the list is prepared
// again or released, and a null planet leaves the list empty and unlocked.
void preparePlanetStructureList(PlanetStructureList* list, objHabitation* planet) {
  objHabitation* held = list->planet;
  if (planet == held)
    return;
  if (held != nullptr)
    held->unlockContainer();
  if (planet != nullptr)
    planet->grab();
  if (held != nullptr)
    held->drop();
  list->planet = planet;
  if (planet != nullptr)
    planet->lockContainer();
}

void registerPlanetMembers() {
  // The condition type first: Planet's getCondition returns it.
  registerUncountedType("PlanetCondition");
  registerPlanetRows();
  registerConditionMembers();
  registerStructureList();
}
