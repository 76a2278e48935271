// A setup screen as the network layer sees it, reduced to a record of what
// it was asked: the tests of the setup screen's work queue and of the
// dispatcher's calls install it in the global slot (SetupSlotGuard empties
// the slot and the queue again).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/network_manager.h"
#include "net/setup_screen_link.h"
#include "net/setup_screen_work.h"
#include "platform/bit_stream.h"

namespace fakesetup {

// One call the screen received.
struct SetupCall {
  std::string what;            // "change", "state", "joined", "released"
  std::vector<uint8_t> bytes;  // what a message had left behind the id byte
  uint32_t playerId = 0;
  std::wstring playerName;
  bool underLock = false;  // setupScreenMutex() was held meanwhile
};

// What the screens of a test received; outlives them.
struct SetupCalls {
  std::vector<SetupCall> calls;
  int deferredRuns = 0;
  bool deferredUnderLock = false;  // a deferred run found the lock held
  int destroyed = 0;
};

// True when another thread cannot take setupScreenMutex() now.
inline bool setupLockHeld() {
  bool held = false;
  std::thread([&held] {
    held = !setupScreenMutex().try_lock();
    if (!held)
      setupScreenMutex().unlock();
  }).join();
  return held;
}

class FakeSetupScreen : public SetupScreenLink {
 public:
  explicit FakeSetupScreen(SetupCalls& calls) : calls_(calls) {}
  ~FakeSetupScreen() override { ++calls_.destroyed; }

  bool isLocked() const override { return locked; }
  void applyClientSetupChange(RakNet::BitStream& stream, const NetPlayer& sender) override {
    note("change", &stream, &sender);
  }
  void readGameSetupMessage(RakNet::BitStream& stream) override { note("state", &stream, nullptr); }
  void addNetworkSetupEntry(const NetPlayer& player) override { note("joined", nullptr, &player); }
  void releasePlayerSetupRows(uint32_t playerId) override {
    note("released", nullptr, nullptr);
    calls_.calls.back().playerId = playerId;
  }
  uint32_t getPlayerColor(uint32_t playerId) const override {
    const auto found = colors.find(playerId);
    return found == colors.end() ? kNoSetupRowColor : found->second;
  }
  // The real screen takes the lock here itself.
  void runDeferredWork() override {
    ++calls_.deferredRuns;
    calls_.deferredUnderLock = calls_.deferredUnderLock || setupLockHeld();
  }

  bool locked = false;
  std::map<uint32_t, uint32_t> colors;  // rows' colours by player id

 private:
  void note(const char* what, RakNet::BitStream* stream, const NetPlayer* player) {
    SetupCall call;
    call.what = what;
    if (stream != nullptr) {
      uint8_t byte = 0;
      while (stream->Read(byte))
        call.bytes.push_back(byte);
    }
    if (player != nullptr) {
      call.playerId = player->id;
      call.playerName.assign(player->name.c_str(), player->name.size());
    }
    call.underLock = setupLockHeld();
    calls_.calls.push_back(std::move(call));
  }

  SetupCalls& calls_;
};

// Installs a fake screen; empties the slot and the queue when it goes.
class SetupSlotGuard {
 public:
  SetupSlotGuard() {
    clearSetupScreenWork();
    auto made = std::make_unique<FakeSetupScreen>(calls);
    screen = made.get();
    installSetupScreen(std::move(made));
  }
  ~SetupSlotGuard() {
    destroySetupScreen();
    clearSetupScreenWork();
  }
  SetupSlotGuard(const SetupSlotGuard&) = delete;
  SetupSlotGuard& operator=(const SetupSlotGuard&) = delete;

  SetupCalls calls;
  FakeSetupScreen* screen = nullptr;  // until the screen goes
};

}  // namespace fakesetup
