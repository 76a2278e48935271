// The new-game setup screen on the null device: its rows (added below one
// another, removed with the later ones moving up, at most 28 with the
// add-row button following), the lowest free team, and what the mod
// change and the map-list and ship-set rebuild read from a small data
// folder.
#include "ui/setup/game_setup_screen.h"

#include <gtest/gtest.h>
#include <irrlicht.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/base/startup.h"
#include "core/user_folders.h"
#include "empire/empire_names.h"
#include "gui/gui_panel.h"
#include "support/interface_harness.h"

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

}  // namespace
}  // namespace gamesetupscreentest
