// Every number of a save is read through the field it fills, and a value
// no game writes there refuses the save with the field's own error. A
// played game's save (the test map's three computer empires after a few
// minutes, a ceasefire in force between two of them) is walked by kind of
// number and field by field: at a number the load read there, a copy of the
// save with that number changed (NaN, an infinity, 1e300, a negative where
// the game never writes one, one beyond what the game writes there) is
// refused with the field's error, and nothing of it is kept; an object's
// place, turn or speed is repaired instead, and loads as 0.1. Asked for with
// load_game while the game runs, such a save is refused by the check and
// the running game goes on. The save as written loads, and written again
// holds every number as it was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "ai_game.h"
#include "app/base/session_state.h"
#include "app/saved_game.h"
#include "core/post_load.h"
#include "core/random.h"
#include "design/build/constructible.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/treaty.h"
#include "empire/treaty_clause.h"
#include "saved_game_harness.h"
#include "support/log_capture.h"
#include "support/save_bytes.h"

namespace saved_game_fields_test {

namespace {

namespace fs = std::filesystem;
using saved_game_harness::LoadReport;
using saved_game_harness::reportOf;
using saved_game_harness::writeFileBytes;

const irr::core::stringc kTestMap = CORVANE_SOURCE_DIR "/tests/app/maps/three_empires";
constexpr uint32_t kSeed = 7;
// Long enough for ships to fly, fuel to burn, research to go on and build
// queues to be paid; a quarter second past whole seconds, so that the
// ships' slower clocks hold some time.
constexpr double kPlayedSeconds = 240.25;

// Where the load read one number through a field: the offset of its bytes
// in the save, their count and their form (for a number kept as text, the
// whole string).
using NumberForm = SaveStream::NumberForm;
struct Sighting {
  uint64_t at = 0;
  unsigned bytes = 0;
  NumberForm form = NumberForm::Float;
};

// One number a load read: its field, where it is, and its bytes there.
struct Number {
  const SaveField* field;
  Sighting where;
  Bytes bytes;
};

// One change of a number: what it stands for, and its value.
struct Variant {
  std::string what;
  double value;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

template <class T>
Bytes bytesOf(T value) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// A number as the text of a treaty option: digits, with '-' in front of a
// negative one (a text of 60 digits is beyond the floats).
Bytes textOf(double value) {
  std::string digits;
  if (std::isinf(value)) {
    digits = std::string(value < 0 ? "-" : "") + "1" + std::string(60, '9');
  } else {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    digits = buffer;
  }
  Bytes bytes{static_cast<uint8_t>(digits.size()), static_cast<uint8_t>(digits.size() >> 8), 0};
  bytes.insert(bytes.end(), digits.begin(), digits.end());
  return bytes;
}

// The save with the number at `where` replaced by `value`, in the form it
// has there.
Bytes withNumber(const Bytes& save, const Sighting& where, double value) {
  const Bytes replacement = where.form == NumberForm::Float    ? bytesOf(static_cast<float>(value))
                            : where.form == NumberForm::Double ? bytesOf(value)
                                                               : textOf(value);
  Bytes changed(save.begin(), save.begin() + static_cast<long>(where.at));
  changed.insert(changed.end(), replacement.begin(), replacement.end());
  changed.insert(changed.end(), save.begin() + static_cast<long>(where.at + where.bytes), save.end());
  return changed;
}

// The numbers that `field` does not hold, in the form of `where`: of NaN,
// the infinities, the largest numbers of the form and the numbers just
// beyond each bound the field has (for a field that holds no value below
// 0: -1), those outside it.
std::vector<Variant> variantsOutside(const SaveField& field, const Sighting& where) {
  const double largest = where.form == NumberForm::Double ? 1e300 : 3e38;
  std::vector<Variant> candidates;
  if (where.form != NumberForm::Text)  // no text reads as NaN
    candidates.push_back({"NaN", kNaN});
  candidates.push_back({"+inf", kInfinity});
  candidates.push_back({"-inf", -kInfinity});
  candidates.push_back({"+largest", largest});
  candidates.push_back({"-largest", -largest});
  if (std::isfinite(field.lowest))
    candidates.push_back({"below the lowest", field.lowest - std::max(1.0, std::fabs(field.lowest) * 0.5)});
  if (std::isfinite(field.highest))
    candidates.push_back({"above the highest", field.highest + std::max(1.0, std::fabs(field.highest) * 0.5)});
  std::vector<Variant> outside;
  for (const Variant& variant : candidates) {
    // As it is stored: a float (and a text, read as one) rounds the number.
    const double stored =
        where.form == NumberForm::Double ? variant.value : static_cast<double>(static_cast<float>(variant.value));
    if (!field.holds(stored))
      outside.push_back(variant);
  }
  return outside;
}

// Records the numbers that loads of `save` on this thread read, in the
// order read, for its lifetime.
class FieldRecorder {
 public:
  explicit FieldRecorder(const Bytes& save) {
    SaveStream::setFieldObserver([this, &save](const SaveField& field, uint64_t at, unsigned bytes, NumberForm form) {
      numbers_.push_back({&field, Sighting{at, bytes, form},
                          Bytes(save.begin() + static_cast<long>(at), save.begin() + static_cast<long>(at + bytes))});
    });
  }
  ~FieldRecorder() { SaveStream::setFieldObserver(nullptr); }
  FieldRecorder(const FieldRecorder&) = delete;
  FieldRecorder& operator=(const FieldRecorder&) = delete;

