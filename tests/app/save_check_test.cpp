// The console's load request reads a save through in a program of its own
// while the game runs on. Here that program is a small shell script, so that
// each way a check can end (an answer, a failure of the program, no end in
// time) is at hand; server_save_check_test.cpp runs the server's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/base/console.h"
#include "app/base/session_state.h"
#include "app/base/startup.h"
#include "app/console_commands.h"
#include "app/game_session.h"
#include "app/saved_game.h"
#include "platform/file.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "saved_game_harness.h"
#include "session_fixture.h"
#include "support/log_capture.h"
#include "support/save_bytes.h"

namespace save_check_test {

namespace {

namespace fs = std::filesystem;
using saved_game_harness::Harness;
using saved_game_harness::writeFileBytes;
using Clock = std::chrono::steady_clock;

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Texts that blame the file: none may follow a check that could not finish.
const char* const kBlame[] = {"Error loading save file", "include the save file", "Fatal Exception"};

// A check program: a shell script in `folder` with `body`, its checks
// allowed `timeoutMs`. The script's folder is $DIR in its body.
class CheckScript {
 public:
  CheckScript(const fs::path& folder, const std::string& body, unsigned timeoutMs = kSaveCheckTimeoutMs)
      : path_(folder / "check.sh") {
    fs::create_directories(folder);
    std::ofstream(path_) << "#!/bin/sh\nDIR='" << folder.string() << "'\n" << body << "\n";
    fs::permissions(path_, fs::perms::owner_all);
    setSaveCheckProgram(path_.string(), timeoutMs);
  }
  ~CheckScript() {
    abandonSaveCheck();
    setSaveCheckProgram("");
  }
  CheckScript(const CheckScript&) = delete;
  CheckScript& operator=(const CheckScript&) = delete;

 private:
  fs::path path_;
};

// Takes the answer of the running check once it comes; a check still
// running after a minute fails the test (and is ended).
void finishCheck() {
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (saveCheckRunning()) {
    pollSaveCheck();
    if (Clock::now() > limit) {
      ADD_FAILURE() << "the check did not end";
      abandonSaveCheck();
    }
    plat::sleepMs(2);
  }
}

// The process id a check script wrote into `file` (0 until it has).
pid_t pidIn(const fs::path& file) {
  const std::string text = readFile(file);
  return text.empty() || text.back() != '\n' ? 0 : static_cast<pid_t>(std::stol(text));
}

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Whether the console printed `text` (long lines are wrapped: the lines are
// read as one).
bool printed(const std::wstring& text) {
  std::wstring all;
  for (const irr::core::stringw& line : console()->lines())
    all += line.c_str();
  return all.find(text) != std::wstring::npos;
}

// A running game with a save of it, "good.qvs".
class SaveCheckTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    saved_game_harness::installMod();
    harness_.beginSession();
    harness_.startGame(CORVANE_SOURCE_DIR "/tests/app/maps/tiny.as");
    good_ = Harness::writeToMemory();
    writeFileBytes(savesFolder() / "good.qvs", good_);
    gameRunning = true;
    loadGameName = "";
  }

  void TearDown() override {
    loadGameName = "";
    harness_.endSession();
    SessionTest::TearDown();
  }

  fs::path savesFolder() const { return fs::path(userFolders.saves.c_str()); }
  fs::path checkFolder() const { return fs::path(userDataFolder.c_str()) / "check"; }
  std::string goodPath() const { return savedGamePath("good.qvs").c_str(); }

