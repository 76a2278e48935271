// Script AIs that never return or keep failing: each is stopped with one
// line naming its empire and the method, the empire goes on without it and
// the other empires' AIs go on; a run of failures ends with a call that
// finishes; and a stopped AI is saved by its names alone, so that a reload
// makes it afresh.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/common_strings.h"
#include "core/post_load.h"
#include "empire/diplomacy/diplo_msg.h"
#include "empire/empire.h"
#include "empire/empire_record.h"
#include "platform/thread.h"
#include "script/script_abort.h"
#include "script/script_call.h"
#include "script_session.h"
#include "scriptapi/empire_ai.h"
#include "support/log_capture.h"
#include "support/save_bytes.h"

namespace empire_ai_time_limit_test {

namespace {

const char kBrains[] = R"(
void count(Empire@ emp, const string &in what) { emp.setSetting(what, emp.getSetting(what) + 1); }
class Steady {
  Steady(Empire@ emp) {}
  void tick(Empire@ emp, float seconds) { count(emp, "ticks"); }
  void onDiplomaticMessage(Empire@ emp, Empire@ from, DiploMsg@ msg) { count(emp, "heard"); msg.finish(); }
}
class Looping {
  Looping(Empire@ emp) {}
  void tick(Empire@ emp, float seconds) { count(emp, "ticks"); while (true) {} }
  void onDiplomaticMessage(Empire@ emp, Empire@ from, DiploMsg@ msg) { count(emp, "heard"); msg.finish(); }
  void save(XMLWriter@ xml) { xml.addElement("looping", true); }
}
class Throwing {
  Throwing(Empire@ emp) {}
  void tick(Empire@ emp, float seconds) { count(emp, "ticks"); int zero = 0; zero = 1 / zero; }
  void onDiplomaticMessage(Empire@ emp, Empire@ from, DiploMsg@ msg) { count(emp, "heard"); msg.finish(); }
}
class Deaf {
  Deaf(Empire@ emp) {}
  void tick(Empire@ emp, float seconds) { count(emp, "ticks"); }
  void onDiplomaticMessage(Empire@ emp, Empire@ from, DiploMsg@ msg) { count(emp, "heard"); while (true) {} }
}
class Stubborn {
  Stubborn(Empire@ emp) { count(emp, "made"); while (true) {} }
  void tick(Empire@ emp, float seconds) { count(emp, "ticks"); }
}
class Moody {
  Moody(Empire@ emp) {}
  void tick(Empire@ emp, float seconds) {
    count(emp, "ticks");
    if (emp.getSetting("ticks") % 2 == 0) { int zero = 0; zero = 1 / zero; }
  }
}
class Hoarder {
  Hoarder(Empire@ emp) {}
  void tick(Empire@ emp, float seconds) { count(emp, "ticks"); }
  void save(XMLWriter@ xml) { xml.addElement("hoard", true); while (true) {} }
}
void registerEmpireData(Empire@ emp) {
  if (emp.getSetting("stall") == 1) {
    emp.regScriptData("empire_ai", "Steady");
    while (true) {}
  }
}
)";

// Counts its runs and finishes each time: the empire's step goes on.
class CountedCommand : public empCommand {
 public:
  explicit CountedCommand(int& runs) : runs_(runs) {}
  bool execute(empire*) override {
    ++runs_;
    return true;
  }

 private:
  int& runs_;
};

// Runs `work` on this thread (the empires' step thread) while another one
// stands by: a script still stuck after a minute is aborted, so that a fault
// fails the test instead of hanging it; false then.
template <typename Work>
bool runBounded(Work work) {
  std::atomic<bool> done{false};
  std::atomic<bool> rescued{false};
  std::thread rescuer([&done, &rescued] {
    for (int waited = 0; waited < 60000 && !done; ++waited)
      plat::sleepMs(1);
    while (!done) {
      rescued = true;
      abortRunningScripts();
      plat::sleepMs(10);
    }
  });
  work();
  done = true;
  rescuer.join();
  return !rescued;
}

class EmpireAITimeLimitTest : public scriptapitest::ScriptSessionTest {
 protected:
  void SetUp() override {
    ScriptSessionTest::SetUp();
    startSession({{"empire_ai", kBrains}});
    clearPostObjectTreeSteps();
    savedLimit_ = scriptCallTimeLimitMs;
    scriptCallTimeLimitMs = 200;
  }
  void TearDown() override {
    scriptCallTimeLimitMs = savedLimit_;
    clearPostObjectTreeSteps();
    ScriptSessionTest::TearDown();
  }

