/*
 * Keeps the session's list of server module records, runs their init and tick hooks under the
 * script call time limit, and moves module data in and out of saved games. Every runner walks
 * `serverModules` by index and advances only past a record it keeps, because `removeServerModule`
 * shifts the next record into the same slot. `writeModuleRecords` fills one reused scratch buffer
 * per hook and copies the bytes into the stream only after the hook has returned.
 * `loadScriptModuleRecords` sends each record to the client or the server engine by its marker and
 * finds the load hook by name at that moment.
 */
#include "script/server_modules.h"

#include <IFileSystem.h>
#include <IWriteFile.h>

#include <memory>
#include <string>

#include "core/file_access.h"
#include "core/log.h"
#include "script/script_contexts.h"
#include "script/script_engine.h"
#include "script/script_call.h"
#include "script/script_xml_io.h"

using namespace AngelScript;

// Erased in place by the runners while they iterate, so a reference to a record is good only until
// the next removal.
std::vector<scripted_manager::script_module> serverModules;

namespace {

const char kInitDeclaration[] = "void init()";
const char kTickDeclaration[] = "void tick(float)";
const char kSaveDeclaration[] = "void onSaveFileWrite(XMLWriter@)";
const char kLoadDeclaration[] = "void onSaveFileLoad(XMLReader@)";

// Written before each server module record; on loading, any nonzero marker selects the server
// engine and zero selects the client engine.
constexpr uint8_t kServerModuleMarker = 1;
// The memory a save hook writes into: one byte more than a record may hold,
// so that a hook reaching the end has written too much.
constexpr irr::s32 kSaveScratchBytes = kMaxModuleSaveBytes + 1;

// Prepares `context` for the server-engine function `functionId`.
bool prepare(asIScriptContext* context, int functionId) {
  // A negative id or an unknown function gives null here, so `prepare` simply fails for it.
  asIScriptFunction* function = serverScriptEngine->GetFunctionById(functionId);
  return function != nullptr && context->Prepare(function) == asSUCCESS;
}

// The one line for a module hook that ran past the time limit.
void logTimedOut(const char* kind, const irr::core::stringc& name, const char* declaration, const char* outcome) {
  logError("%s '%s' %s and was %s\n", kind, name.c_str(), scriptTimeOutText(declaration).c_str(), outcome);
}

// Removes every record with this name, duplicates included; `i` advances only when the record at
// `i` stays.
void dropServerModuleNamed(const irr::core::stringc& name) {
  for (size_t i = 0; i < serverModules.size();) {
    if (serverModules[i].name == name)
      removeServerModule(i);
    else
      ++i;
  }
}

}  // namespace

void scripted_manager::script_module::findHooks(const char* moduleName) {
  // The load hook is not stored; `loadScriptModuleRecords` looks it up by name whenever a saved
  // game is read.
  script_module record;
  // A null name becomes an empty name rather than being passed to the engine lookups.
  record.name = moduleName != nullptr ? moduleName : "";
  record.initFunc = getScriptFunctionId(serverScriptEngine, record.name.c_str(), kInitDeclaration);
  record.tickFunc = getScriptFunctionId(serverScriptEngine, record.name.c_str(), kTickDeclaration);
  record.saveFunc = getScriptFunctionId(serverScriptEngine, record.name.c_str(), kSaveDeclaration);
  serverModules.push_back(record);
}

void removeServerModule(size_t index) {
  // An index past the end is ignored.
  if (index < serverModules.size())
    serverModules.erase(serverModules.begin() + static_cast<std::ptrdiff_t>(index));
}

void clearServerModules() { serverModules.clear(); }

