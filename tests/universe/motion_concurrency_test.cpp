// Objects read by one galaxy worker while another one changes them: the
// motion of an object ticked in one star system as a pursuer in another
// system sees it, the state list of a ship still being built as a script
// looks a state up, and the owner of a target that its own system's worker
// changes as an attacker elsewhere checks it. Each thread holds its own
// system as a worker does, except one reader that holds none (the empires'
// step on the main thread). Run under the tsan preset these also show any
// unguarded access; the checks below catch what a torn read gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/threads.h"
#include "movement_fixture.h"
#include "universe/movement/mobile_mover.h"
#include "universe/movement/orbit_movers.h"
#include "universe/objects/object_states.h"
#include "universe/objects/system_locks.h"
#include "universe/orders/combat_orders.h"
#include "universe/orders/movement_orders.h"

namespace motion_concurrency_test {

namespace {

using movementtest::MadeObjectsTest;

// The circler's path: a flat circle about kCentre in its system, of which
// each tick goes about 0.37 of a turn, so that any two publications differ
// widely.
const vector3df kCentre(40.0f, 0.0f, -25.0f);
constexpr float kRadius = 50.0f;
constexpr float kShareOfTurnPerTick = 0.37f;
// Float rounding of a place on the circle is far below this; the mix of two
// places is far above it.
constexpr float kOnCircle = 0.01f;
constexpr int kReads = 20000;
constexpr int kChaserTicks = 3000;

// Runs `work` on a thread of its own that holds `system` throughout, as a
// galaxy worker holds the system it ticks (a system nobody else takes).
std::thread holding(solarSystem* system, std::function<void()> work) {
  return std::thread([system, work = std::move(work)] {
    initThreadLocals();
    lockSolarSystem(system);
    work();
    unlockSolarSystem(system);
    freeThreadLocals();
  });
}

float offCircle(const vector3df& place) {
  const vector3df offset = place - kCentre;
  return std::fabs(offset.getLength() - kRadius) + std::fabs(offset.Y);
}

class MotionConcurrencyTest : public MadeObjectsTest {
 protected:
  TestObject* makeObject(solarSystem* system, MoveHandler* mover, empire* owner) {
    auto* object = new TestObject(owner);
    object->mover = mover;
    object->setContainer(system);
    made_.push_back(object);
    return object;
  }

