// SCAFFOLD (replaced by the setup messages' own work; never merged as it is).
#include "ui/setup/game_setup_screen.h"

void GameSetupScreen::applyClientSetupChange(RakNet::BitStream&, const NetPlayer&) {}
void GameSetupScreen::readGameSetupMessage(RakNet::BitStream&) {}
void GameSetupScreen::addNetworkSetupEntry(const NetPlayer&) {}
void GameSetupScreen::releasePlayerSetupRows(uint32_t) {}
uint32_t GameSetupScreen::getPlayerColor(uint32_t) const { return kNoSetupRowColor; }