void initServerModules() {
  asIScriptContext* context = threadServerContext();
  if (context == nullptr)
    return;
  for (size_t i = 0; i < serverModules.size();) {
    // `module` is read only before `removeServerModule(i)`, which would leave it pointing at the
    // next record.
    const scripted_manager::script_module& module = serverModules[i];
    if (module.initFunc < 0) {
      ++i;
      continue;
    }
    if (!prepare(context, module.initFunc)) {
      logError("Server Module '%s' failed to prepare for the void init() call\n", module.name.c_str());
      removeServerModule(i);
      continue;
    }
    // An exception was reported by the context's exception callback as it
    // was raised; only the module's line is added here.
    const ScriptCallEnd end = callScript(context, ScriptTimeOuts::ToCaller);
    // Runs after every call, before its result is judged, so the context is unprepared again
    // before the next module's `Prepare`.
    endScriptCall(context);
    if (end == ScriptCallEnd::TimedOut) {
      logTimedOut("Server Module", module.name, kInitDeclaration, "dropped");
      removeServerModule(i);
      continue;
    }
    if (end != ScriptCallEnd::Finished) {
      logError("Server Module '%s' had a problem running void init()\n", module.name.c_str());
      removeServerModule(i);
      continue;
    }
    ++i;
  }
}

void tickServerModules(float elapsedSeconds) {
  asIScriptContext* context = threadServerContext();
  if (context == nullptr)
    return;
  for (size_t i = 0; i < serverModules.size();) {
    scripted_manager::script_module& module = serverModules[i];
    if (module.tickFunc < 0) {
      ++i;
      continue;
    }
    // Starts as a failure, so a tick that cannot be prepared counts against the module like a tick
    // that threw.
    ScriptCallEnd end = ScriptCallEnd::Failed;
    if (prepare(context, module.tickFunc)) {
      context->SetArgFloat(0, elapsedSeconds);
      end = callScript(context, ScriptTimeOuts::ToCaller);  // exceptions reported by the callback
      endScriptCall(context);
    }
    // A tick that never returns would cost every frame the whole limit.
    if (end == ScriptCallEnd::TimedOut) {
      logTimedOut("Server Module", module.name, kTickDeclaration, "dropped");
      removeServerModule(i);
      continue;
    }
    // The post-decrement runs only on a failure: the allowance goes 3, 2, 1, 0, and the fourth
    // failure finds 0 and removes the module.
    if (end != ScriptCallEnd::Finished && module.tickFailuresLeft-- <= 0) {
      logError("Server Module '%s' failed its void tick(float) call too many times\n", module.name.c_str());
      removeServerModule(i);
      continue;
    }
    ++i;
  }
}

std::vector<size_t> writeModuleRecords(SaveStream& stream, asIScriptContext* context, uint8_t marker,
                                       const char* kind, const std::vector<ModuleSaveHook>& hooks,
                                       const char* timedOutOutcome) {
  std::vector<size_t> timedOut;
  if (context == nullptr)
    return timedOut;
  asIScriptEngine* engine = context->GetEngine();
  // Allocated on the first hook that prepares and reused for every later hook, each one writing
  // from its start.
  std::unique_ptr<char[]> scratch;
  for (size_t index = 0; index < hooks.size(); ++index) {
    const ModuleSaveHook& hook = hooks[index];
    asIScriptFunction* function = hook.functionId >= 0 ? engine->GetFunctionById(hook.functionId) : nullptr;
    if (function == nullptr || context->Prepare(function) != asSUCCESS)
      continue;
    if (!scratch)
      scratch.reset(new char[kSaveScratchBytes]);
    // Stays null when no file system is available; the hook then gets a writer on nothing and
    // `written` is 0, so no record is made.
    irr::io::IWriteFile* memory = nullptr;
    {
      const FileSystemAccess access;
      if (access.get() != nullptr)
        memory = access->createMemoryWriteFile(scratch.get(), kSaveScratchBytes, "tmp.xml");
    }
    auto* writer = new ScriptXmlWriter(memory);
    context->SetArgObject(0, writer);
    // Whatever the hook wrote before it stopped is saved, finished or not
    // (an exception is reported by the context); but a hook cut off at the
    // time limit was stuck rather than saving, and leaves nothing.
    const bool stuck = callScript(context, ScriptTimeOuts::ToCaller) == ScriptCallEnd::TimedOut;
    endScriptCall(context);
    // Taken before the writer is closed. A hook that fills all 1,000,000 scratch bytes reports
    // 1,000,000, which is above the 999,999 limit.
    const long written = memory != nullptr ? memory->getPos() : 0;
    // A script that kept the writer must not reach the scratch memory.
    writer->close();
    writer->drop();
    if (memory != nullptr)
      memory->drop();

    // A time-out takes precedence over the size checks, so a stuck hook never produces a record.
    if (stuck) {
      logTimedOut(kind, *hook.name, kSaveDeclaration, timedOutOutcome);
      timedOut.push_back(index);
    } else if (written > static_cast<long>(kMaxModuleSaveBytes)) {
      logError("%s '%s' wrote 1,000,000 bytes or more in void onSaveFileWrite(XMLWriter@); "
               "none of it is saved\n",
               kind, hook.name->c_str());
    } else if (written > 0) {
      // Marker, length, name, then the XML, the order `loadScriptModuleRecords` reads them back
      // in.
      stream.writeU8(marker);
      stream.writeU32(static_cast<uint32_t>(written));
      stream.writeNarrowString(*hook.name);
      stream.writeBytes(scratch.get(), static_cast<size_t>(written));
    }
  }
  // The indexes come out in ascending order, which the caller relies on when it removes modules
  // from the back.
  return timedOut;
}

