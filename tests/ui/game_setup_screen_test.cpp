// The new-game setup screen on the null device: its rows (added below one
// another, removed with the later ones moving up, at most 28 with the
// add-row button following), the lowest free team, and what the mod
// change and the map-list and ship-set rebuild read from a small data
// folder.
#include "ui/setup/game_setup_screen.h"

#include <gtest/gtest.h>
#include <irrlicht.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base/startup.h"
#include "core/user_folders.h"
#include "empire/empire_names.h"
#include "empire/traits.h"
#include "gui/gui_panel.h"
#include "net/network_manager.h"
#include "net/setup_screen_link.h"
#include "support/interface_harness.h"
#include "support/scratch_dir.h"
#include "support/working_folder.h"

namespace gamesetupscreentest {
namespace {

using irr::core::recti;
using irr::core::stringc;
using irr::core::stringw;

std::unique_ptr<EmpireSetup> makeRecord(const wchar_t* name, int32_t team = 0) {
  auto record = std::make_unique<EmpireSetup>();
  record->name = name;
  record->team = team;
  return record;
}

class GameSetupScreenTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    savedMod_ = currentModName;
    savedMap_ = mapName;
    savedNames_ = empireNames;
    savedColors_ = empireColors;
  }
  void TearDown() override {
    screen.reset();
    currentModName = savedMod_;
    mapName = savedMap_;
    empireNames = savedNames_;
    empireColors = savedColors_;
    clearModTables();
    InterfaceTest::TearDown();
  }

  GameSetupScreen& makeScreen(const GameSetupFlags& flags = {}) {
    screen = std::make_unique<GameSetupScreen>(ui->gui(), nullptr, flags);
    return *screen;
  }

  // The rows' tops in the rows panel and their records' names.
  std::vector<irr::s32> rowTops() const {
    std::vector<irr::s32> tops;
    for (const EmpireEntry* row : screen->rows)
      tops.push_back(row->getRelativePosition().UpperLeftCorner.Y);
    return tops;
  }
  std::vector<std::wstring> rowNames() const {
    std::vector<std::wstring> names;
    for (size_t i = 0; i < screen->rowCount(); ++i)
      names.emplace_back(screen->rowRecord(i)->name.c_str());
    return names;
  }

  std::unique_ptr<GameSetupScreen> screen;
  stringc savedMod_;
  stringc savedMap_;
  std::vector<stringw> savedNames_;
  std::set<uint32_t> savedColors_;
};

TEST_F(GameSetupScreenTest, ConstructedHeadlessWithItsElementsAndNoRows) {
  GameSetupScreen& made = makeScreen({true, false, true});
  EXPECT_TRUE(made.hosting);
  EXPECT_FALSE(made.client);
  EXPECT_TRUE(made.isLocked());
  ASSERT_NE(made.frame, nullptr);
  EXPECT_EQ(made.frame->getParent(), ui->root());
  for (const irr::gui::IGUIElement* element :
       {static_cast<irr::gui::IGUIElement*>(made.modSelector), static_cast<irr::gui::IGUIElement*>(made.mapSelector),
        static_cast<irr::gui::IGUIElement*>(made.mapSettingsPanel),
        static_cast<irr::gui::IGUIElement*>(made.modSettingsPanel), static_cast<irr::gui::IGUIElement*>(made.rowsPanel),
        static_cast<irr::gui::IGUIElement*>(made.addRowButton)}) {
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->getParent(), made.frame);
  }
  ASSERT_NE(made.colorPicker, nullptr);
  EXPECT_FALSE(made.colorPicker->isVisible());
  EXPECT_EQ(made.rowCount(), 0u);
  EXPECT_TRUE(made.addRowButton->isEnabled());
  EXPECT_TRUE(made.addRowButton->isVisible());

  // The mod list starts with the base game, which is selected.
  ASSERT_FALSE(made.modFolders.empty());
  EXPECT_EQ(made.modFolders.size(), made.modSettingsFiles.size());
  EXPECT_EQ(made.modFolders.size(), made.modTraitFiles.size());
  EXPECT_EQ(made.modFolders.size(), made.modPersonalityFiles.size());
  EXPECT_EQ(made.modFolders.size(), made.modSelector->getItemCount());
  EXPECT_TRUE(made.modFolders[0] == L"/");
  EXPECT_EQ(made.modSelector->getSelected(), 0);

  // A client's screen has no add-row button to press.
  screen.reset();
  EXPECT_FALSE(makeScreen({false, true, false}).addRowButton->isVisible());
}

