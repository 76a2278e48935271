// The real server with scripts that never return: a mod whose server module
// loops for ever in its tick, the bundled AI with an endless loop at the top
// of its council's tick, planets' and ships' hooks that loop, a hook that
// loops inside the AI's call, and hooks whose calls, each under the limit,
// hold their thread. With a short time limit (the test-only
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
  // Stuck on several galaxy threads at once, the hook's calls together use
  // the limit before any one of them does.
  const std::string oneCall = ") did not return within 0.5 seconds and was stopped; it is not called again in "
                              "this game\n";
  const std::string together = ") used 0.5 seconds of processor time in its calls within 1 seconds and was "
                               "stopped; it is not called again in this game\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    privatenet::runInPrivateNetwork([&c, &oneCall, &together] {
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
      ASSERT_TRUE(server.waitForOutput("\n", line)) << server.output.substr(line);
      const std::string stopped = server.output.substr(line, server.output.find('\n', line) + 1 - line);
      EXPECT_TRUE(stopped.find(oneCall) != std::string::npos || stopped.find(together) != std::string::npos)
          << stopped;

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
      EXPECT_EQ(countOf(played, "and was stopped; it is not called again in this game\n"), 1u) << played;
      EXPECT_EQ(countOf(played, "did not return") + countOf(played, "of processor time in its calls"), 1u) << played;
      EXPECT_EQ(countOf(played, "Empire AI:"), 0u) << played;
      EXPECT_EQ(countOf(played, "Script Exception"), 0u) << played;

      const int status = server.stopWithin(SIGINT, kTimeoutMs);
      EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    });
  }
}

// Starts the server on the mod `stuck` of `home` with a limit of half a
// second, in the calling process's network, and waits for its game loop.
std::unique_ptr<ServerProcess> startStuckMod(const fs::path& home) {
  corvaneproc::Launch launch;
  launch.arguments = {"-verbose", "+mod", "stuck"};
  launch.ownNetwork = false;
  setenv("CORVANE_SCRIPT_CALL_LIMIT_MS", "500", 1);
  auto server = std::make_unique<ServerProcess>(home, launch);
  unsetenv("CORVANE_SCRIPT_CALL_LIMIT_MS");
  return server;
}

// A client is admitted and given the game's settings.
void expectAClientJoins(ServerProcess& server) {
  netprobe::Probe probe;
  ASSERT_EQ(probe.startConnect(), RakNet::CONNECT_STARTED);
  EXPECT_TRUE(probe.waitFor(142).has_value()) << server.output;
  probe.disconnect();
}

// Calls each well under the limit that hold their thread one after the
// other: a planet tick of a tenth of the limit for every planet (the
// galaxy's threads then do little else), and a server module's tick of nine
// tenths of it (the module's thread does nothing else). Each is stopped with
// one line saying that its calls together used the limit, and the game
// goes on. The ticks wait on the wall clock, so that a busy machine that
// keeps the threads waiting for a processor holds them all the same.
TEST(ScriptTimeLimitProcess, CallsThatTogetherHoldAThreadAreStopped) {
  const struct {
    const char* name;
    const char* line;
  } cases[] = {
      {"planet tick",
       "Script function 'void tick(Planet@, float)' of module 'planet' (%) used 0.5 seconds of processor time in "
       "its calls within 1 seconds and was stopped; it is not called again in this game\n"},
      {"module tick",
       "Server Module 'stuck' used 0.5 seconds of processor time in its calls of void tick(float) within 1 seconds "
       "and was dropped\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    privatenet::runInPrivateNetwork([&c] {
      const fs::path home = scratchDir();
      const fs::path mod = home / "Corvane" / "Mods" / "stuck";
      const fs::path scripts = mod / "Game Data" / "scripts" / "server";
      fs::create_directories(scripts);
      std::ofstream(mod / "modinfo.txt") << "Name: stuck\nDerive from: base\n";
      if (std::string(c.name) == "planet tick") {
        modScript(scripts, "planet.as", "void tick(Planet@ planet, float seconds) {\n",
                  "\tuint start = getRealTime();\n\twhile (getRealTime() - start < 50) {\n\t}\n");
      } else {
        std::ofstream(scripts / "stuck.as") << "void tick(float) {\n"
                                               "  uint start = getRealTime();\n"
                                               "  while (getRealTime() - start < 450) {\n"
                                               "  }\n"
                                               "}\n";
      }
      const std::unique_ptr<ServerProcess> server = startStuckMod(home);
      ASSERT_TRUE(server->started());
      ASSERT_TRUE(server->waitForOutput("Game loop start ")) << server->output;
      server->send("set_speed_factor 10\n");
      // The line, with the script file's path in the place of %.
      const std::string line = c.line;
      const std::string start = line.substr(0, line.find('%'));
      const std::string end = line.substr(line.find('%') + 1);
      ASSERT_TRUE(server->waitForOutput(start)) << server->output;
      const std::size_t at = server->output.find(start);
      ASSERT_TRUE(server->waitForOutput("\n", at)) << server->output.substr(at);
      const std::string stopped = server->output.substr(at, server->output.find('\n', at) + 1 - at);
      EXPECT_EQ(stopped.substr(stopped.size() - std::min(stopped.size(), end.size())), end) << stopped;

      expectAClientJoins(*server);
      expectTheClockMoves(*server, mod / "Saves");
      const std::string played = server->output;
      EXPECT_EQ(countOf(played, " of processor time in its calls"), 1u) << played;
      EXPECT_EQ(countOf(played, "did not return"), 0u) << played;
      EXPECT_EQ(countOf(played, "Script Exception"), 0u) << played;

      const int status = server->stopWithin(SIGINT, kTimeoutMs);
      EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    });
  }
}

