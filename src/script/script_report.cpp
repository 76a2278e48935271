/*
 * Turns AngelScript failures and variable values into readable log text. registerPrintableTypes
 * stores a per-engine table, kept as engine user data, that maps type ids to a Printable kind.
 * appendValue looks a type id up in that table and sends the value to the right formatter for
 * numbers, strings, vectors or handles. Game objects, events and states are named through function
 * pointers that bindings store atomically. printScriptException is the exception path: it picks a
 * key function and asks admitReport whether the rate limit lets the report through, and only then
 * logs the text, place and callers; the histories behind that limit are one process-wide map under
 * a mutex, held locked across fork.
 */
#include "script/script_report.h"

#include <pthread.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "core/log.h"
#include "script/script_call.h"
#include "script/script_engine.h"
#include "script/script_string.h"

using namespace AngelScript;

namespace {

// How appendValue reads a value once its type id is found in the engine's table; for the handle
// kinds the pointer stored at the address is read out before it is named.
enum class Printable {
  Float,
  Double,
  Bool,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  String,        // a string variable: the address is the string
  StringHandle,  // a string@ variable: the address holds the handle
  Vector,
  ObjectHandle,  // an Object@ variable: the address holds the handle
  StateHandle,   // a State@ variable
  EventHandle,   // an Event@ variable (server engine only)
};

using PrintableTypes = std::map<int, Printable>;

// The engine keeps its table as user data, freed with the engine.
constexpr asPWORD kPrintableTypesData = 0x50524E54;  // "PRNT"

// The engine's cleanup callback for kPrintableTypesData, installed by registerPrintableTypes, so
// the table is deleted when the engine goes.
void freePrintableTypes(asIScriptEngine* engine) {
  delete static_cast<PrintableTypes*>(engine->GetUserData(kPrintableTypesData));
}

// Null for a null engine or one registerPrintableTypes never ran on; appendValue then prints "<Not
// a simple type>".
const PrintableTypes* printableTypes(asIScriptEngine* engine) {
  return engine != nullptr ? static_cast<const PrintableTypes*>(engine->GetUserData(kPrintableTypesData)) : nullptr;
}

// Stored by the bindings through the setters below and loaded at each print, so a reader set on
// one thread is seen by reports on any other.
std::atomic<ScriptObjectNameReader> objectNameReader{nullptr};
std::atomic<ScriptEventReader> eventReader{nullptr};
std::atomic<ScriptObjectNameReader> stateNameReader{nullptr};

// Strings print whole up to this many characters, else cut to kCutLength.
constexpr irr::u32 kWholeLength = 33;
// Example: a 33-character name prints whole; a 34-character one prints its first 30 characters and
// "...", 33 in all.
constexpr irr::u32 kCutLength = 30;
// Most callers the call stack lists.
constexpr asUINT kMaxCallers = 50;

// Encodes at most count wide characters, fewer if the text is shorter, as UTF-8 by code value: one
// byte below 0x80, two below 0x800, three below 0x10000, else four. Example: 0xE9 gives 0xC3 (0xC0
// | 0xE9 >> 6) then 0xA9 (0x80 | 0x29).
void appendUtf8(std::string& out, const irr::core::stringw& text, irr::u32 count) {
  for (irr::u32 i = 0; i < count && i < text.size(); ++i) {
    const uint32_t code = static_cast<uint32_t>(text[i]);
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | ((code >> 18) & 0x07)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
}

void appendShortText(std::string& out, const irr::core::stringw& wide) {
  if (wide.size() <= kWholeLength) {
    appendUtf8(out, wide, wide.size());
  } else {
    appendUtf8(out, wide, kCutLength);
    out += "...";
  }
}

// A null string handle prints "<Null Handle>" instead of being read.
void appendShortText(std::string& out, const ScriptString* text) {
  if (text == nullptr)
    out += "<Null Handle>";
  else
    appendShortText(out, text->toStringw());
}

// Formats into room of the size the text needs ("%f" of a large double runs
// to hundreds of digits).
template <typename... Args>
void appendFormatted(std::string& out, const char* format, Args... args) {
  // The first call only measures the text; a format that yields nothing or fails appends nothing.
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0)
    return;
  const size_t at = out.size();
  // One extra byte for the terminator snprintf writes, removed again by the second resize.
  out.resize(at + static_cast<size_t>(length) + 1);
  std::snprintf(&out[at], static_cast<size_t>(length) + 1, format, args...);
  out.resize(at + static_cast<size_t>(length));
}

// A null object is checked before the reader, so a null handle reads "<Null Handle>" even while no
// reader is set.
void appendNamed(std::string& out, const void* object, ScriptObjectNameReader name) {
  if (object == nullptr)
    out += "<Null Handle>";
  else if (name == nullptr)
    out += "<Not a simple type>";
  else
    appendShortText(out, name(object));
}

void appendObject(std::string& out, const void* object) { appendNamed(out, object, objectNameReader.load()); }

// Needs both readers: the event reader gives the acting object, target and time, and the name
// reader names the first two, written whole rather than cut. Example: objects named A and B at
// time 1.5 print "A->B, 1.50".
void appendEvent(std::string& out, const void* event) {
  const ScriptEventReader parts = eventReader.load();
  const ScriptObjectNameReader name = objectNameReader.load();
  if (event == nullptr) {
    out += "<Null Handle>";
    return;
  }
  if (parts == nullptr || name == nullptr) {
    out += "<Not a simple type>";
    return;
  }
  const auto appendName = [&](const void* object) {
    if (object == nullptr) {
      out += "<Null>";
      return;
    }
    const irr::core::stringw text = name(object);
    appendUtf8(out, text, text.size());
  };
  const ScriptEventParts read = parts(event);
  appendName(read.obj);
  out += "->";
  appendName(read.target);
  appendFormatted(out, ", %.2f", static_cast<double>(read.time));
}

// Script stack slots are only 4-byte aligned: copy rather than dereference.
template <typename T>
T read(const void* address) {
  T value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

void appendValue(std::string& out, const void* address, asIScriptEngine* engine, int typeId) {
  if (address == nullptr) {
    out += "<Invalid Variable>";
    return;
  }
  const PrintableTypes* types = printableTypes(engine);
  // The handle-to-const flag is masked off, so a const handle finds the entry registered for the
  // plain handle.
  const auto found = types != nullptr ? types->find(typeId & ~asTYPEID_HANDLETOCONST) : PrintableTypes::const_iterator();
  if (types == nullptr || found == types->end()) {
    out += "<Not a simple type>";
    return;
  }
  switch (found->second) {
    case Printable::Float:
      appendFormatted(out, "%f", static_cast<double>(read<float>(address)));
      break;
    case Printable::Double:
      appendFormatted(out, "%f", read<double>(address));
      break;
    case Printable::Bool:
      // Only a byte of exactly 1 prints "true"; every other value prints "false".
      out += read<uint8_t>(address) == 1 ? "true" : "false";
      break;
    case Printable::Int8:
      appendFormatted(out, "%i", static_cast<int>(read<int8_t>(address)));
      break;
    case Printable::Int16:
      appendFormatted(out, "%i", static_cast<int>(read<int16_t>(address)));
      break;
    case Printable::Int32:
      appendFormatted(out, "%i", read<int32_t>(address));
      break;
    case Printable::Int64:
      appendFormatted(out, "%" PRId64, read<int64_t>(address));
      break;
    case Printable::UInt8:
      appendFormatted(out, "%u", static_cast<unsigned>(read<uint8_t>(address)));
      break;
    case Printable::UInt16:
      appendFormatted(out, "%u", static_cast<unsigned>(read<uint16_t>(address)));
      break;
    case Printable::UInt32:
      appendFormatted(out, "%u", read<uint32_t>(address));
      break;
    case Printable::UInt64:
      appendFormatted(out, "%" PRIu64, read<uint64_t>(address));
      break;
    case Printable::String:
      // A string variable lives at the address itself, whereas the handle case below first reads
      // the pointer stored there.
      appendShortText(out, static_cast<const ScriptString*>(address));
      break;
    case Printable::StringHandle:
      appendShortText(out, read<const ScriptString*>(address));
      break;
    case Printable::Vector: {
      const float* xyz = static_cast<const float*>(address);
      appendFormatted(out, "<%f, %f, %f>", static_cast<double>(read<float>(xyz)),
                      static_cast<double>(read<float>(xyz + 1)), static_cast<double>(read<float>(xyz + 2)));
      break;
    }
    case Printable::ObjectHandle:
      appendObject(out, read<const void*>(address));
      break;
    case Printable::EventHandle:
      appendEvent(out, read<const void*>(address));
      break;
    case Printable::StateHandle:
      appendNamed(out, read<const void*>(address), stateNameReader.load());
      break;
  }
}

// The engine's name and declaration queries may return null, and %s needs a string.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// " module::declaration\n  section(line)\n"
void logFunctionPlace(asIScriptFunction* function, int line) {
  logError(" %s::%s\n  %s(%i)\n", orEmpty(function->GetModuleName()), orEmpty(function->GetDeclaration(true)),
           orEmpty(function->GetScriptSectionName()), line);
}

// Reports of failing scripts, counted by the function the game called (or,
// outside such a call, the function that failed): a script that fails on
// every call, or on every object it is called for, writes at most
// kScriptReportsPerWindow reports in any kScriptReportWindow, and the
// count of those held back is said when its reports are written again or
// the engines go.
struct ReportHistory {
  std::deque<std::chrono::steady_clock::time_point> written;  // the latest, oldest first
  // Reports refused since the last one written; nonzero means the function is in its held-back
  // state.
  unsigned held = 0;
};

// One map shared by every engine and thread, keyed by functionKey; each access holds lock.
struct ReportHistories {
  std::mutex lock;
  std::map<std::string, ReportHistory> byFunction;
};

// Declared ahead so the fork handlers just below can reach the shared instance.
ReportHistories& reportHistories();

// A process forked from this one while another thread reports keeps no
// lock held.
void lockHistories() { reportHistories().lock.lock(); }
void unlockHistories() { reportHistories().lock.unlock(); }

ReportHistories& reportHistories() {
  // Built once, on first use, under C++'s thread-safe static initialisation; the handlers
  // registered here lock the mutex before a fork and unlock it afterwards in both parent and
  // child.
  static ReportHistories* shared = [] {
    auto* made = new ReportHistories;
    pthread_atfork(lockHistories, unlockHistories, unlockHistories);
    return made;
  }();
  return *shared;
}

std::atomic<ScriptReportClock> reportClock{nullptr};

// Module name, "::", then the declaration with object name and namespace but without parameter
// names, so overloads count apart and same-named methods of different classes do not share a
// count.
std::string functionKey(const asIScriptFunction* function) {
  std::string key = orEmpty(function->GetModuleName());
  key += "::";
  key += orEmpty(function->GetDeclaration(true, true, false));
  return key;
}

// Whether a report of `key` may be written now; lines about the reports
// held back go to the log as they fall due.
bool admitReport(const std::string& key) {
  const ScriptReportClock clock = reportClock.load();
  const auto now = clock != nullptr ? clock() : std::chrono::steady_clock::now();
  ReportHistories& histories = reportHistories();
  std::lock_guard<std::mutex> guard(histories.lock);
  // A function seen for the first time gets an empty history here.
  ReportHistory& history = histories.byFunction[key];
  // Drops written times a whole window old or older, so written keeps only those of the last
  // kScriptReportWindow.
  while (!history.written.empty() && now - history.written.front() >= kScriptReportWindow)
    history.written.pop_front();
  // Once held back, reports stay held back until the last one written is
  // a whole window old: bursts, not a trickle of reports and counts.
  if (history.held > 0 && !history.written.empty()) {
    ++history.held;
    return false;
  }
  // Example with 100 per window and 120 seconds: reports at t=0 to t=99 are written; the one at
  // t=100 finds 100 times, becomes the first held back and logs the "keeps failing" line.
  if (history.written.size() >= kScriptReportsPerWindow) {
    if (history.held++ == 0)
      logError("Script Exception: %s keeps failing; its reports are held back for up to %u seconds and counted\n",
               key.c_str(), static_cast<unsigned>(kScriptReportWindow.count()));
    return false;
  }
  // Reached with held above zero only once written has emptied: in the example at t=219 or later,
  // when t=99 is 120 seconds old; the count is logged and this report starts a new window.
  if (history.held > 0) {
    logError("Script Exception: %u reports from %s were held back\n", history.held, key.c_str());
    history.held = 0;
  }
  history.written.push_back(now);
  return true;
}

}  // namespace

void setScriptReportClock(ScriptReportClock clock) { reportClock.store(clock); }

// Logs the held count of each function still holding reports back, then empties the map so the
// next report of any function is written and counted afresh.
void forgetScriptReports() {
  ReportHistories& histories = reportHistories();
  std::lock_guard<std::mutex> guard(histories.lock);
  for (const auto& entry : histories.byFunction)
    if (entry.second.held > 0)
      logError("Script Exception: %u reports from %s were held back\n", entry.second.held, entry.first.c_str());
  histories.byFunction.clear();
}

void setScriptObjectNameReader(ScriptObjectNameReader reader) { objectNameReader.store(reader); }

void setScriptEventReader(ScriptEventReader reader) { eventReader.store(reader); }

void setScriptStateNameReader(ScriptObjectNameReader reader) { stateNameReader.store(reader); }

void registerPrintableTypes(asIScriptEngine* engine) {
  if (engine == nullptr)
    return;
  // A table already on the engine is reused and its entries overwritten, so a repeat call adds no
  // second table or cleanup callback.
  PrintableTypes* types = static_cast<PrintableTypes*>(engine->GetUserData(kPrintableTypesData));
  if (types == nullptr) {
    types = new PrintableTypes();
    engine->SetUserData(types, kPrintableTypesData);
    engine->SetEngineUserDataCleanupCallback(freePrintableTypes, kPrintableTypesData);
  }
  const std::pair<int, Printable> primitives[] = {
      {asTYPEID_FLOAT, Printable::Float},   {asTYPEID_DOUBLE, Printable::Double}, {asTYPEID_BOOL, Printable::Bool},
      {asTYPEID_INT8, Printable::Int8},     {asTYPEID_INT16, Printable::Int16},   {asTYPEID_INT32, Printable::Int32},
      {asTYPEID_INT64, Printable::Int64},   {asTYPEID_UINT8, Printable::UInt8},   {asTYPEID_UINT16, Printable::UInt16},
      {asTYPEID_UINT32, Printable::UInt32}, {asTYPEID_UINT64, Printable::UInt64},
  };
  for (const auto& entry : primitives)
    (*types)[entry.first] = entry.second;
  const std::pair<const char*, Printable> named[] = {
      {"string", Printable::String},
      {"string@", Printable::StringHandle},
      {"vector", Printable::Vector},
      {"Object@", Printable::ObjectHandle},
      {"State@", Printable::StateHandle},
  };
  // A name this engine does not know gives a negative type id and is skipped, leaving that type
  // unprintable.
  for (const auto& entry : named) {
    const int typeId = engine->GetTypeIdByDecl(entry.first);
    if (typeId >= 0)
      (*types)[typeId] = entry.second;
  }
  // Events print on the server engine only.
  if (engine != clientScriptEngine) {
    const int typeId = engine->GetTypeIdByDecl("Event@");
    if (typeId >= 0)
      (*types)[typeId] = Printable::EventHandle;
  }
}

void printScriptValue(const void* address, asIScriptEngine* engine, int typeId) {
  std::string text;
  appendValue(text, address, engine, typeId);
  logPrint("%s", text.c_str());
}

void printScriptSnapshot(asIScriptContext* context) {
  if (context == nullptr)
    return;
  // Level 0 is the function running now; with no variables nothing at all is printed.
  asIScriptFunction* function = context->GetFunction(0);
  const int count = context->GetVarCount(0);
  if (function == nullptr || count <= 0)
    return;
  logPrint("Script snapshot: %s::%s\n  %s(%i)\n", orEmpty(function->GetModuleName()), orEmpty(function->GetName()),
           orEmpty(function->GetScriptSectionName()), context->GetLineNumber(0));
  asIScriptEngine* engine = context->GetEngine();
  for (int i = 0; i < count; ++i) {
    std::string line = " ";
    line += orEmpty(context->GetVarName(i, 0));
    line += ": ";
    appendValue(line, context->GetAddressOfVar(i, 0), engine, context->GetVarTypeId(i, 0));
    line += "\n";
    logPrint("%s", line.c_str());
  }
}

void printScriptCallStack(asIScriptContext* context) {
  if (context == nullptr)
    return;
  // Level 0 is the function that is running (reported on its own); its
  // callers follow from level 1 outwards.
  const asUINT size = context->GetCallstackSize();
  // Levels 1 to kMaxCallers inclusive, so a deep stack lists at most its 50 innermost callers.
  for (asUINT level = 1; level < size && level <= kMaxCallers; ++level) {
    if (asIScriptFunction* function = context->GetFunction(level))
      logFunctionPlace(function, context->GetLineNumber(level));
    else
      logError(" <Unknown function>\n");
  }
}

void printScriptException(asIScriptContext* context, void*) {
  if (context == nullptr)
    return;
  asIScriptFunction* function = context->GetExceptionFunction();
  // Keying by the function the game called puts failures in different helpers of one entry point
  // under one count.
  const asIScriptFunction* called = runningScriptCallFunction();
  if (called == nullptr)
    called = function;
  // With no function known at all, the report is written without being counted.
  if (called != nullptr && !admitReport(functionKey(called)))
    return;
  logError("Script Exception: %s\n", orEmpty(context->GetExceptionString()));
  // Without a failing function there is no place to print, and the call stack is skipped as well.
  if (function == nullptr)
    return;
  logFunctionPlace(function, context->GetExceptionLineNumber());
  printScriptCallStack(context);
}
