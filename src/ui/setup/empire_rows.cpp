/*
 * Builds the rows of the game setup screen, one EmpireEntry per EmpireSetup record. Edits in a row
 * go into the record and, on a client, to the network manager as game setup messages. An
 * EmpireEntry holds a reference on each of its controls and shows only those its state allows:
 * name and team when editable; difficulty, personality and cheats for an AI; customize for a
 * non-AI record that is local or on a screen that does not host. A row never removes itself while
 * handling an event: the remove button queues its record on EmpireRowScreen, and removeQueuedRows
 * takes it out later. The last part picks unused random names and colours and copies a finished
 * record onto an empire.
 */
#include "ui/setup/empire_rows.h"

#include <irrlicht.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/base/engine.h"
#include "core/locale.h"
#include "core/net_encoders.h"
#include "core/threads.h"
#include "empire/empire.h"
#include "empire/empire_names.h"
#include "empire/traits.h"
#include "net/network_manager.h"
#include "platform/bit_stream.h"
#include "ui/setup/held_elements.h"
#include "ui/setup/settings_widgets.h"

using irr::core::position2di;
using irr::core::recti;
using irr::core::stringw;
using irr::gui::IGUIElement;

// The look that every row shares: the background and remove images, tooltips, row texts, and the
// race description and history that new records start with.
EmpireRowLook empireRowLook;

// -- EmpireSetup -------------------------------------------------------------

EmpireSetup::EmpireSetup() : raceDescription(empireRowLook.raceDescription), raceHistory(empireRowLook.raceHistory) {}

EmpireSetup::~EmpireSetup() = default;

// Gives the record a NetPlayer that it owns and points networkPlayer at it. A second call reuses
// the same player.
NetPlayer* EmpireSetup::ownNetworkPlayer() {
  if (ownedPlayer_ == nullptr)
    ownedPlayer_ = std::make_unique<NetPlayer>();
  networkPlayer = ownedPlayer_.get();
  return networkPlayer;
}

// Replaces any owned player with a copy of player, so networkPlayer points at the record's own
// object, never at the caller's.
NetPlayer* EmpireSetup::ownNetworkPlayer(const NetPlayer& player) {
  ownedPlayer_ = std::make_unique<NetPlayer>(player);
  networkPlayer = ownedPlayer_.get();
  return networkPlayer;
}

// -- EmpireColorPicker -------------------------------------------------------

EmpireColorPicker::EmpireColorPicker(irr::gui::IGUIEnvironment* environment, IGUIElement* parent, irr::s32 id,
                                     const recti& rectangle)
    : IGUIElement(irr::gui::EGUIET_ELEMENT, environment, parent, id, rectangle) {}

// Places the picker 26 pixels below the row's top-left corner in absolute screen terms, keeping
// its size, clears pickedIndex and takes the picker out of its parent. The caller adds it to a new
// parent and moves it into that parent's coordinates.
void attachColorPicker(EmpireColorPicker& picker, EmpireEntry& row) {
  picker.owner = &row;
  picker.pickedIndex = -1;
  const recti& rowArea = row.getAbsolutePosition();
  const position2di corner(rowArea.UpperLeftCorner.X, rowArea.UpperLeftCorner.Y + 26);
  const recti& own = picker.getRelativePosition();
  picker.setRelativePosition(recti(corner, own.getSize()));
  // The screen holds its own reference: taking the picker out of its parent
  // does not free it.
  if (IGUIElement* parent = picker.getParent()) {
    picker.grab();
    parent->removeChild(&picker);
    picker.drop();
  }
}

// Example: 10 colours need side 4 (9 < 10 ≤ 16), giving 4·34+8 = 144 by 4·30+8 = 128 pixels; no
// colours give side 0 and an 8 by 8 picker.
void sizeColorPicker(EmpireColorPicker& picker) {
  // The side of the smallest square grid that holds every colour.
  size_t side = 0;
  while (side * side < picker.colors.size())
    ++side;
  const recti& own = picker.getRelativePosition();
  const irr::s32 width = static_cast<irr::s32>(side * 34 + 8);
  const irr::s32 height = static_cast<irr::s32>(side * 30 + 8);
  picker.setRelativePosition(recti(own.UpperLeftCorner.X, own.UpperLeftCorner.Y, own.UpperLeftCorner.X + width,
                                   own.UpperLeftCorner.Y + height));
}

