/*
 * Tests the two orbit movers: OrbitMover circles a centre it holds, and OrbitOtherMover circles a
 * body it references until that body is lost. setOrbit derives amplitudes and a period from a
 * description, and orbitOffset turns an angle into an offset from the centre. tick advances
 * yearPosition and writes position, velocity, acceleration and rotation into the object, while the
 * getPredictedPosition, getDisplacement and getFacing methods forecast without advancing anything.
 * Records are read through readMoveHandler with fields that depend on the save version. An orbited
 * UID read from a record is resolved only when the queued post-object-tree steps run.
 */
#include "universe/movement/orbit_movers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/post_load.h"
#include "support/log_capture.h"
#include "support/save_bytes.h"
#include "universe_fixture.h"

namespace orbit_movers_test {

namespace {

// The float nearest pi/2, used as a pitch, yaw or angle that turns one axis onto another.
constexpr float kHalfPi = 1.5707964f;

// Checks each component on its own, so a failure names the axis that is off; the default 1e-4
// absorbs float trigonometry error.
void expectNear(const vector3df& actual, const vector3df& expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.X, expected.X, tolerance);
  EXPECT_NEAR(actual.Y, expected.Y, tolerance);
  EXPECT_NEAR(actual.Z, expected.Z, tolerance);
}

// True only when none of the three components is infinite or NaN.
bool isFinite(const vector3df& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }

class OrbitMoverTest : public UniverseTest {
 protected:
  // Queued steps are cleared before the base teardown, so a step that a record read queued in one
  // test is never counted or run in the next.
  void TearDown() override {
    clearPostObjectTreeSteps();
    UniverseTest::TearDown();
  }

  // What a mover's record reads back as from `body` at `version`.
  static MoveHandler* readRecord(const Bytes& body, int32_t version = SaveStream::kVersion) {
    // The body gets a save header at `version` so the reader sees that version's fields; tests
    // release the handler that comes back.
    const Bytes file = withHeader(body, version);
    auto stream = readerOver(file);
    return readMoveHandler(*stream);
  }

  // Returns only the record's bytes, without a header, so they can be compared with record() text
  // and fed back to readRecord.
  static Bytes written(MoveHandler& mover) {
    auto stream = SaveStream::createInMemory();
    mover.write(*stream);
    return writtenBody(*stream);
  }
};

// --- Geometry ----------------------------------------------------------------

TEST_F(OrbitMoverTest, SetOrbitShapesThePathFromTheDescription) {
  // A description passed to setOrbit, with the amplitudes and the period it should yield.
  struct Case {
    const char* name;
    float radius, mass, massRadius, pitch, eccentricity;
    float xAmplitude, yAmplitude, zAmplitude, period;
  };
  // m = |radius (e/2 + 1/2)| / massRadius, period = 4 m sqrt(m) / mass.
  const Case cases[] = {
      {"eccentricity below 1 is inverted", 10, 2, 15, 0, 0.5f, 20, 0, 10, 2},
      {"eccentricity above 1 is the ratio", 10, 2, 15, 0, 2.0f, 20, 0, 10, 2},
      {"circle", 10, 1, 10, 0, 1.0f, 10, 0, 10, 4},
      {"eccentricity 0 counts as 1", 10, 1, 10, 0, 0.0f, 10, 0, 10, 4},
      {"pitched upright", 10, 1, 10, kHalfPi, 1.0f, 0, 10, 10, 4},
      {"larger orbit", 40, 1, 10, 0, 1.0f, 40, 0, 40, 32},
  };
  // Worked: in the first case the eccentricity 0.5 is inverted to 2, so m = 10 x 1.5 / 15 = 1 and
  // the period is 4 x 1 x 1 / 2 = 2, with the x amplitude 10 x 2 = 20. The larger orbit has m = 40
  // / 10 = 4 and the period 4 x 4 x 2 = 32. A pitch of kHalfPi moves the x amplitude into y.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrbitMover orbit;
    // yearPosition 0.3, yaw 0.7 and spin 5 are the same in every case; each is stored as given,
    // and the yaw's sine and cosine are cached with it.
    orbit.setOrbit(c.radius, c.mass, c.massRadius, 0.3f, 0.7f, c.pitch, c.eccentricity, 5.0f);
    // Only x and y get a tolerance; z and the period must match to float precision.
    EXPECT_NEAR(orbit.xAmplitude, c.xAmplitude, 1e-5f);
    EXPECT_NEAR(orbit.yAmplitude, c.yAmplitude, 1e-5f);
    EXPECT_FLOAT_EQ(orbit.zAmplitude, c.zAmplitude);
    EXPECT_FLOAT_EQ(orbit.period, c.period);
    EXPECT_FLOAT_EQ(orbit.orbitRadius, c.radius);
    EXPECT_FLOAT_EQ(orbit.yearPosition, 0.3f);
    EXPECT_FLOAT_EQ(orbit.yaw, 0.7f);
    EXPECT_FLOAT_EQ(orbit.yawSin, std::sin(0.7f));
    EXPECT_FLOAT_EQ(orbit.yawCos, std::cos(0.7f));
    EXPECT_FLOAT_EQ(orbit.spinPerOrbit, 5.0f);
  }
}

