// A server peer and a client connected to it over 127.0.0.1, for the
// benchmarks that time what goes through the transport. Run them in a
// private network namespace (support/private_network.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/peer.h"

namespace benchpeers {

// Only a safety net: every wait ends on its event long before.
constexpr auto kSafety = std::chrono::seconds(60);

struct PeerDeleter {
  void operator()(RakNet::RakPeerInterface* peer) const { RakNet::RakPeerInterface::DestroyInstance(peer); }
};
using PeerPtr = std::unique_ptr<RakNet::RakPeerInterface, PeerDeleter>;

// Waits for a packet whose first byte is `id`, dropping the others; false
// at the safety limit.
inline bool waitForId(RakNet::RakPeerInterface& peer, uint8_t id) {
  const auto deadline = std::chrono::steady_clock::now() + kSafety;
  while (std::chrono::steady_clock::now() < deadline) {
    if (RakNet::Packet* packet = peer.Receive()) {
      const bool found = packet->length > 0 && packet->data[0] == id;
      peer.DeallocatePacket(packet);
      if (found)
        return true;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// `ready` once both ends saw the connection.
struct LoopbackPair {
  PeerPtr server{RakNet::RakPeerInterface::GetInstance()};
  PeerPtr client{RakNet::RakPeerInterface::GetInstance()};
  RakNet::SystemAddress serverAddress;
  bool ready = false;

  LoopbackPair(uint16_t port, const char* password)
      : serverAddress(RakNet::SystemAddress::fromOctets(127, 0, 0, 1, port)) {
    RakNet::SocketDescriptor listen(port, "");
    RakNet::SocketDescriptor any;
    if (server->Startup(4, &listen, 1, 0) != RakNet::PEER_STARTED ||
        client->Startup(2, &any, 1, 0) != RakNet::PEER_STARTED)
      return;
    server->SetMaximumIncomingConnections(2);
    const int length = static_cast<int>(std::strlen(password));
    server->SetIncomingPassword(password, length);
    if (client->Connect("127.0.0.1", port, password, length, nullptr, 0, 12, 500, 0) != RakNet::CONNECT_STARTED)
      return;
    ready = waitForId(*client, RakNet::ID_CONNECTION_REQUEST_ACCEPTED) &&
            waitForId(*server, RakNet::ID_NEW_INCOMING_CONNECTION);
  }
  ~LoopbackPair() {
    client->Shutdown(100, 0, RakNet::LOW_PRIORITY);
    server->Shutdown(100, 0, RakNet::LOW_PRIORITY);
  }
};

}  // namespace benchpeers
