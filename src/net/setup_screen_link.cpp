#include "net/setup_screen_link.h"

#include <atomic>
#include <utility>

namespace {

std::mutex slotMutex;
// Written under slotMutex; read without it by the slot test.
std::atomic<SetupScreenLink*> slot{nullptr};

}  // namespace

std::mutex& setupScreenMutex() { return slotMutex; }

bool setupScreenExists() { return slot.load() != nullptr; }

SetupScreenLink* currentSetupScreen() { return slot.load(); }

std::unique_ptr<SetupScreenLink> takeSetupScreen() {
  std::lock_guard<std::mutex> guard(slotMutex);
  return std::unique_ptr<SetupScreenLink>(slot.exchange(nullptr));
}

void installSetupScreen(std::unique_ptr<SetupScreenLink> screen) {
  std::unique_ptr<SetupScreenLink> previous;
  {
    std::lock_guard<std::mutex> guard(slotMutex);
    previous.reset(slot.exchange(screen.release()));
  }
  // The old screen goes outside the lock: its destructor may take it.
}

void destroySetupScreen() { takeSetupScreen().reset(); }
