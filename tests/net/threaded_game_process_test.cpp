// A short threaded game with a joining client, end to end: a server on the
// 24-system map of three computer empires, three galaxy processing threads
// and speed 10; a second process joins over loopback, plays one of the AI
// empires for two game minutes and leaves, and the AI takes the empire back
// for the last half minute. Both processes must end cleanly and their
// standard error must hold no sanitizer report.
//
// Its real use is the ThreadSanitizer build, where the simulation's threads,
// the network thread and the script collectors meet as in a real game:
//   ctest --preset tsan -R ThreadedGameProcess
// (the preset passes tests/tsan.supp on to both processes). In the
// sanitizer build that CI runs it checks the same game for memory faults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/corvane_process.h"
#include "support/listing_server.h"
#include "support/network_child.h"
#include "support/scratch_dir.h"

namespace threaded_game_process_test {

namespace {

namespace fs = std::filesystem;
using corvaneproc::Launch;
using corvaneproc::ServerProcess;
using listingserver::EmpireState;
using listingserver::monotonicSeconds;
using listingserver::showEmpire;

constexpr int kGalaxyThreads = 3;
// Game seconds played with the client in the game, and after it left.
constexpr double kPlayedTogether = 120.0;
constexpr double kPlayedAfter = 30.0;
// Generous: at speed 10 a machine that keeps up needs 15 s of both.
constexpr double kGameDeadlineSeconds = 400.0;

// The test maps as a mod, and the number of galaxy processing threads, in
// the user folder under `home`.
Launch threadedServer(const fs::path& home, const std::vector<std::string>& arguments) {
  listingserver::installTestMaps(home);
  std::ofstream(home / "Corvane" / "config.cfg")
      << "[Threading]\r\nbSingleThreaded = false\r\nuiThreadCount = " << kGalaxyThreads << "\r\n";
  Launch launch;
  launch.arguments = arguments;
  launch.arguments.push_back("-verbose");  // logs the galaxy threads it starts
  launch.ownNetwork = false;
  launch.program = "corvane_galaxy_listing";
  launch.errors = home / "errors.txt";
  return launch;
}

// The game time that show_clock prints; -1 when none came.
double gameTimeOf(ServerProcess& process) {
  const std::size_t mark = process.output.size();
  process.send("show_clock\n");
  if (!process.waitForOutput("clock ", mark))
    return -1.0;
  const std::size_t at = process.output.find("clock ", mark);
  if (!process.waitForOutput("\n", at))
    return -1.0;
  double time = -1.0;
  std::istringstream(process.output.substr(at + 6)) >> time;
  return time;
}

// Waits until the game clock has moved `seconds` on from now.
bool playFor(ServerProcess& process, double seconds) {
  const double start = gameTimeOf(process);
  if (start < 0.0)
    return false;
  const double deadline = monotonicSeconds() + kGameDeadlineSeconds;
  while (monotonicSeconds() < deadline) {
    const double now = gameTimeOf(process);
    if (now < 0.0)
      return false;
    if (now >= start + seconds)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// Polls show_empire until the empire is the player's (or the AI's) as
// asked: the server hands it over on its own frame.
bool heldAs(ServerProcess& process, int id, bool byPlayer) {
  const double deadline = monotonicSeconds() + corvaneproc::kProcessTimeoutMs / 1000.0;
  while (monotonicSeconds() < deadline) {
    const EmpireState state = showEmpire(process, id);
    if (state.playerControlled == (byPlayer ? 1 : 0) && state.hasAI == (byPlayer ? 0 : 1))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool exitedCleanly(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// What a sanitizer wrote to a process's standard error: its reports begin
// with these.
void expectNoSanitizerReport(const fs::path& errors) {
  const std::string text = corvaneproc::readFile(errors);
  for (const char* mark : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                           "runtime error:"})
    EXPECT_EQ(text.find(mark), std::string::npos) << errors << ":\n" << text;
}

TEST(ThreadedGameProcess, AClientPlaysAnAIEmpireAtSpeedTenAndLeavesItToTheAI) {
  privatenet::runInPrivateNetwork(
      [] {
        const fs::path root = scratchDir();
        ServerProcess server(root / "server",
                             threadedServer(root / "server", {"+MAP", "three_empires", "+MOD", "testmaps"}));
        ASSERT_TRUE(server.waitForOutput("Game loop start ")) << server.output;
        ASSERT_TRUE(server.waitForLog("Initializing " + std::to_string(kGalaxyThreads) +
                                      " galaxy processing threads\n"))
            << server.log();
        server.send("set_speed_factor 10\n");
        ServerProcess client(root / "client", threadedServer(root / "client", {"+MOD", "testmaps"}));
        ASSERT_TRUE(client.waitForOutput("Game loop start ")) << client.output;

        std::size_t clientMark = client.output.size();
        client.send("connect 127.0.0.1:12100\n");
        ASSERT_TRUE(client.waitForOutput("Successfully connected to 127.0.0.1:12100\n", clientMark))
            << client.output.substr(clientMark);
        ASSERT_TRUE(server.waitForOutput("Done sending galaxy...(")) << server.output;

        const EmpireState before = showEmpire(server, 2);
        ASSERT_EQ(before.hasAI, 1) << server.output;
        ASSERT_FALSE(before.name.empty());
        clientMark = client.output.size();
        client.send("play_as \"" + before.name + "\"\n");
        ASSERT_TRUE(client.waitForOutput("is now playing as the " + before.name + " empire.", clientMark))
            << client.output.substr(clientMark);
        const std::size_t takenMark = server.output.size();
        EXPECT_TRUE(heldAs(server, 2, true)) << server.output.substr(takenMark);

        EXPECT_TRUE(playFor(server, kPlayedTogether)) << server.output;

        // The player leaves; its empire goes back to the AI, which plays on.
        const std::size_t serverMark = server.output.size();
        client.send("disconnect\n");
        EXPECT_TRUE(server.waitForOutput(" disconnected", serverMark)) << server.output.substr(serverMark);
        EXPECT_TRUE(heldAs(server, 2, false)) << server.output.substr(serverMark);
        EXPECT_TRUE(playFor(server, kPlayedAfter)) << server.output;

        EXPECT_TRUE(exitedCleanly(client.stopWithin(SIGINT, corvaneproc::kProcessTimeoutMs)))
            << corvaneproc::readFile(root / "client" / "errors.txt");
        EXPECT_TRUE(exitedCleanly(server.stopWithin(SIGINT, corvaneproc::kProcessTimeoutMs)))
            << corvaneproc::readFile(root / "server" / "errors.txt");
        expectNoSanitizerReport(root / "client" / "errors.txt");
        expectNoSanitizerReport(root / "server" / "errors.txt");
      },
      900);
}

}  // namespace

}  // namespace threaded_game_process_test
