#include "universe/objects/system_locks.h"

#include <cstddef>
#include <vector>

#include "app/base/config.h"
#include "core/threads.h"
#include "universe/objects/solar_system.h"

namespace {

solarSystem* heldSystem(const ThreadLocals& record) {
  return record.systemLockFrames.empty() ? record.currentSystem : record.systemLockFrames.back().system;
}

// Gives up the system held (when `system` is another one) and records it.
// False when `system` is the one held already.
bool switchTo(ThreadLocals& record, solarSystem* system) {
  solarSystem* held = heldSystem(record);
  if (held == system)
    return false;
  const unsigned savedDepth = held != nullptr ? held->lock->releaseAll() : 0;
  record.systemLockFrames.push_back({system, savedDepth});
  record.systemLockNesting = static_cast<int>(record.systemLockFrames.size());
  return true;
}

// Drops the top frame and takes the system below back at its depth.
void switchBack(ThreadLocals& record) {
  const unsigned savedDepth = record.systemLockFrames.back().savedDepth;
  record.systemLockFrames.pop_back();
  record.systemLockNesting = static_cast<int>(record.systemLockFrames.size());
  solarSystem* previous = heldSystem(record);
  if (previous != nullptr && savedDepth > 0)
    previous->lock->reacquire(savedDepth);
}

// Leaves `system` once while it is held back under the one held now: its
// depth is the one saved by the frame above its own. A system that reaches
// depth 0 there is not taken back, and its frame goes: the frame above then
// takes back what the removed frame would have. False when the thread does
// not hold `system` at all.
bool leaveHeldBack(ThreadLocals& record, solarSystem* system) {
  std::vector<ThreadLocals::SystemLockFrame>& frames = record.systemLockFrames;
  for (size_t i = frames.size(); i-- > 1;) {
    if (frames[i - 1].system != system)
      continue;
    unsigned& savedDepth = frames[i].savedDepth;
    if (savedDepth == 0)
      return false;
    if (--savedDepth == 0) {
      savedDepth = frames[i - 1].savedDepth;
      frames.erase(frames.begin() + static_cast<std::ptrdiff_t>(i - 1));
      record.systemLockNesting = static_cast<int>(frames.size());
    }
    return true;
  }
  // The worker's own system, under the first frame.
  if (!frames.empty() && record.currentSystem == system && frames.front().savedDepth > 0) {
    --frames.front().savedDepth;
    return true;
  }
  return false;
}

}  // namespace

void lockSolarSystem(solarSystem* system, bool priority) {
  if (singleThreaded || system == nullptr)
    return;
  if (!switchTo(threadLocals(), system) && system->lock->depth() > 0) {
    system->lock->lock();  // held already: re-entering never waits
    return;
  }
  system->waiters.fetch_add(1);
  if (priority) {
    system->priorityWaiters.fetch_add(1);
    system->lock->lock();
    system->priorityWaiters.fetch_sub(1);
  } else {
    system->lock->lock();
  }
  system->waiters.fetch_sub(1);
}

bool tryLockSolarSystem(solarSystem* system) {
  if (singleThreaded || system == nullptr)
    return true;
  ThreadLocals& record = threadLocals();
  const bool switched = switchTo(record, system);
  if (system->lock->tryLock())
    return true;
  if (switched)
    switchBack(record);
  return false;
}

void unlockSolarSystem(solarSystem* system) {
  if (singleThreaded || system == nullptr)
    return;
  ThreadLocals& record = threadLocals();
  // A system held back under another (a list prepared before the one
  // prepared last, released first) is left where its depth was saved, so
  // that it is not taken back when the one above it goes. Any other system
  // is not entered by this thread.
  if (heldSystem(record) != system) {
    leaveHeldBack(record, system);
    return;
  }
  system->lock->unlock();
  if (!record.systemLockFrames.empty() && system->lock->depth() == 0)
    switchBack(record);
}

solarSystem* heldSolarSystem() { return heldSystem(threadLocals()); }
