// A new game from a prepared setup screen: one empire per row in row order,
// the setup's players given theirs, and the "empire_ai" module told which
// empires share a team and, on a hostile start, which are enemies. A test
// "empire_ai" module records its calls. Without a screen the new game makes
// its own empires as before.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/new_game.h"
#include "core/named_values.h"
#include "core/random.h"
#include "empire/empire.h"
#include "net/network_manager.h"
#include "net/setup_screen_link.h"
#include "script/script_engine.h"
#include "session_data.h"
#include "session_fixture.h"
#include "ui/setup/game_setup_screen.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"

namespace setup_game_start_test {

namespace {

using irr::core::stringc;
using irr::core::stringw;

const stringc kTinyMap = CORVANE_SOURCE_DIR "/tests/app/maps/tiny.as";
// The special empires come first in the list.
constexpr size_t kSpecialEmpires = 3;

// Each call is noted as three digits: the two empires' IDs and the team
// (0 for a hostility), the latest call last.
constexpr char kRecordingAI[] = R"(
int64 teams = 0;
int64 hostilities = 0;
void registerTeam(Empire@ a, Empire@ b, int team) { teams = teams * 1000 + int(a.ID) * 100 + int(b.ID) * 10 + team; }
void registerHostilities(Empire@ a, Empire@ b) { hostilities = hostilities * 1000 + int(a.ID) * 100 + int(b.ID) * 10; }
)";
constexpr char kHostilitiesOnlyAI[] = R"(
int64 teams = 0;
int64 hostilities = 0;
void registerHostilities(Empire@ a, Empire@ b) { hostilities = hostilities * 1000 + int(a.ID) * 100 + int(b.ID) * 10; }
)";

void removeGameSetting(const wchar_t* name) {
  const irr::s32 index = NamedVar<float>::find(gameSettings, name);
  if (index >= 0)
    gameSettings.erase(static_cast<irr::u32>(index));
}

// Replaces the shipped "empire_ai" module of the session's server engine
// with `source`, or leaves none.
void installEmpireAI(const char* source) {
  serverScriptEngine->DiscardModule("empire_ai");
  if (source == nullptr)
    return;
  AngelScript::asIScriptModule* module = serverScriptEngine->GetModule("empire_ai", AngelScript::asGM_ALWAYS_CREATE);
  ASSERT_GE(module->AddScriptSection("empire_ai", source), 0);
  ASSERT_GE(module->Build(), 0);
}

int64_t recordedCalls(const char* name) {
  AngelScript::asIScriptModule* module = serverScriptEngine->GetModule("empire_ai", AngelScript::asGM_ONLY_IF_EXISTS);
  if (module == nullptr)
    return -1;
  const int index = module->GetGlobalVarIndexByName(name);
  return index < 0 ? -1
                   : *static_cast<int64_t*>(module->GetAddressOfGlobalVar(static_cast<AngelScript::asUINT>(index)));
}

std::unique_ptr<EmpireSetup> makeRecord(const wchar_t* name, int32_t team, bool ai = true) {
  auto record = std::make_unique<EmpireSetup>();
  record->name = name;
  record->team = team;
  record->ai = ai;
  return record;
}

// A bare screen with AI rows on `teams`, named "Row 1", "Row 2"...
std::unique_ptr<GameSetupScreen> screenWithTeams(const std::vector<int32_t>& teams) {
  auto screen = std::make_unique<GameSetupScreen>();
  for (size_t i = 0; i < teams.size(); ++i)
    screen->records.push_back(makeRecord((L"Row " + std::to_wstring(i + 1)).c_str(), teams[i]));
  return screen;
}

class SetupGameStartTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    savedSettings_ = gameSettings;
    beginSessionData("/", "spiral");
  }
  void TearDown() override {
    destroySetupScreen();
    endGame();
    endSessionData();
    clearObjectRegistry();
    gameSettings = savedSettings_;
    networkManager->setupApplied = false;
    {
      std::lock_guard<std::mutex> guard(networkManager->playersLock);
      networkManager->players.clear();
    }
    networkManager->localPlayer.emp = nullptr;
    SessionTest::TearDown();
  }

  void newGame(std::unique_ptr<GameSetupScreen> screen) {
    if (screen != nullptr)
      installSetupScreen(std::move(screen));
    seedProcessRandom(3);
    threadRandom().seed(3);
    setupNewGame(kTinyMap);
  }
  void endGame() {
    destroySessionGalaxy();
    deleteAllEmpires();
    freeNewGamePlayerEmpire();
  }
  // A second session: the engines and the data anew.
  void nextSession() {
    endGame();
    endSessionData();
    clearObjectRegistry();
    beginSessionData("/", "spiral");
  }

  NamedVar<float>::Registry savedSettings_;
};

