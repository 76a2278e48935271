// The race window and its trait panels: what a choice of traits costs and
// which panels it marks, the panels' titles, layout and drawing states, the
// category list across a reload of the traits, the profile page, and what
// accepting gives the record, its row and (on a client) the host.
#include "ui/setup/race_window.h"

#include <gtest/gtest.h>
#include <irrlicht.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "empire/traits.h"
#include "gfx/gfx_resources.h"
#include "gui/extended_text.h"
#include "gui/gui_panel.h"
#include "net/network_manager.h"
#include "script/script_xml_io.h"
#include "support/interface_harness.h"
#include "support/sent_messages.h"
#include "ui/setup/empire_rows.h"
#include "ui/setup/game_setup_screen.h"
#include "ui/setup/trait_panel.h"

namespace racewindowtest {
namespace {

using irr::core::recti;
using irr::core::stringw;

// Two categories. "strong" and "frail" conflict with each other; "clever"
// conflicts with "dull", which does not name it; "wise" needs "clever".
const char kTraits[] = R"(<traits>
  <category id="body" name="Body">
    <trait id="strong" name="Strong" desc="Lifts ships." flavor="Big." cost="4"><conflict id="frail"/></trait>
    <trait id="frail" name="Frail" cost="-2"><conflict id="strong"/></trait>
    <trait id="quick" name="Quick" cost="6"/>
  </category>
  <category id="mind" name="Mind">
    <trait id="clever" name="Clever" cost="1"><conflict id="dull"/><conflict id="nobody"/></trait>
    <trait id="dull" name="Dull" cost="0"/>
    <trait id="wise" name="Wise" cost="3"><require id="clever"/></trait>
  </category>
</traits>)";

// The same minds first, then a new category; no "body".
const char kReloadedTraits[] = R"(<traits>
  <category id="mind" name="Mind"><trait id="clever" name="Clever" cost="1"/></category>
  <category id="spirit" name="Spirit"><trait id="calm" name="Calm" cost="2"/></category>
</traits>)";

// Holds only "spirit", so both "body" and "mind" vanish on reload. This is used to check the case
// where the shown category disappears.
const char kOtherTraits[] = R"(<traits>
  <category id="spirit" name="Spirit"><trait id="calm" name="Calm" cost="2"/></category>
</traits>)";

void loadTraitText(const char* xml) {
  // Only the given XML is read. Each test clears the registry before loading, so the traits do not
  // mix.
  ScriptXmlReader reader{std::string(xml)};
  loadTraits(reader);
}

// Copies the element's text into a std::wstring so that EXPECT_EQ can compare and print it.
std::wstring text(const irr::gui::IGUIElement* element) { return element->getText(); }

// Message bytes of a wide string as the network encoders write it.
void appendWide(std::vector<uint8_t>& bytes, const std::wstring& value) {
  // Each string is written as one count byte, then each character as two bytes with the low byte
  // first. For example, "Ur" becomes 2, 'U', 0, 'r', 0.
  bytes.push_back(static_cast<uint8_t>(value.size()));
  for (wchar_t c : value) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
}

class RecordingPainter : public TraitPanelPainter {
 public:
  // Records the state and the first rectangle of each call and ignores the second, so the tests
  // can check which panels painted and where.
  void drawTraitPanel(TraitPanelState state, const recti& area, const recti&) override {
    drawn.push_back({state, area});
  }
  struct Drawn {
    TraitPanelState state;
    recti area;
  };
  std::vector<Drawn> drawn;
};