  const std::vector<Number>& numbers() const { return numbers_; }

 private:
  std::vector<Number> numbers_;
};

// The first number read whose field refuses with `error`, or null.
const Number* firstWithError(const std::vector<Number>& numbers, const char* error) {
  for (const Number& number : numbers)
    if (std::strcmp(number.field->error.message, error) == 0)
      return &number;
  return nullptr;
}

class SavedGameFieldsTest : public aigame::AIGameTest {
 protected:
  void SetUp() override {
    AIGameTest::SetUp();
    setGameSetting(L"AI_COUNT", 3.0f);
    seedProcessRandom(kSeed);
    reseedThreadRandom(kSeed);
  }

  void TearDown() override {
    endGame();
    AIGameTest::TearDown();
  }

  fs::path savesFolder() const { return fs::path(userFolders.saves.c_str()); }

  // The test map played for a while, with a ceasefire in force between the
  // first two computer empires (a treaty whose option is a number).
  void playGame() {
    newGame(kTestMap);
    const std::vector<empire*> ais = aiEmpires();
    ASSERT_GE(ais.size(), 2u);
    ASSERT_TRUE(play(kPlayedSeconds));
    stopThreads();
    ITreaty* treaty = createTreaty(ais[0], ais[1]);
    IClause* clause = createClause(L"ceasefire", false);
    ASSERT_NE(clause, nullptr);
    treaty->addClause(clause);
    clause->release();
    treaty->setState(TS_Accepted);
    for (empire* party : {ais[0], ais[1]}) {
      empire::AreaGuard guard;
      party->lockArea(guard, EA_Treaties, true);
      treaty->addRef();
      party->treaties.push_back(treaty);
    }
    treaty->release();
    // And a structure in a queue, paid in part, whatever the AI had queued.
    ASSERT_NO_FATAL_FAILURE(queueAStructure(ais[0]));
  }

  static void queueAStructure(empire* owner) {
    const irr::s32 mine = findSubSystemDefByName(L"Metal Mine");
    ASSERT_GE(mine, 0);
    const std::vector<objHabitation*> planets = aigame::GameWatch::planetsOf(owner);
    ASSERT_FALSE(planets.empty()) << "the empire holds no planet";
    auto* item = new StructureConstructible(subSystemDefRegistry[static_cast<irr::u32>(mine)].value, planets[0]);
    ASSERT_GT(item->costs.size(), 0u);
    item->costs[0].value.paid = item->costs[0].value.amount / 2;
    planets[0]->addConstructible(item);
  }

