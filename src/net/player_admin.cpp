// The server operator's work on the players: the console's list, kicking and
// banning, the player of an empire, and the connection statistics rows that
// a client's "Network Profiling" window shows.
#include <IGUITable.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/console.h"
#include "core/log.h"
#include "empire/empire.h"
#include "net/network_manager.h"
#include "net/setup_screen_link.h"
#include "net/setup_screen_work.h"
#include "platform/peer.h"

using irr::core::stringw;

namespace {

// How long a kicked player's address is refused; 0 refuses it while the
// peer runs.
constexpr uint32_t kKickBanMs = 60000;
// banPlayer passes this as the ban time, so a banned address stays refused until the peer stops
// instead of for kKickBanMs.
constexpr uint32_t kPermanentBan = 0;

// Row order here is the order in which updateStatsText fills its values array. A label added here
// needs a value at the same index there, because that array is sized by kStatisticsRows.
constexpr const wchar_t* kStatisticsLabels[] = {
    L"Ping (ms)",         L"Congestion limit bps", L"Bandwidth limit bps",
    L"Send messages",     L"Send buffer bytes",    L"Resend messages",
    L"Resend buffer bytes", L"Packet Loss %",      L"Packet Loss Avg%",
};
// This is computed from the array, so both row loops and the values array follow the label count
// (nine now).
constexpr irr::u32 kStatisticsRows = sizeof kStatisticsLabels / sizeof kStatisticsLabels[0];

void printLine(const stringw& text) {
  if (Console* target = console())
    target->print(text);
}

// The largest 64-bit value has 20 digits, so it fits the 32-unit buffer with its terminator.
stringw decimal(unsigned long long value) {
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"%llu", value);
  return text;
}

stringw formatted(const wchar_t* format, double value) {
  wchar_t text[64];
  std::swprintf(text, sizeof text / sizeof text[0], format, value);
  return text;
}

// The value is printed signed, so a negative result from GetLastPing shows with its minus sign.
stringw pingText(int ping) {
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof text[0], L"%d", ping);
  return text;
}

}  // namespace

// On a client this prints only the ping to the first connected system, using the unassigned
// address when the peer is inactive. On the server it prints one line per player, such as "3: name
// (42ms) as empirename", or "(spectating)" when the player has no empire.
void NetworkManager::listPlayers() {
  if (!isServer) {
    const RakNet::SystemAddress server = peerActive() ? peer->GetSystemAddressFromIndex(0)
                                                      : RakNet::UNASSIGNED_SYSTEM_ADDRESS;
    printLine(stringw(L"Ping: ") + pingText(peer->GetLastPing(server)) + L"ms");
    return;
  }
  // Lines are gathered under playersLock and printed after it is released, so the console is never
  // called while the lock is held.
  std::vector<stringw> lines;
  {
    std::lock_guard<std::mutex> guard(playersLock);
    for (const auto& entry : players) {
      const NetPlayer& player = entry.second;
      stringw line = decimal(player.id);
      line += L": ";
      line += player.name;
      line += L" (";
      line += pingText(peer->GetLastPing(player.address));
      if (player.emp != nullptr) {
        line += L"ms) as ";
        line += player.emp->name;
      } else {
        line += L"ms) (spectating)";
      }
      lines.push_back(line);
    }
  }
  for (const stringw& line : lines)
    printLine(line);
}

// An unknown id does nothing. Kicking bans the address for kKickBanMs only.
void NetworkManager::kickPlayer(uint32_t id) {
  uint64_t guid = 0;
  if (findPlayerById(id, guid))
    expelPlayer(guid, kKickBanMs, "%ls has been kicked (and banned for 60 seconds)\n", L" has been kicked");
}

// The GUID is found by comparing record addresses, so only a pointer into players itself matches,
// and a copy of a record does not. The lock is released before expelPlayer, which takes it again.
void NetworkManager::kickPlayer(const NetPlayer* player) {
  if (player == nullptr)
    return;
  uint64_t guid = 0;
  bool found = false;
  {
    std::lock_guard<std::mutex> guard(playersLock);
    for (const auto& entry : players)
      if (&entry.second == player) {
        guid = entry.first;
        found = true;
        break;
      }
  }
  if (found)
    expelPlayer(guid, kKickBanMs, "%ls has been kicked (and banned for 60 seconds)\n", L" has been kicked");
}

void NetworkManager::banPlayer(uint32_t id) {
  uint64_t guid = 0;
  if (findPlayerById(id, guid))
    expelPlayer(guid, kPermanentBan, "%ls has been kicked and banned\n", L" has been kicked and banned");
}