// Each test gets a fresh screen with one row and its record, the traits of kTraits and a race
// window built on that screen. The points in the tests start at 10 and drop by each chosen trait's
// cost.
class RaceWindowTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    clearTraits();
    loadTraitText(kTraits);
    screen = std::make_unique<GameSetupScreen>();
    // The two ship set names give the list indexes 0 and 1. The record's "Rounded" is index 1.
    screen->shipSetNames = {L"Angular", L"Rounded"};
    auto owned = std::make_unique<EmpireSetup>();
    record = owned.get();
    record->name = L"Ostrava";
    record->raceName = L"Vurivovo";
    record->raceDescription = L"Tall.";
    record->raceHistory = L"Old.";
    record->color = 0xFF102030u;
    record->shipSet = L"Rounded";
    // The screen takes ownership of the record with the row. `record` stays a plain pointer that
    // is valid until removeRow.
    row = screen->addRowElement(std::move(owned));
    screen->raceWindow = std::make_unique<RaceWindow>(*screen);
    window = screen->raceWindow.get();
  }
  void TearDown() override {
    screen.reset();  // the window first, then the rows
    clearTraits();
    // Clears the textures that the profile-page test pushes into the shared gfxResources.
    gfxResources.textures.clear();
    // Resets the global painter, which may point at a RecordingPainter on a finished test's stack.
    traitPanelPainter = nullptr;
    InterfaceTest::TearDown();
  }

  TraitPanel* panel(const wchar_t* id) const {
    for (TraitPanel* panel : window->panels())
      if (panel->trait()->id == id)
        return panel;
    // An unknown id records a failure and returns nullptr instead of throwing.
    ADD_FAILURE() << "no panel";
    return nullptr;
  }
  // Checks exactly the panels of `ids`, then validates.
  void choose(const std::set<std::wstring>& ids) {
    // Every panel is set, not just the listed ones, so each call replaces the whole choice before
    // validate recomputes points and marks.
    for (TraitPanel* panel : window->panels())
      panel->setChecked(ids.count(panel->trait()->id.c_str()) != 0);
    window->validate();
  }
  void showCategory(irr::s32 index) {
    // Index 0 is the profile entry, and the categories follow from 1 in file order. showCategory
    // reads the list's current selection.
    window->categoryList()->setSelected(index);
    window->showCategory();
  }
  std::vector<std::wstring> visibleTraits() const {
    std::vector<std::wstring> ids;
    for (TraitPanel* panel : window->panels())
      if (panel->isVisible())
        ids.push_back(panel->trait()->id.c_str());
    return ids;
  }
  // A GUI event from `caller`, delivered as the element would raise it.
  static bool raise(irr::gui::IGUIElement* caller, irr::gui::EGUI_EVENT_TYPE type) {
    irr::SEvent event{};
    event.EventType = irr::EET_GUI_EVENT;
    event.GUIEvent.Caller = caller;
    event.GUIEvent.EventType = type;
    // The event goes to the parent's OnEvent, the way an Irrlicht element reports to its parent,
    // so the window's handler runs as it does in play.
    return caller->getParent()->OnEvent(event);
  }

  std::unique_ptr<GameSetupScreen> screen;  // bare: no elements of its own
  EmpireSetup* record = nullptr;
  EmpireEntry* row = nullptr;
  RaceWindow* window = nullptr;  // the screen's
};