  Harness harness_;
  Bytes good_;
};

// Every way a check ends: a save that loads ends the game for its load, one
// that does not is refused with its reason, and a check that cannot finish
// (or start) says why without blaming the file. Until then the game runs
// on; after a refusal or a failure it goes on.
TEST_F(SaveCheckTest, EachEndOfTheCheckIsReportedForWhatItIs) {
  struct Case {
    const char* body;
    unsigned timeoutMs;
    bool handedOver;
    std::string logged;
    bool blames;  // the file's fault
  };
  const Case cases[] = {
      {"cat >/dev/null; printf loaded", kSaveCheckTimeoutMs, true, "", false},
      {"cat >/dev/null; printf '!Unexpected EOF'", kSaveCheckTimeoutMs, false,
       "Error loading save file: Unexpected EOF\n", true},
      {"printf fatal", kSaveCheckTimeoutMs, false, "Error loading save file: Fatal Exception\n", true},
      {"kill -9 $$", kSaveCheckTimeoutMs, false, "could not be checked (it ended by signal 9)", false},
      {"printf loaded; exit 3", kSaveCheckTimeoutMs, false, "could not be checked (it ended with status 3)", false},
      {"printf what", kSaveCheckTimeoutMs, false, "could not be checked (it gave no answer)", false},
      {"exec sleep 600", 200, false, "could not be checked (it did not end within 200 ms)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const CheckScript script(checkFolder(), c.body, c.timeoutMs);
    LogCapture log;
    requestLoadGame(L"good.qvs");
    EXPECT_TRUE(saveCheckRunning());
    EXPECT_TRUE(gameRunning.load()) << "the game ended before the check answered";
    finishCheck();
    const std::string text = log.take();
    EXPECT_TRUE(contains(text, "Checking the saved game '" + goodPath() + "' before the running game ends\n"))
        << text;
    EXPECT_EQ(gameRunning.load(), !c.handedOver) << text;
    EXPECT_EQ(std::string(loadGameName.c_str()), c.handedOver ? goodPath() : "") << text;
    if (!c.logged.empty()) {
      EXPECT_TRUE(contains(text, c.logged)) << text;
    }
    if (!c.blames) {
      for (const char* blame : kBlame)
        EXPECT_FALSE(contains(text, blame)) << text;
      if (!c.handedOver) {
        EXPECT_TRUE(contains(text, "The saved game '" + goodPath() + "' could not be checked (")) << text;
      }
    }
    gameRunning = true;
    loadGameName = "";
  }

  // A program that cannot be started says so.
  setSaveCheckProgram("/nonexistent/check");
  LogCapture log;
  requestLoadGame(L"good.qvs");
  finishCheck();
  const std::string text = log.take();
  EXPECT_TRUE(contains(text, "could not be checked (cannot start /nonexistent/check: ")) << text;
  for (const char* blame : kBlame)
    EXPECT_FALSE(contains(text, blame)) << text;
  EXPECT_TRUE(gameRunning.load());
  EXPECT_TRUE(loadGameName.empty());

  // A file too large to hold in memory is refused before anything is read
  // or started.
  const fs::path started = checkFolder() / "started";
  const CheckScript script(checkFolder(), "touch \"$DIR/started\"; cat >/dev/null; printf loaded");
  fs::resize_file(savesFolder() / "good.qvs", (uint64_t{512} << 20) + 1);  // sparse
  registerConsoleCommands();
  console()->clear();
  console()->execute(L"load_game good", false);
  finishCheck();
  EXPECT_FALSE(fs::exists(started));
  EXPECT_TRUE(printed(L"Save file is too large to load (more than 512 MiB)"));
  EXPECT_TRUE(gameRunning.load());
  EXPECT_TRUE(loadGameName.empty());
}

// The file is read once: the check reads those bytes, and the load that
// follows reads them again, also when the file was replaced in between.
// Loads after that one read the file again.
TEST_F(SaveCheckTest, TheLoadReadsTheBytesThatWereChecked) {
  const fs::path seen = checkFolder() / "seen";
  const fs::path started = checkFolder() / "started";
  const fs::path go = checkFolder() / "go";
  const CheckScript script(checkFolder(), "touch \"$DIR/started\"\n"
                                          "while [ ! -e \"$DIR/go\" ]; do sleep 0.01; done\n"
                                          "cat >\"$DIR/seen\"; printf loaded");
  requestLoadGame(L"good.qvs");
  ASSERT_TRUE(saveCheckRunning());
  // Once the check has started (its bytes are in hand), the file is
  // replaced, by rename, with its header alone; then the check reads.
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (!fs::exists(started) && Clock::now() < limit) {
    pollSaveCheck();
    plat::sleepMs(2);
  }
  ASSERT_TRUE(fs::exists(started));
  const fs::path replacement = savesFolder() / "replacement";
  writeFileBytes(replacement, Bytes(good_.begin(), good_.begin() + 8));
  fs::rename(replacement, savesFolder() / "good.qvs");
  std::ofstream(go.string()) << "go\n";
  finishCheck();
  ASSERT_EQ(std::string(loadGameName.c_str()), goodPath());
  const std::string checked = readFile(seen);
  EXPECT_TRUE(checked == std::string(good_.begin(), good_.end())) << checked.size() << " bytes checked";

  // The session that loads it: the settings, then the game.
  harness_.endGame();
  LogCapture log;
  EXPECT_TRUE(readSavedGameSettings(loadGameName));
  EXPECT_TRUE(loadSavedGame(loadGameName)) << log.take();
  // A later session reads the file as it is now.
  harness_.endGame();
  EXPECT_FALSE(loadSavedGame(loadGameName));
  EXPECT_TRUE(contains(log.take(), "Error loading save file: Unexpected EOF\n"));
}

// Holds the opening of the save "good.qvs" until released, noting the
// thread it runs on; a hold not released within a minute gives up.
struct HeldOpen {
  static std::atomic<bool> entered;
  static std::atomic<bool> released;
  static std::atomic<bool> gaveUp;
  static std::atomic<int> failWith;
  static std::thread::id thread;

  static int hook(plat::FileOp op, const std::string& path, std::size_t) {
    if (op != plat::FileOp::Open || path.size() < 8 || path.compare(path.size() - 8, 8, "good.qvs") != 0)
      return 0;
    thread = std::this_thread::get_id();
    entered = true;
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!released) {
      if (Clock::now() > limit) {
        gaveUp = true;
        break;
      }
      plat::sleepMs(1);
    }
    return failWith;
  }
};
std::atomic<bool> HeldOpen::entered{false};
std::atomic<bool> HeldOpen::released{false};
std::atomic<bool> HeldOpen::gaveUp{false};
std::atomic<int> HeldOpen::failWith{0};
std::thread::id HeldOpen::thread;

// The save is read beside the frame loop: while reading it is held up, the
// request has returned and every pass of the loop goes on; then the check
// starts. A read that fails is refused as a file that cannot be opened.
TEST_F(SaveCheckTest, TheSaveIsReadBesideTheFrameLoop) {
  const CheckScript script(checkFolder(), "cat >/dev/null; printf loaded");
  registerConsoleCommands();
  for (const int failure : {0, EIO}) {
    SCOPED_TRACE(failure);
    HeldOpen::entered = false;
    HeldOpen::released = false;
    HeldOpen::gaveUp = false;
    HeldOpen::failWith = failure;
    plat::setFileFaultHook(&HeldOpen::hook);
    console()->clear();
    LogCapture log;
    requestLoadGame(L"good.qvs");
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!HeldOpen::entered && Clock::now() < limit)
      plat::sleepMs(1);
    EXPECT_TRUE(HeldOpen::entered);
    EXPECT_TRUE(saveCheckRunning());
    for (int pass = 0; pass < 3; ++pass)
      pollSaveCheck();
    EXPECT_FALSE(contains(log.take(), "Checking the saved game")) << "checked before it was read";
    HeldOpen::released = true;
    finishCheck();
    plat::setFileFaultHook(nullptr);
    EXPECT_FALSE(HeldOpen::gaveUp) << "the request waited for the read";
    EXPECT_NE(HeldOpen::thread, std::this_thread::get_id());
    const std::string text = log.take();
    if (failure == 0) {
      EXPECT_TRUE(contains(text, "Checking the saved game '" + goodPath() + "'")) << text;
      EXPECT_EQ(std::string(loadGameName.c_str()), goodPath());
    } else {
      EXPECT_TRUE(contains(text, "Cannot open the save file '" + goodPath() + "'")) << text;
      EXPECT_FALSE(contains(text, "Checking the saved game")) << text;
      EXPECT_TRUE(printed(L"Error opening file")) << text;
      EXPECT_TRUE(loadGameName.empty());
    }
    gameRunning = true;
    loadGameName = "";
  }
}

