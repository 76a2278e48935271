/*
 * Tests the research web, which holds one item per loaded technology descriptor along with a
 * research rate and an active target, and how that web saves and loads. The fixture writes
 * technology text into a scratch folder and loads it, then builds empires whose webs are
 * initialised over those descriptors. Tests drive items through addPoints, payLink, spendResearch
 * and chooseNewActive, then check levels, costs, links, visibility and the formula values each
 * empire sees. Save tests write a web into an in-memory stream and compare the bytes, or pass byte
 * records behind a header to loadResearchWeb and check the web it returns or the error it throws.
 */
#include "empire/research/research_web.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/formula.h"
#include "core/named_values.h"
#include "empire/empire.h"
#include "empire/research/research_fields.h"
#include "empire/research/research_registry.h"
#include "support/log_capture.h"
#include "support/save_bytes.h"
#include "support/scratch_dir.h"

namespace research_web_test {

namespace {

// Checks the state of a web over an empty registry.
void expectEmpty(research::IWeb& web) {
  // With no descriptors loaded, the rate is 0 and there is no target. The link starts at 7, so
  // seeing -1 afterwards proves that getActiveTech writes the link even when it returns null.
  EXPECT_EQ(web.getResearchRate(), 0.0);
  int link = 7;
  EXPECT_EQ(web.getActiveTech(link), nullptr);
  EXPECT_EQ(link, -1);
  // Only the concrete CWeb exposes its item list, so the cast must succeed before the count can be
  // checked. ASSERT ends the helper on failure.
  auto* local = dynamic_cast<research::CWeb*>(&web);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->items.size(), 0u);
}

TEST(ResearchWebTest, AWebOverAnEmptyRegistryHasNothingToResearch) {
  // This test relies on the registry being empty. Each fixture TearDown and each standalone test
  // clears the descriptors it loaded.
  ASSERT_EQ(research::webItemDescs().size(), 0u);
  empire* emp = defaultEmpire();  // an empire whose making draws nothing
  // Deleted through the interface, as the empire deletes its web.
  std::unique_ptr<research::IWeb> web(research::createResearchWeb(emp));
  ASSERT_NE(web, nullptr);
  expectEmpty(*web);

  // Initialising over an empty registry must leave the state exactly as creation left it, so the
  // same checks run twice.
  web->initialise(emp);
  expectEmpty(*web);

  // 2.5 + 1.25 = 3.75, and all three values are exact binary doubles, so an exact EXPECT_EQ is
  // sound.
  web->setResearchRate(2.5);
  web->modResearchRate(1.25);
  EXPECT_EQ(web->getResearchRate(), 3.75);
}

TEST(ResearchWebTest, TheActiveTargetReportsItsLink) {
  research::CWeb web;
  struct Case {
    uint8_t hasLinkTarget;
    uint16_t targetLink;
    int expected;
  };
  // Without a link target, any stored link reads as -1, including 3. With one, the stored link is
  // reported unchanged, from 0 up to 65535, the largest uint16_t, which fits in an int without
  // changing sign.
  for (const Case& c : {Case{0, 0, -1}, Case{0, 3, -1}, Case{1, 0, 0}, Case{1, 65535, 65535}}) {
    web.active.hasLinkTarget = c.hasLinkTarget;
    web.active.targetLink = c.targetLink;
    // 12345 matches no expected value, so every case shows that the call overwrote the link.
    int link = 12345;
    web.getActiveTech(link);
    EXPECT_EQ(link, c.expected) << int(c.hasLinkTarget) << " " << c.targetLink;
  }
}

// Wraps the body in a file header and loads it for the default empire, deleting any web that
// loads. Returns the SaveFileError that was thrown, or {0, "loaded"} when nothing threw, so a
// comparison with an error constant fails visibly if the load succeeded.
SaveFileError loadError(const Bytes& body) {
  const Bytes file = withHeader(body);
  auto reader = readerOver(file);
  try {
    delete research::loadResearchWeb(defaultEmpire(), *reader);
  } catch (const SaveFileError& error) {
    return error;
  }
  return {0, "loaded"};
}

TEST(ResearchWebTest, AWebWithoutTechnologiesWritesItsRateAndNothingElse) {
  struct Case {
    double rate;
    const char* record;
  };
  // Each record is the exact body written for its rate. The same bytes are then loaded back and
  // must be consumed in full.
  const Case cases[] = {
      {0.0, "00 00 00 00 00 00 00 00  00 00  FF"},
      {3.75, "00 00 00 00 00 00 0E 40  00 00  FF"},
      {-1.5, "00 00 00 00 00 00 F8 BF  00 00  FF"},
  };
  for (const Case& c : cases) {
    research::CWeb web;
    web.setResearchRate(c.rate);
    auto writer = SaveStream::createInMemory();
    // The call goes through a const IWeb reference, so it reaches the interface's write, as the
    // empire's own save would.
    static_cast<const research::IWeb&>(web).write(*writer);
    EXPECT_EQ(hexText(writtenBody(*writer)), hex(c.record)) << c.rate;

    const Bytes file = withHeader(hexBytes(c.record));
    auto reader = readerOver(file);
    std::unique_ptr<research::IWeb> loaded(research::loadResearchWeb(defaultEmpire(), *reader));
    // Nothing may be left unread: the loader takes exactly the bytes that write produced.
    EXPECT_EQ(reader->remaining(), 0u);
    EXPECT_EQ(loaded->getResearchRate(), c.rate);
    int link = 7;
    EXPECT_EQ(loaded->getActiveTech(link), nullptr);
    EXPECT_EQ(link, -1);
    EXPECT_EQ(dynamic_cast<research::CWeb&>(*loaded).items.size(), 0u);
  }
}

TEST(ResearchWebTest, RecordsNamingATechnologyAreRefusedWhileNoneIsLoaded) {
  const char* const records[] = {
      // One item: "Lasers", level 1, cost 1, progress 0, max 5, no links, visible.
      "00 00 00 00 00 00 F0 3F  01 00  06 00 00 4C 61 73 65 72 73"
      "  00 00 80 3F  00 00 80 3F  00 00 00 00  00 00 A0 40  00  01  FF",
      // An item of an empty id.
      "00 00 00 00 00 00 F0 3F  01 00  00 00",
      // No item, an active target "Lasers" on its next level.
      "00 00 00 00 00 00 F0 3F  00 00  01  06 00 00 4C 61 73 65 72 73  00  00 00",
  };
  // The registry is empty, so each record that names a technology, whether as an item, an empty id
  // or a target, must fail with the missing-technology error rather than with an early end or a
  // web.
  for (const char* record : records)
    EXPECT_EQ(loadError(hexBytes(record)), research::kSaveErrorMissingTechnology) << record;

  const Bytes whole = hexBytes("00 00 00 00 00 00 F0 3F  00 00  01  06 00 00 4C 61 73 65 72 73  00  00 00");
  // Every proper prefix, from 0 bytes up to one short of the whole record, must report an early
  // end. This includes prefixes that already hold the whole name "Lasers", so a short read is
  // reported before any missing name.
  for (size_t length = 0; length < whole.size(); ++length)
    EXPECT_EQ(loadError(Bytes(whole.begin(), whole.begin() + length)), kSaveErrorEOF) << length;
}

}  // namespace