// Costs are strong 4, frail -2, quick 6, clever 1, dull 0 and wise 3 against 10 points. For
// example, strong and frail give 10 - 4 + 2 = 8. A conflict among chosen traits, or going below
// zero, makes the choice invalid. An unmet requirement only blocks the panel.
TEST_F(RaceWindowTest, ChoicesCostPointsAndMarkConflictsAndRequirements) {
  window->open(*record);
  const struct {
    const char* what;
    std::set<std::wstring> chosen;
    std::set<std::wstring> conflicted;
    std::set<std::wstring> blocked;  // drawn in state 2
    bool valid;
    const wchar_t* points;
    irr::u32 color;
  } cases[] = {
      {"nothing", {}, {}, {L"wise"}, true, L"10", 0xFF00FF00u},
      {"two traits that name each other",
       {L"strong", L"frail"},
       {L"strong", L"frail"},
       {L"strong", L"frail", L"wise"},
       false,
       L"8",
       0xFF00FF00u},
      {"one of them unchecked again", {L"strong"}, {L"frail"}, {L"frail", L"wise"}, true, L"6", 0xFF00FF00u},
      {"a conflict named by one side only", {L"clever"}, {L"dull"}, {L"dull"}, true, L"9", 0xFF00FF00u},
      {"exactly the starting points", {L"quick", L"strong"}, {L"frail"}, {L"frail", L"wise"}, true, L"0", 0xFFFFFFFFu},
      {"one point more",
       {L"quick", L"strong", L"clever"},
       {L"frail", L"dull"},
       {L"frail", L"dull"},
       false,
       L"-1",
       0xFFFF0000u},
      {"a required trait not chosen", {L"wise"}, {}, {L"wise"}, true, L"7", 0xFF00FF00u},
      {"the required trait chosen", {L"wise", L"clever"}, {L"dull"}, {L"dull"}, true, L"6", 0xFF00FF00u},
  };
  // Each case passes through choose, so no case inherits checks from the one before.
  for (const auto& choice : cases) {
    SCOPED_TRACE(choice.what);
    choose(choice.chosen);
    for (TraitPanel* panel : window->panels()) {
      const std::wstring id = panel->trait()->id.c_str();
      SCOPED_TRACE(std::string(id.begin(), id.end()));
      // A trait is marked conflicted when a chosen trait names it. That is why "dull" is marked by
      // "clever" even though "dull" names no conflict, and why the unknown "nobody" changes
      // nothing.
      EXPECT_EQ(panel->conflicted, choice.conflicted.count(id) != 0);
      // Blocked wins over chosen, so strong and frail chosen together both draw as blocked.
      EXPECT_EQ(panel->drawState(), choice.blocked.count(id) != 0  ? kTraitBlocked
                                    : choice.chosen.count(id) != 0 ? kTraitChosen
                                                                   : kTraitPlain);
    }
    EXPECT_EQ(window->isValid(), choice.valid);
    EXPECT_EQ(window->acceptButton()->isEnabled(), choice.valid);
    EXPECT_EQ(window->warning()->isVisible(), !choice.valid);
    EXPECT_EQ(text(window->pointsText()), choice.points);
    // The points colour is green above zero, white at exactly zero and red below zero.
    EXPECT_EQ(window->pointsText()->getOverrideColor().color, choice.color);
    // The chosen list names them in panel order.
    std::vector<std::wstring> listed;
    // The expected list walks the panels, so the chosen list must follow panel order and not the
    // set's sorted order.
    for (irr::u32 i = 0; i < window->chosenList()->getItemCount(); ++i)
      listed.push_back(window->chosenList()->getListItem(i));
    std::vector<std::wstring> expected;
    for (TraitPanel* panel : window->panels())
      if (choice.chosen.count(panel->trait()->id.c_str()) != 0)
        expected.push_back(panel->trait()->name.c_str());
    EXPECT_EQ(listed, expected);
  }
}