// Rows stack 38 pixels apart from y = 2; a removed row's followers move up,
// and the add-row button is enabled exactly while fewer than 28 rows exist.
TEST_F(GameSetupScreenTest, RowsStackAndTheAddRowButtonFollowsTheirCount) {
  const struct {
    const char* what;
    size_t removed;
  } cases[] = {{"first", 0}, {"middle", 13}, {"last", 27}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameSetupScreen& made = makeScreen();
    for (size_t i = 0; i < kMaxSetupRows; ++i) {
      EXPECT_TRUE(made.addRowButton->isEnabled()) << i << " rows";
      EmpireEntry* row = made.addRowElement(makeRecord(std::to_wstring(i).c_str()));
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->getParent(), made.rowsPanel);
      EXPECT_EQ(row->getRelativePosition(),
                recti(2, 38 * static_cast<irr::s32>(i) + 2, 2 + 877, 38 * static_cast<irr::s32>(i) + 40));
    }
    EXPECT_FALSE(made.addRowButton->isEnabled()) << "the 28th row disables it";
    EXPECT_EQ(made.addRowElement(makeRecord(L"29th")), nullptr);
    EXPECT_EQ(made.rowCount(), kMaxSetupRows);
    // Twenty-eight rows do not fit the panel: it scrolls.
    EXPECT_GT(made.rowsPanel->getScrollBounds().Height, 0);

    made.removeRow(made.records[c.removed].get());
    EXPECT_TRUE(made.addRowButton->isEnabled());
    ASSERT_EQ(made.rowCount(), kMaxSetupRows - 1);
    std::vector<irr::s32> expectedTops;
    std::vector<std::wstring> expectedNames;
    for (size_t i = 0; i < kMaxSetupRows; ++i)
      if (i != c.removed) {
        expectedTops.push_back(38 * static_cast<irr::s32>(expectedTops.size()) + 2);
        expectedNames.push_back(std::to_wstring(i));
      }
    EXPECT_EQ(rowTops(), expectedTops);
    EXPECT_EQ(rowNames(), expectedNames);
    for (size_t i = 0; i < made.rowCount(); ++i)
      EXPECT_EQ(made.rows[i]->record(), made.records[i].get());

    // A record of no row changes nothing.
    EmpireSetup stranger;
    made.removeRow(&stranger);
    EXPECT_EQ(made.rowCount(), kMaxSetupRows - 1);
    screen.reset();
  }
}

// The button adds AI rows with unused names and colours on the lowest free
// team; the row's own remove button takes it out once the event is over.
TEST_F(GameSetupScreenTest, AddRowButtonAndRemoveButton) {
  GameSetupScreen& made = makeScreen();
  empireNames = {L"Ardent", L"Belgrave", L"Corvid"};
  empireColors = {0xFF110000u, 0xFF220000u, 0xFF330000u};
  made.addRowElement(makeRecord(L"Ardent", 1));

  ui->clickElement(made.addRowButton);
  ui->clickElement(made.addRowButton);
  ASSERT_EQ(made.rowCount(), 3u);
  std::set<std::wstring> names;
  for (size_t i = 1; i < 3; ++i) {
    const EmpireSetup& added = *made.rowRecord(i);
    EXPECT_TRUE(added.ai);
    EXPECT_EQ(added.team, static_cast<int32_t>(i + 1));
    EXPECT_TRUE(added.name != L"Ardent");
    names.insert(added.name.c_str());
  }
  EXPECT_EQ(names.size(), 2u) << "each added row draws a name no row has";

  // The remove buttons sit at the right end of rows wider than the test
  // device's screen: the frame moves left to bring them in.
  made.frame->move(irr::core::position2di(-300, 0));
  EmpireEntry* second = made.rows[1];
  const stringw secondName = second->record()->name;
  ui->clickElement(second->removeButton());
  EXPECT_EQ(made.rowCount(), 3u) << "nothing is removed while the click is delivered";
  made.runDeferredWork();
  ASSERT_EQ(made.rowCount(), 2u);
  EXPECT_TRUE(made.rowRecord(1)->name != secondName);
  EXPECT_EQ(rowTops(), (std::vector<irr::s32>{2, 40}));
}

