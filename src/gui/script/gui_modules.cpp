/*
 * Keeps a list of client script modules with the ids of their init, tick and save functions, each
 * looked up by declaration when the module is loaded. initGuiModules runs each init on the
 * thread's client context and drops any module whose init cannot be prepared or does not finish.
 * saveGuiModules passes every module's save function to the shared record writer. A second table
 * maps link names to script functions that take a string, and runLinkHook calls one only while the
 * stored id still names a function with the recorded module and name.
 */
#include "gui/script/gui_modules.h"

#include <angelscript.h>

#include <map>
#include <memory>

#include "core/log.h"
#include "core/save_stream.h"
#include "core/timer.h"
#include "script/function_hook.h"
#include "script/script_call.h"
#include "script/script_contexts.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "script/server_modules.h"

using namespace AngelScript;

// Entries stay in load order; a removal made by initGuiModules shifts every later entry down one
// slot.
std::vector<scripted_gui_manager::gui_module> guiModules;

namespace {

const char kInitDeclaration[] = "void init()";
const char kTickDeclaration[] = "void tick(float)";
const char kSaveDeclaration[] = "void onSaveFileWrite(XMLWriter@)";

constexpr uint8_t kGuiModuleMarker = 0;

// A link's hook: the function's id, and its module and name to tell that
// the id still names it.
struct LinkHook {
  int functionId;
  irr::core::stringc module;
  irr::core::stringc function;
};
// Keyed by link name, so hooking a name again replaces its earlier hook.
std::map<irr::core::stringw, LinkHook> linkHooks;

void removeGuiModule(size_t index) { guiModules.erase(guiModules.begin() + static_cast<std::ptrdiff_t>(index)); }

// Returns null both for a negative id and before the client engine exists, so callers test a
// single result for both cases.
asIScriptFunction* clientFunction(int functionId) {
  return functionId >= 0 && clientScriptEngine != nullptr ? clientScriptEngine->GetFunctionById(functionId)
                                                          : nullptr;
}

}  // namespace

// Created on first use and shared by every module that has a tick function.
hires_profiler& guiModuleProfiler() {
  static std::unique_ptr<hires_profiler> profiler = createHiresProfiler();
  return *profiler;
}

void loadGuiModules(const char* moduleName) {
  scripted_gui_manager::gui_module record;
  record.name = moduleName != nullptr ? moduleName : "";
  // A negative id means the module lacks that function; the module is still recorded.
  record.initFunc = getScriptFunctionId(clientScriptEngine, record.name.c_str(), kInitDeclaration);
  record.tickFunc = getScriptFunctionId(clientScriptEngine, record.name.c_str(), kTickDeclaration);
  record.saveFunc = getScriptFunctionId(clientScriptEngine, record.name.c_str(), kSaveDeclaration);
  // Only modules with a tick function get a profiler section.
  if (record.tickFunc >= 0)
    record.tickProfileId = guiModuleProfiler().registerSection(record.name.c_str());
  guiModules.push_back(record);
}

void initGuiModules() {
  asIScriptContext* context = threadClientContext();
  if (context == nullptr)
    return;
  // i advances only when a module is kept, because removing one moves the next module into slot i.
  for (size_t i = 0; i < guiModules.size();) {
    // This reference is invalidated by removeGuiModule, so it is never read after a removal.
    const scripted_gui_manager::gui_module& module = guiModules[i];
    if (module.initFunc < 0) {
      ++i;
      continue;
    }
    asIScriptFunction* function = clientFunction(module.initFunc);
    if (function == nullptr || context->Prepare(function) != asSUCCESS) {
      logError("GUI Module '%s' failed to prepare for the void init() call\n", module.name.c_str());
      removeGuiModule(i);
      continue;
    }
    // An exception is reported by the context's exception callback as it
    // is raised; only the module's line is added here.
    const ScriptCallEnd end = callScript(context);
    // The call is ended on both outcomes before the module is judged.
    endScriptCall(context);
    if (end != ScriptCallEnd::Finished) {
      logError("GUI Module '%s' had a problem running void init()\n", module.name.c_str());
      removeGuiModule(i);
      continue;
    }
    ++i;
  }
}

void saveGuiModules(SaveStream& stream) {
  std::vector<ModuleSaveHook> hooks;
  for (const scripted_gui_manager::gui_module& module : guiModules)
    hooks.push_back(ModuleSaveHook{module.saveFunc, &module.name});
  // With no modules loaded, nothing is written.
  if (!hooks.empty())
    writeModuleRecords(stream, threadClientContext(), kGuiModuleMarker, "GUI Module", hooks);
}

void clearGuiModules() {
  guiModules.clear();
  // Also gives back the vector's capacity, not just its elements.
  guiModules.shrink_to_fit();
}

void hookLink(const irr::core::stringw& linkName, const FunctionHook& function) {
  if (linkName.empty() || clientScriptEngine == nullptr)
    return;
  const int id = function.getFunctionId(clientScriptEngine, "void", "(string@)");
  // A name that resolves to no function leaves any earlier hook for that link in place.
  if (clientFunction(id) == nullptr)
    return;
  linkHooks[linkName] = LinkHook{id, function.module, function.function};
}

bool hasLinkHook(const irr::core::stringw& linkName) { return linkHooks.count(linkName) != 0; }

void runLinkHook(const irr::core::stringw& linkName, const irr::core::stringw* argument) {
  const auto found = linkHooks.find(linkName);
  if (found == linkHooks.end())
    return;
  const LinkHook& hook = found->second;
  asIScriptFunction* function = clientFunction(hook.functionId);
  // Skips the call when the id now names a function with a different name or module, or one with
  // no module.
  if (function == nullptr || hook.function != function->GetName() || function->GetModuleName() == nullptr ||
      hook.module != function->GetModuleName())
    return;
  asIScriptContext* context = takeClientScriptContext();
  if (context == nullptr)
    return;
  if (context->Prepare(function) == asSUCCESS) {
    // A null argument is passed to the script as a null handle.
    ScriptString* value = argument != nullptr ? new ScriptString(*argument) : nullptr;
    const bool argumentSet = context->SetArgObject(0, value) == asSUCCESS;
    if (value != nullptr)
      value->release();  // the context holds its own reference
    if (argumentSet)
      callScript(context);  // the result is not looked at; exceptions are reported
  }
  releaseScriptContext(context);
}

void clearLinkHooks() { linkHooks.clear(); }
