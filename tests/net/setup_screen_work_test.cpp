// The setup screen's work from the network: the queue that the dispatching
// thread fills and the main thread runs, and the server's calls into it
// (joins, the setup message, kicks, chat colours, the heartbeat's mod name),
// with the slot empty and with a fake screen in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_setup_screen.h"
#include "net/master_server.h"
#include "net/chat_log.h"
#include "net/message_ids.h"
#include "net/message_receiver.h"
#include "net/network_manager.h"
#include "net/setup_screen_link.h"
#include "net/setup_screen_work.h"
#include "net_fixture.h"
#include "support/fake_master.h"
#include "support/log_capture.h"
#include "support/network_child.h"
#include "support/sent_messages.h"

namespace setup_screen_work_test {

namespace {

using fakesetup::SetupCall;
using fakesetup::SetupSlotGuard;
using netfixture::ServerFixture;
using netprobe::Probe;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

NetPlayer playerNamed(const wchar_t* name) {
  NetPlayer player;
  player.name = name;
  return player;
}

// ---------------------------------------------------------------------------
// The queue

TEST(SetupScreenWork, NothingIsQueuedWhileTheSlotIsEmpty) {
  clearSetupScreenWork();
  ASSERT_FALSE(setupScreenExists());
  const NetPlayer player = playerNamed(L"Ann");
  const unsigned char message[] = {msgid::kGameSetup, 1};
  queueSetupMessage(message, sizeof message, &player);
  queueSetupMessage(message, sizeof message, nullptr);
  queueSetupPlayerJoined(player);
  queueSetupPlayerLeft(player.id);
  queueSetupStageEnd();
  EXPECT_EQ(queuedSetupScreenWork(), 0u);
  EXPECT_EQ(runSetupScreenWork(), 0);
  EXPECT_FALSE(setupPlayerColor(player.id).has_value());
  EXPECT_FALSE(setupScreenTakesPlayers());
}

// Each piece reaches the screen in arrival order, under the lock, with the
// records as they were when queued; the screen's deferred work comes last,
// without the lock (the screen takes it there).
TEST(SetupScreenWork, PiecesRunInOrderUnderTheLockThenTheDeferredWork) {
  SetupSlotGuard slot;
  NetPlayer ann = playerNamed(L"Ann");
  const NetPlayer bob = playerNamed(L"Bob");
  const unsigned char change[] = {msgid::kGameSetup, 0, 7};
  const unsigned char state[] = {msgid::kGameSetup, 1, 2, 3};
  queueSetupPlayerJoined(ann);
  queueSetupMessage(change, sizeof change, &ann);
  queueSetupMessage(state, sizeof state, nullptr);
  queueSetupPlayerLeft(bob.id);
  // The records were copied: a later rename on the dispatching side changes
  // nothing that is queued.
  ann.name = L"Renamed";
  EXPECT_EQ(queuedSetupScreenWork(), 4u);
  EXPECT_TRUE(slot.calls.calls.empty());

  EXPECT_EQ(runSetupScreenWork(), 4);
  EXPECT_EQ(queuedSetupScreenWork(), 0u);
  const std::vector<SetupCall>& calls = slot.calls.calls;
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].what, "joined");
  EXPECT_EQ(calls[0].playerId, ann.id);
  EXPECT_EQ(calls[0].playerName, L"Ann");
  EXPECT_EQ(calls[1].what, "change");
  EXPECT_EQ(calls[1].bytes, (std::vector<uint8_t>{0, 7}));
  EXPECT_EQ(calls[1].playerName, L"Ann");
  EXPECT_EQ(calls[2].what, "state");
  EXPECT_EQ(calls[2].bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(calls[3].what, "released");
  EXPECT_EQ(calls[3].playerId, bob.id);
  for (const SetupCall& call : calls)
    EXPECT_TRUE(call.underLock) << call.what;
  EXPECT_EQ(slot.calls.deferredRuns, 1);
  EXPECT_FALSE(slot.calls.deferredUnderLock);
  // A run with nothing queued still gives the screen its deferred work.
  EXPECT_EQ(runSetupScreenWork(), 0);
  EXPECT_EQ(slot.calls.deferredRuns, 2);
}

// Work queued for a screen that has gone reaches no screen, not even one
// that took its place; the end of the stage destroys only its own screen.
TEST(SetupScreenWork, WorkForAScreenThatWentIsDropped) {
  SetupSlotGuard slot;
  const NetPlayer ann = playerNamed(L"Ann");
  queueSetupPlayerJoined(ann);
  queueSetupStageEnd();
  fakesetup::SetupCalls second;
  installSetupScreen(std::make_unique<fakesetup::FakeSetupScreen>(second));
  EXPECT_EQ(slot.calls.destroyed, 1);
  EXPECT_EQ(runSetupScreenWork(), 0);
  EXPECT_TRUE(second.calls.empty());
  EXPECT_EQ(second.destroyed, 0);
  EXPECT_TRUE(setupScreenExists());

  queueSetupPlayerLeft(ann.id);
  destroySetupScreen();
  EXPECT_EQ(second.destroyed, 1);
  EXPECT_EQ(runSetupScreenWork(), 0);
  EXPECT_TRUE(second.calls.empty());
}

TEST(SetupScreenWork, TheEndOfTheStageDestroysTheScreenAfterTheWorkBeforeIt) {
  SetupSlotGuard slot;
  queueSetupPlayerLeft(60);
  queueSetupStageEnd();
  queueSetupPlayerLeft(61);
  EXPECT_EQ(runSetupScreenWork(), 2);
  EXPECT_FALSE(setupScreenExists());
  EXPECT_EQ(slot.calls.destroyed, 1);
  ASSERT_EQ(slot.calls.calls.size(), 1u);
  EXPECT_EQ(slot.calls.calls[0].playerId, 60u);
}

TEST(SetupScreenWork, TheQueueIsBoundedAndSaysWhatItDrops) {
  SetupSlotGuard slot;
  LogCapture log;
  for (std::size_t i = 0; i < kSetupScreenQueueLimit + 2; ++i)
    queueSetupPlayerLeft(static_cast<uint32_t>(i));
  EXPECT_EQ(queuedSetupScreenWork(), kSetupScreenQueueLimit);
  const std::string logged = log.take();
  EXPECT_TRUE(contains(logged, "Setup screen: 256 pieces of work already waiting, a player's departure dropped\n"))
      << logged;
  EXPECT_EQ(runSetupScreenWork(), static_cast<int>(kSetupScreenQueueLimit));
  EXPECT_EQ(slot.calls.calls.back().playerId, kSetupScreenQueueLimit - 1);
}

TEST(SetupScreenLinkReads, ColourAndJoinsFollowTheScreen) {
  SetupSlotGuard slot;
  slot.screen->colors[70] = 0xFF123456u;
  EXPECT_EQ(setupPlayerColor(70), 0xFF123456u);
  EXPECT_EQ(setupPlayerColor(71), kNoSetupRowColor);
  EXPECT_TRUE(setupScreenTakesPlayers());
  slot.screen->locked = true;
  EXPECT_FALSE(setupScreenTakesPlayers());
}

// ---------------------------------------------------------------------------
// The server's calls

// Counts the markers a probe sends after what a test is about: once the
// marker is in, everything sent before it has been dispatched.
class Marker : public MessageReceiver {
 public:
  void handle(uint8_t, RakNet::BitStream&, NetPlayer*) override { ++count; }
  int count = 0;
};

class SetupServer {
 public:
  SetupServer() { server.manager.registerReceiver(kMarkerId, &marker); }
  ~SetupServer() { server.manager.registerReceiver(kMarkerId, nullptr); }

