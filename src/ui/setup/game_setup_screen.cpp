/*
 * Builds and runs the new-game setup screen: a frame element holding the mod and map selectors,
 * their settings panels, the add-row button, the hidden colour chooser and a panel of empire rows,
 * each row paired by index with the EmpireSetup record it edits. The frame hands GUI events to the
 * screen, which adds rows, applies a chosen mod (settings, personalities, traits, names, colours)
 * and then rebuilds the map and ship-set lists through data-folder handlers that reach the screen
 * through a global. At game start applySetupToNewGame creates one registered empire per record, in
 * row order, and links each to the earlier ones through the AI script's team and hostility hooks.
 */
#include "ui/setup/game_setup_screen.h"

#include <angelscript.h>
#include <irrlicht.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "app/base/startup.h"
#include "core/file_access.h"
#include "core/locale.h"
#include "core/named_values.h"
#include "core/save_stream.h"
#include "empire/empire.h"
#include "empire/empire_names.h"
#include "empire/research/research_web.h"
#include "empire/traits.h"
#include "gui/gui_panel.h"
#include "net/galaxy_transfer.h"
#include "net/network_manager.h"
#include "script/script_call.h"
#include "script/script_contexts.h"
#include "script/script_engine.h"
#include "script/script_xml_io.h"
#include "ui/setup/race_window.h"
#include "ui/setup/settings_dialog.h"

using irr::core::position2di;
using irr::core::recti;
using irr::core::stringc;
using irr::core::stringw;
using irr::gui::IGUIElement;

namespace {

// Layout of the screen's frame (relative to it): the selectors, the two
// settings panels side by side, the add-row button, then the rows panel,
// which shows six rows and has room for its vertical bar.
const recti kModSelectorRect(10, 10, 300, 30);
const recti kMapSelectorRect(310, 10, 600, 30);
const recti kMapSettingsRect(10, 40, 454, 200);
const recti kModSettingsRect(464, 40, 907, 200);
const recti kAddRowRect(10, 208, 170, 232);
constexpr irr::s32 kRowsLeft = 10;
constexpr irr::s32 kRowsTop = 240;
constexpr irr::s32 kShownRows = 6;
// Six 38-pixel rows make the panel 240 to 472 high; its width adds a 4-pixel border and room for
// the vertical bar.
const recti kRowsPanelRect(kRowsLeft, kRowsTop, kRowsLeft + kEmpireRowWidth + 4 + irr::gui::CGUIPanel::kBarThickness,
                           kRowsTop + kShownRows * kEmpireRowHeight + 4);
// The frame reaches 10 pixels right of the rows panel and 8 below it, so its bottom lies at 480.
const recti kFrameRect(0, 0, kRowsPanelRect.LowerRightCorner.X + 10, kRowsPanelRect.LowerRightCorner.Y + 8);
// Where row k lies in the rows panel: y = 38 k + 2.
constexpr irr::s32 kRowLeft = 2;
// Row 3, for example, starts at y = 2 + 3 * 38 = 116.
constexpr irr::s32 kRowTop = 2;

// The screen whose rebuild is running: the data-folder handlers fill it
// even before it is in the slot.
GameSetupScreen* rebuildingScreen = nullptr;

// Scoped guard: it sets the global for its lifetime and restores whatever was there before, so
// nested rebuilds unwind correctly.
class RebuildingScreen {
 public:
  explicit RebuildingScreen(GameSetupScreen* screen) : previous_(rebuildingScreen) { rebuildingScreen = screen; }
  ~RebuildingScreen() { rebuildingScreen = previous_; }
  RebuildingScreen(const RebuildingScreen&) = delete;
  RebuildingScreen& operator=(const RebuildingScreen&) = delete;

 private:
  GameSetupScreen* previous_;
};

// The screen a data-folder handler works on, or null.
GameSetupScreen* handlerScreen() {
  if (rebuildingScreen != nullptr)
    return rebuildingScreen;
  // Outside a rebuild, the current setup screen is used only if it is a GameSetupScreen; otherwise
  // the handlers do nothing.
  return dynamic_cast<GameSetupScreen*>(currentSetupScreen());
}

// Holds the screen's other elements and hands their events to the screen.
class SetupScreenFrame : public IGUIElement {
 public:
  SetupScreenFrame(irr::gui::IGUIEnvironment* environment, IGUIElement* parent, GameSetupScreen* screen)
      : IGUIElement(irr::gui::EGUIET_ELEMENT, environment, parent, -1, kFrameRect), screen_(screen) {}

