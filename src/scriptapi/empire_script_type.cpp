/*
 * Binds the Empire script type and its companions (Emperor, Trait, empSysData, HullLayout,
 * SysPresence) on the server and client engines. Small natives adapt empire members to script
 * calls; string getters hand the script a new ScriptString. The registration helpers choose which
 * engines get each declaration. Some declarations are server only, some are client only, and some
 * get a different native per engine, with client natives checking for the local player's empire. A
 * declaration naming a type from another registrar is skipped on an engine where that type is not
 * registered. Types are registered before the declarations that name them, so the order of calls
 * in bindEmpireScriptType matters.
 */
#include "scriptapi/empire_script_type.h"

#include <angelscript.h>

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "app/base/session_state.h"
#include "design/hull_list.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/empire.h"
#include "empire/traits.h"
#include "script/script_engine.h"
#include "script/script_registration.h"
#include "script/script_string.h"
#include "scriptapi/diplomacy_script_types.h"
#include "scriptapi/empire_ai.h"
#include "scriptapi/empire_lists.h"
#include "scriptapi/script_bindings.h"
#include "scriptapi/treaty_script_types.h"

using namespace AngelScript;

namespace {

// Exception text raised by clientMayRead.
constexpr char kNonClientEmpire[] = "Attempted to access a non-client empire in client code.";

// ---- identity and ruler ----

ScriptString* empireName(const empire* emp) { return new ScriptString(emp->name); }
// Each of these string getters returns a newly made ScriptString whose reference goes to the
// script.
ScriptString* raceName(const empire* emp) { return new ScriptString(emp->raceName); }
ScriptString* raceDescription(const empire* emp) { return new ScriptString(emp->raceDescription); }
ScriptString* raceHistory(const empire* emp) { return new ScriptString(emp->raceHistory); }
ScriptString* playerName(const empire* emp) {
  return new ScriptString(const_cast<empire*>(emp)->getPlayerName());
}
ScriptString* shipSet(const empire* emp) { return new ScriptString(emp->shipSet); }
void setShipSet(empire* emp, const ScriptString& name) { emp->shipSet = name.toStringw(); }
// A pointer into the empire itself; Emperor is an uncounted type, so no reference is added.
Emperor* ruler(empire* emp) { return &emp->emperor; }
ScriptString* rulerName(const Emperor* emperor) { return new ScriptString(emperor->name); }

// Passes no reader, so registerEmpireAI uses the one-parameter factory; its failures are logged
// there and the script sees no error.
void attachScriptAI(empire* emp, const ScriptString& module, const ScriptString& className) {
  registerEmpireAI(module.toStringw(), emp, className.toStringw(), nullptr);
}

// ---- relations and visibility ----

bool isAllied(const empire* emp, const empire* other) {
  // A null empire is neither ally nor enemy.
  return other != nullptr && const_cast<empire*>(emp)->isAllied(other);
}
bool isEnemy(const empire* emp, const empire* other) {
  return other != nullptr && const_cast<empire*>(emp)->isEnemy(other);
}
void addVisibility(empire* emp, const empire* other) {
  if (other != nullptr)
    emp->addVisibility(other);
}
void removeVisibility(empire* emp, const empire* other) {
  if (other != nullptr)
    emp->removeVisibility(other);
}
// Tests the other empire's own bit in this empire's visibility mask: with other's ownBit 4 and
// visibility 6, the result is true.
bool hasVisibility(empire* emp, const empire* other) {
  return other != nullptr && (emp->visibility.load() & other->ownBit) != 0;
}

// ---- messages ----

void postMessage(const empire* emp, const ScriptString& text) {
  postMiscMessage(const_cast<empire*>(emp), text.toStringw());
}
void postCategorised(const empire* emp, const ScriptString& text, const ScriptString& category, int32_t priority) {
  // The script's priority is passed through with the category.
  postEmpireMessage(const_cast<empire*>(emp), text.toStringw(), category.toStringw(), priority, -1);
}
ScriptString* lastMessage(const empire* emp) {
  auto* owner = const_cast<empire*>(emp);
  empire::AreaGuard guard;
  owner->lockArea(guard, EA_Messages, false);
  // The text is copied while the messages lock is held; no messages gives a null handle.
  return owner->messages.empty() ? nullptr : new ScriptString(owner->messages.back().text);
}
// Game time since the last message, narrowed to float.
float messageDelay(const empire* emp) { return static_cast<float>(gameTime.load() - emp->lastMessage); }

// ---- stats, settings and research ----

float empireSetting(empire* emp, const ScriptString& name) { return emp->getSetting(name.toStringw()); }
void setEmpireSetting(empire* emp, const ScriptString& name, float value) {
  // A value that is not finite leaves the setting unchanged.
  if (finiteScriptNumber(value, "Empire.setSetting"))
    emp->setSetting(name.toStringw(), value);
}
float stat(empire* emp, const ScriptString& name) { return emp->getStat(name.toStringw()); }
// An amount that is not a finite number is refused and changes nothing (it
// would spoil the stat for good).
void addStat(empire* emp, const ScriptString& name, float amount) {
  if (finiteScriptNumber(amount, "Empire.addStat"))
    emp->modStat(name.toStringw(), ESO_Add, amount);
}
// Takes at most what is there (nothing of a negative stock) and gives back
// what was taken. The read and the change are two holds of the stats lock:
// a negative amount is taken in full, and so raises the stat. An amount
// that is not a finite number is refused and takes nothing.
float consumeStat(empire* emp, const ScriptString& name, float amount) {
  if (!finiteScriptNumber(amount, "Empire.consumeStat"))
    return 0.0f;
  const irr::core::stringw statName = name.toStringw();
  const float available = emp->getStat(statName);
  // With 5 in stock and 8 asked for, cap 5 gives taken 5 and the stat goes to 0; with -2 in stock,
  // cap 0 takes nothing for a positive amount.
  const float cap = available >= 0.0f ? available : 0.0f;
  const float taken = amount <= cap ? amount : cap;
  // A zero take leaves the stat unchanged.
  if (taken != 0.0f)
    emp->modStat(statName, ESO_Subtract, taken);
  return taken;
}
void modResearchRate(empire* emp, float amount) {
  if (finiteScriptNumber(amount, "Empire.modResearchRate"))
    emp->modResearchRate(amount);
}
double researchRate(empire* emp) { return emp->getResearchRate(); }

// ---- sub-systems ----

// Whether a client-engine native may read `emp`: only the local player's
// empire. Otherwise the script exception is raised.
bool clientMayRead(const empire* emp) {
  // Only the local player's empire passes, compared with the current activeEmpire.
  if (emp == activeEmpire.load())
    return true;
  raiseScriptException(kNonClientEmpire);
  return false;
}

// The lock covers only the size read; the count can be stale by the time the script uses it.
uint32_t subSysDataCount(const empire* emp) {
  if (!clientMayRead(emp))
    return 0;
  auto* owner = const_cast<empire*>(emp);
  empire::AreaGuard guard;
  owner->lockArea(guard, EA_SubSystemLevels, false);
  return owner->subSysLevels.size();
}
// An index past the end gives null without an exception, unlike getShipLayout.
const curSysLevel* subSysData(const empire* emp, uint32_t index) {
  if (!clientMayRead(emp))
    return nullptr;
  auto* owner = const_cast<empire*>(emp);
  empire::AreaGuard guard;
  owner->lockArea(guard, EA_SubSystemLevels, false);
  return index < owner->subSysLevels.size() ? &owner->subSysLevels[index] : nullptr;
}
bool subSysUnlocked(const empire* emp, const SubSystemDef* def) {
  // Tests this empire's bit in the definition's unlockedBy mask; a null definition is not
  // unlocked.
  return def != nullptr && (def->unlockedBy.load() & emp->ownBit) != 0;
}
void updateSubSystems(empire* emp) { emp->updateSubSystems(); }

// ---- hull layouts ----

uint32_t layoutCount(const empire* emp) {
  auto* owner = const_cast<empire*>(emp);
  empire::AreaGuard guard;
  owner->lockArea(guard, EA_HullLayouts, false);
  return owner->hulls.size();
}
hull_list* layoutAt(const empire* emp, uint32_t index) {
  auto* owner = const_cast<empire*>(emp);
  empire::AreaGuard guard;
  owner->lockArea(guard, EA_HullLayouts, false);
  // Out of range raises a script exception and gives null.
  if (index >= owner->hulls.size()) {
    raiseScriptException("Accessed out-of-bounds ship layout");
    return nullptr;
  }
  return owner->hulls[index].value;
}
hull_list* layoutNamed(const empire* emp, const ScriptString& name) {
  auto* owner = const_cast<empire*>(emp);
  empire::AreaGuard guard;
  owner->lockArea(guard, EA_HullLayouts, false);
  const irr::s32 index = NamedVar<hull_list*>::findNoSort(owner->hulls, name.toStringw());
  // An unknown name gives null with no exception.
  return index < 0 ? nullptr : owner->hulls[static_cast<irr::u32>(index)].value;
}
uint32_t clientLayoutCount(const empire* emp) { return clientMayRead(emp) ? layoutCount(emp) : 0; }
hull_list* clientLayoutAt(const empire* emp, uint32_t index) {
  return clientMayRead(emp) ? layoutAt(emp, index) : nullptr;
}
hull_list* clientLayoutNamed(const empire* emp, const ScriptString& name) {
  return clientMayRead(emp) ? layoutNamed(emp, name) : nullptr;
}

// Only the local player's empire brings its layouts up to date from a
// script; a scale below 1 is refused.
void updateHullByName(const empire* emp, const ScriptString& name, float scale) {
  // Written as !(scale >= 1) so a NaN scale is refused too.
  if (emp != activeEmpire.load() || !(scale >= 1.0f))
    return;
  const_cast<empire*>(emp)->updateHullByName(name.toStringw(), scale);
}
void replaceHull(const empire* emp, const hull_list* older, const hull_list* newer) {
  // Does nothing unless both layouts are given and the empire is the local player's.
  if (emp != activeEmpire.load() || older == nullptr || newer == nullptr)
    return;
  const_cast<empire*>(emp)->replaceHull(const_cast<hull_list*>(older), const_cast<hull_list*>(newer));
}
void toggleObsolete(const empire* emp, const ScriptString& name) {
  const_cast<empire*>(emp)->toggleObsolete(name.toStringw());
}
hull_list* acquireForeignHull(empire* emp, const hull_list* layout) {
  // A null layout gives null without calling the empire.
  return layout != nullptr ? emp->acquireForeignHull(const_cast<hull_list*>(layout)) : nullptr;
}
bool hasForeignHull(const empire* emp, const hull_list* layout) {
  return layout != nullptr && const_cast<empire*>(emp)->hasForeignHull(layout);
}
bool clientHasForeignHull(const empire* emp, const hull_list* layout) {
  // On the client any empire but the local player's answers false, with no exception.
  return emp == activeEmpire.load() && hasForeignHull(emp, layout);
}

// ---- build lists ----

ScriptString* buildListName(const empire* emp, int32_t index) {
  // A negative index gives an empty string without asking the empire.
  if (index < 0)
    return new ScriptString();
  return new ScriptString(const_cast<empire*>(emp)->getBuildListName(static_cast<unsigned>(index)));
}
int32_t buildListCount(const empire* emp) {
  return static_cast<int32_t>(const_cast<empire*>(emp)->getBuildListCount());
}

// ---- traits ----

bool hasTrait(const empire* emp, const ScriptString& id) { return const_cast<empire*>(emp)->hasTrait(id.toStringw()); }
bool hasTraitTag(const empire* emp, const ScriptString& tag) {
  return const_cast<empire*>(emp)->hasTraitTag(tag.toStringw());
}
void addTrait(empire* emp, const ScriptString& id) { emp->addTrait(id.toStringw()); }
void removeTrait(empire* emp, const ScriptString& id) { emp->removeTrait(id.toStringw()); }
ScriptString* traitId(const ITrait* trait) { return new ScriptString(trait->id); }
ScriptString* traitName(const ITrait* trait) { return new ScriptString(trait->name); }
ScriptString* traitDescription(const ITrait* trait) { return new ScriptString(trait->desc); }
ScriptString* traitFlavor(const ITrait* trait) { return new ScriptString(trait->flavor); }

// ---- global lookups ----

empire* empireAt(uint32_t index) {
  // Out of range raises a script exception and gives null.
  if (index >= empireList.size()) {
    raiseScriptException("Out of bounds when getting empire by index");
    return nullptr;
  }
  return empireList[index];
}
uint32_t empireCount() { return static_cast<uint32_t>(empireList.size()); }
empire* getActiveEmpire() { return activeEmpire; }
empire* empireByID(int id) {
  // An id outside 0 to 255 gives the default empire, not null: both -1 and 300 return
  // defaultEmpire().
  if (id < 0 || id > 255)
    return defaultEmpire();
  return getEmpireByID(static_cast<EmpireID>(id));
}

// ---- registration helpers ----

enum class EmpireEngines { Both, Server, Client };

template <typename Registration>
void onEngines(EmpireEngines engines, Registration registration) {
  onBothEngines([&](asIScriptEngine* engine, bool server) {
    if ((engines == EmpireEngines::Server && !server) || (engines == EmpireEngines::Client && server))
      return;
    registration(engine);
  });
}

// A declaration that names a type of another registrar (`needsType`) is
// left out of an engine without that type (a set-up whose other slots are
// left empty).
bool hasType(asIScriptEngine* engine, const char* needsType) {
  return needsType == nullptr || engine->GetTypeInfoByName(needsType) != nullptr;
}

// Registers on the Empire type; the default convention gives the native the empire pointer as its
// first argument, and member functions pass asCALL_THISCALL.
void method(const char* declaration, const asSFuncPtr& function, EmpireEngines engines = EmpireEngines::Both,
            asDWORD convention = asCALL_CDECL_OBJFIRST, const char* needsType = nullptr) {
  onEngines(engines, [&](asIScriptEngine* engine) {
    if (hasType(engine, needsType))
      checked(engine).RegisterObjectMethod("Empire", declaration, function, convention);
  });
}

// One declaration with a native per engine, the client's registered first.
void clientFirstMethod(const char* declaration, const asSFuncPtr& client, const asSFuncPtr& server) {
  method(declaration, client, EmpireEngines::Client);
  method(declaration, server, EmpireEngines::Server);
}

// Registers on any named type, with no check that the type exists on that engine.
void typeMethod(const char* type, const char* declaration, const asSFuncPtr& function,
                EmpireEngines engines = EmpireEngines::Both) {
  onEngines(engines, [&](asIScriptEngine* engine) {
    checked(engine).RegisterObjectMethod(type, declaration, function, asCALL_CDECL_OBJFIRST);
  });
}

// The offset locates the field inside the native object; it is skipped where needsType is missing.
void property(const char* type, const char* declaration, size_t offset, const char* needsType = nullptr) {
  onBothEngines([&](asIScriptEngine* engine) {
    if (hasType(engine, needsType))
      checked(engine).RegisterObjectProperty(type, declaration, static_cast<int>(offset));
  });
}

// `clientDeclaration` null: the server's declaration on both engines.
void global(const char* serverDeclaration, const asSFuncPtr& function, const char* clientDeclaration = nullptr) {
  onBothEngines([&](asIScriptEngine* engine, bool server) {
    // Lets the client receive a const-handle form of the same function, as with getEmpire.
    const char* declaration = server || clientDeclaration == nullptr ? serverDeclaration : clientDeclaration;
    checked(engine).RegisterGlobalFunction(declaration, function, asCALL_CDECL);
  });
}

// The empire has no virtual functions; g++ computes these offsets at
// compile time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kIDOffset = offsetof(empire, ID);
constexpr size_t kColorOffset = offsetof(empire, color);
constexpr size_t kLastMessageOffset = offsetof(empire, lastMessage);
#pragma GCC diagnostic pop

// SysPresence is a plain value type made of floats, and the all-floats flag tells the engine how
// the native class is passed by value; each field is then bound by its offset.
void registerSysPresence() {
  onBothEngines([](asIScriptEngine* engine) {
    checked(engine).RegisterObjectType("SysPresence", sizeof(SysPresence),
                                       asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLFLOATS);
  });
  const struct {
    const char* declaration;
    size_t offset;
  } fields[] = {
      {"float us", offsetof(SysPresence, us)},
      {"float allies", offsetof(SysPresence, allies)},
      {"float neutrals", offsetof(SysPresence, neutrals)},
      {"float enemies", offsetof(SysPresence, enemies)},
      {"float usStr", offsetof(SysPresence, usStr)},
      {"float alliesStr", offsetof(SysPresence, alliesStr)},
      {"float neutralsStr", offsetof(SysPresence, neutralsStr)},
      {"float enemiesStr", offsetof(SysPresence, enemiesStr)},
  };
  for (const auto& field : fields)
    property("SysPresence", field.declaration, field.offset);
}

}  // namespace