// While a check runs a further request is refused with a line that says so;
// the first check goes on. Ending it (as the end of the game does) ends its
// program and loads nothing.
TEST_F(SaveCheckTest, ASecondRequestIsRefusedAndAnAbandonedCheckEnds) {
  writeFileBytes(savesFolder() / "other.qvs", good_);
  const fs::path pidFile = checkFolder() / "pid";
  const CheckScript script(checkFolder(), "echo $$ >\"$DIR/pid\"; exec sleep 600");
  registerConsoleCommands();
  console()->clear();
  requestLoadGame(L"good.qvs");
  ASSERT_TRUE(saveCheckRunning());
  console()->execute(L"load_game other", false);
  const std::string path = goodPath();
  EXPECT_TRUE(printed(L"The saved game '" + std::wstring(path.begin(), path.end()) +
                      L"' is still being checked: use load_game again once it is loaded or refused"));
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (pidIn(pidFile) == 0 && Clock::now() < limit) {
    pollSaveCheck();
    plat::sleepMs(5);
  }
  const pid_t pid = pidIn(pidFile);
  ASSERT_NE(pid, 0);
  EXPECT_TRUE(saveCheckRunning());
  EXPECT_TRUE(gameRunning.load());

  LogCapture log;
  abandonSaveCheck();
  EXPECT_FALSE(saveCheckRunning());
  EXPECT_TRUE(processGone(pid));
  EXPECT_TRUE(contains(log.take(), "The check of the saved game '" + goodPath() + "' was abandoned: the game ended\n"));
  EXPECT_TRUE(gameRunning.load());
  EXPECT_TRUE(loadGameName.empty());

  // Abandoned while its save may still be read (before the frame loop has
  // taken the read save): nothing is started, and nothing is loaded.
  fs::remove(pidFile);
  requestLoadGame(L"other.qvs");
  EXPECT_TRUE(saveCheckRunning());
  abandonSaveCheck();
  EXPECT_FALSE(saveCheckRunning());
  pollSaveCheck();
  plat::sleepMs(200);
  EXPECT_FALSE(fs::exists(pidFile));
  EXPECT_TRUE(contains(log.take(), "The check of the saved game '" + std::string(savedGamePath("other.qvs").c_str()) +
                                       "' was abandoned: the game ended\n"));
  EXPECT_TRUE(gameRunning.load());
  EXPECT_TRUE(loadGameName.empty());
}

