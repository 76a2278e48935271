// SCAFFOLD (replaced by the setup screen's own work; never merged as it is).
#include "ui/setup/game_setup_screen.h"

#include "ui/setup/race_window.h"

GameSetupScreen::~GameSetupScreen() = default;
const EmpireSetup* GameSetupScreen::rowRecord(size_t index) const {
  return index < records.size() ? records[index].get() : nullptr;
}
void GameSetupScreen::removeRow(EmpireSetup*) {}
void GameSetupScreen::openTraitPanel(EmpireEntry*) {}
EmpireEntry* GameSetupScreen::addRowElement(std::unique_ptr<EmpireSetup>) { return nullptr; }
int32_t GameSetupScreen::lowestFreeTeam() const { return 1; }
void GameSetupScreen::onModChanged() {}
void GameSetupScreen::onMapChanged() {}
void GameSetupScreen::rebuildMapsAndShipSets() {}
void GameSetupScreen::runDeferredWork() {}
void applySetupToNewGame(GameSetupScreen&) {}
