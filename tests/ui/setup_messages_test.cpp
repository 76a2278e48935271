// The setup screen's messages on a real screen: a client rebuilding itself
// from the host's whole state (protocol versions 7 and 6, row counts below
// and above the screen's, maps and mods it lacks, messages cut short), a host
// applying its clients' row changes, the rows of players who join and leave
// and their chat colours, and the same work arriving through the queue that
// the network fills.
#include <gtest/gtest.h>
#include <irrlicht.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base/startup.h"
#include "core/user_folders.h"
#include "empire/empire_names.h"
#include "empire/traits.h"
#include "net/network_manager.h"
#include "net/setup_screen_link.h"
#include "net/setup_screen_work.h"
#include "platform/bit_stream.h"
#include "support/interface_harness.h"
#include "ui/setup/game_setup_screen.h"

namespace setupmessagestest {
namespace {

using irr::core::stringc;
using irr::core::stringw;

// A message written bit by bit as the wire has it, independently of the
// game's encoders: integers and floats most significant byte first; a
// string is its length as 8 bits, then (when not empty) zero bits up to the
// byte boundary and its units (UTF-16 low byte first, or bytes).
class Wire {
 public:
  Wire& bit(bool value) {
    bits_.push_back(value);
    return *this;
  }
  Wire& byte(uint8_t value) { return bits(value, 8); }
  Wire& u16(uint16_t value) { return bits(value, 16); }
  Wire& u32(uint32_t value) { return bits(value, 32); }
  Wire& i32(int32_t value) { return bits(static_cast<uint32_t>(value), 32); }
  Wire& f32(float value) {
    uint32_t pattern = 0;
    std::memcpy(&pattern, &value, sizeof pattern);
    return bits(pattern, 32);
  }
  Wire& wstr(const std::wstring& text) {
    byte(static_cast<uint8_t>(text.size()));
    if (!text.empty())
      align();
    for (wchar_t unit : text) {
      byte(static_cast<uint8_t>(unit & 0xFF));
      byte(static_cast<uint8_t>((unit >> 8) & 0xFF));
    }
    return *this;
  }
  Wire& cstr(const std::string& text) {
    byte(static_cast<uint8_t>(text.size()));
    if (!text.empty())
      align();
    for (char c : text)
      byte(static_cast<uint8_t>(c));
    return *this;
  }
  // The bits written so far: where the next field begins.
  size_t mark() const { return bits_.size(); }

  // The bytes; with `cutAt`, only the whole bytes before that bit.
  std::vector<uint8_t> bytes(size_t cutAt = SIZE_MAX) const {
    const size_t count = cutAt == SIZE_MAX ? (bits_.size() + 7) / 8 : cutAt / 8;
    std::vector<uint8_t> out(count, 0);
    for (size_t i = 0; i < bits_.size() && i / 8 < count; ++i)
      if (bits_[i])
        out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
  }

 private:
  Wire& bits(uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;)
      bits_.push_back(((value >> i) & 1u) != 0);
    return *this;
  }
  void align() {
    while (bits_.size() % 8 != 0)
      bits_.push_back(false);
  }

