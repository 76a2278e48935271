/*
 * Lets client scripts build one temporary hull layout at a time: sub-systems are queued into a
 * shared pending description, finalizeTempHull turns the queue into a hull_list for the active
 * empire, and later calls read its error and space figures or change its targeting. All state sits
 * in one static TempHullBuilder, and every entry point takes its mutex first. Replaced layouts are
 * kept rather than freed, and freeTempHulls drops them all at tear-down.
 */
#include "scriptapi/temp_hull.h"

#include <angelscript.h>
#include <vector2d.h>

#include <mutex>
#include <vector>

#include "design/hull_list.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/empire.h"
#include "script/script_engine.h"
#include "script/script_registration.h"
#include "script/script_string.h"

using namespace AngelScript;
using irr::core::stringw;
using irr::core::vector2df;

namespace {

// Holds all temporary-hull state. Every entry point below shares this one instance and takes
// `lock` before touching any field, so calls from different threads build into the same pending
// layout.
struct TempHullBuilder {
  std::mutex lock;
  // Sub-systems queued since the last finalizeTempHull or freeTempHull; both of them empty it.
  layout_desc pending;
  // The layout the last successful finalizeTempHull built. It is null before any finalize, after a
  // failed one, or after a free.
  hull_list* current = nullptr;
  // Layouts a finalize or free replaced, kept for the handles scripts may
  // still hold until the session's tear-down.
  std::vector<hull_list*> replaced;
  // Set by a failing finalize and cleared by a successful one. freeTempHull leaves it alone, so
  // getTempHullError keeps reporting the last failure.
  bool hasError = false;
  stringw error;
  // Only a failing finalize writes these, with scaled figures for a space error and zero
  // otherwise. freeTempHull zeroes them when it retires a layout, and a successful finalize keeps
  // the previous numbers.
  float spaceUsed = 0.0f;
  float spaceTotal = 0.0f;

  // The caller holds `lock`.
  void retireCurrent() {
    // The layout is moved into `replaced` instead of being freed, because a script may still hold
    // a handle to it. freeTempHulls is what finally drops these.
    if (current != nullptr)
      replaced.push_back(current);
    current = nullptr;
  }
};

// Function-local static, so the builder is made on first use.
TempHullBuilder& builder() {
  static TempHullBuilder instance;
  return instance;
}

void appendSystem(const SubSystemDef* def, float scale, const vector2df& position, int32_t link) {
  // A null definition raises a script exception and queues nothing.
  if (def == nullptr) {
    raiseScriptException("Null subSystemDef@ when adding system to temp HullLayout");
    return;
  }
  layout_desc::system entry;
  entry.def = def;
  entry.scale = scale;
  entry.x = position.X;
  entry.y = position.Y;
  entry.link = link;
  TempHullBuilder& b = builder();
  const std::lock_guard<std::mutex> guard(b.lock);
  b.pending.systems.push_back(entry);
}

void addSubSysToTempHull(const SubSystemDef* def, float scale, const vector2df& position) {
  appendSystem(def, scale, position, -1);
}

// Only a sub-system that alters others has any use for a link.
void addLinkedSubSysToTempHull(const SubSystemDef* def, float scale, const vector2df& position, int link) {
  // The link index is kept only for a definition with alter hooks. Any other definition gets -1,
  // and a null one then raises in appendSystem.
  appendSystem(def, scale, position, def != nullptr && !def->alterHooks.empty() ? link : -1);
}

const hull_list* finalizeTempHull(float scale) {
  TempHullBuilder& b = builder();
  const std::lock_guard<std::mutex> guard(b.lock);
  b.pending.scale = scale;
  // The previous layout is retired before building, so a failed build leaves current null and the
  // call returns null.
  b.retireCurrent();
  try {
    b.current = new hull_list(b.pending, activeEmpire.load(), false);
    b.hasError = false;
    b.error = stringw();
  } catch (const hullSpaceError& fault) {
    b.hasError = true;
    b.error = fault.text;
    // Space figures are divided by the layout scale: taken 30 and available 20 at scale 2 give
    // used 15 and total 10.
    b.spaceUsed = fault.taken / scale;
    b.spaceTotal = fault.available / scale;
  } catch (const hullCreationError& fault) {
    b.hasError = true;
    b.error = fault.text;
    b.spaceUsed = 0.0f;
    b.spaceTotal = 0.0f;
  }
  // The queue is emptied after a success and after either caught failure, so the next layout
  // starts from nothing.
  b.pending.reset();
  return b.current;
}

void freeTempHull() {
  TempHullBuilder& b = builder();
  const std::lock_guard<std::mutex> guard(b.lock);
  // Space figures are zeroed only when a layout was retired; the queued systems are dropped either
  // way.
  if (b.current != nullptr) {
    b.retireCurrent();
    b.spaceUsed = 0.0f;
    b.spaceTotal = 0.0f;
  }
  b.pending.reset();
}

ScriptString* tempHullError() {
  TempHullBuilder& b = builder();
  const std::lock_guard<std::mutex> guard(b.lock);
  // Returns a new string copy on each call, or null when the last finalize succeeded or none has
  // run.
  return b.hasError ? new ScriptString(b.error) : nullptr;
}

void tempHullSpace(float& used, float& total) {
  TempHullBuilder& b = builder();
  const std::lock_guard<std::mutex> guard(b.lock);
  used = b.spaceUsed;
  total = b.spaceTotal;
}

// Runs `change` on the current temporary layout's targeting, if there is one.
template <class Change>
void changeTargeting(Change change) {
  // With no finalized layout the change is skipped without any error.
  TempHullBuilder& b = builder();
  const std::lock_guard<std::mutex> guard(b.lock);
  if (b.current != nullptr)
    change(b.current->targeting);
}

void setTargetScaleWithFlag(float low, float high, bool exclusive) {
  // Both bounds are checked before anything changes, so one bad bound leaves the whole targeting
  // untouched.
  if (!finiteScriptNumber(low, "setTempHullTargetScale") || !finiteScriptNumber(high, "setTempHullTargetScale"))
    return;
  changeTargeting([&](hull_targeting& targeting) {
    targeting.targetScaleMin = low;
    targeting.targetScaleMax = high;
    targeting.targetScaleSet = true;
    targeting.targetScaleExclusive = exclusive;
  });
}

// The two-argument form always sets the range as not exclusive.
void setTargetScale(float low, float high) { setTargetScaleWithFlag(low, high, false); }

void setTargetDamageWithFlag(float low, float high, bool exclusive) {
  if (!finiteScriptNumber(low, "setTempHullTargetDamage") || !finiteScriptNumber(high, "setTempHullTargetDamage"))
    return;
  changeTargeting([&](hull_targeting& targeting) {
    targeting.targetDamageMin = low;
    targeting.targetDamageMax = high;
    targeting.targetDamageSet = true;
    targeting.targetDamageExclusive = exclusive;
  });
}

void setTargetDamage(float low, float high) { setTargetDamageWithFlag(low, high, false); }

void setOrbitTargets(bool orbits) {
  changeTargeting([&](hull_targeting& targeting) { targeting.orbits = orbits; });
}

void setAllowTargets(bool ships, bool planets) {
  changeTargeting([&](hull_targeting& targeting) {
    targeting.allowShipTargets = ships;
    targeting.allowPlanetTargets = planets;
  });
}

void setDepositTargets(bool first, bool second) {
  changeTargeting([&](hull_targeting& targeting) {
    targeting.depositTargets[0] = first;
    targeting.depositTargets[1] = second;
  });
}

void setAllowFetch(bool allow) {
  changeTargeting([&](hull_targeting& targeting) { targeting.allowFetch = allow; });
}

struct GlobalFunction {
  const char* declaration;
  asSFuncPtr function;
};

}  // namespace