  bool OnEvent(const irr::SEvent& event) override {
    // Returning true consumes the event; anything the screen does not handle goes to the base
    // class.
    if (screen_ != nullptr && screen_->onFrameEvent(event))
      return true;
    return IGUIElement::OnEvent(event);
  }
  // Called by the screen's destructor, since the GUI environment may keep the frame alive and
  // deliver events after the screen is gone.
  void forgetScreen() { screen_ = nullptr; }

 private:
  GameSetupScreen* screen_;
};

// The file name of `path` (after its last '/' or '\').
stringc fileNameOf(const stringc& path) {
  // findLast gives -1 when the character is absent, so a path without separators is returned
  // whole; for "maps/a.xml" slash is 4 and the 5 characters "a.xml" are taken.
  const irr::s32 slash = std::max(path.findLast('/'), path.findLast('\\'));
  return slash < 0 ? path : path.subString(static_cast<irr::u32>(slash + 1), path.size() - slash - 1);
}

// The first element of the document, or null; the reader stands on it.
const wchar_t* rootElementName(irr::io::IXMLReader& reader) {
  // Leaving the reader on the root element lets the caller read that element's attributes next.
  while (reader.read())
    if (reader.getNodeType() == irr::io::EXN_ELEMENT)
      return reader.getNodeName();
  return nullptr;
}

void disableWidgets(SettingsWidgetList& widgets, size_t from) {
  for (size_t i = from; i < widgets.size(); ++i)
    widgets[i]->setEnabled(false);
}

// Builds the settings dialog of the document at `path` into `panel`; the
// new widgets are disabled on a client's screen.
void buildSettingsFrom(const stringc& path, irr::gui::CGUIPanel* panel, SettingsWidgetList& widgets, bool client) {
  irr::io::IXMLReader* reader = openSettingsDocument(path);
  if (reader == nullptr)
    return;
  // Only the widgets added by this call are disabled, not those already in the list.
  const size_t before = widgets.size();
  buildSettingsDialog(reader, panel, nullptr, widgets, nullptr);
  reader->drop();
  if (client)
    disableWidgets(widgets, before);
}

template <class Element>
void removeAndDrop(Element*& element) {
  if (element == nullptr)
    return;
  element->remove();
  element->drop();
  element = nullptr;
}

}  // namespace

// -- Construction ------------------------------------------------------------

GameSetupScreen::GameSetupScreen() = default;

GameSetupScreen::GameSetupScreen(irr::gui::IGUIEnvironment* environment, IGUIElement* parent,
                                 const GameSetupFlags& flags) {
  hosting = flags.hosting;
  client = flags.client;
  locked = flags.locked;
  this->environment = environment;
  // Without an environment the screen keeps only its flags and builds no elements.
  if (environment == nullptr)
    return;
  if (parent == nullptr)
    parent = environment->getRootGUIElement();

  // The frame and chooser are made with new and not dropped, so the screen holds a reference to
  // each until its destructor.
  frame = new SetupScreenFrame(environment, parent, this);  // our reference

  modSelector = environment->addComboBox(kModSelectorRect, frame, takeSetupElementId());
  mapSelector = environment->addComboBox(kMapSelectorRect, frame, takeSetupElementId());

  // The panels belong to the frame.
  mapSettingsPanel =
      new irr::gui::CGUIPanel(environment, frame, -1, kMapSettingsRect, true, irr::gui::SBM_Auto, irr::gui::SBM_Auto);
  // The panels' parent keeps them alive, so the creation reference is released at once.
  mapSettingsPanel->drop();
  modSettingsPanel =
      new irr::gui::CGUIPanel(environment, frame, -1, kModSettingsRect, true, irr::gui::SBM_Auto, irr::gui::SBM_Auto);
  modSettingsPanel->drop();
  rowsPanel = new irr::gui::CGUIPanel(environment, frame, -1, kRowsPanelRect, true, irr::gui::SBM_Auto,
                                      irr::gui::SBM_Invisible);
  rowsPanel->drop();

  const stringw addCaption = getLocalizedText(kAddRowCaption);
  addRowButton = environment->addButton(kAddRowRect, frame, takeSetupElementId(), addCaption.c_str());
  // A client's rows are the host's.
  addRowButton->setVisible(!client);
  // Sets the button's enabled state from the current row count against kMaxSetupRows.
  enableAddRow();

  // The chooser waits hidden in the frame; a row shows it over the others.
  colorPicker = new EmpireColorPicker(environment, frame, -1, recti(0, 0, 10, 10));  // our reference
  colorPicker->setVisible(false);
  // Rows show the chooser inside this element.
  pickerLayer = frame;

  fillModList();
  // Loading the selected mod also fills the personalities, traits, names, colours, maps and ship
  // sets before any row exists.
  onModChanged();
}

