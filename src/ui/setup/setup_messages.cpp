// The setup screen's side of the multiplayer session: what a host does with
// a client's row change, how a client rebuilds its screen from the host's
// whole state, and the rows of players who join and leave.
//
// Message 141 (the id byte is taken by the dispatcher). Encodings: wstr and
// cstr are the network strings of core/net_encoders.h; bit is one bit;
// integers and floats are the bit stream's.
//
//   Client to host: byte sub-kind, then
//   sub-kind        payload
//   0 team          byte team
//   1 name          wstr name (at most 255 units)
//   2 ship set      wstr ship-set name
//   3 colour        u32 ARGB
//   4 race profile  wstr name, wstr race name, wstr race description,
//                   wstr race history, u32 colour, u16 trait count n,
//                   n x wstr trait name
//
//   e.g. name "abc":  8D 01 03 61 00 62 00 63 00
//
//   Host to client, the whole state:
//   cstr mod folder name
//   cstr map file name
//   u16 setting count n, n x (wstr setting name, float value)
//   byte row count R, then R rows (the first kMaxSetupRows kept):
//     wstr name, wstr ship set, [wstr race name], u32 colour, i32 team,
//     bit AI, bit local player, i32 difficulty, bit cheats, float player
//     value, i32 personality, bit has-player; with a player: bit own-row,
//     [when own-row: wstr race description, wstr race history, u16 trait
//     count m, m x wstr trait name], wstr player name
//   The fields in [] are sent only by peers of protocol version 7 and above.
//
// Bad input. A message cut short applies the fields read before the cut and
// leaves the rest as they were; a list (the settings, a row's traits) counts
// as one field and is applied only when read whole, and a cut row count or
// row list removes no row. The host's mod and map names become the client's
// only when they name an entry of its own lists (they are folder and file
// names); a map the client lacks selects the "#LW_UnknownMap" entry. A
// client's ship set must be one of the screen's, and its name must keep at
// least three characters without the surrounding blanks.
#include <IGUIComboBox.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/base/startup.h"
#include "core/log.h"
#include "core/net_encoders.h"
#include "core/user_folders.h"
#include "empire/traits.h"
#include "net/network_manager.h"
#include "platform/bit_stream.h"
#include "ui/setup/game_setup_screen.h"

using irr::core::stringc;
using irr::core::stringw;

namespace {

// Row changes a client sends (0 and 1 are the rows' own, empire_rows.h).
constexpr uint8_t kChangeShipSet = 2;
constexpr uint8_t kSetupChangeColor = 3;
constexpr uint8_t kChangeRace = 4;
// A name keeps at least this many characters without its blanks.
constexpr irr::u32 kMinimumNameLength = 3;
constexpr wchar_t kNameBlanks[] = L" \t\n\r";
// The peers above this protocol version send the race fields of the rows.
constexpr uint32_t kRowRaceFieldsAfterVersion = 6;

// A field of the stream into `field`, which keeps its value when the stream
// is short.
bool readWide(RakNet::BitStream& stream, stringw& field) {
  stringw value;
  if (!readNetStringW(stream, value))
    return false;
  field = std::move(value);
  return true;
}

template <class Value>
bool readValue(RakNet::BitStream& stream, Value& field) {
  Value value{};
  if (!stream.Read(value))
    return false;
  field = value;
  return true;
}

// A u16 count and that many trait names, all or nothing.
bool readTraitNames(RakNet::BitStream& stream, std::vector<stringw>& names) {
  uint16_t count = 0;
  if (!stream.Read(count))
    return false;
  std::vector<stringw> read;
  for (uint16_t i = 0; i < count; ++i) {
    stringw name;
    if (!readNetStringW(stream, name))
      return false;
    read.push_back(std::move(name));
  }
  names = std::move(read);
  return true;
}

// The record's traits become the names that the trait registry knows.
void setTraits(EmpireSetup& record, const std::vector<stringw>& names) {
  record.traits.clear();
  for (const stringw& name : names)
    if (ITrait* definition = findTrait(name))
      record.traits[name] = definition;
}

// True when `name`, without the blanks around it, is long enough.
bool acceptableName(const stringw& name) {
  stringw trimmed = name;
  trimmed.trim(kNameBlanks);
  return trimmed.size() >= kMinimumNameLength;
}

// Wide and narrow names compared character by character.
bool sameName(const stringw& wide, const stringc& narrow) {
  if (wide.size() != narrow.size())
    return false;
  for (irr::u32 i = 0; i < wide.size(); ++i)
    if (static_cast<uint32_t>(wide[i]) != static_cast<uint32_t>(static_cast<unsigned char>(narrow[i])))
      return false;
  return true;
}

// The first of the first `entries` of `names` equal to `name`, or -1. An
// entry without a name (the unknown map's) names nothing.
irr::s32 findName(const std::vector<stringw>& names, const stringc& name, irr::u32 entries) {
  for (irr::u32 i = 0; i < entries && i < names.size(); ++i)
    if (!names[i].empty() && sameName(names[i], name))
      return static_cast<irr::s32>(i);
  return -1;
}

uint32_t peerProtocolVersion() { return networkManager != nullptr ? networkManager->peerVersion : kProtocolVersion; }

}  // namespace

