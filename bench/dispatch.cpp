// The network manager's dispatcher on the messages a server hears from its
// players, in messages a second: chat lines, order requests (on the
// player's own ship, and refused ones on another empire's), build requests
// and planet settings, each kind alone and all of them mixed.
//
// The session is a server game on the tiny test map with three AI empires
// (tests/net/net_fixture.h), offline: a stand-in peer delivers a batch of
// packets from one listed player, and one poll (processPackets, as the frame
// loop calls it) takes them all. The messages are made with the game's own
// writers, as a client sends them. Filling the peer's queue is not timed.
//
// Beside it, what taking the same mixed batch from the network costs: a
// client peer sends it over loopback (reliable, ordered) to a server peer,
// and the server takes every packet with Receive (the peer layer over
// ENet, its service thread included). The process moves into a network
// namespace of its own before anything else runs; without one that case
// refuses to run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "design/hull_list.h"
#include "loopback_peers.h"
#include "made_messages.h"
#include "net/object_requests.h"
#include "net_fixture.h"
#include "platform/peer.h"
#include "universe/movement/mobile_mover.h"
#include "universe/orders/movement_orders.h"
#include "universe/ships/ship.h"
#include "scratch_folder.h"
#include "support/private_network.h"
#include "support/queue_peer.h"
#include "smoke.h"

namespace {

// Before main and before any thread: unshare needs a single-threaded process.
const privatenet::Isolation kIsolation = privatenet::enterPrivateNetwork();

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kPlayerGuid = 1001;
constexpr uint64_t kOtherGuid = 1002;
const RakNet::SystemAddress kPlayerAddress = RakNet::SystemAddress::fromOctets(127, 0, 0, 2, 40000);
const RakNet::SystemAddress kOtherAddress = RakNet::SystemAddress::fromOctets(127, 0, 0, 3, 40000);

// A peer that delivers queued packets and sends nowhere.
class StandInPeer : public QueuePeer {
 public:
  RakNet::RakNetGUID GetGuidFromSystemAddress(const RakNet::SystemAddress& address) override {
    RakNet::RakNetGUID guid;
    guid.g = address == kPlayerAddress ? kPlayerGuid : address == kOtherAddress ? kOtherGuid : 0;
    return guid;
  }
  RakNet::SystemAddress GetSystemAddressFromIndex(unsigned index) override {
    return index == 0 ? kPlayerAddress : index == 1 ? kOtherAddress : RakNet::UNASSIGNED_SYSTEM_ADDRESS;
  }
  unsigned NumberOfConnections() override { return 2; }