// -- EmpireRowScreen ---------------------------------------------------------

void EmpireRowScreen::queueRowRemoval(EmpireSetup* record) {
  // A null record, or one already queued, is not added again.
  if (record != nullptr && std::find(queuedRemovals_.begin(), queuedRemovals_.end(), record) == queuedRemovals_.end())
    queuedRemovals_.push_back(record);
}

void EmpireRowScreen::cancelRowRemoval(const EmpireSetup* record) {
  // Removes every queued entry for the record. detach calls this so that a row leaving the screen
  // leaves no pending removal behind.
  queuedRemovals_.erase(std::remove(queuedRemovals_.begin(), queuedRemovals_.end(), record), queuedRemovals_.end());
}

// Each record leaves the queue before its row is looked up, so the loop ends even when a record no
// longer has a row.
void EmpireRowScreen::removeQueuedRows() {
  while (!queuedRemovals_.empty()) {
    EmpireSetup* record = queuedRemovals_.front();
    queuedRemovals_.erase(queuedRemovals_.begin());
    // Only a record that still has its row is removed.
    for (size_t i = 0; i < rowCount(); ++i)
      if (rowRecord(i) == record) {
        removeRow(record);
        break;
      }
  }
}

// -- EmpireEntry -------------------------------------------------------------

namespace {

using heldelements::dropHeld;
using heldelements::hold;
using heldelements::show;

// Whether the keyboard focus is on `element` or inside it.
bool focusWithin(const IGUIElement* element) {
  // Walks up from the focused element, so a focused child of element counts. Gives false without a
  // GUI.
  if (element == nullptr || engine.gui == nullptr)
    return false;
  for (const IGUIElement* at = engine.gui->getFocus(); at != nullptr; at = at->getParent())
    if (at == element)
      return true;
  return false;
}

// The combo box's selected text; empty when nothing is selected.
stringw selectedText(irr::gui::IGUIComboBox* combo) {
  if (combo == nullptr)
    return stringw();
  const irr::s32 selected = combo->getSelected();
  // getSelected is negative when nothing is selected. An index past the item count also gives an
  // empty string.
  if (selected < 0 || static_cast<irr::u32>(selected) >= combo->getItemCount())
    return stringw();
  return combo->getItem(static_cast<irr::u32>(selected));
}

}  // namespace

// Every control uses the row's own id and is taken through hold, which the destructor's dropHeld
// calls match. Layout is fixed x positions, with heights from the row's height. The team spin box
// is limited to kFirstTeam through kLastTeam, and the difficulty box gets six items from the
// localized keys #LW_Diff0 to #LW_Diff5. The remove button shows the kick tooltip only when the
// screen hosts and the record has a network player.
EmpireEntry::EmpireEntry(const recti& rectangle, irr::s32 id, IGUIElement* parent, EmpireSetup* record, bool removable,
                         EmpireRowScreen* screen)
    : IGUIElement(irr::gui::EGUIET_ELEMENT, engine.gui, parent, id, rectangle), record_(record), screen_(screen) {
  irr::gui::IGUIEnvironment* gui = engine.gui;
  const irr::s32 width = rectangle.getWidth();
  const irr::s32 h = rectangle.getHeight();
  if (gui != nullptr) {
    nameBox_ = hold(gui->addEditBox(record_->name.c_str(), recti(30, 7, 220, h - 8), true, this, id));
    teamBox_ = hold(gui->addSpinBox(L"", recti(230, 7, 330, h - 8), true, this, id));
    if (teamBox_ != nullptr) {
      teamBox_->setDecimalPlaces(0);
      teamBox_->setRange(static_cast<irr::f32>(kFirstTeam), static_cast<irr::f32>(kLastTeam));
    }
    difficultyBox_ = hold(gui->addComboBox(recti(470, 6, 580, h - 8), this, id));
    if (difficultyBox_ != nullptr)
      for (int level = 0; level <= 5; ++level)
        difficultyBox_->addItem(getLocalizedText(stringw(L"#LW_Diff") + stringw(level)));
    personalityBox_ = hold(gui->addComboBox(recti(590, 6, 695, h - 8), this, id));
    fillPersonalities();
    const stringw customizeCaption = getLocalizedText(L"#LW_Customize");
    customizeButton_ = hold(gui->addButton(recti(592, 7, 691, h - 9), this, id, customizeCaption.c_str(),
                                           getLocalizedText(L"#LWTT_Customize")));
    cheatsBox_ = hold(
        gui->addCheckBox(record_->cheats, recti(705, 10, 800, h - 10), this, id, getLocalizedText(L"#LW_Cheating")));
    const bool kicks = screen_ != nullptr && screen_->hosting && record_->networkPlayer != nullptr;
    const stringw& tooltip = kicks ? empireRowLook.kickTooltip : empireRowLook.removeTooltip;
    removeButton_ = hold(gui->addButton(recti(width - 36, 5, width - 4, h - 5), this, id, L"", tooltip.c_str()));
    if (removeButton_ != nullptr) {
      removeButton_->setDrawBorder(false);
      if (empireRowLook.removeImage != nullptr)
        removeButton_->setImage(empireRowLook.removeImage);
      removeButton_->setUseAlphaChannel(true);
    }
  }
  chosenName = record_->name;
  chosenColor = record_->color;
  // Visibility and values are set only after all controls exist, because these calls read them.
  setEditable(true);
  setRemovable(removable);
  syncControls();
}

