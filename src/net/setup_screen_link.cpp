#include "net/setup_screen_link.h"

#include <atomic>
#include <utility>

namespace {

std::mutex slotMutex;
// Written under slotMutex; read without it by the slot test.
std::atomic<SetupScreenLink*> slot{nullptr};
// Moves on (under slotMutex) whenever the slot changes.
std::atomic<uint64_t> generation{1};

}  // namespace

std::mutex& setupScreenMutex() { return slotMutex; }

bool setupScreenExists() { return slot.load() != nullptr; }

SetupScreenLink* currentSetupScreen() { return slot.load(); }

std::unique_ptr<SetupScreenLink> takeSetupScreen() {
  std::lock_guard<std::mutex> guard(slotMutex);
  std::unique_ptr<SetupScreenLink> screen(slot.exchange(nullptr));
  if (screen != nullptr)
    ++generation;
  return screen;
}

void installSetupScreen(std::unique_ptr<SetupScreenLink> screen) {
  std::unique_ptr<SetupScreenLink> previous;
  {
    std::lock_guard<std::mutex> guard(slotMutex);
    previous.reset(slot.exchange(screen.release()));
    ++generation;
  }
  // The old screen goes outside the lock: its destructor may take it.
}

void destroySetupScreen() { takeSetupScreen().reset(); }

uint64_t setupScreenGeneration() { return generation.load(); }

std::optional<uint32_t> setupPlayerColor(uint32_t playerId) {
  std::lock_guard<std::mutex> guard(slotMutex);
  const SetupScreenLink* screen = slot.load();
  if (screen == nullptr)
    return std::nullopt;
  return screen->getPlayerColor(playerId);
}

bool setupScreenTakesPlayers() {
  std::lock_guard<std::mutex> guard(slotMutex);
  const SetupScreenLink* screen = slot.load();
  return screen != nullptr && !screen->isLocked();
}
