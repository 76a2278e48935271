/*
 * Edits one setup row's empire record in a window: its names, description, history, colour, ship
 * set and traits. open copies the record into the profile boxes and calls rebuild. rebuild makes
 * one TraitPanel per trait still held by the trait registry, then lays out the selected category,
 * validates and fills the ship-set list. validate totals the points, marks conflicts and unmet
 * requirements, and enables Accept only for a valid choice. accept writes the edits back under
 * setupScreenMutex(), refreshes the matching row and, on a client, sends the change to the host.
 * The Body element sees every GUI event of the window first and routes it to onGuiEvent.
 */
#include "ui/setup/race_window.h"

#include <irrlicht.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "app/base/engine.h"
#include "core/locale.h"
#include "core/net_encoders.h"
#include "core/threads.h"
#include "empire/traits.h"
#include "gfx/gfx_resources.h"
#include "gui/gui_panel.h"
#include "net/network_manager.h"
#include "net/setup_screen_link.h"
#include "platform/bit_stream.h"
#include "ui/setup/empire_rows.h"
#include "ui/setup/game_setup_screen.h"
#include "ui/setup/held_elements.h"
#include "ui/setup/settings_widgets.h"
#include "ui/setup/trait_panel.h"

using irr::core::position2di;
using irr::core::recti;
using irr::core::stringw;
using irr::gui::IGUIElement;

namespace {

using heldelements::dropHeld;
using heldelements::hold;
using heldelements::show;

// Message 141's sub-kinds that the window sends.
constexpr uint8_t kSetupChangeShipSet = 2;
constexpr uint8_t kSetupChangeRace = 4;
// The most trait names one message carries (the count is 16 bits).
constexpr size_t kMaxSentTraits = 0xFFFF;

// The window and its parts; the body fills the window's client area and
// holds everything else (coordinates below are the body's).
constexpr irr::s32 kWindowWidth = 800;
// The constructor centres a window of this size on the GUI root.
constexpr irr::s32 kWindowHeight = 540;
const recti kHeaderArea(8, 4, 588, 64);
const recti kTraitPanelArea(8, 70, 592, 480);
const recti kCategoryArea(600, 4, 788, 250);
const recti kChosenArea(600, 258, 788, 420);
const recti kPointsArea(600, 428, 788, 446);
const recti kWarningArea(600, 450, 788, 480);
const recti kAcceptArea(600, 484, 788, 510);
const recti kDetailsArea(8, 486, 300, 506);
// The panels' column inside the trait panel.
constexpr irr::s32 kPanelLeft = 2;
constexpr irr::s32 kPanelRight = 566;
constexpr irr::s32 kFirstPanelTop = 2;

// A null element reads as an empty string, so accept would store an empty field for a box that was
// never made.
stringw textOf(const IGUIElement* element) { return element != nullptr ? stringw(element->getText()) : stringw(); }

// The texture registered under `name`, else the registry's default.
irr::video::ITexture* registeredTexture(const wchar_t* name) {
  // find gives a negative index for a name that is not registered; the cast to an index happens
  // only after that check.
  const irr::s32 at = NamedVar<irr::video::ITexture*>::find(gfxResources.textures, stringw(name));
  return at >= 0 ? gfxResources.textures[static_cast<irr::u32>(at)].value : gfxResources.errorTexture;
}

}  // namespace

// Receives the events of every element of the window before the window
// itself does, and draws the colour button's colour.
class RaceWindow::Body : public IGUIElement {
 public:
  // The destructor sets owner_ to null before dropping the body, so later events skip the window
  // and go straight to the base handler.
  Body(RaceWindow* owner, irr::gui::IGUIEnvironment* gui, IGUIElement* parent, const recti& area)
      : IGUIElement(irr::gui::EGUIET_ELEMENT, gui, parent, -1, area), owner_(owner) {}