  std::vector<bool> bits_;
};

// One row of the host's whole state.
struct WireRow {
  std::wstring name;
  std::wstring shipSet;
  std::wstring raceName;  // sent from version 7 on
  uint32_t color = 0xFF000000u;
  int32_t team = 0;
  bool ai = false;
  bool local = false;
  int32_t difficulty = 0;
  bool cheats = false;
  float playerValue = 0.0f;
  int32_t personality = 0;
  bool hasPlayer = false;
  bool ownRow = false;
  std::wstring raceDescription;  // own row, version 7 on
  std::wstring raceHistory;
  std::vector<std::wstring> traits;
  std::wstring playerName;
};

struct WireSetting {
  std::wstring name;
  float value;
};

void writeRow(Wire& wire, const WireRow& row, bool raceFields) {
  wire.wstr(row.name).wstr(row.shipSet);
  if (raceFields)
    wire.wstr(row.raceName);
  wire.u32(row.color).i32(row.team).bit(row.ai).bit(row.local).i32(row.difficulty).bit(row.cheats);
  wire.f32(row.playerValue).i32(row.personality).bit(row.hasPlayer);
  if (!row.hasPlayer)
    return;
  wire.bit(row.ownRow);
  if (row.ownRow && raceFields) {
    wire.wstr(row.raceDescription).wstr(row.raceHistory).u16(static_cast<uint16_t>(row.traits.size()));
    for (const std::wstring& trait : row.traits)
      wire.wstr(trait);
  }
  wire.wstr(row.playerName);
}

// The whole state behind the id byte (which the dispatcher takes).
Wire fullState(const std::string& mod, const std::string& map, const std::vector<WireSetting>& settings,
               const std::vector<WireRow>& rows, bool raceFields, size_t rowCount = SIZE_MAX) {
  Wire wire;
  wire.cstr(mod).cstr(map).u16(static_cast<uint16_t>(settings.size()));
  for (const WireSetting& setting : settings)
    wire.wstr(setting.name).f32(setting.value);
  wire.byte(static_cast<uint8_t>(rowCount == SIZE_MAX ? rows.size() : rowCount));
  for (const WireRow& row : rows)
    writeRow(wire, row, raceFields);
  return wire;
}

// A row change from a client, behind the id byte.
std::vector<uint8_t> change(uint8_t kind, const std::function<void(Wire&)>& payload = {}) {
  Wire wire;
  wire.byte(kind);
  if (payload)
    payload(wire);
  return wire.bytes();
}

std::wstring wide(const stringw& text) { return std::wstring(text.c_str(), text.size()); }

// A settings widget that shows nothing and counts its refreshes.
class CountingWidget : public ISettingsWidget {
 public:
  CountingWidget(const wchar_t* settingName, float initial) : ISettingsWidget(settingName, initial) {}
  void refresh() override { ++refreshes; }
  int refreshes = 0;
};

class SetupMessages : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    savedMod_ = currentModName;
    savedMap_ = mapName;
    savedNames_ = empireNames;
    savedColors_ = empireColors;
    savedVersion_ = networkManager->peerVersion;
    networkManager->peerVersion = kProtocolVersion;
  }
  void TearDown() override {
    destroySetupScreen();
    clearSetupScreenWork();
    screen.reset();
    clearTraits();
    currentModName = savedMod_;
    mapName = savedMap_;
    empireNames = savedNames_;
    empireColors = savedColors_;
    networkManager->peerVersion = savedVersion_;
    clearModTables();
    InterfaceTest::TearDown();
  }

  // A client's screen of the base game alone, whose maps are "alpha.xml" and
  // "beta.xml" (then the unknown map's entry), "alpha.xml" selected, with a counting widget for
  // "SYSTEM_COUNT" and one for "AI_COUNT" among the mod's settings, and the
  // shipped traits.
  GameSetupScreen& makeClient() {
    screen = std::make_unique<GameSetupScreen>(ui->gui(), nullptr, GameSetupFlags{false, true, false});
    GameSetupScreen& made = *screen;
    // The base game is the one mod.
    made.modSelector->clear();
    made.modSelector->addItem(L"Base game");
    made.modSelector->setSelected(0);
    made.modFolders.resize(1);
    made.modSettingsFiles.resize(1);
    made.modTraitFiles.resize(1);
    made.modPersonalityFiles.resize(1);
    made.mapSelector->clear();
    made.mapNames.clear();
    made.mapFiles.clear();
    for (const wchar_t* file : {L"alpha.xml", L"beta.xml", L""}) {
      made.mapNames.push_back(file[0] == 0 ? L"Unknown map" : file);
      made.mapFiles.push_back(file);
      made.mapSelector->addItem(made.mapNames.back().c_str());
    }
    made.mapSelector->setSelected(0);
    mapName = "alpha.xml";
    made.modSettings.clear();
    made.modSettings.push_back(std::make_unique<CountingWidget>(L"SYSTEM_COUNT", 150.0f));
    made.modSettings.push_back(std::make_unique<CountingWidget>(L"AI_COUNT", 3.0f));
    loadTraitFile(CORVANE_SOURCE_DIR "/data/Game Data/traits.xml");
    return made;
  }

  GameSetupScreen& makeHost() {
    screen = std::make_unique<GameSetupScreen>(ui->gui(), nullptr, GameSetupFlags{true, false, false});
    loadTraitFile(CORVANE_SOURCE_DIR "/data/Game Data/traits.xml");
    return *screen;
  }

  CountingWidget& widget(size_t index) { return static_cast<CountingWidget&>(*screen->modSettings[index]); }

  // The client reads `bytes` (behind the id); returns the bits left unread.
  RakNet::BitSize read(const std::vector<uint8_t>& bytes) {
    RakNet::BitStream stream(bytes.data(), bytes.size(), false);
    screen->readGameSetupMessage(stream);
    return stream.GetNumberOfUnreadBits();
  }
  void apply(const std::vector<uint8_t>& bytes, const NetPlayer& sender) {
    RakNet::BitStream stream(bytes.data(), bytes.size(), false);
    screen->applyClientSetupChange(stream, sender);
  }

  std::vector<std::wstring> rowNames() const {
    std::vector<std::wstring> names;
    for (const auto& record : screen->records)
      names.push_back(wide(record->name));
    return names;
  }

  std::unique_ptr<GameSetupScreen> screen;

 private:
  stringc savedMod_;
  stringc savedMap_;
  std::vector<stringw> savedNames_;
  std::set<uint32_t> savedColors_;
  uint32_t savedVersion_ = kProtocolVersion;
};