GameSetupScreen::~GameSetupScreen() {
  // The race window still looks at the rows and records.
  raceWindow.reset();
  for (EmpireEntry*& row : rows) {
    // Each row is detached before removal, as the GUI environment may keep it alive after its
    // record is destroyed.
    row->detach();
    removeAndDrop(row);
  }
  rows.clear();
  records.clear();
  // The widgets take their elements out of the panels.
  mapSettings.clear();
  modSettings.clear();
  if (colorPicker != nullptr)
    removeAndDrop(colorPicker);
  if (frame != nullptr) {
    // Only a SetupScreenFrame can be told to forget the screen.
    if (auto* own = dynamic_cast<SetupScreenFrame*>(frame))
      own->forgetScreen();
    removeAndDrop(frame);
  }
}

void GameSetupScreen::fillModList() {
  modFolders.clear();
  modSettingsFiles.clear();
  modTraitFiles.clear();
  modPersonalityFiles.clear();
  if (modSelector != nullptr)
    modSelector->clear();

  // The four lists are parallel to the selector's entries: index k of each describes entry k.
  auto addEntry = [this](const stringw& caption, const stringc& folder, const ModInfo* mod) {
    // The base game entry has no mod, so its file names are used as they stand.
    auto resolve = [mod](const char* file) { return stringw(mod != nullptr ? mod->resolvePath(file) : stringc(file)); };
    modFolders.push_back(stringw(folder));
    modSettingsFiles.push_back(resolve(kModSettingsFile));
    modTraitFiles.push_back(resolve(kModTraitsFile));
    modPersonalityFiles.push_back(resolve(kModPersonalityFile));
    if (modSelector != nullptr)
      modSelector->addItem(caption.c_str());
  };

  scanMods();
  addEntry(getLocalizedText(kBaseGameCaption), kBaseGameFolder, nullptr);
  irr::s32 selected = 0;
  for (const auto& [folder, mod] : modTable()) {
    if (currentModName == folder || stringw(currentModName) == mod.displayName)
      selected = static_cast<irr::s32>(modFolders.size());
    addEntry(mod.displayName.empty() ? stringw(folder) : mod.displayName, folder, &mod);
  }
  if (modSelector != nullptr)
    modSelector->setSelected(selected);
}

// -- Rows --------------------------------------------------------------------

const EmpireSetup* GameSetupScreen::rowRecord(size_t index) const {
  // An index past the end gives null rather than failing.
  return index < records.size() ? records[index].get() : nullptr;
}

void GameSetupScreen::enableAddRow() {
  if (addRowButton != nullptr)
    addRowButton->setEnabled(records.size() < kMaxSetupRows);
}

EmpireEntry* GameSetupScreen::addRowElement(std::unique_ptr<EmpireSetup> record) {
  if (record == nullptr || records.size() >= kMaxSetupRows)
    return nullptr;
  // Rows are stacked by count, so the new row lands just below the last one.
  const irr::s32 top = kRowTop + kEmpireRowHeight * static_cast<irr::s32>(rows.size());
  const recti area(kRowLeft, top, kRowLeft + kEmpireRowWidth, top + kEmpireRowHeight);
  // Our reference: the row may also live without a panel (a bare screen).
  auto* row = new EmpireEntry(area, takeSetupElementId(), rowsPanel, record.get(), !client, this);
  rows.push_back(row);
  records.push_back(std::move(record));
  enableAddRow();
  if (rowsPanel != nullptr)
    rowsPanel->updateScrollBars();
  return row;
}