  bool OnEvent(const irr::SEvent& event) override {
    if (owner_ != nullptr && event.EventType == irr::EET_GUI_EVENT) {
      // The extra reference keeps the body alive through the owner's handler and the base
      // dispatch. The handler's result is ignored, and the base result, which passes the event on
      // to the parents, is what is returned.
      grab();
      owner_->onGuiEvent(event);
      const bool used = IGUIElement::OnEvent(event);
      drop();
      return used;
    }
    return IGUIElement::OnEvent(event);
  }

  void draw() override {
    if (!IsVisible)
      return;
    IGUIElement::draw();
    if (owner_ == nullptr || owner_->colorButton_ == nullptr || !owner_->colorButton_->isVisible() ||
        engine.driver == nullptr)
      return;
    // The swatch is the colour button's rectangle inset by 4 pixels on each side, so the 100x22
    // button gets a 92x14 colour area, clipped to the body.
    recti swatch = owner_->colorButton_->getAbsolutePosition();
    swatch.UpperLeftCorner += position2di(4, 4);
    swatch.LowerRightCorner -= position2di(4, 4);
    engine.driver->draw2DRectangle(irr::video::SColor(owner_->color_), swatch, &AbsoluteClippingRect);
  }

  RaceWindow* owner_;
};

RaceWindow::RaceWindow(GameSetupScreen& screen)
    : screen_(screen), environment_(screen.environment != nullptr ? screen.environment : engine.gui) {
  irr::gui::IGUIEnvironment* gui = environment_;
  if (gui == nullptr)
    return;
  // All interactive elements share one id. onGuiEvent tells them apart by comparing the caller's
  // pointer.
  const irr::s32 id = takeSetupElementId();

  const recti rootArea = gui->getRootGUIElement()->getAbsolutePosition();
  // Centred, but never above or left of the screen's corner.
  const position2di corner(std::max(rootArea.getCenter().X - kWindowWidth / 2, 0),
                           std::max(rootArea.getCenter().Y - kWindowHeight / 2, 0));
  // The held reference keeps the window alive after its close button takes it out of the GUI; open
  // puts it back under the root.
  window_ = hold(gui->addWindow(recti(corner, irr::core::dimension2di(kWindowWidth, kWindowHeight)), false, L""));
  if (window_ == nullptr)
    return;
  // The body and the trait panel are made with new, and the destructor drops the one reference
  // each starts with.
  body_ = new Body(this, gui, window_, window_->getClientRect());
  IGUIElement* body = body_;

  header_ = hold(gui->addImage(kHeaderArea, body, -1));
  if (header_ != nullptr)
    header_->setScaleImage(true);
  traitPanel_ =
      new irr::gui::CGUIPanel(gui, body, id, kTraitPanelArea, false, irr::gui::SBM_Auto, irr::gui::SBM_Invisible);

  // The profile page, over the trait panel's place (which then shows no
  // trait).
  auto label = [&](const wchar_t* key, const recti& area) {
    // The labels are kept so that profileElements can hide them while a trait category is shown.
    labels_.push_back(hold(gui->addStaticText(getLocalizedText(key), area, false, false, body, -1, false)));
  };
  auto textBox = [&](const recti& area, bool lines) {
    irr::gui::IGUIEditBox* box = hold(gui->addEditBox(L"", area, true, body, id));
    if (box != nullptr) {
      // What is typed is what a client can send.
      box->setMax(kMaxNetStringLength);
      if (lines) {
        box->setMultiLine(true);
        box->setWordWrap(true);
        box->setTextAlignment(irr::gui::EGUIA_UPPERLEFT, irr::gui::EGUIA_UPPERLEFT);
      }
    }
    return box;
  };
  label(L"#RW_EmpireName", recti(8, 76, 140, 94));
  nameBox_ = textBox(recti(144, 72, 400, 94), false);
  label(L"#RW_RaceName", recti(8, 104, 140, 122));
  raceNameBox_ = textBox(recti(144, 100, 400, 122), false);
  label(L"#RW_Description", recti(8, 132, 400, 150));
  descriptionBox_ = textBox(recti(8, 152, 400, 300), true);
  label(L"#RW_History", recti(8, 308, 584, 326));
  historyBox_ = textBox(recti(8, 328, 584, 478), true);
  label(L"#RW_Color", recti(408, 76, 480, 94));
  colorButton_ = hold(gui->addButton(recti(484, 72, 584, 94), body, id));
  label(L"#RW_ShipSet", recti(408, 104, 584, 122));
  shipSetList_ = hold(gui->addListBox(recti(408, 126, 584, 300), body, id, true));

  categoryList_ = hold(gui->addListBox(kCategoryArea, body, id, true));
  chosenList_ = hold(gui->addListBox(kChosenArea, body, -1, true));
  pointsText_ = hold(gui->addStaticText(L"", kPointsArea, false, false, body, -1, false));
  if (pointsText_ != nullptr)
    pointsText_->setTextAlignment(irr::gui::EGUIA_CENTER, irr::gui::EGUIA_CENTER);
  warning_ = hold(gui->addStaticText(getLocalizedText(L"#RW_Invalid"), kWarningArea, false, true, body, -1, false));
  acceptButton_ = hold(gui->addButton(kAcceptArea, body, id, getLocalizedText(L"#RW_Accept")));
  detailsBox_ = hold(gui->addCheckBox(true, kDetailsArea, body, id, getLocalizedText(L"#RW_Details")));

  // The window starts hidden; only open shows it.
  window_->setVisible(false);
}

