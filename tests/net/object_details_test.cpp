// The details of one object (126): a client's request written from its
// mirror, the server's answer from its object, read back into the mirror;
// what the server refuses to answer; the limits of the answer's lists; and
// damaged update and detail messages on a client and on a server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/common_strings.h"
#include "core/net_encoders.h"
#include "design/build/build_fixture.h"
#include "design/build/build_requests.h"
#include "design/build/mimic_constructible.h"
#include "empire/empire_names.h"
#include "net/diplomacy_messages.h"
#include "net/message_receiver.h"
#include "net/network_manager.h"
#include "net/object_details.h"
#include "net/object_updates.h"
#include "platform/bit_stream.h"
#include "support/log_capture.h"
#include "universe/movement/fake_mobile_mover.h"
#include "universe/movement/mobile_mover.h"
#include "universe/objects/mirror_objects.h"
#include "universe/orders/networked_order.h"
#include "universe/orders/unit_ai.h"
#include "universe/planets/planet_types.h"

namespace object_details_test {

namespace {

using irr::core::stringw;

// Fixture for the object details round trip, built on BuildTest. It adds a red "Scout" layout,
// three planet conditions registered by name and red as the playing empire. Its helpers make a
// server object and a client mirror of the same kind, and pass a request and its answer between
// them.
class DetailsTest : public buildtest::BuildTest {
 protected:
  // Each condition name is found or added in the registry and given a fresh planetCondition whose
  // id is its name, so condition() can later look it up. Red becomes the playing empire, so the
  // client side treats red's objects as its own.
  void SetUp() override {
    BuildTest::SetUp();
    scout = layoutOf(red, L"Scout", {L"Frame"});
    for (const wchar_t* name : {L"Arid", L"Windy", L"Molten"}) {
      auto& entry = PtrNamedVar<planetCondition*>::getOrAdd(planetConditionRegistry(), stringw(name), internCommonString);
      entry.value = new planetCondition();
      entry.value->id = name;
    }
    playingEmpire = red;
  }
  // Under playersLock, the players are cleared and each watched object gives up the reference the
  // watch list holds on it. This happens before the base teardown, and the update entry counter
  // goes back to zero so the next test starts from an empty count.
  void TearDown() override {
    playingEmpire = nullptr;
    {
      std::lock_guard<std::mutex> guard(networkManager->playersLock);
      networkManager->players.clear();
      for (generic_object* object : networkManager->watchedObjects)
        object->drop();
      networkManager->watchedObjects.clear();
    }
    setObjectUpdateEntryCounter(0);
    BuildTest::TearDown();
    clearPlanetTypes();
  }

  // Looks the name up through findPlanetCondition and returns the registered condition object at
  // that index. Only the three names added in SetUp are used.
  static planetCondition* condition(const wchar_t* name) {
    return planetConditionRegistry()[static_cast<irr::u32>(findPlanetCondition(name))].value;
  }
  // The cast is unchecked: the object's ai must be a UnitAI, which holds the stance and the order
  // list the tests read.
  static UnitAI& queueOf(generic_object* object) { return *static_cast<UnitAI*>(object->ai); }

  // Red's ships share the fixture's scout layout, while any other owner gets a "Scout" layout made
  // for it. With no place given, the ship goes into the fixture's system.
  objHulled* serverShip(empire* owner, solarSystem* place = nullptr) {
    auto* ship = new objHulled(owner, owner == red ? scout : layoutOf(owner, L"Scout", {L"Frame"}), new MobileMover());
    ship->radius = 1.0f;
    ship->setContainer(place != nullptr ? place : system);
    return ship;
  }
  // The client-side mirror gets a FakeMobileMover, whose target, destination, thrust, parked flag
  // and samples the tests read after each answer.
  sgHulled* mirrorShip(empire* owner, hull_list* layout) {
    auto* ship = new sgHulled(owner, layout, new FakeMobileMover());
    ship->setContainer(system);
    return ship;
  }
  sgHabitation* mirrorPlanet(empire* owner) {
    auto* planet = new sgHabitation(owner, new FakeMobileMover());
    planet->setContainer(system);
    return planet;
  }
  // Queues `count` items of `what` (a structure definition or a layout).
  void queue(generic_object* object, const wchar_t* what, uint32_t count, bool structure) {
    // Each pass queues at most kMaxBuildRequestCount items and subtracts the number
    // queueBuildRequest reports. A large count is therefore split over several requests. The
    // ASSERT_GT returns from the helper if nothing is queued, so the loop cannot spin forever.
    BuildRequest request;
    request.subKind = structure ? BRK_Structure : BRK_Ship;
    if (structure)
      request.definitionId = def(what)->id;
    else
      request.layoutName = what;
    request.hasCount = true;
    while (count > 0) {
      request.count = std::min(count, kMaxBuildRequestCount);
      const unsigned queued = queueBuildRequest(object, red, request);
      ASSERT_GT(queued, 0u);
      count -= queued;
    }
  }

