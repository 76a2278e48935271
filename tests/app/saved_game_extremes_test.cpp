// A game always loads what it saved. Each way a number enters a running
// game (the console, a script's natives, a client's treaty proposal) is
// given the extreme value it takes there; the game is saved through the
// real writer, taken down and loaded through the real loader, and the
// value is as it was given. What the entries refuse (a NaN or an infinity)
// changes nothing and says so. A value that entered the game by a way no
// entry checks (a script writes a resource state's "val" itself) is written
// as the nearest value its field holds, with a warning, and the save loads.
// A map's descriptors are refused what no object may take, and its game
// saves with nothing fitted.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ai_game.h"
#include "app/console_commands.h"
#include "app/saved_game.h"
#include "core/named_values.h"
#include "core/net_encoders.h"
#include "core/post_load.h"
#include "core/random.h"
#include "empire/treaty.h"
#include "empire/treaty_clause.h"
#include "empire/treaty_network.h"
#include "platform/bit_stream.h"
#include "saved_game_harness.h"
#include "script/script_engine.h"
#include "script/script_string.h"
#include "support/log_capture.h"
#include "support/save_bytes.h"
#include "app/base/console.h"
#include "universe/objects/object_states.h"
#include "universe/planets/planet.h"

namespace saved_game_extremes_test {

namespace {

namespace fs = std::filesystem;
using saved_game_harness::LoadReport;
using saved_game_harness::reportOf;
using saved_game_harness::writeFileBytes;

const irr::core::stringc kTestMap = CORVANE_SOURCE_DIR "/tests/app/maps/three_empires";
constexpr uint32_t kSeed = 11;
constexpr double kPlayedSeconds = 20.0;

constexpr float kMostFloat = std::numeric_limits<float>::max();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// The largest float in the digits the console takes.
const wchar_t kMostFloatDigits[] = L"340282346638528859811704183484516925440";

class SavedGameExtremesTest : public aigame::AIGameTest {
 protected:
  void SetUp() override {
    AIGameTest::SetUp();
    savedCommands_ = Console::commands();
    registerConsoleCommands();
    setGameSetting(L"AI_COUNT", 3.0f);
    seedProcessRandom(kSeed);
    reseedThreadRandom(kSeed);
  }

  void TearDown() override {
    endGame();
    const_cast<ConsoleCommandTable&>(Console::commands()) = savedCommands_;
    AIGameTest::TearDown();
  }

  void playGame() {
    newGame(kTestMap);
    ais_ = aiEmpires();
    ASSERT_GE(ais_.size(), 3u);
    for (empire* emp : ais_)
      aiIds_.push_back(emp->ID);
    ASSERT_TRUE(play(kPlayedSeconds));
    stopThreads();
    for (empire* emp : ais_) {
      const std::vector<objHabitation*> planets = aigame::GameWatch::planetsOf(emp);
      ASSERT_FALSE(planets.empty()) << "an empire without a planet";
      homes_.push_back(planets[0]->uid);
    }
  }

  void endGame() {
    takeGameDown();
    gameTime = 0.0;
  }

  // Saves the game through the writer, takes it down and loads the save
  // through the loader, filing its treaties as the empires' first steps
  // do. What the save and the load logged.
  LoadReport saveAndLoadBack(std::string* savedLog = nullptr) {
    LogCapture log;
    auto stream = SaveStream::createInMemory();
    writeSavedGame(*stream, L"a fixed date");
    if (savedLog != nullptr)
      *savedLog = log.take();
    const fs::path path = fs::path(userFolders.saves.c_str()) / "extremes.qvs";
    writeFileBytes(path, stream->memoryBytes());
    endGame();
    log.take();
    const bool loaded = loadSavedGame(path.c_str());
    LoadReport report = reportOf(log.take());
    EXPECT_EQ(loaded, report.errors.empty());
    if (loaded)
      for (empire* emp : empireList)
        runEmpireJobs(emp);
    return report;
  }

  // Saves the game and loads it back: the save repairs nothing (no
  // "Saving:" line) and the galaxy loads.
  void expectASaveRepairingNothingLoads() {
    std::string saved;
    const LoadReport report = saveAndLoadBack(&saved);
    ASSERT_TRUE(report.errors.empty()) << report.errors[0];
    ASSERT_TRUE(report.loaded);
    EXPECT_EQ(saved.find("Saving:"), std::string::npos) << saved;
    ASSERT_NE(galaxy, nullptr);
  }