  // Queues `bytes` from the player as the real peer delivers them.
  void deliver(const Bytes& bytes) { queuePacket(kPlayerAddress, kPlayerGuid, bytes.data(), bytes.size()); }
};

Bytes bytesOf(const RakNet::BitStream& stream) { return madeMessages::bytesOfStream(stream); }

// The kinds of message, each a short sequence that leaves the game as it
// found it (an order appended, then the queue cleared), so that every batch
// meets the same state.
struct Kinds {
  std::vector<Bytes> chat, orders, refusedOrders, builds, planetSettings;
};

void orderPair(std::vector<Bytes>& out, const generic_object* unit) {
  RakNet::BitStream order;
  order.Write(ID_OBJECT_ORDER);
  order.Write(static_cast<uint32_t>(unit->uid));
  order.Write(static_cast<uint8_t>(ORF_Append));
  move_order(vector3df(3, 0, -4), 10.0f).writeNetwork(order);
  out.push_back(bytesOf(order));
  RakNet::BitStream clear;
  clear.Write(ID_OBJECT_ORDER);
  clear.Write(static_cast<uint32_t>(unit->uid));
  clear.Write(static_cast<uint8_t>(ORF_Clear));
  out.push_back(bytesOf(clear));
}

struct Session {
  netfixture::ServerFixture server{[] {
    netfixture::ServerOptions options;
    options.startPeer = false;
    return options;
  }()};
  StandInPeer& standIn = *new StandInPeer;  // the manager's peer from the set-up on, deleted with it
  empire* own = nullptr;
  objHulled* ship = nullptr;
  generic_object* planet = nullptr;
  Kinds kinds;
  std::string fault;  // why the set-up failed, empty when it did not
};

Session* makeSession() {
  // The fixture's user folder goes into a scratch folder that is removed at exit.
  const std::filesystem::path scratch = benchscratch::makeScratchFolder("dispatch");
  ::setenv("CORVANE_TEST_TMP", scratch.c_str(), 1);
  auto* s = new Session;  // lives until the program ends
  NetworkManager& manager = s->server.manager;
  s->own = s->server.aiEmpire(0);
  empire* other = s->server.aiEmpire(1);
  if (s->own == nullptr || other == nullptr) {
    s->fault = "the tiny map has fewer than two empires";
    return s;
  }
  s->own->playerControlled = true;
  auto habitation = [](const empire* owner) {
    return madeMessages::findObject(galaxy, [owner](generic_object* o) {
      return o->getOwner() == owner && dynamic_cast<objHabitation*>(o) != nullptr;
    });
  };
  s->planet = habitation(s->own);
  generic_object* otherPlanet = habitation(other);
  if (s->planet == nullptr || otherPlanet == nullptr) {
    s->fault = "an empire of the tiny map has no planet";
    return s;
  }
  // The planet's star system.
  generic_object* system = s->planet->container.load();
  while (system != nullptr && system->getType() != OT_System)
    system = system->container.load();
  if (system == nullptr) {
    s->fault = "the player's planet is in no star system";
    return s;
  }
  // A ship of the player's empire in that system, with an empty layout.
  auto* layout = new hull_list(L"Probe", s->own);
  s->ship = new objHulled(s->own, layout, new MobileMover());
  layout->drop();  // the ship holds its own
  s->ship->position = vector3df(1500, 0, 1500);
  s->ship->setContainer(system);
  if (s->ship->ai == nullptr) {
    s->fault = "the player's ship has no AI to take orders";
    return s;
  }

  manager.peer = &s->standIn;
  {
    std::lock_guard<std::mutex> guard(manager.playersLock);
    manager.players.clear();
    NetPlayer& player = manager.players[kPlayerGuid];
    player.address = kPlayerAddress;
    player.name = L"P";
    player.hasGalaxy = 1;
    player.emp = s->own;
    NetPlayer& listener = manager.players[kOtherGuid];
    listener.address = kOtherAddress;
    listener.name = L"L";
    listener.hasGalaxy = 1;
  }
  manager.isServer = true;
  manager.isNetworked = false;
  manager.isConnected = true;
  manager.isHosting = true;
  manager.votesEnabled = false;

  Kinds& k = s->kinds;
  {
    RakNet::BitStream chat;
    writeChatMessage(chat, L"the fleet leaves for the northern arm at dawn");
    k.chat.push_back(bytesOf(chat));
  }
  orderPair(k.orders, s->ship);
  orderPair(k.refusedOrders, otherPlanet);
  const irr::core::stringw layoutName = s->own->hulls.size() > 0 ? s->own->hulls[0].entryName() : L"Scout";
  {
    RakNet::BitStream ships;
    const uint16_t two = 2;
    writeShipBuildRequest(ships, s->planet->uid, layoutName, &two);
    k.builds.push_back(bytesOf(ships));
    RakNet::BitStream clear;
    clear.Write(ID_BUILD_QUEUE);
    clear.Write(static_cast<uint32_t>(s->planet->uid));
    clear.Write(kBuildClearQueue);
    k.builds.push_back(bytesOf(clear));
  }
  {
    RakNet::BitStream governor;
    writeUseGovernorRequest(governor, s->planet, true);
    k.planetSettings.push_back(bytesOf(governor));
    RakNet::BitStream type;
    writeGovernorTypeRequest(type, s->planet, L"Default");
    k.planetSettings.push_back(bytesOf(type));
    RakNet::BitStream rally;
    rally.Write(ID_PLANET_SETTING);
    writeNetObjectRef(rally, s->planet);
    rally.Write(static_cast<uint8_t>(PSK_RallyPoint));
    writeNetObjectRef(rally, system);
    k.planetSettings.push_back(bytesOf(rally));
  }
  return s;
}

Session& session() {
  static Session* s = makeSession();
  return *s;
}

size_t orderCount(generic_object* object) {
  object->lockContainer();
  const size_t count = static_cast<UnitAI*>(object->ai)->orders.size();
  object->unlockContainer();
  return count;
}

enum Kind { kChat, kOrders, kRefusedOrders, kBuilds, kPlanetSettings, kMixed };

std::vector<Bytes> sequenceOf(const Kinds& k, int kind) {
  switch (kind) {
    case kChat: return k.chat;
    case kOrders: return k.orders;
    case kRefusedOrders: return k.refusedOrders;
    case kBuilds: return k.builds;
    case kPlanetSettings: return k.planetSettings;
    default: {
      std::vector<Bytes> all;
      for (const std::vector<Bytes>* part : {&k.chat, &k.orders, &k.refusedOrders, &k.builds, &k.planetSettings})
        all.insert(all.end(), part->begin(), part->end());
      return all;
    }
  }
}

// Messages a poll takes: about what a busy player's client sends in a
// second, so that the poll's own duties weigh little.
constexpr int kBatch = 240;

void BM_Dispatch(benchmark::State& state, int kind) {
  Session& s = session();
  if (!s.fault.empty()) {
    state.SkipWithError(s.fault.c_str());
    return;
  }
  const std::vector<Bytes> sequence = sequenceOf(s.kinds, kind);
  std::vector<Bytes> batch;
  while (batch.size() + sequence.size() <= kBatch)
    batch.insert(batch.end(), sequence.begin(), sequence.end());
  NetworkManager& manager = s.server.manager;
  const size_t sentBefore = s.standIn.sentBytes;
  bool orderTaken = true;
  for (auto _ : state) {
    state.PauseTiming();
    for (const Bytes& message : batch)
      s.standIn.deliver(message);
    state.ResumeTiming();
    manager.processPackets();
    if (!s.standIn.queue.empty()) {
      state.SkipWithError("the poll left packets in the peer");
      break;
    }
  }
  // The requests were taken, not dropped: an own ship's order lands in its
  // queue, a ship built lands in the planet's queue, a chat line is relayed
  // to the other player.
  if (kind == kOrders || kind == kMixed) {
    s.standIn.deliver(s.kinds.orders[0]);
    manager.processPackets();
    orderTaken = orderCount(s.ship) == 1;
    s.standIn.deliver(s.kinds.orders[1]);
    manager.processPackets();
  }
  bool buildTaken = true;
  if (kind == kBuilds || kind == kMixed) {
    s.standIn.deliver(s.kinds.builds[0]);
    manager.processPackets();
    s.planet->lockContainer();
    buildTaken = s.planet->buildQueue.size() > 0;
    s.planet->unlockContainer();
    s.standIn.deliver(s.kinds.builds[1]);
    manager.processPackets();
  }
  if (!orderTaken)
    state.SkipWithError("the player's order request did not reach its ship");
  if (!buildTaken)
    state.SkipWithError("the player's build request did not reach its planet's queue");
  if ((kind == kChat || kind == kMixed) && s.standIn.sentBytes == sentBefore)
    state.SkipWithError("no chat line was relayed");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
  state.counters["batch"] = static_cast<double>(batch.size());
}
BENCHMARK_CAPTURE(BM_Dispatch, chat, kChat)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Dispatch, orders, kOrders)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Dispatch, refused_orders, kRefusedOrders)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Dispatch, build_requests, kBuilds)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Dispatch, planet_settings, kPlanetSettings)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Dispatch, mixed, kMixed)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The same batch taken from the network