TEST_F(RaceWindowTest, PanelsShowTheirTraitAndTitleTheChoice) {
  // The texts are set before open, so the panels are built with these affixes instead of the
  // defaults.
  window->texts.chosenSuffix = L" [chosen]";
  window->texts.conflictPrefix = L" - not with ";
  window->texts.conflictSuffix = L"!";
  window->texts.flavorPrefix = L"> ";
  window->texts.conflictsPrefix = L"Conflicts: ";
  window->texts.pointSuffix = L" pt";
  window->texts.pointsSuffix = L" pts";
  window->open(*record);

  TraitPanel* strong = panel(L"strong");
  EXPECT_EQ(strong->getRelativePosition().getWidth(), 564);
  // Panel ids are negative and no lower than kFirstSetupElementId, which keeps them in the setup
  // screen's own range.
  EXPECT_LE(strong->getID(), -1);
  EXPECT_GE(strong->getID(), kFirstSetupElementId);
  const struct {
    irr::gui::IGUIElement* element;
    recti area;
  } children[] = {
      {strong->titleButton(), recti(0, 0, 564, 31)},      {strong->checkBox(), recti(6, 7, 23, 24)},
      {strong->descriptionText(), recti(8, 38, 534, 72)}, {strong->flavorText(), recti(8, 77, 534, 94)},
      {strong->conflictsLine(), recti(8, 94, 534, 111)},
  };
  for (const auto& child : children) {
    EXPECT_EQ(child.element->getParent(), strong);
    EXPECT_EQ(child.element->getRelativePosition(), child.area);
  }
  // The rich text takes the height of what it holds.
  EXPECT_EQ(strong->title()->getParent(), strong);
  EXPECT_EQ(strong->title()->getRelativePosition().UpperLeftCorner, irr::core::position2di(28, 8));
  EXPECT_EQ(strong->title()->getRelativePosition().getWidth(), 398);
  // The cost text is a child of the title button, not of the panel, so it moves and clips with the
  // button.
  EXPECT_EQ(strong->costText()->getParent(), strong->titleButton());
  EXPECT_EQ(text(strong->descriptionText()), L"Lifts ships.");
  EXPECT_EQ(text(strong->flavorText()), L"> Big.");
  EXPECT_EQ(strong->flavorText()->getOverrideColor().color, 0xFF94BBE6u);
  EXPECT_EQ(text(strong->conflictsLine()), L"Conflicts: Frail");
  // A conflict with a trait nobody defined is left out; none leaves the line empty.
  EXPECT_EQ(text(panel(L"clever")->conflictsLine()), L"Conflicts: Dull");
  EXPECT_EQ(text(panel(L"quick")->conflictsLine()), L"");

  // The cost shows the points a trait takes. Frail's cost of -2 gives points back, so it reads
  // "+2" in green. Positive costs are red, zero is white, and a cost of 1 takes the singular
  // suffix.
  const struct {
    const wchar_t* id;
    const wchar_t* cost;
    irr::u32 color;
  } costs[] = {
      {L"strong", L"4 pts", 0xFFFF0000u},
      {L"frail", L"+2 pts", 0xFF1BBA00u},
      {L"clever", L"1 pt", 0xFFFF0000u},
      {L"dull", L"0 pts", 0xFFFFFFFFu},
  };
  for (const auto& cost : costs) {
    EXPECT_EQ(text(panel(cost.id)->costText()), cost.cost);
    EXPECT_EQ(panel(cost.id)->costText()->getOverrideColor().color, cost.color);
  }

  using Sprites = std::array<irr::s32, 3>;
  choose({L"strong", L"frail"});
  EXPECT_EQ(text(strong->title()), L"#font:title#Strong#font# [chosen] - not with Frail!");
  EXPECT_EQ(strong->titleSprites(), (Sprites{2, 2, 3}));
  choose({L"strong"});
  EXPECT_EQ(text(strong->title()), L"#font:title#Strong#font# [chosen]");
  EXPECT_EQ(strong->titleSprites(), (Sprites{0, 0, 1}));
  EXPECT_EQ(text(panel(L"frail")->title()), L"#font:title#Frail#font# - not with Strong!");
  EXPECT_EQ(panel(L"frail")->titleSprites(), (Sprites{2, 2, 3}));
  EXPECT_EQ(text(panel(L"quick")->title()), L"#font:title#Quick#font#");
  EXPECT_EQ(panel(L"quick")->titleSprites(), (Sprites{4, 4, 5}));
  EXPECT_EQ(text(window->pointsText()), L"6 pts");
  // The five traits sum to 4 - 2 + 6 + 1 + 0 = 9, which leaves 1 point and so the singular " pt".
  choose({L"quick", L"strong", L"dull", L"frail", L"clever"});
  EXPECT_EQ(text(window->pointsText()), L"1 pt");
}

TEST_F(RaceWindowTest, PanelsOfTheShownCategoryStackFromTheTop) {
  window->open(*record);
  showCategory(1);
  EXPECT_EQ(visibleTraits(), (std::vector<std::wstring>{L"strong", L"frail", L"quick"}));
  // With details on, each panel is 120 pixels tall. With details off, each is 34. In both cases
  // they stack from y = 2 with no gap and are 564 wide.
  const struct {
    bool details;
    std::vector<recti> areas;
    bool expanded;
  } layouts[] = {
      {true, {recti(2, 2, 566, 122), recti(2, 122, 566, 242), recti(2, 242, 566, 362)}, true},
      {false, {recti(2, 2, 566, 36), recti(2, 36, 566, 70), recti(2, 70, 566, 104)}, false},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.details);
    window->detailsBox()->setChecked(layout.details);
    raise(window->detailsBox(), irr::gui::EGET_CHECKBOX_CHANGED);
    const TraitPanel* shown[] = {panel(L"strong"), panel(L"frail"), panel(L"quick")};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(shown[i]->getRelativePosition(), layout.areas[i]);
      EXPECT_EQ(shown[i]->isExpanded(), layout.expanded);
      EXPECT_EQ(shown[i]->descriptionText()->isVisible(), layout.expanded);
      EXPECT_EQ(shown[i]->conflictsLine()->isVisible(), layout.expanded);
    }
    // The title's tooltip is empty when the panel is expanded and holds the description when it is
    // compact, so the text stays reachable.
    EXPECT_EQ(stringw(panel(L"strong")->titleButton()->getToolTipText()).empty(), layout.expanded);
  }
  EXPECT_TRUE(stringw(panel(L"strong")->titleButton()->getToolTipText()) == L"Lifts ships.");
  // 60 pixels are still compact, 61 expanded.
  panel(L"quick")->place(recti(0, 0, 564, 60));
  EXPECT_FALSE(panel(L"quick")->isExpanded());
  panel(L"quick")->place(recti(0, 0, 564, 61));
  EXPECT_TRUE(panel(L"quick")->isExpanded());
  // The profile controls stay hidden while a category page is shown.
  EXPECT_FALSE(window->nameBox()->isVisible());
  EXPECT_FALSE(window->shipSetList()->isVisible());

  // Picking a category in the list shows it.
  window->categoryList()->setSelected(2);
  // The list-changed event alone switches the page, with no showCategory call from the test.
  raise(window->categoryList(), irr::gui::EGET_LISTBOX_CHANGED);
  EXPECT_EQ(visibleTraits(), (std::vector<std::wstring>{L"clever", L"dull", L"wise"}));
}

