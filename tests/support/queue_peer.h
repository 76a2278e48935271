// A peer that delivers the packets queued on it and sends nowhere, counting
// what it was asked to send: it stands in for the network when a test, fuzz
// target or benchmark feeds the message dispatcher directly. The addresses,
// GUIDs and connection list are the user's (the pure virtual members left).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/peer.h"

// Receive hands out the queued packets oldest first and gives up ownership, so the caller must
// return each one through DeallocatePacket; Send only adds to sentBytes, and every
// connection-state query reports an open connection.
class QueuePeer : public RakNet::RakPeerInterface {
 public:
  RakNet::StartupResult Startup(unsigned, const RakNet::SocketDescriptor*, unsigned, int) override {
    // No socket is opened; since active already starts true, a test does not need to call Startup
    // before Receive.
    active = true;
    return RakNet::PEER_STARTED;
  }
  bool IsActive() const override { return active; }
  void SetMaximumIncomingConnections(unsigned) override {}
  unsigned GetMaximumIncomingConnections() const override { return 5; }
  bool SetIncomingPassword(const char*, int) override { return true; }
  RakNet::ConnectResult Connect(const char*, uint16_t, const char*, int, const void*, unsigned, unsigned, unsigned,
                                unsigned) override {
    return RakNet::CONNECT_STARTED;
  }
  void CloseConnection(const RakNet::SystemAddress&, bool, uint8_t, RakNet::PacketPriority) override {}
  void Shutdown(unsigned, uint8_t, RakNet::PacketPriority) override { active = false; }
  uint32_t Send(const RakNet::BitStream* stream, RakNet::PacketPriority, RakNet::PacketReliability, uint8_t,
                const RakNet::SystemAddress&, bool) override {
    // Returns 1 whatever the stream holds, so a caller that checks for 0 never sees a failed send.
    sentBytes += stream->GetNumberOfBytesUsed();
    return 1;
  }
  uint32_t Send(const char*, int length, RakNet::PacketPriority, RakNet::PacketReliability, uint8_t,
                const RakNet::SystemAddress&, bool) override {
    sentBytes += static_cast<size_t>(length);
    return 1;
  }
  // On an empty queue Receive returns nullptr, the same as a peer with nothing waiting.
  RakNet::Packet* Receive() override {
    if (queue.empty())
      return nullptr;
    // release() moves ownership out of the deque before pop_front, so popping does not free the
    // packet now held by the caller.
    RakNet::Packet* packet = queue.front().release();
    queue.pop_front();
    return packet;
  }
  void DeallocatePacket(RakNet::Packet* packet) override {
    if (packet == nullptr)
      return;
    // delete[] matches the new[] in queuePacket, and delete matches make_unique; a null packet is
    // ignored above.
    delete[] packet->data;
    delete packet;
  }
  RakNet::PeerConnectionState GetConnectionState(const RakNet::SystemAddress&) override {
    return RakNet::CONNECTION_OPEN;
  }
  RakNet::PeerConnectionState GetConnectionState(const RakNet::RakNetGUID&) override {
    return RakNet::CONNECTION_OPEN;
  }
  RakNet::RakNetGUID GetMyGUID() const override {
    RakNet::RakNetGUID guid;
    // A fixed GUID of 1, so a test can queue packets from any other guid and tell them apart from
    // this peer.
    guid.g = 1;
    return guid;
  }
  void SetTimeoutTime(unsigned, const RakNet::SystemAddress&) override {}
  uint64_t GetDropCount(RakNet::DropReason) override { return 0; }
  bool AddToBanList(const char*, uint32_t) override { return true; }
  bool IsBanned(const char*) override { return false; }
  int GetLastPing(const RakNet::SystemAddress&) override { return 10; }
  bool GetStatistics(const RakNet::SystemAddress&, RakNet::RakNetStatistics&) override { return false; }
  void HoldService(bool) override {}
  unsigned TransportPeersInUse() override { return 0; }
  uint16_t GetBoundPort(unsigned) override { return 0; }
  void AdvanceClock(uint64_t) override {}
  void HoldClock(bool) override {}

  // Queues `size` bytes from `address` (`guid`) as the real peer delivers them.
  void queuePacket(const RakNet::SystemAddress& address, uint64_t guid, const uint8_t* bytes, size_t size) {
    auto packet = std::make_unique<RakNet::Packet>();
    packet->systemAddress = address;
    packet->guid.g = guid;
    // bitSize is eight times the byte count, e.g. 3 bytes give 24 bits; the bytes are copied, so
    // the caller's buffer need not outlive the call.
    packet->length = static_cast<unsigned>(size);
    packet->bitSize = size * 8;
    packet->data = new unsigned char[size];
    std::copy(bytes, bytes + size, packet->data);
    queue.push_back(std::move(packet));
  }

  bool active = true;
  // Both Send overloads add to this total and nothing resets it.
  size_t sentBytes = 0;
  // Packets stay owned here until Receive releases them.
  std::deque<std::unique_ptr<RakNet::Packet>> queue;
};