EmpireEntry::~EmpireEntry() {
  // The screen and the record may be gone by now (see detach).
  dropHeld(nameBox_);
  dropHeld(teamBox_);
  dropHeld(removeButton_);
  dropHeld(customizeButton_);
  dropHeld(difficultyBox_);
  dropHeld(personalityBox_);
  dropHeld(cheatsBox_);
}

// Cuts the row off from its screen and record. It hides the shared picker if this row owns it,
// cancels any queued removal of the record and moves focus off the row. Afterwards record_ is
// null, so OnEvent passes everything to the base class and setEditable, showAiControls and
// syncControls do nothing.
void EmpireEntry::detach() {
  if (screen_ != nullptr) {
    EmpireColorPicker* picker = screen_->colorPicker;
    if (picker != nullptr && picker->owner == this) {
      picker->owner = nullptr;
      picker->setVisible(false);
    }
    screen_->cancelRowRemoval(record_);
  }
  if (engine.gui != nullptr && focusWithin(this))
    engine.gui->setFocus(nullptr);
  record_ = nullptr;
  screen_ = nullptr;
}

void EmpireEntry::setEditable(bool editable) {
  if (record_ == nullptr)
    return;
  editable_ = editable;
  show(nameBox_, editable);
  show(teamBox_, editable);
  showAiControls();
  // Example: a human record on a hosting screen gets the customize button only when it is local;
  // on a client screen any editable human record gets it.
  const bool customizes = editable && !record_->ai && (screen_ == nullptr || !screen_->hosting || record_->local);
  show(customizeButton_, customizes);
}

void EmpireEntry::showAiControls() {
  if (record_ == nullptr)
    return;
  const bool shown = editable_ && record_->ai;
  show(difficultyBox_, shown);
  show(cheatsBox_, shown);
  show(personalityBox_, shown);
}

void EmpireEntry::setRemovable(bool removable) {
  removable_ = removable;
  show(removeButton_, removable);
}

void EmpireEntry::syncControls() {
  if (record_ == nullptr)
    return;
  // A control with focus keeps what the player is typing; the others are refreshed from the
  // record.
  if (nameBox_ != nullptr && !focusWithin(nameBox_))
    nameBox_->setText(record_->name.c_str());
  if (teamBox_ != nullptr && !focusWithin(teamBox_))
    teamBox_->setValue(static_cast<irr::f32>(record_->team));
  // The AI fields are pushed only for an AI record, and the cheats checkbox is refreshed whether
  // or not it has focus.
  if (record_->ai) {
    if (difficultyBox_ != nullptr && !focusWithin(difficultyBox_))
      difficultyBox_->setSelected(record_->difficulty);
    if (personalityBox_ != nullptr && !focusWithin(personalityBox_))
      personalityBox_->setSelected(record_->personality);
    if (cheatsBox_ != nullptr)
      cheatsBox_->setChecked(record_->cheats);
  }
  showAiControls();
}

