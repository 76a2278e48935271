// The session's profiling readouts on the engine's GUI: four hidden windows
// with their tables, closed only by hiding, filled from the frame profiler.
#include "app/profiling_windows.h"

#include <gtest/gtest.h>
#include <irrlicht.h>

#include <string>

#include "app/base/console.h"
#include "app/base/engine.h"
#include "core/timer.h"
#include "gui/base/gui_callbacks.h"
#include "support/null_device.h"

namespace profiling_windows_test {

namespace {

using irr::core::stringw;

// Fixture that gives each test a fresh test device installed as the engine's device. The frame
// profile's sections are registered before any test makes a window.
class ProfilingWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    device = createTestDevice();
    ASSERT_NE(device, nullptr);
    setEngineDevice(device);
    // Registration fills frameProfileSections, whose indices (galaxyUpdate, empireTicks) the tests
    // later use as table row numbers.
    registerFrameProfileSections();
  }
  // The windows are removed while the device is still the engine's. The engine then lets go of the
  // device before the fixture drops its own reference.
  void TearDown() override {
    removeProfilingWindows();
    setEngineDevice(nullptr);
    device->drop();
  }

  // Searches the whole GUI tree from the root (the recursive flag is true) and gives null when no
  // element has the id, which the removal checks rely on.
  irr::gui::IGUIElement* window(int id) const {
    return device->getGUIEnvironment()->getRootGUIElement()->getElementFromId(id, true);
  }
  // Gives the first direct child that is a table, or null. Only direct children are searched.
  static irr::gui::IGUITable* table(irr::gui::IGUIElement* window) {
    for (irr::gui::IGUIElement* child : window->getChildren())
      if (child->getType() == irr::gui::EGUIET_TABLE)
        return static_cast<irr::gui::IGUITable*>(child);
    return nullptr;
  }

  // Set in SetUp and dropped in TearDown.
  irr::IrrlichtDevice* device = nullptr;
};

TEST_F(ProfilingWindowsTest, FourHiddenTablesThatCloseByHiding) {
  createProfilingWindows();
  const struct {
    int id;
    const wchar_t* title;
  } windows[] = {{kProfilingWindowId, L"Profiling"},
                 {kScriptProfilingWindowId, L"Script Profiling"},
                 {kServerProfilingWindowId, L"Server Profiling"},
                 {kNetworkProfilingWindowId, L"Network Profiling"}};
  for (const auto& expected : windows) {
    // Tags any failure with the window's id, so the loop shows which of the four windows failed.
    SCOPED_TRACE(expected.id);
    irr::gui::IGUIElement* shown = window(expected.id);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getType(), irr::gui::EGUIET_WINDOW);
    EXPECT_EQ(stringw(shown->getText()), stringw(expected.title));
    EXPECT_FALSE(shown->isVisible());
    irr::gui::IGUITable* columns = table(shown);
    ASSERT_NE(columns, nullptr);
    ASSERT_EQ(columns->getColumnCount(), 4);
    EXPECT_EQ(columns->getColumnWidth(0), 150u);

    // Shown first so that hiding by the close event can be seen.
    shown->setVisible(true);
    // Value-initialised, so every field not set below is zero.
    irr::SEvent closed{};
    closed.EventType = irr::EET_GUI_EVENT;
    closed.GUIEvent.Caller = shown;
    closed.GUIEvent.EventType = irr::gui::EGET_ELEMENT_CLOSED;
    EXPECT_TRUE(dispatchGuiCallback(closed));  // absorbed: the engine keeps the window
    EXPECT_FALSE(shown->isVisible());
  }
  removeProfilingWindows();
  // Only the first and last ids are checked after removal.
  EXPECT_EQ(window(kProfilingWindowId), nullptr);
  EXPECT_EQ(window(kNetworkProfilingWindowId), nullptr);
}

TEST_F(ProfilingWindowsTest, ShownReadoutGetsOneRowPerSectionInMilliseconds) {
  createProfilingWindows();
  irr::gui::IGUIElement* shown = window(kProfilingWindowId);
  irr::gui::IGUITable* rows = table(shown);
  updateProfilingWindows();  // hidden: nothing written
  EXPECT_EQ(rows->getRowCount(), 0);

  shown->setVisible(true);
  // One timed section and a finished frame give the profiler something to report.
  mainProfiler->beginSection(frameProfileSections.galaxyUpdate);
  mainProfiler->endSection(frameProfileSections.galaxyUpdate);
  mainProfiler->endFrame();
  // Both reports in a row must leave exactly one row per section, so a second report rewrites the
  // rows rather than adding to them.
  for (int report = 0; report < 2; ++report) {
    updateProfilingWindows();
    ASSERT_EQ(rows->getRowCount(), mainProfiler->sectionCount());
  }
  // The row index is the section index and column 0 holds the section's name. Empire Ticks was
  // never timed, yet it still has a row.
  EXPECT_EQ(stringw(rows->getCellText(frameProfileSections.galaxyUpdate, 0)), stringw(L"Galaxy Update"));
  EXPECT_EQ(stringw(rows->getCellText(frameProfileSections.empireTicks, 0)), stringw(L"Empire Ticks"));
  // Milliseconds with two decimals.
  for (int column = 1; column < 4; ++column) {
    // The dot must be third from the end and only digits and dots may appear. For "0.12", the dot
    // is at index 1, which is size 4 minus 3.
    const std::wstring cell = rows->getCellText(frameProfileSections.galaxyUpdate, column);
    EXPECT_EQ(cell.find(L'.'), cell.size() - 3) << column;
    EXPECT_EQ(cell.find_first_not_of(L"0123456789."), std::wstring::npos) << column;
  }
}

// A server without a screen reads a readout on its console: the next report
// after the command is printed there once, the main readout with the frame.
TEST_F(ProfilingWindowsTest, AReadoutAskedForIsPrintedOnceToTheConsole) {
  createProfilingWindows();
  // The console collects printed lines so they can be counted below.
  Console* shell = createConsole(device->getGUIEnvironment());
  ASSERT_NE(shell, nullptr);
  mainProfiler->beginSection(frameProfileSections.galaxyUpdate);
  mainProfiler->endSection(frameProfileSections.galaxyUpdate);
  mainProfiler->endFrame();
  // Only the next report after this call should print the main readout.
  printNextProfilingReport(kProfilingWindowId);
  updateProfilingWindows();
  updateProfilingWindows();  // once only
  size_t sections = 0, frames = 0;
  for (const stringw& line : shell->lines()) {
    const std::wstring text = line.c_str();
    // rfind(prefix, 0) == 0 is a starts-with test, and adding the bool counts a match as 1.
    sections += text.rfind(L"Profiling: Galaxy Update: avg ", 0) == 0 && text.find(L" ms, max ") != std::wstring::npos;
    frames += text.rfind(L"Profiling: Frame: avg ", 0) == 0;
  }
  // Two reports ran, yet each line appears once.
  EXPECT_EQ(sections, 1u);
  EXPECT_EQ(frames, 1u);
  // Clears the console setting before the fixture tears the device down.
  setConsole(nullptr);
}

}  // namespace

}  // namespace profiling_windows_test