// Two rows as a host sends them: an AI row without a player, and the
// client's own row with its race profile.
std::vector<WireRow> twoRows() {
  WireRow ai;
  ai.name = L"Ostrava";
  ai.shipSet = L"Terran";
  ai.raceName = L"Kessen";
  ai.color = 0xFF102030u;
  ai.team = 2;
  ai.ai = true;
  ai.difficulty = 4;
  ai.cheats = true;
  ai.playerValue = 12.5f;
  ai.personality = 1;
  WireRow own;
  own.name = L"Kessel Reach";
  own.raceName = L"Kell";
  own.color = 0xFF405060u;
  own.team = 3;
  own.local = true;
  own.difficulty = 3;
  own.hasPlayer = true;
  own.ownRow = true;
  own.raceDescription = L"Tall and patient.";
  own.raceHistory = L"Old.";
  own.traits = {L"industrious", L"no_such_trait"};
  own.playerName = L"Me";
  return {ai, own};
}

// ---------------------------------------------------------------------------
// Client: the host's whole state

TEST(SetupMessageWire, TheFixtureWriterWritesTheWiresBytes) {
  Wire wire;
  wire.byte(141).cstr("/").cstr("ab").u16(1).wstr(L"X").f32(1.0f).byte(1).wstr(L"").bit(true).wstr(L"Z");
  EXPECT_EQ(wire.bytes(), (std::vector<uint8_t>{0x8D, 0x01, 0x2F, 0x02, 0x61, 0x62, 0x00, 0x01, 0x01, 0x58, 0x00,
                                                0x3F, 0x80, 0x00, 0x00, 0x01, 0x00, 0x80, 0x80, 0x5A, 0x00}));
}