RaceWindow::~RaceWindow() {
  // Panels go first, while the window they live in still exists. The body's owner is then cleared
  // so no event reaches a half-destroyed window.
  removePanels();
  if (body_ != nullptr) {
    body_->owner_ = nullptr;
    body_->drop();
  }
  // The close button may already have detached the window, so it is removed only while it still
  // has a parent.
  if (window_ != nullptr && window_->getParent() != nullptr)
    window_->remove();
  if (traitPanel_ != nullptr)
    traitPanel_->drop();
  for (irr::gui::IGUIStaticText*& label : labels_)
    dropHeld(label);
  dropHeld(header_);
  dropHeld(nameBox_);
  dropHeld(raceNameBox_);
  dropHeld(descriptionBox_);
  dropHeld(historyBox_);
  dropHeld(colorButton_);
  dropHeld(shipSetList_);
  dropHeld(categoryList_);
  dropHeld(chosenList_);
  dropHeld(pointsText_);
  dropHeld(warning_);
  dropHeld(acceptButton_);
  dropHeld(detailsBox_);
  dropHeld(window_);
}

bool RaceWindow::isOpen() const {
  // A window closed by its close button has no parent but can still count as visible, hence the
  // parent test.
  return window_ != nullptr && window_->isVisible() && window_->getParent() != nullptr;
}

// record_ must be set before rebuild, which reads it to check the record's traits and pick its
// ship set.
void RaceWindow::open(EmpireSetup& record) {
  if (window_ == nullptr)
    return;
  // The window's own close button takes it out of the GUI.
  if (window_->getParent() == nullptr)
    environment_->getRootGUIElement()->addChild(window_);
  window_->setVisible(true);
  window_->getParent()->bringToFront(window_);
  raceNameBox_->setText(record.raceName.c_str());
  descriptionBox_->setText(record.raceDescription.c_str());
  historyBox_->setText(record.raceHistory.c_str());
  nameBox_->setText(record.name.c_str());
  color_ = record.color;
  record_ = &record;
  rebuild();
  traitPanel_->updateScrollBars();
}

// Only the record now shown is forgotten. Hiding the window and clearing record_ make accept
// return without writing to it.
void RaceWindow::forget(const EmpireSetup* record) {
  if (record == nullptr || record != record_)
    return;
  record_ = nullptr;
  if (window_ != nullptr)
    window_->setVisible(false);
}

