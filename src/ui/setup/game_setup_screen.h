// The new-game setup screen: where a game is composed before its galaxy
// exists. The mod and the map, the values of the map's and the mod's game
// settings, and up to kMaxSetupRows empire rows (EmpireEntry over an
// EmpireSetup record). At game start (applySetupToNewGame) the rows become
// empires and the "empire_ai" script module is told which empires share a
// team and, when the game starts hostile, which are enemies.
//
// There is at most one screen, in the global slot of net/setup_screen_link.h.
// Nothing in the program installs one: with the slot empty the new game makes
// its own empires and every setup message is ignored.
//
// Main thread only, except getPlayerColor (see SetupScreenLink). The screen
// holds setupScreenMutex() while it changes its rows or their records.
#pragma once

#include <irrString.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "net/setup_screen_link.h"
#include "ui/setup/empire_rows.h"
#include "ui/setup/settings_widgets.h"

namespace irr::gui {
class CGUIPanel;
class IGUIButton;
class IGUIComboBox;
class IGUIEnvironment;
}  // namespace irr::gui
class RaceWindow;

// Rows a screen holds at most.
constexpr size_t kMaxSetupRows = 28;

class GameSetupScreen : public EmpireRowScreen, public SetupScreenLink {
 public:
  ~GameSetupScreen() override;

  // -- Rows (EmpireRowScreen) -------------------------------------------------
  size_t rowCount() const override { return records.size(); }
  const EmpireSetup* rowRecord(size_t index) const override;
  void removeRow(EmpireSetup* record) override;
  // Opens the race window for the row's record (made on first use).
  void openTraitPanel(EmpireEntry* row) override;

  // Adds a row for `record` (the screen takes it) while fewer than
  // kMaxSetupRows exist; returns the row, or null (the record is then
  // destroyed).
  EmpireEntry* addRowElement(std::unique_ptr<EmpireSetup> record);
  // The lowest team number from 1 upward that no row has.
  int32_t lowestFreeTeam() const;

  // -- Mod and map ------------------------------------------------------------
  // Reloads everything that depends on the selected mod.
  void onModChanged();
  // Rebuilds the selected map's settings dialog.
  void onMapChanged();
  // Rescans the mod chain's "Maps/" and "Game Data/ShipSets" folders.
  void rebuildMapsAndShipSets();

  // -- Network (SetupScreenLink) ----------------------------------------------
  bool isLocked() const override { return locked; }
  void applyClientSetupChange(RakNet::BitStream& stream, const NetPlayer& sender) override;
  void readGameSetupMessage(RakNet::BitStream& stream) override;
  void addNetworkSetupEntry(const NetPlayer& player) override;
  void releasePlayerSetupRows(uint32_t playerId) override;
  uint32_t getPlayerColor(uint32_t playerId) const override;
  // Removes the rows queued for removal.
  void runDeferredWork() override;

  // -- State (EmpireRowScreen has the hosting and client flags, the colour
  // chooser and the personality names) ----------------------------------------
  bool locked = false;  // no rows for joining players

  irr::gui::IGUIEnvironment* environment = nullptr;
  irr::gui::IGUIComboBox* modSelector = nullptr;
  // Per mod entry: folder name, settings file, traits file, AI personality file.
  std::vector<irr::core::stringw> modFolders;
  std::vector<irr::core::stringw> modSettingsFiles;
  std::vector<irr::core::stringw> modTraitFiles;
  std::vector<irr::core::stringw> modPersonalityFiles;

  irr::gui::IGUIComboBox* mapSelector = nullptr;
  // Display names and file names; on a client the last entry is the
  // "#LW_UnknownMap" one, with an empty file name.
  std::vector<irr::core::stringw> mapNames;
  std::vector<irr::core::stringw> mapFiles;

  irr::gui::CGUIPanel* mapSettingsPanel = nullptr;
  irr::gui::CGUIPanel* modSettingsPanel = nullptr;
  SettingsWidgetList mapSettings;
  SettingsWidgetList modSettings;

  irr::gui::CGUIPanel* rowsPanel = nullptr;
  std::vector<EmpireEntry*> rows;  // parallel to records
  std::vector<std::unique_ptr<EmpireSetup>> records;
  irr::gui::IGUIButton* addRowButton = nullptr;

  std::vector<irr::core::stringw> shipSetNames;
  std::unique_ptr<RaceWindow> raceWindow;  // once opened
};

// Game start: makes one empire per row of `screen`, gives hosted players
// theirs, and registers teams and hostilities with "empire_ai". The new-game
// set-up calls it when a screen exists, then deletes the screen.
void applySetupToNewGame(GameSetupScreen& screen);
