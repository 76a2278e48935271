// The race window: from an empire row's customise button, edits the row's
// race profile (empire name, race name, description, history, colour, ship
// set) and its traits, one TraitPanel per trait of the trait registry,
// grouped by category. Choosing traits spends race points; conflicts and a
// negative balance make the choice invalid, and accept is enabled only for
// a valid choice. One window per setup screen, made on first use.
//
// The category list's first entry is the profile page; entry k > 0 shows
// the panels of the k-th category of the registry as the last rebuild found
// it. Accept copies the profile and the chosen traits into the record (under
// setupScreenMutex, which guards the records), has the record's row show
// them and, on a client's screen, tells the host (message 141, sub-kind 4,
// and sub-kind 2 when the ship set changed). The ship set is taken only when
// the screen still lists it (a mod change rescans the list after the window
// rebuilt):
//
//   sub-kind 4: wstr name, wstr race name, wstr race description,
//               wstr race history (each at most 255 characters), u32 colour,
//               u16 trait count, that many wstr trait names
//   sub-kind 2: wstr ship set
//
// The window's own close button hides it without touching the record.
//
// Main thread only.
#pragma once

#include <irrString.h>
#include <rect.h>

#include <cstdint>
#include <vector>

class GameSetupScreen;
struct EmpireSetup;
class TraitPanel;
namespace irr::gui {
class CGUIPanel;
class IGUIButton;
class IGUICheckBox;
class IGUIEditBox;
class IGUIElement;
class IGUIEnvironment;
class IGUIImage;
class IGUIListBox;
class IGUIStaticText;
class IGUIWindow;
}  // namespace irr::gui
namespace irr {
struct SEvent;
}

// The points a race has to spend before any trait is chosen.
constexpr int32_t kRaceStartingPoints = 10;

// The texts that the window and its panels put around points, names and
// conflicts. Empty unless someone sets them.
struct RaceWindowTexts {
  irr::core::stringw pointSuffix;      // after a count of one point
  irr::core::stringw pointsSuffix;     // after any other count
  irr::core::stringw chosenSuffix;     // after a chosen trait's title
  irr::core::stringw conflictPrefix;   // before the name of the trait a panel conflicts with
  irr::core::stringw conflictSuffix;   // after it
  irr::core::stringw flavorPrefix;     // before a trait's flavour text
  irr::core::stringw conflictsPrefix;  // before the list of the traits a trait conflicts with
};

class RaceWindow {
 public:
  static constexpr irr::u32 kNegativeColor = 0xFFFF0000u;
  static constexpr irr::u32 kZeroColor = 0xFFFFFFFFu;
  static constexpr irr::u32 kPositiveColor = 0xFF00FF00u;
  // Trait panel heights with and without the details.
  static constexpr irr::s32 kDetailedPanelHeight = 120;
  static constexpr irr::s32 kCompactPanelHeight = 34;

  // Builds the window, hidden, in the screen's GUI environment (the
  // engine's when the screen has none).
  explicit RaceWindow(GameSetupScreen& screen);
  ~RaceWindow();
  RaceWindow(const RaceWindow&) = delete;
  RaceWindow& operator=(const RaceWindow&) = delete;

  // Shows the window for `record` (remembered, not owned) and rebuilds.
  void open(EmpireSetup& record);
  // Recreates the categories and trait panels from the registry.
  void rebuild();
  // Shows the panels of the selected category, or the profile page.
  void showCategory();
  // Recomputes points, conflicts, requirements and validity.
  void validate();
  // Forgets the record (its row is going); the window hides.
  void forget(const EmpireSetup* record);
  // Copies the edited profile and traits into the record, has its row show
  // them, sends them on a client's screen and hides the window. Nothing
  // while the choice is invalid or no record is open.
  void accept();

  bool isOpen() const;
  bool isValid() const { return valid_; }
  int64_t points() const { return points_; }
  EmpireSetup* record() const { return record_; }
  const std::vector<TraitPanel*>& panels() const { return panels_; }
  // The colour the colour button shows and accept gives the record.
  uint32_t color() const { return color_; }
  void setColor(uint32_t color) { color_ = color; }

  int32_t startingPoints = kRaceStartingPoints;
  RaceWindowTexts texts;

  irr::gui::IGUIWindow* window() const { return window_; }
  irr::gui::IGUIListBox* categoryList() const { return categoryList_; }
  irr::gui::CGUIPanel* traitPanel() const { return traitPanel_; }
  irr::gui::IGUIImage* headerImage() const { return header_; }
  irr::gui::IGUIEditBox* nameBox() const { return nameBox_; }
  irr::gui::IGUIEditBox* raceNameBox() const { return raceNameBox_; }
  irr::gui::IGUIEditBox* descriptionBox() const { return descriptionBox_; }
  irr::gui::IGUIEditBox* historyBox() const { return historyBox_; }
  irr::gui::IGUIButton* colorButton() const { return colorButton_; }
  irr::gui::IGUIListBox* shipSetList() const { return shipSetList_; }
  irr::gui::IGUICheckBox* detailsBox() const { return detailsBox_; }
  irr::gui::IGUIListBox* chosenList() const { return chosenList_; }
  irr::gui::IGUIStaticText* pointsText() const { return pointsText_; }
  irr::gui::IGUIStaticText* warning() const { return warning_; }
  irr::gui::IGUIButton* acceptButton() const { return acceptButton_; }

 private:
  class Body;
  friend class Body;

  // A GUI event from an element of the window; false when not used.
  bool onGuiEvent(const irr::SEvent& event);
  void removePanels();
  void fillShipSets();
  void sendRace(const EmpireSetup& record, bool shipSetChanged);
  // Every profile control and its label.
  std::vector<irr::gui::IGUIElement*> profileElements() const;

  GameSetupScreen& screen_;
  irr::gui::IGUIEnvironment* environment_ = nullptr;
  EmpireSetup* record_ = nullptr;
  uint32_t color_ = 0xFFFFFFFFu;
  int64_t points_ = 0;
  bool valid_ = true;
  // The categories the list shows after the profile page, by name.
  std::vector<irr::core::stringw> categories_;
  std::vector<TraitPanel*> panels_;  // each held

  // Each held.
  irr::gui::IGUIWindow* window_ = nullptr;
  Body* body_ = nullptr;
  irr::gui::IGUIListBox* categoryList_ = nullptr;
  irr::gui::CGUIPanel* traitPanel_ = nullptr;
  irr::gui::IGUIImage* header_ = nullptr;
  irr::gui::IGUIEditBox* nameBox_ = nullptr;
  irr::gui::IGUIEditBox* raceNameBox_ = nullptr;
  irr::gui::IGUIEditBox* descriptionBox_ = nullptr;
  irr::gui::IGUIEditBox* historyBox_ = nullptr;
  irr::gui::IGUIButton* colorButton_ = nullptr;
  irr::gui::IGUIListBox* shipSetList_ = nullptr;
  std::vector<irr::gui::IGUIStaticText*> labels_;
  irr::gui::IGUICheckBox* detailsBox_ = nullptr;
  irr::gui::IGUIListBox* chosenList_ = nullptr;
  irr::gui::IGUIStaticText* pointsText_ = nullptr;
  irr::gui::IGUIStaticText* warning_ = nullptr;
  irr::gui::IGUIButton* acceptButton_ = nullptr;
};