// ---------------------------------------------------------------------------
// Host: a client's row change

void GameSetupScreen::applyClientSetupChange(RakNet::BitStream& stream, const NetPlayer& sender) {
  if (!hosting)
    return;
  size_t index = records.size();
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i]->networkPlayer != nullptr && records[i]->networkPlayer->id == sender.id) {
      index = i;
      break;
    }
  // A sender without a row has nothing to change.
  if (index == records.size())
    return;
  EmpireSetup& record = *records[index];
  uint8_t kind = 0;
  if (!stream.Read(kind))
    return;

  switch (kind) {
    case kSetupChangeTeam: {
      uint8_t team = 0;
      if (stream.Read(team))
        record.team = team;
      break;
    }
    case kSetupChangeName: {
      stringw name;
      if (readNetStringW(stream, name) && acceptableName(name))
        record.name = name;
      break;
    }
    case kChangeShipSet: {
      // Only a set the screen lists: the name becomes a folder's at game
      // start.
      stringw shipSet;
      if (!readNetStringW(stream, shipSet))
        break;
      for (const stringw& listed : shipSetNames)
        if (listed == shipSet) {
          record.shipSet = shipSet;
          break;
        }
      break;
    }
    case kSetupChangeColor:
      readValue(stream, record.color);
      break;
    case kChangeRace: {
      stringw name;
      if (!readNetStringW(stream, name))
        break;
      // The name obeys the rule of a name change.
      if (acceptableName(name))
        record.name = name;
      if (!readWide(stream, record.raceName) || !readWide(stream, record.raceDescription) ||
          !readWide(stream, record.raceHistory) || !readValue(stream, record.color))
        break;
      std::vector<stringw> traitNames;
      if (readTraitNames(stream, traitNames))
        setTraits(record, traitNames);
      break;
    }
    default:
      break;
  }
  if (index < rows.size() && rows[index] != nullptr)
    rows[index]->syncControls();
}

// ---------------------------------------------------------------------------
// Client: the host's whole state

namespace {

// Reads one row's fields after its name into `record`, and shows or hides
// the row's controls as the host says; `row` is null for a row that is read
// and dropped (its record is a scratch one that gets no player). False when
// the stream ends before the row does.
bool readRowFields(RakNet::BitStream& stream, EmpireSetup& record, EmpireEntry* row, bool kept, bool raceFields) {
  if (!readWide(stream, record.shipSet))
    return false;
  if (raceFields && !readWide(stream, record.raceName))
    return false;
  if (!readValue(stream, record.color) || !readValue(stream, record.team) || !readValue(stream, record.ai) ||
      !readValue(stream, record.local) || !readValue(stream, record.difficulty) ||
      !readValue(stream, record.cheats) || !readValue(stream, record.playerValue) ||
      !readValue(stream, record.personality))
    return false;
  // The host's rows are not the client's to edit, unless the host says so
  // below.
  if (row != nullptr) {
    row->setEditable(false);
    row->setRemovable(false);
  }

  bool hasPlayer = false;
  if (!readValue(stream, hasPlayer))
    return false;
  if (!hasPlayer) {
    // A row reused for an empire without a player loses the one it showed.
    if (kept)
      record.networkPlayer = nullptr;
    return true;
  }
  NetPlayer* player = nullptr;
  if (kept)
    player = record.networkPlayer != nullptr ? record.networkPlayer : record.ownNetworkPlayer();

  bool ownRow = false;
  if (!readValue(stream, ownRow))
    return false;
  if (ownRow) {
    if (row != nullptr)
      row->setEditable(true);
    if (raceFields) {
      if (!readWide(stream, record.raceDescription) || !readWide(stream, record.raceHistory))
        return false;
      std::vector<stringw> traitNames;
      if (!readTraitNames(stream, traitNames))
        return false;
      setTraits(record, traitNames);
    }
  }

  stringw playerName;
  if (!readNetStringW(stream, playerName))
    return false;
  if (player != nullptr)
    player->name = playerName;
  return true;
}

}  // namespace