  // Sends `bytes` from `probe`, then a marker, and polls until it came.
  bool exchange(Probe& probe, const std::vector<uint8_t>& bytes) {
    const int before = marker.count;
    probe.send(bytes);
    probe.send(std::vector<uint8_t>{kMarkerId});
    return server.pollUntil([&] { return marker.count > before; });
  }

  static constexpr uint8_t kMarkerId = 150;
  ServerFixture server;
  Marker marker;
};

// A name change (sub-kind 1) to "abc", as a client's row writes it.
const std::vector<uint8_t> kNameChange = {msgid::kGameSetup, 1, 3, 'a', 0, 'b', 0, 'c', 0};

TEST(SetupDispatch, WithoutAScreenASetupMessageChangesNothingAndLogsNothing) {
  privatenet::runInPrivateNetwork([] {
    SetupServer fixture;
    Probe probe;
    ASSERT_NE(fixture.server.attach(probe), nullptr);
    LogCapture log;
    const std::vector<uint8_t> messages[] = {kNameChange, {msgid::kGameSetup}, {msgid::kGameSetup, 4, 200}};
    for (const std::vector<uint8_t>& message : messages)
      ASSERT_TRUE(fixture.exchange(probe, message));
    EXPECT_EQ(queuedSetupScreenWork(), 0u);
    EXPECT_EQ(runSetupScreenWork(), 0);
    EXPECT_EQ(log.take(), "");
  });
}

// While a screen takes players: a joining player gets a row instead of the
// game settings, its 141 reaches the screen with its record, its chat is in
// its row's colour, and a kick takes its rows away.
TEST(SetupDispatch, AHostHandsJoinsMessagesChatAndKicksToTheScreen) {
  privatenet::runInPrivateNetwork([] {
    SetupServer fixture;
    ServerFixture& server = fixture.server;
    SetupSlotGuard slot;
    Probe probe;
    ASSERT_EQ(probe.startConnect(), RakNet::CONNECT_STARTED);
    ASSERT_TRUE(probe.waitFor(msgid::kProtocolVersion, server.polling()).has_value());
    ASSERT_TRUE(server.pollUntil([&] { return queuedSetupScreenWork() == 1; }));
    NetPlayer* record = server.recordOf(probe);
    ASSERT_NE(record, nullptr);
    const uint32_t id = record->id;
    const std::wstring name(record->name.c_str(), record->name.size());

    // The piece waits for the main thread.
    EXPECT_TRUE(slot.calls.calls.empty());
    EXPECT_EQ(runSetupScreenWork(), 1);
    ASSERT_EQ(slot.calls.calls.size(), 1u);
    EXPECT_EQ(slot.calls.calls[0].what, "joined");
    EXPECT_EQ(slot.calls.calls[0].playerId, id);
    EXPECT_EQ(slot.calls.calls[0].playerName, name);

    ASSERT_TRUE(fixture.exchange(probe, kNameChange));
    EXPECT_EQ(runSetupScreenWork(), 1);
    ASSERT_EQ(slot.calls.calls.size(), 2u);
    EXPECT_EQ(slot.calls.calls[1].what, "change");
    EXPECT_EQ(slot.calls.calls[1].playerId, id);
    EXPECT_EQ(slot.calls.calls[1].bytes, std::vector<uint8_t>(kNameChange.begin() + 1, kNameChange.end()));
    // The settings never came: the player is in the setup stage.
    EXPECT_FALSE(probe.has(msgid::kGameSettings));

    // Chat: the row's colour, light grey without a row, the empire's first.
    struct Case {
      const char* what;
      bool row;
      bool empire;
      std::wstring colour;
    } const cases[] = {
        {"a row", true, false, L"12AB34"},
        {"no row", false, false, L"DDDDDD"},
        {"an empire", true, true, L"3366CC"},
    };
    empire* emp = server.aiEmpire(0);
    ASSERT_NE(emp, nullptr);
    emp->color = 0xFF3366CCu;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      slot.screen->colors.clear();
      if (c.row)
        slot.screen->colors[id] = 0xFF12AB34u;
      {
        std::lock_guard<std::mutex> guard(server.manager.playersLock);
        record->emp = c.empire ? emp : nullptr;
      }
      ASSERT_TRUE(fixture.exchange(probe, {msgid::kChat, 'h', 0, 'i', 0}));
      EXPECT_EQ(chatLogLines().front(), irr::core::stringw((L"#c:" + c.colour + L"#" + name + L"#c#: hi").c_str()));
    }
    {
      std::lock_guard<std::mutex> guard(server.manager.playersLock);
      record->emp = nullptr;
    }
    // The server's own line: its player has no row.
    server.manager.sendChat(L"from the host");
    EXPECT_TRUE(contains(std::string(irr::core::stringc(chatLogLines().front()).c_str()), "#c:DDDDDD#"));

    server.manager.kickPlayer(id);
    EXPECT_EQ(runSetupScreenWork(), 1);
    ASSERT_EQ(slot.calls.calls.size(), 3u);
    EXPECT_EQ(slot.calls.calls[2].what, "released");
    EXPECT_EQ(slot.calls.calls[2].playerId, id);
  });
}