void registerTempHullFunctions() {
  // Only the client engine gets these functions; when it is absent, nothing is registered.
  asIScriptEngine* engine = clientScriptEngine;
  if (engine == nullptr)
    return;
  const GlobalFunction functions[] = {
      {"void addSubSysToTempHull(const subSystemDef@,float,const pos2df &in)", asFUNCTION(addSubSysToTempHull)},
      {"void addSubSysToTempHull(const subSystemDef@,float,const pos2df &in, int)",
       asFUNCTION(addLinkedSubSysToTempHull)},
      {"const HullLayout@ finalizeTempHull(float)", asFUNCTION(finalizeTempHull)},
      {"void freeTempHull()", asFUNCTION(freeTempHull)},
      {"string@ getTempHullError()", asFUNCTION(tempHullError)},
      {"void getTempHullSpace(float&, float&)", asFUNCTION(tempHullSpace)},
      {"void setTempHullTargetScale(float,float)", asFUNCTION(setTargetScale)},
      {"void setTempHullTargetDamage(float,float)", asFUNCTION(setTargetDamage)},
      {"void setTempHullTargetScale(float,float,bool)", asFUNCTION(setTargetScaleWithFlag)},
      {"void setTempHullTargetDamage(float,float,bool)", asFUNCTION(setTargetDamageWithFlag)},
      {"void setTempHullOrbitTargets(bool)", asFUNCTION(setOrbitTargets)},
      {"void setTempHullAllowTargets(bool, bool)", asFUNCTION(setAllowTargets)},
      {"void setTempHullDepositTargets(bool, bool)", asFUNCTION(setDepositTargets)},
      {"void setTempHullAllowFetch(bool)", asFUNCTION(setAllowFetch)},
  };
  // Every entry is a plain free function, so all of them use the cdecl convention.
  for (const GlobalFunction& entry : functions)
    checked(engine).RegisterGlobalFunction(entry.declaration, entry.function, asCALL_CDECL);
}

void freeTempHulls() {
  TempHullBuilder& b = builder();
  const std::lock_guard<std::mutex> guard(b.lock);
  // The current layout is retired first so that it is dropped together with the replaced ones.
  b.retireCurrent();
  // Each retired layout gets one drop for the reference the builder held, and the list is then
  // emptied.
  for (hull_list* layout : b.replaced)
    layout->drop();
  b.replaced.clear();
  // Unlike freeTempHull, this replaces pending with a fresh description and also clears the error
  // and space figures, leaving the builder as it was at start-up.
  b.pending = layout_desc();
  b.hasError = false;
  b.error = stringw();
  b.spaceUsed = 0.0f;
  b.spaceTotal = 0.0f;
}
