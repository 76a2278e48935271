/*
 * Console commands for dumps, game control, profiling readouts, orders, settings and music, plus
 * the table that binds every console command name to its handler and help text, including handlers
 * declared in the other included headers. Each handler receives ConsoleArgs whose element 0 is the
 * command itself, so a size of 1 means no arguments. Numeric arguments are checked by
 * readDecimalNumber before parseDecimalArg converts them. The file dumps share the name rules of
 * hasDirectory, dumpFileName and hasEmptyStem. No command reaches the console until
 * registerConsoleCommands walks consoleCommandRows.
 */
#include "app/console_commands.h"

#include <IGUIElement.h>
#include <IGUIEnvironment.h>
#include <ITimer.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <string>

#include "app/base/engine.h"
#include "app/base/session_state.h"
#include "app/camera_commands.h"
#include "app/cheat_commands.h"
#include "app/frame_loop.h"
#include "app/key_commands.h"
#include "app/profiling_windows.h"
#include "app/saved_game.h"
#include "app/view_commands.h"
#include "audio/music_box.h"
#include "core/formula.h"
#include "core/log.h"
#include "core/named_values.h"
#include "core/utf8.h"
#include "design/base/numbers.h"
#include "design/effectors/effector_def.h"
#include "design/effects/effects.h"
#include "design/hull_list.h"
#include "design/subsystems/sub_system.h"
#include "empire/empire.h"
#include "gfx/gfx_resources.h"
#include "scriptapi/order_selection.h"
#include "universe/objects/system_threads.h"
#include "universe/orders/order.h"

using irr::core::stringc;
using irr::core::stringw;

