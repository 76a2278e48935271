// The ships' hooks in the server script module "ship".
#include <angelscript.h>

#include "app/base/session_state.h"
#include "script/script_engine.h"
#include "universe/objects/object_hook_call.h"
#include "universe/ships/ship.h"

using namespace AngelScript;

// Looks up the "ship" module's script functions for a ship's tick, creation, destruction and owner
// change, keeps their IDs in this global, and calls them with a ship's arguments.
// bindShipScriptHooks fills the global and clearShipScriptHooks resets it to a default-constructed
// value. Each run function reads the global when it is called. The destroy and owner-change
// functions return what runObjectScriptHook gives back, but skip the script and return false while
// gameRulesActive is unset.
ShipScriptHooks shipScriptHooks;

namespace {

constexpr char kShipModule[] = "ship";
constexpr char kShipTickDeclaration[] = "void tick(HulledObj@,float)";
constexpr char kCreateDeclaration[] = "void onCreate(HulledObj@,Object@)";
constexpr char kShipDestroyDeclaration[] = "bool onDestroy(HulledObj@,bool)";
constexpr char kShipOwnerChangeDeclaration[] = "bool onOwnerChange(HulledObj@,Empire@,Empire@)";

// Object handles go in with SetArgObject, which adds the reference that the
// script releases when the call returns (Empire handles are uncounted).
void setShipArg(asIScriptContext* context, objHulled* ship) {
  context->SetArgObject(0, static_cast<generic_object*>(ship));
}

}  // namespace

void bindShipScriptHooks() {
  // Built as a local and stored with one assignment at the end, so the global changes only after
  // all four lookups have run.
  ShipScriptHooks hooks;
  hooks.tick = getScriptFunctionId(serverScriptEngine, kShipModule, kShipTickDeclaration);
  hooks.onCreate = getScriptFunctionId(serverScriptEngine, kShipModule, kCreateDeclaration);
  hooks.onDestroy = getScriptFunctionId(serverScriptEngine, kShipModule, kShipDestroyDeclaration);
  hooks.onOwnerChange = getScriptFunctionId(serverScriptEngine, kShipModule, kShipOwnerChangeDeclaration);
  shipScriptHooks = hooks;
}

void clearShipScriptHooks() { shipScriptHooks = ShipScriptHooks(); }

void runShipTickHook(objHulled* ship, float seconds) {
  // Tick and onCreate pass false where the two cancelling hooks pass true, and their result is
  // discarded.
  runObjectScriptHook(shipScriptHooks.tick, false, [&](asIScriptContext* context) {
    setShipArg(context, ship);
    context->SetArgFloat(1, seconds);
  });
}

void runShipCreateHook(objHulled* ship, generic_object* place) {
  runObjectScriptHook(shipScriptHooks.onCreate, false, [&](asIScriptContext* context) {
    setShipArg(context, ship);
    context->SetArgObject(1, place);
  });
}

bool shipDestroyHookCancels(objHulled* ship, bool quiet) {
  if (!gameRulesActive.load())
    return false;
  return runObjectScriptHook(shipScriptHooks.onDestroy, true, [&](asIScriptContext* context) {
    setShipArg(context, ship);
    // The script's bool parameter is passed as a byte: 1 for true, 0 for false.
    context->SetArgByte(1, quiet ? 1 : 0);
  });
}

bool shipOwnerChangeHookCancels(objHulled* ship, empire* oldOwner, empire* newOwner) {
  // The flag is loaded on every call, so a change applies from the next destroy or owner change.
  if (!gameRulesActive.load())
    return false;
  return runObjectScriptHook(shipScriptHooks.onOwnerChange, true, [&](asIScriptContext* context) {
    setShipArg(context, ship);
    context->SetArgObject(1, oldOwner);
    context->SetArgObject(2, newOwner);
  });
}
