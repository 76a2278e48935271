/*
 * Evaluates template arguments, runs effect hooks, holds the effect registry and drives timed
 * effects. A timed_effect owns a copy of its value block and an event that holds references on its
 * objects. Its tick first spends the delay, which fires OnActive, then runs quarter-second steps
 * and a final partial step through the handler's Tick and OnDeactive. For effect_generic, each of
 * those virtuals goes through dispatchEffectHook to a native or a script function. Each thread
 * caches its State Name conversions, and timed effects come from one process-wide pool with an
 * atomic count of those handed out.
 */
#include "design/effects/effects.h"

#include <angelscript.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/common_strings.h"
#include "script/script_call.h"
#include "script/script_contexts.h"
#include "script/script_string.h"
#include "universe/objects/game_object.h"
#include "universe/objects/object_pools.h"
#include "universe/objects/object_states.h"

using namespace AngelScript;

namespace {

// Matches the four floats of effect_data; it bounds both Value Name indexes and the floats passed
// to script hooks.
constexpr unsigned kEffectValueSlots = 4;
// Timed effects advance in steps of this many seconds.
constexpr float kTimedEffectStep = 0.25f;

const char* const kTemplateArgKindNames[] = {"State Name", "Value Name", "Number"};

// Timed effects are made and ended by the thousand on every worker: one pool
// of their size for the process, and the count of those handed out.
ObjectPool& timedEffectPool() {
  static ObjectPool* pool = new ObjectPool(sizeof(timed_effect));  // for the whole process
  return *pool;
}
std::atomic<unsigned> timedEffectsOut{0};

}  // namespace

// --- Template arguments ------------------------------------------------------

const char* templateArgKindName(uint32_t kind) {
  // The table has three names, so kind 2 gives "Number" and kind 3 or above gives "Unknown".
  return kind < sizeof kTemplateArgKindNames / sizeof kTemplateArgKindNames[0] ? kTemplateArgKindNames[kind]
                                                                              : "Unknown";
}

namespace {

// One thread's recent "State Name" conversions, by the string's address.
// An entry counts only while the string there holds the same text: a string
// let go and another made at its place converts afresh. The name given is
// the pooled copy (objects find their states by it without a search).
struct StateNameEntry {
  const ScriptString* string = nullptr;
  std::u16string text;
  const irr::core::stringw* pooled = nullptr;
};
constexpr std::size_t kStateNameEntries = 64;

}  // namespace

const irr::core::stringw& stateNameOf(const templateArg& arg) {
  thread_local StateNameEntry entries[kStateNameEntries];
  const ScriptString* string = arg.value.string;
  // The slot comes from the address shifted right by 4, modulo 64: address 0x1230 gives 0x123 =
  // 291, and 291 % 64 = 35. Two strings that share a slot evict each other, which only costs a
  // fresh conversion.
  StateNameEntry& entry = entries[(reinterpret_cast<std::uintptr_t>(string) >> 4) % kStateNameEntries];
  // The text is compared as well, so a new string made at a freed string's address is converted
  // again. The string must not be null because it is dereferenced here.
  if (entry.string != string || entry.text != string->text) {
    entry.string = string;
    entry.text = string->text;
    // The cache keeps the pooled pointer, and callers get the pooled copy rather than this entry's
    // own text.
    entry.pooled = internCommonString(string->toStringw());
  }
  return *entry.pooled;
}

void releaseTemplateArgs(TemplateArgList& args) {
  for (irr::u32 i = 0; i < args.size(); ++i) {
    if (args[i].kind == TAK_StateName && args[i].value.string != nullptr)
      args[i].value.string->release();
  }
  // The list is cleared so that a second call does not release the same strings again.
  args.clear();
}

float evaluateTemplateArg(const templateArg& arg, EffectEvent* event, const effect_data* values) {
  switch (arg.kind) {
    case TAK_StateName: {
      if (event == nullptr || event->obj == nullptr || arg.value.string == nullptr)
        return 0.0f;
      // Evaluating a State Name may add a state to the object, because the state is created when
      // it is absent.
      State* state = getOrAddObjectState(event->obj, stateNameOf(arg));
      return state != nullptr ? getAvailable(*state) : 0.0f;
    }
    case TAK_ValueName:
      // An index of 4 or more gives 0 instead of reading past the four values.
      return values != nullptr && arg.value.index < kEffectValueSlots ? values->values[arg.value.index] : 0.0f;
    case TAK_Number:
      return arg.value.number;
    default:
      return 0.0f;
  }
}

