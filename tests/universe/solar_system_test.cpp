/*
 * These tests cover the solar-system lock helpers, visibility from presence stats, a system's tick
 * when its children leave or are destroyed, the hand-over of objects when a system is destroyed,
 * and the system pool. A thread becomes a system's worker when that system is its thread-local
 * current system and holds that system's lock at some depth. Taking a foreign system drops the
 * worker's own system to depth 0, and letting go of the last foreign one gives the own system back
 * at its saved depth, after which the thread-local lock frames are expected to be empty. Tests
 * that set singleThreaded or sessionEnding set them back before finishing.
 */
#include "universe/objects/solar_system.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "core/threads.h"
#include "universe/objects/object_pools.h"
#include "universe/objects/system_locks.h"
#include "universe_fixture.h"

namespace solar_system_test {

namespace {

using SolarSystemTest = UniverseTest;

// Makes the calling thread the worker of `own`, holding it at `depth`.
void becomeWorker(solarSystem* own, unsigned depth) {
  threadLocals().currentSystem = own;
  own->lock->reacquire(depth);
}

// Releases every level at once and clears the current system, so the next case or test starts with
// no worker.
void stopWorking(solarSystem* own) {
  own->lock->releaseAll();
  threadLocals().currentSystem = nullptr;
}

TEST_F(SolarSystemTest, LocksDoNothingForNoSystemOrOneThread) {
  // For a null system every helper does nothing, a try succeeds, and no system counts as held.
  EXPECT_TRUE(tryLockSolarSystem(nullptr));
  lockSolarSystem(nullptr);
  unlockSolarSystem(nullptr);
  EXPECT_EQ(heldSolarSystem(), nullptr);

  solarSystem* system = new solarSystem();
  singleThreaded = true;
  lockSolarSystem(system);
  EXPECT_TRUE(tryLockSolarSystem(system));
  // With singleThreaded set, lock, try and unlock all leave the depth at 0, so no lock is taken.
  EXPECT_EQ(system->lock->depth(), 0u);
  unlockSolarSystem(system);
  EXPECT_EQ(system->lock->depth(), 0u);
  // Reset before the destroy, so later tests run threaded again.
  singleThreaded = false;
  system->destroyNow(false);
}

TEST_F(SolarSystemTest, AForeignLockGivesTheOwnSystemBackAtItsDepth) {
  solarSystem* own = new solarSystem();
  solarSystem* foreign = new solarSystem();
  becomeWorker(own, 2);

  struct Step {
    void (*action)(solarSystem*);
    unsigned ownDepth;
    unsigned foreignDepth;
  };
  // Each row acts on the foreign system and gives both depths afterwards. Locking gives foreign 1
  // and own 0; a lock with the flag deepens foreign to 2; two unlocks bring it to 0 and give own
  // its 2 back; a successful try follows the same pattern.
  const Step steps[] = {
      {[](solarSystem* s) { lockSolarSystem(s); }, 0, 1},
      {[](solarSystem* s) { lockSolarSystem(s, true); }, 0, 2},
      {[](solarSystem* s) { unlockSolarSystem(s); }, 0, 1},
      {[](solarSystem* s) { unlockSolarSystem(s); }, 2, 0},
      {[](solarSystem* s) { EXPECT_TRUE(tryLockSolarSystem(s)); }, 0, 1},
      {[](solarSystem* s) { unlockSolarSystem(s); }, 2, 0},
  };
  for (const Step& step : steps) {
    step.action(foreign);
    EXPECT_EQ(own->lock->depth(), step.ownDepth);
    EXPECT_EQ(foreign->lock->depth(), step.foreignDepth);
  }
  // Re-entering the own system only deepens it.
  lockSolarSystem(own);
  EXPECT_EQ(own->lock->depth(), 3u);
  unlockSolarSystem(own);
  EXPECT_EQ(own->lock->depth(), 2u);

  // A lock taken while a foreign one is held releases that one too.
  solarSystem* third = new solarSystem();
  lockSolarSystem(foreign);
  lockSolarSystem(third);
  EXPECT_EQ(foreign->lock->depth(), 0u);
  EXPECT_EQ(third->lock->depth(), 1u);
  unlockSolarSystem(third);
  EXPECT_EQ(foreign->lock->depth(), 1u);
  unlockSolarSystem(foreign);
  EXPECT_EQ(own->lock->depth(), 2u);
  EXPECT_EQ(heldSolarSystem(), own);

  stopWorking(own);
  third->destroyNow(false);
  foreign->destroyNow(false);
  own->destroyNow(false);
}

// A worker holding its own system at depth 2 takes foreign systems and lets
// them (or its own, held back under them) go out of order: once the last
// foreign one goes, the own system is back at the depth it should have, and
// nothing else is held.
TEST_F(SolarSystemTest, LocksLetGoOutOfOrderGiveTheWorkerItsOwnDepthBack) {
  solarSystem* own = new solarSystem();
  solarSystem* first = new solarSystem();
  solarSystem* second = new solarSystem();
  enum Which { kOwn, kFirst, kSecond };
  struct Step {
    bool lock;
    Which system;
    unsigned depths[3];  // own, first, second afterwards
  };
  const struct {
    const char* label;
    std::vector<Step> steps;
  } cases[] = {
      {"the first foreign one let go before the second",
       {{true, kFirst, {0, 1, 0}},
        {true, kSecond, {0, 0, 1}},
        {false, kFirst, {0, 0, 1}},
        {false, kSecond, {2, 0, 0}}}},
      {"the first foreign one, taken twice, let go before the second",
       {{true, kFirst, {0, 1, 0}},
        {true, kFirst, {0, 2, 0}},
        {true, kSecond, {0, 0, 1}},
        {false, kFirst, {0, 0, 1}},
        {false, kFirst, {0, 0, 1}},
        {false, kSecond, {2, 0, 0}}}},
      {"the own system let go under a foreign one",
       {{true, kFirst, {0, 1, 0}}, {false, kOwn, {0, 1, 0}}, {false, kFirst, {1, 0, 0}}}},
      {"the own system let go under two foreign ones, the first let go next",
       {{true, kFirst, {0, 1, 0}},
        {true, kSecond, {0, 0, 1}},
        {false, kOwn, {0, 0, 1}},
        {false, kFirst, {0, 0, 1}},
        {false, kSecond, {1, 0, 0}}}},
  };
  // Indexed by Which, so kOwn, kFirst and kSecond match the order of the depths.
  solarSystem* const systems[] = {own, first, second};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts as a worker at depth 2 and ends with stopWorking, so the cases do not
    // affect one another.
    becomeWorker(own, 2);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.lock)
        lockSolarSystem(systems[step.system]);
      else
        unlockSolarSystem(systems[step.system]);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(systems[k]->lock->depth(), step.depths[k]) << "step " << i << ", system " << k;
    }
    EXPECT_EQ(heldSolarSystem(), own);
    EXPECT_TRUE(threadLocals().systemLockFrames.empty());
    stopWorking(own);
  }
  second->destroyNow(false);
  first->destroyNow(false);
  own->destroyNow(false);
}