// A locked screen takes no players: the joining player gets the settings.
TEST(SetupDispatch, ALockedScreenLeavesJoiningPlayersToTheGame) {
  privatenet::runInPrivateNetwork([] {
    SetupServer fixture;
    SetupSlotGuard slot;
    slot.screen->locked = true;
    Probe probe;
    ASSERT_NE(fixture.server.attach(probe), nullptr);
    EXPECT_EQ(queuedSetupScreenWork(), 0u);
    EXPECT_EQ(runSetupScreenWork(), 0);
    EXPECT_TRUE(slot.calls.calls.empty());
  });
}

TEST(SetupDispatch, TheHeartbeatNamesTheModLobbyWhileAScreenExists) {
  NetworkManager& manager = *networkManager;
  const irr::core::stringc savedMod = currentModName;
  currentModName = "Tiny";
  std::vector<SentMessage> sent;
  captureSends(sent);
  sendMasterHeartbeat(manager, true);
  {
    SetupSlotGuard slot;
    sendMasterHeartbeat(manager, true);
  }
  stopCapturingSends();
  currentModName = savedMod;
  ASSERT_EQ(sent.size(), 2u);
  const char* expected[] = {"Tiny", kLobbyModName};
  for (size_t i = 0; i < 2; ++i) {
    peerharness::Got got;
    got.bytes = sent[i].bytes;
    const fakemaster::Heartbeat beat = fakemaster::readHeartbeat(got);
    EXPECT_EQ(beat.modName, expected[i]);
  }
}

}  // namespace

}  // namespace setup_screen_work_test