// Registers the Empire type first, since every method below names it.
void bindEmpireScriptType() {
  registerUncountedType("Empire");

  // Relations, identity, messages, visibility and the ship set.
  method("bool isAllied(const Empire@) const", asFUNCTION(isAllied));
  method("bool isEnemy(const Empire@) const", asFUNCTION(isEnemy));
  method("bool setAllied(Empire@,bool) const", asFUNCTION(setEmpireAllied), EmpireEngines::Server);
  method("bool setEnemy(Empire@,bool) const", asFUNCTION(setEmpireEnemy), EmpireEngines::Server);
  method("string@ getName() const", asFUNCTION(empireName));
  method("string@ getRaceName() const", asFUNCTION(raceName));
  method("string@ getRaceDescription() const", asFUNCTION(raceDescription));
  method("string@ getRaceHistory() const", asFUNCTION(raceHistory));
  method("string@ getPlayerName() const", asFUNCTION(playerName));
  // Member functions of empire, so the this-call convention is used.
  method("bool isValid() const", asMETHOD(empire, isValid), EmpireEngines::Both, asCALL_THISCALL);
  method("bool isAI() const", asMETHOD(empire, isAI), EmpireEngines::Both, asCALL_THISCALL);
  method("bool isReserved() const", asMETHOD(empire, isReserved), EmpireEngines::Both, asCALL_THISCALL);
  method("void postMessage(const string &) const", asFUNCTION(postMessage), EmpireEngines::Server);
  method("void postMessage(const string &, const string &, int) const", asFUNCTION(postCategorised),
         EmpireEngines::Server);
  method("void addVisibility(Empire@+)", asFUNCTION(addVisibility), EmpireEngines::Server);
  method("void removeVisibility(Empire@+)", asFUNCTION(removeVisibility), EmpireEngines::Server);
  method("bool hasVisibility(Empire@+)", asFUNCTION(hasVisibility), EmpireEngines::Server);
  method("string@ getShipSet() const", asFUNCTION(shipSet), EmpireEngines::Server);
  method("void setShipSet(const string &)", asFUNCTION(setShipSet), EmpireEngines::Server);

  // Read-only to scripts: the ID is declared const.
  property("Empire", "const int8 ID", kIDOffset);
  // Only on engines where the Color type is registered.
  property("Empire", "Color color", kColorOffset, "Color");
  method("void regScriptData(const string &, const string &)", asFUNCTION(attachScriptAI));

  // Research: the points themselves come from the research web.
  method("void addResearch(float)", asFUNCTION(noOpFunction), EmpireEngines::Server, asCALL_GENERIC);
  method("void modResearchRate(float)", asFUNCTION(modResearchRate), EmpireEngines::Server);
  method("double getResearchRate()", asFUNCTION(researchRate), EmpireEngines::Server);

  registerSysPresence();
  registerEmpireMessagesType();
  registerEmpireTreatiesType();
  bindDiplomacyScriptTypes();

  registerUncountedType("Emperor");
  // Both engines get the const ruler; the server also gets a writable overload.
  method("const Emperor@ getRuler() const", asFUNCTION(ruler));
  method("Emperor@ getRuler()", asFUNCTION(ruler), EmpireEngines::Server);
  typeMethod("Emperor", "string@ getName() const", asFUNCTION(rulerName));

  // The server hands out a writable handle; the client's declaration returns a const one.
  global("Empire@ getEmpire(uint)", asFUNCTION(empireAt), "const Empire@ getEmpire(uint)");
  global("uint getEmpireCount()", asFUNCTION(empireCount));

  registerUncountedType("empSysData");
  // Bound only where subSystemDef is registered.
  property("empSysData", "const subSystemDef@ type", offsetof(curSysLevel, type), "subSystemDef");
  property("empSysData", "float level", offsetof(curSysLevel, level));

  registerUncountedType("Trait");
  typeMethod("Trait", "string@ get_id() const", asFUNCTION(traitId));
  typeMethod("Trait", "string@ getName() const", asFUNCTION(traitName));
  typeMethod("Trait", "string@ getDescription() const", asFUNCTION(traitDescription));
  typeMethod("Trait", "string@ getFlavor() const", asFUNCTION(traitFlavor));

  method("uint getSubSysDataCnt() const", asFUNCTION(subSysDataCount), EmpireEngines::Client);
  method("const empSysData@ getSubSysData(uint) const", asFUNCTION(subSysData), EmpireEngines::Client);
  // On both engines, but only where subSystemDef exists.
  method("bool subSysUnlocked(const subSystemDef@) const", asFUNCTION(subSysUnlocked), EmpireEngines::Both,
         asCALL_CDECL_OBJFIRST, "subSystemDef");
  method("void updateSubSystems()", asFUNCTION(updateSubSystems), EmpireEngines::Server);

  // Its empty add-ref and release come with the name: the layout members
  // that the object bindings add need no more.
  registerUncountedType("HullLayout");
  // The client natives answer only for the local player's empire; the server ones answer for any
  // empire.
  clientFirstMethod("uint getShipLayoutCnt() const", asFUNCTION(clientLayoutCount), asFUNCTION(layoutCount));
  clientFirstMethod("const HullLayout@ getShipLayout(uint) const", asFUNCTION(clientLayoutAt), asFUNCTION(layoutAt));
  clientFirstMethod("const HullLayout@ getShipLayout(const string &) const", asFUNCTION(clientLayoutNamed),
                    asFUNCTION(layoutNamed));
  method("void updateHull(const string &, float) const", asFUNCTION(updateHullByName));
  method("void updateHull(const HullLayout@, const HullLayout@) const", asFUNCTION(replaceHull));
  method("void toggleObsolete(const string &) const", asFUNCTION(toggleObsolete));
  method("HullLayout@+ acquireForeignHull(const HullLayout@+)", asFUNCTION(acquireForeignHull), EmpireEngines::Server);
  method("bool hasForeignHull(const HullLayout@+) const", asFUNCTION(hasForeignHull), EmpireEngines::Server);
  // Same declaration as the server's, with a native that says false for any empire but the local
  // player's.
  method("bool hasForeignHull(const HullLayout@+) const", asFUNCTION(clientHasForeignHull), EmpireEngines::Client);

  method("string@ getBuildList(int) const", asFUNCTION(buildListName));
  method("int getBuildListCount() const", asFUNCTION(buildListCount));
  method("float getSetting(const string &) const", asFUNCTION(empireSetting));
  method("void setSetting(const string &, float)", asFUNCTION(setEmpireSetting));
  method("float getStat(const string &) const", asFUNCTION(stat));
  method("void addStat(const string &, float)", asFUNCTION(addStat), EmpireEngines::Server);
  method("float consumeStat(const string &, float)", asFUNCTION(consumeStat), EmpireEngines::Server);
  method("bool hasTrait(const string &) const", asFUNCTION(hasTrait));
  method("bool hasTraitTag(const string &) const", asFUNCTION(hasTraitTag));
  method("void addTrait(const string &)", asFUNCTION(addTrait), EmpireEngines::Server);
  method("void removeTrait(const string &)", asFUNCTION(removeTrait), EmpireEngines::Server);
  method("string@ getLastMessage() const", asFUNCTION(lastMessage));
  method("float getMsgDelay() const", asFUNCTION(messageDelay));
  // Writable from scripts; getMsgDelay measures from this value.
  property("Empire", "double lastMessage", kLastMessageOffset);

  global("Empire@ getActiveEmpire()", asFUNCTION(getActiveEmpire));
  // Out-of-range ids give the default empire on both engines, const on the client.
  global("Empire@ getEmpireByID(int)", asFUNCTION(empireByID), "const Empire@ getEmpireByID(int)");

  registerEmpireTraitsType();
}

namespace {

void systemPresence(const empire* emp, solarSystem* system, SysPresence& out) {
  // Fills the script's out argument from the empire's presence in that system.
  const_cast<empire*>(emp)->getSystemPresence(system, out);
}

}  // namespace

// Declares its method apart from bindEmpireScriptType, so it must run after SysPresence is
// registered there and once the System type exists.
void registerSystemPresenceMethod() {
  method("void getSystemPresence(System@+, SysPresence &out) const", asFUNCTION(systemPresence));
}