// On a hosting screen a row's remove button kicks its player, found by id:
// the row holds a copy of the player's record.
TEST_F(GameSetupScreenTest, RemoveButtonKicksTheRowsPlayerById) {
  {
    std::lock_guard<std::mutex> guard(networkManager->playersLock);
    networkManager->players[41].name = L"Visitor";
    networkManager->players[42].name = L"Bystander";
  }
  GameSetupScreen& made = makeScreen({true, false, false});
  made.frame->move(irr::core::position2di(-300, 0));
  auto guest = makeRecord(L"Guest", 1);
  NetPlayer* copy = guest->ownNetworkPlayer();
  copy->id = networkManager->players[41].id;
  copy->name = L"Visitor";
  made.addRowElement(std::move(guest));

  ui->clickElement(made.rows[0]->removeButton());
  made.runDeferredWork();
  EXPECT_EQ(made.rowCount(), 0u);
  {
    std::lock_guard<std::mutex> guard(networkManager->playersLock);
    EXPECT_EQ(networkManager->players.count(41), 0u) << "kicked";
    EXPECT_EQ(networkManager->players.count(42), 1u);
    networkManager->players.clear();
  }
}

TEST_F(GameSetupScreenTest, LowestFreeTeam) {
  const struct {
    std::vector<int32_t> teams;
    int32_t expected;
  } cases[] = {
      {{}, 1}, {{1, 2, 4}, 3}, {{4, 2, 1}, 3}, {{2, 3}, 1}, {{1, 1, 2, 3}, 4}, {{3, 2, 1}, 4},
  };
  for (const auto& c : cases) {
    GameSetupScreen bare;
    for (int32_t team : c.teams)
      bare.addRowElement(makeRecord(L"row", team));
    EXPECT_EQ(bare.lowestFreeTeam(), c.expected) << ::testing::PrintToString(c.teams);
  }
}

// ---------------------------------------------------------------------------
// The mod change and the map-list and ship-set rebuild over a small data
// folder: the base data and the mod "Extra", which derives from it.

class SetupScreenData : public GameSetupScreenTest {
 protected:
  void SetUp() override {
    GameSetupScreenTest::SetUp();
    root_ = scratchDir();
    write("Maps/alpha.xml",
          R"(<map name="Alpha"><columns positions="10" widths="100"/><input setting="ALPHA_SIZE" tag="Size" )"
          R"(pos="0,0"/></map>)");
    write("Maps/BETA.XML",
          R"(<map name="Beta"><columns positions="10" widths="100"/><checkbox setting="BETA_ON" tag="On" pos="0,0"/>)"
          R"(<checkbox setting="BETA_OFF" tag="Off" pos="0,1"/></map>)");
    write("Maps/notes.xml", R"(<readme name="Not a map"/>)");
    write("Maps/gamma.as", "void makeMap(Galaxy@ galaxy) {}\n");
    write("Game Data/ShipSets/standard.txt", "");
    write("Game Data/ShipSets/Heavy.TXT", "");
    write("Game Data/ShipSets/readme.md", "");
    std::filesystem::create_directories(root_ / "Game Data/ShipSets/standard");
    write("Game Data/personalities.xml",
          R"(<personalities><personality name="Builder"/><personality name="Raider"/></personalities>)");
    write("Game Data/traits.xml",
          R"(<traits><category id="temper" name="Temper" desc=""><trait id="bold" name="Bold" cost="1"/>)"
          R"(</category></traits>)");
    write("Game Data/EmpireNames.txt", "Khorvani Dominion\nYsteran League\nVothari Concord\n");
    write("Game Data/EmpireColors.txt", "FF 01 01 01\nFF 02 02 02\nFF 03 03 03\nFF E6 3C 3C\nFF 3C B4 4B\n");
    write("Mods/extra/modinfo.txt", "Name: Extra\n");
    write("Mods/extra/Maps/delta.xml", R"(<map name="Delta"></map>)");
    write("Mods/extra/Game Data/personalities.xml", R"(<personalities><personality name="Hermit"/></personalities>)");
    folder_ = std::make_unique<WorkingFolder>(root_);
    currentModName = "/";
    mapName = "nothing.as";
  }
  void TearDown() override {
    screen.reset();
    clearTraits();
    folder_.reset();
    GameSetupScreenTest::TearDown();
  }