TEST_F(SolarSystemTest, AFailedTryLeavesTheOwnSystemHeld) {
  solarSystem* own = new solarSystem();
  solarSystem* foreign = new solarSystem();
  std::promise<void> taken, done;
  // Another thread holds foreign's lock; taken makes sure it holds the lock before the try, and
  // done keeps it holding until the checks are over.
  std::thread holder([&] {
    foreign->lock->lock();
    taken.set_value();
    done.get_future().wait();
    foreign->lock->unlock();
  });
  taken.get_future().wait();

  becomeWorker(own, 2);
  EXPECT_FALSE(tryLockSolarSystem(foreign));
  // After the failed try, the own system is still held at its depth of 2.
  EXPECT_EQ(own->lock->depth(), 2u);
  EXPECT_EQ(heldSolarSystem(), own);
  stopWorking(own);

  done.set_value();
  holder.join();
  foreign->destroyNow(false);
  own->destroyNow(false);
}

TEST_F(SolarSystemTest, PresenceMakesTheSystemVisible) {
  solarSystem* system = new solarSystem();
  // Red's presence is 0.005 and blue's is 0.02; after the tick only blue sees the system, so the
  // visibility cut lies between those two values.
  statValue(getEmpireStats(*system->systemStats, red), L"prs") = 0.005f;
  statValue(getEmpireStats(*system->systemStats, blue), L"prs") = 0.02f;
  gameTime = 1.0;
  system->tick(1.0f);
  EXPECT_FALSE(system->isSystemVisibleTo(red));
  EXPECT_TRUE(system->isSystemVisibleTo(blue));
  EXPECT_FALSE(system->isSystemVisibleTo(nullptr));
  EXPECT_TRUE(system->isVisibleTo(red)) << "systems themselves are seen by all";

  TestObject* object = new TestObject(blue);
  object->setContainer(system);
  // An object inside the system is hidden from red, which cannot see the system, even though the
  // system object itself is visible to all.
  EXPECT_FALSE(object->isVisibleTo(red));
  EXPECT_TRUE(object->isVisibleTo(blue));
  object->destroyNow(false);
  system->destroyNow(false);
}

