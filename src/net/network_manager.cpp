/*
 * Holds the process's single multiplayer session. It owns the network peer, starts it as a server
 * (startPeer, host) or a client (connect), stops it (disconnect), and keeps the atomic mode flags
 * in step with it. Outgoing messages go through send or sendDirect, which show each one to an
 * optional observer before checking for a peer. Player records live in a map keyed by the peer's
 * GUID and are touched only under playersLock. createNetworkManager enters the built-in receivers
 * on the process instance, and free helpers cover heap bit streams, a wide-string hash and the
 * published game port.
 */
#include "net/network_manager.h"

#include <ITimer.h>

#include <new>

#include "app/base/engine.h"
#include "core/log.h"
#include "core/threads.h"
#include "core/utf16.h"
#include "design/effectors/effect_gfx.h"
#include "net/chat_log.h"
#include "net/diplomacy_messages.h"
#include "net/diplomacy_network.h"
#include "net/empire_messages.h"
#include "net/galaxy_transfer.h"
#include "net/message_receiver.h"
#include "net/object_receivers.h"
#include "net/object_requests.h"
#include "net/object_updates.h"
#include "net/upnp.h"
#include "platform/bit_stream.h"
#include "platform/peer.h"
#include "universe/objects/game_object.h"

namespace {

// The running numbers of player records: the name's from 1, the id's from
// 50. Constant-initialised, so they are ready before the manager below.
std::atomic<uint32_t> nextPlayerNumber{1};
std::atomic<uint32_t> nextPlayerId{50};

// Starts at the default port and changes only through publishGamePort, so the port-mapping thread
// reads a whole value.
std::atomic<uint16_t> gamePort{kDefaultGamePort};

// How long a connected peer's shut-down waits for its goodbyes to leave.
constexpr unsigned kShutdownWaitMs = 250;
// Connections of a client peer: the server, and the master server.
constexpr unsigned kManagerClientConnections = 2;

// Declared after the counters: its own record is the first one made.
NetworkManager processNetworkManager;

}  // namespace

// The pointer's value is fixed at compile time; the object it names is built during this file's
// dynamic initialisation.
NetworkManager* networkManager = &processNetworkManager;

std::atomic<float> galaxyProgress{0.0f};

// fetch_add returns the value before the increment, so the first record built (the process
// manager's own localPlayer) gets id 50 and "Player 1", and the next one gets id 51 and "Player
// 2".
NetPlayer::NetPlayer() : id(nextPlayerId.fetch_add(1)) {
  name = L"Player ";
  name += irr::core::stringw(nextPlayerNumber.fetch_add(1));
}

// The localPlayer member is built before this body runs, so it keeps the id it drew from the
// counter while its name becomes "Unknown".
NetworkManager::NetworkManager() : peer(RakNet::RakPeerInterface::GetInstance()) { localPlayer.name = L"Unknown"; }

NetworkManager::~NetworkManager() { RakNet::RakPeerInterface::DestroyInstance(peer); }

// Without an engine timer every time reads as 0.
uint32_t NetworkManager::now() const { return engine.timer != nullptr ? engine.timer->getRealTime() : 0; }

bool NetworkManager::peerActive() const { return peer != nullptr && peer->IsActive(); }

bool NetworkManager::startPeer(uint16_t gamePortNumber) {
  // The refused port is replaced before it is stored, so the stored port is not 25000 after this
  // call.
  if (gamePortNumber == kMasterServerFirstPort) {
    logError("25000 is unavailable for servers, hosting on default port\n");
    gamePortNumber = kDefaultGamePort;
  }
  port = gamePortNumber;
  // The game port on every local address, and a socket of any port for the
  // master server's connection.
  const RakNet::SocketDescriptor descriptors[2] = {RakNet::SocketDescriptor(port, ""), RakNet::SocketDescriptor()};
  // The peer gets two connections beyond maxPlayers and admits maxPlayers + 1 of them as incoming.
  // With maxPlayers 8 that is 10 connections, 9 of them incoming, leaving one for outgoing
  // contacts.
  if (peer->Startup(maxPlayers + 2u, descriptors, 2, 0) != RakNet::PEER_STARTED)
    return false;
  // The server flags are set only after the peer has started.
  isServer = true;
  isConnected = true;
  // One slot more than the players, so that a refused player still hears
  // why.
  peer->SetMaximumIncomingConnections(maxPlayers + 1u);
  peer->SetIncomingPassword(kIncomingPassword, kIncomingPasswordLength);
  return true;
}