// ---------------------------------------------------------------------------
// In a running session

class SaveCheckSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    savedMap_ = mapName;
    registerConsoleCommands();
    ASSERT_GE(consoleInputPipe(), 0);
    installTestMaps();
    currentModName = kTestMapsMod;
    singleThreaded = true;
    setGameSetting(L"AI_COUNT", 1.0f);
    loadGameName = "";
  }

  void TearDown() override {
    loadGameName = "";
    mapName = savedMap_;
    plat::clearTerminationRequest();
    SessionTest::TearDown();
  }

  fs::path checkFolder() const { return fs::path(userDataFolder.c_str()) / "check"; }

  irr::core::stringc savedMap_;
};

// The frame loop runs on while the check runs (the check answers only once
// frames have passed since it started), and takes its answer: the session
// ends for the load.
TEST_F(SaveCheckSessionTest, TheGameRunsOnWhileTheCheckRuns) {
  const fs::path pidFile = checkFolder() / "pid";
  const fs::path go = checkFolder() / "go";
  const CheckScript script(checkFolder(), "echo $$ >\"$DIR/pid\"; cat >/dev/null\n"
                                          "while [ ! -e \"$DIR/go\" ]; do sleep 0.01; done\nprintf loaded");
  LogCapture log;
  const auto limit = Clock::now() + std::chrono::seconds(60);
  std::atomic<int> step{0};
  int32_t framesAtStart = 0;
  double timeAtStart = 0.0;
  {
    SessionEnder ender([&] {
      if (step == 0 && galaxy != nullptr) {
        typeConsoleLine("save_game held\nload_game held\n");
        step = 1;
      } else if (step == 1 && pidIn(pidFile) != 0) {
        framesAtStart = frameCounter.load();
        timeAtStart = gameTime.load();
        step = 2;
      } else if (step == 2 && frameCounter.load() > framesAtStart + 5 && gameTime.load() > timeAtStart) {
        std::ofstream(go.string()) << "go\n";
        step = 3;
      }
      return Clock::now() > limit;
    });
    EXPECT_EQ(runGameSession("tiny"), 0);
  }
  EXPECT_EQ(step.load(), 3);
  EXPECT_EQ(loadGameName, savedGamePath("held.qvs"));
  EXPECT_TRUE(processGone(pidIn(pidFile)));
  const std::string text = log.take();
  for (const char* blame : kBlame)
    EXPECT_FALSE(contains(text, blame)) << text;
}

// A game that ends while its load is checked, by end_game or by a quit
// request, ends the check's program, and nothing is loaded.
TEST_F(SaveCheckSessionTest, EndingTheGameEndsTheCheck) {
  const fs::path pidFile = checkFolder() / "pid";
  const CheckScript script(checkFolder(), "echo $$ >\"$DIR/pid\"; exec sleep 600");
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "end_game");
    fs::remove(pidFile);
    LogCapture log;
    const auto limit = Clock::now() + std::chrono::seconds(60);
    std::atomic<int> step{0};
    int result = -1;
    {
      SessionEnder ender([&] {
        if (step == 0 && galaxy != nullptr) {
          typeConsoleLine("save_game held\nload_game held\n");
          step = 1;
        } else if (step == 1 && pidIn(pidFile) != 0) {
          if (quit)
            plat::requestTermination();
          else
            typeConsoleLine("end_game\n");
          step = 2;
        }
        return Clock::now() > limit;
      });
      result = runGameSession("tiny");
    }
    plat::clearTerminationRequest();
    EXPECT_EQ(step.load(), 2);
    EXPECT_EQ(result, quit ? kSessionQuit : 0);
    EXPECT_FALSE(saveCheckRunning());
    const pid_t pid = pidIn(pidFile);
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(processGone(pid));
    EXPECT_TRUE(loadGameName.empty());
    const std::string text = log.take();
    EXPECT_TRUE(contains(text, "The check of the saved game '" + std::string(savedGamePath("held.qvs").c_str()) +
                                   "' was abandoned: the game ended\n"))
        << text;
  }
}

}  // namespace

}  // namespace save_check_test
