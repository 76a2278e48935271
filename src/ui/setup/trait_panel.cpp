/*
 * Builds and runs one trait's panel in the race window. The constructor creates the title button,
 * check box, rich title, detail texts and cost label as children, holding each so the destructor
 * can release them. place switches the panel between compact and expanded, refreshTitle derives
 * the title text and button sprites from the checked and conflicted state, and drawState picks the
 * background that the global painter draws. A click on the panel other than on the box toggles the
 * box and asks the window to validate, and each event is then passed to the parent. detach clears
 * the window and trait pointers, after which refreshTitle does nothing and events are only
 * forwarded.
 */
#include "ui/setup/trait_panel.h"

#include <irrlicht.h>

#include <cstdint>
#include <string>

#include "app/base/engine.h"
#include "empire/traits.h"
#include "gui/extended_text.h"
#include "ui/setup/held_elements.h"
#include "ui/setup/race_window.h"

using irr::core::recti;
using irr::core::stringw;
using irr::gui::IGUIElement;

// Stays null unless a skin installs a painter, and draw then skips the background.
TraitPanelPainter* traitPanelPainter = nullptr;

namespace {

using heldelements::dropHeld;
using heldelements::hold;
using heldelements::show;

// The title button's sprites (up, down, hovered) for each look.
constexpr std::array<irr::s32, 3> kPlainSprites{4, 4, 5};
constexpr std::array<irr::s32, 3> kChosenSprites{0, 0, 1};
constexpr std::array<irr::s32, 3> kConflictSprites{2, 2, 3};

irr::gui::IGUIStaticText* addText(irr::gui::IGUIEnvironment* gui, const stringw& text, const recti& area,
                                  IGUIElement* parent) {
  // The text has no border and no background, wraps words, and is held so that the destructor can
  // drop it.
  return hold(gui->addStaticText(text.c_str(), area, false, true, parent, -1, false));
}

// "<cost>" with "+" before a cost that gives points, then the point suffix.
stringw costLabel(int32_t cost, const RaceWindowTexts& texts) {
  // Widens to 64 bits before negating, so INT32_MIN gives 2147483648 instead of overflowing. For
  // example, a cost of -3 gives "+3" with the plural suffix, and a cost of 1 gives "1" with the
  // singular one.
  const int64_t magnitude = cost < 0 ? -static_cast<int64_t>(cost) : cost;
  stringw label(cost < 0 ? L"+" : L"");
  label += stringw(std::to_wstring(magnitude).c_str());
  label += magnitude == 1 ? texts.pointSuffix : texts.pointsSuffix;
  return label;
}

// A positive cost (points spent) uses kCostColor, zero uses kFreeColor, and a negative cost
// (points gained) uses kGainColor.
irr::u32 costColor(int32_t cost) {
  if (cost > 0)
    return TraitPanel::kCostColor;
  return cost == 0 ? TraitPanel::kFreeColor : TraitPanel::kGainColor;
}

// The display names of the registered traits `trait` conflicts with, after
// the prefix; empty when it names none that the registry knows.
stringw conflictsText(const ITrait& trait, const RaceWindowTexts& texts) {
  stringw names;
  // Ids that the registry does not find are skipped before any separator is added, so conflicts
  // {a, unknown, b} give "A, B" with no stray comma.
  for (const stringw& id : trait.conflicts) {
    const ITrait* other = findTrait(id);
    if (other == nullptr)
      continue;
    if (!names.empty())
      names += L", ";
    names += other->name;
  }
  return names.empty() ? names : texts.conflictsPrefix + names;
}

}  // namespace

TraitPanel::TraitPanel(RaceWindow& window, ITrait& trait, IGUIElement* parent, irr::s32 id)
    : IGUIElement(irr::gui::EGUIET_ELEMENT, engine.gui, parent, id, recti(0, 0, kWidth, kHeight)),
      window_(&window),
      trait_(&trait) {
  irr::gui::IGUIEnvironment* gui = Environment;
  // Without an environment no children are made and every child pointer stays null, which each
  // method below checks.
  if (gui == nullptr)
    return;
  const irr::s32 w = kWidth;
  const RaceWindowTexts& texts = window.texts;

  titleButton_ = hold(gui->addButton(recti(0, 0, w, 31), this, id));
  if (titleButton_ != nullptr) {
    titleButton_->setSpriteBank(gui->getSpriteBank("Race_Name"));
    titleButton_->setDrawBorder(false);
    titleButton_->setScaleImage(true);
    titleButton_->setUseAlphaChannel(true);
  }
  checkBox_ = hold(gui->addCheckBox(false, recti(6, 7, 23, 24), this, id));
  title_ = hold(addExtendedText(gui, recti(28, 8, w - 138, 20), this, -1));
  description_ = addText(gui, trait.desc, recti(8, 38, w - 30, 72), this);
  flavor_ = addText(gui, texts.flavorPrefix + trait.flavor, recti(8, 77, w - 30, 94), this);
  if (flavor_ != nullptr)
    flavor_->setOverrideColor(irr::video::SColor(kFlavorColor));
  conflicts_ = addText(gui, conflictsText(trait, texts), recti(8, 94, w - 30, 111), this);
  if (titleButton_ != nullptr) {
    // The cost label is a child of the title button, not of the panel, so clicks on it count as
    // the button's through isTitleButtonOrChild.
    cost_ = addText(gui, costLabel(trait.cost, texts), recti(0, 0, w, 31), titleButton_);
    if (cost_ != nullptr) {
      cost_->setWordWrap(false);
      cost_->setTextAlignment(irr::gui::EGUIA_CENTER, irr::gui::EGUIA_CENTER);
      cost_->setOverrideColor(irr::video::SColor(costColor(trait.cost)));
      if (gui->getSkin() != nullptr)
        cost_->setOverrideFont(gui->getSkin()->getFont());
    }
  }
  // Runs last so that the title text and sprites are set once all children exist. The box starts
  // unchecked.
  refreshTitle();
}