TEST_F(SetupMessages, FullStatesOfProtocolVersionsSevenAndSix) {
  for (const uint32_t version : {7u, 6u}) {
    SCOPED_TRACE(version);
    const bool raceFields = version > 6;
    GameSetupScreen& made = makeClient();
    ASSERT_NE(findTrait(L"industrious"), nullptr);
    networkManager->peerVersion = version;
    const Wire wire = fullState("/", "beta.xml", {{L"SYSTEM_COUNT", 80.0f}, {L"", 9.0f}, {L"UNKNOWN", 1.0f}},
                                twoRows(), raceFields);
    EXPECT_EQ(read(wire.bytes()), wire.bytes().size() * 8 - wire.mark()) << "read to the last field";

    EXPECT_TRUE(currentModName == "/");
    EXPECT_EQ(made.mapSelector->getSelected(), 1);
    EXPECT_TRUE(mapName == "beta.xml");
    EXPECT_FLOAT_EQ(widget(0).value, 80.0f);
    EXPECT_EQ(widget(0).refreshes, 1);
    EXPECT_FLOAT_EQ(widget(1).value, 3.0f);
    EXPECT_EQ(widget(1).refreshes, 0);

    ASSERT_EQ(made.rowCount(), 2u);
    const EmpireSetup& ai = *made.records[0];
    EXPECT_EQ(wide(ai.name), L"Ostrava");
    EXPECT_EQ(wide(ai.shipSet), L"Terran");
    EXPECT_EQ(wide(ai.raceName), raceFields ? L"Kessen" : L"Vurivovo");
    EXPECT_EQ(ai.color, 0xFF102030u);
    EXPECT_EQ(ai.team, 2);
    EXPECT_TRUE(ai.ai);
    EXPECT_FALSE(ai.local);
    EXPECT_EQ(ai.difficulty, 4);
    EXPECT_TRUE(ai.cheats);
    EXPECT_FLOAT_EQ(ai.playerValue, 12.5f);
    EXPECT_EQ(ai.personality, 1);
    EXPECT_EQ(ai.networkPlayer, nullptr);
    // The host's row: shown, not editable, not removable.
    EXPECT_FALSE(made.rows[0]->isEditable());
    EXPECT_FALSE(made.rows[0]->nameBox()->isVisible());
    EXPECT_FALSE(made.rows[0]->difficultyBox()->isVisible());
    EXPECT_FALSE(made.rows[0]->removeButton()->isVisible());

    const EmpireSetup& own = *made.records[1];
    EXPECT_EQ(wide(own.name), L"Kessel Reach");
    EXPECT_EQ(wide(own.raceName), raceFields ? L"Kell" : L"Vurivovo");
    EXPECT_EQ(own.color, 0xFF405060u);
    EXPECT_EQ(own.team, 3);
    EXPECT_TRUE(own.local);
    ASSERT_NE(own.networkPlayer, nullptr);
    EXPECT_EQ(wide(own.networkPlayer->name), L"Me");
    EXPECT_EQ(wide(own.raceDescription), raceFields ? L"Tall and patient." : L"");
    EXPECT_EQ(wide(own.raceHistory), raceFields ? L"Old." : L"");
    // Unknown trait names are skipped.
    EXPECT_EQ(own.traits.size(), raceFields ? 1u : 0u);
    EXPECT_EQ(own.traits.count(L"industrious"), raceFields ? 1u : 0u);
    // The client's own row: its name, team and race are the player's.
    EXPECT_TRUE(made.rows[1]->isEditable());
    EXPECT_TRUE(made.rows[1]->nameBox()->isVisible());
    EXPECT_TRUE(made.rows[1]->teamBox()->isVisible());
    EXPECT_TRUE(made.rows[1]->customizeButton()->isVisible());
    EXPECT_FALSE(made.rows[1]->removeButton()->isVisible());
    EXPECT_EQ(wide(made.rows[1]->nameBox()->getText()), L"Kessel Reach");

    // The same state again reuses the rows and their player record.
    const NetPlayer* player = own.networkPlayer;
    read(wire.bytes());
    ASSERT_EQ(made.rowCount(), 2u);
    EXPECT_EQ(made.records[1]->networkPlayer, player);
    screen.reset();
    clearTraits();
  }
}

// However many rows the client has, those the host no longer sends go; rows
// beyond the screen's 28 are read and dropped.
TEST_F(SetupMessages, RowCountsBelowAndAboveTheScreens) {
  GameSetupScreen& made = makeClient();
  auto rowsNamed = [](size_t count) {
    std::vector<WireRow> rows;
    for (size_t i = 0; i < count; ++i) {
      WireRow row;
      row.name = L"Row" + std::to_wstring(i);
      row.team = static_cast<int32_t>(i);
      rows.push_back(row);
    }
    return rows;
  };
  struct Case {
    size_t rows;
    size_t kept;
  } const cases[] = {{6, 6}, {2, 2}, {0, 0}, {30, 28}, {255, 28}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const Wire wire = fullState("/", "alpha.xml", {}, rowsNamed(c.rows), true);
    EXPECT_EQ(read(wire.bytes()), wire.bytes().size() * 8 - wire.mark()) << "every row's fields are consumed";
    ASSERT_EQ(made.rowCount(), c.kept);
    ASSERT_EQ(made.rows.size(), c.kept);
    if (c.kept > 0) {
      EXPECT_EQ(rowNames().back(), L"Row" + std::to_wstring(c.kept - 1));
      EXPECT_EQ(made.records.back()->team, static_cast<int32_t>(c.kept - 1));
    }
    EXPECT_EQ(made.addRowButton->isEnabled(), c.kept < kMaxSetupRows);
  }
}

