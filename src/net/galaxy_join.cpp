/*
 * Handles the client side of joining a server game: the galaxy header, progress marks, clock
 * updates and taking over an empire arrive here as bit streams. The header handler reads every
 * empire record before it changes anything. It then sets the clock, registers the new empires,
 * installs the spectator from the maker given to setSpectatorMaker, and checks the version last.
 * Clock messages adjust the engine timer's speed so the local time drifts toward the server's. A
 * play-as message applies each stage before reading the next, so a message cut short keeps the
 * stages already applied.
 */
#include "net/galaxy_join.h"

#include <ITimer.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/base/engine.h"
#include "app/base/message_box.h"
#include "app/base/session_state.h"
#include "core/common_strings.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/net_encoders.h"
#include "empire/empire.h"
#include "empire/research/research_network.h"
#include "empire/traits.h"
#include "net/diplomacy_messages.h"
#include "net/empire_messages.h"
#include "net/galaxy_transfer.h"
#include "net/message_ids.h"
#include "net/network_manager.h"
#include "platform/bit_stream.h"

namespace {

using irr::core::stringw;

// Stays null until setSpectatorMaker runs; while null, a header makes no spectator.
empire* (*spectatorMaker)() = nullptr;

// The fewest bits one empire record of 120 takes: ID, flags, colour, mask,
// seven empty strings and the trait count.
constexpr size_t kMinEmpireRecordBits = 8 * (1 + 1 + 4 + 4 + 7 + 2);
// The fewest bits one trait id takes: its length byte.
constexpr size_t kMinTraitBits = 8;

// One empire record of 120 as read.
struct EmpireRecord {
  uint8_t id = 0;
  uint8_t flags = 0;
  uint32_t color = 0;
  uint32_t visibility = 0;
  stringw name, ruler, player, shipSet, raceName, raceDescription, raceHistory;
  std::vector<stringw> traits;
};

size_t bitsLeft(const RakNet::BitStream& stream) { return stream.GetNumberOfUnreadBits(); }

// Reads in wire order and returns false at the first short read, leaving the record partly filled;
// the header handler then drops the whole message.
bool readEmpireRecord(RakNet::BitStream& stream, EmpireRecord& record) {
  if (!stream.Read(record.id) || !stream.Read(record.flags) || !stream.Read(record.color) ||
      !stream.Read(record.visibility))
    return false;
  for (stringw* text : {&record.name, &record.ruler, &record.player, &record.shipSet, &record.raceName,
                        &record.raceDescription, &record.raceHistory})
    if (!readNetStringW(stream, *text))
      return false;
  uint16_t traitCount = 0;
  // Each trait needs at least its length byte, so 300 traits need 2400 unread bits; a bogus count
  // fails here before the loop allocates anything.
  if (!stream.Read(traitCount) || traitCount * kMinTraitBits > bitsLeft(stream))
    return false;
  for (uint16_t i = 0; i < traitCount; ++i) {
    stringw trait;
    if (!readNetStringW(stream, trait))
      return false;
    record.traits.push_back(std::move(trait));
  }
  return true;
}

// A listed empire with exactly this ID, or null.
empire* joinListedEmpire(uint8_t id) {
  empire* emp = getEmpireByID(id);
  // The lookup's result counts only if it is not the default empire and carries exactly the
  // requested ID.
  return emp != nullptr && emp != defaultEmpire() && emp->ID == id ? emp : nullptr;
}

// Makes and registers the empire of one record (step 2 of 120).
void makeEmpire(const EmpireRecord& record) {
  auto emp = std::make_unique<empire>();
  // Player-controlled until registered: its registration makes no AI.
  emp->playerControlled = true;
  emp->valid = (record.flags & kGalaxyEmpireValid) != 0;
  emp->reserved = (record.flags & kGalaxyEmpireReserved) != 0;
  emp->color = record.color;
  emp->visibility.store(record.visibility);
  emp->name = record.name;
  emp->emperor.name = record.ruler;
  emp->setPlayerName(record.player);
  emp->shipSet = record.shipSet;
  emp->raceName = record.raceName;
  emp->raceDescription = record.raceDescription;
  emp->raceHistory = record.raceHistory;
  {
    // Trait ids that findTrait does not know are dropped, so the empire holds only traits known
    // locally.
    ScopedWriteLock guard(emp->locks[EA_Traits]);
    emp->traits.clear();
    for (const stringw& id : record.traits)
      if (ITrait* trait = findTrait(id))
        emp->traits[id] = trait;
  }
  emp->updateTraitVariables();
  emp->ID = record.id;
  empire* made = emp.get();
  if (registerEmpire(made) != made)
    return;  // listed meanwhile: ours stays with us and goes
  emp.release();  // the list owns it now
  // Control and colour are set after registration, so they end with the server's values whatever
  // registration set.
  made->playerControlled = (record.flags & kGalaxyEmpireAI) == 0;
  made->color = record.color;
}

// Keeps gameSpeed and the engine timer in step; with no timer only the variable changes.
void setClockSpeed(double speed) {
  gameSpeed = speed;
  if (engine.timer != nullptr)
    engine.timer->setSpeed(static_cast<float>(speed));
}

void reportIncompatibleVersion() {
  showMessageBox("Incompatible version", "The server you attempted to join uses an incompatible version of the game.",
                 false);
  galaxyProgress = 1.0f;
  gameRunning = false;
}

bool isConnectedClient() {
  return networkManager != nullptr && networkManager->isNetworked && networkManager->isConnected;
}

void sendToServer(uint8_t id, const empire* emp) {
  RakNet::BitStream stream;
  stream.Write(id);
  if (emp != nullptr)
    stream.Write(static_cast<uint8_t>(emp->ID));
  networkManager->send(&stream, kGalaxyChannel, RakNet::RELIABLE, RakNet::UNASSIGNED_SYSTEM_ADDRESS);
}

}  // namespace

