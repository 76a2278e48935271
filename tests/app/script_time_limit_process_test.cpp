// The real server with scripts that never return: a mod whose server module
// loops for ever in its tick, the bundled AI with an endless loop at the top
// of its council's tick, planets' and ships' hooks that loop, and a hook
// that loops inside the AI's call. With a short time limit (the test-only
// environment variable CORVANE_SCRIPT_CALL_LIMIT_MS) each is stopped with
// one line naming it, the game goes on (a client is admitted, the clock
// moves, saves work) and SIGINT ends the server cleanly.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "core/save_stream.h"
#include "platform/thread.h"
#include "support/corvane_process.h"
#include "support/net_probe.h"
#include "support/network_child.h"
#include "support/saved_game_time.h"
#include "support/scratch_dir.h"

namespace script_time_limit_process_test {

namespace {

namespace fs = std::filesystem;
using corvaneproc::readFile;
using corvaneproc::ServerProcess;

constexpr int kTimeoutMs = 60000;

std::size_t countOf(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++count;
  return count;
}

using savedgametime::savedGameTime;

// Asks `server` for the save `name` and waits until it is written whole
// (the console's answer comes once the file is in place).
double saveAndReadTime(ServerProcess& server, const fs::path& saves, const std::string& name) {
  const std::size_t mark = server.output.size();
  server.send("save_game " + name + "\nsave_game\n");
  if (!server.waitForOutput("save_game SaveName - Saves the game using the specified name\n", mark))
    return -1.0;
  return savedGameTime(saves / (name + ".qvs"));
}

// The clock runs on: saves work, and a later save holds a later time.
void expectTheClockMoves(ServerProcess& server, const fs::path& saves) {
  const double first = saveAndReadTime(server, saves, "first");
  ASSERT_GE(first, 0.0) << server.output;
  double later = first;
  for (int attempt = 0; attempt < 60 && later <= first; ++attempt) {
    plat::sleepMs(500);
    later = saveAndReadTime(server, saves, "later");
  }
  EXPECT_GT(later, first) << "the game's clock stopped";
}

// The empires named in the AI's time-out lines, each line counted.
std::multiset<std::string> stoppedEmpires(const std::string& output, const std::string& ending) {
  std::multiset<std::string> names;
  const std::string start = "Empire AI: empire '";
  for (std::size_t at = output.find(start); at != std::string::npos; at = output.find(start, at + 1)) {
    const std::size_t lineEnd = output.find('\n', at);
    const std::string line = output.substr(at, lineEnd - at);
    if (line.size() >= ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
      names.insert(line.substr(start.size(), line.find('\'', start.size()) - start.size()));
  }
  return names;
}

TEST(ScriptTimeLimitProcess, StuckModuleAndStuckAIAreStoppedAndTheGameGoesOn) {
  const fs::path home = scratchDir();
  const fs::path mod = home / "Corvane" / "Mods" / "stuck";
  const fs::path scripts = mod / "Game Data" / "scripts" / "server";
  fs::create_directories(scripts);
  std::ofstream(mod / "modinfo.txt") << "Name: stuck\nDerive from: base\n";
  std::ofstream(scripts / "stuck.as") << "int frames = 0;\n"
                                         "void tick(float) {\n"
                                         "  if (++frames == 3) {\n"
                                         "    warning(\"module stuck\");\n"
                                         "    while (true) {\n"
                                         "    }\n"
                                         "  }\n"
                                         "}\n";
  // The bundled AI, its council looping at the top of its tick.
  const fs::path bundled = fs::path(CORVANE_SOURCE_DIR) / "data" / "Game Data" / "scripts" / "server";
  std::string ai = readFile(bundled / "empire_ai.as");
  const std::string tick = "\tvoid tick(Empire@ emp, float seconds) {\n";
  const std::size_t at = ai.find(tick);
  ASSERT_NE(at, std::string::npos) << "the council's tick";
  ai.insert(at + tick.size(), "\t\twhile (true) {\n\t\t}\n");
  std::ofstream(scripts / "empire_ai.as") << ai;

  setenv("CORVANE_SCRIPT_CALL_LIMIT_MS", "500", 1);
  ServerProcess server(home, {"-verbose", "+mod", "stuck"});
  unsetenv("CORVANE_SCRIPT_CALL_LIMIT_MS");
  ASSERT_TRUE(server.started());

  const std::string moduleLine = "Server Module 'stuck' did not return from void tick(float) within 0.5 seconds "
                                 "and was dropped\n";
  const std::string aiEnding = "did not return from void Council::tick(Empire@,float) within 0.5 seconds; its AI "
                               "was stopped";
  ASSERT_TRUE(server.waitForOutput(moduleLine)) << server.output;
  ASSERT_TRUE(server.waitForOutput(aiEnding)) << server.output;

  const fs::path saves = mod / "Saves";
  server.send("set_speed_factor 10\n");
  expectTheClockMoves(server, saves);

  // One line for the module and one for each AI empire (the default game
  // has three), and nothing else of theirs: no exception, no report of a
  // failed call.
  const std::string played = server.output;
  EXPECT_EQ(countOf(played, "module stuck\n"), 1u);
  EXPECT_EQ(countOf(played, moduleLine), 1u);
  const std::multiset<std::string> empires = stoppedEmpires(played, aiEnding);
  EXPECT_EQ(empires.size(), 3u) << played;
  EXPECT_EQ(std::set<std::string>(empires.begin(), empires.end()).size(), empires.size()) << played;
  EXPECT_EQ(countOf(played, "Empire AI: empire"), 3u) << played;
  EXPECT_EQ(countOf(played, "Server Module '"), 1u) << played;
  EXPECT_EQ(countOf(played, "Script Exception"), 0u) << played;

  // The save named each stopped AI's class: loaded, every empire has its
  // AI again (which gets stuck again, and is stopped again).
  const std::size_t mark = server.output.size();
  server.send("load_game later\n");
  ASSERT_TRUE(server.waitForOutput("Save game loaded\n", mark)) << server.output.substr(mark);
  for (const std::string& name : std::set<std::string>(empires.begin(), empires.end()))
    EXPECT_TRUE(server.waitForOutput("Empire AI: empire '" + name + "'", mark)) << server.output.substr(mark);

  const int status = server.stopWithin(SIGINT, kTimeoutMs);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Copies the bundled server script `name` into the mod's scripts, with
// `insert` after the first `after` (and `prepend` before the whole).
void modScript(const fs::path& scripts, const std::string& name, const std::string& after, const std::string& insert,
               const std::string& prepend = "") {
  const fs::path bundled = fs::path(CORVANE_SOURCE_DIR) / "data" / "Game Data" / "scripts" / "server";
  std::string text = readFile(bundled / name);
  const std::size_t at = text.find(after);
  ASSERT_NE(at, std::string::npos) << name << ": " << after;
  text.insert(at + after.size(), insert);
  std::ofstream(scripts / name) << prepend << text;
}

// A hook of the game's objects that never returns, on the galaxy's threads
// or nested in the AI's own call (the council damages one of its own worlds
// with the world itself as the source, and the world's damage hook loops
// on such a blow): one line names the hook, no other script is blamed, and
// the game goes on.
TEST(ScriptTimeLimitProcess, StuckObjectHooksAreStoppedAndTheGameGoesOn) {
  const struct {
    const char* name;
    const char* stoppedLine;
  } cases[] = {
      {"planet tick", "Script function 'void tick(Planet@, float)' of module 'planet' ("},
      {"ship tick", "Script function 'void tick(HulledObj@, float)' of module 'ship' ("},
      {"damage hook inside the AI's call", "Script function 'bool onDamage(Planet@, Event@)' of module 'planet' ("},
  };
  const std::string stoppedEnding = ") did not return within 0.5 seconds and was stopped; it is not called again in "
                                    "this game\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    privatenet::runInPrivateNetwork([&c, &stoppedEnding] {
      const fs::path home = scratchDir();
      const fs::path mod = home / "Corvane" / "Mods" / "stuck";
      const fs::path scripts = mod / "Game Data" / "scripts" / "server";
      fs::create_directories(scripts);
      std::ofstream(mod / "modinfo.txt") << "Name: stuck\nDerive from: base\n";
      const std::string name = c.name;
      if (name == "planet tick") {
        modScript(scripts, "planet.as", "void tick(Planet@ planet, float seconds) {\n", "\twhile (true) {\n\t}\n");
      } else if (name == "ship tick") {
        modScript(scripts, "ship.as", "void tick(HulledObj@ ship, float seconds) {\n", "\twhile (true) {\n\t}\n");
      } else {
        modScript(scripts, "planet.as", "bool onDamage(Planet@ planet, Event@ evt) {\n",
                  "\tObject@ self = planet;\n\tif (evt.obj is self) {\n\t\twhile (true) {\n\t\t}\n\t}\n");
        modScript(scripts, "empire_ai.as", "\tvoid tick(Empire@ emp, float seconds) {\n",
                  "\t\tif (!selfHarmed && emp.isAI()) {\n"
                  "\t\t\tEmpireObjects owned;\n"
                  "\t\t\towned.prepare(emp);\n"
                  "\t\t\tfor (bool more = true; more && !selfHarmed; more = owned.nextObject()) {\n"
                  "\t\t\t\tObject@ obj = owned.getObject();\n"
                  "\t\t\t\tif (obj !is null && obj.toPlanet() !is null) {\n"
                  "\t\t\t\t\tselfHarmed = true;\n"
                  "\t\t\t\t\tobj.damage(obj, 1.0f);\n"
                  "\t\t\t\t}\n"
                  "\t\t\t}\n"
                  "\t\t\towned.prepare(null);\n"
                  "\t\t}\n",
                  "bool selfHarmed = false;\n");
      }

      corvaneproc::Launch launch;
      launch.arguments = {"-verbose", "+mod", "stuck"};
      launch.ownNetwork = false;
      setenv("CORVANE_SCRIPT_CALL_LIMIT_MS", "500", 1);
      ServerProcess server(home, launch);
      unsetenv("CORVANE_SCRIPT_CALL_LIMIT_MS");
      ASSERT_TRUE(server.started());
      ASSERT_TRUE(server.waitForOutput("Game loop start ")) << server.output;
      server.send("set_speed_factor 10\n");
      ASSERT_TRUE(server.waitForOutput(c.stoppedLine)) << server.output;
      const std::size_t line = server.output.find(c.stoppedLine);
      ASSERT_TRUE(server.waitForOutput(stoppedEnding, line)) << server.output.substr(line);

      // A client is admitted and given the game's settings.
      {
        netprobe::Probe probe;
        ASSERT_EQ(probe.startConnect(), RakNet::CONNECT_STARTED);
        EXPECT_TRUE(probe.waitFor(142).has_value()) << server.output;
        probe.disconnect();
      }
      const fs::path saves = mod / "Saves";
      expectTheClockMoves(server, saves);

      // The one line, and no other script blamed.
      const std::string played = server.output;
      EXPECT_EQ(countOf(played, "did not return"), 1u) << played;
      EXPECT_EQ(countOf(played, "Empire AI:"), 0u) << played;
      EXPECT_EQ(countOf(played, "Script Exception"), 0u) << played;

      const int status = server.stopWithin(SIGINT, kTimeoutMs);
      EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    });
  }
}

}  // namespace

}  // namespace script_time_limit_process_test