namespace {

constexpr wchar_t kNoDumpDirectory[] = L"May not specify a directory with dumps";
constexpr wchar_t kEmptyFileName[] = L"File name must at least 1 character";
constexpr wchar_t kCannotOpen[] = L"Unable open file ";
constexpr wchar_t kSecondArgumentNotDecimal[] = L"  The 2nd argument must be a decimal number";
constexpr wchar_t kNeedsEmpire[] = L"  Needs an active empire";
constexpr wchar_t kNoLayout[] = L"Layout doesn't exist";
constexpr wchar_t kNothingSelected[] = L"  Must have an object selected";
constexpr char kTextExtension[] = ".txt";

// The speed factor's range.
constexpr double kMinSpeedFactor = 0.0;
// setSpeedFactorCommand clamps speed factors into the range 0 to 10.
constexpr double kMaxSpeedFactor = 10.0;
// Room for a setting's line: two blanks, at most 220 characters of its name,
// a blank and the value.
constexpr int kSettingLineLength = 300;

// Converts to UTF-8 through a std::wstring built with the explicit length; wide does the reverse.
stringc narrow(const stringw& text) { return stringc(wideToUtf8(std::wstring(text.c_str(), text.size())).c_str()); }

stringw wide(const stringc& text) { return stringw(utf8ToWide(text.c_str()).c_str()); }

// Either slash counts, so the dump commands refuse both '/' and '\' separated paths.
bool hasDirectory(const stringw& name) { return name.findFirst(L'/') >= 0 || name.findFirst(L'\\') >= 0; }

// A dump's file: the name with ".txt" unless it has it.
stringc dumpFileName(const stringw& name) {
  // "stats" becomes "stats.txt" and "stats.txt" is kept. The check is case-sensitive, so
  // "stats.TXT" becomes "stats.TXT.txt".
  stringc file = narrow(name);
  if (!hasTextExtension(file))
    file += kTextExtension;
  return file;
}

// A name like ".txt" that is all extension: its last '.' is its first
// character. An empty name has nothing before its extension either.
bool hasEmptyStem(const stringw& name) { return name.empty() || name.findLast(L'.') == 0; }

// The value of a setting's argument: a whole decimal number that a float
// holds ("1e30x", "nan" and a 40-digit number are refused).
bool readDecimalArgument(const stringw& text, float& value) {
  double number = 0.0;
  // The negated comparison also refuses NaN and anything beyond float's range.
  if (!readDecimalNumber(text, number) || !(std::fabs(number) <= std::numeric_limits<float>::max()))
    return false;
  value = static_cast<float>(number);
  return true;
}

void printSettingLine(Console& out, const stringw& name, float value) {
  wchar_t line[kSettingLineLength];
  // The %.220ls precision caps the name so that the blanks, the name and the value fit in the
  // 300-character buffer.
  std::swprintf(line, kSettingLineLength, L"  %.220ls %f", name.c_str(), static_cast<double>(value));
  out.print(line);
}

// Shows the profiling readout `id` (made by the game session) in front of
// its siblings; nothing when it does not exist.
void showProfilingWindow(int id) {
  if (engine.gui == nullptr)
    return;
  // Searched recursively from the root, so the window may sit at any depth of the GUI tree.
  irr::gui::IGUIElement* window = engine.gui->getRootGUIElement()->getElementFromId(id, true);
  if (window == nullptr)
    return;
  window->setVisible(true);
  // Brought to front within its own parent, among its siblings.
  if (irr::gui::IGUIElement* parent = window->getParent())
    parent->bringToFront(window);
}

template <typename Registry>
void appendNames(const Registry& registry, irr::core::array<stringw>& names) {
  // Copies each entry's name in registry order; this works for any registry offering size(),
  // operator[] and a name field.
  for (irr::u32 i = 0; i < registry.size(); ++i)
    names.push_back(registry[i].name);
}

// The names registered in one callback list, in the list's order.
void appendRegistryNames(EffectCallbackList list, irr::core::array<stringw>& names) {
  // Each case maps one list to one registry. Values outside the seven cases add no names.
  switch (list) {
    case ECL_EventCalls:
      appendNames(plainFunctionRegistry(), names);
      break;
    case ECL_EventCallsTemplated:
      appendNames(templateFunctionRegistry(), names);
      break;
    case ECL_TargetWeightCalls:
      appendNames(targetFunctionRegistry(), names);
      break;
    case ECL_TargetWeightCallsTemplated:
      appendNames(targetFunctionWithArgsRegistry(), names);
      break;
    case ECL_OnFireCalls:
      appendNames(fireFunctionRegistry(), names);
      break;
    case ECL_OnFireCallsTemplated:
      appendNames(fireFunctionWithArgsRegistry(), names);
      break;
    case ECL_TickCalls:
      appendNames(tickFunctionRegistry(), names);
      break;
    default:
      // Tick functions take no template arguments: that list is empty.
      break;
  }
}

// Indexed by EffectCallbackList, so these strings must follow the enum's order.
const char* const kCallbackListHeaders[ECL_COUNT] = {
    "Effect event calls, Non templated:\n",          "Effect event calls, Templated:\n",
    "Effector TargetWeight calls, Non templated:\n", "Effector TargetWeight calls, Templated:\n",
    "Effector OnFire calls, Non templated:\n",       "Effector OnFire calls, Templated:\n",
    "Effector Tick calls, Non templated:\n",         "Effector Tick calls, Templated:\n",
};

}  // namespace

// Passes the length, so the parser reads exactly the string's characters.
int32_t parseSignedWideInt(const stringw& text) { return readSignedWholeNumber(text.c_str(), text.size()); }

bool hasTextExtension(const stringc& name) {
  // Length of ".txt" without its terminator: 4.
  const irr::u32 length = sizeof kTextExtension - 1;
  // Compares the last four characters case-sensitively; names shorter than four never match.
  return name.size() >= length && std::string(name.c_str() + name.size() - length) == kTextExtension;
}