  // The empires and home planets of the game (loaded or not), by the IDs
  // and UIDs of the played one.
  empire* ai(size_t index) const { return getEmpireByID(aiIds_.at(index)); }
  generic_object* home(size_t index) const { return getObjectByUID(homes_.at(index)); }
  // The amounts of a home planet's state (zeros without the state).
  storedAmount state(size_t index, const wchar_t* name) const {
    const State* found = findObjectState(home(index), name);
    return found != nullptr ? found->value : storedAmount();
  }

  std::vector<empire*> ais_;
  std::vector<uint8_t> aiIds_;
  std::vector<uint32_t> homes_;

  // Runs `body` as the function "void f(Empire@ emp, Empire@ other,
  // Object@ planet, float v)" of the server scripts, with the first two
  // computer empires, the first one's home planet and `v`; the script
  // exception it ended with, "" when it finished.
  std::string runScript(const std::string& body, float v) {
    AngelScript::asIScriptModule* module = serverScriptEngine->GetModule("empire_ai");
    EXPECT_NE(module, nullptr);
    if (module == nullptr)
      return "no module";
    AngelScript::asIScriptFunction* function = nullptr;
    const std::string code = "void f(Empire@ emp, Empire@ other, Object@ planet, float v) { " + body + " }";
    if (module->CompileFunction("extremes", code.c_str(), 0, 0, &function) < 0 || function == nullptr) {
      ADD_FAILURE() << "does not compile: " << code;
      return "does not compile";
    }
    AngelScript::asIScriptContext* context = createScriptContext(serverScriptEngine);
    EXPECT_EQ(context->Prepare(function), AngelScript::asSUCCESS);
    context->SetArgObject(0, ai(0));
    context->SetArgObject(1, ai(1));
    context->SetArgObject(2, home(0));
    context->SetArgFloat(3, v);
    const int result = context->Execute();
    std::string exception;
    if (result == AngelScript::asEXECUTION_EXCEPTION)
      exception = context->GetExceptionString();
    else
      EXPECT_EQ(result, AngelScript::asEXECUTION_FINISHED);
    context->Release();
    function->Release();
    return exception;
  }

  // The lines the console printed for `line`.
  static std::vector<std::string> runConsole(const wchar_t* line) {
    Console* out = console();
    out->clear();
    out->execute(line, false);
    std::vector<std::string> printed;
    for (const irr::core::stringw& text : out->lines())
      if (!text.empty())
        printed.push_back(irr::core::stringc(text).c_str());
    return printed;
  }

  // A ceasefire of `from` to `to` as a client's proposal (message 133,
  // sub-kind 0) carries it, with the duration as a float or as text, read
  // by the server.
  static bool readClientCeasefire(empire* from, empire* to, const ClauseOption& duration) {
    RakNet::BitStream stream;
    writeNetEmpire(stream, from);
    writeNetEmpire(stream, to);
    stream.Write(uint8_t{1});
    stream.Write(false);
    writeNetStringW(stream, L"ceasefire", kMaxNetStringLength);
    stream.Write(static_cast<uint8_t>(duration.getType()));
    if (duration.getType() == OT_FLOAT)
      stream.Write(duration.toFloat());
    else
      writeNetStringW(stream, duration.getString()->toStringw(), kMaxNetStringLength);
    stream.Write(false);  // not in force
    return readTreaty(from, stream);
  }

  static float proposedDuration(empire* from, empire* to) {
    ITreaty* treaty = from->getProposedTreaty(to);
    if (treaty == nullptr || treaty->getClauseCount() != 1)
      return -1.0f;
    return treaty->getClause(0)->getOption(0)->toFloat();
  }