void saveServerModules(SaveStream& stream) {
  std::vector<ModuleSaveHook> hooks;
  for (const scripted_manager::script_module& module : serverModules)
    hooks.push_back(ModuleSaveHook{module.saveFunc, &module.name});
  // `hooks` points at names inside `serverModules`, so the time-outs are removed only after
  // `writeModuleRecords` has returned.
  const std::vector<size_t> timedOut =
      writeModuleRecords(stream, threadServerContext(), kServerModuleMarker, "Server Module", hooks, "dropped");
  // From the last, so that the indexes still to go keep their records.
  for (auto index = timedOut.rbegin(); index != timedOut.rend(); ++index)
    removeServerModule(*index);
}

void loadScriptModuleRecords(SaveStream& stream) {
  // Records have no count, so reading stops only at the end of the stream.
  while (stream.remaining() > 0) {
    asIScriptEngine* engine = clientScriptEngine;
    // Saves older than version 34 carry no marker, and all their records go to the client engine.
    if (stream.version() >= kModuleEngineMarkerVersion && stream.readU8() != 0)
      engine = serverScriptEngine;
    const uint32_t length = stream.readU32();
    irr::core::stringc name;
    stream.readNarrowString(name);
    // The name is read before the length is checked so that the error line can name the module.
    if (length == 0 || length > kMaxModuleSaveBytes) {
      logError("Script module '%s' has %u bytes of saved data\n", name.c_str(), length);
      throw kSaveErrorModuleDataSize;
    }
    // Checked before any bytes are read, so a truncated record throws instead of reading past the
    // end.
    if (stream.remaining() < length)
      throw kSaveErrorModuleDataEOF;

    const int functionId = getScriptFunctionId(engine, name.c_str(), kLoadDeclaration);
    asIScriptFunction* function = functionId >= 0 ? engine->GetFunctionById(functionId) : nullptr;
    if (function == nullptr) {
      // The data is skipped even without a hook, keeping the stream lined up on the next record.
      stream.skipBytes(length);
      continue;
    }
    std::string bytes(length, '\0');
    stream.readBytes(bytes.data(), length);
    auto* reader = new ScriptXmlReader(bytes);
    // Each record gets a new context, released afterwards rather than ended with `endScriptCall`.
    asIScriptContext* context = createScriptContext(engine);
    bool stuck = false;
    if (context != nullptr && context->Prepare(function) == asSUCCESS) {
      context->SetArgObject(0, reader);
      // An exception is reported by the context.
      stuck = callScript(context, ScriptTimeOuts::ToCaller) == ScriptCallEnd::TimedOut;
    }
    if (context != nullptr)
      context->Release();
    reader->drop();
    // A timed-out server module loses every record of that name; a GUI module's time-out is only
    // logged.
    if (stuck && engine == serverScriptEngine) {
      logTimedOut("Server Module", name, kLoadDeclaration, "dropped");
      dropServerModuleNamed(name);
    } else if (stuck) {
      logTimedOut("GUI Module", name, kLoadDeclaration, "stopped");
    }
  }
}