void setSpectatorMaker(empire* (*maker)()) { spectatorMaker = maker; }

void requestGalaxy() {
  if (!isConnectedClient())
    throw std::runtime_error("Not connected to a server");
  sendToServer(msgid::kGalaxyRequest, nullptr);
}

void sendGalaxyReceived() {
  if (!isConnectedClient())
    throw std::runtime_error("Not connected to a server");
  sendToServer(msgid::kGalaxyEnd, nullptr);
}

void sendPlayAsRequest(const empire* emp) {
  // Unlike the other senders it does not check isNetworked and returns quietly instead of
  // throwing.
  if (emp == nullptr || networkManager == nullptr || !networkManager->isConnected)
    return;
  sendToServer(msgid::kPlayAs, emp);
}

// Non-finite speeds fail silently; a finite one outside 0 to kFastestServerSpeed, such as 12, is
// logged and refused, while 10 passes.
bool acceptableServerSpeed(double speed, const char* what) {
  if (!std::isfinite(speed))
    return false;
  if (speed >= 0.0 && speed <= kFastestServerSpeed)
    return true;
  logError("%s: refused the server's game speed %g (a server runs at 0 to %g)\n", what, speed, kFastestServerSpeed);
  return false;
}

void applyServerGameTime(bool setHard, double serverTime, double serverSpeed, bool hasSpeed) {
  if (!std::isfinite(serverTime) || std::fabs(serverTime) > kMaxGameTime || (hasSpeed && !std::isfinite(serverSpeed)))
    return;
  const double speed = hasSpeed ? serverSpeed : 1.0;
  // Example: serverTime 100 at speed 2 gives target 99.5. Local 100.5 is ahead, so factor 1/(1+1)
  // = 0.5 and the clock runs at 1.0; local 98.5 is behind, so factor 2 and the clock runs at 4.
  const double target = serverTime - kGameTimeLag * speed;
  double factor = 1.0;
  const double now = gameTime.load();
  // A hard set jumps the time and leaves factor at 1, so the clock runs at exactly the server's
  // speed.
  if (setHard)
    gameTime = target;
  else if (now > target)
    factor = 1.0 / ((now - target) + 1.0);
  else
    factor = (target - now) + 1.0;
  if (!hasSpeed)
    return;
  setClockSpeed(factor * speed);
  // Holds the server's speed without the catch-up factor.
  pendingGameSpeed = speed;
}