  static Bytes writeToMemory() {
    auto stream = SaveStream::createInMemory();
    writeSavedGame(*stream, L"a fixed date");
    return stream->memoryBytes();
  }

  // Takes the game down as a session's end does; the number of objects
  // that were left.
  size_t endGame() {
    stopThreads();
    clearPostObjectTreeSteps();
    destroySessionGalaxy();
    deleteAllEmpires();
    freeNewGamePlayerEmpire();
    const size_t left = registeredObjectCount();
    clearObjectRegistry();
    gameTime = 0.0;
    return left;
  }

  // Loads the save at `path` into a state without a game, and files its
  // treaties as its empires' first steps do; what the log says of it.
  LoadReport load(const fs::path& path) {
    endGame();
    LogCapture log;
    const bool loaded = loadSavedGame(path.c_str());
    LoadReport report = reportOf(log.take());
    EXPECT_EQ(loaded, report.errors.empty());
    if (loaded)
      for (empire* emp : empireList)
        runEmpireJobs(emp);
    return report;
  }

  // Plays a game, writes its save to `path` and loads it back: the save as
  // written, and every number it holds as read through its field.
  void playAndLoadTheSave(const fs::path& path, Bytes& good, std::vector<Number>& numbers) {
    ASSERT_NO_FATAL_FAILURE(playGame());
    good = writeToMemory();
    writeFileBytes(path, good);
    const FieldRecorder recorder(good);
    const LoadReport report = load(path);
    ASSERT_TRUE(report.errors.empty()) << report.errors[0];
    numbers = recorder.numbers();
  }
};

TEST_F(SavedGameFieldsTest, ANumberNoGameWritesIsRefusedWithTheErrorOfItsField) {
  // The save as written loads, every number it holds read through a field.
  // Written again (its common strings are those of the game loaded, which
  // may have made more), it holds every number as it was read, and it is
  // written byte for byte once loaded.
  const fs::path path = savesFolder() / "fields.qvs";
  Bytes good;
  std::vector<Number> numbers;
  ASSERT_NO_FATAL_FAILURE(playAndLoadTheSave(path, good, numbers));
  const Bytes again = writeToMemory();
  const fs::path againPath = savesFolder() / "again.qvs";
  writeFileBytes(againPath, again);
  {
    const FieldRecorder recorder(again);
    const LoadReport report = load(againPath);
    ASSERT_TRUE(report.errors.empty()) << report.errors[0];
    // Each number as it was read, but the presences that counting left
    // below -0.5, which load as 0.
    const std::vector<Number>& reread = recorder.numbers();
    ASSERT_EQ(reread.size(), numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (reread[i].field == numbers[i].field && reread[i].bytes == numbers[i].bytes)
        continue;
      float before = 0.0f;
      std::memcpy(&before, numbers[i].bytes.data(), std::min(sizeof before, numbers[i].bytes.size()));
      const bool presence = std::strcmp(numbers[i].field->error.message, "Invalid system statistics") == 0 &&
                            before < -0.5f && reread[i].bytes == bytesOf(0.0f);
      EXPECT_TRUE(presence) << "number " << i << " (" << numbers[i].field->error.message << ") written as "
                            << hexText(reread[i].bytes) << ", read as " << hexText(numbers[i].bytes);
    }
  }
  EXPECT_TRUE(writeToMemory() == again) << "the loaded game is written otherwise";

  const fs::path changedPath = savesFolder() / "changed.qvs";
  const auto expectRefused = [&](const Sighting& where, double value, const char* error) {
    writeFileBytes(changedPath, withNumber(good, where, value));
    const LoadReport report = load(changedPath);
    EXPECT_EQ(report.errors, std::vector<std::string>{error});
    EXPECT_EQ(galaxy, nullptr);
    EXPECT_EQ(queuedPostObjectTreeSteps(), 0u);
    EXPECT_EQ(endGame(), 0u) << "objects left after the tear-down";
  };

  // Each kind of number, at the first one the load read: what no game
  // writes there is refused with the error that names it.
  const struct {
    const char* kind;
    const char* error;
    std::vector<double> refused;
  } kinds[] = {
      {"the game time", "Invalid game time", {kNaN, kInfinity, 1e300, -1}},
      {"a game setting", "Invalid game setting", {kNaN, kInfinity}},
      {"a research rate", "Invalid research rate", {kNaN, kInfinity, -kInfinity}},
      {"a research level", "Invalid research level", {kNaN, -kInfinity}},
      {"research points", "Invalid research points", {kNaN, kInfinity}},
      {"an empire's statistics", "Invalid empire statistics", {kNaN, kInfinity}},
      {"a system's statistics", "Invalid system statistics", {kNaN, -kInfinity}},
      {"a treaty value", "Invalid treaty values", {kInfinity, -kInfinity}},
      {"a mass", "Invalid object mass", {kNaN, kInfinity, -1}},
      {"a resource, fuel among them", "Invalid resource state", {kNaN, kInfinity, -kInfinity}},
      {"hit points", "Invalid sub-system hit points", {kNaN, kInfinity, -1}},
      {"a sub-system's values", "Invalid sub-system data", {kNaN, kInfinity}},
      {"an effector's timer", "Invalid effector state", {kNaN, -kInfinity}},
      {"a ship's timer", "Invalid ship timer", {kNaN, -kInfinity, -1e30}},
      {"a ship's clock", "Invalid ship clock", {kNaN, -1, 100}},
      {"an engine", "Invalid mobile mover thrust", {kNaN, kInfinity}},
      {"a destination", "Invalid mobile mover destination", {kNaN, 1e9}},
      {"an orbit", "Invalid orbit values", {kNaN, kInfinity}},
      {"a population", "Invalid planet population", {kNaN, kInfinity, -1}},
      {"a planet's timer", "Invalid planet owner loss timer", {kNaN, kInfinity}},
      {"an order", "Invalid order values", {kNaN, kInfinity}},
      {"a build cost", "Invalid build queue cost", {kNaN, kInfinity, -1}},
      {"a design", "Invalid hull layout values", {kNaN, kInfinity}},
      {"an effector", "Invalid effector data", {kNaN, kInfinity}},
      {"a build rule", "Invalid build rule threshold", {kNaN, kInfinity}},
      {"the camera", "Bad camera record", {kNaN, kInfinity}},
  };
  for (const auto& kind : kinds) {
    const Number* first = firstWithError(numbers, kind.error);
    if (first == nullptr) {
      ADD_FAILURE() << "no " << kind.kind << " read from the save";
      continue;
    }
    for (const double value : kind.refused) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", value);
      SCOPED_TRACE(std::string(kind.kind) + " at " + std::to_string(first->where.at) + ": " + text);
      expectRefused(first->where, value, kind.error);
    }
  }