void EmpireEntry::fillPersonalities() {
  if (personalityBox_ == nullptr)
    return;
  personalityBox_->clear();
  // Item 0 is an empty entry, so personality index 0 shows blank and the i-th name of the screen's
  // list sits at index i+1.
  personalityBox_->addItem(L"");
  if (screen_ != nullptr)
    for (const stringw& name : screen_->personalityNames)
      personalityBox_->addItem(name.c_str());
}

// The colour swatch in absolute coordinates: 4 pixels in from the row's left, top and bottom, 22
// pixels wide. It is the same area that draw fills with the record's colour.
recti EmpireEntry::swatchRect() const {
  return recti(AbsoluteRect.UpperLeftCorner.X + 4, AbsoluteRect.UpperLeftCorner.Y + 4,
               AbsoluteRect.UpperLeftCorner.X + 26, AbsoluteRect.LowerRightCorner.Y - 4);
}

template <class Write>
void EmpireEntry::sendChange(uint8_t kind, Write write) {
  // Only a client with a network manager sends. The thread's scratch stream is reused when there
  // is one, otherwise a local stream. The message is kGameSetupMessage, the change kind, then the
  // writer's payload, sent reliable and ordered.
  if (screen_ == nullptr || !screen_->client || networkManager == nullptr)
    return;
  RakNet::BitStream own;
  RakNet::BitStream* scratch = threadLocals().scratchStream;
  RakNet::BitStream& stream = scratch != nullptr ? *scratch : own;
  stream.Reset();
  stream.Write(kGameSetupMessage);
  stream.Write(kind);
  write(stream);
  networkManager->send(&stream, 0, RakNet::RELIABLE_ORDERED, RakNet::UNASSIGNED_SYSTEM_ADDRESS);
}

// The cursor position, not the event, decides whether the swatch was hit; without a cursor (-1,-1)
// is used. Focus elsewhere, or on a row that is not editable, hides the picker, raises the caller,
// this row and its parent, and passes the event on. Focus on the swatch toggles the picker: it is
// hidden if this row already shows it, else moved to this row and shown. Both swatch cases return
// true.
bool EmpireEntry::handleFocus(const irr::SEvent& event) {
  EmpireColorPicker* picker = screen_ != nullptr ? screen_->colorPicker : nullptr;
  const position2di cursor = engine.cursor != nullptr ? engine.cursor->getPosition() : position2di(-1, -1);
  if (!editable_ || !swatchRect().isPointInside(cursor)) {
    if (picker != nullptr && picker->isVisible())
      picker->setVisible(false);
    if (event.GUIEvent.Caller != nullptr)
      bringToFront(event.GUIEvent.Caller);
    if (Parent != nullptr) {
      Parent->bringToFront(this);
      if (Parent->getParent() != nullptr)
        Parent->getParent()->bringToFront(Parent);
    }
    return IGUIElement::OnEvent(event);
  }
  if (picker == nullptr)
    return IGUIElement::OnEvent(event);
  if (picker->isVisible() && picker->owner == this) {
    picker->setVisible(false);
    return true;
  }
  // The grab keeps the picker alive between attachColorPicker taking it out of its old parent and
  // addChild giving it a new one.
  picker->grab();
  attachColorPicker(*picker, *this);
  IGUIElement* layer = screen_->pickerLayer;
  if (layer == nullptr && engine.gui != nullptr)
    layer = engine.gui->getRootGUIElement();
  if (layer != nullptr) {
    layer->addChild(picker);
    // attachColorPicker left an absolute position, and moving back by the layer's corner makes it
    // relative to the layer.
    picker->move(-layer->getAbsolutePosition().UpperLeftCorner);
  }
  picker->setVisible(true);
  picker->drop();
  return true;
}