bool readDecimalNumber(const stringw& text, double& value) {
  // Validation only: digits, at most one '.', '-' only as the first character, and at least one
  // digit. So "-3.5" and "5." pass, while "-", ".", "1e3" and "1,000" are refused, and `value`
  // stays untouched.
  bool digit = false;
  bool point = false;
  for (irr::u32 i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9')
      digit = true;
    else if (c == L'.' && !point)
      point = true;
    else if (!(c == L'-' && i == 0))
      return false;
  }
  if (!digit)
    return false;
  // Reached only after validation, so parseDecimalArg's early return on an unexpected character is
  // never taken from here.
  value = parseDecimalArg(text);
  return true;
}

double parseDecimalArg(const stringw& text) {
  // 17 significant digits tell any two doubles apart; digits after the point
  // beyond them would only move the point (and overflow a long decimal), so
  // they are dropped, neither taken nor counted as places.
  constexpr unsigned kSignificantDigits = 17;
  // Digits accumulate as a whole number that is scaled at the end. For "12.5" this gives 125 with
  // one decimal place, then 12.5.
  double value = 0.0;
  unsigned decimalPlaces = 0;
  unsigned significantDigits = 0;
  bool negative = false;
  bool point = false;
  for (irr::u32 i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      if (point && significantDigits >= kSignificantDigits)
        continue;
      value = value * 10.0 + static_cast<double>(c - L'0');
      if (point)
        ++decimalPlaces;
      // Leading zeros keep value at 0 and are not counted, so in "0.000123" counting starts at the
      // 1.
      if (value != 0.0)
        ++significantDigits;
    } else if (c == L',') {
      continue;
    } else if (c == L'-' && i == 0) {
      negative = true;
    } else if (c == L'.' && !point) {
      point = true;
    } else {
      return value;  // the digits so far, neither signed nor scaled
    }
  }
  // Divides by 10 once per place. "-0.05" holds 5 with two places, becomes 0.05, and is then
  // negated.
  for (; decimalPlaces > 0; --decimalPlaces)
    value /= 10.0;
  return negative ? -value : value;
}

const char* callbackListHeader(EffectCallbackList list) {
  // Out-of-range values give an empty header rather than reading outside the table.
  return list >= 0 && list < ECL_COUNT ? kCallbackListHeaders[list] : "";
}

bool printCallbackList(EffectCallbackList list, const char* fileName) {
  irr::core::array<stringw> names;
  appendRegistryNames(list, names);
  std::FILE* file = nullptr;
  if (fileName != nullptr) {
    // Append mode: callbackDumpCommand truncates the file once, then each call adds one list after
    // the previous one.
    file = std::fopen(fileName, "a");
    // The only failure path. Without a file name the names go to the log and the call always
    // succeeds.
    if (file == nullptr)
      return false;
  }
  for (irr::u32 i = 0; i < names.size(); ++i) {
    const stringc name = narrow(names[i]);
    if (file != nullptr)
      std::fprintf(file, " %s\n", name.c_str());
    else
      logPrint(" %s\n", name.c_str());
  }
  if (file != nullptr)
    std::fclose(file);
  return true;
}

void formulaDumpCommand(const ConsoleArgs& args) {
  // Without a console nothing is done, not even the default dump.
  Console* out = console();
  if (out == nullptr)
    return;
  // Without a file name the tables go to dumpFormulaTables.
  if (args.size() == 1) {
    dumpFormulaTables();
    return;
  }
  if (args.size() != 2) {
    out->printHelp(args);
    return;
  }
  // A name with a directory part is refused before any file is touched.
  if (hasDirectory(args[1])) {
    out->write(stringw(kNoDumpDirectory) + L"\n");
    return;
  }
  const stringc fileName = dumpFileName(args[1]);
  std::FILE* file = std::fopen(fileName.c_str(), "w");
  if (file == nullptr) {
    // The open failed. Names with no stem (empty, or just ".txt") get the length message; any
    // other name gets the could-not-open message with the file it tried.
    out->print(hasEmptyStem(args[1]) ? stringw(kEmptyFileName) : stringw(kCannotOpen) + wide(fileName));
    return;
  }
  dumpFormulaTablesToFile(file);
  // Closed before the log line, so the dump is complete when it is reported.
  std::fclose(file);
  logPrint("Printed formula dump to \"%s\"\n", fileName.c_str());
}