// The yaw of 0.7 must not change the distance: every angle lies exactly `radius` from the centre,
// in the plane Y = 0.
TEST_F(OrbitMoverTest, EccentricityOneWithoutPitchIsAHorizontalCircle) {
  OrbitMover orbit;
  orbit.setOrbit(12, 1, 10, 0, 0.7f, 0, 1, 0);
  for (float theta : {0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 4.5f, 6.0f}) {
    SCOPED_TRACE(theta);
    const vector3df offset = orbit.orbitOffset(theta);
    EXPECT_NEAR(offset.getLength(), 12.0f, 1e-4f);
    // Exact zero rather than near, so any y amplitude left over would fail.
    EXPECT_EQ(offset.Y, 0.0f);
  }
}

TEST_F(OrbitMoverTest, YawOfExactlyZeroLeavesTheOffsetUnturned) {
  struct Case {
    float yaw, yawSin, yawCos, theta;
    vector3df expected;
  };
  // xAmplitude 3, yAmplitude 1, zAmplitude 2; sine and cosine are stale on
  // purpose: only a yaw other than 0 uses them.
  const Case cases[] = {
      {0.0f, 1.0f, 0.0f, 0.0f, {3, 0, 0}},
      {0.0f, 1.0f, 0.0f, kHalfPi, {0, 1, 2}},
      {kHalfPi, 1.0f, 0.0f, 0.0f, {0, 0, 3}},
      {kHalfPi, 1.0f, 0.0f, kHalfPi, {-2, 1, 0}},
  };
  // Worked: before yaw the offset is (x cos t, y sin t, z sin t), so t = pi/2 gives (0, 1, 2). A
  // yaw of pi/2 with sin 1 and cos 0 turns that into (x cos - z sin, y, x sin + z cos) = (-2, 1,
  // 0). At yaw 0 the same stale sine and cosine must be ignored.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " theta " << c.theta);
    OrbitMover orbit;
    orbit.xAmplitude = 3;
    orbit.yAmplitude = 1;
    orbit.zAmplitude = 2;
    orbit.yaw = c.yaw;
    orbit.yawSin = c.yawSin;
    orbit.yawCos = c.yawCos;
    expectNear(orbit.orbitOffset(c.theta), c.expected);
  }
}

TEST_F(OrbitMoverTest, ReseatRestartsThePathThroughThePoint) {
  struct Case {
    vector3df point;
    float xAmplitude, yAmplitude, zAmplitude, orbitRadius;
  };
  // The mover had amplitudes 5, 9, 5 and radius 5.
  const Case cases[] = {
      {{8, 0, 4}, 8.944272f, 9, 8.944272f, 8.944272f},
      {{8, 2, 4}, 8, 2, 4, 5},
  };
  // Both points give yaw = atan2(z, x) = atan2(4, 8). A point with Y = 0 sets x, z and the radius
  // to its horizontal distance, sqrt(64 + 16) = 8.944272, and keeps the y amplitude of 9. A point
  // with Y = 2 instead takes its own components 8, 2 and 4 as the amplitudes and leaves the radius
  // at 5.
  for (const Case& c : cases) {
    OrbitOtherMover orbit;
    orbit.xAmplitude = orbit.zAmplitude = orbit.orbitRadius = 5;
    orbit.yAmplitude = 9;
    // A nonzero year position, so the reset to 0 shows.
    orbit.yearPosition = 0.6f;
    orbit.reseatAt(c.point);
    EXPECT_FLOAT_EQ(orbit.yaw, std::atan2(4.0f, 8.0f));
    EXPECT_FLOAT_EQ(orbit.yawSin, std::sin(orbit.yaw));
    EXPECT_FLOAT_EQ(orbit.yawCos, std::cos(orbit.yaw));
    EXPECT_EQ(orbit.yearPosition, 0.0f);
    EXPECT_FLOAT_EQ(orbit.xAmplitude, c.xAmplitude);
    EXPECT_FLOAT_EQ(orbit.yAmplitude, c.yAmplitude);
    EXPECT_FLOAT_EQ(orbit.zAmplitude, c.zAmplitude);
    EXPECT_FLOAT_EQ(orbit.orbitRadius, c.orbitRadius);
  }
}

// --- Ticks -------------------------------------------------------------------