// --- Hook dispatch -----------------------------------------------------------------

namespace {

void runScriptHook(const effectHook& hook, EffectEvent* event, effect_data* values) {
  bool fromPool = false;
  // fromPool records whether this call must give the context back afterwards.
  asIScriptContext* context = getPreparedScriptContext(hook.function.scriptFunction, fromPool);
  if (context == nullptr)
    return;
  // The hook was bound to a declaration of exactly these parameters; the
  // count is checked anyway, so that nothing is written past the function's.
  const asIScriptFunction* function = context->GetFunction();
  const asUINT parameters = function != nullptr ? function->GetParamCount() : 0;
  // Parameter 0 is the event, so template arguments or values start at parameter 1.
  if (parameters > 0)
    context->SetArgObject(0, event);
  if (hook.hasTemplateArgs) {
    // With three arguments and two parameters, only the first argument is set, at parameter 1.
    for (irr::u32 i = 0; i < hook.args.size() && i + 1 < parameters; ++i)
      context->SetArgAddress(i + 1, const_cast<templateArg*>(&hook.args[i]));
  } else {
    unsigned count = 0;
    if (values != nullptr && values->effect != nullptr)
      count = static_cast<unsigned>(values->effect->valueNames.size());
    // A handler can list more than four value names, but only four values exist.
    if (count > kEffectValueSlots)
      count = kEffectValueSlots;
    for (unsigned i = 0; i < count && i + 1 < parameters; ++i)
      context->SetArgFloat(i + 1, values->values[i]);
  }
  // A failing script is reported by the context's exception callback.
  callScript(context);
  // A context not taken from the pool is left to its owner.
  if (fromPool)
    releaseScriptContext(context);
}

}  // namespace

void dispatchEffectHook(const effectHook& hook, EffectEvent* event, effect_data* values) {
  // Undefined hook slots stay disabled, so calling one costs only this check.
  if (!hook.enabled)
    return;
  // The flags select the union member: script index, template native or plain native.
  if (!hook.isInternal) {
    runScriptHook(hook, event, values);
  } else if (hook.hasTemplateArgs) {
    // Natives take the list as their checker accepted it and do not change it.
    hook.function.templateApply(event, values, const_cast<TemplateArgList&>(hook.args));
  } else {
    hook.function.plainApply(event, values);
  }
}

// --- effect_generic --------------------------------------------------------------

effect_generic::~effect_generic() {
  // Each hook drops its State Name strings; hooks without arguments just clear an empty list.
  for (effectHook& hook : hooks)
    releaseTemplateArgs(hook.args);
}

void effect_generic::OnActive(EffectEvent* event, effect_data* values) {
  dispatchEffectHook(hooks[EH_OnActive], event, values);
}
void effect_generic::OnDeactive(EffectEvent* event, effect_data* values) {
  dispatchEffectHook(hooks[EH_OnDeactive], event, values);
}
void effect_generic::OnConstruct(EffectEvent* event, effect_data* values) {
  dispatchEffectHook(hooks[EH_OnConstruct], event, values);
}
void effect_generic::OnDestruct(EffectEvent* event, effect_data* values) {
  dispatchEffectHook(hooks[EH_OnDestruct], event, values);
}
void effect_generic::Once(EffectEvent* event, effect_data* values) {
  dispatchEffectHook(hooks[EH_Once], event, values);
}
void effect_generic::Tick(EffectEvent* event, effect_data* values) {
  dispatchEffectHook(hooks[EH_Tick], event, values);
}
void effect_generic::OnGlobalDamage(EffectEvent* event, effect_data* values) {
  dispatchEffectHook(hooks[EH_OnGlobalDamage], event, values);
}
void effect_generic::OnDamage(EffectEvent* event, effect_data* values) {
  dispatchEffectHook(hooks[EH_OnDamage], event, values);
}

// --- The effect registry -----------------------------------------------------------

NamedVar<effect_handler*>::Registry& effectRegistry() {
  static NamedVar<effect_handler*>::Registry registry;
  return registry;
}

