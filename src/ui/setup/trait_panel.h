// One trait of the race window: a title button with the trait's name and
// cost, a check box that chooses it, and (while expanded) its description,
// flavour text and the traits it conflicts with. The race window stacks the
// panels of the shown category and validates the choice whenever one of
// them is checked or unchecked.
//
// Layout (x and y relative to the panel, made 564 x 120; w is its width):
//   title button   (0, 0)-(w, 31), sprites of the "Race_Name" bank
//   check box      (6, 7)-(23, 24)
//   title          (28, 8)-(w - 138, 20), rich text
//   description    (8, 38)-(w - 30, 72)      only while expanded
//   flavour text   (8, 77)-(w - 30, 94)      only while expanded
//   conflicts      (8, 94)-(w - 30, 111)     only while expanded
//   cost           centred in the title button
//
// A panel lives until the window rebuilds; the window detaches it first, so
// that a panel the GUI environment still holds touches neither the window
// nor its trait any more. Main thread only.
#pragma once

#include <IGUIElement.h>

#include <array>

class ITrait;
class RaceWindow;
namespace irr::gui {
class CGUIExtendedText;
class IGUIButton;
class IGUICheckBox;
class IGUIStaticText;
}  // namespace irr::gui

// The states a trait panel draws its background in.
enum TraitPanelState : int {
  kTraitPlain = 0,
  kTraitChosen = 1,
  kTraitBlocked = 2,  // conflicted, or a required trait is not chosen
};

// Draws a trait panel's background for a state; installed by a skin. None
// is installed by default, and the panels then draw only their children.
class TraitPanelPainter {
 public:
  virtual ~TraitPanelPainter() = default;
  virtual void drawTraitPanel(TraitPanelState state, const irr::core::recti& area, const irr::core::recti& clip) = 0;
};
extern TraitPanelPainter* traitPanelPainter;

class TraitPanel : public irr::gui::IGUIElement {
 public:
  static constexpr irr::s32 kWidth = 564;
  static constexpr irr::s32 kHeight = 120;
  // A panel given a rectangle higher than this shows its details.
  static constexpr irr::s32 kCompactHeight = 60;
  static constexpr irr::u32 kFlavorColor = 0xFF94BBE6u;
  static constexpr irr::u32 kCostColor = 0xFFFF0000u;
  static constexpr irr::u32 kFreeColor = 0xFFFFFFFFu;
  static constexpr irr::u32 kGainColor = 0xFF1BBA00u;

  // Makes the panel (0, 0)-(564, 120) under `parent` with the children
  // above, unchecked, and refreshes its title. Neither the window nor the
  // trait is owned.
  TraitPanel(RaceWindow& window, ITrait& trait, irr::gui::IGUIElement* parent, irr::s32 id);
  ~TraitPanel() override;

  bool OnEvent(const irr::SEvent& event) override;
  void draw() override;

  // Gives the panel a new rectangle: expanded (details shown, no tooltip on
  // the title button) when it is more than kCompactHeight high; compact (the
  // description as the title button's tooltip) otherwise.
  void place(const irr::core::recti& rectangle);
  // Checks or unchecks the panel's box, then refreshes the title.
  void setChecked(bool checked);
  bool isChecked() const;
  // The title text and the title button's sprites for the panel's state.
  void refreshTitle();
  // The background state draw uses.
  TraitPanelState drawState() const;
  // Cuts the panel from its window and trait (the window is rebuilding or
  // going); the panel then ignores events and refreshes nothing.
  void detach();

  ITrait* trait() const { return trait_; }
  bool isExpanded() const { return expanded_; }

  bool conflicted = false;
  const ITrait* conflictingTrait = nullptr;  // the trait it conflicts with, when known
  bool requirementsMet = true;
  bool drawBackground = true;

  irr::gui::IGUIButton* titleButton() const { return titleButton_; }
  irr::gui::IGUICheckBox* checkBox() const { return checkBox_; }
  irr::gui::CGUIExtendedText* title() const { return title_; }
  irr::gui::IGUIStaticText* descriptionText() const { return description_; }
  irr::gui::IGUIStaticText* flavorText() const { return flavor_; }
  irr::gui::IGUIStaticText* conflictsLine() const { return conflicts_; }
  irr::gui::IGUIStaticText* costText() const { return cost_; }
  // The title button's sprites for its up, down and hovered states.
  const std::array<irr::s32, 3>& titleSprites() const { return sprites_; }

 private:
  void toggle();
  bool isTitleButtonOrChild(const irr::gui::IGUIElement* element) const;

  RaceWindow* window_;
  ITrait* trait_;
  bool expanded_ = true;
  std::array<irr::s32, 3> sprites_{};

  irr::gui::IGUIButton* titleButton_ = nullptr;
  irr::gui::IGUICheckBox* checkBox_ = nullptr;
  irr::gui::CGUIExtendedText* title_ = nullptr;
  irr::gui::IGUIStaticText* description_ = nullptr;
  irr::gui::IGUIStaticText* flavor_ = nullptr;
  irr::gui::IGUIStaticText* conflicts_ = nullptr;
  irr::gui::IGUIStaticText* cost_ = nullptr;
};