TEST_F(OrbitMoverTest, TicksAdvanceTheYearAndTheSpin) {
  // The planet owns the mover through its `mover` field; only the planet is dropped at the end.
  TestObject* planet = new TestObject(red, OT_Planet);
  auto* orbit = new OrbitMover();
  planet->mover = orbit;
  orbit->xAmplitude = orbit->zAmplitude = orbit->orbitRadius = 5;
  orbit->period = 10;
  orbit->spinPerOrbit = 2;
  orbit->centre = {100, 0, 0};

  // dt 0.25 of a period of 10: 0.025 of a year and 9 x spin degrees a tick.
  const float years[] = {0.025f, 0.05f, 0.075f, 0.1f};
  for (float year : years) {
    // Kept because acceleration is checked as the change in velocity over this tick's dt.
    const vector3df before = planet->velocity;
    orbit->tick(0.25f, *planet);
    EXPECT_NEAR(orbit->yearPosition, year, 1e-6f);
    EXPECT_NEAR(planet->rotation.Y, year * 720.0f, 1e-3f);
    // 6.283185482f is 2 pi as a float; the angle is 2 pi times the year position. The centre of
    // (100, 0, 0) is added to the position but never to the velocity.
    expectNear(planet->position, orbit->centre + orbit->orbitOffset(6.283185482f * year));
    const vector3df expectedVelocity =
        (orbit->orbitOffset(6.283185482f * year) - orbit->orbitOffset(6.283185482f * (year - 0.025f))) / 0.25f;
    expectNear(planet->velocity, expectedVelocity, 1e-3f);
    expectNear(planet->acceleration, (planet->velocity - before) / 0.25f, 1e-2f);
  }

  // Past the end of the year one year is taken off.
  orbit->yearPosition = 0.99f;
  orbit->tick(0.25f, *planet);
  // 0.99 + 0.025 = 1.015, less one whole year, gives 0.015.
  EXPECT_NEAR(orbit->yearPosition, 0.015f, 1e-6f);

  // An inactive orbit does nothing.
  orbit->active = false;
  const vector3df place = planet->position;
  orbit->tick(0.25f, *planet);
  EXPECT_NEAR(orbit->yearPosition, 0.015f, 1e-6f);
  // The position is compared exactly: an inactive tick must not even re-place the object.
  EXPECT_EQ(planet->position, place);
  planet->drop();
}

TEST_F(OrbitMoverTest, ATickOfZeroPlacesTheObjectAndLeavesItsMotion) {
  TestObject* planet = new TestObject(red, OT_Planet);
  OrbitMover orbit;
  orbit.xAmplitude = orbit.zAmplitude = 5;
  orbit.period = 10;
  orbit.spinPerOrbit = 1;
  orbit.yearPosition = 0.25f;
  orbit.centre = {1, 2, 3};
  planet->velocity = {9, 9, 9};
  planet->acceleration = {4, 4, 4};
  // A zero step still places the object: year 0.25 is the angle pi/2, so the offset is (0, 0, 5)
  // and the position is (1, 2, 3) + (0, 0, 5). The velocity and acceleration are left as they
  // were, not worked out from a zero step. The spin gives 0.25 x 360 x 1 = 90 degrees.
  orbit.tick(0.0f, *planet);
  expectNear(planet->position, {1, 2, 8});
  EXPECT_EQ(planet->velocity, vector3df(9, 9, 9));
  EXPECT_EQ(planet->acceleration, vector3df(4, 4, 4));
  EXPECT_FLOAT_EQ(planet->rotation.Y, 90.0f);
  planet->drop();
}

TEST_F(OrbitMoverTest, PredictionsFollowTheOrbit) {
  TestObject* planet = new TestObject(red, OT_Planet);
  planet->position = {7, 7, 7};
  planet->rotation = {1, 2, 3};
  OrbitMover orbit;
  orbit.xAmplitude = orbit.zAmplitude = 5;
  orbit.period = 10;
  orbit.spinPerOrbit = 2;
  orbit.centre = {100, 0, 0};  // not part of the prediction
  vector3df out;
  // 2.5 of a period of 10 moves the year from 0 to 0.25, giving the offset (0, 0, 5); the planet's
  // own position (7, 7, 7) plays no part.
  expectNear(orbit.getPredictedPosition(out, 2.5f, *planet), {0, 0, 5});
  // The displacement is the new offset (0, 0, 5) minus the present one (5, 0, 0).
  expectNear(orbit.getDisplacement(out, 2.5f, *planet), {-5, 0, 5});
  // Only Y turns: 2 + 0.25 x 360 x 2 = 182, while X and Z keep 1 and 3.
  expectNear(orbit.getFacing(out, 2.5f, *planet), {1, 182, 3});

  orbit.active = false;
  // An inactive orbit predicts the present position, no displacement and the present rotation.
  EXPECT_EQ(orbit.getPredictedPosition(out, 2.5f, *planet), planet->position);
  EXPECT_EQ(orbit.getDisplacement(out, 2.5f, *planet), vector3df(0, 0, 0));
  EXPECT_EQ(orbit.getFacing(out, 2.5f, *planet), planet->rotation);
  planet->drop();
}