// ---------------------------------------------------------------------------
// Webs over loaded technologies.

namespace {

using irr::core::stringc;
using irr::core::stringw;
using research::CWeb;
using research::CWebItem;
using research::IWebItem;

// Science starts researched; the others start at level 0.
constexpr char kTechnologies[] =
    "Technology: Science\n"
    "StartLevel: 1\n"
    "Cost: 2\n"
    "Link: Shields [40]\n"
    "Link: Nowhere [10]\n"
    "OnLevel: 2 unlock Shields:Link\n"
    "OnLevel: 3 unlock Shields\n"
    "Technology: Lasers\n"
    "Name: Laser Optics\n"
    "Cost: Level + 1\n"
    "MaxLevel: 6\n"
    "Link: Shields [1]\n"
    "Link: Science [2]\n"
    "Link: Armor [3]\n"
    "Technology: Shields\n"
    "Locks: Link, Secret\n"
    "Technology: Armor\n"
    "Cost: 0\n"
    "MaxLevel: 3\n"
    "OnLevel: 1 link_pay_rand 50%\n"
    "Technology: Probe\n"
    "Link: Shields [40]\n"
    "OnLevel: 1-2 link_pay 0 50%\n"
    "Technology: Optics\n"
    "Cost: 2\n"
    "Technology: Capped\n"
    "StartLevel: 1\n"
    "MaxLevel: 1\n";

// Notes the levels it runs at.
class RecordLevel : public research::ILevelEvent {
 public:
  // Keeps a pointer to a vector that the test owns. The vector must therefore outlive every item
  // this event runs for.
  explicit RecordLevel(std::vector<double>* seen) : seen_(seen) {}
  void run(research::IWeb*, IWebItem*, double level) override { seen_->push_back(level); }

 private:
  std::vector<double>* seen_;
};

class ResearchItemsTest : public testing::Test {
 protected:
  void SetUp() override { loadTechnologies(kTechnologies); }
  // Empires are cleared first, as the existing comment notes. Game settings are cleared last so
  // that a test's setGameSetting calls do not carry into the next test.
  void TearDown() override {
    empires_.clear();  // before the descriptors their webs point at
    research::clearWebItemDescs();
    gameSettings.clear();
  }

  // Adds the technologies in `text` to those already loaded. Later tests rely on this to find
  // Cheap, Steep, Broken or Late next to kTechnologies. Binary mode keeps the "\n" line ends
  // exactly as written.
  void loadTechnologies(const char* text) {
    const std::filesystem::path file = folder_ / "techs.txt";
    std::ofstream(file, std::ios::binary) << text;
    research::loadResearchFields(file.string().c_str());
  }

