#include "universe/movement/orbit_movers.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include <cmath>

#include "core/random.h"
#include "core/save_stream.h"
#include "universe/objects/object_registry.h"

namespace {

constexpr float kTwoPi = 6.283185482f;
constexpr float kPi = 3.141592741f;
constexpr int kOrbitMoverKind = 1;
constexpr uint8_t kOrbitMoverFixed = 0;
constexpr uint8_t kOrbitMoverOther = 1;
// The game writes an orbit's shape and place from finite numbers only; a NaN
// or infinite one would put NaN into the object's position at its first
// step. Its sizes lie within the galaxy; its angles are finite numbers the
// game may let grow. Its spin and share of the year are read as any finite
// float and then kept within their bounds (the header), as is its period,
// which older games wrote as anything: an orbit without a positive finite
// one, 0/0 included, stands still.
constexpr SaveFileError kInvalidOrbitValues{5, "Invalid orbit values"};
constexpr SaveField kOrbitSizeField{kInvalidOrbitValues, -kSaveFarthest, kSaveFarthest};
constexpr SaveField kOrbitTurnField{kInvalidOrbitValues, -kSaveAnyFloat, kSaveAnyFloat};
constexpr SaveField kOrbitPeriodField{kInvalidOrbitValues, -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::infinity(), true};

// A centre, read back as a place within the galaxy (move_handler.cpp).
void writeVector(SaveStream& stream, const vector3df& v) { stream.writeFloat3(kOrbitSizeField, v.X, v.Y, v.Z); }

// A spin kept within the turns a save keeps.
float spinWithin(float spin) { return std::max(-kOrbitMostSpin, std::min(spin, kOrbitMostSpin)); }

// 2 pi, in double, and the room a loaded orbit's fastest speed keeps below
// the fastest a save keeps.
constexpr double kTwoPiExact = 6.283185307179586;
constexpr double kSpeedRoom = 1.001;

}  // namespace

// --- Pools -------------------------------------------------------------------

ObjectPool& orbitMoverPool() {
  static ObjectPool* pool = new ObjectPool(sizeof(OrbitMover));  // for the whole process
  return *pool;
}

ObjectPool& orbitOtherMoverPool() {
  static ObjectPool* pool = new ObjectPool(sizeof(OrbitOtherMover));  // for the whole process
  return *pool;
}

void* OrbitMover::operator new(size_t size) { return orbitMoverPool().allocate(size); }

void OrbitMover::operator delete(void* memory) { orbitMoverPool().free(memory); }

void* OrbitOtherMover::operator new(size_t size) { return orbitOtherMoverPool().allocate(size); }

void OrbitOtherMover::operator delete(void* memory) { orbitOtherMoverPool().free(memory); }

// --- Geometry ----------------------------------------------------------------

float yearWithin(float year) {
  if (year >= 0.0f && year <= 1.0f)
    return year;
  if (!std::isfinite(year))
    return 0.0f;
  return year - std::floor(year);
}

void OrbitMoverBase::setOrbit(float radius, float mass, float massRadius, float yearPos, float yawAngle, float pitch,
                              float eccentricity, float daysPerYear) {
  // e >= 1 is the ratio of the two semi-axes; an eccentricity of 0 has no
  // inverse and counts as a circle.
  float e = eccentricity;
  if (e == 0.0f)
    e = 1.0f;
  else if (e < 1.0f)
    e = 1.0f / e;

  orbitRadius = radius;
  zAmplitude = radius;
  xAmplitude = radius * e * std::cos(pitch);
  yAmplitude = radius * e * std::sin(pitch);

  const float m = std::fabs(radius * (e * 0.5f + 0.5f)) / massRadius;
  period = 4.0f * m * std::sqrt(m) / mass;
  // An orbit about no mass (or one of no radius) has no period: it stands
  // still, as an infinite one would, and saves as 0.
  if (!std::isfinite(period))
    period = 0.0f;

  yearPosition = yearWithin(yearPos);
  setYaw(yawAngle);
  spinPerOrbit = daysPerYear;
}

bool OrbitMoverBase::hasPeriod() const { return period > 0.0f && std::isfinite(period); }

float OrbitMoverBase::angleAt(float t) const {
  const float year = hasPeriod() ? yearPosition + t / period : yearPosition;
  return kTwoPi * year;
}

vector3df OrbitMoverBase::orbitOffset(float theta) const {
  const float s = std::sin(theta);
  const float x = xAmplitude * std::cos(theta);
  const float y = yAmplitude * s;
  const float z = zAmplitude * s;
  if (yaw == 0.0f)
    return {x, y, z};
  return {x * yawCos - z * yawSin, y, x * yawSin + z * yawCos};
}

void OrbitMoverBase::setYaw(float angle) {
  yaw = angle;
  yawSin = std::sin(angle);
  yawCos = std::cos(angle);
}