// A map script's orbit of radius 0, about a mass of radius 0 or of mass 0
// has no real period: it stands still, and nothing it gives is infinite.
TEST_F(OrbitMoverTest, AnOrbitWithoutARealPeriodStandsStill) {
  struct Case {
    const char* name;
    float radius, mass, massRadius;
  };
  // By the formula in the first test: radius 0 makes m = 0 and the period 0; a mass radius of 0
  // makes m infinite; a mass of 0 divides by zero; both radii at 0 give 0 / 0, which is NaN. Each
  // must be stored as period 0.
  const Case cases[] = {
      {"radius 0 (period 0)", 0, 1, 10},
      {"mass radius 0 (infinite period)", 10, 1, 0},
      {"mass 0 (infinite period)", 10, 0, 10},
      {"radius and mass radius 0 (no number)", 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestObject* planet = new TestObject(red, OT_Planet);
    auto* orbit = new OrbitOtherMover();
    planet->mover = orbit;
    orbit->setOrbit(c.radius, c.mass, c.massRadius, 0.3f, 0.5f, 0.2f, 1.5f, 4.0f);
    EXPECT_FALSE(orbit->hasPeriod());
    EXPECT_EQ(orbit->period, 0.0f) << "none, which a save keeps";
    for (int i = 0; i < 3; ++i)
      orbit->tick(0.25f, *planet);
    // Exact equality: ticks on an orbit without a period must not move the year at all, not even
    // by rounding.
    EXPECT_EQ(orbit->yearPosition, 0.3f);
    EXPECT_TRUE(isFinite(planet->position));
    EXPECT_TRUE(isFinite(planet->velocity));
    EXPECT_TRUE(isFinite(planet->acceleration));
    EXPECT_TRUE(isFinite(planet->rotation));
    vector3df out;
    EXPECT_TRUE(isFinite(orbit->getDisplacement(out, 2.0f, *planet)));
    EXPECT_TRUE(isFinite(orbit->getPredictedPosition(out, 2.0f, *planet)));
    // With no period the facing is the rotation unchanged, compared exactly.
    EXPECT_EQ(orbit->getFacing(out, 2.0f, *planet), planet->rotation);
    planet->drop();
  }
}

TEST_F(OrbitMoverTest, AnOrbitAboutABodyFollowsItInAnyContainer) {
  // The ship is always in `here`; the body is in `here` or in `there`, which sits at another
  // place, so the orbit has to follow the body's world position.
  for (bool sameContainer : {true, false}) {
    SCOPED_TRACE(sameContainer ? "same container" : "other container");
    TestObject* here = new TestObject(red);
    TestObject* there = new TestObject(red);
    here->position = {1000, 0, 0};
    there->position = {0, 0, 2000};
    TestObject* body = new TestObject(red, OT_Planet);
    TestObject* ship = new TestObject(red, OT_Hulled);
    body->setContainer(sameContainer ? here : there);
    ship->setContainer(here);
    body->position = {10, 0, 0};
    ship->position = {3, 3, 3};
    auto* orbit = new OrbitOtherMover();
    ship->mover = orbit;
    orbit->setOrbited(body);
    orbit->xAmplitude = orbit->zAmplitude = 5;
    orbit->period = 10;
    orbit->centreOffset = {0, 1, 0};

    // A quarter of a period from year 0 gives the offset (0, 0, 5); the centreOffset (0, 1, 0) is
    // added on top, giving (0, 1, 5) from the body.
    orbit->tick(2.5f, *ship);
    expectNear(ship->getPosition(), body->getPosition() + vector3df(0, 1, 5));
    // The change of offset, (0, 0, 5) - (5, 0, 0), over 2.5; the body did not move, so nothing
    // else adds to it.
    expectNear(ship->velocity, vector3df(-5, 0, 5) / 2.5f);

    vector3df out;
    // A further quarter year reaches the angle pi, the offset (-5, 0, 0); the expected value is
    // the body's own position plus that offset, without centreOffset.
    expectNear(orbit->getPredictedPosition(out, 2.5f, *ship), body->position + vector3df(-5, 0, 0));
    for (TestObject* object : {ship, body, here, there})
      object->destroyNow(false);
  }
}

// --- Body loss ---------------------------------------------------------------

TEST_F(OrbitMoverTest, ALostBodyWithAnOrbitHandsItOver) {
  struct Case {
    const char* name;
    float bodyRadius, ownPeriod;
    float spin;  // after the takeover; the mover had 3, the body a period of 20
  };
  // The mover had spin 3 and the body's orbit a period of 20: with an own period of 10 the spin
  // becomes 3 x 20 / 10 = 6, and with an own period of 0 it stays 3.
  const Case cases[] = {
      {"spin scaled by body period over own", 50, 10, 6},
      {"body orbit of radius 0 keeps the body's year", 0, 10, 6},
      {"own period 0 keeps the spin", 50, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestObject* body = new TestObject(red, OT_Planet);
    auto* bodyOrbit = new OrbitMover();
    body->mover = bodyOrbit;
    bodyOrbit->period = 20;
    bodyOrbit->orbitRadius = c.bodyRadius;
    bodyOrbit->xAmplitude = 60;
    bodyOrbit->yAmplitude = 1;
    bodyOrbit->zAmplitude = 50;
    bodyOrbit->setYaw(0.3f);
    bodyOrbit->yearPosition = 0.4f;
    bodyOrbit->spinPerOrbit = 7;

    TestObject* ship = new TestObject(red, OT_Hulled);
    auto* orbit = new OrbitOtherMover();
    ship->mover = orbit;
    orbit->setOrbited(body);
    // setOrbited takes a reference to the body, raising its count from 1 to 2.
    EXPECT_EQ(body->refCount.load(), 2);
    orbit->period = c.ownPeriod;
    orbit->orbitRadius = 2;
    orbit->spinPerOrbit = 3;
    orbit->centreOffset = {0, 0, 1};

    // A body without FLAG_VALID counts as lost; the loss is handled on the next tick.
    body->clearFlag(FLAG_VALID);
    orbit->tick(0.5f, *ship);

    EXPECT_EQ(orbit->orbited, nullptr);
    EXPECT_EQ(body->refCount.load(), 1) << "the body is let go";
    EXPECT_FLOAT_EQ(orbit->spinPerOrbit, c.spin);
    // Within our radius of the body's last place along its path.
    const float spread = c.bodyRadius != 0 ? 2.0f / (c.bodyRadius * c.bodyRadius * 3.141592741f) : 0.0f;
    EXPECT_NEAR(orbit->yearPosition, 0.4f, spread + 1e-6f);
    // From here on the mover's path is the body's path: period, radius, amplitudes, yaw and the
    // cached sine and cosine are all copied from it.
    EXPECT_EQ(orbit->period, 20.0f);
    EXPECT_EQ(orbit->orbitRadius, c.bodyRadius);
    EXPECT_EQ(orbit->xAmplitude, 60.0f);
    EXPECT_EQ(orbit->yAmplitude, 1.0f);
    EXPECT_EQ(orbit->zAmplitude, 50.0f);
    EXPECT_EQ(orbit->yaw, 0.3f);
    EXPECT_EQ(orbit->yawSin, bodyOrbit->yawSin);
    EXPECT_EQ(orbit->yawCos, bodyOrbit->yawCos);
    // On about the container's origin from then on.
    expectNear(ship->position, vector3df(0, 0, 1) + orbit->orbitOffset(orbit->angleAt()));
    // The rotation is worked out afresh from the year position and the new spin.
    EXPECT_FLOAT_EQ(ship->rotation.Y, orbit->yearPosition * 360.0f * c.spin);

    ship->drop();
    body->drop();
  }
}

TEST_F(OrbitMoverTest, ALostBodyWithoutAnOrbitReseatsThroughThePresentOffset) {
  // The body has no mover, so there is no path to take over; the mover is reseated through the
  // ship's present place instead.
  TestObject* body = new TestObject(red, OT_Planet);
  body->position = {3, 0, 4};
  TestObject* ship = new TestObject(red, OT_Hulled);
  auto* orbit = new OrbitOtherMover();
  ship->mover = orbit;
  orbit->setOrbited(body);
  orbit->xAmplitude = orbit->zAmplitude = orbit->orbitRadius = 5;
  orbit->period = 10;
  orbit->spinPerOrbit = 1;
  orbit->yearPosition = 0.5f;  // offset (-5, 0, 0): the ship is at (-2, 0, 4)

  body->clearFlag(FLAG_VALID);
  // A zero step, so the year does not move before the loss is handled.
  orbit->tick(0.0f, *ship);
  EXPECT_EQ(orbit->orbited, nullptr);
  EXPECT_EQ(body->refCount.load(), 1);
  // The point is the body's (3, 0, 4) plus the offset (-5, 0, 0), that is (-2, 0, 4); its Y is 0,
  // so the yaw is atan2(4, -2) and the radius is its length, sqrt(4 + 16).
  EXPECT_NEAR(orbit->yaw, std::atan2(4.0f, -2.0f), 1e-5f);
  EXPECT_NEAR(orbit->orbitRadius, std::sqrt(20.0f), 1e-5f);
  EXPECT_EQ(orbit->yearPosition, 0.0f);
  expectNear(ship->position, {-2, 0, 4});
  // The year is reset to 0, so the spin gives a rotation of exactly 0.
  EXPECT_EQ(ship->rotation.Y, 0.0f);
  ship->drop();
  body->drop();
}

// --- Pools -------------------------------------------------------------------

template <class Mover>
void expectPooled(ObjectPool& pool) {
  // The pool's slot size must be the mover's own size; one mover more than a block holds forces a
  // second block.
  EXPECT_EQ(pool.elementSize(), sizeof(Mover));
  std::vector<MoveHandler*> movers;
  for (unsigned i = 0; i <= kObjectPoolBlockElements; ++i)
    movers.push_back(new Mover());
  EXPECT_EQ(pool.blockCount(), 2u) << "one more than a block grows the pool";
  for (MoveHandler* mover : movers)
    mover->release();
  EXPECT_EQ(pool.blockCount(), 1u) << "every mover went back to the pool";
}

TEST_F(OrbitMoverTest, MoversComeFromTheirPools) {
  // Each mover kind is checked against its own pool.
  expectPooled<OrbitMover>(orbitMoverPool());
  expectPooled<OrbitOtherMover>(orbitOtherMoverPool());
}

// --- Records -----------------------------------------------------------------

// Orbit block: yaw 1, yAmplitude 2, zAmplitude 3, xAmplitude 4, period 10,
// orbitRadius 5, spinPerOrbit 0.5, yearPosition 0.25.
constexpr const char* kBlock = "0000803F 00000040 00004040 00008040 00002041 0000A040 0000003F 0000803E";

// Joins the head, the orbit block and the tail with spaces, in the form hexBytes is given.
std::string record(const char* head, const char* tail) { return std::string(head) + " " + kBlock + " " + tail; }

TEST_F(OrbitMoverTest, TheKindPicksTheHandler) {
  struct Case {
    std::string bytes;
    int kind;  // of the handler read; 0 for none
    SaveFileError error;
  };
  // Two-byte records read as no handler and raise no error. After 01 00, the bytes 00 and 01 pick
  // the two orbit kinds, and 02 or FF fail with error 5.
  const Case cases[] = {
      {"00 00", 0, {0, "no error"}},
      {"07 00", 0, {0, "no error"}},
      {record("01 00 00", "01 00000000 00000000 00000000"), 1, {0, "no error"}},
      {record("01 00 01", "00000000 01 00000000 00000000 00000000"), 1, {0, "no error"}},
      {"02 00 0000803F 00000000 00000040 01 000000000000000000000000 000000000000000000000000 00", 2,
       {0, "no error"}},
      {"01 00 02", 0, {5, "Invalid Orbit Type"}},
      {"01 00 FF", 0, {5, "Invalid Orbit Type"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    MoveHandler* mover = nullptr;
    // saveErrorOf runs the read and yields the error it raised, or {0, "no error"} when it
    // returned normally.
    EXPECT_EQ(saveErrorOf([&] { mover = readRecord(hexBytes(c.bytes.c_str())); }), c.error);
    EXPECT_EQ(mover != nullptr ? mover->getKind() : 0, c.kind);
    if (mover != nullptr)
      mover->release();
  }
}

TEST_F(OrbitMoverTest, RecordsFollowTheirVersion) {
  struct Case {
    int32_t version;
    std::string bytes;  // then EE, which is not read
    bool active;
    vector3df centre;
  };
  // For the 00 kind, version 20 has no active byte and the mover stays active, 21 to 34 read one,
  // and 35 onward also read three floats for the centre. The 01 kind, after its UID of 0, gains
  // the active byte one version earlier, at 20.
  const Case cases[] = {
      {20, record("01 00 00", ""), true, {}},
      {21, record("01 00 00", "00"), false, {}},
      {34, record("01 00 00", "00"), false, {}},
      {35, record("01 00 00", "00 0000A040 0000C040 0000E040"), false, {5, 6, 7}},
      {19, record("01 00 01", "00000000"), true, {}},
      {20, record("01 00 01", "00000000 00"), false, {}},
      {34, record("01 00 01", "00000000 00"), false, {}},
      {35, record("01 00 01", "00000000 00 0000A040 0000C040 0000E040"), false, {5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << ": " << c.bytes);
    // The trailing EE is never part of a record, so one byte left unread shows the reader stopped
    // at the record's end.
    const Bytes file = withHeader(hexBytes((c.bytes + " EE").c_str()), c.version);
    auto stream = readerOver(file);
    MoveHandler* mover = readMoveHandler(*stream);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(stream->remaining(), 1u);
    // Both kinds share the fields of OrbitMoverBase, so these checks apply to either.
    auto* orbit = static_cast<OrbitMoverBase*>(mover);
    EXPECT_EQ(orbit->active, c.active);
    EXPECT_EQ(orbit->yaw, 1.0f);
    EXPECT_EQ(orbit->yawSin, std::sin(1.0f));
    EXPECT_EQ(orbit->yawCos, std::cos(1.0f));
    EXPECT_EQ(orbit->yAmplitude, 2.0f);
    EXPECT_EQ(orbit->zAmplitude, 3.0f);
    EXPECT_EQ(orbit->xAmplitude, 4.0f);
    EXPECT_EQ(orbit->period, 10.0f);
    EXPECT_EQ(orbit->orbitRadius, 5.0f);
    EXPECT_EQ(orbit->spinPerOrbit, 0.5f);
    EXPECT_EQ(orbit->yearPosition, 0.25f);
    // dynamic_cast tells the kinds apart: only OrbitOtherMover has a centreOffset and an orbited
    // body.
    if (auto* other = dynamic_cast<OrbitOtherMover*>(mover)) {
      EXPECT_EQ(other->centreOffset, c.centre);
      EXPECT_EQ(other->orbited, nullptr);
    } else {
      EXPECT_EQ(static_cast<OrbitMover*>(mover)->centre, c.centre);
    }
    EXPECT_EQ(queuedPostObjectTreeSteps(), 0u) << "orbited UID 0 queues no step";
    mover->release();
  }
}

TEST_F(OrbitMoverTest, RecordsWriteAndReadBackToTheSameBytes) {
  OrbitMover fixed;
  fixed.setYaw(1);
  fixed.yAmplitude = 2;
  fixed.zAmplitude = 3;
  fixed.xAmplitude = 4;
  fixed.period = 10;
  fixed.orbitRadius = 5;
  fixed.spinPerOrbit = 0.5f;
  fixed.yearPosition = 0.25f;
  fixed.centre = {5, 6, 7};
  OrbitOtherMover other;
  other.setYaw(1);
  other.yAmplitude = 2;
  other.zAmplitude = 3;
  other.xAmplitude = 4;
  other.period = 10;
  other.orbitRadius = 5;
  other.spinPerOrbit = 0.5f;
  other.yearPosition = 0.25f;
  other.active = false;
  other.centreOffset = {-1, 0, 1};

  struct Case {
    MoveHandler* mover;
    std::string bytes;
  };
  // The other mover has no orbited body, so its record holds a UID of 0 after the block, and
  // active false is written as 00.
  const Case cases[] = {
      {&fixed, record("01 00 00", "01 0000A040 0000C040 0000E040")},
      {&other, record("01 00 01", "00000000 00 000080BF 00000000 0000803F")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Bytes first = written(*c.mover);
    // The first write must match the expected bytes, and reading those back and writing again must
    // give the same bytes.
    EXPECT_EQ(hexText(first), hex(c.bytes.c_str()));
    MoveHandler* read = readRecord(first);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(hexText(written(*read)), hexText(first));
    read->release();
  }
}

// A float as a record holds it: four bytes, little-endian, in hex.
std::string floatBytes(float value) {
  uint32_t bits = 0;
  // memcpy copies the float's bits into an integer without breaking aliasing rules; the bytes are
  // then printed lowest first.
  std::memcpy(&bits, &value, sizeof bits);
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", bits & 0xFFu, (bits >> 8) & 0xFFu, (bits >> 16) & 0xFFu,
                bits >> 24);
  return text;
}

// What a record holds that an orbit would work out past what a save keeps
// is kept within it as it is read: a year position wrapped into [0, 1], a
// spin fitted to kOrbitMostSpin, a period that is no finite number read as
// none, one too short for the orbit's size lengthened to move the body at
// 1e6 units a second. The orbit then goes round for the game's whole life
// with its place, speed and turn ones a save keeps, and its record is
// written without a "Saving:" line. What the game writes loads as it was.
TEST_F(OrbitMoverTest, ARecordsNumbersAreKeptWithinWhatASaveKeeps) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The shortest period for amplitudes y 2, z 3 and x: 1.001 x 2 pi
  // sqrt(max(x^2, 13)) / 1e6.
  const float shortest = -1.0f;
  struct Case {
    const char* label;
    float period, spin, year;
    float periodRead, spinRead, yearRead;  // NaN: as given; `shortest`
    float xAmplitude = 4.0f;
  } const cases[] = {
      {"as the game writes it", 10.0f, 0.5f, 0.25f, nan, nan, nan},
      {"a vast year position", 10.0f, 0.5f, 3e38f, nan, nan, 0.0f},
      {"a year position past 2 pi's float", 10.0f, 0.5f, 5.5e37f, nan, nan, 0.0f},
      {"a year and a half", 10.0f, 0.5f, 1.5f, nan, nan, 0.5f},
      {"a quarter before the year", 10.0f, 0.5f, -0.25f, nan, nan, 0.75f},
      {"a vast spin", 10.0f, 3e38f, 0.25f, nan, kOrbitMostSpin, nan},
      {"a vast spin backwards", 10.0f, -3e38f, 0.25f, nan, -kOrbitMostSpin, nan},
      {"the most spin", 10.0f, kOrbitMostSpin, 1.0f, nan, nan, nan},
      {"an infinite period (an orbit about no mass)", inf, 0.5f, 0.25f, 0.0f, nan, nan},
      {"a period of no number", nan, 0.5f, 0.25f, 0.0f, nan, nan},
      {"a negative period: it stands still", -3.0f, 0.5f, 0.25f, nan, nan, nan},
      {"a period too short for the orbit's size", 1e-30f, 0.5f, 0.25f, shortest, nan, nan},
      {"a period too short for a wide orbit", 10.0f, 0.5f, 0.25f, shortest, nan, nan, 4e7f},
      {"a short period the size allows", 1e-3f, 0.5f, 0.25f, nan, nan, nan},
      {"the shortest period of a wide orbit", 252.0f, 0.5f, 0.25f, nan, nan, nan, 4e7f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string block = "0000803F 00000040 00004040 " + floatBytes(c.xAmplitude) + " " +
                              floatBytes(c.period) + " 0000A040 " + floatBytes(c.spin) + " " + floatBytes(c.year);
    // The tail after the block is active 01 and a centre of zero, so the orbit runs about the
    // origin.
    MoveHandler* read = readRecord(hexBytes(("01 00 00 " + block + " 01 00000000 00000000 00000000").c_str()));
    ASSERT_NE(read, nullptr);
    auto* orbit = static_cast<OrbitMover*>(read);
    // A NaN expectation means the value must be read as given, with NaN matching NaN; any other
    // expectation allows a relative error of 1e-5.
    const auto expectRead = [](float actual, float given, float expected) {
      if (std::isnan(expected)) {
        EXPECT_TRUE(actual == given || (std::isnan(actual) && std::isnan(given))) << actual;
      } else {
        EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-5f) << actual;
      }
    };
    // The shortest period is worked out in double and only then narrowed to float, as the
    // expectation.
    const double x = c.xAmplitude;
    expectRead(orbit->period, c.period,
               c.periodRead == shortest
                   ? static_cast<float>(1.001 * 6.283185307179586 * std::sqrt(std::max(13.0, x * x)) / 1e6)
                                        : c.periodRead);
    expectRead(orbit->spinPerOrbit, c.spin, c.spinRead);
    expectRead(orbit->yearPosition, c.year, c.yearRead);

    TestObject* body = new TestObject(red, OT_Planet);
    body->mover = orbit;
    // The steps mix small ticks with 5 and 1e3 units; after each one the year stays within [0, 1],
    // the body within its largest amplitude plus a margin, the speed at most 1e6 and the turn
    // finite.
    for (float step : {0.25f, 0.25f, 0.05f, 0.05f, 5.0f, 1e3f, 0.25f}) {
      orbit->tick(step, *body);
      EXPECT_GE(orbit->yearPosition, 0.0f);
      EXPECT_LE(orbit->yearPosition, 1.0f);
      EXPECT_LE(body->position.getLength(), c.xAmplitude + 10.0f);
      EXPECT_LE(body->velocity.getLength(), 1e6f) << step;
      EXPECT_LE(std::fabs(body->rotation.Y), 1e15f);
    }
    // The log is captured across the write; any "Saving:" line would make it non-empty.
    LogCapture log;
    written(*orbit);
    EXPECT_EQ(log.take(), "");
    body->drop();
  }
}

TEST_F(OrbitMoverTest, TheOrbitedUidIsResolvedAfterTheObjectTree) {
  TestObject* body = new TestObject(red, OT_Planet);
  struct Case {
    const char* name;
    uint32_t uid;
    generic_object* found;
  };
  const Case cases[] = {
      {"a loaded object", body->uid, body},
      {"a UID no object has", body->uid + 1000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = hexBytes(record("01 00 01", "").c_str());
    // The UID follows the block, written lowest byte first, like the record's other numbers.
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<uint8_t>(c.uid >> (8 * i)));
    const Bytes tail = hexBytes("01 00000000 00000000 00000000");
    bytes.insert(bytes.end(), tail.begin(), tail.end());

    auto* orbit = static_cast<OrbitOtherMover*>(readRecord(bytes));
    ASSERT_NE(orbit, nullptr);
    // Reading only queues the lookup; the body is not found while the object tree is still
    // loading.
    EXPECT_EQ(orbit->orbited, nullptr) << "not before the steps run";
    EXPECT_EQ(queuedPostObjectTreeSteps(), 1u);
    runPostObjectTreeSteps();
    EXPECT_EQ(orbit->orbited, c.found);
    // A resolved body gains the mover's reference; an unknown UID leaves the orbit without a body
    // and the count at 1.
    EXPECT_EQ(body->refCount.load(), c.found != nullptr ? 2 : 1);
    if (c.found != nullptr) {
      // Only a resolved body is checked to write back the same UID bytes it was read from.
      EXPECT_EQ(hexText(written(*orbit)), hexText(bytes));
    }
    orbit->release();
    // Releasing the mover gives up its reference to the body.
    EXPECT_EQ(body->refCount.load(), 1);
  }
  body->drop();
}

TEST_F(OrbitMoverTest, ACutRecordIsAnEndOfFileError) {
  const std::string records[] = {
      record("01 00 00", "01 0000A040 0000C040 0000E040"),
      record("01 00 01", "07000000 01 0000A040 0000C040 0000E040"),
  };
  for (const std::string& text : records) {
    const Bytes full = hexBytes(text.c_str());
    // Every shorter prefix, from empty up to one byte short, must fail, including the 01 record
    // cut after its nonzero UID of 7.
    for (size_t length = 0; length < full.size(); ++length) {
      SCOPED_TRACE(testing::Message() << text << " cut to " << length);
      const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(saveErrorOf([&] { readRecord(cut); }), (SaveFileError{4, "Unexpected EOF"}));
      // A read that fails leaves no lookup queued, even after its UID was read.
      EXPECT_EQ(queuedPostObjectTreeSteps(), 0u);
    }
  }
}

}  // namespace

}  // namespace orbit_movers_test