bool NetworkManager::host(uint16_t gamePortNumber) {
  // A client peer is stopped first. An already running server is kept as it is, and the requested
  // port is then not applied.
  if (peerActive() && !isServer)
    disconnect();
  if (!(peerActive() && isServer))
    startPeer(gamePortNumber != 0 ? gamePortNumber : port);
  // The port is published and its mapping requested whether or not a peer came up; only isHosting
  // depends on the peer being active.
  heartbeatDetails = true;
  publishGamePort(port);
  startUpnpPortMapping();
  if (peerActive())
    isHosting = true;
  return peerActive();
}

bool NetworkManager::connect(const char* hostName, uint16_t gamePortNumber) {
  // disconnect clears the players and every mode flag, so isConnected stays false until the server
  // accepts this client.
  disconnect();
  const RakNet::SocketDescriptor descriptor;
  // isNetworked is set only when the peer started; the value returned comes from Connect alone.
  if (peer->Startup(kManagerClientConnections, &descriptor, 1, 0) == RakNet::PEER_STARTED)
    isNetworked = true;
  return peer->Connect(hostName, gamePortNumber, kIncomingPassword, kIncomingPasswordLength, nullptr, 0,
                       kConnectAttempts, kConnectIntervalMs, 0) == RakNet::CONNECT_STARTED;
}

void NetworkManager::disconnect() {
  {
    // The players are cleared under the lock first, so other threads stop finding records before
    // the peer goes down.
    std::lock_guard<std::mutex> guard(playersLock);
    players.clear();
  }
  if (peerActive()) {
    // Only a connected peer waits for its last messages to leave. Counting the stop in peerStops_
    // lets a receive loop that is under way see that the peer is gone.
    peer->Shutdown(isConnected ? kShutdownWaitMs : 0, 0, RakNet::LOW_PRIORITY);
    ++peerStops_;
  }
  isServer = false;
  isNetworked = false;
  isConnected = false;
  isHosting = false;
}

void NetworkManager::send(RakNet::BitStream* stream, uint8_t orderingChannel, RakNet::PacketReliability reliability,
                          const RakNet::SystemAddress& target) {
  if (stream == nullptr)
    return;
  // The observer sees each non-null message before the peer check, so it also records the traffic
  // of a process that has no peer.
  if (sendObserver_)
    sendObserver_(*stream, orderingChannel, reliability, target);
  if (!peerActive())
    return;
  // A named target gets the message alone. On a server, the unassigned address with broadcast set
  // reaches every connection. A client sends to connection index 0 and drops the message while
  // that slot is empty.
  if (target != RakNet::UNASSIGNED_SYSTEM_ADDRESS) {
    peer->Send(stream, RakNet::MEDIUM_PRIORITY, reliability, orderingChannel, target, false);
  } else if (isServer) {
    peer->Send(stream, RakNet::MEDIUM_PRIORITY, reliability, orderingChannel, target, true);
  } else {
    // A client's first connection is its server.
    const RakNet::SystemAddress server = peer->GetSystemAddressFromIndex(0);
    if (server != RakNet::UNASSIGNED_SYSTEM_ADDRESS)
      peer->Send(stream, RakNet::MEDIUM_PRIORITY, reliability, orderingChannel, server, false);
  }
}

void NetworkManager::sendDirect(RakNet::BitStream* stream, RakNet::PacketPriority priority,
                                RakNet::PacketReliability reliability, uint8_t orderingChannel,
                                const RakNet::SystemAddress& target, bool broadcast) {
  if (stream == nullptr)
    return;
  if (sendObserver_)
    sendObserver_(*stream, orderingChannel, reliability, target);
  if (peerActive())
    peer->Send(stream, priority, reliability, orderingChannel, target, broadcast);
}

void NetworkManager::sendServerNotice(const irr::core::stringw& text, const RakNet::SystemAddress& excluded) {
  RakNet::BitStream fallback;
  // A thread's scratch stream is reused when it has one, so Reset is needed to drop what an
  // earlier message left in it; otherwise a local stream serves for this call.
  RakNet::BitStream* scratch = threadLocals().scratchStream;
  RakNet::BitStream& stream = scratch != nullptr ? *scratch : fallback;
  stream.Reset();
  writeChatMessage(stream, text);
  sendDirect(&stream, RakNet::LOW_PRIORITY, RakNet::RELIABLE_ORDERED, kChatChannel, excluded, true);
  appendChatLog(text);
}