// This is a linear search; if two players share an id, the first one met wins.
bool NetworkManager::findPlayerById(uint32_t id, uint64_t& guid) {
  std::lock_guard<std::mutex> guard(playersLock);
  for (const auto& entry : players)
    if (entry.second.id == id) {
      guid = entry.first;
      return true;
    }
  return false;
}

// The record is copied under the lock, the work is done without it, and the record is erased last.
// If the GUID is already gone when it is looked up, nothing happens.
void NetworkManager::expelPlayer(uint64_t guid, uint32_t banMs, const char* logFormat, const wchar_t* suffix) {
  stringw name;
  RakNet::SystemAddress address;
  empire* emp = nullptr;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> guard(playersLock);
    const auto found = players.find(guid);
    if (found == players.end())
      return;
    name = found->second.name;
    address = found->second.address;
    emp = found->second.emp;
    id = found->second.id;
  }
  // The address is banned before the connection closes, so it is already refused when the player
  // drops. ToString(false) leaves out the port, so the ban covers the whole host.
  if (address != RakNet::UNASSIGNED_SYSTEM_ADDRESS && peerActive()) {
    peer->AddToBanList(address.ToString(false).c_str(), banMs);
    peer->CloseConnection(address, true, 0, RakNet::LOW_PRIORITY);
  }
  // The empire goes back to its AI, as when its player leaves.
  if (emp != nullptr)
    releaseEmpire(emp);
  logPrint(logFormat, name.c_str());
  sendServerNotice(name + suffix);
  // This is only queued; the main thread changes the setup screen's rows later.
  if (setupScreenExists())
    queueSetupPlayerLeft(id);
  {
    std::lock_guard<std::mutex> guard(playersLock);
    players.erase(guid);
  }
  playerListChanged = true;
}

// Returns the address of the first player whose empire is `emp`, or the unassigned address when
// there is none.
RakNet::SystemAddress NetworkManager::getEmpirePlayerAddress(const empire* emp) {
  std::lock_guard<std::mutex> guard(playersLock);
  for (const auto& entry : players)
    if (entry.second.emp == emp)
      return entry.second.address;
  return RakNet::UNASSIGNED_SYSTEM_ADDRESS;
}

// Only the first connected system is shown. Nothing changes when the peer is inactive or no
// statistics come back.
void NetworkManager::updateStatsText(irr::gui::IGUITable& table) {
  if (!peerActive())
    return;
  const RakNet::SystemAddress remote = peer->GetSystemAddressFromIndex(0);
  RakNet::RakNetStatistics statistics;
  if (remote == RakNet::UNASSIGNED_SYSTEM_ADDRESS || !peer->GetStatistics(remote, statistics))
    return;
  // Labels are written once, into an empty table; later calls refresh only column 1.
  if (table.getRowCount() == 0)
    for (irr::u32 row = 0; row < kStatisticsRows; ++row) {
      table.addRow(row);
      table.setCellText(row, 0, kStatisticsLabels[row]);
    }
  // A table that already had some rows, but fewer than kStatisticsRows, is left alone, so
  // setCellText is never given a missing row.
  if (static_cast<irr::u32>(table.getRowCount()) < kStatisticsRows)
    return;

  // Counts are summed over every priority level. Bytes are summed as doubles and printed with
  // %0.0f.
  unsigned long long sendMessages = 0;
  double sendBytes = 0.0;
  for (size_t priority = 0; priority < statistics.messagesInSendBuffer.size(); ++priority) {
    sendMessages += statistics.messagesInSendBuffer[priority];
    sendBytes += static_cast<double>(statistics.bytesInSendBuffer[priority]);
  }
  // Loss values are fractions, so 0.034 prints as "3%". A limit shows "n/a" while it is not in
  // force.
  const stringw values[kStatisticsRows] = {
      pingText(peer->GetLastPing(remote)),
      statistics.isLimitedByCongestionControl ? decimal(statistics.congestionControlLimitBps) : stringw(L"n/a"),
      statistics.isLimitedByOutgoingBandwidthLimit ? decimal(statistics.outgoingBandwidthLimitBps) : stringw(L"n/a"),
      decimal(sendMessages),
      formatted(L"%0.0f", sendBytes),
      decimal(statistics.messagesInResendBuffer),
      formatted(L"%0.0f", static_cast<double>(statistics.bytesInResendBuffer)),
      formatted(L"%0.0f%%", statistics.packetLossLastSecond * 100.0),
      formatted(L"%0.0f%%", statistics.packetLossTotal * 100.0),
  };
  for (irr::u32 row = 0; row < kStatisticsRows; ++row)
    table.setCellText(row, 1, values[row]);
}