  // The outcome of one round trip: whether readObjectDetails accepted the answer, and how many
  // bits were left unread after it.
  struct Trip {
    bool read = false;
    size_t leftoverBits = 0;
  };
  // The client's request for `client`, answered by `server` and read back
  // into `client`.
  static Trip roundTrip(generic_object& server, generic_object& client) {
    // The request must start with ID_OBJECT_DETAILS and the mirror's uid. The rest is parsed as
    // the server would parse it, using the server object's type.
    RakNet::BitStream request;
    EXPECT_TRUE(writeObjectDetailsQuery(request, client));
    uint8_t id = 0;
    request.Read(id);
    EXPECT_EQ(id, ID_OBJECT_DETAILS);
    EXPECT_EQ(readNetUInt(request), client.uid);
    ObjectDetailsQuery query;
    EXPECT_TRUE(readObjectDetailsQuery(request, server.getType(), query));
    // Fewer than 8 unread bits means only the padding of the last byte is left, so the query was
    // read exactly to its end.
    EXPECT_LT(request.GetNumberOfUnreadBits(), 8u);

    RakNet::BitStream answer;
    // The answer is written from the server object and its id byte is skipped unchecked. It is
    // then read into the client mirror, with the server's uid checked first.
    writeObjectDetailsAnswer(server, answer, query);
    answer.Read(id);
    EXPECT_EQ(readNetUInt(answer), server.uid);
    Trip trip;
    trip.read = readObjectDetails(client, answer);
    trip.leftoverBits = answer.GetNumberOfUnreadBits();
    return trip;
  }