void callbackDumpCommand(const ConsoleArgs& args) {
  Console* out = console();
  if (out == nullptr)
    return;
  // Stays empty unless a name is given; an empty name later sends every list to the log.
  stringc fileName;
  if (args.size() == 2) {
    if (hasDirectory(args[1])) {
      out->print(kNoDumpDirectory);
      return;
    }
    // Unlike formula_dump, a name with no stem is refused here before any open is tried.
    if (hasEmptyStem(args[1])) {
      out->print(kEmptyFileName);
      return;
    }
    fileName = dumpFileName(args[1]);
    // Replaced once; the lists are appended to it one by one.
    std::FILE* file = std::fopen(fileName.c_str(), "w");
    if (file == nullptr) {
      out->print(stringw(kCannotOpen) + wide(fileName));
      return;
    }
    std::fclose(file);
  }
  for (int list = 0; list < ECL_COUNT; ++list) {
    const auto which = static_cast<EffectCallbackList>(list);
    // Headers always go to the log, even when the names go to the file, so the file holds only
    // name lines.
    logPrint("%s", callbackListHeader(which));
    // A failed append stops the dump at that list; earlier lists are already in the file.
    if (!printCallbackList(which, fileName.empty() ? nullptr : fileName.c_str())) {
      out->print(stringw(kCannotOpen) + wide(fileName));
      return;
    }
  }
}

void echoCommand(const ConsoleArgs& args) {
  if (args.size() < 2) {
    if (Console* out = console())
      out->printHelp(args);
    return;
  }
  // Each argument from index 1 on becomes one UTF-8 log line.
  for (irr::u32 i = 1; i < args.size(); ++i)
    logPrint("%s\n", narrow(args[i]).c_str());
}

void layoutDumpCommand(const ConsoleArgs& args) {
  Console* out = console();
  if (out == nullptr)
    return;
  if (args.size() < 2) {
    out->printHelp(args);
    return;
  }
  // With no active empire there are no layouts to search.
  empire* emp = activeEmpire;
  if (emp == nullptr) {
    out->print(kNeedsEmpire);
    return;
  }
  // Writing: the lookup sorts the table when it is not sorted yet.
  empire::AreaGuard guard;
  emp->lockArea(guard, EA_HullLayouts, true);
  const irr::s32 index = NamedVar<hull_list*>::find(emp->hulls, args[1]);
  // An entry whose layout pointer is null also counts as missing.
  if (index < 0 || emp->hulls[static_cast<irr::u32>(index)].value == nullptr) {
    out->print(kNoLayout);
    return;
  }
  // One line per placed sub-system, in design order: its type and level.
  const hull_list* layout = emp->hulls[static_cast<irr::u32>(index)].value;
  // The guard declared above lives until the function returns, so the lock it took covers this
  // loop.
  for (uint32_t i = 0; i < layout->systemCount; ++i) {
    const subSystem* system = layout->systems[i].system;
    // Slots without a system or a definition are skipped silently.
    if (system == nullptr || system->def == nullptr)
      continue;
    wchar_t level[64];
    // The level is printed rounded to a whole number (2.6 shows as " 3") and appended to the
    // definition's name.
    std::swprintf(level, sizeof level / sizeof level[0], L" %.0f", static_cast<double>(system->getLevel()));
    out->print(system->def->name + level);
  }
}

void forceCrashCommand(const ConsoleArgs&) {
  // The crash handler (when installed) writes its report on the way out.
  std::abort();
}

void endGameCommand(const ConsoleArgs& args) {
  // Extra arguments are refused; otherwise the command only clears gameRunning.
  if (args.size() != 1) {
    if (Console* out = console())
      out->printHelp(args);
    return;
  }
  gameRunning = false;
}