void GameSetupScreen::readGameSetupMessage(RakNet::BitStream& stream) {
  if (!client)
    return;

  // 1. The mod: the last entry, then the one of the host's folder name.
  stringc modName;
  if (!readNetStringC(stream, modName))
    return;
  if (modSelector != nullptr && modSelector->getItemCount() > 0) {
    const irr::s32 before = modSelector->getSelected();
    const irr::s32 match = findName(modFolders, modName, modSelector->getItemCount());
    // A name the client has no folder of is never stored.
    if (match >= 0)
      currentModName = modName;
    const irr::s32 selected = match >= 0 ? match : static_cast<irr::s32>(modSelector->getItemCount()) - 1;
    modSelector->setSelected(selected);
    if (selected != before)
      onModChanged();
  }

  // 2. The map: the last entry (the unknown map's), then the host's.
  stringc mapFile;
  if (!readNetStringC(stream, mapFile))
    return;
  if (mapSelector != nullptr && mapSelector->getItemCount() > 0) {
    const irr::s32 before = mapSelector->getSelected();
    const irr::s32 match = findName(mapFiles, mapFile, mapSelector->getItemCount());
    const stringc previousMap = mapName;
    if (match >= 0)
      mapName = mapFile;
    const irr::s32 selected = match >= 0 ? match : static_cast<irr::s32>(mapSelector->getItemCount()) - 1;
    mapSelector->setSelected(selected);
    if (selected != before)
      onMapChanged();
    // The unknown map's entry names no file: the map stays the one it was.
    if (match < 0)
      mapName = previousMap;
  }

  // 3. The settings, applied only when read whole.
  uint16_t settingCount = 0;
  if (!stream.Read(settingCount))
    return;
  std::map<stringw, float> settings;
  for (uint16_t i = 0; i < settingCount; ++i) {
    stringw name;
    float value = 0.0f;
    if (!readNetStringW(stream, name) || !stream.Read(value))
      return;
    if (!name.empty())
      settings[name] = value;
  }
  for (SettingsWidgetList* widgets : {&mapSettings, &modSettings})
    for (const std::unique_ptr<ISettingsWidget>& widget : *widgets) {
      if (widget == nullptr)
        continue;
      const auto found = settings.find(widget->name);
      if (found == settings.end())
        continue;
      widget->value = found->second;
      widget->refresh();
    }

  // 4. and 5. The rows.
  uint8_t rowCount = 0;
  if (!stream.Read(rowCount))
    return;
  const bool raceFields = peerProtocolVersion() > kRowRaceFieldsAfterVersion;
  for (size_t i = 0; i < rowCount; ++i) {
    stringw name;
    if (!readNetStringW(stream, name))
      return;
    EmpireSetup* record = nullptr;
    EmpireEntry* row = nullptr;
    if (i < kMaxSetupRows) {
      if (i < records.size()) {
        record = records[i].get();
        row = i < rows.size() ? rows[i] : nullptr;
      } else if (i == records.size()) {
        auto fresh = std::make_unique<EmpireSetup>();
        EmpireSetup* made = fresh.get();
        fresh->name = name;
        row = addRowElement(std::move(fresh));
        record = row != nullptr ? made : nullptr;
      }
    }
    // Rows beyond the screen's are read into a record of their own and
    // dropped.
    EmpireSetup scratch;
    const bool kept = record != nullptr;
    if (!kept)
      record = &scratch;
    record->name = name;
    const bool whole = readRowFields(stream, *record, row, kept, raceFields);
    if (row != nullptr)
      row->syncControls();
    if (!whole)
      return;
  }

  // 6. The rows the host no longer has, last first.
  std::vector<EmpireSetup*> surplus;
  for (size_t i = records.size(); i > rowCount; --i)
    surplus.push_back(records[i - 1].get());
  for (EmpireSetup* record : surplus)
    removeRow(record);
}

// ---------------------------------------------------------------------------
// Players joining and leaving, chat colours

void GameSetupScreen::addNetworkSetupEntry(const NetPlayer& player) {
  if (records.size() >= kMaxSetupRows)
    return;
  auto record = std::make_unique<EmpireSetup>();
  record->ai = false;
  record->ownNetworkPlayer(player);
  record->name = pickUnusedEmpireName(*this);
  record->color = pickUnusedEmpireColor(*this);
  record->team = lowestFreeTeam();
  addRowElement(std::move(record));
}

void GameSetupScreen::releasePlayerSetupRows(uint32_t playerId) {
  std::vector<EmpireSetup*> leaving;
  for (const std::unique_ptr<EmpireSetup>& record : records)
    if (record->networkPlayer != nullptr && record->networkPlayer->id == playerId)
      leaving.push_back(record.get());
  for (EmpireSetup* record : leaving)
    removeRow(record);
}

uint32_t GameSetupScreen::getPlayerColor(uint32_t playerId) const {
  for (const std::unique_ptr<EmpireSetup>& record : records)
    if (record->networkPlayer != nullptr && record->networkPlayer->id == playerId)
      return record->color;
  return kNoSetupRowColor;
}