void RaceWindow::removePanels() {
  // Each panel is detached, taken out of the GUI and its creation reference dropped; the list is
  // then emptied so validate and showCategory see no stale panels.
  for (TraitPanel* panel : panels_) {
    panel->detach();
    panel->remove();
    panel->drop();
  }
  panels_.clear();
}

void RaceWindow::rebuild() {
  if (window_ == nullptr)
    return;
  removePanels();

  // The category shown before is looked for by name: the registry may have
  // been reloaded since the list was made.
  const irr::s32 selected = categoryList_->getSelected();
  stringw remembered;
  bool rememberedOne = false;
  if (selected >= 1 && static_cast<size_t>(selected) <= categories_.size()) {
    remembered = categories_[static_cast<size_t>(selected) - 1];
    rememberedOne = true;
  }

  categoryList_->clear();
  categories_.clear();
  categoryList_->addItem(getLocalizedText(L"#RW_Profile"));
  // When the remembered category no longer exists, chosen stays 0 and the profile page is shown.
  irr::s32 chosen = 0;
  for (const TraitCategory* category : traitCategories()) {
    if (category == nullptr)
      continue;
    categories_.push_back(category->id);
    categoryList_->addItem(category->name.c_str());
    if (rememberedOne && chosen == 0 && category->id == remembered)
      chosen = static_cast<irr::s32>(categories_.size());
  }

  for (const TraitCategory* category : traitCategories()) {
    if (category == nullptr)
      continue;
    for (ITrait* trait : category->traits) {
      // A trait that a later one of the same name replaced is no longer the
      // registry's: its choice could not be applied.
      if (trait == nullptr || findTrait(trait->id) != trait)
        continue;
      auto* panel = new TraitPanel(*this, *trait, traitPanel_, takeSetupElementId());
      // The panel starts checked when the record already has a trait of that id.
      panel->setChecked(record_ != nullptr && record_->traits.count(trait->id) != 0);
      panels_.push_back(panel);
    }
  }

  // The selection is set before showCategory reads it. validate needs the finished panel list, and
  // fillShipSets depends on record_ only.
  categoryList_->setSelected(chosen);
  showCategory();
  validate();
  fillShipSets();
}

void RaceWindow::fillShipSets() {
  shipSetList_->clear();
  // With no match the first ship set is selected; an empty list selects nothing (-1).
  irr::s32 selected = 0;
  for (const stringw& name : screen_.shipSetNames) {
    const irr::u32 index = shipSetList_->addItem(name.c_str());
    if (record_ != nullptr && selected == 0 && name == record_->shipSet)
      selected = static_cast<irr::s32>(index);
  }
  shipSetList_->setSelected(shipSetList_->getItemCount() > 0 ? selected : -1);
}

std::vector<IGUIElement*> RaceWindow::profileElements() const {
  std::vector<IGUIElement*> elements{nameBox_, raceNameBox_, descriptionBox_, historyBox_, colorButton_, shipSetList_};
  elements.insert(elements.end(), labels_.begin(), labels_.end());
  return elements;
}

void RaceWindow::showCategory() {
  if (window_ == nullptr)
    return;
  // Nothing selected: the profile page.
  const irr::s32 selected = std::max(categoryList_->getSelected(), 0);
  if (static_cast<size_t>(selected) > categories_.size())
    return;
  const stringw* category = selected == 0 ? nullptr : &categories_[static_cast<size_t>(selected) - 1];
  // Shown panels are stacked from kFirstPanelTop, each one panel height below the one before: with
  // height h the second sits at 2+h. A panel belongs to a category by its trait's tag, not by the
  // category's trait list.
  const irr::s32 height = detailsBox_->isChecked() ? kDetailedPanelHeight : kCompactPanelHeight;
  irr::s32 top = kFirstPanelTop;
  for (TraitPanel* panel : panels_) {
    const bool shown = category != nullptr && panel->trait() != nullptr && panel->trait()->hasTag(*category);
    panel->setVisible(shown);
    if (!shown)
      continue;
    panel->place(recti(kPanelLeft, top, kPanelRight, top + height));
    top += height;
  }
  for (IGUIElement* element : profileElements())
    show(element, selected == 0);
  header_->setImage(registeredTexture(selected == 0 ? L"Race_Profile" : L"Race_Traits"));
  traitPanel_->updateScrollBars();
}

