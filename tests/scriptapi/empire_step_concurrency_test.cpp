// The empire step of 8 empires, frame after frame, while galaxy threads
// register and unregister objects, post messages and queue jobs, commands
// and diplomatic messages on them: a set amount of work, as fast as they
// can. (A step takes in what is queued while it runs, so threads that never
// stopped would keep it running; a game's threads queue one pass of work a
// frame.)
#include <angelscript.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/base/session_state.h"
#include "app/frame_loop.h"
#include "app/game_session.h"
#include "core/threads.h"
#include "empire/diplomacy/diplo_msg.h"
#include "empire/empire.h"
#include "empire/research/research_fields.h"
#include "empire/research/research_registry.h"
#include "empire/research/research_web.h"
#include "empire/traits.h"
#include "empire/treaty.h"
#include "empire/treaty_clause.h"
#include "script/script_xml_io.h"
#include "script_session.h"
#include "scriptapi/empire_ai.h"
#include "universe/objects/game_object.h"

namespace empire_step_concurrency_test {

namespace {

constexpr int kEmpires = 8;
constexpr int kThreads = 4;
constexpr int kFrames = 1000;
// Each round of any thread claims one index below this limit, and the Tally arrays are sized to
// it, so every job and command has its own counters.
constexpr int kMaxWork = 1 << 16;  // rounds of work, over all threads

// The trait hook and the AI's tick each add 1 to a setting on every step, and the AI counts each
// diplomatic message it hears and finishes it; the test compares these counts with the frames run
// and the greetings sent.
const char kFixtureScript[] = R"(
void traitTick(Empire@ emp, float seconds) { emp.setSetting("traitTicks", emp.getSetting("traitTicks") + 1); }
ClauseState clauseTick(Clause@ clause, Empire@ from, Empire@ to, double seconds) { return CS_NOCHANGE; }
class Steward {
  Steward(Empire@ emp) {}
  void tick(Empire@ emp, float seconds) { emp.setSetting("aiTicks", emp.getSetting("aiTicks") + 1); }
  void onDiplomaticMessage(Empire@ emp, Empire@ from, DiploMsg@ msg) {
    emp.setSetting("heard", emp.getSetting("heard") + 1);
    msg.finish();
  }
}
)";

const char kClauseFile[] = R"(<treaties>
<clause id="standing" name="Standing" desc="D"><hook type="tick" func="step_concurrency::clauseTick"/></clause>
</treaties>)";

const char kTraitFile[] = R"(<traits>
<trait id="ticking"><hook type="tick" func="step_concurrency::traitTick"/></trait>
</traits>)";

const char kTechnologies[] = "Technology: Science\nName: Science\nCost: 10\nStartLevel: 1\n";

class PlainObject : public generic_object {
 public:
  // Only ever registered and unregistered, so it needs nothing but null constructor arguments.
  PlainObject() : generic_object(nullptr, nullptr, nullptr) {}
};

struct Tally {
  // Counters are atomic because galaxy threads and the step both touch them. The test allocates
  // the struct on the heap, as three arrays of 65536 counters are large.
  std::atomic<int> runs[kMaxWork];
  std::atomic<int> executes[kMaxWork];
  std::atomic<int> deletes[kMaxWork];
};

class CountedJob : public empJob {
 public:
  CountedJob(Tally& tally, int index) : tally_(tally), index_(index) {}
  // Each job's index must be run exactly once; 0 means it was lost and 2 means it ran twice.
  void run(empire*) override { tally_.runs[index_].fetch_add(1); }

 private:
  Tally& tally_;
  int index_;
};

// Finishes on its second execution.
class CountedCommand : public empCommand {
 public:
  CountedCommand(Tally& tally, int index) : tally_(tally), index_(index) {}
  ~CountedCommand() override { tally_.deletes[index_].fetch_add(1); }
  // fetch_add returns the earlier count, so the first execute gives 0+1 < 2 and stays queued, and
  // the second gives 1+1 >= 2 and finishes. The destructor then records one deletion.
  bool execute(empire*) override { return tally_.executes[index_].fetch_add(1) + 1 >= 2; }

 private:
  Tally& tally_;
  int index_;
};