  // An object circling kCentre in `system`, and the tick that takes it a
  // share of a turn further.
  TestObject* makeCircler(solarSystem* system, float& tickSeconds) {
    auto* orbit = new OrbitMover();
    orbit->setOrbit(kRadius, 1.0f, 10.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    orbit->centre = kCentre;
    tickSeconds = orbit->period * kShareOfTurnPerTick;
    return makeObject(system, orbit, red);
  }
};

TEST_F(MotionConcurrencyTest, APursuerInAnotherSystemSeesOnlyWholePublishedMotions) {
  solarSystem* home = makeSystem();
  solarSystem* away = makeSystem(vector3df(500.0f, 0.0f, 0.0f));
  solarSystem* elsewhere = makeSystem(vector3df(0.0f, 0.0f, 700.0f));
  float dt = 0.0f;
  TestObject* circler = makeCircler(home, dt);
  auto* chase = new MobileMover();
  chase->thrust = 3.0f;
  TestObject* chaser = makeObject(away, chase, blue);
  chase->setTargetObject(circler);

  std::atomic<int> ticks{0};
  std::atomic<int> readersLeft{3};
  // The circler's worker takes its system for each pass, as a worker does.
  std::thread worker([&] {
    initThreadLocals();
    while (readersLeft.load() > 0) {
      lockSolarSystem(home);
      circler->tick(dt);
      unlockSolarSystem(home);
      ticks.fetch_add(1);
    }
    freeThreadLocals();
  });
  auto waitForFirstTick = [&] {
    while (ticks.load() == 0)
      std::this_thread::yield();
  };

  // A reader checks every motion it is handed: on the circle, and the
  // place one tick back (position less velocity times the tick) on it too,
  // which holds only when position and velocity come from one tick.
  int torn = 0;
  int wrongContainer = 0;
  float worst = 0.0f;
  std::thread reader = holding(elsewhere, [&] {
    waitForFirstTick();
    for (int i = 0; i < kReads; ++i) {
      const MotionSnapshot seen = circler->sharedMotion();
      if (seen.container != home)
        ++wrongContainer;
      const float off = std::max(offCircle(seen.position), offCircle(seen.position - seen.velocity * dt));
      worst = std::max(worst, off);
      if (off > kOnCircle)
        ++torn;
    }
    readersLeft.fetch_sub(1);
  });

  // A thread that holds no system at all, as the empires' step on the
  // main thread reads its ships' places for its scripts.
  int tornLoose = 0;
  std::thread loose([&] {
    initThreadLocals();
    waitForFirstTick();
    for (int i = 0; i < kReads; ++i) {
      const MotionSnapshot seen = circler->sharedMotion();
      if (std::max(offCircle(seen.position), offCircle(seen.position - seen.velocity * dt)) > kOnCircle)
        ++tornLoose;
      if (offCircle(circler->sharedPosition()) > kOnCircle)
        ++tornLoose;
    }
    readersLeft.fetch_sub(1);
    freeThreadLocals();
  });

  // The pursuer's own steps: the mover's tick and a goto order that
  // measures the gap, both reading the circler as they do in play.
  int lostChaser = 0;
  std::thread pursuer = holding(away, [&] {
    waitForFirstTick();
    for (int i = 0; i < kChaserTicks; ++i) {
      goto_order order(circler, true, 1.0f);
      order.execute(*chaser);
      chaser->tick(1.0f / 16.0f);
      const vector3df place = chaser->position;
      if (!std::isfinite(place.X) || !std::isfinite(place.Y) || !std::isfinite(place.Z))
        ++lostChaser;
    }
    readersLeft.fetch_sub(1);
  });
  reader.join();
  loose.join();
  pursuer.join();
  worker.join();

  EXPECT_GT(ticks.load(), 1);
  EXPECT_TRUE(circler->motionWatched.load());
  EXPECT_FALSE(chaser->motionWatched.load());  // read by nobody elsewhere
  EXPECT_EQ(torn, 0) << "worst distance from the circle " << worst;
  EXPECT_EQ(tornLoose, 0);
  EXPECT_EQ(wrongContainer, 0);
  EXPECT_EQ(lostChaser, 0);
}

TEST_F(MotionConcurrencyTest, AReaderInAnotherSystemSeesWhereEachTickLeftTheObject) {
  // The circler's worker and a reader in another system take turns: once
  // the reader has looked, every tick's motion reaches it, not only the
  // motion of its first look.
  solarSystem* home = makeSystem();
  solarSystem* elsewhere = makeSystem(vector3df(0.0f, 0.0f, 700.0f));
  float dt = 0.0f;
  TestObject* circler = makeCircler(home, dt);
  constexpr int kTicks = 5;
  vector3df previous;
  for (int tick = 0; tick <= kTicks; ++tick) {
    SCOPED_TRACE("after " + std::to_string(tick) + " ticks");
    MotionSnapshot left;
    std::thread worker = holding(home, [&] {
      if (tick > 0)
        circler->tick(dt);
      left = {circler->container.load(), circler->position, circler->velocity, circler->acceleration,
              circler->rotation};
    });
    worker.join();
    if (tick > 0) {
      ASSERT_GT(left.position.getDistanceFrom(previous), 1.0f) << "the tick moved it";
    }
    previous = left.position;
    MotionSnapshot seen;
    std::thread reader = holding(elsewhere, [&] { seen = circler->sharedMotion(); });
    reader.join();
    EXPECT_EQ(seen.container, home);
    EXPECT_EQ(seen.position.getDistanceFrom(left.position), 0.0f) << "distance from where the tick left it";
    EXPECT_EQ(seen.velocity.getDistanceFrom(left.velocity), 0.0f) << "off its velocity";
  }
  EXPECT_TRUE(circler->motionWatched.load());
}

TEST_F(MotionConcurrencyTest, AMoveToAnotherSystemIsSeenWithItsNewContainer) {
  // An object moved from one system to another: a reader elsewhere sees its
  // place in the old system with the old one, in the new with the new one,
  // never the new system's position with the old container.
  solarSystem* left = makeSystem(vector3df(-1000.0f, 0.0f, 0.0f));
  solarSystem* right = makeSystem(vector3df(1000.0f, 0.0f, 0.0f));
  solarSystem* observer = makeSystem(vector3df(0.0f, 0.0f, 3000.0f));
  TestObject* traveller = makeObject(left, nullptr, red);
  const vector3df absolute(-990.0f, 0.0f, 0.0f);
  traveller->position = absolute - left->position;
  traveller->publishMotion();

  constexpr int kMoves = 2000;
  std::atomic<bool> moving{true};
  std::thread mover([&] {
    initThreadLocals();
    for (int i = 0; i < kMoves; ++i) {
      solarSystem* to = i % 2 == 0 ? right : left;
      traveller->setContainer(to);
    }
    moving.store(false);
    freeThreadLocals();
  });
  int wrong = 0;
  std::thread reader = holding(observer, [&] {
    while (moving.load()) {
      const vector3df place = absolutePosition(traveller->sharedMotion());
      if (place.getDistanceFrom(absolute) > 0.01f)
        ++wrong;
    }
  });
  mover.join();
  reader.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(traveller->container.load(), left);
}

TEST_F(MotionConcurrencyTest, StatesLookedUpWhileAShipUnderConstructionAddsThem) {
  // A ship being built is in its owner's objects before its constructor has
  // added its states; until it joins a system no system lock guards it.
  constexpr int kRounds = 20;
  constexpr int kStates = 200;
  constexpr int kReaders = 3;
  std::vector<irr::core::stringw> names;
  for (int i = 0; i < kStates; ++i)
    names.push_back(irr::core::stringw(L"Stock ") + irr::core::stringw(i * 7919 % 1000));
  std::mt19937 random(128);

  for (int round = 0; round < kRounds; ++round) {
    std::shuffle(names.begin(), names.end(), random);
    auto* ship = new TestObject(red);
    std::atomic<int> added{0};
    std::atomic<int> faults{0};
    std::thread builder([&] {
      for (int i = 0; i < kStates; ++i) {
        getOrAddObjectState(ship, names[static_cast<size_t>(i)]);
        added.store(i + 1);
      }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
      readers.emplace_back([&, r] {
        std::mt19937 pick(static_cast<unsigned>(round * kReaders + r));
        for (int known = added.load(); known < kStates; known = added.load()) {
          if (known == 0)
            continue;
          const irr::core::stringw& name = names[pick() % static_cast<unsigned>(known)];
          const State* state = findObjectState(ship, name);
          if (state == nullptr || state->entryName() != name)
            faults.fetch_add(1);
          if (findObjectState(ship, L"Never added") != nullptr)
            faults.fetch_add(1);
        }
      });
    builder.join();
    for (std::thread& reader : readers)
      reader.join();
    EXPECT_EQ(faults.load(), 0) << "round " << round;
    ASSERT_EQ(ship->states.size(), static_cast<irr::u32>(kStates));
    for (irr::u32 i = 1; i < ship->states.size(); ++i)
      EXPECT_LT(compareNames(ship->states[i - 1]->entryName(), ship->states[i]->entryName()), 0);
    ship->destroyNow(true);
  }
}

TEST_F(MotionConcurrencyTest, AnAttackerSeesItsTargetsOwnerChangeAndTheTargetGo) {
  solarSystem* home = makeSystem();
  solarSystem* away = makeSystem(vector3df(500.0f, 0.0f, 0.0f));
  auto* target = new TestObject(red);
  target->setContainer(home);
  target->grab();  // the test's own, past the destruction
  TestObject* attacker = makeObject(away, nullptr, blue);

  constexpr int kChanges = 4000;
  std::atomic<bool> gone{false};
  std::thread worker = holding(home, [&] {
    for (int i = 0; i < kChanges; ++i)
      target->setOwner(i % 2 == 0 ? blue : red);
    target->destroyNow(false);
    gone.store(true);
  });
  int strangers = 0;
  int ordersRun = 0;
  std::thread pursuer = holding(away, [&] {
    bool last = false;
    while (!last) {
      last = gone.load();
      attack_order order(target, false, true);
      const empire* seen = order.targetOwner;
      if (seen != red && seen != blue && !(seen == nullptr && !target->isValid()))
        ++strangers;
      order.execute(*attacker);
      ++ordersRun;
    }
  });
  worker.join();
  pursuer.join();

  EXPECT_EQ(strangers, 0);
  EXPECT_GT(ordersRun, 0);
  EXPECT_FALSE(target->isValid());
  EXPECT_EQ(target->getOwner(), nullptr);
  target->drop();
}

}  // namespace

}  // namespace motion_concurrency_test