constexpr uint16_t kReceivePort = 12300;
constexpr char kReceivePassword[] = "bench-dispatch-pass";
using benchpeers::kSafety;

// The mixed batch of BM_Dispatch/mixed sent by the client and taken by the
// server: from the first send to the last packet taken, real time.
void BM_EnetReceive(benchmark::State& state) {
  if (kIsolation == privatenet::Isolation::None) {
    state.SkipWithError("no private network namespace");
    return;
  }
  Session& s = session();
  if (!s.fault.empty()) {
    state.SkipWithError(s.fault.c_str());
    return;
  }
  const std::vector<Bytes> sequence = sequenceOf(s.kinds, kMixed);
  std::vector<Bytes> batch;
  while (batch.size() + sequence.size() <= kBatch)
    batch.insert(batch.end(), sequence.begin(), sequence.end());
  benchpeers::LoopbackPair pair(kReceivePort, kReceivePassword);
  if (!pair.ready) {
    state.SkipWithError("the peers did not connect");
    return;
  }
  int64_t taken = 0;
  bool intact = true;
  for (auto _ : state) {
    for (const Bytes& message : batch)
      pair.client->Send(reinterpret_cast<const char*>(message.data()), static_cast<int>(message.size()),
                        RakNet::MEDIUM_PRIORITY, RakNet::RELIABLE_ORDERED, 0, pair.serverAddress, false);
    size_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + kSafety;
    while (next < batch.size()) {
      if (RakNet::Packet* packet = pair.server->Receive()) {
        const Bytes& sent = batch[next];
        // Only the batch's own packets count, each as it was sent, in order.
        if (packet->length > 0 && packet->data[0] >= RakNet::kFirstUserMessageId) {
          intact = intact && packet->length == sent.size() &&
                   std::memcmp(packet->data, sent.data(), sent.size()) == 0;
          ++next;
        }
        pair.server->DeallocatePacket(packet);
      } else if (std::chrono::steady_clock::now() > deadline) {
        state.SkipWithError("packets of the batch were lost");
        return;
      } else {
        std::this_thread::yield();
      }
    }
    taken += static_cast<int64_t>(next);
  }
  if (!intact)
    state.SkipWithError("a packet arrived changed or out of order");
  state.SetItemsProcessed(taken);
  state.counters["batch"] = static_cast<double>(batch.size());
}
BENCHMARK(BM_EnetReceive)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