void RaceWindow::validate() {
  // Points start at startingPoints and lose each checked trait's cost. A conflict in either
  // direction makes the pair invalid only when both are checked, but any panel that conflicts with
  // a checked trait is marked, checked or not.
  int64_t points = startingPoints;
  bool valid = true;
  for (TraitPanel* panel : panels_) {
    panel->conflicted = false;
    panel->conflictingTrait = nullptr;
    panel->requirementsMet = true;
  }

  std::set<stringw> chosen;
  for (TraitPanel* chosenPanel : panels_) {
    const ITrait* trait = chosenPanel->trait();
    if (trait == nullptr || !chosenPanel->isChecked())
      continue;
    points -= trait->cost;
    chosen.insert(trait->id);
    for (TraitPanel* other : panels_) {
      const ITrait* otherTrait = other->trait();
      if (otherTrait == nullptr || !(otherTrait->conflictsWith(trait) || trait->conflictsWith(otherTrait)))
        continue;
      if (other->isChecked()) {
        chosenPanel->conflicted = true;
        chosenPanel->conflictingTrait = otherTrait;
        valid = false;
      }
      other->conflicted = true;
      other->conflictingTrait = trait;
    }
  }

  for (TraitPanel* panel : panels_) {
    if (panel->trait() == nullptr)
      continue;
    // A panel whose required trait ids are not all checked is marked, checked or not; this marking
    // does not affect valid.
    for (const stringw& required : panel->trait()->requirements)
      if (chosen.count(required) == 0)
        panel->requirementsMet = false;
  }
  for (TraitPanel* panel : panels_)
    panel->refreshTitle();

  irr::u32 color = kPositiveColor;
  // Starting at 5 with checked costs 3 and 4 gives -2: negative colour and an invalid choice.
  // Exactly 0 gets the zero colour and stays valid.
  if (points < 0) {
    color = kNegativeColor;
    valid = false;
  } else if (points == 0) {
    color = kZeroColor;
  }
  valid_ = valid;
  points_ = points;
  if (pointsText_ != nullptr) {
    stringw text(std::to_wstring(points).c_str());
    // The singular suffix is used for 1 and -1, the plural for any other total, 0 included.
    text += points == 1 || points == -1 ? texts.pointSuffix : texts.pointsSuffix;
    pointsText_->setText(text.c_str());
    pointsText_->setOverrideColor(irr::video::SColor(color));
  }
  show(warning_, !valid);
  if (acceptButton_ != nullptr)
    acceptButton_->setEnabled(valid);

  if (chosenList_ != nullptr) {
    chosenList_->clear();
    for (TraitPanel* panel : panels_)
      if (panel->trait() != nullptr && panel->isChecked())
        chosenList_->addItem(panel->trait()->name.c_str());
  }
}