bool EmpireEntry::OnEvent(const irr::SEvent& event) {
  // Non-GUI events, and every event on a detached row, go straight to the base class.
  if (event.EventType != irr::EET_GUI_EVENT || record_ == nullptr)
    return IGUIElement::OnEvent(event);
  const IGUIElement* caller = event.GUIEvent.Caller;
  switch (event.GUIEvent.EventType) {
    case irr::gui::EGET_ELEMENT_FOCUSED:
      return handleFocus(event);
    case irr::gui::EGET_BUTTON_CLICKED:
      if (caller != nullptr && caller == removeButton_) {
        // The row stays alive until its handling is done, whatever the kick
        // takes away on the way.
        grab();
        // By id: the row holds a copy of the player's record, not the
        // network manager's.
        if (screen_ != nullptr && screen_->hosting && record_->networkPlayer != nullptr && networkManager != nullptr)
          networkManager->kickPlayer(record_->networkPlayer->id);
        // Removed once this event has been handled: the row and its button
        // are still on the way back up.
        if (screen_ != nullptr && record_ != nullptr)
          screen_->queueRowRemoval(record_);
        // The event is passed on while the extra reference is held. The drop below may free the
        // row, so nothing after it touches a member.
        const bool used = IGUIElement::OnEvent(event);
        drop();
        return used;
      }
      if (caller != nullptr && caller == customizeButton_) {
        if (screen_ != nullptr)
          screen_->openTraitPanel(this);
      }
      break;
    case irr::gui::EGET_CHECKBOX_CHANGED:
      // Cheats change only the record; unlike the name and team, nothing is sent.
      if (caller != nullptr && caller == cheatsBox_)
        record_->cheats = cheatsBox_->isChecked();
      break;
    case irr::gui::EGET_EDITBOX_CHANGED:
      if (caller != nullptr && caller == nameBox_) {
        // The new name is sent as a wide string, with kSetupNameMaxLength as the writer's limit.
        record_->name = nameBox_->getText();
        sendChange(kSetupChangeName,
                   [this](RakNet::BitStream& stream) { writeNetStringW(stream, record_->name, kSetupNameMaxLength); });
      }
      break;
    case irr::gui::EGET_COMBO_BOX_CHANGED:
      // Difficulty and personality are stored as the combo boxes' item indices, the same indices
      // syncControls selects.
      if (caller != nullptr && caller == difficultyBox_)
        record_->difficulty = difficultyBox_->getSelected();
      else if (caller != nullptr && caller == personalityBox_)
        record_->personality = personalityBox_->getSelected();
      break;
    case irr::gui::EGET_SPINBOX_CHANGED:
      if (caller != nullptr && caller == teamBox_) {
        // truncateSettingValue turns the spin box's float into the record's team, and the team
        // goes out as a single byte.
        record_->team = truncateSettingValue(teamBox_->getValue());
        const uint8_t team = static_cast<uint8_t>(record_->team);
        sendChange(kSetupChangeTeam, [team](RakNet::BitStream& stream) { stream.Write(team); });
      }
      break;
    default:
      break;
  }
  return IGUIElement::OnEvent(event);
}

// Draws the background, the colour swatch, and the player's name or the AI or human label. When
// the row is not editable, it also draws the record's values as text in place of the hidden
// controls. The child controls are drawn last, on top.
void EmpireEntry::draw() {
  if (!IsVisible)
    return;
  irr::video::IVideoDriver* driver = engine.driver;
  irr::gui::IGUIFont* font =
      engine.gui != nullptr && engine.gui->getSkin() != nullptr ? engine.gui->getSkin()->getFont() : nullptr;
  const recti* clip = &AbsoluteClippingRect;
  const position2di at = AbsoluteRect.UpperLeftCorner;
  const irr::s32 h = RelativeRect.getHeight();
  const irr::video::SColor white(0xFFFFFFFFu);
  // place turns row-relative rectangles into absolute ones.
  auto place = [&](irr::s32 x1, irr::s32 y1, irr::s32 x2, irr::s32 y2) { return recti(x1, y1, x2, y2) + at; };
  auto text = [&](const stringw& line, const recti& area) {
    if (font != nullptr)
      font->draw(line, area, white, false, false, clip);
  };

  if (driver != nullptr) {
    if (irr::video::ITexture* background = empireRowLook.background)
      driver->draw2DImage(background, AbsoluteRect, recti(position2di(0, 0), background->getOriginalSize()), clip,
                          nullptr, true);
    driver->draw2DRectangle(irr::video::SColor(record_->color), place(4, 4, 26, h - 4), clip);
  }

  const NetPlayer* player = record_->networkPlayer;
  if (player != nullptr)
    text(player->name, place(360, 10, 460, h - 10));
  else
    text(record_->ai ? empireRowLook.aiRowText : empireRowLook.humanRowText, place(360, 10, 460, h - 10));

  if (!editable_) {
    text(record_->name, place(34, 10, 220, h - 10));
    text(stringw(std::to_string(record_->team).c_str()), place(234, 10, 330, h - 10));
    if (record_->ai) {
      text(selectedText(difficultyBox_), place(474, 10, 580, h - 10));
      text(selectedText(personalityBox_), place(594, 10, 700, h - 10));
      if (record_->cheats)
        text(L"Cheats", place(704, 10, 800, h - 10));
    }
  }

  // The player value is rounded half up: 12.5 shows as 13, 12.4 as 12.
  if (player != nullptr && record_->playerValue > 0.0f) {
    char number[64];
    std::snprintf(number, sizeof number, "%.0f", std::floor(static_cast<double>(record_->playerValue) + 0.5));
    text(stringw(number) + empireRowLook.playerValueSuffix, place(704, 10, 800, h - 10));
  }
  // The race name is shown only for network players and local records.
  if (player != nullptr || record_->local)
    text(record_->raceName, place(474, 10, 800, h - 10));

  IGUIElement::draw();
}