 private:
  ConsoleCommandTable savedCommands_;
};

ClauseOption floatOption(float value) {
  ClauseOption option;
  option.setDeclaredType(OT_FLOAT);
  option.opAssign(value);
  return option;
}

ClauseOption textOption(const wchar_t* text) {
  ClauseOption option;
  option.setDeclaredType(OT_STRING);
  ScriptString* value = new ScriptString(irr::core::stringw(text));
  option.opAssign(value);
  value->release();
  return option;
}

TEST_F(SavedGameExtremesTest, TheExtremeValueEachEntryTakesLoadsBackAsItWasGiven) {
  ASSERT_NO_FATAL_FAILURE(playGame());
  // Each entry and the extreme it takes; `read` finds the value in the
  // game (the loaded one after the round trip).
  const struct {
    const char* what;
    std::function<void()> enter;
    std::function<double()> read;
    double expected;
  } cases[] = {
      {"game_setting of 1e20 from the console",
       [] { EXPECT_TRUE(runConsole(L"game_setting BIGVAL 100000000000000000000").empty()); },
       [] { return getGameSetting(L"BIGVAL", 0.0f); }, static_cast<double>(1e20f)},
      {"the largest game_setting the console takes",
       [] { EXPECT_TRUE(runConsole((std::wstring(L"game_setting MOST ") + kMostFloatDigits).c_str()).empty()); },
       [] { return getGameSetting(L"MOST", 0.0f); }, kMostFloat},
      {"the lowest game_setting the console takes",
       [] { EXPECT_TRUE(runConsole((std::wstring(L"game_setting LEAST -") + kMostFloatDigits).c_str()).empty()); },
       [] { return getGameSetting(L"LEAST", 0.0f); }, -kMostFloat},
      {"an empire setting of 1e20 from a script",
       [this] { EXPECT_EQ(runScript("emp.setSetting(\"x\", v);", 1e20f), ""); },
       [this] { return ai(0)->getSetting(L"x"); }, static_cast<double>(1e20f)},
      {"the lowest empire setting a script sets",
       [this] { EXPECT_EQ(runScript("emp.setSetting(\"y\", v);", -kMostFloat), ""); },
       [this] { return ai(0)->getSetting(L"y"); }, -kMostFloat},
      {"an empire statistic a script adds to",
       [this] { EXPECT_EQ(runScript("emp.addStat(\"hoard\", v);", kMostFloat), ""); },
       [this] { return ai(0)->getStat(L"hoard"); }, kMostFloat},
      {"State.val = -5 from a script",
       [this] { EXPECT_EQ(runScript("planet.getState(\"Hoard\").val = v;", -5.0f), ""); },
       [this] { return state(0, L"Hoard").val; }, -5.0},
      {"the largest State.max a script sets",
       [this] { EXPECT_EQ(runScript("planet.getState(\"Hoard\").max = v;", kMostFloat), ""); },
       [this] { return state(0, L"Hoard").max; }, kMostFloat},
      {"a population of 1e20 a script settles",
       [this] {
         EXPECT_EQ(runScript("Planet@ p = planet.toPlanet(); p.modMaxPopulation(v); p.modPopulation(v);", 1e20f),
                   "");
       },
       [this] {
         const auto* planet = dynamic_cast<const objHabitation*>(home(0));
         return planet != nullptr ? planet->population : -1.0f;
       },
       static_cast<double>(1e20f)},
      {"a research rate a script raises",
       [this] { EXPECT_EQ(runScript("emp.modResearchRate(v); emp.modResearchRate(v);", kMostFloat), ""); },
       [this] { return ai(0)->getResearchRate(); }, 2.0 * kMostFloat},
      {"a ceasefire of 1e20 proposed by a script",
       [this] {
         EXPECT_EQ(runScript("TreatyFactory factory(emp, other);"
                             " factory.treaty.addClause(\"ceasefire\", false).getOption(0) = v;"
                             " factory.propose();",
                             1e20f),
                   "");
       },
       [this] { return proposedDuration(ai(0), ai(1)); }, static_cast<double>(1e20f)},
      {"a ceasefire of 1e20 proposed by a client",
       [this] { EXPECT_TRUE(readClientCeasefire(ai(1), ai(2), floatOption(1e20f))); },
       [this] { return proposedDuration(ai(1), ai(2)); }, static_cast<double>(1e20f)},
      {"the longest ceasefire a client proposes, as text",
       [this] { EXPECT_TRUE(readClientCeasefire(ai(2), ai(0), textOption(kMostFloatDigits))); },
       [this] { return proposedDuration(ai(2), ai(0)); }, kMostFloat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.enter();
    EXPECT_EQ(c.read(), c.expected) << "as given";
  }

  std::string saved;
  const LoadReport report = saveAndLoadBack(&saved);
  ASSERT_TRUE(report.errors.empty()) << report.errors[0];
  EXPECT_EQ(saved.find("Saving:"), std::string::npos) << saved;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read(), c.expected) << "loaded back";
  }
}

TEST_F(SavedGameExtremesTest, ANumberThatIsNotFiniteIsRefusedWhereItEntersAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(playGame());
  ai(0)->setSetting(L"x", 7.0f);
  ai(0)->modStat(L"hoard", ESO_Set, 7.0f);
  const double rate = ai(0)->getResearchRate();

  // Scripts: each native stops the script with the exception that names
  // it, and keeps nothing of the call.
  const struct {
    const char* what;
    std::string body;
    const char* exception;
    std::function<bool()> unchanged;
  } natives[] = {
      {"an empire setting", "emp.setSetting(\"x\", v);", "Not a finite number: Empire.setSetting",
       [this] { return ai(0)->getSetting(L"x") == 7.0f; }},
      {"a statistic added", "emp.addStat(\"hoard\", v);", "Not a finite number: Empire.addStat",
       [this] { return ai(0)->getStat(L"hoard") == 7.0f; }},
      {"a statistic consumed", "emp.consumeStat(\"hoard\", v);", "Not a finite number: Empire.consumeStat",
       [this] { return ai(0)->getStat(L"hoard") == 7.0f; }},
      {"the research rate", "emp.modResearchRate(v);", "Not a finite number: Empire.modResearchRate",
       [this, rate] { return ai(0)->getResearchRate() == rate; }},
      {"a treaty option",
       "TreatyFactory factory(emp, other); Clause@ c = factory.treaty.addClause(\"ceasefire\", false);"
       " c.getOption(0) = v; factory.propose();",
       "Not a finite number: ClauseOption = float", [this] { return ai(0)->getProposedTreaty(ai(1)) == nullptr; }},
      {"a treaty option as text",
       "TreatyFactory factory(emp, other); Clause@ c = factory.treaty.addClause(\"ceasefire\", false);"
       " c.getOption(0) = \"1" + std::string(60, '0') + "\"; factory.propose();",
       "Not a finite number: ClauseOption = string", [this] { return ai(0)->getProposedTreaty(ai(1)) == nullptr; }},
  };
  for (const auto& c : natives) {
    for (const float v : {kNaN, kInfinity, -kInfinity}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(v));
      EXPECT_EQ(runScript(c.body, v), c.exception);
      EXPECT_TRUE(c.unchanged());
    }
  }