void OrbitMoverBase::reseatAt(const vector3df& point) {
  setYaw(std::atan2(point.Z, point.X));
  yearPosition = 0.0f;
  if (point.Y == 0.0f) {
    const float length = point.getLength();
    xAmplitude = length;
    zAmplitude = length;
    orbitRadius = length;
  } else {
    xAmplitude = point.X;
    zAmplitude = point.Z;
    yAmplitude = point.Y;
  }
}

// --- Ticks -------------------------------------------------------------------

bool OrbitMoverBase::advanceYear(float dt) {
  if (!active)
    return false;
  if (hasPeriod()) {
    yearPosition += dt / period;
    if (yearPosition > 1.0f)
      yearPosition -= 1.0f;
    // A step longer than the year (or a year position from elsewhere that
    // lay outside it) leaves more than one year to drop.
    yearPosition = yearWithin(yearPosition);
  }
  return true;
}

vector3df OrbitMoverBase::pathVelocity(float dt) const {
  return (orbitOffset(angleAt()) - orbitOffset(angleAt(-dt))) / dt;
}

void OrbitMoverBase::placeAbout(const vector3df& centre, float dt, generic_object& object) const {
  object.position = centre + orbitOffset(angleAt());
  if (dt != 0.0f) {
    const vector3df velocity = pathVelocity(dt);
    object.acceleration = (velocity - object.velocity) / dt;
    object.velocity = velocity;
  }
}

void OrbitMover::tick(float dt, generic_object& object) {
  if (!advanceYear(dt))
    return;
  placeAbout(centre, dt, object);
  object.rotation.Y = yearPosition * 360.0f * spinPerOrbit;
}

void OrbitOtherMover::loseBody() {
  generic_object* body = orbited;
  MoveHandler* bodyMover = body->mover;
  if (bodyMover != nullptr && bodyMover->getKind() == kOrbitMoverKind) {
    const OrbitMoverBase& bodyOrbit = *static_cast<const OrbitMoverBase*>(bodyMover);
    // The spin keeps its turns per second when both periods are real ones.
    if (hasPeriod() && bodyOrbit.hasPeriod())
      spinPerOrbit = spinWithin(bodyOrbit.period / period * spinPerOrbit);
    // Close to the body's last place: a spread of about our own radius
    // along the body's path (none when the body's path has no length).
    if (bodyOrbit.orbitRadius != 0.0f)
      yearPosition = yearWithin(bodyOrbit.yearPosition + (randomf(2.0f) - 1.0f) * orbitRadius /
                                                             (bodyOrbit.orbitRadius * bodyOrbit.orbitRadius * kPi));
    else
      yearPosition = bodyOrbit.yearPosition;
    yAmplitude = bodyOrbit.yAmplitude;
    xAmplitude = bodyOrbit.xAmplitude;
    zAmplitude = bodyOrbit.zAmplitude;
    yaw = bodyOrbit.yaw;
    yawSin = bodyOrbit.yawSin;
    yawCos = bodyOrbit.yawCos;
    period = bodyOrbit.period;
    orbitRadius = bodyOrbit.orbitRadius;
  } else {
    reseatAt(body->sharedMotion().position + orbitOffset(angleAt()));
  }
  setOrbited(nullptr);
}

void OrbitOtherMover::tick(float dt, generic_object& object) {
  if (!advanceYear(dt))
    return;
  if (orbited != nullptr && !orbited->isValid())
    loseBody();

  generic_object* body = orbited;
  if (body == nullptr) {
    placeAbout(centreOffset, dt, object);
    object.rotation.Y = yearPosition * 360.0f * spinPerOrbit;
    return;
  }
  // Another thread may be moving a body in another container.
  const MotionSnapshot seen = body->sharedMotion();
  if (seen.container == object.container.load()) {
    placeAbout(seen.position + centreOffset, dt, object);
  } else {
    // The body is in another container: aim at its absolute place and move
    // there in our own container's terms.
    const vector3df goal = absolutePosition(seen) + centreOffset + orbitOffset(angleAt());
    object.position += goal - object.getPosition();
    if (dt != 0.0f) {
      const vector3df velocity = pathVelocity(dt);
      object.acceleration = (velocity - object.velocity) / dt;
      object.velocity = velocity;
    }
  }
  object.rotation.Y = yearPosition * 360.0f * spinPerOrbit;
}

// --- Predictions -------------------------------------------------------------

vector3df& OrbitMoverBase::getDisplacement(vector3df& out, float t, generic_object&) {
  if (!active)
    out = vector3df(0.0f, 0.0f, 0.0f);
  else
    out = orbitOffset(angleAt(t)) - orbitOffset(angleAt());
  return out;
}

vector3df& OrbitMoverBase::getFacing(vector3df& out, float t, generic_object& object) {
  out = object.rotation;
  if (active && hasPeriod())
    out.Y += t / period * spinPerOrbit * 360.0f;
  return out;
}

vector3df& OrbitMover::getPredictedPosition(vector3df& out, float t, generic_object& object) {
  out = active ? orbitOffset(angleAt(t)) : object.position;
  return out;
}