  // An object's place, turn or speed that no game writes is repaired: the
  // save loads with 0.1 in its place, and is written again as such.
  // The numbers of `damaged` as the game writes it again once loaded (none
  // when it does not load).
  const auto rewritten = [&](const Bytes& damaged) {
    writeFileBytes(changedPath, damaged);
    const LoadReport report = load(changedPath);
    EXPECT_EQ(report.errors, std::vector<std::string>{});
    if (!report.errors.empty())
      return std::vector<Number>{};
    const Bytes written = writeToMemory();
    writeFileBytes(againPath, written);
    const FieldRecorder recorder(written);
    EXPECT_TRUE(load(againPath).errors.empty());
    return recorder.numbers();
  };
  const auto expectRepaired = [&](size_t index, double value) {
    const std::vector<Number> reread = rewritten(withNumber(good, numbers[index].where, value));
    ASSERT_EQ(reread.size(), numbers.size());
    EXPECT_EQ(reread[index].bytes, bytesOf(0.1f));
  };
  const char* const kRepairedKinds[] = {"Invalid object position", "Invalid object rotation",
                                        "Invalid object velocity"};

  // Every field, at its first number, changed to each number it does not
  // hold: refused with its own error, or repaired where the record repairs.
  std::set<const SaveField*> walked;
  size_t refusals = 0;
  size_t repairs = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const Number& number = numbers[i];
    if (!walked.insert(number.field).second)
      continue;
    const bool repaired = std::any_of(std::begin(kRepairedKinds), std::end(kRepairedKinds), [&](const char* kind) {
      return std::strcmp(number.field->error.message, kind) == 0;
    });
    EXPECT_EQ(number.field->repairs(), repaired) << number.field->error.message;
    for (const Variant& variant : variantsOutside(*number.field, number.where)) {
      SCOPED_TRACE(std::string(number.field->error.message) + " at " + std::to_string(number.where.at) + ": " +
                   variant.what);
      if (repaired) {
        expectRepaired(i, variant.value);
        ++repairs;
      } else {
        expectRefused(number.where, variant.value, number.field->error.message);
        ++refusals;
      }
    }
  }
  EXPECT_GE(refusals + repairs + 4, 4 * walked.size()) << "few numbers changed";
  EXPECT_GE(repairs, 3 * std::size(kRepairedKinds)) << "a place, turn or speed was not changed";