  // A client's proposal: read to its end and refused with a line.
  const struct {
    const char* what;
    ClauseOption duration;
  } proposals[] = {
      {"NaN", floatOption(kNaN)},
      {"+inf", floatOption(kInfinity)},
      {"-inf", floatOption(-kInfinity)},
      {"a text of 60 digits", textOption((L"1" + std::wstring(60, L'0')).c_str())},
  };
  for (const auto& c : proposals) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    EXPECT_FALSE(readClientCeasefire(ai(1), ai(2), c.duration));
    EXPECT_EQ(ai(1)->getProposedTreaty(ai(2)), nullptr);
    EXPECT_EQ(ai(2)->getProposedTreaty(ai(1)), nullptr);
    EXPECT_NE(log.take().find("not a finite number: refused"), std::string::npos);
  }

  // The console: refused with its line, the setting as it was.
  setGameSetting(L"AI_COUNT", 3.0f);
  for (const wchar_t* text : {L"nan", L"inf", L"-inf", L"1000000000000000000000000000000000000000"}) {
    SCOPED_TRACE(irr::core::stringc(text).c_str());
    EXPECT_EQ(runConsole((std::wstring(L"game_setting AI_COUNT ") + text).c_str()),
              std::vector<std::string>{"  The 2nd argument must be a decimal number"});
    EXPECT_EQ(getGameSetting(L"AI_COUNT", 0.0f), 3.0f);
  }

  // What was refused never reached the save: it loads, and holds the values
  // as they were.
  const LoadReport report = saveAndLoadBack();
  ASSERT_TRUE(report.errors.empty()) << report.errors[0];
  EXPECT_EQ(ai(0)->getSetting(L"x"), 7.0f);
  EXPECT_EQ(ai(0)->getStat(L"hoard"), 7.0f);
}