// Leaves its system during its own tick.
class Leaver : public TestObject {
 public:
  Leaver(empire* objectOwner, generic_object* destination)
      : TestObject(objectOwner), destination_(destination) {}
  void tick(float seconds) override {
    TestObject::tick(seconds);
    ++ticks;
    if (destination_ != nullptr) {
      // destination_ is cleared before the move, so the object leaves only once even if it ticks
      // again.
      generic_object* destination = destination_;
      destination_ = nullptr;
      setContainer(destination);
    }
  }
  int ticks = 0;

 private:
  generic_object* destination_;
};

TEST_F(SolarSystemTest, AChildLeavingDuringItsTickDoesNotSkipTheNext) {
  // Runs both threaded and single-threaded, because the system's children are walked in each mode.
  for (bool single : {false, true}) {
    singleThreaded = single;
    solarSystem* system = new solarSystem();
    solarSystem* elsewhere = new solarSystem();
    Leaver* first = new Leaver(red, nullptr);
    Leaver* leaving = new Leaver(red, elsewhere);
    Leaver* next = new Leaver(red, nullptr);
    for (Leaver* object : {first, leaving, next})
      object->setContainer(system);
    gameTime = gameTime + 1.0;
    system->lock->lock();
    system->tick(1.0f);
    system->lock->unlock();
    EXPECT_EQ(first->ticks, 1);
    EXPECT_EQ(leaving->ticks, 1);
    // The middle child moves out during its own tick; the one after it must still get exactly one
    // tick.
    EXPECT_EQ(next->ticks, 1) << (single ? "single-threaded" : "threaded");
    EXPECT_EQ(leaving->container.load(), elsewhere);
    for (Leaver* object : {first, leaving, next})
      object->destroyNow(false);
    elsewhere->destroyNow(false);
    system->destroyNow(false);
  }
  singleThreaded = false;
}

TEST_F(SolarSystemTest, AChildDestroyedInItsTickIsNotTouchedAfterwards) {
  for (bool single : {false, true}) {
    singleThreaded = single;
    solarSystem* system = new solarSystem();
    TestObject* doomed = new TestObject(red);
    TestObject* next = new TestObject(red);
    doomed->setContainer(system);
    next->setContainer(system);
    // Destroyed before the tick, which removes it from the children and lets go of its last
    // reference, leaving only next.
    doomed->destroy(false);
    gameTime = gameTime + 1.0;
    system->lock->lock();
    system->tick(1.0f);  // the doomed object's last reference goes here
    system->lock->unlock();
    ASSERT_EQ(system->children.size(), 1u);
    EXPECT_EQ(system->children[0].get(), next);
    next->destroyNow(false);
    system->destroyNow(false);
  }
  singleThreaded = false;
}

TEST_F(SolarSystemTest, DestroyedSystemHandsItsObjectsToItsContainer) {
  solarSystem* outer = new solarSystem();
  solarSystem* system = new solarSystem();
  system->setContainer(outer);
  TestObject* object = new TestObject(red);
  object->setContainer(system);
  system->destroyNow(false);
  // A destroyed system that has a container passes its objects up to that container.
  EXPECT_EQ(object->container.load(), outer);
  EXPECT_EQ(outer->children.size(), 1u);

  // During tear-down the objects are destroyed with it.
  sessionEnding = true;
  // The grab keeps the memory alive, so isValid can be asked after sessionEnding makes the outer
  // system destroy the object with it; the drop gives that reference back.
  object->grab();
  outer->destroyNow(false);
  EXPECT_FALSE(object->isValid());
  object->drop();
  sessionEnding = false;
}

TEST_F(SolarSystemTest, SystemsComeFromTheirPool) {
  ObjectPool& pool = systemPool();
  const unsigned blocksBefore = pool.blockCount();
  ASSERT_EQ(blocksBefore, 1u);
  std::vector<void*> systems;
  // One block holds kObjectPoolBlockElements systems, so one allocation more needs a second block.
  for (int i = 0; i < kObjectPoolBlockElements + 1; ++i)
    systems.push_back(pool.allocate(sizeof(solarSystem)));
  EXPECT_EQ(pool.blockCount(), 2u);
  for (void* memory : systems)
    pool.free(memory);
  // Once every allocation is freed, the pool is back to its single block.
  EXPECT_EQ(pool.blockCount(), 1u);

  // A larger class (the galaxy) goes to the heap, and back there.
  void* larger = pool.allocate(sizeof(solarSystem) + 64);
  pool.free(larger);
  EXPECT_EQ(pool.blockCount(), 1u);
  pool.free(nullptr);
}

}  // namespace

}  // namespace solar_system_test
