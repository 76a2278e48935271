/*
 * Checks password-carrying console commands sent over the network and queues the accepted lines
 * for the main thread. handleRemoteConsole runs on the polling thread. It asks the process-wide
 * RemoteConsoleGuard whether the sender is locked out, refuses and counts wrong passwords, and
 * pushes accepted lines into queuedLines under queueLock. runRemoteConsoleCommands drains that
 * queue and runs each line in arrival order. writeRemoteConsoleMessage builds the message that
 * handleRemoteConsole reads: id, password, then command.
 */
#include "net/remote_console.h"

#include <deque>
#include <mutex>
#include <utility>

#include "app/base/console.h"
#include "core/log.h"
#include "core/net_encoders.h"
#include "net/chat_log.h"
#include "net/message_ids.h"
#include "net/network_manager.h"
#include "platform/bit_stream.h"

namespace {

// True when `nowMs` is past `deadline` on the wrapping clock.
bool isPast(uint32_t nowMs, uint32_t deadline) { return static_cast<int32_t>(nowMs - deadline) > 0; }

// The lines received and not yet run. Filled by the polling thread (the
// network-poll thread while a session loads), emptied by the main thread.
std::mutex queueLock;
// handleRemoteConsole caps this at kRemoteConsoleQueueLimit lines.
std::deque<irr::core::stringw> queuedLines;

}  // namespace

void writeRemoteConsoleMessage(RakNet::BitStream& stream, const irr::core::stringw& password,
                               const irr::core::stringw& command) {
  stream.Write(msgid::kRemoteConsole);
  writeNetStringW(stream, password, kRemoteConsoleMaxUnits);
  writeNetStringW(stream, command, kRemoteConsoleMaxUnits);
}

// The difference starts as the XOR of the lengths, so a prefix never matches: "abc" against "ab"
// gives 3 ^ 2 = 1.
bool remoteConsolePasswordsMatch(const irr::core::stringw& received, const irr::core::stringw& expected) {
  // Every unit of the longer text is looked at, whatever differs first.
  const irr::u32 longest = received.size() > expected.size() ? received.size() : expected.size();
  uint32_t difference = received.size() ^ expected.size();
  for (irr::u32 i = 0; i < longest; ++i) {
    const uint32_t a = i < received.size() ? static_cast<uint32_t>(received[i]) : 0u;
    const uint32_t b = i < expected.size() ? static_cast<uint32_t>(expected[i]) : 0u;
    difference |= a ^ b;
  }
  return difference == 0;
}

// An expired lock erases the whole record, so the sender starts again with no refusals counted.
bool RemoteConsoleGuard::lockedOut(const RakNet::SystemAddress& address, uint32_t nowMs) {
  const auto found = records_.find(address.binaryAddress);
  if (found == records_.end() || !found->second.locked)
    return false;
  if (!isPast(nowMs, found->second.lockedUntil))
    return true;
  // Over: the address starts afresh.
  records_.erase(found);
  return false;
}

// Refusals are stored oldest first, so the expired ones form a prefix, which is removed by
// shifting the rest down. With refusals at 1000 and 5000 and a window W, a nowMs past 1000 + W but
// not past 5000 + W leaves only 5000, at index 0.
void RemoteConsoleGuard::dropOldRefusals(Record& record, uint32_t nowMs) {
  unsigned old = 0;
  while (old < record.count && isPast(nowMs, record.refusals[old] + kRemoteConsoleFailureWindowMs))
    ++old;
  for (unsigned i = old; i < record.count; ++i)
    record.refusals[i - old] = record.refusals[i];
  record.count -= old;
}

// Returns true only for the refusal that starts a lock. When the array is full, the oldest entry
// is dropped first, so the write at count never goes past kRemoteConsoleMaxFailures.
bool RemoteConsoleGuard::countRefusal(const RakNet::SystemAddress& address, uint32_t nowMs) {
  prune(nowMs);
  Record& record = records_[address.binaryAddress];
  dropOldRefusals(record, nowMs);
  if (record.count == kRemoteConsoleMaxFailures) {
    for (unsigned i = 1; i < record.count; ++i)
      record.refusals[i - 1] = record.refusals[i];
    --record.count;
  }
  // With kRemoteConsoleMaxFailures = N, the Nth refusal within the window locks the address, and
  // the count is reset to zero.
  record.refusals[record.count++] = nowMs;
  if (record.locked || record.count < kRemoteConsoleMaxFailures)
    return false;
  record.locked = true;
  record.lockedUntil = nowMs + kRemoteConsoleLockoutMs;
  record.count = 0;
  return true;
}

// Runs on every counted refusal. It erases records that have no recent refusals and no lock in
// force, so the map holds only addresses that still matter.
void RemoteConsoleGuard::prune(uint32_t nowMs) {
  for (auto it = records_.begin(); it != records_.end();) {
    Record& record = it->second;
    dropOldRefusals(record, nowMs);
    const bool lockOver = !record.locked || isPast(nowMs, record.lockedUntil);
    it = record.count == 0 && lockOver ? records_.erase(it) : std::next(it);
  }
}

// A function-local static, built on first use and shared by every call.
RemoteConsoleGuard& remoteConsoleGuard() {
  static RemoteConsoleGuard guard;
  return guard;
}

void handleRemoteConsole(NetworkManager& manager, const RakNet::SystemAddress& sender, RakNet::BitStream& stream,
                         uint32_t nowMs) {
  RemoteConsoleGuard& guard = remoteConsoleGuard();
  if (guard.lockedOut(sender, nowMs))
    return;
  irr::core::stringw password;
  irr::core::stringw line;
  // A cut message says nothing: it is neither run nor answered.
  if (!readNetStringW(stream, password) || !readNetStringW(stream, line))
    return;

  // An empty password on either side never matches, so with no console password set every message
  // is refused.
  const bool accepted = !password.empty() && !manager.consolePassword.empty() &&
                        remoteConsolePasswordsMatch(password, manager.consolePassword);
  if (accepted) {
    std::lock_guard<std::mutex> lock(queueLock);
    // When the queue is full, the line is dropped and the sender gets neither a refusal nor a
    // count.
    if (queuedLines.size() >= kRemoteConsoleQueueLimit) {
      logError("Remote console: %zu commands already waiting, one from %s dropped\n", queuedLines.size(),
               sender.ToString().c_str());
      return;
    }
    queuedLines.push_back(std::move(line));
    return;
  }

  // Each wrong password is answered before it is counted, including the one that starts the lock.
  // Later messages from a locked address get nothing.
  RakNet::BitStream refusal;
  writeChatMessage(refusal, kRemoteConsoleRefusal);
  manager.send(&refusal, kChatChannel, RakNet::RELIABLE, sender);
  if (guard.countRefusal(sender, nowMs))
    logPrint("Remote console: %u wrong passwords from %s, its commands are ignored for %u s\n",
             kRemoteConsoleMaxFailures, sender.ToString(false).c_str(), kRemoteConsoleLockoutMs / 1000);
}

// The queue is swapped out under the lock, so commands run without holding queueLock. Lines that
// arrive meanwhile wait for the next call. Returns how many lines ran.
int runRemoteConsoleCommands() {
  std::deque<irr::core::stringw> lines;
  {
    std::lock_guard<std::mutex> lock(queueLock);
    lines.swap(queuedLines);
  }
  int ran = 0;
  for (const irr::core::stringw& line : lines) {
    executeConsoleLineInTurn(line);
    ++ran;
  }
  return ran;
}

std::size_t queuedRemoteConsoleCommands() {
  std::lock_guard<std::mutex> lock(queueLock);
  return queuedLines.size();
}
