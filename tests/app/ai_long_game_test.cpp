// Computer empires play a long game on their own.
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>
#include <string>

#include "ai_game.h"
#include "core/named_values.h"
#include "core/random.h"

namespace ai_long_game_test {

namespace {

using aigame::AIGameTest;
using aigame::GameWatch;

double envNumber(const char* name, double fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atof(text) : fallback;
}

// A game watched by hand: CORVANE_LONG_GAME_SECONDS of game time (skipped
// without it) on the shipped spiral with CORVANE_LONG_GAME_SYSTEMS systems
// and CORVANE_LONG_GAME_AIS empires of skill CORVANE_LONG_GAME_DIFFICULTY,
// seeded with CORVANE_LONG_GAME_SEED;
// the figures are printed every CORVANE_LONG_GAME_REPORT game seconds.
TEST_F(AIGameTest, WatchedByHand) {
  const double seconds = envNumber("CORVANE_LONG_GAME_SECONDS", 0);
  if (seconds <= 0)
    GTEST_SKIP() << "CORVANE_LONG_GAME_SECONDS not set";
  setGameSetting(L"SYSTEM_COUNT", static_cast<float>(envNumber("CORVANE_LONG_GAME_SYSTEMS", 150)));
  setGameSetting(L"AI_COUNT", static_cast<float>(envNumber("CORVANE_LONG_GAME_AIS", 3)));
  setGameSetting(L"AI_DIFFICULTY", static_cast<float>(envNumber("CORVANE_LONG_GAME_DIFFICULTY", 3)));
  const uint32_t seed = static_cast<uint32_t>(envNumber("CORVANE_LONG_GAME_SEED", 1));
  seedProcessRandom(seed);
  reseedThreadRandom(seed);
  const double report = envNumber("CORVANE_LONG_GAME_REPORT", 1200);
  LogCapture log;
  std::string setup = newGame(CORVANE_SOURCE_DIR "/data/Maps/spiral");
  GameWatch watch;
  watch.sample(gameTime.load());
  double played = 0;
  while (played < seconds) {
    play(report, 20, [&] { watch.sample(gameTime.load()); });
    played += report;
    std::printf("%s", GameWatch::describe(gameTime.load(), watch.take(gameTime.load())).c_str());
    std::fflush(stdout);
  }
  // CORVANE_LONG_GAME_DUMP=<empire ID>: that empire's planets at the end.
  const int dump = static_cast<int>(envNumber("CORVANE_LONG_GAME_DUMP", -1));
  for (empire* emp : empireList) {
    if (emp->ID != dump)
      continue;
    for (generic_object* object : GameWatch::objectsOf(emp)) {
      auto* planet = dynamic_cast<objHabitation*>(object);
      if (planet == nullptr)
        continue;
      std::string queue;
      for (irr::u32 i = 0; i < planet->buildQueue.size(); ++i)
        queue += " [" + aigame::ascii(planet->buildQueue[i]->getName()) + "]";
      std::string kinds;
      for (irr::u32 i = 0; i < planet->structures.size() && i < 4; ++i)
        if (planet->structures[i].system != nullptr && planet->structures[i].system->def != nullptr)
          kinds += " " + aigame::ascii(planet->structures[i].system->def->name) + "/" +
                   std::to_string(planet->structures[i].record.state);
      std::printf("%s: %u structures%s,%s queue%s\n", aigame::ascii(planet->name).c_str(), planet->structures.size(),
                  kinds.c_str(), GameWatch::statesOf(*planet).c_str(), queue.c_str());
    }
  }
  const std::string text = setup + log.take();
  size_t exceptions = 0;
  for (size_t at = text.find("Script Exception"); at != std::string::npos; at = text.find("Script Exception", at + 1))
    ++exceptions;
  std::printf("script exceptions: %zu\n", exceptions);
  // Script build errors and the council's own complaints, in full.
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.find("rror") != std::string::npos || line.rfind("Empire AI:", 0) == 0)
      std::printf("%s\n", line.c_str());
  }
  if (exceptions > 0)
    std::printf("%s\n", text.substr(text.find("Script Exception"), 2000).c_str());
}