class EmpireStepConcurrencyTest : public scriptapitest::ScriptSessionTest {
 protected:
  void SetUp() override {
    ScriptSessionTest::SetUp();
    initThreadLocals();
    resetSessionFlags(false);
    startSession({});
    // The clause and trait hooks and the AI class all name functions in the step_concurrency
    // module, so it is built before any of them is loaded.
    ASSERT_NE(build(serverScriptEngine, "step_concurrency", kFixtureScript), nullptr);
    std::ofstream(root_ / "clauses.xml", std::ios::binary) << kClauseFile;
    loadTreatyClauses((root_ / "clauses.xml").string().c_str());
    ScriptXmlReader traits(kTraitFile);
    loadTraits(traits);
    std::ofstream(root_ / "techs.txt", std::ios::binary) << kTechnologies;
    research::loadResearchFields((root_ / "techs.txt").string().c_str());
    // Each empire gets the Steward AI, the ticking trait and research on Science at a rate of 20,
    // so every step runs AI, trait and research work.
    for (int i = 0; i < kEmpires; ++i) {
      empire* emp = registerEmpire(new empire);
      registerEmpireAI(L"step_concurrency", emp, L"Steward", nullptr);
      emp->addTrait(L"ticking");
      emp->researchWeb->initialise(emp);
      emp->researchWeb->setResearchRate(20.0);
      emp->researchWeb->setActiveTech(research::getWebItemDesc(irr::core::stringw(L"Science")));
      empires_.push_back(emp);
    }
    // A standing treaty between each pair of neighbours, proposed by the first.
    for (int i = 0; i + 1 < kEmpires; i += 2) {
      ITreaty* treaty = createTreaty(empires_[i], empires_[i + 1]);
      IClause* clause = createClause(L"standing", false);
      ASSERT_NE(clause, nullptr);
      treaty->addClause(clause);
      // addClause and queueTreatyActivation keep what they need, so the references returned by the
      // create calls are released here.
      clause->release();
      treaty->setState(TS_Accepted);
      queueTreatyActivation(treaty);
      treaty->release();
    }
    // Runs the queued treaty activations before any frame, so no step begins with setup jobs still
    // waiting.
    for (empire* emp : empires_)
      runEmpireJobs(emp);
    // stepAll copies this into activeEmpire after each frame; the test checks it stays empires_[0]
    // while threads work.
    pendingPlayerEmpire = empires_[0];
  }
  void TearDown() override {
    simulationRunning.store(false);
    clearSessionTraits();
    ScriptSessionTest::TearDown();
    clearTreatyClauses();
    research::clearWebItemDescs();
  }

  void stepAll() {
    // One frame: every empire steps once by 0.1 seconds, in a fixed order on the test's thread.
    for (empire* emp : empires_)
      emp->tick(0.1f);
    activeEmpire = pendingPlayerEmpire;
  }

  std::vector<empire*> empires_;
};

TEST_F(EmpireStepConcurrencyTest, EveryJobRunsOnceWhileOtherThreadsQueue) {
  auto tally = std::make_unique<Tally>();
  for (int i = 0; i < kMaxWork; ++i) {
    tally->runs[i] = 0;
    tally->executes[i] = 0;
    tally->deletes[i] = 0;
  }
  std::atomic<int> nextJob{0};
  std::atomic<int> started{0};
  std::atomic<bool> done{false};
  std::atomic<int> greetings{0};
  simulationRunning.store(true);  // objects are (un)registered through jobs

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      generic_object* object = new PlainObject;
      started.fetch_add(1);
      for (unsigned round = 0; !done.load(); ++round) {
        // The final fetch_add of each thread can pass kMaxWork, so the count is clamped when read
        // later.
        const int job = nextJob.fetch_add(1);
        if (job >= kMaxWork)
          break;
        empire* emp = empires_[(t + round) % kEmpires];
        emp->registerObject(object);
        postMiscMessage(emp, L"from a galaxy thread");
        emp->queueJob(new CountedJob(*tally, job));
        emp->queueCommand(new CountedCommand(*tally, job));
        // Every eighth round sends a greeting to the next empire, and the count is kept for the
        // final check.
        if (round % 8 == 0) {
          emp->queueDiplomacyMessage(new DiploMsg(DT_Greetings, empires_[(t + round + 1) % kEmpires]));
          greetings.fetch_add(1);
        }
        emp->unregisterObject(object);
        std::this_thread::yield();
      }
      object->drop();
    });

  // The frames begin once every thread is at work.
  while (started.load() < kThreads)
    std::this_thread::yield();
  for (int frame = 0; frame < kFrames; ++frame) {
    stepAll();
    EXPECT_EQ(activeEmpire, empires_[0]);
  }
  done.store(true);
  for (std::thread& thread : threads)
    thread.join();
  // What the threads queued last runs within two more frames.
  stepAll();
  stepAll();

  // Work ends either at kMaxWork or when done was set; more rounds than threads shows work
  // overlapped the frames.
  const int rounds = std::min(nextJob.load(), kMaxWork);
  ASSERT_GT(rounds, kThreads);
  int wrongRuns = 0, wrongCommands = 0;
  for (int i = 0; i < rounds; ++i) {
    wrongRuns += tally->runs[i].load() != 1;
    wrongCommands += tally->executes[i].load() != 2 || tally->deletes[i].load() != 1;
  }
  EXPECT_EQ(wrongRuns, 0);
  EXPECT_EQ(wrongCommands, 0);
  float heard = 0;
  for (empire* emp : empires_) {
    EXPECT_TRUE(emp->objects.empty());
    EXPECT_TRUE(emp->commands.empty());
    EXPECT_TRUE(emp->diplomacyMessages.empty());
    EXPECT_EQ(emp->treaties.size(), 1u);
    // The AI and trait tick once per empire per stepAll call, including the two after the join.
    EXPECT_EQ(emp->getSetting(L"aiTicks"), static_cast<float>(kFrames + 2));
    EXPECT_EQ(emp->getSetting(L"traitTicks"), static_cast<float>(kFrames + 2));
    heard += emp->getSetting(L"heard");
  }
  // The total heard equals the greetings sent, so each diplomatic message was delivered exactly
  // once.
  EXPECT_EQ(heard, static_cast<float>(greetings.load()));
}

}  // namespace

}  // namespace empire_step_concurrency_test