// A global variable whose initialiser never returns, in a new server module
// or in the mod's planet.as: the build names it with one line, the module is
// not used, and start-up goes on to a game that a client joins.
TEST(ScriptTimeLimitProcess, StuckInitialisersAreNamedAndStartUpGoesOn) {
  const struct {
    const char* name;
    const char* line;
  } cases[] = {
      {"new module", "Script module 'stuck': the initialiser of a global variable ("},
      {"planet.as", "Script module 'planet': the initialiser of a global variable ("},
  };
  const std::string ending = ", line 1) did not return within 0.5 seconds and was stopped in 'int spinAtStart()'; "
                             "the module is not used\n";
  const std::string prepend = "int stuckAtStart = spinAtStart();\nint spinAtStart() { while (true) {} return 0; }\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    privatenet::runInPrivateNetwork([&c, &ending, &prepend] {
      const fs::path home = scratchDir();
      const fs::path mod = home / "Corvane" / "Mods" / "stuck";
      const fs::path scripts = mod / "Game Data" / "scripts" / "server";
      fs::create_directories(scripts);
      std::ofstream(mod / "modinfo.txt") << "Name: stuck\nDerive from: base\n";
      if (std::string(c.name) == "new module")
        std::ofstream(scripts / "stuck.as") << prepend << "void tick(float) {\n}\n";
      else
        modScript(scripts, "planet.as", "", "", prepend);

      const std::unique_ptr<ServerProcess> server = startStuckMod(home);
      ASSERT_TRUE(server->started());
      ASSERT_TRUE(server->waitForOutput(c.line)) << server->output;
      const std::size_t line = server->output.find(c.line);
      ASSERT_TRUE(server->waitForOutput(ending, line)) << server->output.substr(line);
      ASSERT_TRUE(server->waitForOutput("Game loop start ")) << server->output;
      server->send("set_speed_factor 10\n");
      expectAClientJoins(*server);
      expectTheClockMoves(*server, mod / "Saves");
      EXPECT_EQ(countOf(server->output, "did not return"), 1u) << server->output;

      const int status = server->stopWithin(SIGINT, kTimeoutMs);
      EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    });
  }
}

// Thirty objects whose destructors never return, each holding itself, let
// go together as the module's tick returns and left to the garbage
// collector: the first destructor run is stopped at the limit and named,
// the other 29 are stopped as they start, and the game answers its console
// and admits a client within 40 seconds of the first.
TEST(ScriptTimeLimitProcess, LoopingDestructorsCostTheGameOneStall) {
  privatenet::runInPrivateNetwork([] {
    const fs::path home = scratchDir();
    const fs::path mod = home / "Corvane" / "Mods" / "stuck";
    const fs::path scripts = mod / "Game Data" / "scripts" / "server";
    fs::create_directories(scripts);
    std::ofstream(mod / "modinfo.txt") << "Name: stuck\nDerive from: base\n";
    std::ofstream(scripts / "stuck.as") << "class Node {\n"
                                           "  Node@ next;\n"
                                           "  ~Node() {\n"
                                           "    while (true) {\n"
                                           "    }\n"
                                           "  }\n"
                                           "}\n"
                                           "int frames = 0;\n"
                                           "void tick(float) {\n"
                                           "  if (++frames == 3) {\n"
                                           "    Node@[] nodes;\n"
                                           "    for (int i = 0; i < 30; ++i) {\n"
                                           "      Node node;\n"
                                           "      @node.next = node;\n"
                                           "      nodes.insertLast(node);\n"
                                           "    }\n"
                                           "    warning(\"garbage made\");\n"
                                           "  }\n"
                                           "}\n";
    const std::unique_ptr<ServerProcess> server = startStuckMod(home);
    ASSERT_TRUE(server->started());
    const std::string line = "Script function 'Node::~Node()' of module 'stuck' (";
    ASSERT_TRUE(server->waitForOutput("garbage made\n")) << server->output;
    ASSERT_TRUE(server->waitForOutput(line)) << server->output;
    const auto first = std::chrono::steady_clock::now();
    const std::size_t at = server->output.find(line);
    ASSERT_TRUE(server->waitForOutput("), run by the script library, did not return within 0.5 seconds and was "
                                      "stopped; each later run of it is stopped at once\n",
                                      at))
        << server->output.substr(at);

    const std::size_t mark = server->output.size();
    server->send("echo answered\n");
    ASSERT_TRUE(server->waitForOutput("answered\n", mark)) << server->output.substr(mark);
    expectAClientJoins(*server);
    // Generous for a sanitizer build on a busy machine: each of the 30
    // destructors running out the limit would take 15 s of processor time.
    EXPECT_LT(std::chrono::steady_clock::now() - first, std::chrono::seconds(40));
    server->send("set_speed_factor 10\n");
    expectTheClockMoves(*server, mod / "Saves");
    EXPECT_EQ(countOf(server->output, "did not return"), 1u) << server->output;

    const int status = server->stopWithin(SIGINT, kTimeoutMs);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  });
}

