/*
 * Keeps four profiling readouts, each a hidden window holding a four-column table.
 * createProfilingWindows makes them, updateProfilingWindows refreshes them each time it is called,
 * and removeProfilingWindows takes the windows and their callbacks away. A profiler's report fills
 * a table only while that window is shown. printNextProfilingReport marks a window id so that its
 * next report also goes to the console, once. The network readout's table is filled by the network
 * manager rather than by a profiler.
 */
#include "app/profiling_windows.h"

#include <irrlicht.h>

#include <cstdio>
#include <set>

#include "app/base/console.h"
#include "app/base/engine.h"
#include "core/locks.h"
#include "core/timer.h"
#include "gui/base/gui_callbacks.h"
#include "net/network_manager.h"
#include "universe/objects/system_threads.h"

namespace {

using irr::core::rect;
using irr::s32;
using irr::core::stringw;

struct ProfilingWindow {
  int id;
  const wchar_t* title;
};
// Window ids and titles; creation, removal and titleOf all walk this table.
const ProfilingWindow kWindows[] = {
    {kProfilingWindowId, L"Profiling"},
    {kScriptProfilingWindowId, L"Script Profiling"},
    {kServerProfilingWindowId, L"Server Profiling"},
    {kNetworkProfilingWindowId, L"Network Profiling"},
};
const wchar_t* const kColumns[] = {L"Category", L"Avg(ms)", L"Min(ms)", L"Max(ms)"};
constexpr s32 kCategoryColumnWidth = 150;
constexpr double kMsPerSecond = 1000.0;

irr::gui::IGUIElement* findWindow(int id) {
  if (engine.gui == nullptr)
    return nullptr;
  return engine.gui->getRootGUIElement()->getElementFromId(id, true);
}

irr::gui::IGUITable* tableOf(irr::gui::IGUIElement* window) {
  for (irr::gui::IGUIElement* child : window->getChildren())
    if (child->getType() == irr::gui::EGUIET_TABLE)
      return static_cast<irr::gui::IGUITable*>(child);
  return nullptr;
}

// Closing a readout only hides it.
bool onProfilingWindowEvent(const irr::SEvent& event) {
  if (event.GUIEvent.EventType != irr::gui::EGET_ELEMENT_CLOSED)
    return false;
  event.GUIEvent.Caller->setVisible(false);
  return true;
}

// Seconds become milliseconds with two decimals, so 0.0125 is shown as "12.50".
void setCell(irr::gui::IGUITable* table, int row, int column, double seconds) {
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"%0.2f", seconds * kMsPerSecond);
  table->setCellText(row, column, text);
}

// The readouts whose next report goes to the console too, by window id.
std::set<int> printedReports;

stringw milliseconds(double seconds) {
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"%0.2f", seconds * kMsPerSecond);
  return text;
}

void printReportLine(const wchar_t* title, const stringw& name, double average, double minimum, double maximum) {
  consolePrint(stringw(title) + L": " + name + L": avg " + milliseconds(average) + L" ms, min " +
               milliseconds(minimum) + L" ms, max " + milliseconds(maximum) + L" ms");
}

// An id that is not in kWindows gets the generic title.
const wchar_t* titleOf(int windowId) {
  for (const ProfilingWindow& readout : kWindows)
    if (readout.id == windowId)
      return readout.title;
  return L"Profiling";
}

}  // namespace

void printNextProfilingReport(int windowId) { printedReports.insert(windowId); }

void createProfilingWindows() {
  if (engine.gui == nullptr)
    return;
  for (const ProfilingWindow& readout : kWindows) {
    // All four windows open at the same rectangle and start hidden, so a readout shows only once
    // something makes it visible.
    irr::gui::IGUIWindow* window =
        engine.gui->addWindow(rect<s32>(100, 360, 500, 610), false, readout.title, nullptr, readout.id);
    window->setVisible(false);
    irr::gui::IGUITable* table = engine.gui->addTable(rect<s32>(4, 22, 396, 242), window);
    for (const wchar_t* column : kColumns)
      table->addColumn(column);
    table->setColumnWidth(0, kCategoryColumnWidth);
    // The callback is bound by window id, which is how a close event from this window reaches
    // onProfilingWindowEvent.
    bindGuiCallbackFunction(onProfilingWindowEvent, readout.id);
  }
}

namespace {

// Reports `source` into the table of the readout `windowId` when that is
// shown; otherwise the report only starts the statistics afresh.
void reportInto(profiler& source, int windowId) {
  irr::gui::IGUIElement* window = findWindow(windowId);
  irr::gui::IGUITable* table = window != nullptr && window->isVisible() ? tableOf(window) : nullptr;
  // Erasing consumes the print request, so each request prints exactly one report, even when the
  // window is hidden.
  const bool printed = printedReports.erase(windowId) > 0;
  if (table == nullptr && !printed) {
    source.report(nullptr);
    return;
  }
  const wchar_t* title = titleOf(windowId);
  source.report([table, printed, title](const std::string& name, int id, double average, double minimum,
                                        double maximum) {
    if (printed)
      printReportLine(title, stringw(name.c_str()), average, minimum, maximum);
    if (table == nullptr)
      return;
    // A table row's index is the category id: for id 3 on a one-row table, rows 1, 2 and 3 are
    // added before the cells are set.
    while (static_cast<int>(table->getRowCount()) <= id)
      table->addRow(table->getRowCount());
    table->setCellText(id, 0, irr::core::stringw(name.c_str()));
    setCell(table, id, 1, average);
    setCell(table, id, 2, minimum);
    setCell(table, id, 3, maximum);
  });
  // Only the main profiler has frame statistics, so its console report ends with one extra "Frame"
  // line.
  if (printed && &source == mainProfiler) {
    double average = 0, minimum = 0, maximum = 0;
    source.getFrameStats(average, minimum, maximum);
    printReportLine(title, L"Frame", average, minimum, maximum);
  }
}

}  // namespace

void updateProfilingWindows() {
  if (mainProfiler != nullptr)
    reportInto(*mainProfiler, kProfilingWindowId);
  // The galaxy workers' shared profiler, once a worker has made it.
  {
    // The workers' profiler is read and reported while the global profiler lock is held.
    MutexGuard guard(globalProfilerLock());
    if (hires_profiler* workers = serverProfiler.load())
      reportInto(*workers, kServerProfilingWindowId);
  }
  // The connection's statistics, while their window is shown (in the
  // window only).
  printedReports.erase(kNetworkProfilingWindowId);
  irr::gui::IGUIElement* network = findWindow(kNetworkProfilingWindowId);
  if (network != nullptr && network->isVisible() && networkManager != nullptr)
    if (irr::gui::IGUITable* table = tableOf(network))
      networkManager->updateStatsText(*table);
}

void removeProfilingWindows() {
  for (const ProfilingWindow& readout : kWindows) {
    // The callback is unbound before its window goes.
    removeGuiCallback(readout.id);
    if (irr::gui::IGUIElement* window = findWindow(readout.id))
      window->remove();
  }
}