TEST_F(RaceWindowTest, NoCategorySelectedShowsTheProfilePage) {
  // The textures are registered under the names that the header looks up, one for the profile page
  // and one for the trait pages.
  irr::video::ITexture* profile = engine.driver->addTexture(irr::core::dimension2du(4, 4), "profile");
  irr::video::ITexture* traits = engine.driver->addTexture(irr::core::dimension2du(4, 4), "traits");
  gfxResources.textures.push_back(NamedVar<irr::video::ITexture*>(L"Race_Profile", profile));
  gfxResources.textures.push_back(NamedVar<irr::video::ITexture*>(L"Race_Traits", traits));
  window->open(*record);
  ASSERT_EQ(window->categoryList()->getItemCount(), 3u);
  EXPECT_EQ(window->categoryList()->getSelected(), 0);
  EXPECT_EQ(std::wstring(window->categoryList()->getListItem(1)), L"Body");

  // Both index 0 and -1 count as the profile page. Indexes 1 and 2 show their category's panels
  // and the traits header.
  for (irr::s32 selected : {1, 0, 2, -1}) {
    SCOPED_TRACE(selected);
    showCategory(selected);
    const bool profilePage = selected <= 0;
    EXPECT_EQ(visibleTraits().empty(), profilePage);
    for (irr::gui::IGUIElement* control : std::initializer_list<irr::gui::IGUIElement*>{
             window->nameBox(), window->raceNameBox(), window->descriptionBox(), window->historyBox(),
             window->colorButton(), window->shipSetList()})
      EXPECT_EQ(control->isVisible(), profilePage);
    EXPECT_EQ(window->headerImage()->getImage(), profilePage ? profile : traits);
  }
  // With no such texture, the registry's default.
  gfxResources.textures.clear();
  showCategory(1);
  EXPECT_EQ(window->headerImage()->getImage(), gfxResources.errorTexture);
}

TEST_F(RaceWindowTest, OpeningFillsTheProfileAndTheRecordsTraits) {
  // The record's trait is set before the window opens, so opening must check the matching panel.
  // With quick's cost of 6, the points read 10 - 6 = 4.
  record->traits[L"quick"] = findTrait(L"quick");
  // The row's customise button; the screen makes its window on first use.
  screen->raceWindow.reset();
  raise(row->customizeButton(), irr::gui::EGET_BUTTON_CLICKED);
  ASSERT_NE(screen->raceWindow, nullptr);
  window = screen->raceWindow.get();
  EXPECT_TRUE(window->isOpen());
  EXPECT_EQ(window->record(), record);
  EXPECT_EQ(text(window->nameBox()), L"Ostrava");
  EXPECT_EQ(text(window->raceNameBox()), L"Vurivovo");
  EXPECT_EQ(text(window->descriptionBox()), L"Tall.");
  EXPECT_EQ(text(window->historyBox()), L"Old.");
  EXPECT_EQ(window->color(), 0xFF102030u);
  ASSERT_EQ(window->shipSetList()->getItemCount(), 2u);
  EXPECT_EQ(window->shipSetList()->getSelected(), 1);
  EXPECT_TRUE(panel(L"quick")->isChecked());
  EXPECT_FALSE(panel(L"strong")->isChecked());
  EXPECT_EQ(text(window->pointsText()), L"4");

  // A ship set the list lacks selects the first entry.
  record->shipSet = L"Gone";
  window->rebuild();
  EXPECT_EQ(window->shipSetList()->getSelected(), 0);
}