  // One moving object's record with its place, turn and speed all damaged
  // at once (x NaN, y 3.4e38, a turn 3.4e38, a speed NaN): it loads, and
  // written again holds 0.1 in each of those places. Ships fly in the
  // galaxy's plane, so their y is 0 and left out of the packed group of
  // eight: it is put in, after x, with its bit of the group's mask set.
  {
    const auto is = [&](size_t k, const char* kind) {
      return std::strcmp(numbers[k].field->error.message, kind) == 0 && numbers[k].where.form == NumberForm::Float;
    };
    size_t x = 0;
    size_t turn = 0;
    size_t speed = 0;
    for (size_t k = 0; k + 2 < numbers.size() && speed == 0; ++k) {
      if (!is(k, "Invalid object position") || is(k + 1, "Invalid object position"))
        continue;
      turn = 0;
      for (size_t j = k + 1; j < numbers.size() && numbers[j].where.at < numbers[k].where.at + 32; ++j) {
        if (turn == 0 && is(j, "Invalid object rotation"))
          turn = j;
        if (turn != 0 && is(j, "Invalid object velocity")) {
          speed = j;
          break;
        }
      }
      x = k;
    }
    ASSERT_NE(speed, 0u) << "no record holds a place, a turn and a speed";
    const uint64_t mask = numbers[x].where.at - 1;
    ASSERT_EQ(good[mask] & 0x03, 0x01) << "x is not the first number of its group";
    Bytes damaged = withNumber(good, numbers[speed].where, kNaN);
    damaged = withNumber(damaged, numbers[turn].where, 3.4e38);
    damaged = withNumber(damaged, numbers[x].where, kNaN);
    damaged[mask] |= 0x02;
    const Bytes y = bytesOf(3.4e38f);
    damaged.insert(damaged.begin() + static_cast<long>(numbers[x].where.at + 4), y.begin(), y.end());
    // One number more: y, after x.
    const std::vector<Number> reread = rewritten(damaged);
    ASSERT_EQ(reread.size(), numbers.size() + 1);
    for (const size_t k : {x, x + 1, turn + 1, speed + 1})
      EXPECT_EQ(reread[k].bytes, bytesOf(0.1f)) << "number " << k << " (" << reread[k].field->error.message << ")";
    EXPECT_STREQ(reread[x + 1].field->error.message, "Invalid object position");
  }