// Treaties in force, over every AI empire's record.
size_t treatiesInForce() {
  size_t count = 0;
  for (empire* emp : aiEmpires())
    for (irr::u32 i = 0; i < emp->treaties.size(); ++i)
      count += !emp->treaties[i]->isEnded();
  return count;
}

// The pairs of AI empires at war, each pair both ways.
std::set<std::pair<int, int>> warsNow() {
  std::set<std::pair<int, int>> wars;
  for (empire* emp : aiEmpires())
    for (empire* other : aiEmpires())
      if (emp != other && emp->getRelation(other) != nullptr && emp->getRelation(other)->enemy)
        wars.insert({emp->ID, other->ID});
  return wars;
}

// Sums one figure over every empire's intervals.
template <typename Field>
size_t total(const std::vector<std::vector<aigame::EmpireFigures>>& takes, Field field) {
  size_t sum = 0;
  for (const auto& figures : takes)
    for (const aigame::EmpireFigures& f : figures)
      sum += f.*field;
  return sum;
}

// Three skilled councils on the small test map, with a fixed seed: they
// settle it, fall out, fight (ships are lost), treat with each other, fill
// their ships' tanks at home, and their governors' queues keep moving. A
// save in the middle of it loads with the wars, treaties and fleets, and
// the game goes on from there.
TEST_F(AIGameTest, CouncilsFightTreatAndKeepTheirEconomiesMovingThroughALoad) {
  setGameSetting(L"AI_COUNT", 3);
  setGameSetting(L"AI_DIFFICULTY", 5);
  seedProcessRandom(17);
  reseedThreadRandom(17);
  std::string text = newGame(CORVANE_SOURCE_DIR "/tests/app/maps/three_empires");
  GameWatch watch;
  std::vector<std::vector<aigame::EmpireFigures>> takes;
  // The save falls in a war: the game goes on until one is on.
  {
    LogCapture log;
    watch.sample(gameTime.load());
    play(2000, 20, [&] { watch.sample(gameTime.load()); });
    for (int more = 0; more < 30 && warsNow().empty(); ++more)
      play(200, 20, [&] { watch.sample(gameTime.load()); });
    takes.push_back(watch.take(gameTime.load()));
    text += log.take();
  }
  const std::set<std::pair<int, int>> warsAtSave = warsNow();
  ASSERT_FALSE(warsAtSave.empty()) << "no war by game time " << gameTime.load();
  const size_t treatiesAtSave = treatiesInForce();

  text += saveAndLoad("ai_war");
  // The loaded treaties are filed by their empires' next steps.
  play(0.5);
  EXPECT_EQ(warsNow(), warsAtSave);
  EXPECT_EQ(treatiesInForce(), treatiesAtSave);

  {
    LogCapture log;
    GameWatch after;
    after.sample(gameTime.load());
    play(3000, 20, [&] { after.sample(gameTime.load()); });
    takes.push_back(after.take(gameTime.load()));
    text += log.take();
  }
  for (const auto& figures : takes)
    std::printf("%s", GameWatch::describe(gameTime.load(), figures).c_str());

  EXPECT_GE(total(takes, &aigame::EmpireFigures::lost), 1u) << "no ship was destroyed";
  EXPECT_GE(total(takes, &aigame::EmpireFigures::treatiesSeen), 1u) << "no treaty";
  EXPECT_GE(total(takes, &aigame::EmpireFigures::refuelled), 1u) << "no ship refuelled";
  EXPECT_GE(total(takes, &aigame::EmpireFigures::settled), 3u);
  EXPECT_EQ(total(takes, &aigame::EmpireFigures::jammedQueues), 0u);
  EXPECT_EQ(total(takes, &aigame::EmpireFigures::strandedShips), 0u);
  EXPECT_EQ(text.find("Script Exception"), std::string::npos) << text.substr(0, 2000);
  EXPECT_EQ(text.find("\nEmpire AI:"), std::string::npos);
}

}  // namespace

}  // namespace ai_long_game_test