TEST_F(RaceWindowTest, RebuildKeepsTheShownCategoryByName) {
  window->open(*record);
  // The category is matched by name after the reload. "Mind" moves from index 2 to index 1, and
  // only the two reloaded traits keep panels.
  showCategory(2);  // "Mind", second in the file
  clearTraits();
  loadTraitText(kReloadedTraits);
  window->rebuild();
  EXPECT_EQ(window->categoryList()->getSelected(), 1);
  EXPECT_EQ(std::wstring(window->categoryList()->getListItem(1)), L"Mind");
  EXPECT_EQ(visibleTraits(), (std::vector<std::wstring>{L"clever"}));
  EXPECT_EQ(window->panels().size(), 2u);

  // A category that is gone leaves the profile page shown.
  clearTraits();
  loadTraitText(kOtherTraits);
  // "Mind" is gone, so the selection returns to 0 and the profile page shows again.
  window->rebuild();
  EXPECT_EQ(window->categoryList()->getSelected(), 0);
  EXPECT_TRUE(visibleTraits().empty());
  EXPECT_TRUE(window->nameBox()->isVisible());
}

TEST_F(RaceWindowTest, ClickingAPanelChoosesItsTrait) {
  window->open(*record);
  showCategory(1);
  TraitPanel* strong = panel(L"strong");
  // The title button.
  ui->clickElement(strong->titleButton());
  EXPECT_TRUE(strong->isChecked());
  EXPECT_EQ(text(window->pointsText()), L"6");
  // The check box toggles itself; the window validates.
  ui->clickElement(strong->checkBox());
  EXPECT_FALSE(strong->isChecked());
  EXPECT_EQ(text(window->pointsText()), L"10");
  // Anywhere else on the panel.
  ui->clickElement(panel(L"frail")->descriptionText());
  EXPECT_TRUE(panel(L"frail")->isChecked());
  EXPECT_EQ(text(window->pointsText()), L"12");
  EXPECT_EQ(window->chosenList()->getItemCount(), 1u);
}

TEST_F(RaceWindowTest, PanelsDrawTheirStateWithAPainter) {
  window->open(*record);
  showCategory(1);
  choose({L"strong"});
  // No painter: only the children draw (the whole window here).
  ui->gui()->drawAll();

  RecordingPainter painter;
  traitPanelPainter = &painter;
  // Only the three visible "body" panels reach the painter. Strong is chosen, frail is blocked
  // because strong names it, and quick is plain.
  for (TraitPanel* panel : window->panels())
    panel->draw();
  ASSERT_EQ(painter.drawn.size(), 3u);  // the visible ones
  EXPECT_EQ(painter.drawn[0].state, kTraitChosen);
  EXPECT_EQ(painter.drawn[0].area, panel(L"strong")->getAbsolutePosition());
  EXPECT_EQ(painter.drawn[1].state, kTraitBlocked);
  EXPECT_EQ(painter.drawn[2].state, kTraitPlain);

  painter.drawn.clear();
  // With drawBackground off, the panel skips the painter entirely.
  panel(L"strong")->drawBackground = false;
  panel(L"strong")->draw();
  EXPECT_TRUE(painter.drawn.empty());
}

class RaceWindowAccept : public RaceWindowTest {
 protected:
  void SetUp() override {
    RaceWindowTest::SetUp();
    // Every send is captured into `sent` for the whole test, and TearDown stops the capture before
    // the base teardown.
    captureSends(sent);
  }
  void TearDown() override {
    stopCapturingSends();
    RaceWindowTest::TearDown();
  }
  // Edits every field of the profile and chooses "quick" and "clever".
  void edit() {
    window->open(*record);
    window->nameBox()->setText(L"Abc");
    window->raceNameBox()->setText(L"Ur");
    window->descriptionBox()->setText(L"D");
    window->historyBox()->setText(L"");
    // Every field differs from the record, so each copy can be seen after accept. The ship set
    // moves from "Rounded" (1) to "Angular" (0).
    window->setColor(0x11223344u);
    window->shipSetList()->setSelected(0);
    choose({L"quick", L"clever"});
  }
  std::vector<SentMessage> sent;
};