  // Asked for with load_game while the game runs: the check refuses the
  // changed save, and nothing of the running game changes; the save as
  // written ends the game for its load.
  ASSERT_EQ(load(path).errors, std::vector<std::string>{});
  const struct {
    const char* what;
    const char* error;
    double value;
  } requests[] = {
      {"the save as written", nullptr, 0},
      {"a research rate of +inf", "Invalid research rate", kInfinity},
      {"a mass +inf", "Invalid object mass", kInfinity},
      {"a resource -inf", "Invalid resource state", -kInfinity},
      {"a treaty value +inf", "Invalid treaty values", kInfinity},
  };
  const saved_game_harness::ServerSaveCheck checkProgram;
  gameRunning = true;
  loadGameName = "";
  objGalaxy* const running = galaxy;
  const double runningTime = gameTime.load();
  const Bytes before = writeToMemory();
  for (const auto& request : requests) {
    SCOPED_TRACE(request.what);
    const Number* number = request.error != nullptr ? firstWithError(numbers, request.error) : nullptr;
    ASSERT_TRUE(request.error == nullptr || number != nullptr);
    writeFileBytes(changedPath, number != nullptr ? withNumber(good, number->where, request.value) : good);
    LogCapture log;
    requestLoadGame(L"changed.qvs");
    saved_game_harness::finishSaveCheck();
    const LoadReport report = reportOf(log.take());
    if (request.error == nullptr) {
      EXPECT_TRUE(report.errors.empty());
      EXPECT_FALSE(gameRunning.load()) << "a good save did not end the game for its load";
    } else {
      EXPECT_EQ(report.errors, std::vector<std::string>{request.error});
      EXPECT_TRUE(gameRunning.load()) << "the running game was ended";
      EXPECT_TRUE(loadGameName.empty());
      EXPECT_EQ(galaxy, running);
      EXPECT_EQ(gameTime.load(), runningTime);
      EXPECT_TRUE(writeToMemory() == before) << "the running game changed";
    }
    gameRunning = true;
    loadGameName = "";
  }
}

// Numbers a save holds that the loader takes, but from which the game would
// work out numbers no save keeps: an orbit's year position of 3e38 (2 pi
// times it is infinite), its spin of 3e38 (the body's turn becomes
// infinite), an infinite period (an orbit about no mass), and a moving
// ship's thrust of 1e30 (it flies out of the galaxy). Each is kept within
// its bounds as it is read; the game plays, and neither its save nor that of
// a game that loads it prints a "Saving:" line.
TEST_F(SavedGameFieldsTest, NumbersFromWhichTheGameWouldWorkOutWhatNoSaveKeepsAreKeptWithinIt) {
  Bytes good;
  std::vector<Number> numbers;
  ASSERT_NO_FATAL_FAILURE(playAndLoadTheSave(savesFolder() / "fields.qvs", good, numbers));

  // An orbit block's period is the one field that holds every float; its
  // spin and year position follow 8 and 12 bytes on. A mobile record's
  // thrust is the first of its two thrust fields, before its acceleration.
  Bytes changed = good;
  size_t orbits = 0;
  size_t thrusts = 0;
  for (size_t i = 0; i + 2 < numbers.size(); ++i) {
    const Number& n = numbers[i];
    if (std::strcmp(n.field->error.message, "Invalid orbit values") == 0 && std::isinf(n.field->lowest)) {
      Sighting where = n.where;
      double value = kInfinity;
      if (orbits % 3 == 0) {
        where.at += 12;
        value = 3e38;
      } else if (orbits % 3 == 1) {
        where.at += 8;
        value = 3e38;
      }
      changed = withNumber(changed, where, value);
      ++orbits;
    }
    if (std::strcmp(n.field->error.message, "Invalid mobile mover thrust") == 0 && n.field == numbers[i + 1].field &&
        numbers[i + 2].field != n.field) {
      changed = withNumber(changed, n.where, 1e30);
      ++thrusts;
    }
  }
  EXPECT_GE(orbits, 6u);
  EXPECT_GE(thrusts, 1u);
  const fs::path changedPath = savesFolder() / "drifting.qvs";
  writeFileBytes(changedPath, changed);

  for (int generation = 0; generation < 2; ++generation) {
    SCOPED_TRACE(generation == 0 ? "the changed save" : "the save of a game that loaded it");
    const LoadReport report = load(changedPath);
    ASSERT_TRUE(report.errors.empty()) << report.errors[0];
    ASSERT_TRUE(play(60.0));
    LogCapture log;
    const Bytes saved = writeToMemory();
    EXPECT_EQ(log.take().find("Saving:"), std::string::npos);
    writeFileBytes(changedPath, saved);
  }
}

}  // namespace

}  // namespace saved_game_fields_test