vector3df& OrbitOtherMover::getDisplacement(vector3df& out, float t, generic_object& object) {
  OrbitMoverBase::getDisplacement(out, t, object);
  generic_object* body = orbited;
  if (active && body != nullptr && body->mover != nullptr) {
    vector3df bodyDisplacement;
    out += body->mover->getDisplacement(bodyDisplacement, t, *body);
  }
  return out;
}

vector3df& OrbitOtherMover::getPredictedPosition(vector3df& out, float t, generic_object& object) {
  if (!active) {
    out = object.position;
    return out;
  }
  out = orbitOffset(angleAt(t));
  generic_object* body = orbited;
  if (body != nullptr) {
    if (body->mover != nullptr) {
      vector3df bodyPlace;
      out += body->mover->getPredictedPosition(bodyPlace, t, *body);
    } else {
      out += body->position;
    }
  }
  return out;
}

// --- Body --------------------------------------------------------------------

OrbitOtherMover::~OrbitOtherMover() { setOrbited(nullptr); }

void OrbitOtherMover::setOrbited(generic_object* body) { setObjectRef(orbited, body); }

// --- Records -----------------------------------------------------------------

void OrbitMoverBase::writeOrbitBlock(SaveStream& stream) const {
  const std::pair<float, const SaveField*> fields[] = {
      {yaw, &kOrbitTurnField},         {yAmplitude, &kOrbitSizeField},  {zAmplitude, &kOrbitSizeField},
      {xAmplitude, &kOrbitSizeField},  {period, &kOrbitPeriodField},    {orbitRadius, &kOrbitSizeField},
      {spinPerOrbit, &kOrbitTurnField}, {yearPosition, &kOrbitTurnField}};
  for (const auto& field : fields)
    stream.writeFloat(*field.second, field.first);
}

void OrbitMoverBase::readOrbitBlock(SaveStream& stream) {
  const std::pair<float*, const SaveField*> fields[] = {
      {&yaw, &kOrbitTurnField},         {&yAmplitude, &kOrbitSizeField},  {&zAmplitude, &kOrbitSizeField},
      {&xAmplitude, &kOrbitSizeField},  {&period, &kOrbitPeriodField},    {&orbitRadius, &kOrbitSizeField},
      {&spinPerOrbit, &kOrbitTurnField}, {&yearPosition, &kOrbitTurnField}};
  for (const auto& field : fields)
    *field.first = stream.readFloat(*field.second);
  setYaw(yaw);
  // The loader's repairs (the header's bounds).
  yearPosition = yearWithin(yearPosition);
  spinPerOrbit = spinWithin(spinPerOrbit);
  if (!std::isfinite(period))
    period = 0.0f;
  if (hasPeriod()) {
    // The body's fastest: 2 pi / period times the widest of its offset's
    // rates of change, sqrt(max(x^2, y^2 + z^2)); kept a thousandth below
    // the bound, for the rounding of the steps that measure it.
    const double x = xAmplitude, y = yAmplitude, z = zAmplitude;
    const double widest = std::sqrt(std::max(x * x, y * y + z * z));
    const double shortest = kSpeedRoom * kTwoPiExact * widest / kSaveFastest;
    if (static_cast<double>(period) < shortest) {
      float longer = static_cast<float>(shortest);
      if (static_cast<double>(longer) < shortest)
        longer = std::nextafter(longer, std::numeric_limits<float>::infinity());
      period = longer;
    }
  }
}

void OrbitMover::write(SaveStream& stream) {
  stream.writeU16(kOrbitMoverKind);
  stream.writeU8(kOrbitMoverFixed);
  writeOrbitBlock(stream);
  stream.writeU8(active ? 1 : 0);
  writeVector(stream, centre);
}

void OrbitOtherMover::write(SaveStream& stream) {
  stream.writeU16(kOrbitMoverKind);
  stream.writeU8(kOrbitMoverOther);
  writeOrbitBlock(stream);
  stream.writeU32(orbited != nullptr ? orbited->uid : 0);
  stream.writeU8(active ? 1 : 0);
  writeVector(stream, centreOffset);
}

void OrbitMoverBase::getStateFloats(float (&state)[kStateFloats]) const {
  const float values[kStateFloats] = {yaw,         yAmplitude,   zAmplitude, xAmplitude, period,
                                      orbitRadius, spinPerOrbit, yearPosition, yawSin, yawCos};
  std::copy(std::begin(values), std::end(values), std::begin(state));
}

void OrbitMoverBase::setStateFloats(const float (&state)[kStateFloats]) {
  yaw = state[0];
  yAmplitude = state[1];
  zAmplitude = state[2];
  xAmplitude = state[3];
  period = state[4];
  orbitRadius = state[5];
  spinPerOrbit = state[6];
  yearPosition = state[7];
  yawSin = state[8];
  yawCos = state[9];
}