// The search runs in list order, so the first of any duplicate names wins.
int findEffectValueIndex(const effect_handler& effect, const irr::core::stringw& name) {
  int index = 0;
  for (const irr::core::stringw& value : effect.valueNames) {
    if (value == name)
      return index;
    ++index;
  }
  return -1;
}

irr::s32 findEffectIndex(const irr::core::stringw& name) {
  return NamedVar<effect_handler*>::find(effectRegistry(), name);
}

void clearEffects() {
  NamedVar<effect_handler*>::Registry& registry = effectRegistry();
  for (irr::u32 i = 0; i < registry.size(); ++i)
    delete registry[i].value;
  // The registry is emptied after the deletes so it holds no pointers to deleted handlers.
  registry.clear();
}

// --- Events --------------------------------------------------------------------------

EffectEvent::EffectEvent(generic_object* eventObj, generic_object* eventTarget, float eventTime)
    : obj(eventObj), target(eventTarget), time(eventTime) {
  if (obj != nullptr)
    obj->grab();
  // When the target is the object itself, only one reference is taken; the destructor mirrors
  // this.
  if (target != nullptr && target != obj)
    target->grab();
}

EffectEvent::~EffectEvent() {
  if (target != nullptr && target != obj)
    target->drop();
  if (obj != nullptr)
    obj->drop();
}

// --- Timed effects --------------------------------------------------------------------

timed_effect::timed_effect(const effect_data& values, generic_object* obj, generic_object* target, float length,
                           float wait, SysRef* source, SysRef* dest)
    : data(values), event(obj, target, 0.0f), duration(length), delay(wait) {
  if (source != nullptr) {
    event.sourceKind = 1;
    event.source = source;
  }
  if (dest != nullptr) {
    event.destKind = 1;
    event.dest = dest;
  }
  // With no effect the event is disabled, so tick reports the end at once.
  if (data.effect == nullptr)
    event.state = ESC_DISABLE;
  else if (delay <= 0.0f)
    const_cast<effect_handler*>(data.effect)->OnActive(&event, &data);
}

void* timed_effect::operator new(size_t size) {
  void* memory = timedEffectPool().allocate(size);
  // The count is only a tally, so relaxed ordering is enough.
  timedEffectsOut.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

void timed_effect::operator delete(void* memory) {
  // Deleting null neither frees nor lowers the count.
  if (memory == nullptr)
    return;
  timedEffectPool().free(memory);
  timedEffectsOut.fetch_sub(1, std::memory_order_relaxed);
}

bool timed_effect::tick(float dt) {
  if (event.state == ESC_DISABLE || data.effect == nullptr)
    return true;
  // This also catches an effect already finished, whose duration is set to -1 by the final step.
  if (delay <= 0.0f && duration <= 0.0f)
    return true;
  auto* effect = const_cast<effect_handler*>(data.effect);
  if (delay > 0.0f) {
    if (delay > dt) {
      delay -= dt;
      return false;
    }
    // With delay 0.1 and dt 0.25, OnActive fires and the remaining 0.15 goes into the accumulator.
    dt -= delay;
    delay = 0.0f;
    effect->OnActive(&event, &data);
  }
  accumulator += dt;
  // One whole step per call at most; the rest waits in the accumulator.
  if (accumulator >= kTimedEffectStep && duration > accumulator) {
    accumulator -= kTimedEffectStep;
    duration -= kTimedEffectStep;
    event.time = kTimedEffectStep;
    effect->Tick(&event, &data);
    // Duration reaches exactly zero when steps use it up, as 0.5 does after two steps. A hook can
    // also end the effect by setting the event state to disable.
    if (event.state == ESC_DISABLE || duration == 0.0f) {
      effect->OnDeactive(&event, &data);
      return true;
    }
    return false;
  }
  // With accumulator 0.3 and duration 0.25, the step above is skipped; Tick gets time 0.25, then
  // OnDeactive runs.
  if (accumulator >= duration) {
    event.time = duration;
    duration = -1.0f;
    effect->Tick(&event, &data);
    effect->OnDeactive(&event, &data);
    return true;
  }
  // The accumulator is below one step and below the duration, so the effect waits.
  return false;
}

// The relaxed load can lag behind changes made on other threads.
unsigned timedEffectsInUse() { return timedEffectsOut.load(std::memory_order_relaxed); }
