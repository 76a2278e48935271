#include "net/setup_screen_work.h"

#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/log.h"
#include "net/network_manager.h"
#include "net/setup_screen_link.h"
#include "platform/bit_stream.h"

namespace {

enum class WorkKind { kSetupMessage, kPlayerJoined, kPlayerLeft, kStageEnd };

struct SetupScreenWork {
  WorkKind kind = WorkKind::kSetupMessage;
  // The slot's generation when the piece was queued: the screen it is for.
  uint64_t generation = 0;
  std::vector<unsigned char> bytes;  // a setup message, id byte first
  // The sender of a setup message on a host, the player who joined. Copied,
  // never made: a record made here would count as a new player.
  std::optional<NetPlayer> player;
  uint32_t playerId = 0;  // the player who left
};

// Filled by the dispatching thread, emptied by the main thread.
std::mutex setupQueueLock;
std::deque<SetupScreenWork> queuedWork;

const char* describe(WorkKind kind) {
  switch (kind) {
    case WorkKind::kSetupMessage:
      return "setup message";
    case WorkKind::kPlayerJoined:
      return "player's arrival";
    case WorkKind::kPlayerLeft:
      return "player's departure";
    case WorkKind::kStageEnd:
      return "end of the setup stage";
  }
  return "piece";
}

// Queues `work` for the screen in the slot; nothing without a screen.
void queueWork(SetupScreenWork work) {
  // The generation is read first: a screen that comes and goes meanwhile
  // leaves the piece with an older generation, which is then dropped.
  work.generation = setupScreenGeneration();
  if (!setupScreenExists())
    return;
  std::lock_guard<std::mutex> lock(setupQueueLock);
  if (queuedWork.size() >= kSetupScreenQueueLimit) {
    logError("Setup screen: %zu pieces of work already waiting, a %s dropped\n", queuedWork.size(),
             describe(work.kind));
    return;
  }
  queuedWork.push_back(std::move(work));
}

// The screen the piece is for, or null when it has gone. Call with
// setupScreenMutex() held.
SetupScreenLink* screenFor(const SetupScreenWork& work) {
  SetupScreenLink* screen = currentSetupScreen();
  return screen != nullptr && setupScreenGeneration() == work.generation ? screen : nullptr;
}

}  // namespace

void queueSetupMessage(const unsigned char* bytes, std::size_t size, const NetPlayer* sender) {
  if (bytes == nullptr || size == 0 || !setupScreenExists())
    return;
  SetupScreenWork work;
  work.kind = WorkKind::kSetupMessage;
  work.bytes.assign(bytes, bytes + size);
  if (sender != nullptr)
    work.player.emplace(*sender);
  queueWork(std::move(work));
}

void queueSetupPlayerJoined(const NetPlayer& player) {
  if (!setupScreenExists())
    return;
  SetupScreenWork work;
  work.kind = WorkKind::kPlayerJoined;
  work.player.emplace(player);
  queueWork(std::move(work));
}

void queueSetupPlayerLeft(uint32_t playerId) {
  if (!setupScreenExists())
    return;
  SetupScreenWork work;
  work.kind = WorkKind::kPlayerLeft;
  work.playerId = playerId;
  queueWork(std::move(work));
}

void queueSetupStageEnd() {
  if (!setupScreenExists())
    return;
  SetupScreenWork work;
  work.kind = WorkKind::kStageEnd;
  queueWork(std::move(work));
}

int runSetupScreenWork() {
  std::deque<SetupScreenWork> pieces;
  {
    std::lock_guard<std::mutex> lock(setupQueueLock);
    pieces.swap(queuedWork);
  }
  int ran = 0;
  for (SetupScreenWork& work : pieces) {
    if (work.kind == WorkKind::kStageEnd) {
      bool current = false;
      {
        std::lock_guard<std::mutex> guard(setupScreenMutex());
        current = screenFor(work) != nullptr;
      }
      // Between the test and the destruction only this thread changes the
      // slot.
      if (current) {
        destroySetupScreen();
        ++ran;
      }
      continue;
    }
    std::lock_guard<std::mutex> guard(setupScreenMutex());
    SetupScreenLink* screen = screenFor(work);
    if (screen == nullptr)
      continue;
    ++ran;
    switch (work.kind) {
      case WorkKind::kSetupMessage: {
        // Read in place, behind the id byte.
        RakNet::BitStream stream(work.bytes.data(), work.bytes.size(), false);
        stream.IgnoreBits(8);
        if (work.player.has_value())
          screen->applyClientSetupChange(stream, *work.player);
        else
          screen->readGameSetupMessage(stream);
        break;
      }
      case WorkKind::kPlayerJoined:
        screen->addNetworkSetupEntry(*work.player);
        break;
      case WorkKind::kPlayerLeft:
        screen->releasePlayerSetupRows(work.playerId);
        break;
      case WorkKind::kStageEnd:
        break;
    }
  }
  // The screen takes the lock itself for its deferred work. Only this
  // thread destroys screens: the one in the slot stays meanwhile.
  if (SetupScreenLink* screen = currentSetupScreen())
    screen->runDeferredWork();
  return ran;
}

std::size_t queuedSetupScreenWork() {
  std::lock_guard<std::mutex> lock(setupQueueLock);
  return queuedWork.size();
}

void clearSetupScreenWork() {
  std::deque<SetupScreenWork> dropped;
  std::lock_guard<std::mutex> lock(setupQueueLock);
  dropped.swap(queuedWork);
}