  // The fixture owns the empire. Its web is not initialised here, for tests that build webs
  // themselves.
  empire* newEmpire() {
    empires_.emplace_back(new empire);
    return empires_.back().get();
  }
  // An empire with its web set up.
  empire* readyEmpire() {
    empire* emp = newEmpire();
    emp->researchWeb->initialise(emp);
    return emp;
  }
  // A reference dynamic_cast, so it throws std::bad_cast if the web is not a CWeb.
  static CWeb& webOf(empire* emp) { return dynamic_cast<CWeb&>(*emp->researchWeb); }
  static research::IWebItemDesc* desc(const wchar_t* id) { return research::getWebItemDesc(stringw(id)); }
  // getItem gives null for a descriptor with no item, and this dereferences the result, so pass
  // only loaded ids.
  static CWebItem& item(empire* emp, const wchar_t* id) {
    return dynamic_cast<CWebItem&>(*webOf(emp).getItem(desc(id)));
  }
  // Parses the text as a formula and evaluates it over the empire's spaces, which is where the web
  // publishes Techs.<id>.Level and NextLevel.
  static float evaluate(empire* emp, const wchar_t* text) {
    const formula program{stringw(text)};
    return evaluateFormula(&program, &emp->spaces);
  }
  static Bytes save(const research::IWeb& web) {
    auto writer = SaveStream::createInMemory();
    web.write(*writer);
    return writtenBody(*writer);
  }
  // Checks that the whole body was consumed. The caller owns the returned web.
  static research::IWeb* load(empire* emp, const Bytes& body) {
    const Bytes file = withHeader(body);
    auto reader = readerOver(file);
    research::IWeb* web = research::loadResearchWeb(emp, *reader);
    EXPECT_EQ(reader->remaining(), 0u);
    return web;
  }