void RaceWindow::accept() {
  if (record_ == nullptr || !valid_)
    return;
  // Traits are looked up again by id, so the record holds the registry's current definitions keyed
  // by id; an id the registry no longer knows is left out.
  std::map<stringw, ITrait*> traits;
  for (TraitPanel* panel : panels_)
    if (panel->trait() != nullptr && panel->isChecked())
      if (ITrait* definition = findTrait(panel->trait()->id))
        traits[definition->id] = definition;
  // The list was filled when the window last rebuilt; a mod change rescans
  // the screen's ship sets after that, and only those exist.
  stringw shipSet = record_->shipSet;
  // The selected entry is taken only if the screen still lists that ship set; otherwise the record
  // keeps its own.
  const irr::s32 shipSetIndex = shipSetList_->getSelected();
  if (shipSetIndex >= 0 && static_cast<irr::u32>(shipSetIndex) < shipSetList_->getItemCount()) {
    const stringw listed = shipSetList_->getListItem(static_cast<irr::u32>(shipSetIndex));
    const std::vector<stringw>& known = screen_.shipSetNames;
    if (std::find(known.begin(), known.end(), listed) != known.end())
      shipSet = listed;
  }
  const bool shipSetChanged = shipSet != record_->shipSet;

  EmpireSetup& record = *record_;
  {
    // Other threads read the records (a chat line's colour).
    const std::lock_guard<std::mutex> lock(setupScreenMutex());
    record.name = textOf(nameBox_);
    record.raceName = textOf(raceNameBox_);
    record.raceDescription = textOf(descriptionBox_);
    record.raceHistory = textOf(historyBox_);
    record.color = color_;
    record.shipSet = shipSet;
    record.traits = std::move(traits);
  }
  // rows runs parallel to records, so the row at the record's index is the one whose controls are
  // refreshed.
  for (size_t i = 0; i < screen_.records.size() && i < screen_.rows.size(); ++i)
    if (screen_.records[i].get() == &record && screen_.rows[i] != nullptr)
      screen_.rows[i]->syncControls();
  // Only a client sends, after the lock is released; a host or local screen just keeps the edited
  // record.
  if (screen_.client)
    sendRace(record, shipSetChanged);
  window_->setVisible(false);
}

void RaceWindow::sendRace(const EmpireSetup& record, bool shipSetChanged) {
  if (networkManager == nullptr)
    return;
  RakNet::BitStream own;
  // The thread's scratch stream is used when it has one, else a local stream; both messages reuse
  // the same stream after Reset.
  RakNet::BitStream* scratch = threadLocals().scratchStream;
  RakNet::BitStream& stream = scratch != nullptr ? *scratch : own;
  auto send = [&] { networkManager->send(&stream, 0, RakNet::RELIABLE_ORDERED, RakNet::UNASSIGNED_SYSTEM_ADDRESS); };

  stream.Reset();
  stream.Write(kGameSetupMessage);
  stream.Write(kSetupChangeRace);
  writeNetStringW(stream, record.name, kMaxNetStringLength);
  writeNetStringW(stream, record.raceName, kMaxNetStringLength);
  writeNetStringW(stream, record.raceDescription, kMaxNetStringLength);
  writeNetStringW(stream, record.raceHistory, kMaxNetStringLength);
  stream.Write(static_cast<uint32_t>(record.color));
  // The count is clamped to fit its 16-bit field. The map's id order decides which trait names are
  // sent when there are more.
  const size_t count = std::min(record.traits.size(), kMaxSentTraits);
  stream.Write(static_cast<uint16_t>(count));
  size_t written = 0;
  for (auto at = record.traits.begin(); at != record.traits.end() && written < count; ++at, ++written)
    writeNetStringW(stream, at->first, kMaxNetStringLength);
  send();

  // The ship-set message goes out only when the accepted ship set differs from the one the record
  // had before.
  if (!shipSetChanged)
    return;
  stream.Reset();
  stream.Write(kGameSetupMessage);
  stream.Write(kSetupChangeShipSet);
  writeNetStringW(stream, record.shipSet, kMaxNetStringLength);
  send();
}

bool RaceWindow::onGuiEvent(const irr::SEvent& event) {
  // Only the category list, the details box and Accept are handled; any other event returns false
  // and is left to the base dispatch.
  const IGUIElement* caller = event.GUIEvent.Caller;
  if (caller == nullptr)
    return false;
  switch (event.GUIEvent.EventType) {
    case irr::gui::EGET_LISTBOX_CHANGED:
    case irr::gui::EGET_LISTBOX_SELECTED_AGAIN:
      if (caller == categoryList_) {
        showCategory();
        return true;
      }
      break;
    case irr::gui::EGET_CHECKBOX_CHANGED:
      if (caller == detailsBox_) {
        showCategory();
        return true;
      }
      break;
    case irr::gui::EGET_BUTTON_CLICKED:
      if (caller == acceptButton_) {
        accept();
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}
