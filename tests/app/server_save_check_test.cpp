// The server's load_game reads a save through in a process of its own while
// the game runs on. A mod's module spins for ever when it loads a save made
// with "SPIN_ON_LOAD" set, so that the check of such a save runs until it is
// ended (its script time limit is set far beyond any wait here): the tests
// stop it, kill it, or end its server, and look at the server and at the
// check from outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/saved_game.h"
#include "core/save_stream.h"
#include "platform/thread.h"
#include "support/corvane_process.h"
#include "support/held_threads.h"
#include "support/saved_game_time.h"
#include "support/scratch_dir.h"

namespace server_save_check_test {

namespace {

namespace fs = std::filesystem;
using corvaneproc::ServerProcess;
using Clock = std::chrono::steady_clock;

// Generous: the sanitizer build starts slowly on a busy machine.
constexpr int kTimeoutMs = 60000;
// The script time limit of the servers and their checks (processor time): a
// check spinning in its load is not stopped by it within any wait here, so
// only its server can end it.
constexpr char kScriptLimitMs[] = "900000";
// The time the quit deadline lets pass, as its line says it.
constexpr char kQuitDeadlineLine[] =
    "The quit has made no progress for 2 seconds: the server ends now\n";
// The server's exit status then.
constexpr int kQuitDeadlineStatus = 2;

// Texts that blame the file.
const char* const kBlame[] = {"Error loading save file", "include the save file", "Fatal Exception"};

// The mod "spin" in the user folder under `home`.
void installSpinMod(const fs::path& home) {
  const fs::path mod = home / "Corvane" / "Mods" / "spin";
  fs::create_directories(mod / "Game Data" / "scripts" / "server");
  std::ofstream(mod / "modinfo.txt") << "Name: spin\nDerive from: base\n";
  std::ofstream(mod / "Game Data" / "scripts" / "server" / "spin.as")
      << "void onSaveFileWrite(XMLWriter@ xml) {\n"
         "  xml.addElement(\"spin\", true, \"on\", getGameSetting(\"SPIN_ON_LOAD\", 0.0f) > 0.5f ? \"1\" : \"0\");\n"
         "}\n"
         "void onSaveFileLoad(XMLReader@ xml) {\n"
         "  while (xml.advance())\n"
         "    if (xml.getNodeType() == XN_Element && xml.getNodeName() == \"spin\" &&\n"
         "        xml.getAttributeValue(\"on\") == \"1\")\n"
         "      while (true) {}\n"
         "}\n";
}

using savedgametime::savedGameTime;

// Has `server` write the save `name` and waits until it is there.
bool saveNow(ServerProcess& server, const fs::path& saves, const std::string& name) {
  const fs::path path = saves / (name + ".qvs");
  server.send("save_game " + name + "\n");
  const auto limit = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  std::error_code ignored;
  while (!fs::exists(path, ignored)) {
    if (Clock::now() >= limit)
      return false;
    plat::sleepMs(20);
  }
  return true;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process started by the main thread of `server`: its check, once it
// runs (0 when none came).
pid_t checkOf(pid_t server) {
  const fs::path children = "/proc/" + std::to_string(server) + "/task/" + std::to_string(server) + "/children";
  const auto limit = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (Clock::now() < limit) {
    std::istringstream pids(readText(children));
    pid_t pid = 0;
    if (pids >> pid)
      return pid;
    plat::sleepMs(5);
  }
  return 0;
}

// The state letter of process `pid` ('R', 'S', 'T' stopped, 'Z' ended and
// not yet reaped), or 0 when it is gone.
char stateOf(pid_t pid) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Whether `pid` runs the check program (its command line names the check).
bool isTheCheckProgram(pid_t pid) {
  const std::string line = readText("/proc/" + std::to_string(pid) + "/cmdline");
  return line.find(kSaveCheckSwitch) != std::string::npos;
}

bool ended(pid_t pid) {
  const char state = stateOf(pid);
  return state == 0 || state == 'Z';
}

// Polls until `holds` does.
template <typename Holds>
bool waitUntil(Holds holds) {
  const auto limit = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (!holds()) {
    if (Clock::now() >= limit)
      return false;
    plat::sleepMs(5);
  }
  return true;
}

// The descriptors of process `pid`, each "<number> <what it is>", in
// number order.
std::vector<std::string> descriptorsOf(pid_t pid) {
  std::map<int, std::string> targets;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    targets[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path(), error).string();
  std::vector<std::string> listed;
  for (const auto& [number, target] : targets)
    listed.push_back(std::to_string(number) + " " + target);
  return listed;
}

// A server on the mod "spin" with two saves of its game: "held", whose check
// spins, and "good".
class ServerSaveCheck : public testing::Test {
 protected:
  ServerSaveCheck() { launch_.arguments = {"-nolog", "+mod", "spin"}; }

  void SetUp() override {
    installSpinMod(home_);
    setenv("CORVANE_SCRIPT_CALL_LIMIT_MS", kScriptLimitMs, 1);
    server_ = std::make_unique<ServerProcess>(home_, launch_);
    unsetenv("CORVANE_SCRIPT_CALL_LIMIT_MS");
    ASSERT_TRUE(server_->waitForOutput("Game loop start ")) << server_->output;
    server_->send("game_setting SPIN_ON_LOAD 1\n");
    ASSERT_TRUE(saveNow(*server_, saves_, "held"));
    server_->send("game_setting SPIN_ON_LOAD 0\n");
    ASSERT_TRUE(saveNow(*server_, saves_, "good"));
    heldTime_ = savedGameTime(saves_ / "held.qvs");
    ASSERT_GE(heldTime_, 0.0);
  }

  void TearDown() override {
    if (check_ > 0 && !ended(check_))
      ::kill(check_, SIGKILL);  // (only when a check outlived its server)
  }

  // Types "load_game held" and finds the check it starts.
  void startHeldCheck() {
    mark_ = server_->output.size();
    server_->send("load_game held\n");
    ASSERT_TRUE(server_->waitForOutput("Checking the saved game '", mark_)) << server_->output.substr(mark_);
    check_ = checkOf(server_->pid());
    ASSERT_GT(check_, 0);
    // The server's line may come before the child has become the check
    // (closed what it inherited, taken its input): wait for the program.
    ASSERT_TRUE(waitUntil([this] { return isTheCheckProgram(check_); })) << "the child never became the check";
  }

  // Waits until the check is under way: it has set its standard output
  // aside for the answer (what it holds stays so from then on).
  void awaitCheckUnderWay() {
    const fs::path output = "/proc/" + std::to_string(check_) + "/fd/1";
    ASSERT_TRUE(waitUntil([&output] {
      std::error_code error;
      return fs::read_symlink(output, error) == "/dev/null";
    })) << "the check never got under way";
  }

  // With the check held stopped: the console answers, the game's clock
  // moves on, and another load is told the check is still going.
  void expectTheGameRunsOnBesideTheHeldCheck() {
    ASSERT_TRUE(saveNow(*server_, saves_, "during")) << "the console did not answer";
    EXPECT_GT(savedGameTime(saves_ / "during.qvs"), heldTime_) << "the game's clock stopped";
    server_->send("load_game good\n");
    EXPECT_TRUE(server_->waitForOutput("is still being checked", mark_)) << server_->output.substr(mark_);
    EXPECT_EQ(stateOf(check_), 'T');
  }

  const fs::path home_ = scratchDir();
  const fs::path saves_ = home_ / "Corvane" / "Mods" / "spin" / "Saves";
  corvaneproc::Launch launch_;
  std::unique_ptr<ServerProcess> server_;
  double heldTime_ = -1.0;
  std::size_t mark_ = 0;
  pid_t check_ = 0;
};

// While the check is held stopped, the game runs on (its clock moves, the
// console answers) and the check holds none of the server's sockets; what
// it reads is the server's sealed memory, which nothing can change. SIGINT
// ends the server and the check with it, well before the check's time
// limit.
TEST_F(ServerSaveCheck, TheGameRunsOnWhileTheCheckIsStoppedAndSigintEndsBoth) {
  startHeldCheck();
  // (Stopped only once under way: stopped earlier, it would hold what it
  // had before, as one machine's load or another's decides.)
  awaitCheckUnderWay();
  ASSERT_EQ(::kill(check_, SIGSTOP), 0);
  ASSERT_TRUE(waitUntil([this] { return stateOf(check_) == 'T'; }));

  const std::vector<std::string> descriptors = descriptorsOf(check_);
  ASSERT_GE(descriptors.size(), 3u);
  EXPECT_EQ(descriptors[0], "0 /memfd:corvane-sealed (deleted)");
  EXPECT_EQ(descriptors[1], "1 /dev/null");
  // Its answer goes back on the pipe its standard output was.
  EXPECT_TRUE(std::any_of(descriptors.begin() + 3, descriptors.end(),
                          [](const std::string& descriptor) { return descriptor.find(" pipe:") != std::string::npos; }))
      << testing::PrintToString(descriptors);
  for (const std::string& descriptor : descriptors)
    EXPECT_EQ(descriptor.find("socket:"), std::string::npos) << descriptor;
  const int input = ::open(("/proc/" + std::to_string(check_) + "/fd/0").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  EXPECT_EQ(::fcntl(input, F_GET_SEALS), F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
  ::close(input);

  expectTheGameRunsOnBesideTheHeldCheck();

  // (Well before 120 s: a check that held the server would.)
  const int status = server_->stopWithin(SIGINT, kTimeoutMs);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(stateOf(check_), 0) << "the check outlived its server";
  const std::string said = server_->output.substr(mark_);
  EXPECT_NE(said.find("was abandoned: the game ended"), std::string::npos) << said;
  for (const char* start : {"Loading saved game", "Game loop start "})
    EXPECT_EQ(said.find(start), std::string::npos) << start << " in\n" << said;
}

// A check that is killed is said to be so, without blaming the save; the
// game goes on, and a save that loads still does. A check still running
// when its server is killed ends with it.
TEST_F(ServerSaveCheck, AKilledCheckIsReportedAndACheckEndsWithItsServer) {
  startHeldCheck();
  ASSERT_EQ(::kill(check_, SIGKILL), 0);
  ASSERT_TRUE(server_->waitForOutput("could not be checked (it ended by signal 9)", mark_))
      << server_->output.substr(mark_);
  ASSERT_TRUE(saveNow(*server_, saves_, "later"));
  EXPECT_GT(savedGameTime(saves_ / "later.qvs"), heldTime_) << "the game's clock stopped";
  std::string said = server_->output.substr(mark_);
  for (const char* text : {kBlame[0], kBlame[1], kBlame[2], "Loading saved game", "Game loop start "})
    EXPECT_EQ(said.find(text), std::string::npos) << text << " in\n" << said;

  const std::size_t loadMark = server_->output.size();
  server_->send("load_game good\n");
  ASSERT_TRUE(server_->waitForOutput("Save game loaded\n", loadMark)) << server_->output.substr(loadMark);
  ASSERT_TRUE(server_->waitForOutput("Game loop start ", loadMark)) << server_->output.substr(loadMark);
  said = server_->output.substr(loadMark);
  for (const char* blame : kBlame)
    EXPECT_EQ(said.find(blame), std::string::npos) << said;

  // The server killed while a check runs: the check ends too, at once (its
  // own time limit would stop it only after many minutes).
  // (Once it is under way: it has set its standard output aside for the
  // answer. A server gone before then is one the check does not serve.)
  startHeldCheck();
  awaitCheckUnderWay();
  server_->stopWith(SIGKILL);
  EXPECT_TRUE(waitUntil([this] { return ended(check_); })) << "the check outlived its server";
}

// A check stopped the instant it exists, before it has become the check
// program, holds up nothing: the console answers and the game's clock runs
// on; SIGINT ends the server and the check.
TEST_F(ServerSaveCheck, ACheckStoppedAsItStartsHoldsUpNothing) {
  mark_ = server_->output.size();
  std::string why;
  check_ = heldthreads::catchNextFork(
      server_->pid(), [this] { server_->send("load_game held\n"); }, kTimeoutMs, why);
  if (why.rfind("ptrace is not allowed", 0) == 0)
    GTEST_SKIP() << why;
  ASSERT_GT(check_, 0) << why;
  ASSERT_TRUE(waitUntil([this] { return stateOf(check_) == 'T'; }));

  expectTheGameRunsOnBesideTheHeldCheck();

  const int status = server_->stopWithin(SIGINT, kTimeoutMs);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(ended(check_)) << "the check outlived its server";
}

// The quit deadline as the operator meets it: a server whose frame loop is
// held (as a native loop holds it) while a check runs. SIGINT ends it all
// the same, two seconds on, with one line on the console and in the log,
// and takes the check with it.
class ServerQuitDeadline : public ServerSaveCheck {
 protected:
  ServerQuitDeadline() {
    launch_.arguments = {"+mod", "spin"};
    launch_.quitLimitMs = 0;  // the server's own
  }
};

TEST_F(ServerQuitDeadline, SigintEndsAServerWhoseFrameLoopIsHeld) {
  startHeldCheck();
  const std::string why = heldthreads::holdThread(server_->pid(), kTimeoutMs);
  if (why.rfind("ptrace is not allowed", 0) == 0)
    GTEST_SKIP() << why;
  ASSERT_EQ(why, "");

  // (Bounded well above the deadline: a server that waits for its frame
  // loop never ends.)
  const int status = server_->stopWithin(SIGINT, 20000);
  ASSERT_NE(status, -1) << "the server did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kQuitDeadlineStatus) << status;
  EXPECT_TRUE(waitUntil([this] { return ended(check_); })) << "the check outlived its server";
  const std::string said = server_->output.substr(mark_);
  EXPECT_NE(said.find(kQuitDeadlineLine), std::string::npos) << said;
  const std::string log = server_->log();
  EXPECT_NE(log.find(kQuitDeadlineLine), std::string::npos) << log;
}

}  // namespace

}  // namespace server_save_check_test