  const std::filesystem::path folder_ = scratchDir();
  std::vector<std::unique_ptr<empire>> empires_;
};

TEST_F(ResearchItemsTest, PointsRaiseLevelsUntilTheMaximum) {
  std::vector<double> seen;
  // Optics starts at level 0 with a constant cost of 2. It gets events at levels 1, 2 and 3.
  for (double level : {1.0, 2.0, 3.0})
    desc(L"Optics")->addLevelEvent(level, new RecordLevel(&seen));
  empire* emp = readyEmpire();

  struct Case {
    const wchar_t* tech;
    float points;
    bool gained;
    float level, progress, cost;
  };
  // Optics with 5 points: 2 buys level 1, 2 more buy level 2, and 1 point stays as progress.
  // Capped is at its maximum, so its 7 points only add progress and the call returns false.
  const Case cases[] = {
      {L"Optics", 5, true, 2, 1, 2},   // constant cost 2
      {L"Lasers", 10, true, 4, 0, 5},  // cost Level + 1: 1 + 2 + 3 + 4
      {L"Capped", 7, false, 1, 7, 1},  // at the maximum: progress only
      {L"Armor", 0, true, 1, 0, 0},    // cost 0: one level per call
      {L"Armor", 0, true, 2, 0, 0},
      {L"Optics", 0.5f, false, 2, 1.5f, 2},
  };
  for (const Case& c : cases) {
    CWebItem& it = item(emp, c.tech);
    EXPECT_EQ(it.addPoints(c.points, emp), c.gained) << stringc(c.tech).c_str();
    float level, progress, cost, maxLevel;
    it.getLevels(level, progress, cost, maxLevel);
    EXPECT_EQ(level, c.level) << stringc(c.tech).c_str();
    EXPECT_EQ(progress, c.progress) << stringc(c.tech).c_str();
    EXPECT_EQ(cost, c.cost) << stringc(c.tech).c_str();
  }
  // Optics reached levels 1 and 2 only, so the level-3 event never ran. An event runs once, at the
  // level it names, when that level is gained.
  EXPECT_EQ(seen, (std::vector<double>{1.0, 2.0}));

  // The web's own addPoints shows what gained a level, and knows only its items.
  CWeb& web = webOf(emp);
  // Probe starts at level 0 and is not visible. It has no Cost line, so it takes the default cost
  // of 1 (Cracked shows this default later), which one point pays; the new level makes Probe
  // visible.
  EXPECT_FALSE(web.isTechVisible(desc(L"Probe")));
  EXPECT_TRUE(web.addPoints(desc(L"Probe"), 1, emp));
  EXPECT_TRUE(web.isTechVisible(desc(L"Probe")));
  // This descriptor is not in the registry, so the web has no item for it: addPoints returns false
  // and getItem returns null.
  research::CWebItemDesc stranger(L"Stranger");
  EXPECT_FALSE(web.addPoints(&stranger, 1, emp));
  EXPECT_EQ(web.getItem(&stranger), nullptr);
}

// However many points it gets, one call gains a bounded number of levels:
// a thousand, the rest of the points kept for the next; none beyond the
// level at which a float stops counting them one by one.
TEST_F(ResearchItemsTest, OneCallGainsABoundedNumberOfLevels) {
  // Cost 1, so each point buys one level. Five thousand points in one call test the per-call
  // bound.
  loadTechnologies("Technology: Cheap\nCost: 1\n");
  empire* emp = readyEmpire();
  CWebItem& cheap = item(emp, L"Cheap");
  struct Case {
    const char* what;
    float level, progress;  // before the call
    float points;
    bool gained;
    float levelAfter, progressAfter;
  };
  // The first call stops at 1,000 levels and keeps 4,000 points. The next call, with no new
  // points, spends 1,000 of them. At 2^24 = 16777216, adding 1 to a float gives back the same
  // value, so no level is gained and the 10 points stay as progress.
  const Case cases[] = {
      {"5,000 points", 0, 0, 5000, true, 1000, 4000},
      {"the points left, on the next call", 1000, 4000, 0, true, 2000, 3000},
      {"at 2^24", 16777216.0f, 0, 10, false, 16777216.0f, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Setting level and progress directly gives each case its starting state without replaying
    // earlier calls.
    cheap.level = c.level;
    cheap.progress = c.progress;
    EXPECT_EQ(cheap.addPoints(c.points, emp), c.gained);
    EXPECT_EQ(cheap.level, c.levelAfter);
    EXPECT_EQ(cheap.progress, c.progressAfter);
  }
}

// A mod's exponential cost grows past the floats: that technology's cost
// is then held at the largest float, which is never paid, with one line;
// a vast rate fills the progress up to the largest float, no further. The web saves and loads back as it was, whatever its numbers.
TEST_F(ResearchItemsTest, CostsAndPointsPastTheFloatsStayWithinThemAndLoadBack) {
  loadTechnologies("Technology: Steep\nCost: 2 ^ (Level * 2)\nMaxLevel: 1000\n");
  empire* emp = readyEmpire();
  CWebItem& steep = item(emp, L"Steep");
  CWeb& web = webOf(emp);
  web.setActiveTech(desc(L"Steep"));
  // Points are the rate times spendResearch's argument (see SpendingFollowsTheTarget), so 1e300 is
  // far beyond any float. Three calls show that the progress stays at the largest float and that
  // the overflow is logged only once.
  web.setResearchRate(1e300);
  LogCapture log;
  for (int step = 0; step < 3; ++step)
    web.spendResearch(1.0, emp);
  const std::string logged = log.take();
  constexpr float kMost = std::numeric_limits<float>::max();
  // 2^(2 * 64) is beyond the floats: level 64 is the last that was bought.
  EXPECT_EQ(steep.level, 64.0f);
  EXPECT_EQ(steep.cost, kMost);
  EXPECT_EQ(steep.progress, kMost);
  EXPECT_NE(logged.find("technology 'Steep'"), std::string::npos) << logged;
  // The first and last occurrences are the same position, so the name appears exactly once across
  // the three calls.
  EXPECT_EQ(logged.find("technology 'Steep'"), logged.rfind("technology 'Steep'")) << logged;

  // A rate or change that is not finite, or a change that would take the
  // rate past the doubles, changes nothing.
  web.setResearchRate(std::numeric_limits<double>::infinity());
  web.modResearchRate(std::numeric_limits<double>::quiet_NaN());
  // 1e300 plus the largest double overflows to infinity, so this change is refused too and the
  // rate stays 1e300.
  web.modResearchRate(std::numeric_limits<double>::max());
  EXPECT_EQ(web.getResearchRate(), 1e300);

  LogCapture saving;
  const Bytes saved = save(web);
  // Writing values of the largest float must not log anything.
  EXPECT_EQ(saving.take(), "");
  // A separate web is loaded over the same empire. The empire keeps its own web, and this one is
  // deleted at the end of the test.
  research::IWeb* loaded = load(emp, saved);
  ASSERT_NE(loaded, nullptr);
  float level, progress, cost, maxLevel;
  loaded->getItem(desc(L"Steep"))->getLevels(level, progress, cost, maxLevel);
  EXPECT_EQ(level, steep.level);
  EXPECT_EQ(progress, steep.progress);
  EXPECT_EQ(cost, kMost);
  EXPECT_EQ(loaded->getResearchRate(), web.getResearchRate());
  delete loaded;
}

// Formulas of a mod that give no finite number: each takes its default
// (level 0, the default maximum, a cost never paid) and a technology says
// so in one line, however many of its formulas failed.
TEST_F(ResearchItemsTest, FormulasThatAreNotFiniteTakeTheirDefaultsWithOneLineATechnology) {
  // Each 2^1000 is beyond the floats, and Cracked's maximum is that value negated. Broken has four
  // failing formulas and Cracked has one, yet each technology must log exactly one line.
  loadTechnologies(
      "Technology: Broken\n"
      "StartLevel: 2 ^ 1000\n"
      "MaxLevel: 2 ^ 1000\n"
      "Cost: 2 ^ 1000\n"
      "Link: Optics [2 ^ 1000]\n"
      "Technology: Cracked\n"
      "MaxLevel: 0 - 2 ^ 1000\n");
  LogCapture log;
  empire* emp = readyEmpire();
  const std::string logged = log.take();
  constexpr float kMost = std::numeric_limits<float>::max();
  const struct {
    const wchar_t* tech;
    float level, maxLevel, cost;
  } cases[] = {
      {L"Broken", 0.0f, 999999999.0f, kMost},
      {L"Cracked", 0.0f, 999999999.0f, 1.0f},
  };
  for (const auto& c : cases) {
    const std::string tech = stringc(c.tech).c_str();
    SCOPED_TRACE(tech);
    float level, progress, cost, maxLevel;
    item(emp, c.tech).getLevels(level, progress, cost, maxLevel);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(maxLevel, c.maxLevel);
    EXPECT_EQ(cost, c.cost);
    EXPECT_EQ(countOccurrences(logged, "technology '" + tech + "'"), 1u) << logged;
  }
  float paid, linkCost;
  // Link 0 is Broken's link to Optics, priced at 2^1000. It takes the largest float, so it can
  // never be paid.
  item(emp, L"Broken").getLinkLevels(0, paid, linkCost);
  EXPECT_EQ(linkCost, kMost);
}

TEST_F(ResearchItemsTest, LinksStayCompleteOncePaid) {
  // Without shuffling, links keep file order: Science's link 0 is Shields at 40 and link 1 is
  // Nowhere at 10.
  setGameSetting(L"RES_RANDOMIZE_LINKS", 0);
  empire* emp = readyEmpire();
  CWebItem& science = item(emp, L"Science");
  IWebItem* shields = webOf(emp).getItem(desc(L"Shields"));
  ASSERT_EQ(science.getLinkCount(), 2u);

  IWebItem* end = nullptr;
  // 39 of 40 does not complete the link. 1 more reaches 40 and names Shields as the end. A further
  // 5 still returns true, and paid goes past the cost to 45.
  EXPECT_FALSE(science.payLink(39, 0, end));
  EXPECT_TRUE(science.payLink(1, 0, end));
  EXPECT_EQ(end, shields);
  end = nullptr;
  EXPECT_TRUE(science.payLink(5, 0, end));
  EXPECT_EQ(end, shields);
  float paid = -1, cost = -1;
  science.getLinkLevels(0, paid, cost);
  EXPECT_EQ(paid, 45);
  EXPECT_EQ(cost, 40);

  // Index 2 equals the link count and is refused. getLinkLevels also does not write `paid` for it,
  // so `paid` keeps the 45 from link 0.
  EXPECT_FALSE(science.payLink(100, 2, end));  // index = link count
  science.getLinkLevels(2, paid, cost);        // untouched
  EXPECT_EQ(paid, 45);
  EXPECT_EQ(science.getLinkEnd(2), nullptr);
  EXPECT_EQ(science.getPossibleLinkEnd(2), nullptr);
  EXPECT_EQ(science.getPossibleLinkEnd(0), shields);
  EXPECT_EQ(science.getLinkEnd(1), nullptr);  // "Nowhere" is no technology
}

TEST_F(ResearchItemsTest, SpendingFollowsTheTarget) {
  setGameSetting(L"RES_RANDOMIZE_LINKS", 0);
  empire* emp = readyEmpire();
  CWeb& web = webOf(emp);
  web.setResearchRate(2.0);
  // With a rate but no active target, nothing is spent.
  EXPECT_FALSE(web.spendResearch(1.0, emp));  // no target

  web.setActiveTech(desc(L"Lasers"));
  // A zero or negative argument, or a zero rate, spends nothing even though there is a target.
  EXPECT_FALSE(web.spendResearch(0.0, emp));
  EXPECT_FALSE(web.spendResearch(-1.0, emp));
  web.setResearchRate(0.0);
  EXPECT_FALSE(web.spendResearch(1.0, emp));
  web.setResearchRate(2.0);
  EXPECT_TRUE(web.spendResearch(1.0, emp));  // 2 points: levels 1 (cost 1), not 2 (cost 2)
  EXPECT_EQ(item(emp, L"Lasers").level, 1);
  EXPECT_TRUE(web.isTechVisible(desc(L"Lasers")));

  // A completed link moves the target to its end, which loses "Link".
  web.setActiveTech(desc(L"Lasers"), 0);
  int link = 0;
  EXPECT_EQ(web.getActiveTech(link), web.getItem(desc(L"Lasers")));
  EXPECT_EQ(link, 0);
  EXPECT_TRUE(web.spendResearch(1.0, emp));
  EXPECT_EQ(web.getActiveTech(link), web.getItem(desc(L"Shields")));
  EXPECT_EQ(link, -1);
  // Shields lists "Link, Secret" as its locks, but a new web does not apply them; only applyLocks
  // does, as LevelEventsUnlockAndPay shows.
  EXPECT_EQ(item(emp, L"Shields").getLockCount(), 0u);  // no locks were applied
  EXPECT_TRUE(web.isTechVisible(desc(L"Shields")));

  // A descriptor without an item changes nothing.
  research::CWebItemDesc stranger(L"Stranger");
  // Both forms are ignored for a descriptor with no item, and the target stays Shields.
  web.setActiveTech(&stranger);
  web.setActiveTech(&stranger, 1);
  EXPECT_EQ(web.getActiveTech(link), web.getItem(desc(L"Shields")));
}

TEST_F(ResearchItemsTest, ADeadLinkIsNewsOnlyWhenItCompletes) {
  setGameSetting(L"RES_RANDOMIZE_LINKS", 0);
  empire* emp = readyEmpire();
  CWeb& web = webOf(emp);
  // A rate of 10 pays the cost-10 link to Nowhere on the first call. After that there is no
  // candidate to move to, so the target stays on Science's link 1 and later calls report nothing
  // new.
  web.setResearchRate(10.0);
  CWebItem& science = item(emp, L"Science");
  // No other item is above level 0 and below its maximum.
  science.maxLevel = 1;
  web.setActiveTech(desc(L"Science"), 1);  // "Nowhere", cost 10
  int found = 0;
  for (int frame = 0; frame < 100; ++frame)
    found += web.spendResearch(1.0, emp) ? 1 : 0;
  EXPECT_EQ(found, 1);
  int link = 0;
  EXPECT_EQ(web.getActiveTech(link), &science);
  EXPECT_EQ(link, 1);

  // With a technology left to research, completing the dead link moves on.
  science.links[1].paid = 0;
  item(emp, L"Lasers").level = 1;
  EXPECT_TRUE(web.spendResearch(1.0, emp));
  EXPECT_EQ(web.getActiveTech(link), web.getItem(desc(L"Lasers")));
  EXPECT_EQ(link, -1);
}

TEST_F(ResearchItemsTest, ANewTargetIsDrawnAmongTechnologiesLeftToResearch) {
  empire* emp = readyEmpire();
  CWeb& web = webOf(emp);
  struct Setting {
    const wchar_t* tech;
    float level, maxLevel;
  };
  // Science is finished and active; Capped is at its maximum; Lasers and
  // Armor are left; the rest are at level 0.
  for (const Setting& s : {Setting{L"Science", 4, 4}, Setting{L"Capped", 1, 1}, Setting{L"Lasers", 2, 6},
                           Setting{L"Armor", 1, 3}}) {
    item(emp, s.tech).level = s.level;
    item(emp, s.tech).maxLevel = s.maxLevel;
  }
  std::map<IWebItem*, int> drawn;
  for (int draw = 0; draw < 1000; ++draw) {
    web.setActiveTech(desc(L"Science"), 1);
    web.chooseNewActive();
    int link = 0;
    ++drawn[web.getActiveTech(link)];
    EXPECT_EQ(link, -1);
  }
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_GT(drawn[web.getItem(desc(L"Lasers"))], 0);
  EXPECT_GT(drawn[web.getItem(desc(L"Armor"))], 0);

  // Without a candidate the finished item stays the target.
  item(emp, L"Lasers").level = 0;
  item(emp, L"Armor").level = 3;
  web.setActiveTech(desc(L"Science"));
  web.setResearchRate(1.0);
  EXPECT_FALSE(web.spendResearch(1.0, emp));
  web.chooseNewActive();
  int link = 0;
  EXPECT_EQ(web.getActiveTech(link), web.getItem(desc(L"Science")));
}

TEST_F(ResearchItemsTest, LevelsArePublishedToEachEmpiresFormulas) {
  empire* emp = readyEmpire();
  empire* other = readyEmpire();
  // 10 points bring Lasers to level 4 with NextLevel 5, so 4 × 10 + 5 = 45. The other empire sees
  // level 0 and NextLevel 1, so 0 + 1 = 1.
  EXPECT_TRUE(item(emp, L"Lasers").addPoints(10, emp));
  EXPECT_EQ(evaluate(emp, L"Techs.Lasers.Level * 10 + Techs.Lasers.NextLevel"), 45.0f);
  EXPECT_EQ(evaluate(other, L"Techs.Lasers.Level * 10 + Techs.Lasers.NextLevel"), 1.0f);
  EXPECT_EQ(evaluate(emp, L"Techs.Science.Level"), 1.0f);

  // A web's values go with it.
  delete emp->researchWeb;
  emp->researchWeb = nullptr;
  EXPECT_EQ(emp->techVars.findSpace(L"Lasers"), nullptr);
  EXPECT_EQ(other->techVars.spaces().size(), research::getWebItemDescCount());
}

// Loads the game's shipped technology files rather than the fixture's. Science must have exactly
// one link ending at Beams, and that link must cost 50.
TEST(ResearchShippedTest, TheBeamsLinkCostsWhatEngineeringMakesIt) {
  for (const char* file : {"military.txt", "sciences.txt"})
    research::loadResearchFields((std::string(CORVANE_SOURCE_DIR "/data/Game Data/Technologies/") + file).c_str());
  {
    // The scoped empire and its web are destroyed before the descriptors they point at are
    // cleared.
    empire emp;
    emp.researchWeb->initialise(&emp);
    auto& web = dynamic_cast<CWeb&>(*emp.researchWeb);
    IWebItem* science = web.getItem(research::getWebItemDesc(stringw(L"Science")));
    IWebItem* beams = web.getItem(research::getWebItemDesc(stringw(L"Beams")));
    int found = 0;
    for (irr::u32 i = 0; i < science->getLinkCount(); ++i) {
      if (science->getLinkEnd(i) == beams) {
        EXPECT_EQ(science->getLink(i).cost, 50.0f);
        ++found;
      }
    }
    EXPECT_EQ(found, 1);
  }
  research::clearWebItemDescs();
  gameSettings.clear();
}

TEST_F(ResearchItemsTest, LinkSettingsShapeANewWeb) {
  {
    empire* emp = readyEmpire();  // no settings
    const CWeb& web = webOf(emp);
    // With no settings, exactly the items above level 0 are visible: Science and Capped. Science
    // keeps its link to Nowhere.
    for (irr::u32 i = 0; i < web.items.size(); ++i)  // Science and Capped start at level 1
      EXPECT_EQ(web.visible.count(web.items[i]) != 0, dynamic_cast<CWebItem&>(*web.items[i]).level > 0) << i;
    EXPECT_EQ(web.getVisibleCount(), 2u);
    EXPECT_EQ(item(emp, L"Science").getLinkCount(), 2u);
  }
  // Showing all technologies makes every item visible, and forbidding dead ends drops Science's
  // link to Nowhere. Without shuffling, Lasers' link costs come out 1, 2, 3, in file order.
  setGameSetting(L"RES_SHOW_ALL_TECHS", 1);
  setGameSetting(L"RES_NO_DEAD_ENDS", 1);
  setGameSetting(L"RES_RANDOMIZE_LINKS", 0);
  {
    empire* emp = readyEmpire();
    EXPECT_EQ(webOf(emp).getVisibleCount(), webOf(emp).items.size());
    CWebItem& science = item(emp, L"Science");
    ASSERT_EQ(science.getLinkCount(), 1u);
    EXPECT_EQ(science.getLinkEnd(0), webOf(emp).getItem(desc(L"Shields")));
    CWebItem& lasers = item(emp, L"Lasers");
    ASSERT_EQ(lasers.getLinkCount(), 3u);
    for (irr::u32 i = 0; i < 3; ++i)
      EXPECT_EQ(lasers.getLink(i).cost, float(i + 1));  // file order
  }

  // Shuffled by default: over fresh webs the three links come in several orders.
  gameSettings.clear();
  empire* emp = newEmpire();
  std::set<std::vector<float>> orders;
  // Each fresh web is initialised directly over one empire. Three links allow six orders, and
  // seeing at least two of them over 200 webs shows that links are shuffled by default.
  for (int web = 0; web < 200; ++web) {
    CWeb fresh;
    fresh.initialise(emp);
    const IWebItem* lasers = fresh.getItem(desc(L"Lasers"));
    std::vector<float> order;
    for (irr::u32 i = 0; i < lasers->getLinkCount(); ++i)
      order.push_back(lasers->getLink(i).cost);
    orders.insert(order);
  }
  EXPECT_GT(orders.size(), 1u);
}

TEST_F(ResearchItemsTest, LevelEventsUnlockAndPay) {
  setGameSetting(L"RES_RANDOMIZE_LINKS", 0);
  struct Case {
    bool locks;
    bool visibleAt2;
  };
  // Without locks, Science's level-2 "Shields:Link" event already shows Shields. With both locks
  // applied, that event removes one lock and Shields stays hidden. The level-3 "Shields" event
  // then shows it while leaving the remaining lock in place.
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    empire* emp = readyEmpire();
    CWeb& web = webOf(emp);
    CWebItem& shields = item(emp, L"Shields");
    if (c.locks)
      desc(L"Shields")->applyLocks(&shields);
    EXPECT_EQ(shields.getLockCount(), c.locks ? 2u : 0u);
    CWebItem& science = item(emp, L"Science");
    // Science starts at level 1 with a cost of 2, so 2 points buy exactly one level per call.
    EXPECT_TRUE(science.addPoints(2, emp));  // level 2: "Shields:Link"
    EXPECT_EQ(shields.getLockCount(), c.locks ? 1u : 0u);
    EXPECT_EQ(web.isTechVisible(desc(L"Shields")), c.visibleAt2);
    EXPECT_TRUE(science.addPoints(2, emp));  // level 3: "Shields"
    EXPECT_TRUE(web.isTechVisible(desc(L"Shields")));
    EXPECT_EQ(shields.getLockCount(), c.locks ? 1u : 0u);
  }

  // "1-2 link_pay 0 50%" on a link of cost 40.
  empire* emp = readyEmpire();
  CWeb& web = webOf(emp);
  CWebItem& probe = item(emp, L"Probe");
  // Probe costs 1 per level. At each of levels 1 and 2, the event pays 50% of the cost-40 link
  // into link 0: 20 after the first level and 40 after the second, which completes the link and
  // shows Shields.
  EXPECT_TRUE(probe.addPoints(1, emp));
  EXPECT_EQ(probe.getLink(0).paid, 20.0f);
  EXPECT_FALSE(web.isTechVisible(desc(L"Shields")));
  EXPECT_TRUE(probe.addPoints(1, emp));
  EXPECT_EQ(probe.getLink(0).paid, 40.0f);
  EXPECT_TRUE(web.isTechVisible(desc(L"Shields")));

  // "link_pay_rand" on an item without links does nothing.
  const irr::u32 visible = web.getVisibleCount();
  // Armor's cost of 0 gains level 1 without points. Its link_pay_rand event finds no link, so no
  // item becomes visible.
  EXPECT_TRUE(item(emp, L"Armor").addPoints(0, emp));
  EXPECT_EQ(web.getVisibleCount(), visible);
}

// Runs outside the fixture: it loads one technology, compares the bytes written, and clears the
// registry itself. The scoped empire is gone before that clear.
TEST(ResearchSaveTest, AOneItemWebWritesItsRecord) {
  const std::filesystem::path file = scratchDir() / "techs.txt";
  std::ofstream(file, std::ios::binary) << "Technology: Beams\nStartLevel: 1\nCost: 20\n";
  research::loadResearchFields(file.string().c_str());
  {
    empire emp;
    emp.researchWeb->initialise(&emp);
    emp.researchWeb->setResearchRate(0.5);
    auto writer = SaveStream::createInMemory();
    emp.researchWeb->write(*writer);
    EXPECT_EQ(hexText(writtenBody(*writer)),
              hex("00 00 00 00 00 00 E0 3F 01 00 05 00 00 42 65 61 6D 73 00 00 80 3F 00 00 A0 41 00 00 00 00 "
                  "28 6B 6E 4E 00 01 FF"));
  }
  research::clearWebItemDescs();
}

TEST_F(ResearchItemsTest, WebsLoadAsTheyWereSaved) {
  std::vector<Bytes> saved;
  // Each of the three webs differs in rate, Lasers points (3, 7 or 11), payment (0, 10 or 20 on
  // link 0 or 1) and target link (e). A round trip that mixed up any field would show up as
  // different bytes.
  for (int e = 0; e < 3; ++e) {
    empire* emp = readyEmpire();
    CWeb& web = webOf(emp);
    web.setResearchRate(1.5 + e);
    web.addPoints(desc(L"Lasers"), float(3 + e * 4), emp);
    IWebItem* end = nullptr;
    item(emp, L"Science").payLink(float(10 * e), e % 2, end);
    web.markAsVisible(web.getItem(desc(L"Capped")));
    web.setActiveTech(desc(L"Lasers"), static_cast<uint16_t>(e));
    saved.push_back(save(web));
  }
  // empires_ holds the empires in creation order, so empires_[e] is the empire saved[e] came from.
  // Saving the loaded web again must reproduce the same bytes, and the formula value must survive
  // deleting the old web.
  for (int e = 0; e < 3; ++e) {
    empire* emp = empires_[e].get();
    const float before = evaluate(emp, L"Techs.Lasers.Level");
    research::IWeb* loaded = load(emp, saved[e]);
    delete emp->researchWeb;  // the loaded web's values stay bound
    emp->researchWeb = loaded;
    EXPECT_EQ(save(*loaded), saved[e]) << e;
    EXPECT_EQ(evaluate(emp, L"Techs.Lasers.Level"), before) << e;
    // The link starts at -1 and is expected to become e, so a loader that dropped the target link
    // would fail for e = 1 and e = 2.
    int link = -1;
    EXPECT_EQ(loaded->getActiveTech(link), webOf(emp).getItem(desc(L"Lasers")));
    EXPECT_EQ(link, e);
  }
}

TEST_F(ResearchItemsTest, BadRecordsAreRefused) {
  empire* emp = readyEmpire();
  // A link target makes the record include the target field, so the prefixes also cut through it.
  // "Nowhere" is not a technology even with the registry loaded, so it is refused by name.
  webOf(emp).setActiveTech(desc(L"Probe"), 0);
  const Bytes whole = save(*emp->researchWeb);
  for (size_t length = 0; length < whole.size(); ++length)
    EXPECT_EQ(loadError(Bytes(whole.begin(), whole.begin() + length)), kSaveErrorEOF) << length;
  EXPECT_EQ(loadError(hexBytes("00 00 00 00 00 00 F0 3F  01 00  07 00 00 4E 6F 77 68 65 72 65")),
            research::kSaveErrorMissingTechnology);
}

TEST_F(ResearchItemsTest, TechnologiesAddedAfterASaveStartAsInANewGame) {
  setGameSetting(L"RES_RANDOMIZE_LINKS", 0);
  empire* emp = readyEmpire();
  // The record is saved before Late exists. Loading it must create Late as a new game would: start
  // level 2, maximum 5, cost 2 × 3 = 6, visible because its level is above 0, and a link to
  // Science costing 5.
  const Bytes saved = save(*emp->researchWeb);
  loadTechnologies("Technology: Late\nStartLevel: 2\nMaxLevel: 5\nCost: Level * 3\nLink: Science [5]\n");

  std::unique_ptr<research::IWeb> loaded(load(emp, saved));
  auto& web = dynamic_cast<CWeb&>(*loaded);
  auto& late = dynamic_cast<CWebItem&>(*web.getItem(desc(L"Late")));
  EXPECT_EQ(late.level, 2);
  EXPECT_EQ(late.maxLevel, 5);
  EXPECT_EQ(late.cost, 6);
  EXPECT_TRUE(web.isTechVisible(desc(L"Late")));
  ASSERT_EQ(late.getLinkCount(), 1u);
  EXPECT_EQ(late.getLinkEnd(0), web.getItem(desc(L"Science")));
  EXPECT_EQ(late.getLink(0).cost, 5);
  // NextLevel is one above Level, so 2 + 3 = 5.
  EXPECT_EQ(evaluate(emp, L"Techs.Late.Level + Techs.Late.NextLevel"), 5.0f);
}

}  // namespace

}  // namespace research_web_test