// A map the client lacks selects the unknown map's entry and keeps the map
// name; names outside the client's lists are never stored; settings and
// rows still apply.
TEST_F(SetupMessages, MapsAndModsTheClientLacks) {
  struct Case {
    const char* what;
    std::string mod;
    std::string map;
    irr::s32 selectedMap;
    const char* mapName;
  } const cases[] = {
      {"a map the client has", "/", "beta.xml", 1, "beta.xml"},
      {"a map the client lacks", "/", "gamma.xml", 2, "alpha.xml"},
      {"a path for a map", "/", "../../escape.xml", 2, "alpha.xml"},
      {"the empty name of the unknown entry", "/", "", 2, "alpha.xml"},
      {"a mod the client lacks", "../../escape", "alpha.xml", 0, "alpha.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSetupScreen& made = makeClient();
    ASSERT_EQ(made.modSelector->getItemCount(), made.modFolders.size());
    const stringc modBefore = currentModName;
    WireRow row;
    row.name = L"Ostrava";
    const Wire wire = fullState(c.mod, c.map, {{L"AI_COUNT", 5.0f}}, {row}, true);
    read(wire.bytes());
    EXPECT_EQ(made.mapSelector->getSelected(), c.selectedMap);
    EXPECT_TRUE(mapName == c.mapName) << mapName.c_str();
    if (c.mod != "/") {
      EXPECT_TRUE(currentModName == modBefore) << currentModName.c_str();
    }
    EXPECT_FLOAT_EQ(widget(1).value, 5.0f);
    ASSERT_EQ(made.rowCount(), 1u);
    EXPECT_EQ(rowNames()[0], L"Ostrava");
    screen.reset();
  }
}

// A message cut short applies the fields before the cut and leaves the rest
// as they were: a cut list applies nothing of itself, a cut row changes only
// what was read of it, and no row goes.
TEST_F(SetupMessages, AShortStreamLeavesWhatItDidNotReach) {
  // The client starts with three rows of its own.
  std::vector<WireRow> before(3);
  for (size_t i = 0; i < before.size(); ++i) {
    before[i].name = L"Old" + std::to_wstring(i);
    before[i].team = 10;
    before[i].ai = true;
  }
  WireRow first;
  first.name = L"New0";
  first.team = 1;
  WireRow second;
  second.name = L"New1";
  second.team = 2;
  second.ai = false;

  Wire wire;
  wire.cstr("/").cstr("beta.xml");
  const size_t settingsAt = wire.mark();
  wire.u16(2).wstr(L"SYSTEM_COUNT").f32(80.0f).wstr(L"AI_COUNT");
  const size_t secondSettingValue = wire.mark();
  wire.f32(5.0f).byte(2);
  writeRow(wire, first, true);
  wire.wstr(second.name).wstr(second.shipSet).wstr(second.raceName).u32(second.color);
  const size_t secondTeam = wire.mark();
  wire.i32(second.team);
  const size_t secondFlags = wire.mark();
  wire.bit(second.ai).bit(second.local).i32(0).bit(false).f32(0.0f).i32(0).bit(false);

  struct Case {
    const char* what;
    size_t cutAt;
    bool mapRead;
    bool settingsApplied;
    std::vector<std::wstring> names;
    int32_t secondTeamAfter;
    bool secondAiAfter;
  } const cases[] = {
      {"inside the map name", settingsAt - 8, false, false, {L"Old0", L"Old1", L"Old2"}, 10, true},
      {"inside the settings", secondSettingValue, true, false, {L"Old0", L"Old1", L"Old2"}, 10, true},
      {"inside the second row's team", secondTeam + 16, true, true, {L"New0", L"New1", L"Old2"}, 10, true},
      {"before the second row's flags", secondFlags, true, true, {L"New0", L"New1", L"Old2"}, 2, true},
      {"whole", SIZE_MAX, true, true, {L"New0", L"New1"}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSetupScreen& made = makeClient();
    read(fullState("/", "alpha.xml", {}, before, true).bytes());
    ASSERT_EQ(made.rowCount(), 3u);
    read(wire.bytes(c.cutAt));
    EXPECT_EQ(made.mapSelector->getSelected(), c.mapRead ? 1 : 0);
    EXPECT_FLOAT_EQ(widget(0).value, c.settingsApplied ? 80.0f : 150.0f);
    EXPECT_FLOAT_EQ(widget(1).value, c.settingsApplied ? 5.0f : 3.0f);
    EXPECT_EQ(rowNames(), c.names);
    EXPECT_EQ(made.records[1]->team, c.secondTeamAfter);
    EXPECT_EQ(made.records[1]->ai, c.secondAiAfter);
    screen.reset();
  }

  // Every cut of the whole state, and a few bytes of rubbish, leave a
  // consistent screen.
  const std::vector<uint8_t> whole = fullState("/", "beta.xml", {{L"AI_COUNT", 4.0f}}, twoRows(), true).bytes();
  GameSetupScreen& made = makeClient();
  for (size_t size = 0; size <= whole.size(); ++size) {
    read(whole);
    read(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    ASSERT_EQ(made.rowCount(), 2u) << size;
    ASSERT_EQ(made.rows.size(), 2u) << size;
  }
  for (const std::vector<uint8_t>& rubbish :
       {std::vector<uint8_t>{0xFF}, std::vector<uint8_t>{0, 0, 0xFF, 0xFF}, std::vector<uint8_t>{0, 0, 0, 0, 0xFF}}) {
    read(rubbish);
  }
}

// A host's screen ignores the whole state; a client's ignores row changes.
TEST_F(SetupMessages, EachSideReadsOnlyItsOwnMessage) {
  GameSetupScreen& host = makeHost();
  NetPlayer player;
  host.addNetworkSetupEntry(player);
  const stringw name = host.records[0]->name;
  WireRow row;
  row.name = L"Taken";
  read(fullState("/", "alpha.xml", {}, {row, row}, true).bytes());
  ASSERT_EQ(host.rowCount(), 1u);
  EXPECT_TRUE(host.records[0]->name == name);

  GameSetupScreen& client = makeClient();
  read(fullState("/", "alpha.xml", {}, {row}, true).bytes());
  client.records[0]->ownNetworkPlayer(player);
  apply(change(1, [](Wire& w) { w.wstr(L"Changed"); }), player);
  EXPECT_EQ(rowNames(), std::vector<std::wstring>{L"Taken"});
}

// ---------------------------------------------------------------------------
// Host: the clients' row changes

TEST_F(SetupMessages, RowChangesFromClients) {
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    std::wstring name;  // of the sender's row afterwards
    std::wstring shipSet;
    uint32_t color;
    int32_t team;
  };
  const std::wstring oldName = L"Original";
  const Case cases[] = {
      {"a name of two letters with blanks", change(1, [](Wire& w) { w.wstr(L"  ab  "); }), oldName, L"", 0xFF000001u,
       1},
      {"a name of blanks", change(1, [](Wire& w) { w.wstr(L" \t\r\n "); }), oldName, L"", 0xFF000001u, 1},
      {"three letters", change(1, [](Wire& w) { w.wstr(L"abc"); }), L"abc", L"", 0xFF000001u, 1},
      {"four letters with blanks", change(1, [](Wire& w) { w.wstr(L" abcd "); }), L" abcd ", L"", 0xFF000001u, 1},
      {"a name cut short", change(1, [](Wire& w) { w.byte(5).byte('a'); }), oldName, L"", 0xFF000001u, 1},
      {"a team", change(0, [](Wire& w) { w.byte(200); }), oldName, L"", 0xFF000001u, 200},
      {"a team cut short", change(0), oldName, L"", 0xFF000001u, 1},
      {"a listed ship set", change(2, [](Wire& w) { w.wstr(L"Terran"); }), oldName, L"Terran", 0xFF000001u, 1},
      {"a ship set outside the list", change(2, [](Wire& w) { w.wstr(L"../../Evil"); }), oldName, L"", 0xFF000001u,
       1},
      {"a ship set differing in case", change(2, [](Wire& w) { w.wstr(L"terran"); }), oldName, L"", 0xFF000001u, 1},
      {"a colour", change(3, [](Wire& w) { w.u32(0xFF00FF00u); }), oldName, L"", 0xFF00FF00u, 1},
      {"a colour cut short", change(3, [](Wire& w) { w.u16(0xFF00); }), oldName, L"", 0xFF000001u, 1},
      {"an unknown sub-kind", change(9, [](Wire& w) { w.wstr(L"abcdef"); }), oldName, L"", 0xFF000001u, 1},
      {"nothing but the id", {}, oldName, L"", 0xFF000001u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSetupScreen& host = makeHost();
    host.shipSetNames = {L"Terran", L"Kell"};
    NetPlayer other;
    NetPlayer sender;
    host.addNetworkSetupEntry(other);
    host.addNetworkSetupEntry(sender);
    for (size_t i = 0; i < host.rowCount(); ++i) {
      host.records[i]->name = oldName.c_str();
      host.records[i]->color = 0xFF000001u;
      host.records[i]->team = 1;
      host.rows[i]->syncControls();
    }
    apply(c.message, sender);
    const EmpireSetup& row = *host.records[1];
    EXPECT_EQ(wide(row.name), c.name);
    EXPECT_EQ(wide(row.shipSet), c.shipSet);
    EXPECT_EQ(row.color, c.color);
    EXPECT_EQ(row.team, c.team);
    // The row shows what its record holds; the other row is untouched.
    EXPECT_EQ(wide(host.rows[1]->nameBox()->getText()), c.name);
    EXPECT_EQ(wide(host.records[0]->name), oldName);
    EXPECT_EQ(host.records[0]->team, 1);

    // A sender without a row changes nothing.
    NetPlayer stranger;
    apply(change(1, [](Wire& w) { w.wstr(L"Stranger"); }), stranger);
    apply(change(0, [](Wire& w) { w.byte(9); }), stranger);
    for (const auto& record : host.records) {
      EXPECT_NE(wide(record->name), L"Stranger");
      EXPECT_NE(record->team, 9);
    }
    screen.reset();
  }
}

TEST_F(SetupMessages, ARaceProfileFromAClient) {
  auto profile = [](const std::wstring& name, size_t traitsSent) {
    Wire wire;
    wire.byte(4).wstr(name).wstr(L"Kell").wstr(L"Quiet.").wstr(L"Long.").u32(0xFF00AA00u);
    wire.u16(2).wstr(L"industrious");
    if (traitsSent > 1)
      wire.wstr(L"no_such_trait");
    return wire.bytes();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    std::wstring name;
    std::wstring raceName;
    uint32_t color;
    size_t traits;  // industrious, when 1
  } const cases[] = {
      {"whole", profile(L"Kell Union", 2), L"Kell Union", L"Kell", 0xFF00AA00u, 1},
      {"a name too short keeps the old one", profile(L" x ", 2), L"Original", L"Kell", 0xFF00AA00u, 1},
      {"the trait list cut short", profile(L"Kell Union", 1), L"Kell Union", L"Kell", 0xFF00AA00u, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSetupScreen& host = makeHost();
    ASSERT_NE(findTrait(L"industrious"), nullptr);
    NetPlayer sender;
    host.addNetworkSetupEntry(sender);
    EmpireSetup& row = *host.records[0];
    row.name = L"Original";
    row.traits[L"leisurely"] = findTrait(L"leisurely");
    row.traits[L"hardy"] = findTrait(L"hardy");
    apply(c.message, sender);
    EXPECT_EQ(wide(row.name), c.name);
    EXPECT_EQ(wide(row.raceName), c.raceName);
    EXPECT_EQ(wide(row.raceDescription), L"Quiet.");
    EXPECT_EQ(wide(row.raceHistory), L"Long.");
    EXPECT_EQ(row.color, c.color);
    // A whole list replaces the traits; a cut one leaves them.
    ASSERT_EQ(row.traits.size(), c.traits);
    EXPECT_EQ(row.traits.count(c.traits == 1 ? L"industrious" : L"hardy"), 1u);
    screen.reset();
    clearTraits();
  }
}

// ---------------------------------------------------------------------------
// Players joining and leaving

TEST_F(SetupMessages, JoiningPlayersGetRowsUntilTwentyEight) {
  GameSetupScreen& host = makeHost();
  empireNames = {L"Ardent", L"Belgrave", L"Corvid"};
  empireColors = {0xFF110000u, 0xFF220000u, 0xFF330000u};
  // Rows of teams 1, 2 and 4: the first player joins team 3.
  for (int32_t team : {1, 2, 4}) {
    auto record = std::make_unique<EmpireSetup>();
    record->team = team;
    record->name = L"Ardent";
    record->color = 0xFF110000u;
    host.addRowElement(std::move(record));
  }
  std::vector<std::unique_ptr<NetPlayer>> players;
  players.push_back(std::make_unique<NetPlayer>());
  players.back()->name = L"Ann";
  host.addNetworkSetupEntry(*players.back());
  ASSERT_EQ(host.rowCount(), 4u);
  const EmpireSetup& joined = *host.records[3];
  EXPECT_EQ(joined.team, 3);
  EXPECT_FALSE(joined.ai);
  EXPECT_NE(wide(joined.name), L"Ardent") << "an unused name";
  EXPECT_NE(joined.color, 0xFF110000u) << "an unused colour";
  // The row holds its own copy of the player: the manager may drop its
  // record first. A copy is no new player.
  ASSERT_NE(joined.networkPlayer, nullptr);
  EXPECT_NE(joined.networkPlayer, players.back().get());
  EXPECT_EQ(joined.networkPlayer->id, players.back()->id);
  EXPECT_EQ(wide(joined.networkPlayer->name), L"Ann");
  const uint32_t nextId = NetPlayer().id;
  EXPECT_EQ(nextId, players.back()->id + 1);
  EXPECT_TRUE(host.rows[3]->removeButton()->isVisible());

  while (host.rowCount() < kMaxSetupRows) {
    players.push_back(std::make_unique<NetPlayer>());
    host.addNetworkSetupEntry(*players.back());
  }
  EXPECT_FALSE(host.addRowButton->isEnabled());
  // The 29th gets none.
  NetPlayer late;
  host.addNetworkSetupEntry(late);
  EXPECT_EQ(host.rowCount(), kMaxSetupRows);
  EXPECT_EQ(host.getPlayerColor(late.id), kNoSetupRowColor);

  // Teams stay distinct among the joined.
  std::set<int32_t> teams;
  for (const auto& record : host.records)
    teams.insert(record->team);
  EXPECT_EQ(teams.size(), kMaxSetupRows);

  // Chat colours: a player's row, a spectator without one.
  EXPECT_EQ(host.getPlayerColor(players[0]->id), joined.color);
  NetPlayer spectator;
  EXPECT_EQ(host.getPlayerColor(spectator.id), 0xFFDDDDDDu);

  // A player who leaves loses his row; the button comes back.
  host.releasePlayerSetupRows(players[0]->id);
  EXPECT_EQ(host.rowCount(), kMaxSetupRows - 1);
  EXPECT_TRUE(host.addRowButton->isEnabled());
  EXPECT_EQ(host.getPlayerColor(players[0]->id), kNoSetupRowColor);
  host.releasePlayerSetupRows(spectator.id);
  EXPECT_EQ(host.rowCount(), kMaxSetupRows - 1);
}

TEST_F(SetupMessages, APlayerWithTwoRowsLosesBoth) {
  GameSetupScreen& host = makeHost();
  NetPlayer ann;
  NetPlayer bob;
  host.addNetworkSetupEntry(ann);
  host.addNetworkSetupEntry(bob);
  host.addNetworkSetupEntry(ann);
  host.releasePlayerSetupRows(ann.id);
  ASSERT_EQ(host.rowCount(), 1u);
  EXPECT_EQ(host.records[0]->networkPlayer->id, bob.id);
  EXPECT_EQ(host.rows[0]->getRelativePosition().UpperLeftCorner.Y, 2);
}

// ---------------------------------------------------------------------------
// Through the queue

// The network's work reaches a real screen in the slot on the main thread's
// run, under the lock that the screen's own deferred work takes after it.
TEST_F(SetupMessages, TheQueuedWorkReachesTheScreenInTheSlot) {
  installSetupScreen(std::make_unique<GameSetupScreen>(ui->gui(), nullptr, GameSetupFlags{true, false, false}));
  auto* host = static_cast<GameSetupScreen*>(currentSetupScreen());
  host->shipSetNames = {L"Terran"};
  NetPlayer ann;
  ann.name = L"Ann";
  queueSetupPlayerJoined(ann);
  std::vector<uint8_t> message{kGameSetupMessage};
  for (uint8_t byte : change(2, [](Wire& w) { w.wstr(L"Terran"); }))
    message.push_back(byte);
  queueSetupMessage(message.data(), message.size(), &ann);
  EXPECT_EQ(host->rowCount(), 0u);
  EXPECT_EQ(runSetupScreenWork(), 2);
  ASSERT_EQ(host->rowCount(), 1u);
  EXPECT_EQ(wide(host->records[0]->shipSet), L"Terran");
  EXPECT_EQ(setupPlayerColor(ann.id), host->records[0]->color);

  // A removal asked for by the row's own button and the player's departure:
  // the departure takes the row, and the removal asked for is forgotten.
  host->queueRowRemoval(host->records[0].get());
  queueSetupPlayerLeft(ann.id);
  EXPECT_EQ(runSetupScreenWork(), 1);
  EXPECT_EQ(host->rowCount(), 0u);
  queueSetupStageEnd();
  EXPECT_EQ(runSetupScreenWork(), 1);
  EXPECT_FALSE(setupScreenExists());
}

}  // namespace
}  // namespace setupmessagestest