void GameSetupScreen::removeRow(EmpireSetup* record) {
  const auto at = std::find_if(records.begin(), records.end(),
                               [record](const std::unique_ptr<EmpireSetup>& held) { return held.get() == record; });
  if (at == records.end())
    return;
  // Records and rows are parallel vectors, so the record's index is also the row's.
  const size_t index = static_cast<size_t>(at - records.begin());
  // The race window may be showing this record, so it must drop it before the record is destroyed.
  if (raceWindow != nullptr)
    raceWindow->forget(record);
  EmpireEntry* row = rows[index];
  row->detach();
  removeAndDrop(row);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
  records.erase(at);
  // Every later row moves up one row height to close the gap left by the removed row.
  for (size_t i = index; i < rows.size(); ++i)
    rows[i]->move(position2di(0, -kEmpireRowHeight));
  if (rowsPanel != nullptr)
    rowsPanel->updateScrollBars();
  enableAddRow();
}

void GameSetupScreen::openTraitPanel(EmpireEntry* row) {
  if (row == nullptr || row->record() == nullptr)
    return;
  // The window is made on first use and reused afterwards.
  if (raceWindow == nullptr)
    raceWindow = std::make_unique<RaceWindow>(*this);
  raceWindow->open(*row->record());
}

int32_t GameSetupScreen::lowestFreeTeam() const {
  // Restarts the scan each time the candidate is taken; with teams 1, 2 and 4 it tries 1, then 2,
  // then 3, which no record has, and returns 3.
  int32_t team = 1;
  for (size_t i = 0; i < records.size();) {
    if (records[i]->team == team) {
      ++team;
      i = 0;
    } else {
      ++i;
    }
  }
  return team;
}

void GameSetupScreen::onAddRowClicked() {
  std::lock_guard<std::mutex> guard(setupScreenMutex());
  if (records.size() >= kMaxSetupRows)
    return;
  auto record = std::make_unique<EmpireSetup>();
  // Rows added with the button are always AI empires, with a free name, colour and team.
  record->ai = true;
  record->name = pickUnusedEmpireName(*this);
  record->color = pickUnusedEmpireColor(*this);
  record->team = lowestFreeTeam();
  addRowElement(std::move(record));
}

void GameSetupScreen::runDeferredWork() {
  std::lock_guard<std::mutex> guard(setupScreenMutex());
  // Carries out removals that rows queued while handling their own events, outside that delivery.
  removeQueuedRows();
}