TEST_F(SavedGameExtremesTest, AValueNoEntryCheckedIsSavedAsTheNearestItsFieldHolds) {
  ASSERT_NO_FATAL_FAILURE(playGame());
  // A script writes a resource state's numbers itself.
  ASSERT_EQ(runScript("planet.getState(\"Hoard\").val = v; planet.getState(\"Hoard\").max = -v;"
                      " planet.getState(\"Spare\").val = v;",
                      kInfinity),
            "");
  ASSERT_EQ(runScript("planet.getState(\"Hoard\").required = v;", kNaN), "");
  std::string saved;
  const LoadReport report = saveAndLoadBack(&saved);
  ASSERT_TRUE(report.errors.empty()) << report.errors[0];
  EXPECT_EQ(state(0, L"Hoard").val, kMostFloat);
  EXPECT_EQ(state(0, L"Hoard").max, -kMostFloat);
  EXPECT_EQ(state(0, L"Hoard").required, 0.0f);
  EXPECT_EQ(state(0, L"Spare").val, kMostFloat);
  // One line for the field, however many of its values were refused.
  size_t lines = 0;
  for (size_t at = saved.find("Saving:"); at != std::string::npos; at = saved.find("Saving:", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << saved;
  EXPECT_NE(saved.find("\"Invalid resource state\""), std::string::npos) << saved;
}

// A map whose descriptors hold a NaN, an infinity and 1e30 (a system's
// place; a planet's radius, orbit radius and eccentricity; a comet's radius
// and orbit radius): each value refused gets its line and makes nothing, and
// the map goes on with the good systems, planets and comets. The game plays,
// its save fits no number, and it loads with every place and radius short
// of the bounds a save keeps.
TEST_F(SavedGameExtremesTest, AMapsNumbersNoObjectMayTakeAreRefusedAndItsGameSavesAndLoads) {
  const std::string made = newGame(CORVANE_SOURCE_DIR "/tests/app/maps/refused_numbers");
  std::string expected;
  const struct {
    const char* shown;
    // The ends of the lines for 1e30; null: that of a NaN or an infinity.
    const char* place;
    const char* radius;
    const char* orbit;
    const char* eccentricity;
  } values[] = {
      {"nan", nullptr, nullptr, nullptr, nullptr},
      {"inf", nullptr, nullptr, nullptr, nullptr},
      {"1.00000002e+30", "outside -5e+07 to 5e+07 on an axis", "outside 0 to 5e+07",
       "outside -4.47214e+07 to 4.47214e+07",
       "which at radius 300 takes the orbit 3e+32 from its centre, past 4.47214e+07"},
  };
  for (const auto& v : values) {
    const std::string is = std::string(" is ") + v.shown + ", ";
    const auto end = [](const char* huge, const char* otherwise) {
      return std::string(huge != nullptr ? huge : otherwise) + "\n";
    };
    expected += "Cannot make a system: System_Desc.Position is (" + std::string(v.shown) + ", 0, 5000), " +
                end(v.place, "not a finite place");
    expected += "Cannot make a planet: Planet_Desc.PlanetRadius" + is + end(v.radius, "not a finite number");
    expected += "Cannot make a planet: Orbit_Desc.Radius" + is + end(v.orbit, "not a finite number");
    expected += "Cannot make a planet: Orbit_Desc.Eccentricity" + is + end(v.eccentricity, "not a finite number");
    expected += "Cannot make a comet: Oddity_Desc \"radius\"" + is + end(v.radius, "not a finite number");
    expected += "Cannot make a comet: Oddity_Desc \"orb_radius\"" + is + end(v.orbit, "not a finite number");
  }
  std::string refused;
  for (size_t at = made.find("Cannot make "); at != std::string::npos; at = made.find("Cannot make ", at + 1))
    refused += made.substr(at, made.find('\n', at) + 1 - at);
  EXPECT_EQ(refused, expected) << made;

  ASSERT_NE(galaxy, nullptr);
  ASSERT_EQ(galaxy->getSystemCount(), 3u) << made;
  const auto census = [] {
    std::vector<generic_object*> objects;
    std::vector<generic_object*> open = {galaxy};
    while (!open.empty()) {
      generic_object* at = open.back();
      open.pop_back();
      for (irr::u32 i = 0; i < at->children.size(); ++i) {
        objects.push_back(at->children[i].get());
        open.push_back(at->children[i].get());
      }
    }
    return objects;
  };
  int comets = 0;
  int unowned = 0;
  for (generic_object* object : census()) {
    comets += object->getType() == OT_Oddity ? 1 : 0;
    const empire* owner = object->getOwner();
    unowned += object->getType() == OT_Planet && (owner == nullptr || !owner->isValid()) ? 1 : 0;
  }
  EXPECT_EQ(comets, 3);
  EXPECT_EQ(unowned, 3);

  ASSERT_TRUE(play(kPlayedSeconds));
  stopThreads();
  ASSERT_NO_FATAL_FAILURE(expectASaveRepairingNothingLoads());
  EXPECT_EQ(galaxy->getSystemCount(), 3u);
  for (generic_object* object : census()) {
    const std::string name = irr::core::stringc(object->name).c_str();
    EXPECT_LT(object->radius, kSaveFarthest) << name;
    for (const float c : {object->position.X, object->position.Y, object->position.Z})
      EXPECT_LT(std::fabs(c), kSaveFarthest) << name;
  }
}

// Maps whose numbers the makers take, but from which the game would work
// out numbers no save keeps: year positions far past a year, orbits with no
// period, and systems whose separation or reach would take the galaxy's
// radius past 1e8. The orbits are kept within their year, those with no
// period refused, the systems that cannot be placed left out, each with a
// line. The game plays; its save prints no "Saving:" line and loads, and
// the loaded game plays on and saves without one too.
TEST_F(SavedGameExtremesTest, AMapsOrbitsAndSystemsStayWithinWhatASaveKeepsForTheGamesLife) {
  const struct {
    const char* map;
    float crowd;
    std::vector<std::string> lines;  // the starts of the "Cannot make" lines, in order
  } cases[] = {
      {"year_positions", 0.0f,
       {"Cannot make a planet: Orbit_Desc.Mass is 0, which with Orbit_Desc.MassRadius 4 gives the orbit a period "
        "of inf seconds",
        "Cannot make a planet: Orbit_Desc.Mass is 1, which with Orbit_Desc.MassRadius 0 gives the orbit a period "
        "of inf seconds",
        "Cannot make a comet: Oddity_Desc \"orb_mass\" is 0, which with Oddity_Desc \"orb_mass_radius\" 35 gives "
        "the orbit a period of inf seconds"}},
      {"crowded_centre", 0.0f,
       std::vector<std::string>(4, "Cannot make a system: ")},
      {"crowded_centre", 1.0f, {"Cannot make a system: "}},
      {"crowded_centre", 2.0f, {"Cannot make a system: "}},
      {"crowded_centre", 3.0f, {"Cannot make a system: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.map << " " << c.crowd);
    setGameSetting(L"CROWD", c.crowd);
    const std::string made = newGame(irr::core::stringc(CORVANE_SOURCE_DIR "/tests/app/maps/") + c.map);
    std::vector<std::string> refused;
    for (size_t at = made.find("Cannot make "); at != std::string::npos; at = made.find("Cannot make ", at + 1))
      refused.push_back(made.substr(at, made.find('\n', at) - at));
    ASSERT_EQ(refused.size(), c.lines.size()) << made;
    for (size_t i = 0; i < refused.size(); ++i)
      EXPECT_EQ(refused[i].substr(0, c.lines[i].size()), c.lines[i]);
    ASSERT_NE(galaxy, nullptr);
    ASSERT_GE(galaxy->getSystemCount(), 2u) << made;

    for (int generation = 0; generation < 2; ++generation) {
      ASSERT_TRUE(play(kPlayedSeconds));
      stopThreads();
      EXPECT_LE(galaxy->radius, kSaveFarthest);
      ASSERT_NO_FATAL_FAILURE(expectASaveRepairingNothingLoads());
    }
    endGame();
  }
  setGameSetting(L"CROWD", 0.0f);
}

}  // namespace

}  // namespace saved_game_extremes_test