TEST_F(RaceWindowAccept, AcceptCopiesTheProfileAndTraitsToTheRecordAndRow) {
  edit();
  raise(window->acceptButton(), irr::gui::EGET_BUTTON_CLICKED);
  EXPECT_TRUE(record->name == L"Abc");
  EXPECT_TRUE(record->raceName == L"Ur");
  EXPECT_TRUE(record->raceDescription == L"D");
  EXPECT_TRUE(record->raceHistory == L"");
  EXPECT_EQ(record->color, 0x11223344u);
  EXPECT_TRUE(record->shipSet == L"Angular");
  ASSERT_EQ(record->traits.size(), 2u);
  EXPECT_EQ(record->traits.at(L"quick"), findTrait(L"quick"));
  EXPECT_EQ(record->traits.at(L"clever"), findTrait(L"clever"));
  EXPECT_EQ(text(row->nameBox()), L"Abc");
  EXPECT_FALSE(window->isOpen());
  // This screen is not a client, so accepting sends nothing.
  EXPECT_TRUE(sent.empty()) << "only a client tells the host";
}

TEST_F(RaceWindowAccept, AClientTellsTheHost) {
  screen->client = true;
  edit();
  window->accept();
  // The race message starts with 141, 4. Then come the four profile strings and the colour bytes
  // 0x11 to 0x44, most significant first. Then the bytes 0 and 2 come before the trait ids, with
  // "clever" ahead of "quick" instead of in choice order.
  std::vector<uint8_t> race{141, 4};
  appendWide(race, L"Abc");
  appendWide(race, L"Ur");
  appendWide(race, L"D");
  appendWide(race, L"");
  race.insert(race.end(), {0x11, 0x22, 0x33, 0x44, 0, 2});
  appendWide(race, L"clever");
  appendWide(race, L"quick");
  std::vector<uint8_t> shipSet{141, 2};
  appendWide(shipSet, L"Angular");
  // The race message comes first and the ship set message second. The ship set message is only
  // sent because the set changed.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, race);
  EXPECT_EQ(sent[1].bytes, shipSet);
  for (const SentMessage& message : sent) {
    EXPECT_EQ(message.channel, 0);
    EXPECT_EQ(message.reliability, RakNet::RELIABLE_ORDERED);
    EXPECT_EQ(message.target, RakNet::UNASSIGNED_SYSTEM_ADDRESS);
  }

  // The same ship set again: only the race.
  sent.clear();
  window->open(*record);
  window->accept();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes[1], 4);

  // A ship set the screen no longer has (its list was rescanned after the
  // window's) is not taken.
  sent.clear();
  window->open(*record);
  // The window's list still holds the old names. Index 1 now names a set that the screen lacks, so
  // the record keeps "Angular" and no ship set message is sent.
  screen->shipSetNames = {L"Other"};
  window->shipSetList()->setSelected(1);
  window->accept();
  EXPECT_TRUE(record->shipSet == L"Angular");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes[1], 4);
}

TEST_F(RaceWindowAccept, NothingIsAcceptedForAnInvalidChoiceOrAForgottenRecord) {
  screen->client = true;
  edit();
  // A conflicting choice is invalid. Accept changes neither the record nor its traits and leaves
  // the window open.
  choose({L"strong", L"frail"});
  window->accept();
  EXPECT_TRUE(record->name == L"Ostrava");
  EXPECT_TRUE(record->traits.empty());
  EXPECT_TRUE(window->isOpen());

  choose({});
  EmpireSetup other;
  // Forgetting a record that the window is not editing leaves it open.
  window->forget(&other);
  EXPECT_TRUE(window->isOpen());
  // The row goes: the screen has the window forget its record.
  screen->removeRow(record);
  record = nullptr;
  EXPECT_FALSE(window->isOpen());
  EXPECT_EQ(window->record(), nullptr);
  window->accept();
  EXPECT_TRUE(sent.empty());
}

TEST_F(RaceWindowTest, TheCloseButtonHidesTheWindowUntilOpenedAgain) {
  window->open(*record);
  // The close button only hides the window. The record keeps its old name, and the window stays
  // parented to the UI root so that open can show it again.
  raise(window->window()->getCloseButton(), irr::gui::EGET_BUTTON_CLICKED);
  EXPECT_FALSE(window->isOpen());
  EXPECT_TRUE(record->name == L"Ostrava");
  window->open(*record);
  EXPECT_TRUE(window->isOpen());
  EXPECT_EQ(window->window()->getParent(), ui->root());
}

}  // namespace
}  // namespace racewindowtest