bool GameSetupScreen::onFrameEvent(const irr::SEvent& event) {
  // Only GUI events with a caller are considered; anything else goes on to the frame's base
  // handling.
  if (event.EventType != irr::EET_GUI_EVENT || event.GUIEvent.Caller == nullptr)
    return false;
  const IGUIElement* caller = event.GUIEvent.Caller;
  switch (event.GUIEvent.EventType) {
    case irr::gui::EGET_BUTTON_CLICKED:
      if (caller == addRowButton) {
        onAddRowClicked();
        return true;
      }
      break;
    case irr::gui::EGET_COMBO_BOX_CHANGED:
      if (caller == modSelector) {
        std::lock_guard<std::mutex> guard(setupScreenMutex());
        onModChanged();
        return true;
      }
      if (caller == mapSelector) {
        onMapChanged();
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

// -- Mod and map -------------------------------------------------------------

void GameSetupScreen::onModChanged() {
  // 1.
  modSettings.clear();

  // With no selector or no selection only step 9 runs.
  const irr::s32 selected = modSelector != nullptr ? modSelector->getSelected() : -1;
  if (selected >= 0 && static_cast<size_t>(selected) < modFolders.size()) {
    const size_t entry = static_cast<size_t>(selected);
    // 2.
    currentModName = stringc(modFolders[entry]);
    buildSettingsFrom(stringc(modSettingsFiles[entry]), modSettingsPanel, modSettings, client);

    // 3.
    personalityNames.clear();
    if (irr::io::IXMLReader* reader = openSettingsDocument(stringc(modPersonalityFiles[entry]))) {
      // Each <personality> element adds its localized name; the order read is the order of the
      // index each record keeps.
      while (reader->read())
        if (reader->getNodeType() == irr::io::EXN_ELEMENT && stringw(reader->getNodeName()) == L"personality")
          personalityNames.push_back(getLocalizedText(reader->getAttributeValueSafe(L"name")));
      reader->drop();
    }

    // 4. A missing file leaves the registry empty.
    clearTraits();
    std::string bytes;
    if (readWholeFile(stringc(modTraitFiles[entry]), bytes)) {
      ScriptXmlReader reader(bytes);
      loadTraits(reader);
    }

    // 5.
    clearModTables();
    scanMods();
    applyCurrentMod();
    loadEmpireNames();
    loadEmpireColors();

    // 6.
    if (colorPicker != nullptr) {
      // The chooser's palette becomes the mod's colours, and its size follows the palette.
      colorPicker->colors.assign(empireColors.begin(), empireColors.end());
      sizeColorPicker(*colorPicker);
    }

    // 7. Names and colours the rows chose themselves follow the mod; the
    // player's own choices stay. The traits were the old mod's.
    for (EmpireEntry* row : rows) {
      EmpireSetup* record = row->record();
      if (record == nullptr)
        continue;
      row->fillPersonalities();
      // A name still equal to the one recorded at creation was chosen automatically, so it is
      // redrawn from the new mod's names.
      if (record->name == row->chosenName) {
        record->name = pickUnusedEmpireName(*this);
        row->chosenName = record->name;
      }
      if (record->color == row->chosenColor) {
        record->color = pickUnusedEmpireColor(*this);
        row->chosenColor = record->color;
      }
      // Traits from the previous mod's registry are dropped from every record.
      record->traits.clear();
      row->syncControls();
    }

    // 8.
    if (raceWindow != nullptr)
      raceWindow->rebuild();
  }

  // 9.
  if (modSettingsPanel != nullptr)
    modSettingsPanel->updateScrollBars();
  rebuildMapsAndShipSets();
  // The mod tables are cleared again once the rebuild has used them.
  clearModTables();
}

void GameSetupScreen::onMapChanged() {
  // 1.
  mapSettings.clear();

  // 2. The entry of a map this client lacks has no file: the map name
  // stays what it was.
  const irr::s32 selected = mapSelector != nullptr ? mapSelector->getSelected() : -1;
  // Out-of-range selections and the empty-file entry build no settings, which leaves the map panel
  // empty.
  if (selected >= 0 && static_cast<size_t>(selected) < mapFiles.size() &&
      !mapFiles[static_cast<size_t>(selected)].empty()) {
    const stringw& file = mapFiles[static_cast<size_t>(selected)];
    mapName = stringc(file);
    const auto found = mapPaths_.find(file);
    // A file found by the scan is opened at its scanned path; otherwise the path is assumed under
    // the maps folder.
    const stringc path = found != mapPaths_.end() ? found->second : stringc(kSetupMapsFolder) + stringc(file);
    buildSettingsFrom(path, mapSettingsPanel, mapSettings, client);
  }

  // 3.
  if (mapSettingsPanel != nullptr) {
    mapSettingsPanel->updateAbsolutePosition();
    mapSettingsPanel->updateScrollBars();
  }
}

void GameSetupScreen::rebuildMapsAndShipSets() {
  mapNames.clear();
  mapFiles.clear();
  mapPaths_.clear();
  // Until this returns, the handlers registered below work on this screen even if it is not the
  // current setup screen.
  const RebuildingScreen rebuilding(this);
  scanMods();
  registerDataFolderHandler(kSetupMapsFolder, takeSetupMapFiles);
  registerDataFolderHandler(kSetupShipSetsFolder, takeSetupShipSetFiles);
  applyCurrentMod();
  clearModTables();
}

void GameSetupScreen::takeMapFiles(const DataFolderFiles& files) {
  if (mapSelector != nullptr)
    mapSelector->clear();
  auto addEntry = [this](const stringw& display, const stringw& file) {
    mapNames.push_back(display);
    mapFiles.push_back(file);
    if (mapSelector != nullptr)
      mapSelector->addItem(display.c_str());
  };

  // Only .xml documents whose root element is <map> become entries; the entry shows the map's name
  // attribute.
  for (const auto& [key, path] : files) {
    if (!narrowEndsWithNoCase(key, ".xml"))
      continue;
    irr::io::IXMLReader* reader = openSettingsDocument(path);
    if (reader == nullptr)
      continue;
    const wchar_t* root = rootElementName(*reader);
    if (root != nullptr && stringw(root) == L"map") {
      const stringw file(fileNameOf(path));
      addEntry(getLocalizedText(reader->getAttributeValueSafe(L"name")), file);
      mapPaths_[file] = path;
    }
    reader->drop();
  }
  if (client)
    addEntry(getLocalizedText(kUnknownMapKey), stringw());

  const stringw current(mapName);
  const auto match = std::find(mapFiles.begin(), mapFiles.end(), current);
  irr::s32 selected = -1;
  // The previous map stays selected if it is still listed; otherwise the first entry is chosen,
  // and mapName changes only when that entry has a file.
  if (match != mapFiles.end()) {
    selected = static_cast<irr::s32>(match - mapFiles.begin());
  } else if (!mapFiles.empty()) {
    selected = 0;
    if (!mapFiles.front().empty())
      mapName = stringc(mapFiles.front());
  }
  if (mapSelector != nullptr)
    mapSelector->setSelected(selected);
  // Rebuilds the map settings panel for whichever entry is now selected.
  onMapChanged();
}

void GameSetupScreen::takeShipSetFiles(const DataFolderFiles& files) {
  shipSetNames.clear();
  for (const auto& [key, path] : files) {
    if (!narrowEndsWithNoCase(key, ".txt"))
      continue;
    const stringc file = fileNameOf(path);
    // The last four characters, ".txt", are cut off, so "sets/Foo.txt" becomes "Foo".
    shipSetNames.push_back(stringw(file.subString(0, file.size() - 4)));
  }
}

void takeSetupMapFiles(const DataFolderFiles& files) {
  if (GameSetupScreen* screen = handlerScreen())
    screen->takeMapFiles(files);
}

void takeSetupShipSetFiles(const DataFolderFiles& files) {
  if (GameSetupScreen* screen = handlerScreen())
    screen->takeShipSetFiles(files);
}

// -- Game start --------------------------------------------------------------

namespace {

constexpr char kEmpireAIModule[] = "empire_ai";
constexpr char kRegisterTeam[] = "void registerTeam(Empire@,Empire@,int)";
constexpr char kRegisterHostilities[] = "void registerHostilities(Empire@,Empire@)";
constexpr wchar_t kHostileStartSetting[] = L"GAME_HOSTILE_START";
constexpr float kHostileStartThreshold = 0.5f;
// A hook not looked up yet.
constexpr int kHookNotLookedUp = -50;

// The hook ids, kept in the engine they were looked up in: each session
// has an engine of its own, whose ids mean nothing to the next one.
struct GameStartHooks {
  // Both ids start at the not-looked-up marker; any other value is kept, so a failed lookup is not
  // repeated in the same engine.
  int team = kHookNotLookedUp;
  int hostilities = kHookNotLookedUp;
};
constexpr AngelScript::asPWORD kGameStartHooksData = 0x53545550;  // "STUP"

void freeGameStartHooks(AngelScript::asIScriptEngine* engine) {
  delete static_cast<GameStartHooks*>(engine->GetUserData(kGameStartHooksData));
}

// The server engine's hook ids, looked up on first use in that engine; both
// -15 without an engine or an "empire_ai" module.
GameStartHooks gameStartHooks() {
  AngelScript::asIScriptEngine* engine = serverScriptEngine;
  if (engine == nullptr)
    return GameStartHooks{AngelScript::asNO_MODULE, AngelScript::asNO_MODULE};
  auto* hooks = static_cast<GameStartHooks*>(engine->GetUserData(kGameStartHooksData));
  if (hooks == nullptr) {
    hooks = new GameStartHooks;
    // The cleanup callback deletes the struct when the engine is destroyed, so a new session's
    // engine starts with fresh lookups.
    engine->SetUserData(hooks, kGameStartHooksData);
    engine->SetEngineUserDataCleanupCallback(freeGameStartHooks, kGameStartHooksData);
  }
  if (hooks->team == kHookNotLookedUp)
    hooks->team = getScriptFunctionId(engine, kEmpireAIModule, kRegisterTeam);
  if (hooks->hostilities == kHookNotLookedUp)
    hooks->hostilities = getScriptFunctionId(engine, kEmpireAIModule, kRegisterHostilities);
  return *hooks;
}

// Calls the hook on the calling thread's server context; a step that fails
// skips the rest of the call.
void callGameStartHook(int id, empire* first, empire* second, const int32_t* team) {
  AngelScript::asIScriptFunction* function = serverScriptEngine->GetFunctionById(id);
  AngelScript::asIScriptContext* context = threadServerContext();
  // If preparing fails, endScriptCall is not reached; after a failed argument step the context is
  // still ended, but the script is not run.
  if (function == nullptr || context == nullptr || context->Prepare(function) < 0)
    return;
  // A null team pointer means the two-argument hostility hook, so the third argument is skipped.
  if (context->SetArgObject(0, first) >= 0 && context->SetArgObject(1, second) >= 0 &&
      (team == nullptr || context->SetArgDWord(2, static_cast<AngelScript::asDWORD>(*team)) >= 0))
    callScript(context);
  endScriptCall(context);
}

// The hosted player's empire: a remote player (looked up by id, as the
// row holds a copy of its record) is given it; the local player keeps it
// as its own; a player who has left gets nothing.
void assignRowPlayer(const NetPlayer& rowPlayer, empire* emp) {
  if (networkManager == nullptr)
    return;
  NetPlayer* remote = nullptr;
  {
    // The lock covers only the search of the player table.
    std::lock_guard<std::mutex> guard(networkManager->playersLock);
    for (auto& entry : networkManager->players)
      if (entry.second.id == rowPlayer.id) {
        remote = &entry.second;
        break;
      }
  }
  if (remote != nullptr)
    assignPlayerEmpire(*networkManager, *remote, emp);
  else if (networkManager->localPlayer.id == rowPlayer.id)
    networkManager->localPlayer.emp = emp;
}

}  // namespace

void applySetupToNewGame(GameSetupScreen& screen) {
  // 1.
  const GameStartHooks hooks = gameStartHooks();
  // 2.
  const bool hostileStart = getGameSetting(kHostileStartSetting, 0.0f) > kHostileStartThreshold;

  // 3.
  std::vector<empire*> created;
  for (size_t i = 0; i < screen.records.size(); ++i) {
    const EmpireSetup& record = *screen.records[i];
    empire* emp = new empire();
    // Each empire takes its own bit and its setup before its research web and subsystems are set
    // up, and it is registered only then.
    takeNextOwnBit(emp);
    applyEmpireSetup(record, *emp);
    if (emp->researchWeb != nullptr)
      emp->researchWeb->initialise(emp);
    emp->updateSubSystems();
    registerEmpire(emp);
    created.push_back(emp);

    // Only a hosting screen hands empires to players; on other screens networkPlayer is not used
    // here.
    if (screen.hosting && record.networkPlayer != nullptr)
      assignRowPlayer(*record.networkPlayer, emp);

    // Allies never become enemies, whether or not the team hook exists.
    for (size_t j = 0; j < i; ++j) {
      const EmpireSetup& earlier = *screen.records[j];
      if (earlier.team == record.team) {
        if (hooks.team >= 0)
          callGameStartHook(hooks.team, emp, created[j], &record.team);
      } else if (hostileStart && hooks.hostilities >= 0) {
        callGameStartHook(hooks.hostilities, emp, created[j], nullptr);
      }
    }
  }
  // 4. The empires stay registered.
}