void setSpeedFactorCommand(const ConsoleArgs& args) {
  if (args.size() != 2) {
    if (Console* out = console())
      out->printHelp(args);
    return;
  }
  double speed = 0.0;
  // "1e2" or "fast" is refused, and the speed is left as it was.
  if (!readDecimalNumber(args[1], speed)) {
    if (Console* out = console())
      out->print(kSecondArgumentNotDecimal);
    return;
  }
  const double asked = speed;
  // Clamped: "25" becomes 10 and "-3" becomes 0. A request of -0 also ends at 0, but it compares
  // equal to the request, so no message follows.
  if (speed <= kMinSpeedFactor)  // -0 too
    speed = kMinSpeedFactor;
  else if (speed >= kMaxSpeedFactor)
    speed = kMaxSpeedFactor;
  setGameSpeed(speed, engine.timer);
  // Reports only when clamping changed the request, for example "  Speed factor set to 10".
  if (speed != asked) {
    if (Console* out = console()) {
      wchar_t line[64];
      std::swprintf(line, sizeof line / sizeof line[0], L"  Speed factor set to %g", speed);
      out->print(line);
    }
  }
}

namespace {

void showProfilingWindowCommand(const ConsoleArgs& args, int windowId) {
  if (args.size() != 1) {
    if (Console* out = console())
      out->printHelp(args);
    return;
  }
  // Shows the window, then asks for the next report for the same id.
  showProfilingWindow(windowId);
  printNextProfilingReport(windowId);
}

}  // namespace

void profileCommand(const ConsoleArgs& args) { showProfilingWindowCommand(args, kProfilingWindowId); }
void profileScriptsCommand(const ConsoleArgs& args) { showProfilingWindowCommand(args, kScriptProfilingWindowId); }
void profileNetworkCommand(const ConsoleArgs& args) { showProfilingWindowCommand(args, kNetworkProfilingWindowId); }

void profileServerCommand(const ConsoleArgs& args) {
  if (args.size() != 2) {
    if (Console* out = console())
      out->printHelp(args);
    return;
  }
  // The server thread index is set first, from the argument as parseSignedWideInt reads it; then
  // the server window is shown as the other readouts are.
  setServerThreadProfileIndex(parseSignedWideInt(args[1]));
  showProfilingWindow(kServerProfilingWindowId);
  printNextProfilingReport(kServerProfilingWindowId);
}

// give_order Order [arg1] [arg2]: a standing order by name for what is
// selected.
void giveOrderCommand(const ConsoleArgs& args) {
  Console* out = console();
  // The order name plus up to two arguments, so the count must be between 2 and 4.
  if (args.size() < 2 || args.size() > 4) {
    if (out != nullptr)
      out->printHelp(args);
    return;
  }
  // Refused with nothing selected, even when there is no console to print the message.
  if (getSelectedObjectCount() == 0) {
    if (out != nullptr)
      out->print(kNothingSelected);
    return;
  }
  // Absent arguments are passed as null.
  const stringw* first = args.size() > 2 ? &args[2] : nullptr;
  const stringw* second = args.size() > 3 ? &args[3] : nullptr;
  // When no order comes back, nothing is given and nothing is printed.
  if (Order* order = createAutomationOrder(args[1], first, second))
    giveOrderToSelection(order);
}

void empSettingCommand(const ConsoleArgs& args) {
  Console* out = console();
  if (out == nullptr)
    return;
  empire* emp = activeEmpire;
  // Checked before the argument count, so even a malformed call needs an active empire.
  if (emp == nullptr) {
    out->print(kNeedsEmpire);
    return;
  }
  // Two entries read the setting, three write it, and any other count prints the help.
  if (args.size() == 2) {
    printSettingLine(*out, args[1], emp->getSetting(args[1]));
  } else if (args.size() == 3) {
    float value = 0.0f;
    // A bad value leaves the setting unchanged.
    if (!readDecimalArgument(args[2], value)) {
      out->print(kSecondArgumentNotDecimal);
      return;
    }
    emp->setSetting(args[1], value);
  } else {
    out->printHelp(args);
  }
}