// -- Picks and game start ----------------------------------------------------

namespace {

// The number of draws allowed; once they are used up, the last draw is kept even if a row already
// uses it.
constexpr int kUnusedPickDraws = 20;

// Draws a value until no row's record has it in the given field; a null record counts as not using
// it. If all kUnusedPickDraws draws collide, the last draw is returned.
template <class Value, class Draw, class Field>
Value pickUnused(const EmpireRowScreen& screen, Draw draw, Field field) {
  Value value{};
  for (int attempt = 0; attempt < kUnusedPickDraws; ++attempt) {
    value = draw();
    bool used = false;
    for (size_t i = 0; i < screen.rowCount() && !used; ++i) {
      const EmpireSetup* record = screen.rowRecord(i);
      used = record != nullptr && field(*record) == value;
    }
    if (!used)
      break;
  }
  return value;
}

}  // namespace

stringw pickUnusedEmpireName(const EmpireRowScreen& screen) {
  return pickUnused<stringw>(screen, pickRandomEmpireName, [](const EmpireSetup& record) { return record.name; });
}

uint32_t pickUnusedEmpireColor(const EmpireRowScreen& screen) {
  return pickUnused<uint32_t>(screen, pickRandomEmpireColor, [](const EmpireSetup& record) { return record.color; });
}

// Copies the record's name, race texts, colour and control onto the empire; an empty shipSet keeps
// the empire's own. Personality, difficulty, cheats and team are stored as float settings, with
// cheats as 1 or 0.
void applyEmpireSetup(const EmpireSetup& record, empire& emp) {
  emp.name = record.name;
  emp.raceName = record.raceName;
  emp.raceDescription = record.raceDescription;
  emp.raceHistory = record.raceHistory;
  emp.color = record.color;
  emp.playerControlled = !record.ai;
  if (!record.shipSet.empty())
    emp.shipSet = record.shipSet;

  emp.setSetting(L"Personality", static_cast<float>(record.personality));
  emp.setSetting(L"Difficulty", static_cast<float>(record.difficulty));
  emp.setSetting(L"Cheats", record.cheats ? 1.0f : 0.0f);
  emp.setSetting(L"Team", static_cast<float>(record.team));

  {
    // Traits are written while the empire's trait area is locked. Names with no known trait
    // definition are skipped, and traits the empire already has are not cleared.
    empire::AreaGuard guard;
    emp.lockArea(guard, EA_Traits, true);
    for (const auto& entry : record.traits)
      if (ITrait* definition = findTrait(entry.first))
        emp.traits[entry.first] = definition;
  }
  // The trait variables are recomputed after the guard's scope ends, once every trait is in.
  emp.updateTraitVariables();

  // The local record's empire becomes pendingPlayerEmpire; if more than one record is local, the
  // last one applied wins.
  if (record.local)
    pendingPlayerEmpire = &emp;
}
