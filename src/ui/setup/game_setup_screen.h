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
#include <map>
#include <memory>
#include <vector>

#include "core/user_folders.h"

#include "net/setup_screen_link.h"
#include "ui/setup/empire_rows.h"
#include "ui/setup/settings_widgets.h"

namespace irr {
struct SEvent;
}
namespace irr::gui {
class CGUIPanel;
class IGUIButton;
class IGUIComboBox;
class IGUIElement;
class IGUIEnvironment;
}  // namespace irr::gui
class RaceWindow;

// Rows a screen holds at most.
constexpr size_t kMaxSetupRows = 28;

// What a screen is made for.
struct GameSetupFlags {
  bool hosting = false;  // hosts a network game
  bool client = false;   // a client of a host: its state comes from the host
  bool locked = false;   // no rows for joining players
};

// Per mod entry, the files the screen reads, relative to the mod's folder
// chain (the base data's when no mod of the chain has its own).
constexpr char kModSettingsFile[] = "Game Data/game_settings.xml";
constexpr char kModTraitsFile[] = "Game Data/traits.xml";
constexpr char kModPersonalityFile[] = "Game Data/personalities.xml";
// The folders the map-list and ship-set rebuild reads.
constexpr char kSetupMapsFolder[] = "Maps/";
constexpr char kSetupShipSetsFolder[] = "Game Data/ShipSets";
// The add-row button's caption and the client's entry for a map it lacks.
constexpr wchar_t kAddRowCaption[] = L"#LW_AddEmpire";
constexpr wchar_t kUnknownMapKey[] = L"#LW_UnknownMap";
// The entry of the base game in the mod selector (folder name and caption).
constexpr char kBaseGameFolder[] = "/";
constexpr wchar_t kBaseGameCaption[] = L"#LW_BaseGame";

// Locking. setupScreenMutex() guards the rows and their records. Queued
// network work runs with it held and calls the row, mod and map operations
// below directly; so these never take it themselves, and their callers
// hold it: the screen's own GUI handlers (the add-row button, the mod
// selector) and runDeferredWork take it, so call runDeferredWork without
// holding it.

class GameSetupScreen : public EmpireRowScreen, public SetupScreenLink {
 public:
  // -- Construction -------------------------------------------------------------
  // A bare screen without elements, to be filled by hand.
  GameSetupScreen();
  // Builds the screen's elements under `parent` (the GUI root when null):
  // the mod and map selectors, the two settings panels, the rows panel
  // without rows, the add-row button and the colour chooser. The mod
  // selector lists the base game and every mod of the mod table and
  // selects the current mod; the mod change then loads the mod's settings,
  // personalities and traits, and the rebuild fills the map and ship-set
  // lists.
  GameSetupScreen(irr::gui::IGUIEnvironment* environment, irr::gui::IGUIElement* parent, const GameSetupFlags& flags);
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

  // -- The screen's own elements and helpers ------------------------------------
  // The element that holds the others (null on a bare screen).
  irr::gui::IGUIElement* frame = nullptr;

  // The two data-folder handlers of the rebuild, for the screen being
  // rebuilt (else the screen in the slot).
  void takeMapFiles(const DataFolderFiles& files);
  void takeShipSetFiles(const DataFolderFiles& files);
  // The add-row button: an AI row with an unused name and colour on the
  // lowest free team.
  void onAddRowClicked();
  // The screen's GUI events (the add-row button, the two selectors); true
  // when used.
  bool onFrameEvent(const irr::SEvent& event);

 private:
  void fillModList();
  void enableAddRow();
  // Map file name -> the path it was found at by the last rebuild.
  std::map<irr::core::stringw, irr::core::stringc> mapPaths_;
};

// The two data-folder handlers of the map-list and ship-set rebuild: they
// fill the screen being rebuilt, else the screen in the slot, and do
// nothing when there is none.
void takeSetupMapFiles(const DataFolderFiles& files);
void takeSetupShipSetFiles(const DataFolderFiles& files);

// Game start: makes one empire per row of `screen`, gives hosted players
// theirs, and registers teams and hostilities with "empire_ai". The new-game
// set-up calls it when a screen exists, then deletes the screen.
void applySetupToNewGame(GameSetupScreen& screen);
