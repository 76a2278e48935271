/*
 * Reads the quick-start XML file, finds the profile whose id matches a wanted name with ASCII
 * letters folded, and applies its map and settings. runQuickStartFile scans for the first matching
 * profile element and hands the positioned reader to applyQuickStartProfile. That function gathers
 * the changes in a ProfileChanges and commits them to mapName and the game settings only once the
 * profile's end has been reached with the markup intact. applyQuickStart seeds "SEED", rescans the
 * mods, and falls back to the "default" profile when a named profile is absent.
 */
#include "app/quick_start.h"

#include <cmath>
#include <cwchar>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/base/startup.h"
#include "app/data_folders.h"
#include "core/file_access.h"
#include "core/log.h"
#include "core/named_values.h"
#include "core/user_folders.h"
#include "core/utf8.h"
#include "script/script_xml_io.h"

using irr::core::stringc;
using irr::core::stringw;

namespace {

constexpr char kQuickStartFile[] = "Game Data/quickstart.xml";
const wchar_t kDefaultQuickStart[] = L"default";

bool named(const ScriptXmlReader& reader, const wchar_t* name) { return std::wcscmp(reader.getNodeName(), name) == 0; }

// Only A to Z are folded, so letters outside ASCII must match exactly.
wchar_t foldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::string narrow(const wchar_t* text) { return wideToUtf8(text != nullptr ? std::wstring(text) : std::wstring()); }

// A setting's value: a finite number that a float holds, blanks around it
// allowed; false for anything else ("", "abc", "nan", "1e40", "3 ships").
bool readSettingValue(const wchar_t* text, float& value) {
  const std::wstring blanks = L" \t\r\n";
  const std::wstring whole(text);
  const std::size_t begin = whole.find_first_not_of(blanks);
  if (begin == std::wstring::npos)
    return false;
  // Trims the blanks at both ends: "  2.5\n" gives begin 2 and last non-blank 4, so the length is
  // 3 and the text is "2.5".
  const std::wstring number = whole.substr(begin, whole.find_last_not_of(blanks) + 1 - begin);
  wchar_t* end = nullptr;
  const double read = std::wcstod(number.c_str(), &end);
  // The parse must consume the whole trimmed text: "3 ships" stops at the space and is refused,
  // and "1e40" is finite but above the float maximum.
  if (end != number.c_str() + number.size() || !std::isfinite(read) ||
      std::fabs(read) > static_cast<double>(std::numeric_limits<float>::max()))
    return false;
  value = static_cast<float>(read);
  return true;
}

// What a profile changes, kept until the profile has been read whole.
struct ProfileChanges {
  bool hasMap = false;
  stringc map;
  std::vector<std::pair<stringw, float>> settings;
};

}  // namespace

bool quickStartIdMatches(const wchar_t* id, const stringw& wanted) {
  if (id == nullptr)
    id = L"";
  irr::u32 i = 0;
  for (; id[i] != L'\0'; ++i) {
    if (i >= wanted.size() || foldAscii(id[i]) != foldAscii(wanted[i]))
      return false;
  }
  // Both ids must end together: "small" against "smaller" leaves i at 5, not 7, and fails.
  return i == wanted.size();
}

bool applyQuickStartProfile(ScriptXmlReader& reader, const stringc& path) {
  const std::string id = narrow(reader.getAttributeValueSafe(L"id"));
  // An empty element has no end tag, so reading on would consume the nodes after the profile.
  if (reader.isEmptyElement())
    return true;  // "<profile id=.../>": nothing in it
  ProfileChanges changes;
  bool inSettings = false;
  while (reader.read()) {
    const irr::io::EXML_NODE type = reader.getNodeType();
    if (type == irr::io::EXN_ELEMENT_END) {
      if (named(reader, L"profile"))
        break;
      if (named(reader, L"settings"))
        inSettings = false;
    } else if (type == irr::io::EXN_ELEMENT && inSettings) {
      const wchar_t* text = reader.getAttributeValue(L"val");
      float value = 0.0f;
      // A setting with no "val" attribute is recorded with the value 0.
      if (text == nullptr || readSettingValue(text, value))
        changes.settings.emplace_back(stringw(reader.getNodeName()), value);
      else
        logError("Quick start \"%s\", profile '%s': the setting %s has no number value: \"%s\"\n", path.c_str(),
                 id.c_str(), narrow(reader.getNodeName()).c_str(), narrow(text).c_str());
    } else if (type == irr::io::EXN_ELEMENT) {
      if (named(reader, L"settings")) {
        // An empty <settings/> sends no end tag, so the block is never entered.
        inSettings = !reader.isEmptyElement();
      } else if (named(reader, L"map")) {
        const std::string file = narrow(reader.getAttributeValueSafe(L"file"));
        if (file.empty()) {
          logError("Quick start \"%s\", profile '%s': the map names no file\n", path.c_str(), id.c_str());
        } else {
          changes.hasMap = true;
          changes.map = file.c_str();
        }
      }
    }
  }
  // The loop also stops when reading fails, so this flag is what tells broken markup from a
  // reached end.
  if (reader.takeMalformed()) {
    logError("Quick start \"%s\", profile '%s': the file is not well-formed XML; the profile is not applied\n",
             path.c_str(), id.c_str());
    return false;
  }
  // Nothing is applied before this point, so a refused profile leaves the map and the settings
  // untouched.
  if (changes.hasMap)
    mapName = changes.map;
  // The settings are applied in the order they appear in the profile.
  for (const auto& setting : changes.settings)
    setGameSetting(setting.first, setting.second);
  return true;
}

namespace {

enum class ProfileRun { Applied, Refused, NoProfile, Unreadable };

ProfileRun runQuickStartFile(const stringc& path, const stringw& id) {
  std::string bytes;
  if (!readWholeFile(path, bytes))
    return ProfileRun::Unreadable;
  ScriptXmlReader reader(bytes);
  while (reader.read()) {
    // The first matching profile is the one applied; later profiles with the same id are never
    // read.
    if (reader.getNodeType() == irr::io::EXN_ELEMENT && named(reader, L"profile") &&
        quickStartIdMatches(reader.getAttributeValue(L"id"), id))
      return applyQuickStartProfile(reader, path) ? ProfileRun::Applied : ProfileRun::Refused;
  }
  if (reader.takeMalformed())
    logError("Quick start \"%s\": the file is not well-formed XML\n", path.c_str());
  return ProfileRun::NoProfile;
}

}  // namespace

bool applyQuickStartFile(const stringc& path, const stringw& id) {
  return runQuickStartFile(path, id) == ProfileRun::Applied;
}

void applyQuickStart(unsigned nowMs) {
  // This is set before the profile is read, so a profile's own "SEED" replaces it.
  setGameSetting(L"SEED", static_cast<float>(nowMs));
  // The mods as they are now: one may have been added since the last pass.
  scanMods();
  const stringc path = resolveDataPath(kQuickStartFile);
  const ProfileRun run = runQuickStartFile(path, quickStartName);
  // A profile asked for by name that is not there: said once, and the game
  // starts as it would without the switch.
  if ((run == ProfileRun::NoProfile || run == ProfileRun::Unreadable) &&
      !quickStartIdMatches(quickStartName.c_str(), kDefaultQuickStart)) {
    logError("Quick start: there is no profile \"%s\"; the default start is used\n",
             narrow(quickStartName.c_str()).c_str());
    // The fallback is skipped when the file is unreadable, because "default" lives in the same
    // file.
    if (run == ProfileRun::NoProfile)
      runQuickStartFile(path, kDefaultQuickStart);
  }
}