// SIGINT while sixty objects loop in their destructors, run by the
// collector as the game plays, or as the game's scripts go (a global array
// lets go of them as its module is discarded, or they hold themselves and
// wait for the engine's last collection): the quit aborts each as it starts
// and the server ends with status 0. The script limit is far off, so only
// the quit stops them. Were each destructor left for the quit watcher's
// next round, the quit would be held some six seconds, past the quit limit
// of three (which no progressing tear-down comes near, even on a busy
// machine).
TEST(ScriptTimeLimitProcess, SigintEndsAServerWhoseDestructorsLoop) {
  const std::string node = "class Node {\n"
                           "  Node@ next;\n"
                           "  ~Node() {\n"
                           "    warning(\"destructor runs\");\n"
                           "    while (true) {\n"
                           "    }\n"
                           "  }\n"
                           "}\n"
                           "Node@[] kept;\n"
                           "int frames = 0;\n";
  const struct {
    const char* name;
    const char* tick;  // makes the objects on the third frame
    const char* ready;  // the server's line once they loop or are kept
  } cases[] = {
      {"garbage run by the collector",
       "void tick(float) {\n"
       "  if (++frames == 3) {\n"
       "    for (int i = 0; i < 60; ++i) {\n"
       "      Node n;\n"
       "      @n.next = n;\n"
       "    }\n"
       "  }\n"
       "}\n",
       "destructor runs\n"},
      {"kept by a global variable",
       "void tick(float) {\n"
       "  if (++frames == 3) {\n"
       "    for (int i = 0; i < 60; ++i)\n"
       "      kept.insertLast(Node());\n"
       "    warning(\"kept\");\n"
       "  }\n"
       "}\n",
       "kept\n"},
      {"kept by a global variable, each holding itself",
       "void tick(float) {\n"
       "  if (++frames == 3) {\n"
       "    for (int i = 0; i < 60; ++i) {\n"
       "      Node n;\n"
       "      @n.next = n;\n"
       "      kept.insertLast(n);\n"
       "    }\n"
       "    warning(\"kept\");\n"
       "  }\n"
       "}\n",
       "kept\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = scratchDir();
    const fs::path mod = home / "Corvane" / "Mods" / "stuck";
    const fs::path scripts = mod / "Game Data" / "scripts" / "server";
    fs::create_directories(scripts);
    std::ofstream(mod / "modinfo.txt") << "Name: stuck\nDerive from: base\n";
    std::ofstream(scripts / "stuck.as") << node << c.tick;

    corvaneproc::Launch launch;
    launch.arguments = {"-verbose", "+mod", "stuck"};
    launch.quitLimitMs = 3000;
    setenv("CORVANE_SCRIPT_CALL_LIMIT_MS", "3600000", 1);
    ServerProcess server(home, launch);
    unsetenv("CORVANE_SCRIPT_CALL_LIMIT_MS");
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.waitForOutput(c.ready)) << server.output;

    const int status = server.stopWithin(SIGINT, kTimeoutMs);
    ASSERT_NE(status, -1) << "the server did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(countOf(server.output, "the server ends now"), 0u) << server.output;
    EXPECT_EQ(countOf(server.output, "did not return"), 0u) << server.output;
  }
}

}  // namespace

}  // namespace script_time_limit_process_test