  // An empire named `name` with an AI of `className` (none when its factory
  // fails).
  static empire* withAI(const wchar_t* name, const wchar_t* className) {
    empire* emp = registerEmpire(new empire);
    emp->name = name;
    registerEmpireAI(L"empire_ai", emp, className, nullptr);
    return emp;
  }

  static float setting(empire* emp, const wchar_t* name) { return emp->getSetting(name); }

 private:
  unsigned savedLimit_ = 0;
};

// Each AI below, next to a steady one, for eight frames, each frame bringing
// both a diplomatic message and a command.
TEST_F(EmpireAITimeLimitTest, StuckOrFailingAIsAreStoppedWithOneLine) {
  const struct {
    const wchar_t* className;
    std::string line;  // after "Empire AI: empire 'Subject' (ID n) "
    bool stopped;
    bool attached;
    float ticks;
    float heard;
    size_t exceptions;
  } cases[] = {
      {L"Looping", "did not return from void Looping::tick(Empire@,float) within 0.2 seconds; its AI was stopped\n",
       true, true, 1, 1, 0},
      {L"Throwing", "failed its void Throwing::tick(Empire@,float) call 4 times in a row; its AI was stopped\n",
       true, true, 4, 4, 4},
      {L"Deaf",
       "did not return from void Deaf::onDiplomaticMessage(Empire@,Empire@,DiploMsg@) within 0.2 seconds; its AI "
       "was stopped\n",
       true, true, 0, 1, 0},
      {L"Stubborn", "did not return from Stubborn@ Stubborn(Empire@) within 0.2 seconds; its AI was stopped\n", false,
       false, 0, 0, 0},
      // Fails on every second tick: the finished ones end each run.
      {L"Moody", "", false, true, 8, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(irr::core::stringc(c.className).c_str());
    LogCapture log;
    empire* steady = withAI(L"Steady", L"Steady");
    empire* subject = nullptr;
    int commands = 0;
    const bool inTime = runBounded([&] {
      subject = withAI(L"Subject", c.className);
      for (int frame = 0; frame < 8; ++frame) {
        for (empire* emp : {steady, subject}) {
          emp->queueDiplomacyMessage(new DiploMsg(DT_Greetings, emp == steady ? subject : steady));
          if (emp == subject)
            emp->queueCommand(new CountedCommand(commands));
        }
        for (empire* emp : empireList)
          emp->tick(0.25f);
      }
    });
    EXPECT_TRUE(inTime) << "a stuck AI was not stopped";
    const std::string logged = log.take();
    const std::string line =
        c.line.empty() ? "" : "Empire AI: empire 'Subject' (ID " + std::to_string(subject->ID) + ") " + c.line;
    EXPECT_EQ(countOccurrences(logged, "Empire AI: empire"), c.line.empty() ? 0u : 1u) << logged;
    if (!line.empty())
      EXPECT_NE(logged.find(line), std::string::npos) << logged;
    EXPECT_EQ(countOccurrences(logged, "Script Exception: "), c.exceptions) << logged;

    EXPECT_EQ(subject->aiStopped, c.stopped);
    EXPECT_EQ(subject->aiObject != nullptr, c.attached);
    if (c.stopped) {
      EXPECT_EQ(subject->aiTickFunction, -1);
      EXPECT_EQ(subject->aiMessageFunction, -1);
    }
    EXPECT_EQ(setting(subject, L"ticks"), c.ticks);
    EXPECT_EQ(setting(subject, L"heard"), c.heard);
    // The subject's own step went on, and so did the other empire's AI.
    EXPECT_EQ(commands, 8);
    EXPECT_EQ(setting(steady, L"ticks"), 8.0f);
    EXPECT_EQ(setting(steady, L"heard"), 8.0f);
    deleteAllEmpires();
  }
}

// "registerEmpireData" that never returns is stopped with its line; the
// empire is registered, and keeps the AI it got before the loop.
TEST_F(EmpireAITimeLimitTest, RegisterEmpireDataThatNeverReturnsIsStopped) {
  auto* emp = new empire;
  emp->name = L"Subject";
  emp->setSetting(L"stall", 1);
  LogCapture log;
  ASSERT_TRUE(runBounded([emp] { registerEmpire(emp); }));
  EXPECT_EQ(log.take(), "Empire AI: empire 'Subject' (ID " + std::to_string(emp->ID) +
                            ") did not return from void registerEmpireData(Empire@) within 0.2 seconds; the call was "
                            "stopped\n");
  ASSERT_EQ(empireList.size(), 1u);
  EXPECT_EQ(empireList[0], emp);
  emp->tick(0.25f);
  EXPECT_EQ(setting(emp, L"ticks"), 1.0f);
}

// A save after the AI was stopped (by its tick, or by its save running past
// the time limit) names the AI's class with no state: the AI's own save is
// not run again, and a load makes the AI afresh through its plain factory.
TEST_F(EmpireAITimeLimitTest, AStoppedAIIsSavedByItsNamesAlone) {
  for (const wchar_t* className : {L"Looping", L"Hoarder"}) {
    const std::string narrow = irr::core::stringc(className).c_str();
    SCOPED_TRACE(narrow);
    empire* emp = withAI(L"Subject", className);
    // Two saves, one after the other; the second runs nothing of the AI.
    std::unique_ptr<SaveStream> streams[2] = {SaveStream::createInMemory(), SaveStream::createInMemory()};
    Bytes records[2];
    LogCapture log;
    ASSERT_TRUE(runBounded([&] {
      emp->tick(0.25f);
      for (int i = 0; i < 2; ++i) {
        writeCommonStringsSection(*streams[i]);
        const size_t sectionEnd = streams[i]->memoryBytes().size();
        saveEmpire(*streams[i], emp);
        const Bytes& all = streams[i]->memoryBytes();
        records[i] = Bytes(all.begin() + static_cast<long>(sectionEnd), all.end());
      }
    }));
    const std::string logged = log.take();
    EXPECT_EQ(countOccurrences(logged, "Empire AI: empire 'Subject'"), 1u) << logged;
    if (narrow == "Hoarder")
      EXPECT_NE(
          logged.find("did not return from void Hoarder::save(XMLWriter@) within 0.2 seconds; its AI was stopped\n"),
          std::string::npos)
          << logged;
    EXPECT_TRUE(emp->aiStopped);

    // Each record ends with the AI section: 1, "empire_ai", the class, XML
    // size 0.
    Bytes ending = {1, 9, 0};
    ending.insert(ending.end(), {'e', 'm', 'p', 'i', 'r', 'e', '_', 'a', 'i'});
    ending.insert(ending.end(), {static_cast<uint8_t>(narrow.size()), 0});
    ending.insert(ending.end(), narrow.begin(), narrow.end());
    ending.insert(ending.end(), {0, 0, 0, 0});
    for (const Bytes& record : records) {
      ASSERT_GE(record.size(), ending.size());
      EXPECT_EQ(hexText(Bytes(record.end() - static_cast<long>(ending.size()), record.end())), hexText(ending));
    }
    EXPECT_EQ(records[0], records[1]);
    deleteAllEmpires();

    // Loaded, the AI is made at once, and runs.
    const Bytes file = withHeader(writtenBody(*streams[0]));
    auto reader = readerOver(file);
    readCommonStringsSection(*reader);
    empire* loaded = registerEmpire(loadEmpire(*reader), true);
    EXPECT_EQ(queuedPostObjectTreeSteps(), 0u);
    ASSERT_NE(loaded->aiObject, nullptr);
    EXPECT_EQ(loaded->aiObject->GetObjectType()->GetName(), narrow);
    EXPECT_FALSE(loaded->aiStopped);
    EXPECT_GE(loaded->aiTickFunction, 0);
    deleteAllEmpires();
  }
}

}  // namespace

}  // namespace empire_ai_time_limit_test
