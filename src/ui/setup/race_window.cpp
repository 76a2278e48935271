// SCAFFOLD (replaced by the race window's own work; never merged as it is).
#include "ui/setup/race_window.h"

RaceWindow::RaceWindow(GameSetupScreen&) {}
RaceWindow::~RaceWindow() = default;
void RaceWindow::open(EmpireSetup&) {}
void RaceWindow::rebuild() {}
void RaceWindow::showCategory() {}
void RaceWindow::validate() {}
void RaceWindow::forget(const EmpireSetup*) {}