void gameSettingCommand(const ConsoleArgs& args) {
  Console* out = console();
  if (out == nullptr)
    return;
  if (args.size() == 2) {
    // A setting that was never set prints as 0, the default passed to getGameSetting.
    printSettingLine(*out, args[1], getGameSetting(args[1], 0.0f));
  } else if (args.size() == 3) {
    float value = 0.0f;
    if (!readDecimalArgument(args[2], value)) {
      out->print(kSecondArgumentNotDecimal);
      return;
    }
    setGameSetting(args[1], value);
  } else {
    out->printHelp(args);
  }
}

// Music commands.

constexpr wchar_t kNoTrackNamed[] =
    L"No track found with that name. Note: Tracks are case sensitive, with no partial matching.";
constexpr wchar_t kVolumeRefused[] = L"Volumes must be numbers or percents";
// Volumes are clamped into the range 0 to 4.
constexpr float kMaxMusicVolume = 4.0f;

bool madeOf(const stringw& text, const wchar_t* characters) {
  for (irr::u32 i = 0; i < text.size(); ++i)
    if (std::wcschr(characters, text[i]) == nullptr || text[i] == L'\0')
      return false;
  return true;
}

// "Valid track numbers: 0 - <last>", or "No tracks loaded".
stringw validTrackNumbers() {
  const uint32_t count = musicBox.getTrackCount();
  // Guarded so that count - 1 never wraps; with 5 tracks the text reads "0 - 4".
  if (count == 0)
    return L"No tracks loaded";
  wchar_t text[64];
  std::swprintf(text, sizeof text / sizeof text[0], L"Valid track numbers: 0 - %u", count - 1);
  return text;
}

void musicPlayTrackCommand(const ConsoleArgs& args) {
  Console* out = console();
  if (out == nullptr)
    return;
  if (args.size() != 2) {
    out->printHelp(args);
    out->print(stringw(L" ") + validTrackNumbers());
    return;
  }
  const stringw& argument = args[1];
  // An argument made only of number characters is taken as an index; anything else is taken as a
  // track name.
  if (madeOf(argument, L"-+.0123456789eE")) {
    const int32_t index = parseSignedWideInt(argument);
    // The negative check comes before the unsigned cast, so "-1" prints the range instead of
    // wrapping to a huge index.
    if (index >= 0 && static_cast<uint32_t>(index) < musicBox.getTrackCount())
      musicBox.playTrack(static_cast<uint32_t>(index));
    else
      out->print(validTrackNumbers());
    return;
  }
  bool listed = false;
  // Exact, case-sensitive comparison against each loaded track's name; the loop stops at the first
  // match, and null entries never match.
  for (uint32_t i = 0; i < musicBox.getTrackCount() && !listed; ++i) {
    const audio::MusicTrack* track = musicBox.track(i);
    listed = track != nullptr && track->name == argument;
  }
  if (listed)
    musicBox.playTrackByName(argument);
  else if (findNamedValue<audio::ISoundSource*>(gfxResources.musicSounds, argument) == nullptr)
    out->print(kNoTrackNamed);
}

void musicVolumeCommand(const ConsoleArgs& args) {
  Console* out = console();
  if (out == nullptr)
    return;
  if (args.size() != 2) {
    out->printHelp(args);
    return;
  }
  // A copy, because a trailing '%' is erased from it below.
  stringw text = args[1];
  if (!madeOf(text, L"-+.0123456789eE%")) {
    out->print(kVolumeRefused);
    return;
  }
  float scale = 1.0f;
  // A trailing '%' scales by 0.01, so "50%" gives 0.5. A '%' anywhere else stays in the text,
  // where wcstod stops reading.
  if (!text.empty() && text[text.size() - 1] == L'%') {
    text.erase(text.size() - 1);
    scale = 0.01f;
  }
  // wcstod reads the longest numeric prefix; text with none, such as "e" or a bare "%", reads as
  // 0.
  float volume = static_cast<float>(std::wcstod(text.c_str(), nullptr)) * scale;
  // The negated comparison also sends NaN to 0. "500%" gives 5, which is capped at 4.
  if (!(volume > 0.0f))
    volume = 0.0f;
  else if (volume > kMaxMusicVolume)
    volume = kMaxMusicVolume;
  musicBox.setVolume(volume);
}