NetPlayer* NetworkManager::getPlayer(RakNet::RakNetGUID guid) {
  std::lock_guard<std::mutex> guard(playersLock);
  // operator[] makes the record when it is absent, drawing the next id and "Player N" name.
  // std::map keeps the pointer valid across other inserts and erases until this record itself is
  // erased.
  return &players[guid.g];
}

NetPlayer* NetworkManager::findPlayer(RakNet::RakNetGUID guid) {
  std::lock_guard<std::mutex> guard(playersLock);
  const auto found = players.find(guid.g);
  return found == players.end() ? nullptr : &found->second;
}

size_t NetworkManager::playerCount() {
  std::lock_guard<std::mutex> guard(playersLock);
  return players.size();
}

std::vector<RakNet::SystemAddress> NetworkManager::inGamePlayerAddresses() {
  // The addresses are copied out under the lock so that callers can send without holding it.
  std::lock_guard<std::mutex> guard(playersLock);
  std::vector<RakNet::SystemAddress> addresses;
  for (const auto& entry : players)
    if (entry.second.hasGalaxy != 0 && entry.second.address != RakNet::UNASSIGNED_SYSTEM_ADDRESS)
      addresses.push_back(entry.second.address);
  return addresses;
}

void NetworkManager::watchObject(generic_object* object) {
  // Objects are watched only after a client peer has started.
  if (object == nullptr || !isNetworked)
    return;
  std::lock_guard<std::mutex> guard(playersLock);
  // insert reports a new element only once, so each object in the set holds exactly one reference
  // however often it is watched.
  if (watchedObjects.insert(object).second)
    object->grab();
}

void NetworkManager::registerReceiver(uint8_t messageId, MessageReceiver* receiver) {
  if (receiver == nullptr)
    receivers.erase(messageId);
  else
    receivers[messageId] = receiver;
}

void NetworkManager::forgetPlayerEmpires() {
  {
    std::lock_guard<std::mutex> guard(playersLock);
    for (auto& entry : players)
      entry.second.emp = nullptr;
  }
  clearDiplomacyOffers();
}

NetworkManager* createNetworkManager() {
  // The static handler outlives every call. A repeated call enters it again under the same id,
  // which replaces the entry with itself.
  static EffectsHandler effectsHandler;
  networkManager->registerReceiver(ID_EFFECT_GFX, &effectsHandler);
  registerDiplomacyReceivers(*networkManager);
  registerObjectReceivers();
  registerObjectRequestReceivers(*networkManager);
  registerObjectUpdateReceivers(*networkManager);
  registerEmpireMessageReceivers(*networkManager);
  registerJoiningReceivers(*networkManager);
  return networkManager;
}

void sendToInGamePlayers(NetworkManager& manager, RakNet::BitStream* stream) {
  // Each address gets its own send rather than a broadcast, so players without the galaxy are left
  // out.
  for (const RakNet::SystemAddress& address : manager.inGamePlayerAddresses())
    manager.sendDirect(stream, RakNet::HIGH_PRIORITY, RakNet::UNRELIABLE_SEQUENCED, 2, address, false);
}

// nothrow new gives null instead of throwing when memory runs out.
RakNet::BitStream* newBitStream() { return new (std::nothrow) RakNet::BitStream(); }

void deleteBitStream(RakNet::BitStream* stream) { delete stream; }

uint32_t hashWideString(const irr::core::stringw& text) {
  uint32_t hash = 0;
  uint32_t units = 0;
  Utf16Units reader(text.c_str(), text.c_str() + text.size());
  // Each unit rotates the hash left by 8 bits and is then added. For "ab" (97, 98), h goes 0, then
  // 97, then (97 << 8) + 98 = 24930.
  for (int32_t unit = reader.next(); unit >= 0; unit = reader.next()) {
    hash = ((hash << 8) | (hash >> 24)) + static_cast<uint32_t>(unit);
    ++units;
  }
  uint32_t result = hash;
  // The loop multiplies by h once for every three whole units. "ab" keeps 24930, a three-unit text
  // gives h squared and six units give h cubed, all wrapping at 32 bits.
  for (uint32_t i = 0; i < units / 3; ++i)
    result *= hash;
  return result;
}

void publishGamePort(uint16_t portNumber) { gamePort.store(portNumber); }

uint16_t publishedGamePort() { return gamePort.load(); }