  hull_list* scout = nullptr;
};

// Positive, negative and zero values come back as sent (to the 16-bit
// step of the state's largest magnitude), into states found or added by
// name.
TEST_F(DetailsTest, StatesComeBackAsSent) {
  objHulled* server = serverShip(red);
  sgHulled* client = mirrorShip(red, scout);
  struct Values {
    const wchar_t* name;
    float val, max, required, inCargo;
  };
  // The three rows cover mixed signs with a negative requirement, an all-zero state, and a
  // negative value with fractional cargo.
  const std::vector<Values> sentValues = {
      {L"Metals", 120.0f, 250.0f, -30.5f, 0.0f},
      {L"Fuel", 0.0f, 0.0f, 0.0f, 0.0f},
      {L"Debt", -40.0f, 100.0f, 0.0f, 7.25f},
  };
  for (const Values& values : sentValues) {
    // Each state is found or added on the server and all four fields are set, with no link.
    State* state = getOrAddObjectState(server, values.name);
    state->value = {values.val, values.max, values.required, values.inCargo, nullptr};
  }
  // Once the trip is done, Metals must hold 120, not 999 and not a second Metals entry.
  getOrAddObjectState(client, L"Metals")->value.val = 999.0f;  // replaced, not doubled

  const Trip trip = roundTrip(*server, *client);
  EXPECT_TRUE(trip.read);
  EXPECT_LT(trip.leftoverBits, 8u);
  // Equal state counts show that no state was added twice on the client.
  EXPECT_EQ(client->states.size(), server->states.size());
  for (const Values& values : sentValues) {
    SCOPED_TRACE(std::wstring(values.name).size());
    const State* state = findObjectState(client, values.name);
    ASSERT_NE(state, nullptr);
    // The tolerance is one 16-bit step of the row's largest magnitude. For Metals that is 250 /
    // 65535, about 0.0038. For Debt it is 100 / 65535, about 0.0015.
    const float step = std::max({std::fabs(values.val), std::fabs(values.max), std::fabs(values.required),
                                 std::fabs(values.inCargo)}) / 65535.0f;
    EXPECT_NEAR(state->value.val, values.val, step);
    EXPECT_NEAR(state->value.max, values.max, step);
    EXPECT_NEAR(state->value.required, values.required, step);
    EXPECT_NEAR(state->value.inCargo, values.inCargo, step);
    // A negative requirement must keep its sign, not only come within the step.
    if (values.required < 0.0f) {
      EXPECT_LT(state->value.required, 0.0f);
    }
  }
  // The all-zero Fuel row must give back exactly zero.
  EXPECT_EQ(findObjectState(client, L"Fuel")->value.max, 0.0f);
}

// A planet's answer: structures (as the count differs), conditions, the
// governor, the rally point, the stance, the build queue with its first
// item's costs and the orders; then the same again, which leaves the
// structures and the queue items as they were and updates the costs.
TEST_F(DetailsTest, PlanetDetailsRoundTripAndUnchangedSectionsStay) {
  objHabitation* server = planetOf(red);
  sgHabitation* client = mirrorPlanet(red);
  objHulled* rally = serverShip(red);
  // Two structures are added. The first one's record is then changed, so its values cannot match
  // the defaults by chance.
  ASSERT_TRUE(server->addStructureFromDef(def(L"Mine")));
  ASSERT_TRUE(server->addStructureFromDef(def(L"Dock")));
  server->structures[0].record.state = SS_Disabled;
  server->structures[0].record.HP = 17.5f;
  server->structures[0].record.val1 = 0.25f;
  server->conditions.push_back(condition(L"Arid"));
  server->conditions.push_back(condition(L"Windy"));
  // The client already has Windy. After the trip it has Windy and Arid, without a second Windy.
  client->conditions.push_back(condition(L"Windy"));
  server->setUseGovernor(true);
  server->setGovernorType(L"Mines");
  server->setRepeatQueue(true);
  // The rally point is the server ship, which the client also knows by the same pointer in this
  // single-process test.
  server->setLinkedObject(rally);
  queueOf(server).stance = AIS_HoldFire;
  // Two Mine items go into the queue. The first one's paid cost is set to 4 so the cost section
  // shows up in the answer.
  queue(server, L"Mine", 2, true);
  ASSERT_EQ(server->buildQueue.size(), 2u);
  ASSERT_GT(server->buildQueue[0]->costs.size(), 0u);
  server->buildQueue[0]->costs[0].value.paid = 4.0f;
  queueOf(server).orders.push_back(new networked_order(L"Guard the gate"));
  queueOf(server).orders.push_back(new networked_order(L"Hold"));

  // The first trip: the client has no structures and an empty queue, so every section differs and
  // is sent.
  Trip trip = roundTrip(*server, *client);
  EXPECT_TRUE(trip.read);
  EXPECT_LT(trip.leftoverBits, 8u);
  ASSERT_EQ(client->structures.size(), 2u);
  EXPECT_EQ(client->structures[0].system->def, def(L"Mine"));
  EXPECT_EQ(client->structures[1].system->def, def(L"Dock"));
  EXPECT_EQ(client->structures[0].record.state, uint32_t{SS_Disabled});
  EXPECT_EQ(client->structures[0].record.HP, 17.5f);
  EXPECT_EQ(client->structures[0].record.val1, 0.25f);
  EXPECT_EQ(client->structures[1].record.HP, server->structures[1].record.HP);
  ASSERT_EQ(client->conditions.size(), 2u);  // Windy kept, Arid added
  EXPECT_NE(client->conditions.linear_search(condition(L"Arid")), -1);
  EXPECT_TRUE(client->usesGovernor());
  ASSERT_NE(client->getGovernorType(), nullptr);
  EXPECT_EQ(*client->getGovernorType(), stringw(L"Mines"));
  EXPECT_TRUE(client->getRepeatQueue());
  EXPECT_EQ(client->linkedObject, rally);
  EXPECT_EQ(queueOf(client).stance, AIS_HoldFire);
  ASSERT_EQ(client->buildQueue.size(), 2u);
  // The client's queue items are mimic_constructible copies that carry the name, the type and the
  // costs of the server's items.
  auto* first = dynamic_cast<mimic_constructible*>(client->buildQueue[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getName(), server->buildQueue[0]->getName());
  EXPECT_EQ(first->getType(), stringw(L"structure"));
  ASSERT_EQ(first->costs.size(), server->buildQueue[0]->costs.size());
  EXPECT_EQ(first->costs[0].entryName(), server->buildQueue[0]->costs[0].entryName());
  EXPECT_EQ(first->costs[0].value.paid, 4.0f);
  EXPECT_EQ(first->costs[0].value.amount, server->buildQueue[0]->costs[0].value.amount);
  ASSERT_EQ(queueOf(client).orders.size(), 2u);
  EXPECT_EQ(queueOf(client).orders.front()->getType(), OrdT_Networked);
  EXPECT_EQ(queueOf(client).orders.front()->describe(), stringw(L"Guard the gate"));
  EXPECT_EQ(queueOf(client).orders.back()->describe(), stringw(L"Hold"));
  // The remote counters hold the server's full queue length and order count.
  EXPECT_EQ(client->remoteQueueLength, 2u);
  EXPECT_EQ(client->remoteOrderCount, 2u);

  // The counts and the first item's hash now match.
  client->structures[0].record.HP = -1.0f;
  // The pointer is kept to show that the second trip leaves the queue item in place instead of
  // rebuilding it.
  const constructible* keptItem = client->buildQueue[0];
  server->buildQueue[0]->costs[0].value.paid = 6.0f;
  // Unlinking the rally point on the server must clear the client's link, so a missing link is
  // sent too.
  server->setLinkedObject(nullptr);
  trip = roundTrip(*server, *client);
  EXPECT_TRUE(trip.read);
  EXPECT_LT(trip.leftoverBits, 8u);
  EXPECT_EQ(client->structures[0].record.HP, -1.0f);  // not sent again
  ASSERT_EQ(client->buildQueue.size(), 2u);
  EXPECT_EQ(client->buildQueue[0], keptItem);
  // The item is kept, but its paid cost follows the server's new value of 6.
  EXPECT_EQ(client->buildQueue[0]->costs[0].value.paid, 6.0f);
  EXPECT_EQ(client->linkedObject, nullptr);

  // An emptied queue empties the client's.
  server->clearBuildQueue();
  // With the server's queue cleared, the client's queue and its remote length must both go to
  // zero.
  trip = roundTrip(*server, *client);
  EXPECT_TRUE(trip.read);
  EXPECT_EQ(client->buildQueue.size(), 0u);
  EXPECT_EQ(client->remoteQueueLength, 0u);
}

// A ship's answer: the layout when the client's is a placeholder, the
// sub-systems' hit points as fractions, and the movement block with a
// target or a destination.
TEST_F(DetailsTest, ShipHullAndMovementComeBack) {
  objHulled* server = serverShip(red);
  objHabitation* planet = planetOf(red);
  // The mirror starts with the placeholder hull layout, so its request asks for the layout.
  sgHulled* client = mirrorShip(red, getUnknownHullLayout());
  // The scout layout has one subsystem, "Frame".
  ASSERT_EQ(server->getSubSystemCount(), 1u);
  SysRef* part = server->getSubSystem(0);
  const float maximum = part->system->getDurability();
  ASSERT_GT(maximum, 0.0f);
  // A quarter of the maximum HP travels as a fraction and is expected back within one 16-bit step
  // of the maximum.
  part->HP = maximum / 4.0f;
  MobileMover* mover = MobileMover::of(server);
  mover->setTargetObject(planet);
  // The mirror is expected to show a thrust of 1 for the server's 0.5, and 0 later for 0.
  mover->thrust = 0.5f;
  server->velocity.set(1, 2, 3);

  Trip trip = roundTrip(*server, *client);
  EXPECT_TRUE(trip.read);
  EXPECT_LT(trip.leftoverBits, 8u);
  EXPECT_EQ(client->getHull(), scout);
  ASSERT_EQ(client->getSubSystemCount(), 1u);
  EXPECT_NEAR(client->getSubSystem(0)->HP, maximum / 4.0f, maximum / 65535.0f);
  FakeMobileMover* mirror = FakeMobileMover::of(client);
  // A target object on the server reaches the mirror as the same object pointer.
  EXPECT_EQ(mirror->destinationTarget, planet);
  EXPECT_EQ(mirror->thrust, 1.0f);
  EXPECT_FALSE(mirror->parked);
  EXPECT_EQ(client->velocity, vector3df(1, 2, 3));

  // The layout is the client's now: asked for no more, and not sent.
  mover->setDestination(vector3df(100, 0, -50));
  mover->thrust = 0.0f;
  mover->setParked(true);
  // Full HP must come back exactly, not within a step.
  part->HP = maximum;
  trip = roundTrip(*server, *client);
  EXPECT_TRUE(trip.read);
  EXPECT_LT(trip.leftoverBits, 8u);
  // The layout stays the scout even though no layout was sent, as the comment above says.
  EXPECT_EQ(client->getHull(), scout);
  EXPECT_EQ(client->getSubSystem(0)->HP, maximum);
  EXPECT_EQ(mirror->destinationTarget, nullptr);
  EXPECT_EQ(mirror->destination, vector3df(100, 0, -50));
  EXPECT_EQ(mirror->thrust, 0.0f);
  EXPECT_TRUE(mirror->parked);
}

// 300 states, 300 queued items and 40 orders: 255 states, 255 items and
// 31 orders, read with nothing left over, and the full lengths in the
// counters. Asked again, the 255 items match and stay.
TEST_F(DetailsTest, LongQueuesAreCutToWhatTheirCountsSay) {
  objHabitation* server = planetOf(red);
  sgHabitation* client = mirrorPlanet(red);
  // Three hundred new states, each with its index as its value, on top of the planet's own states.
  // That is why the next check only asks for more than 300.
  for (int i = 0; i < 300; ++i)
    getOrAddObjectState(server, stringw(L"Stock ") + stringw(i))->value.val = static_cast<float>(i);
  ASSERT_GT(server->states.size(), 300u);
  // The client mirror's own state count is noted, so the upper bound below can allow for them.
  const irr::u32 clientStates = client->states.size();
  // Three hundred scout items go into the build queue through the splitting helper.
  queue(server, L"Scout", 300, false);
  ASSERT_EQ(server->buildQueue.size(), 300u);
  for (int i = 0; i < 40; ++i)
    queueOf(server).orders.push_back(new networked_order(stringw(L"Order ") + stringw(i)));

  Trip trip = roundTrip(*server, *client);
  EXPECT_TRUE(trip.read);
  EXPECT_LT(trip.leftoverBits, 8u);
  // At most 255 states come over; 255 is the largest count an 8-bit field holds. Those whose names
  // the client already has replace its states instead of adding to them.
  EXPECT_LE(client->states.size(), clientStates + 255);
  EXPECT_GE(client->states.size(), 255u);
  EXPECT_EQ(client->buildQueue.size(), 255u);
  // Thirty-one orders, the largest value of a 5-bit count like the one the hand-built answer below
  // writes. They are the first 31, ending with "Order 30".
  ASSERT_EQ(queueOf(client).orders.size(), 31u);
  EXPECT_EQ(queueOf(client).orders.back()->describe(), stringw(L"Order 30"));
  // The remote counters still hold the full lengths, 300 and 40.
  EXPECT_EQ(client->remoteQueueLength, 300u);
  EXPECT_EQ(client->remoteOrderCount, 40u);

  // On the second trip the 255 kept items are taken as matching, so the first one remains the same
  // object.
  const constructible* keptItem = client->buildQueue[0];
  trip = roundTrip(*server, *client);
  EXPECT_TRUE(trip.read);
  EXPECT_LT(trip.leftoverBits, 8u);
  EXPECT_EQ(client->buildQueue[0], keptItem);
}

// A structure list over 2048 ends the reading there, and is logged: nothing
// after it is taken for the planet's settings.
TEST_F(DetailsTest, AnOversizedStructureListEndsTheAnswer) {
  sgHabitation* client = mirrorPlanet(red);
  struct Case {
    uint32_t count;
    bool read;
  };
  // The row with 2049 structures is one over the accepted 2048 and must be refused. The row with
  // 2048 must be read.
  for (const Case& row : {Case{2049, false}, Case{2048, true}}) {
    SCOPED_TRACE(row.count);
    // The governor flag is cleared before each row. The governor bit set later then shows whether
    // reading got past the structure list.
    client->setUseGovernor(false);
    RakNet::BitStream answer;
    // Built by hand without the id and uid, since readObjectDetails takes the stream after them,
    // as roundTrip does.
    answer.Write(uint8_t{0});  // no states
    // The bit that announces a structure list, then its 32-bit count.
    answer.Write1();
    answer.Write(row.count);
    // Each structure is four zero words. Zero names no known definition, so no structure is made
    // even when the list is read.
    for (uint32_t i = 0; i < row.count; ++i)
      for (int word = 0; word < 4; ++word)
        answer.Write(uint32_t{0});
    answer.Write0();  // conditions unchanged
    answer.Write1();  // use the governor
    answer.Write0();
    answer.Write0();
    answer.Write0();
    answer.Write0();  // not mobile
    // The remaining fields are written as zeros and a zero byte.
    for (int i = 0; i < 3; ++i)
      answer.Write(0.0f);
    answer.Write(uint8_t{0});
    answer.Write0();  // queue unchanged
    answer.Write0();  // and empty
    const unsigned char noOrders = 0;
    // A 5-bit order count of zero, then a final zero bit.
    answer.WriteBits(&noOrders, 5);
    answer.Write0();
    // Collects what the reader logs while this row is read.
    LogCapture log;
    EXPECT_EQ(readObjectDetails(*client, answer), row.read);
    // The refusal message naming 2049 structures appears only when the list is refused.
    EXPECT_EQ(log.take().find("Object details: a list of 2049 structures") != std::string::npos, !row.read);
    // The governor is on only when the reader went on past the structure list.
    EXPECT_EQ(client->usesGovernor(), row.read);
    EXPECT_EQ(client->structures.size(), 0u);  // unknown definitions make nothing
  }
}

// --- The server's handler -------------------------------------------------------

class DetailRequests : public DetailsTest {
 protected:
  // The handler under test runs on a server.
  void SetUp() override {
    DetailsTest::SetUp();
    networkManager->isServer = true;
  }
  // Adds or replaces the player for `guid` under playersLock. An in-game player has hasGalaxy set
  // to 1. The address and port come from the guid, so each player gets its own.
  NetPlayer& player(uint64_t guid, empire* emp, bool inGame) {
    std::lock_guard<std::mutex> guard(networkManager->playersLock);
    NetPlayer& made = networkManager->players[guid];
    made.emp = emp;
    made.hasGalaxy = inGame ? 1 : 0;
    made.address.binaryAddress = static_cast<uint32_t>(0x0100007F + (guid << 24));
    made.address.port = static_cast<uint16_t>(12100 + guid);
    return made;
  }
  // The request for `object` as a client writes it, cut to `bits` when
  // given, handed to the server from `from`. The answers sent.
  std::vector<SentMessage> ask(generic_object* object, NetPlayer* from, size_t bits = SIZE_MAX) {
    // The client's request is written for `object`, then copied bit by bit into a new stream,
    // stopping after `bits` bits or at its full length. `sent` is cleared first, so the result
    // holds only this request's answers.
    RakNet::BitStream request;
    writeObjectDetailsQuery(request, *object);
    const size_t used = std::min(bits, request.GetNumberOfBitsUsed());
    RakNet::BitStream cut;
    for (size_t i = 0; i < used; ++i)
      cut.Write(((request.GetData()[i / 8] >> (7 - i % 8)) & 1) != 0);
    // The handler takes the stream after the id byte, so the copy skips it.
    cut.IgnoreBits(8);
    sent.clear();
    handleObjectDetailsRequest(cut, from);
    return sent;
  }
};

TEST_F(DetailRequests, OnlyInGamePlayersWithAnEmpireHearOfWhatTheySee) {
  // The added system is seen only by blue, while the fixture's system is seen by both empires.
  solarSystem* hidden = addSystems(1)[0];
  system->visibilityMask = red->ownBit | blue->ownBit;
  hidden->visibilityMask = blue->ownBit;
  // Red's own ship sits in the system red cannot see. It must still be answered.
  objHulled* own = serverShip(red, hidden);
  objHulled* seen = serverShip(blue, system);
  objHulled* unseen = serverShip(blue, hidden);
  NetPlayer& playing = player(1, red, true);
  NetPlayer& joining = player(2, red, false);
  NetPlayer& watching = player(3, nullptr, true);

  struct Case {
    const char* name;
    generic_object* object;
    NetPlayer* from;
    size_t bits;
    bool answered;
  };
  // Each row gives an object, a sender, how many request bits to keep, and whether exactly one
  // answer is expected. Thirty bits leave the request incomplete.
  const std::vector<Case> cases = {
      {"an own ship, wherever it is", own, &playing, SIZE_MAX, true},
      {"a foreign ship in a system the empire sees", seen, &playing, SIZE_MAX, true},
      {"a foreign ship in a system the empire does not see", unseen, &playing, SIZE_MAX, false},
      {"a player not yet in the game", own, &joining, SIZE_MAX, false},
      {"a spectator", seen, &watching, SIZE_MAX, false},
      {"no listed sender", own, nullptr, SIZE_MAX, false},
      {"a request cut short", own, &playing, 30, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::vector<SentMessage> answers = ask(row.object, row.from, row.bits);
    ASSERT_EQ(answers.size(), row.answered ? 1u : 0u);
    if (!row.answered)
      continue;
    // An answer starts with the details id and goes unreliable, on the answer channel, to the
    // sender's address.
    EXPECT_EQ(answers[0].bytes[0], ID_OBJECT_DETAILS);
    EXPECT_EQ(answers[0].channel, kChannelDetailAnswers);
    EXPECT_EQ(answers[0].reliability, RakNet::UNRELIABLE);
    EXPECT_EQ(answers[0].target, row.from->address);
  }
  // A UID that names nothing gets no answer either.
  RakNet::BitStream unknown;
  // The uid 30000 names no object here. The two zero bytes after it fill in for a query body.
  writeNetUInt(unknown, 30000);
  unknown.Write(uint8_t{0});
  unknown.Write(uint8_t{0});
  sent.clear();
  handleObjectDetailsRequest(unknown, &playing);
  EXPECT_TRUE(sent.empty());
}

// --- Damaged messages --------------------------------------------------------------

// Random, cut and bit-flipped update batches and detail messages, handed to
// the receivers as the dispatcher would: on a client (answers and batches)
// and on a server (requests, and batches it ignores). Nothing crashes,
// nothing leaks (the sanitizers watch), and every object stays whole.
TEST_F(DetailRequests, DamagedMessagesChangeNothingTheyCannotRead) {
  solarSystem* other = addSystems(1)[0];
  // Only red sees the fixture's system.
  system->visibilityMask = red->ownBit;
  system->radius = 300.0f;
  other->radius = 3900.0f;
  objHabitation* serverPlanet = planetOf(red);
  ASSERT_TRUE(serverPlanet->addStructureFromDef(def(L"Mine")));
  serverPlanet->conditions.push_back(condition(L"Molten"));
  queue(serverPlanet, L"Mine", 3, true);
  queueOf(serverPlanet).orders.push_back(new networked_order(L"Stay"));
  objHulled* serverShipObject = serverShip(red);
  // The server ship targets the planet, so its movement block carries a target.
  MobileMover::of(serverShipObject)->setTargetObject(serverPlanet);
  sgHabitation* clientPlanet = mirrorPlanet(red);
  // A mirror with the placeholder layout, so the real answer includes a layout.
  sgHulled* clientShip = mirrorShip(red, getUnknownHullLayout());
  NetPlayer& playing = player(1, red, true);

  // Whole messages to damage: answers into the client's mirrors, requests
  // for the server's objects, and batches naming both.
  std::vector<std::vector<uint8_t>> answers;
  std::vector<std::vector<uint8_t>> requests;
  const auto bytesOf = [](const RakNet::BitStream& stream) {
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
  };
  // For each server object and its mirror, three messages are kept: the mirror's request, the
  // server's answer readdressed to the mirror's uid, and a request naming the server object
  // itself.
  for (auto pair : {std::make_pair<generic_object*, generic_object*>(serverPlanet, clientPlanet),
                    std::make_pair<generic_object*, generic_object*>(serverShipObject, clientShip)}) {
    RakNet::BitStream request;
    writeObjectDetailsQuery(request, *pair.second);
    requests.push_back(bytesOf(request));
    request.IgnoreBits(8);
    readNetUInt(request);
    ObjectDetailsQuery query;
    readObjectDetailsQuery(request, pair.first->getType(), query);
    // Setting hullWanted makes the answer carry the layout section, even for the planet.
    query.hullWanted = true;
    RakNet::BitStream answer;
    writeObjectDetailsAnswer(*pair.first, answer, query);
    // The same answer addressed to the client's mirror.
    answer.IgnoreBits(8);
    readNetUInt(answer);
    RakNet::BitStream readdressed;
    readdressed.Write(ID_OBJECT_DETAILS);
    writeNetUInt(readdressed, pair.second->uid);
    // The rest of the answer follows the uid without byte alignment, so it is copied one bit at a
    // time.
    while (answer.GetNumberOfUnreadBits() > 0) {
      bool bit = false;
      answer.Read(bit);
      readdressed.Write(bit);
    }
    answers.push_back(bytesOf(readdressed));
    RakNet::BitStream ownRequest;
    writeObjectDetailsQuery(ownRequest, *pair.first);
    requests.push_back(bytesOf(ownRequest));
  }
  std::vector<std::vector<uint8_t>> batches;
  {
    RakNet::BitStream batch;
    // A batch header: four entries, then a time and a speed of 1.0 as doubles.
    batch.Write(ID_OBJECT_UPDATES);
    batch.Write(uint16_t{4});
    batch.Write(1.0);
    batch.Write(1.0);
    uint32_t lastContainer = 0;
    // Four entries: the two mirrors, the server ship, and the other system itself, which sits in
    // the galaxy.
    for (generic_object* object : {static_cast<generic_object*>(clientShip), static_cast<generic_object*>(clientPlanet),
                                   static_cast<generic_object*>(serverShipObject), static_cast<generic_object*>(other)}) {
      writeNetObjectRef(batch, object);
      batch.Write1();
      // The first entry always names its container because lastContainer starts at 0. The entry
      // for the other system names the galaxy.
      const bool change = lastContainer != (object == other ? galaxy->uid : system->uid);
      batch.Write(change);
      if (change) {
        lastContainer = object == other ? galaxy->uid : system->uid;
        writeNetUInt(batch, lastContainer);
      }
      // Three 16-bit position values, three angle bytes, then the attack bit set.
      for (int i = 0; i < 3; ++i)
        batch.Write(uint16_t(0x8000 + i));
      for (int i = 0; i < 3; ++i)
        batch.Write(uint8_t(40 * i));
      batch.Write1();
    }
    batches.push_back(bytesOf(batch));
  }

  // A fixed seed makes the same damaged messages every run, so any failure repeats.
  std::mt19937 random(20261211);
  // One of four kinds of damage, chosen at random. The id byte is always kept. The flipping kinds
  // need at least two bytes. Random bytes can lengthen the message to up to 8 bytes more than its
  // original size, and resize fills the extra bytes with zeros.
  const auto damaged = [&random](std::vector<uint8_t> bytes) {
    switch (random() % 4) {
      case 0:  // cut anywhere after the id
        bytes.resize(1 + random() % bytes.size());
        break;
      case 1:  // a few bits flipped
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
          bytes[1 + random() % (bytes.size() - 1)] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 2:  // random bytes behind the id
        for (size_t i = 1; i < bytes.size(); ++i)
          bytes[i] = static_cast<uint8_t>(random());
        bytes.resize(1 + random() % (bytes.size() + 8));
        break;
      default:  // flipped and cut
        bytes[1 + random() % (bytes.size() - 1)] ^= static_cast<uint8_t>(random());
        bytes.resize(1 + random() % bytes.size());
        break;
    }
    return bytes;
  };
  // Registers the update receivers, which are looked up by the message's first byte. An id with no
  // receiver throws from at().
  registerObjectUpdateReceivers(*networkManager);
  // Like the dispatcher, this skips the id byte and hands the rest to the receiver for that id.
  // The stream reads the bytes in place.
  const auto deliver = [](const std::vector<uint8_t>& bytes, NetPlayer* from) {
    if (bytes.empty())
      return;
    RakNet::BitStream stream(bytes.data(), bytes.size(), false);
    stream.IgnoreBits(8);
    networkManager->receivers.at(bytes[0])->handle(bytes[0], stream, from);
  };

  for (int round = 0; round < 10000; ++round) {
    // Even rounds run as a server and odd rounds as a networked, connected client.
    const bool onServer = round % 2 == 0;
    networkManager->isServer = onServer;
    networkManager->isNetworked = !onServer;
    networkManager->isConnected = !onServer;
    // gameTime is reset each round so that batches stamped 1.0 are not older than the client's
    // time and get read.
    gameTime = 0.0;
    std::vector<uint8_t> body;
    switch (random() % 3) {
      case 0:
        body = damaged(batches[0]);
        break;
      case 1:
        body = damaged(answers[random() % answers.size()]);
        body[0] = ID_OBJECT_DETAILS;
        break;
      default:
        body = damaged(requests[random() % requests.size()]);
        body[0] = ID_OBJECT_DETAILS;
        break;
    }
    // On the server a request comes from the in-game red player. On the client no sender is given.
    deliver(body, onServer ? &playing : nullptr);
  }
  // Back to a plain server, and the game speed a batch may have changed is reset.
  networkManager->isNetworked = false;
  networkManager->isConnected = false;
  networkManager->isServer = true;
  gameSpeed = 1.0;

  // Everything is still in its place in the tree and answers whole.
  for (generic_object* object : {static_cast<generic_object*>(clientPlanet), static_cast<generic_object*>(clientShip),
                                 static_cast<generic_object*>(serverPlanet),
                                 static_cast<generic_object*>(serverShipObject)}) {
    // Every object must still be valid and have a container.
    EXPECT_TRUE(object->isValid());
    EXPECT_NE(object->container.load(), nullptr);
  }
  // (On the client's turns the server's objects are objects it knows too.)
  const Trip trip = roundTrip(*serverPlanet, *clientPlanet);
  EXPECT_TRUE(trip.read);
  EXPECT_LT(trip.leftoverBits, 8u);
  EXPECT_EQ(clientPlanet->structures.size(), serverPlanet->structures.size());
  EXPECT_EQ(clientPlanet->buildQueue.size(), serverPlanet->buildQueue.size());
}

}  // namespace

}  // namespace object_details_test