TraitPanel::~TraitPanel() {
  dropHeld(titleButton_);
  dropHeld(checkBox_);
  dropHeld(title_);
  dropHeld(description_);
  dropHeld(flavor_);
  dropHeld(conflicts_);
  dropHeld(cost_);
}

void TraitPanel::detach() {
  window_ = nullptr;
  trait_ = nullptr;
  conflictingTrait = nullptr;
}

void TraitPanel::place(const recti& rectangle) {
  // For example, the full 120-high rectangle expands the panel, while a rectangle 60 or less high
  // keeps it compact.
  expanded_ = rectangle.getHeight() > kCompactHeight;
  show(description_, expanded_);
  show(flavor_, expanded_);
  show(conflicts_, expanded_);
  if (titleButton_ != nullptr)
    titleButton_->setToolTipText(expanded_ || trait_ == nullptr ? L"" : trait_->desc.c_str());
  setRelativePosition(rectangle);
}

void TraitPanel::setChecked(bool checked) {
  if (checkBox_ != nullptr)
    checkBox_->setChecked(checked);
  refreshTitle();
}

bool TraitPanel::isChecked() const { return checkBox_ != nullptr && checkBox_->isChecked(); }

void TraitPanel::refreshTitle() {
  if (trait_ == nullptr)
    return;
  static const RaceWindowTexts noTexts;
  // The defaults are used only when window_ is null while trait_ is still set.
  const RaceWindowTexts& texts = window_ != nullptr ? window_->texts : noTexts;
  const bool checked = isChecked();
  stringw text = stringw(L"#font:title#") + trait_->name + L"#font#";
  if (!conflicted) {
    sprites_ = checked ? kChosenSprites : kPlainSprites;
    if (checked)
      text += texts.chosenSuffix;
  } else {
    sprites_ = kConflictSprites;
    // A conflict with no known partner changes only the sprites: the chosen suffix and the
    // conflict note are both left out.
    if (conflictingTrait != nullptr) {
      if (checked)
        text += texts.chosenSuffix;
      text += texts.conflictPrefix;
      text += conflictingTrait->name;
      text += texts.conflictSuffix;
    }
  }
  if (titleButton_ != nullptr) {
    titleButton_->setSprite(irr::gui::EGBS_BUTTON_UP, sprites_[0]);
    titleButton_->setSprite(irr::gui::EGBS_BUTTON_DOWN, sprites_[1]);
    titleButton_->setSprite(irr::gui::EGBS_BUTTON_MOUSE_OVER, sprites_[2]);
  }
  if (title_ != nullptr)
    title_->setText(text.c_str());
}

TraitPanelState TraitPanel::drawState() const {
  // Blocked takes precedence over chosen, so a checked panel whose requirements are unmet still
  // draws blocked.
  if (conflicted || !requirementsMet)
    return kTraitBlocked;
  return isChecked() ? kTraitChosen : kTraitPlain;
}

bool TraitPanel::isTitleButtonOrChild(const IGUIElement* element) const {
  // Walks up through the parents, so any descendant of the button counts as well. A null element
  // gives false.
  for (const IGUIElement* at = element; at != nullptr; at = at->getParent())
    if (at == titleButton_)
      return true;
  return false;
}

void TraitPanel::toggle() {
  if (checkBox_ != nullptr)
    checkBox_->setChecked(!checkBox_->isChecked());
  refreshTitle();
  // The window may rebuild while validating; this panel stays until the
  // event has been handled.
  if (window_ != nullptr)
    window_->validate();
}

bool TraitPanel::OnEvent(const irr::SEvent& event) {
  if (event.EventType == irr::EET_GUI_EVENT && window_ != nullptr) {
    const IGUIElement* caller = event.GUIEvent.Caller;
    // The grab keeps the panel alive through toggle, since validate may rebuild the window and
    // drop the panel. It is released only after forwarding.
    grab();
    switch (event.GUIEvent.EventType) {
      case irr::gui::EGET_ELEMENT_FOCUSED:
        // Focusing a child other than the box or the title button, such as a text, toggles the
        // box. Title button clicks arrive as EGET_BUTTON_CLICKED instead.
        if (caller != checkBox_ && !isTitleButtonOrChild(caller))
          toggle();
        break;
      case irr::gui::EGET_BUTTON_CLICKED:
        if (caller != checkBox_)
          toggle();
        break;
      case irr::gui::EGET_CHECKBOX_CHANGED:
        // The box has already flipped itself, so only validation runs here and the title is not
        // refreshed.
        if (window_ != nullptr)
          window_->validate();
        break;
      default:
        break;
    }
    // Each event goes on to the parent whether or not it toggled, and the parent's answer is
    // returned.
    const bool used = Parent != nullptr && Parent->OnEvent(event);
    drop();
    return used;
  }
  return Parent != nullptr && Parent->OnEvent(event);
}

void TraitPanel::draw() {
  if (!IsVisible)
    return;
  if (drawBackground && traitPanelPainter != nullptr)
    traitPanelPainter->drawTraitPanel(drawState(), AbsoluteRect, AbsoluteClippingRect);
  // Children are drawn only with NoClip set or when the clipping rectangle has area, so a panel
  // clipped to nothing draws just its background.
  const bool clipEmpty = !AbsoluteClippingRect.isValid() || AbsoluteClippingRect.getArea() == 0;
  if (NoClip || !clipEmpty)
    IGUIElement::draw();
}