  void write(const std::string& path, const std::string& text) {
    const std::filesystem::path file = root_ / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  static std::vector<std::wstring> texts(const std::vector<stringw>& list) {
    std::vector<std::wstring> out;
    for (const stringw& text : list)
      out.emplace_back(text.c_str());
    return out;
  }
  // The enabled states of the check boxes and edit boxes in `panel`.
  static std::vector<bool> controlsEnabled(const irr::gui::IGUIElement* panel) {
    std::vector<bool> enabled;
    for (const irr::gui::IGUIElement* child : panel->getChildren())
      if (child->getType() == irr::gui::EGUIET_CHECK_BOX || child->getType() == irr::gui::EGUIET_EDIT_BOX)
        enabled.push_back(child->isEnabled());
    return enabled;
  }

  std::filesystem::path root_;
  std::unique_ptr<WorkingFolder> folder_;
};

TEST_F(SetupScreenData, RebuildListsMapsWithAMapRootAndShipSetsInAnyCase) {
  GameSetupScreen& made = makeScreen({true, false, false});
  // Only ".xml" files whose root is "map", in the folder's order.
  EXPECT_EQ(texts(made.mapNames), (std::vector<std::wstring>{L"Alpha", L"Beta"}));
  EXPECT_EQ(texts(made.mapFiles), (std::vector<std::wstring>{L"alpha.xml", L"BETA.XML"}));
  EXPECT_EQ(made.mapSelector->getItemCount(), 2u);
  // The map name matched nothing: the first map became the current one.
  EXPECT_EQ(made.mapSelector->getSelected(), 0);
  EXPECT_EQ(mapName, stringc("alpha.xml"));
  EXPECT_EQ(made.mapSettings.size(), 1u);
  EXPECT_EQ(texts(made.shipSetNames), (std::vector<std::wstring>{L"Heavy", L"standard"}));
  EXPECT_EQ(texts(made.personalityNames), (std::vector<std::wstring>{L"Builder", L"Raider"}));
  EXPECT_NE(findTrait(L"bold"), nullptr);
  EXPECT_EQ(texts(made.modFolders), (std::vector<std::wstring>{L"/", L"extra"}));
  EXPECT_EQ(made.colorPicker->colors.size(), 2u) << "the colours after the three kept for special empires";

  // Another map: its settings replace the first one's.
  made.mapSelector->setSelected(1);
  made.onMapChanged();
  EXPECT_EQ(mapName, stringc("BETA.XML"));
  EXPECT_EQ(made.mapSettings.size(), 2u);
  EXPECT_EQ(controlsEnabled(made.mapSettingsPanel), (std::vector<bool>{true, true}));
}

TEST_F(SetupScreenData, AClientKeepsItsMapAndListsTheUnknownMap) {
  mapName = "BETA.XML";
  GameSetupScreen& made = makeScreen({false, true, false});
  EXPECT_EQ(texts(made.mapFiles), (std::vector<std::wstring>{L"alpha.xml", L"BETA.XML", L""}));
  EXPECT_TRUE(made.mapNames.back() == L"#LW_UnknownMap");
  EXPECT_EQ(made.mapSelector->getSelected(), 1);
  EXPECT_EQ(mapName, stringc("BETA.XML"));
  // A client only shows the host's settings.
  EXPECT_EQ(controlsEnabled(made.mapSettingsPanel), (std::vector<bool>{false, false}));

  // The unknown map has no file: the map name stays and no settings show.
  made.mapSelector->setSelected(2);
  made.onMapChanged();
  EXPECT_EQ(mapName, stringc("BETA.XML"));
  EXPECT_TRUE(made.mapSettings.empty());
}

// A mod change reloads what depends on the mod; rows keep what the player
// chose and follow the mod where they chose for themselves.
TEST_F(SetupScreenData, ModChangeReloadsTheModsDataAndTheRowsAutomaticChoices) {
  GameSetupScreen& made = makeScreen();
  auto automatic = makeRecord(L"Picked");
  automatic->color = 0xFF000001u;
  EmpireEntry* automaticRow = made.addRowElement(std::move(automatic));
  EmpireEntry* chosenRow = made.addRowElement(makeRecord(L"Picked too"));
  chosenRow->record()->name = L"Mine";
  chosenRow->record()->color = 0xFF123456u;
  for (EmpireEntry* row : made.rows)
    row->record()->traits[L"bold"] = findTrait(L"bold");

  made.modSelector->setSelected(1);
  irr::SEvent changed{};
  changed.EventType = irr::EET_GUI_EVENT;
  changed.GUIEvent.Caller = made.modSelector;
  changed.GUIEvent.EventType = irr::gui::EGET_COMBO_BOX_CHANGED;
  EXPECT_TRUE(made.frame->OnEvent(changed));

  EXPECT_EQ(currentModName, stringc("extra"));
  EXPECT_EQ(texts(made.personalityNames), (std::vector<std::wstring>{L"Hermit"}));
  EXPECT_EQ(texts(made.mapNames), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Delta"}));
  EXPECT_EQ(texts(made.shipSetNames), (std::vector<std::wstring>{L"Heavy", L"standard"}));
  EXPECT_EQ(modTable().size(), 0u) << "the mod tables are emptied after use";

  const EmpireSetup& drawn = *automaticRow->record();
  EXPECT_TRUE(drawn.name != L"Picked");
  EXPECT_TRUE(drawn.name == automaticRow->chosenName);
  EXPECT_NE(drawn.color, 0xFF000001u);
  EXPECT_EQ(drawn.color, automaticRow->chosenColor);
  EXPECT_TRUE(stringw(automaticRow->nameBox()->getText()) == drawn.name);
  EXPECT_TRUE(chosenRow->record()->name == L"Mine");
  EXPECT_EQ(chosenRow->record()->color, 0xFF123456u);
  for (EmpireEntry* row : made.rows) {
    EXPECT_TRUE(row->record()->traits.empty());
    EXPECT_EQ(row->personalityBox()->getItemCount(), 2u) << "an empty entry and the mod's one personality";
  }
}

TEST_F(SetupScreenData, FolderHandlersNeedAScreen) {
  const DataFolderFiles maps{{"alpha.xml", "Maps/alpha.xml"}};
  const DataFolderFiles shipSets{{"heavy.txt", "Game Data/ShipSets/Heavy.TXT"}};
  ASSERT_FALSE(setupScreenExists());
  takeSetupMapFiles(maps);
  takeSetupShipSetFiles(shipSets);

  auto bare = std::make_unique<GameSetupScreen>();
  GameSetupScreen* inSlot = bare.get();
  installSetupScreen(std::move(bare));
  takeSetupMapFiles(maps);
  takeSetupShipSetFiles(shipSets);
  EXPECT_EQ(texts(inSlot->mapNames), (std::vector<std::wstring>{L"Alpha"}));
  EXPECT_EQ(texts(inSlot->shipSetNames), (std::vector<std::wstring>{L"Heavy"}));
  destroySetupScreen();
}

}  // namespace
}  // namespace gamesetupscreentest