const ConsoleCommandRows& consoleCommandRows() {
  // A function-local static, built on the first call, so the table exists before registration uses
  // it whatever the order of global initialisation.
  static const ConsoleCommandRows rows = {{
      {L"formula_dump", formulaDumpCommand,
       L"formula_dump [file] - Will print out all functions/constants hooked to formulas"},
      {L"callback_dump", callbackDumpCommand,
       L"callback_dump [file] - Will print out all functions available for the various callbacks"},
      {L"echo", echoCommand, L"echo ... - Prints out each argument on a separate line"},
      {L"layout_dump", layoutDumpCommand,
       L"layout_dump LayoutName - Prints out all the Sub Systems in the requested layout"},
      {L"force_crash", forceCrashCommand, L"force_crash - Crashes the game"},
      {L"save_game", saveGameCommand, L"save_game SaveName - Saves the game using the specified name"},
      {L"load_game", loadGameCommand, L"load_game SaveName - Loads the specified save"},
      {L"end_game", endGameCommand, L"end_game - Ends the current game, or closes the game at the menu screen"},
      {L"set_speed_factor", setSpeedFactorCommand, L"set_speed_factor # - Sets the game's speed"},
      {L"profile", profileCommand, L"profile - Shows the profiling readout"},
      {L"profile_server", profileServerCommand,
       L"profile_server ThreadID - Shows the profiling readout for a specific server processing thread"},
      {L"profile_scripts", profileScriptsCommand,
       L"profile_scripts - Shows the profiling readout for GUI script modules"},
      {L"profile_network", profileNetworkCommand, L"profile_network - Shows the profiling readout for the network"},
      {L"give_order", giveOrderCommand,
       L"give_order Order [arg1] [arg2] - Creates a named order; Some orders required extra arguments, or can utilize "
       L"those arguments"},
      {L"emp_setting", empSettingCommand,
       L"emp_setting Setting [value] - Sets the specified empire setting, or prints its value"},
      {L"cl_antialias", antialiasCommand, L"cl_antialias 0/1 - Enables/Disables antialiasing"},
      {L"cl_showfps", showFpsCommand, L"cl_showfps 0/1 - Enables/Disables the display of framerate"},
      {L"shake", shakeCommand, L"shake <value> - Shakes the camera by the specified amount"},
      {L"fov", fovCommand, L"fov <value> - Sets the field of view for the camera"},
      {L"update_falloff", updateFalloffCommand,
       L"update_falloff <value> - Sets the falloff distance for system update speeds"},
      {L"aspect", aspectCommand, L"aspect <value> - Sets the aspect ratio for the camera"},
      {L"zplane", zplaneCommand,
       L"zplane <ratio> - Sets the ratio of the far plane/near plane distances, making the near plane closer or "
       L"farther away"},
      {L"freeform", freeformCommand, L"freeform 0/1 - Enabled/disables freeform camera"},
      {L"cam_mode", camModeCommand,
       L"cam_mode <position mode> <target mode> - Sets the position/target behavior of the camera"},
      {L"cam_offset", camOffsetCommand,
       L"cam_offset x y z - Sets the offset of the camera in Object/ObjectForward positional mode"},
      {L"set_ambient", setAmbientCommand,
       L"set_ambient <hex color> - Sets the ambient lighting color for the whole scene"},
      {L"bind", bindCommand,
       L"bind key command - Binds the specified action or console command to the specified key. The command should be "
       L"provided as if typed in the console normally."},
      {L"dump_actions", dumpActionsCommand,
       L"dump_actions - Lists out all built-in actions that may be bound to keys via bind"},
      {L"set_y_offset", setYOffsetCommand,
       L"set_y_offset # - Sets the offset from the system plane to give move-to-point orders"},
      {L"video_mode", videoModeCommand, L"video_mode 0/1 - Enables/Disables exporting exact frames to /Video/"},
      {L"cl_empire_colors", empireColorsCommand,
       L"cl_empire_colors 0/1 - When on, systems, planet/ship icons, etc, are colored by the empire's unique color. "
       L"Off colors by relation."},
      {L"toggle_gui", toggleGuiCommand,
       L"toggle_gui - Shows/Hides the GUI. Make sure to bind this, or you might not get back."},
      {L"sv_cheats", svCheatsCommand, L"sv_cheats 0/1 - Enables/Disables the use of cheats on the server"},
      {L"game_setting", gameSettingCommand,
       L"game_setting Setting [value] - Sets the specified game setting, or prints its value"},
      {L"music_play_track", musicPlayTrackCommand, L"music_play_track #/TrackName - Changes background music to the specified track"},
      {L"music_volume", musicVolumeCommand,
       L"music_volume Multiplier/% - Sets the volume as a factor or a percentage of the master volume"},
      {L"connect", connectCommand,
       L"connect IP[:Port] - Connects to the specified ip as a client, with an optional port (defaults to 12100)"},
      {L"disconnect", disconnectCommand, L"disconnet - Closes the active connection, or shutdown the server"},
      {L"host", hostCommand, L"host [Port] - Hosts the game, with an optionally specified port (defaults to 12100)"},
      {L"net_sim", netSimCommand,
       L"net_filter MinPingAdd ExtraPingVariance - Slows down the network to simulate net lag (pings are in ms)"},
      {L"say", sayCommand, L"say \"Text\" - sends the message along the active connection"},
      {L"nick", nickCommand, L"nick \"Name\" - changes your name"},
      {L"play_as", playAsCommand, L"play_as \"Empire Name\" - asks the server to let you play as the specified empire"},
      {L"players", playersCommand, L"players - Lists all players in the server, their empires, and their id (for kick/ban)"},
      {L"kick", kickCommand, L"kick id - Kicks the player with the specified id (see players)"},
      {L"ban", banCommand, L"ban id - Kicks and bans the player with the specified id (see players)"},
      {L"remote", remoteCommand, L"remote password command - Sends a console command to run on the remote dedicated server."},
      {L"emp_see_all", empSeeAllCommand,
       L"emp_see_all 0/1 - Sets whether the active empire can see everything or not\n  Requires sv_cheats"},
      {L"create_ship", createShipCommand,
       L"create_ship layout_name - Creates the a ship using the specified hull, at the currently selected object"},
      {L"add_resource", addResourceCommand,
       L"add_resource Type Amount - Adds the specified amount of a resource to the selected object"},
      {L"add_emp_stat", addEmpStatCommand,
       L"add_emp_stat Stat Amount - Adds the value to the specified stat of the current empire"},
      {L"destroy", destroyCommand, L"destroy - Destroys the targeted object"},
      {L"set_owner", setOwnerCommand,
       L"set_owner EmpireID - Sets the selected object's owner to the corresponding empire"},
      {L"set_emp_col", setEmpColCommand,
       L"set_emp_col <empire name> <color> - Sets the color of the specified empire (by name)"},
      {L"list_stats", listStatsCommand, L"list_stats - Prints all stat entries for the selected object"},
      {L"list_states", listStatesCommand, L"list_states - Prints all state entries for the selected object"},
      {L"zoom_to", zoomToCommand, L"zoom_to ObjID - Zooms to the object with the specified ID"},
  }};
  return rows;
}

void registerConsoleCommands() {
  // Rows with a null handler are skipped. Every other row is registered with its name, handler and
  // help, in table order.
  for (const ConsoleCommandRow& row : consoleCommandRows())
    if (row.handler != nullptr)
      Console::registerCommand(row.name, row.handler, row.help);
}