TEST_F(SetupGameStartTest, TeamsAndHostilitiesReachEmpireAI) {
  const struct {
    const char* what;
    const char* module;
    float hostileStart;  // below 0: the setting is absent
    int64_t teams, hostilities;
  } cases[] = {
      // The second row joins the first; the third is on its own.
      {"no hostile start", kRecordingAI, -1.0f, 211, 0},
      {"hostile start", kRecordingAI, 1.0f, 211, 310320},
      {"0.5 is not hostile", kRecordingAI, 0.5f, 211, 0},
      // Allies stay allies without the team hook: no hostility between them.
      {"no team hook", kHostilitiesOnlyAI, 1.0f, 0, 310320},
      {"no module", nullptr, 1.0f, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A session of its own: the hooks are looked up once in each engine.
    nextSession();
    installEmpireAI(c.module);
    if (c.hostileStart < 0.0f)
      removeGameSetting(L"GAME_HOSTILE_START");
    else
      setGameSetting(L"GAME_HOSTILE_START", c.hostileStart);
    newGame(screenWithTeams({1, 1, 2}));

    // The rows' empires, in row order, and nothing of the default path.
    ASSERT_EQ(empireList.size(), kSpecialEmpires + 3);
    for (size_t i = 0; i < 3; ++i) {
      empire* emp = empireList[kSpecialEmpires + i];
      EXPECT_EQ(emp->ID, static_cast<int>(i + 1));
      EXPECT_EQ(emp->ownBit, 8u << i);
      EXPECT_EQ(emp->name, stringw((L"Row " + std::to_wstring(i + 1)).c_str()));
      EXPECT_TRUE(emp->isAI());
      EXPECT_EQ(emp->getSetting(L"Team"), i < 2 ? 1.0f : 2.0f);
    }
    EXPECT_EQ(recordedCalls("teams"), c.teams);
    EXPECT_EQ(recordedCalls("hostilities"), c.hostilities);
    EXPECT_FALSE(setupScreenExists());
    EXPECT_TRUE(networkManager->setupApplied);
    EXPECT_EQ(pendingPlayerEmpire, nullptr) << "no row is the local player's";
    ASSERT_NE(galaxy, nullptr);
    EXPECT_GT(galaxy->getSystemCount(), 0u);
    networkManager->setupApplied = false;
  }
}

// Each session has a script engine of its own: the hooks are looked up in
// it, whatever an earlier session's engine had.
TEST_F(SetupGameStartTest, ASecondSessionFindsTheHooksAgain) {
  setGameSetting(L"GAME_HOSTILE_START", 1.0f);
  installEmpireAI(nullptr);
  newGame(screenWithTeams({1, 2}));
  EXPECT_EQ(empireList.size(), kSpecialEmpires + 2);

  nextSession();
  setGameSetting(L"GAME_HOSTILE_START", 1.0f);
  installEmpireAI(kRecordingAI);
  newGame(screenWithTeams({1, 2, 2}));
  EXPECT_EQ(recordedCalls("teams"), 322);
  EXPECT_EQ(recordedCalls("hostilities"), 210310);
}

// A hosting screen gives the players their rows' empires: a connected
// player, found by id, through the network manager; the local player keeps
// its own; a player who has left gets nothing. The local row's empire is
// the player's.
TEST_F(SetupGameStartTest, HostedPlayersGetTheirRowsEmpires) {
  installEmpireAI(nullptr);
  NetPlayer* remote = nullptr;
  {
    std::lock_guard<std::mutex> guard(networkManager->playersLock);
    remote = &networkManager->players[77];
    remote->name = L"Visitor";
  }
  const NetPlayer gone;

  auto screen = std::make_unique<GameSetupScreen>();
  screen->hosting = true;
  auto local = makeRecord(L"Home", 1, false);
  local->local = true;
  local->ownNetworkPlayer()->id = networkManager->localPlayer.id;
  auto visitor = makeRecord(L"Guest", 2, false);
  visitor->ownNetworkPlayer()->id = remote->id;
  auto left = makeRecord(L"Empty", 3, false);
  left->ownNetworkPlayer()->id = gone.id;
  screen->records.push_back(std::move(local));
  screen->records.push_back(std::move(visitor));
  screen->records.push_back(std::move(left));
  newGame(std::move(screen));

  ASSERT_EQ(empireList.size(), kSpecialEmpires + 3);
  empire* home = empireList[kSpecialEmpires];
  empire* guest = empireList[kSpecialEmpires + 1];
  EXPECT_EQ(networkManager->localPlayer.emp, home);
  EXPECT_EQ(pendingPlayerEmpire, home);
  EXPECT_EQ(remote->emp, guest);
  EXPECT_EQ(guest->playerName, stringw(L"Visitor"));
  EXPECT_FALSE(guest->isAI());
  for (const empire* emp : empireList)
    EXPECT_NE(emp->name, stringw(L"Spectator"));
}

// Without a screen the new game makes its spectator and AI empires, and
// the setup is not marked applied.
TEST_F(SetupGameStartTest, WithoutAScreenTheDefaultEmpiresAreMade) {
  installEmpireAI(kRecordingAI);
  setGameSetting(L"AI_COUNT", 2.0f);
  newGame(nullptr);
  EXPECT_EQ(empireList.size(), kSpecialEmpires + 2);
  ASSERT_NE(pendingPlayerEmpire, nullptr);
  EXPECT_EQ(pendingPlayerEmpire->name, stringw(L"Spectator"));
  EXPECT_FALSE(networkManager->setupApplied);
  EXPECT_EQ(recordedCalls("teams"), 0);

  // And with one, AI_COUNT means nothing.
  endGame();
  newGame(screenWithTeams({1}));
  EXPECT_EQ(empireList.size(), kSpecialEmpires + 1);
}

}  // namespace
}  // namespace setup_game_start_test