void handleGalaxyHeader(RakNet::BitStream& stream) {
  double time = 0.0;
  double speed = 0.0;
  uint8_t count = 0;
  // Each record takes at least 8*(1+1+4+4+7+2) = 152 bits, so a count of 3 needs 456 unread bits
  // or the header is dropped before any allocation.
  if (!stream.Read(time) || !stream.Read(speed) || !stream.Read(count) ||
      count * kMinEmpireRecordBits > bitsLeft(stream))
    return;
  std::vector<EmpireRecord> records(count);
  for (EmpireRecord& record : records)
    if (!readEmpireRecord(stream, record))
      return;
  uint16_t version = 0;
  // Read after the records; if absent, the empires are still made and step 4 reports the version
  // as incompatible.
  const bool hasVersion = stream.Read(version);

  // 1.
  galaxyProgress = 0.0f;
  // A time out of range leaves gameTime alone, but the rest of the header still applies.
  if (std::isfinite(time) && std::fabs(time) <= kMaxGameTime)
    gameTime = time;
  if (acceptableServerSpeed(speed, "Galaxy header"))
    setClockSpeed(speed);
  // 2. An ID that cannot be listed (or is listed already) would come back
  // from the registration as the listed empire, and ours would be lost.
  std::vector<uint8_t> seen;
  // `seen` catches IDs repeated within this header; joinListedEmpire catches IDs listed earlier.
  for (const EmpireRecord& record : records) {
    if (record.id == kInvalidEmpireID || record.id == kSpectatorEmpireID ||
        std::find(seen.begin(), seen.end(), record.id) != seen.end() || joinListedEmpire(record.id) != nullptr)
      continue;
    seen.push_back(record.id);
    makeEmpire(record);
  }
  // 3.
  if (spectatorMaker != nullptr) {
    // A null result from the maker leaves the current empires unchanged.
    if (empire* spectator = spectatorMaker()) {
      pendingPlayerEmpire = spectator;
      activeEmpire = spectator;
      playingEmpire = spectator;
    }
  }
  // 4.
  if (!hasVersion || version < kOldestGalaxyVersion || version > kGalaxyVersion)
    reportIncompatibleVersion();
}

void handleGalaxyProgress(RakNet::BitStream& stream) {
  float progress = 0.0f;
  if (!stream.Read(progress) || !std::isfinite(progress))
    return;
  // Progress only rises: 0.5 arriving after 0.7 is ignored. A failed exchange reloads `seen`, and
  // the loop retries while the new value is still higher.
  float seen = galaxyProgress.load();
  while (progress > seen && !galaxyProgress.compare_exchange_weak(seen, progress)) {
  }
}

void handleGameTime(RakNet::BitStream& stream) {
  if (networkManager == nullptr || !networkManager->isNetworked)
    return;
  bool setHard = false;
  double time = 0.0;
  double speed = 1.0;
  if (!stream.Read(setHard) || !stream.Read(time)) {
    return;  // nothing whole to act on: the cheats bit comes last
  }
  // Speed is optional, and the cheats bit follows it.
  const bool hasSpeed = stream.Read(speed);
  // A speed no server runs at drops the message, the cheats bit with it.
  if (hasSpeed && std::isfinite(speed) && !acceptableServerSpeed(speed, "Game time"))
    return;
  applyServerGameTime(setHard, time, speed, hasSpeed);
  bool cheats = false;
  if (stream.Read(cheats))
    svCheats = cheats;
}

void handlePlayAs(RakNet::BitStream& stream) {
  uint8_t id = 0;
  if (!stream.Read(id))
    return;
  empire* emp = joinListedEmpire(id);
  if (emp == nullptr)
    return;
  pendingPlayerEmpire = emp;
  activeEmpire = emp;
  playingEmpire = emp;
  // Only a networked research web reads its part; a failed read stops before subsystems, settings
  // and relations.
  if (auto* web = dynamic_cast<research::CNetworkedWeb*>(emp->researchWeb)) {
    if (!research::readResearchWebMessage(stream, *web, emp))
      return;
  }
  emp->updateSubSystems();

  uint16_t settingCount = 0;
  // The count is capped before any setting is read.
  if (!stream.Read(settingCount) || settingCount > kMaxSentEmpireSettings)
    return;
  // Settings are parsed before the lock is taken; settingFromPeer returning null skips names the
  // empire does not have.
  std::vector<std::pair<stringw, float>> settings;
  for (uint16_t i = 0; i < settingCount; ++i) {
    stringw name;
    float value = 0.0f;
    if (!readNetStringW(stream, name) || !stream.Read(value))
      return;
    settings.emplace_back(std::move(name), value);
  }
  {
    ScopedWriteLock guard(emp->locks[EA_Settings]);
    for (const auto& setting : settings)
      if (float* value = settingFromPeer(emp, setting.first))
        *value = setting.second;
  }
  uint8_t relationCount = 0;
  if (!stream.Read(relationCount))
    return;
  for (uint8_t i = 0; i < relationCount; ++i) {
    uint8_t otherId = 0;
    uint16_t packed = 0;
    if (!stream.Read(otherId) || !stream.Read(packed))
      return;
    const empire* other = joinListedEmpire(otherId);
    // Unknown or self IDs are skipped only after their bytes are consumed, so the next pair stays
    // aligned.
    if (other == nullptr || other == emp)
      continue;
    // Each lockRelation is paired with unlockRelations before the next pair is read.
    EmpireRelation* relation = emp->lockRelation(other);
    // The low byte flags alliance and the high byte flags enmity: 0x0100 means enemy and not
    // allied.
    relation->allied = (packed & 0xFF) != 0;
    relation->enemy = (packed >> 8) != 0;
    emp->unlockRelations();
  }
}
