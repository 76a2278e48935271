// Galaxy generation: the star colour formula, system names, the makers of
// systems, stars, planets, comets and asteroids (placement, movers, growth of
// the system, names, planet types and conditions, references), and the
// galaxy's createSystem; the numbers of a descriptor that no object may take.
#include "universe/galaxygen/galaxy_generation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/common_strings.h"
#include "core/random.h"
#include "support/space_empire.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/working_folder.h"
#include "universe/movement/mobile_mover.h"
#include "universe/movement/orbit_movers.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/objects/object_states.h"
#include "universe/objects/oddity.h"
#include "universe/objects/star.h"
#include "universe/planets/planet.h"
#include "universe/planets/planet_types.h"
#include "universe_fixture.h"

namespace galaxy_generation_test {

using irr::core::stringw;

namespace {

// Converts a wide Irrlicht string through stringc to a std::string, so that names and ids can be
// compared with plain literals and streamed into failure messages.
std::string narrow(const stringw& text) { return irr::core::stringc(text).c_str(); }

// A movement handler that a test made outside any object.
struct ReleaseHandler {
  // A handler that a test creates belongs to no object, so this deleter calls release() on it
  // rather than deleting it. HandlerPtr then gives the handler up when the test's scope ends.
  void operator()(MoveHandler* handler) const { handler->release(); }
};
using HandlerPtr = std::unique_ptr<MoveHandler, ReleaseHandler>;

// Gives each test a registered space empire, a galaxy to own its systems, and a scratch working
// folder. Relative paths such as "Game Data/..." therefore land in a directory that is thrown
// away.
class GalaxyGenerationTest : public UniverseTest {
 protected:
  void SetUp() override {
    UniverseTest::SetUp();
    // Planets are later checked against getOwner() == space, so the empire must be registered
    // before any planet is made.
    space = registerSpaceEmpire();
    statisticsActive = false;  // as while a map script runs
    // The working folder must exist before createGalaxy runs, because createGalaxy reads the names
    // file relative to it. The folder starts empty, so systems take the fallback names.
    folder_ = std::make_unique<WorkingFolder>(scratchDir());
    owner = createGalaxy();  // no names file: fallback names
  }

  void TearDown() override {
    sessionEnding = true;  // systems take their objects with them
    // The galaxy is destroyed while the working folder still exists. Only owner is destroyed here,
    // so a test that makes another galaxy destroys that one itself.
    owner->destroyNow(true);
    sessionEnding = false;
    folder_.reset();
    // Planet types, conditions and system names live in process-wide lists that addType,
    // addCondition and the names file fill. Clearing them keeps one test's registrations out of
    // the next test.
    clearPlanetTypes();
    systemNameList().clear();
    UniverseTest::TearDown();
  }

  // Registers a planet type under its interned name and returns it. Its tags become conditionTags,
  // which are matched against a condition's tags when conditions are drawn at random. When
  // constructed is true, random type choice never picks the type, though an explicit index still
  // can.
  static PlanetPhysicalType* addType(const wchar_t* typeName, std::vector<const wchar_t*> tags = {},
                                     bool constructed = false) {
    auto* type = new PlanetPhysicalType;
    type->name = internCommonString(typeName);
    type->constructed = constructed;
    // Each tag is interned so that the type and the conditions share one string for the same tag.
    for (const wchar_t* tag : tags)
      type->conditionTags.insert(internCommonString(tag));
    PtrNamedVar<PlanetPhysicalType*>::getOrAdd(planetTypeRegistry(), typeName, internCommonString).value = type;
    return type;
  }

  // Registers a planet condition under id with the given tags. A condition with no tags fits any
  // type, as the random-conditions cases show.
  static planetCondition* addCondition(const wchar_t* id, std::vector<const wchar_t*> tags = {}) {
    auto* condition = new planetCondition;
    condition->id = id;
    for (const wchar_t* tag : tags)
      condition->tags.insert(internCommonString(tag));
    PtrNamedVar<planetCondition*>::getOrAdd(planetConditionRegistry(), id, internCommonString).value = condition;
    return condition;
  }

  // A system without a star, named `systemName` unless that is null.
  solarSystem* bareSystem(const wchar_t* systemName = L"Alpha", float startRadius = 10.0f) {
    System_Desc desc;
    // With autoStar off the system gets no children. Its radius starts at startRadius, so the
    // tests control exactly what grows it.
    desc.autoStar = false;
    desc.startRadius = startRadius;
    solarSystem* system = makeSystem(owner, desc);
    // When systemName is null, the name that makeSystem drew is kept; the naming tests read that
    // name.
    if (systemName != nullptr)
      system->name = systemName;
    return system;
  }

  // A posInYear of 0 starts the body at angle 0, on +x. A negative value asks for a random start.
  // The default radius of 500 is the same value Orbit_Desc::clear() restores.
  static Planet_Desc planetAt(float posInYear, float orbitRadius = 500.0f) {
    Planet_Desc desc;
    desc.orbit.posInYear = posInYear;
    desc.orbit.radius = orbitRadius;
    return desc;
  }

  empire* space = nullptr;
  objGalaxy* owner = nullptr;

 private:
  // Held by pointer so that TearDown can drop the working folder at a chosen point, after the
  // galaxy is gone.
  std::unique_ptr<WorkingFolder> folder_;
};

// --- Star colour ---------------------------------------------------------------

TEST(BlackBodyColorTest, FollowsTheFormulaAndTakesNaNAndNegativeAsZeroKelvin) {
  // Expected channels for each input. Every value from 29800 K up, including 45000 and infinity,
  // gives the same colour. Zero, a negative value and NaN all give the 0 K colour.
  const struct {
    float kelvin;
    irr::u32 red, green, blue;
  } cases[] = {
      {5800.0f, 255, 230, 210},
      {2000.0f, 255, 116, 0},
      {29800.0f, 159, 191, 255},
      {45000.0f, 159, 191, 255},
      {std::numeric_limits<float>::infinity(), 159, 191, 255},
      {0.0f, 255, 56, 0},
      {-5.0f, 255, 56, 0},
      {std::numeric_limits<float>::quiet_NaN(), 255, 56, 0},
  };
  for (const auto& c : cases) {
    const irr::video::SColor color = getBlackBodyColor(c.kelvin);
    // Alpha is 255 for every case checked, including NaN and infinity.
    EXPECT_EQ(color.getAlpha(), 255u) << c.kelvin;
    EXPECT_EQ(color.getRed(), c.red) << c.kelvin;
    EXPECT_EQ(color.getGreen(), c.green) << c.kelvin;
    EXPECT_EQ(color.getBlue(), c.blue) << c.kelvin;
  }
}

// --- System names --------------------------------------------------------------

TEST_F(GalaxyGenerationTest, WithoutNamesSystemsAreNamedA1OnwardsAndTheTwentySixthIsB0) {
  std::vector<std::string> names;
  // Twenty-seven systems are made with no names file. The first twenty-five are A-1 to A-25, and
  // the twenty-sixth rolls over to B-0 instead of becoming A-26.
  for (int i = 0; i < 27; ++i)
    names.push_back(narrow(bareSystem(nullptr)->name));
  EXPECT_EQ(names[0], "A-1");
  EXPECT_EQ(names[1], "A-2");
  EXPECT_EQ(names[24], "A-25");
  EXPECT_EQ(names[25], "B-0");  // n = 52
  EXPECT_EQ(names[26], "B-1");

  // Reloading with no file present restarts the sequence, even though the galaxy stays the same;
  // the next system is A-1 again.
  loadSystemNames();  // starts the fallback names again
  EXPECT_EQ(narrow(bareSystem(nullptr)->name), "A-1");
}

TEST_F(GalaxyGenerationTest, NamesFromTheFileAreEachUsedOnceThenTheFallbackNames) {
  std::filesystem::create_directories("Game Data");
  // The file uses CRLF endings, one padded name, a "//" comment line and a blank line. Only two
  // names survive, so the loader must trim the spaces and skip the comment and the blank line.
  std::ofstream("Game Data/SystemNames.txt") << "Alpha\r\n  Beta  \r\n// a comment\r\n\r\n";
  // The names are read when a galaxy is created, so a second galaxy is made after the file is
  // written. It is destroyed at the end because TearDown destroys only owner.
  objGalaxy* second = createGalaxy();
  ASSERT_EQ(systemNameList().size(), 2u);

  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i)
    names.push_back(narrow(bareSystem(nullptr)->name));
  // Either order is accepted. Each name leaves the list once it is used (the list size is 0
  // afterwards), and the third system falls back to A-1.
  EXPECT_TRUE((names[0] == "Alpha" && names[1] == "Beta") || (names[0] == "Beta" && names[1] == "Alpha"));
  EXPECT_EQ(names[2], "A-1");
  EXPECT_EQ(systemNameList().size(), 0u);
  second->destroyNow(true);
}

// --- Systems ---------------------------------------------------------------------

TEST_F(GalaxyGenerationTest, MakeSystemPlacesTheSystemInTheGalaxyWithAnAutomaticStar) {
  // The galaxy starts with the single reference the test holds, and createSystem's added
  // references are counted from there.
  EXPECT_EQ(owner->radius, 200000.0f);
  EXPECT_EQ(owner->refCount.load(), 1);  // the caller's

  System_Desc desc;
  desc.position.set(1000, 20, -300);
  desc.startRadius = 10.0f;
  // The default descriptor has autoStar on, so the system receives exactly one child: a star whose
  // radius (20 to 80) and temperature (1000 to 29800) are drawn at random.
  solarSystem* system = owner->createSystem(desc);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->refCount.load(), 3) << "its own, the galaxy's and its star's";
  EXPECT_EQ(system->container.load(), owner);
  ASSERT_EQ(owner->getSystemCount(), 1u);
  EXPECT_EQ(owner->getSystem(0), system);
  EXPECT_EQ(system->position, desc.position);

  ASSERT_EQ(system->children.size(), 1u);
  auto* star = dynamic_cast<objStar*>(system->children[0].get());
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->refCount.load(), 2) << "its own and the system's";
  EXPECT_GE(star->radius, 20.0f);
  EXPECT_LE(star->radius, 80.0f);
  const float temperature = findObjectState(star, L"Temp K")->value.val;
  EXPECT_GE(temperature, 1000.0f);
  EXPECT_LE(temperature, 29800.0f);
  // The system grows to three star radii; for example, a star of radius 40 gives a system radius
  // of 120, well past the start radius of 10.
  EXPECT_FLOAT_EQ(system->radius, 3.0f * star->radius);

  // The descriptor is reused with autoStar off. The new system has no child and one reference
  // fewer, because no star holds it.
  desc.autoStar = false;
  solarSystem* starless = owner->createSystem(desc);
  EXPECT_EQ(starless->children.size(), 0u);
  EXPECT_EQ(starless->refCount.load(), 2) << "its own and the galaxy's";
  // makeSystem needs a galaxy; given null it returns null.
  EXPECT_EQ(makeSystem(nullptr, desc), nullptr);
}

// --- Stars and growth --------------------------------------------------------------

TEST_F(GalaxyGenerationTest, ADefaultStarStandsAtTheCentreWithItsStatesAndName) {
  solarSystem* system = bareSystem(L"Alpha");
  Star_Desc desc;
  desc.radius = 2.0f;
  desc.temperature = 5800.0f;
  // A default Star_Desc has a static orbit, so the star gets no mover and stands at the system's
  // centre. Its name is the system's name followed by " Star".
  objStar* star = createStar(system, desc);
  ASSERT_NE(star, nullptr);
  EXPECT_EQ(star->mover, nullptr);
  EXPECT_EQ(star->position, vector3df(0, 0, 0));
  EXPECT_EQ(star->container.load(), system);
  EXPECT_EQ(star->refCount.load(), 2);
  EXPECT_EQ(narrow(star->name), "Alpha Star");
  EXPECT_EQ(star->radius, 2.0f);
  // The Damage maximum is 8e6 for a star of radius 2. Temp K holds the given temperature as both
  // its value and its maximum.
  EXPECT_EQ(findObjectState(star, L"Damage")->value.max, 8e6f);
  EXPECT_EQ(findObjectState(star, L"Temp K")->value.val, 5800.0f);
  EXPECT_EQ(findObjectState(star, L"Temp K")->value.max, 5800.0f);
  // createStar with no system returns null.
  EXPECT_EQ(createStar(nullptr, desc), nullptr);
}

// A system of start radius 10 grows to 3 star radii, then to reach
// 1.25 x the square of the farthest orbit (e = |centre| + |offset| +
// max(ecc, 1/ecc) x radius).
TEST_F(GalaxyGenerationTest, AStarGrowsItsSystem) {
  // Worked cases. Radius 1 gives 3, which is under the start radius of 10, so the system stays at
  // 10; radius 50 gives 150. The offset (300, 0, 400) is 500 from the centre, so e = 500 and the
  // radius becomes √1.25 × 500 ≈ 559.02. Eccentricity 0.5 uses its reciprocal 2, so e = 200. The
  // offset (0, 30, 40) is 50 away, and 3 × 100 adds 300, so e = 350.
  const struct {
    const char* what;
    float starRadius;
    bool isStatic;
    vector3df offset;
    float orbitRadius, eccentricity;
    float expected;
  } cases[] = {
      {"small star at the centre", 1.0f, true, {0, 0, 0}, 0.0f, 1.0f, 10.0f},
      {"big star", 50.0f, true, {0, 0, 0}, 0.0f, 1.0f, 150.0f},
      {"static star off the centre", 1.0f, true, {300, 0, 400}, 0.0f, 1.0f, std::sqrt(1.25f) * 500.0f},
      {"orbit of eccentricity 0.5", 1.0f, false, {0, 0, 0}, 100.0f, 0.5f, std::sqrt(1.25f) * 200.0f},
      {"orbit about an offset", 1.0f, false, {0, 30, 40}, 100.0f, 3.0f, std::sqrt(1.25f) * 350.0f},
  };
  for (const auto& c : cases) {
    solarSystem* system = bareSystem();
    Star_Desc desc;
    desc.radius = c.starRadius;
    desc.orbit.isStatic = c.isStatic;
    desc.orbit.offset = c.offset;
    desc.orbit.radius = c.orbitRadius;
    desc.orbit.eccentricity = c.eccentricity;
    objStar* star = createStar(system, desc);
    EXPECT_NEAR(system->radius, c.expected, 1e-3f) << c.what;
    // radiusSquared is kept in step with radius. Its tolerance is looser because squares near 3e5
    // lose precision in float.
    EXPECT_NEAR(system->radiusSquared, c.expected * c.expected, 0.1f) << c.what;
    // Only a static star lacks a mover, and a static star stands exactly at its offset.
    EXPECT_EQ(star->mover == nullptr, c.isStatic) << c.what;
    if (c.isStatic) {
      EXPECT_EQ(star->position, c.offset) << c.what;
    }
  }
}

// --- Orbits ------------------------------------------------------------------------

TEST_F(GalaxyGenerationTest, AnOrbitIsAParkedMobileMoverAroundANestedOrbit) {
  solarSystem* system = bareSystem();
  objStar* star = createStar(system, Star_Desc());
  star->position.set(0, 0, 30);  // counts in the extent

  Orbit_Desc orbit;
  orbit.radius = 200.0f;
  orbit.posInYear = 0.0f;
  orbit.daysPerYear = 4.0f;
  orbit.offset.set(0, 0, 40);
  // setCenter records the star by its uid. The mover then resolves that uid to the star itself, as
  // parkOrbit->orbited shows.
  orbit.setCenter(star);
  EXPECT_EQ(orbit.centerUID, star->uid);
  vector3df position(1, 1, 1);
  float extent = 0.0f;
  // The extent pointer receives the orbit's reach and the position is reset. The extent adds the
  // star's distance 30, the offset 40 and the radius 200, giving 270.
  HandlerPtr handler(createOrbitMover(orbit, position, &extent));
  // The handler is a MobileMover parked on its park orbit with no target, not a bare orbit mover.
  auto* mobile = dynamic_cast<MobileMover*>(handler.get());
  ASSERT_NE(mobile, nullptr);
  EXPECT_TRUE(mobile->parked);
  EXPECT_EQ(mobile->target, nullptr);
  ASSERT_NE(mobile->parkOrbit, nullptr);
  EXPECT_TRUE(mobile->parkOrbitInUse());
  EXPECT_EQ(mobile->parkOrbit->orbited, star);
  EXPECT_EQ(mobile->parkOrbit->centreOffset, orbit.offset);
  EXPECT_EQ(mobile->parkOrbit->orbitRadius, 200.0f);
  EXPECT_EQ(mobile->parkOrbit->yearPosition, 0.0f);
  // The descriptor's daysPerYear becomes spinPerOrbit on the park orbit.
  EXPECT_EQ(mobile->parkOrbit->spinPerOrbit, 4.0f);
  EXPECT_EQ(position, vector3df(0, 0, 0));
  EXPECT_FLOAT_EQ(extent, 30.0f + 40.0f + 200.0f);

  // A null centre clears the uid to 0. clear() then restores the defaults: radius 500 and
  // posInYear -1, which asks for a random start.
  orbit.setCenter(nullptr);
  EXPECT_EQ(orbit.centerUID, 0u);
  orbit.clear();
  EXPECT_EQ(orbit.radius, 500.0f);
  EXPECT_EQ(orbit.posInYear, -1.0f);
}

TEST_F(GalaxyGenerationTest, ANegativeYearPositionStartsAtARandomPlace) {
  solarSystem* system = bareSystem();
  // The orbit's draw is the first of the planet's.
  threadRandom().seed(77);
  // The first draw after seeding 77 is the value the planet's orbit should take.
  const float expected = randomf(1.0f);
  addType(L"Rock");
  // The reseed comes after addType, so the orbit's year position is the first draw createPlanet
  // makes from this seed.
  threadRandom().seed(77);
  objHabitation* random = createPlanet(system, planetAt(-1.0f));
  ASSERT_NE(random, nullptr);
  EXPECT_EQ(MobileMover::of(random)->parkOrbit->yearPosition, expected);

  objHabitation* atStart = createPlanet(system, planetAt(0.0f));
  // A year position of 0 is used as given, with no draw.
  EXPECT_EQ(MobileMover::of(atStart)->parkOrbit->yearPosition, 0.0f);
  // Its first tick put it on its orbit: angle 0 is +x.
  EXPECT_NEAR(atStart->position.X, 500.0f, 1e-3f);
  EXPECT_NEAR(atStart->position.Z, 0.0f, 1e-3f);
}

// --- Planets -----------------------------------------------------------------------

TEST_F(GalaxyGenerationTest, PlanetsAreNamedAfterTheirSystemInRomanNumerals) {
  addType(L"Rock");
  solarSystem* alpha = bareSystem(L"Alpha");
  std::vector<std::string> names;
  // Numerals count planets within one system: the nth planet of Alpha gets numeral n.
  for (int i = 0; i < 4; ++i)
    names.push_back(narrow(createPlanet(alpha, planetAt(0.0f))->name));
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha I", "Alpha II", "Alpha III", "Alpha IV"}));

  // A system name of 600 characters. The planet's name appends " I" and keeps every character of
  // the system name.
  const stringw longName(std::string(600, 'x').c_str());
  solarSystem* longOne = bareSystem(longName.c_str());
  EXPECT_EQ(createPlanet(longOne, planetAt(0.0f))->name, longName + L" I") << "never cut short";
}

TEST_F(GalaxyGenerationTest, APlanetBelongsToSpaceWithItsSizeMassTypeAndOrbit) {
  addType(L"Ice");
  PlanetPhysicalType* rock = addType(L"Rock");
  solarSystem* system = bareSystem(L"Alpha", 10.0f);
  Planet_Desc desc = planetAt(0.0f, 1000.0f);
  desc.planetRadius = 12.0f;
  desc.setPlanetType(1);  // the registry is sorted: Ice, Rock

  // No planet radius, mass or orbit centre is needed beyond those set here; everything else comes
  // from the descriptor's defaults.
  objHabitation* planet = createPlanet(system, desc);
  ASSERT_NE(planet, nullptr);
  EXPECT_EQ(planet->refCount.load(), 2) << "its own and the system's";
  EXPECT_EQ(planet->container.load(), system);
  // A planet made here belongs to the registered space empire.
  EXPECT_EQ(planet->getOwner(), space);
  EXPECT_EQ(planet->radius, 12.0f);
  // No mass is set, and the base mass equals 1e15f widened to double.
  EXPECT_EQ(planet->getBaseMass(), static_cast<double>(1e15f));
  // Structure space is 144 = 12 × 12, the square of the planet's radius.
  EXPECT_EQ(planet->getStructureSpace(), 144.0f);
  EXPECT_EQ(planet->physicalType, rock);
  // The orbit reaches 1000, so the system grows to √1.25 × 1000 ≈ 1118.03. The planet's own radius
  // of 12 adds nothing to this.
  EXPECT_NEAR(system->radius, std::sqrt(1.25f) * 1000.0f, 1e-2f) << "only the orbit grows the system";
  // createPlanet with no system returns null.
  EXPECT_EQ(createPlanet(nullptr, desc), nullptr);
}

TEST_F(GalaxyGenerationTest, SetPlanetTypeKeepsOnlyIndexesOfLoadedTypes) {
  addType(L"Ice");
  addType(L"Rock");
  // With two types loaded, only indexes 0 and 1 are stored. Any negative index, or one of 2 or
  // more, is stored as -1, meaning no type is chosen.
  const struct { int index, stored; } cases[] = {{-2, -1}, {-1, -1}, {0, 0}, {1, 1}, {2, -1}, {1000, -1}};
  for (const auto& c : cases) {
    Planet_Desc desc;
    desc.setPlanetType(c.index);
    EXPECT_EQ(desc.planetType, c.stored) << c.index;
  }
}

TEST_F(GalaxyGenerationTest, ARandomTypeIsNeverAConstructedOne) {
  // The constructed Habitat is registered first, yet twenty random picks all give Rock.
  addType(L"Habitat", {}, true);
  PlanetPhysicalType* rock = addType(L"Rock");
  solarSystem* system = bareSystem();
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(createPlanet(system, planetAt(0.0f))->physicalType, rock);
}

TEST_F(GalaxyGenerationTest, WithoutAUsableTypeNoPlanetIsMadeAndOneErrorIsLogged) {
  solarSystem* system = bareSystem();
  // Each failed attempt must return null and log exactly one line, and that line names Game
  // Data/PlanetTypes.xml.
  const auto attempt = [&](const Planet_Desc& desc) {
    LogCapture log;
    EXPECT_EQ(createPlanet(system, desc), nullptr);
    const std::string logged = log.take();
    EXPECT_EQ(countOccurrences(logged, "\n"), 1u) << logged;
    EXPECT_EQ(countOccurrences(logged, "Game Data/PlanetTypes.xml"), 1u) << logged;
  };
  attempt(planetAt(0.0f));  // none loaded

  // With only a constructed type loaded, random choice still finds nothing. No child is attached
  // to the system and the empire's Planet stat stays 0.
  addType(L"Habitat", {}, true);
  attempt(planetAt(0.0f));  // all constructed
  EXPECT_EQ(system->children.size(), 0u);
  EXPECT_EQ(space->getStat(L"Planet"), 0.0f);

  Planet_Desc chosen = planetAt(0.0f);
  // An explicit index bypasses the constructed filter, so index 0 (Habitat) is made.
  chosen.setPlanetType(0);
  EXPECT_NE(createPlanet(system, chosen), nullptr) << "a constructed type may be asked for";
}

// A planet draws two conditions; one is kept when the type has all its tags
// and the planet does not have it yet.
TEST_F(GalaxyGenerationTest, RandomConditionsFitThePlanetTypeAndAreNotRepeated) {
  // Rock carries the tags hot and dry. Hot {hot, dry} and Plain {} fit Rock, but Wet {hot, wet}
  // does not. Each case registers a single condition, so even though two are drawn, at most one is
  // kept.
  addType(L"Rock", {L"hot", L"dry"});
  solarSystem* system = bareSystem();
  const struct {
    const char* what;
    std::vector<std::pair<const wchar_t*, std::vector<const wchar_t*>>> conditions;
    bool randomConditions;
    size_t expected;
  } cases[] = {
      {"only one that fits", {{L"Hot", {L"hot", L"dry"}}}, true, 1},
      {"untagged fits too", {{L"Plain", {}}}, true, 1},
      {"a tag the type lacks", {{L"Wet", {L"hot", L"wet"}}}, true, 0},
      {"not asked for", {{L"Hot", {L"hot"}}}, false, 0},
  };
  for (const auto& c : cases) {
    // The previous case's conditions are deleted and the registry emptied, so each case sees only
    // its own conditions.
    for (irr::u32 i = 0; i < planetConditionRegistry().size(); ++i)
      delete planetConditionRegistry()[i].value;
    planetConditionRegistry().clear();
    for (const auto& [id, tags] : c.conditions)
      addCondition(id, tags);
    Planet_Desc desc = planetAt(0.0f);
    // With randomConditions false, no draw happens even when a fitting condition exists.
    desc.randomConditions = c.randomConditions;
    EXPECT_EQ(createPlanet(system, desc)->conditions.size(), c.expected) << c.what;
  }
}

TEST_F(GalaxyGenerationTest, AddRandomConditionAddsOneTheTypeListsOnce) {
  PlanetPhysicalType* rock = addType(L"Rock");
  Planet_Desc desc = planetAt(0.0f);
  desc.randomConditions = false;
  objHabitation* planet = createPlanet(bareSystem(), desc);
  // Drawing uses the type's applicableConditions list, which is empty here. A registered condition
  // that the type does not list is never added.
  addRandomCondition(planet);
  EXPECT_EQ(planet->conditions.size(), 0u) << "the type lists none";

  planetCondition* hot = addCondition(L"Hot");
  rock->applicableConditions.push_back(hot);
  addRandomCondition(planet);
  // The second call cannot add Hot again, so the planet keeps exactly one condition.
  addRandomCondition(planet);
  ASSERT_EQ(planet->conditions.size(), 1u);
  EXPECT_EQ(planet->conditions[0], hot);
  // A null planet is passed; the test requires only that the call return.
  addRandomCondition(nullptr);
}

// --- Comets and asteroids --------------------------------------------------------------

TEST_F(GalaxyGenerationTest, OdditiesAreMadeOnlyForTheExactIds) {
  solarSystem* system = bareSystem();
  const struct {
    const wchar_t* id;
    bool made;
    uint32_t kind;
    const char* name;
  } cases[] = {
      {L"comet", true, ODT_Comet, "Comet"},
      {L"asteroid", true, ODT_Asteroid, "Asteroid"},
      {L"Comet", false, 0, ""},
      {L"", false, 0, ""},
  };
  // Ids are matched exactly and by case: "comet" and "asteroid" make objects, while "Comet" and ""
  // make nothing. A made object takes its radius and mass from the named floats and its name from
  // its kind.
  for (const auto& c : cases) {
    Oddity_Desc desc;
    desc.id = c.id;
    desc.setFloat(L"radius", 3.0f);
    desc.setFloat(L"mass", 40.0f);
    objOddity* oddity = makeOddity(system, desc);
    ASSERT_EQ(oddity != nullptr, c.made) << narrow(c.id);
    if (oddity == nullptr)
      continue;
    EXPECT_EQ(oddity->getOddityType(), c.kind);
    EXPECT_EQ(narrow(oddity->name), c.name);
    EXPECT_EQ(oddity->radius, 3.0f);
    EXPECT_EQ(oddity->getBaseMass(), 40.0);
    EXPECT_EQ(oddity->container.load(), system);
    EXPECT_EQ(oddity->refCount.load(), 2);
  }
  // Only the comet and the asteroid were attached to the system.
  EXPECT_EQ(system->children.size(), 2u);

  Oddity_Desc comet;
  comet.id = L"comet";
  // makeOddity with no system returns null.
  EXPECT_EQ(makeOddity(nullptr, comet), nullptr);
  // Any "static" value set on the descriptor (0.5 here) leaves the comet without a mover.
  comet.setFloat(L"static", 0.5f);
  EXPECT_EQ(makeOddity(system, comet)->mover, nullptr);
}

TEST_F(GalaxyGenerationTest, AnOddityOrbitTakesTheNamedValuesAndDrawsEveryRandomDefault) {
  Oddity_Desc desc;
  desc.setFloat(L"orb_radius", 100.0f);
  desc.setFloat(L"orb_mass", 2.0f);
  desc.setFloat(L"orb_mass_radius", 10.0f);
  desc.setFloat(L"orb_year_pos", 0.25f);
  desc.setFloat(L"orb_disc_yaw", 0.5f);
  desc.setFloat(L"orb_disc_pitch", 0.0f);
  desc.setFloat(L"orb_eccentricity", 1.0f);
  desc.setFloat(L"orb_days_per_year", 3.0f);

  // Seeding 5 and discarding five draws gives the sixth draw. After reseeding, createOddityOrbit
  // must use exactly five draws, even though every named value is supplied, so the next draw
  // matches that sixth value.
  threadRandom().seed(5);
  for (int i = 0; i < 5; ++i)
    randomf(1.0f);
  const float afterFiveDraws = randomf(1.0f);
  threadRandom().seed(5);
  HandlerPtr given(createOddityOrbit(desc));
  EXPECT_EQ(randomf(1.0f), afterFiveDraws) << "five defaults are random";

  auto* orbit = dynamic_cast<OrbitMover*>(given.get());
  ASSERT_NE(orbit, nullptr);
  EXPECT_TRUE(orbit->active);
  EXPECT_EQ(orbit->centre, vector3df(0, 0, 0));
  EXPECT_EQ(orbit->orbitRadius, 100.0f);
  // With eccentricity 1 the x amplitude equals the orbit radius.
  EXPECT_EQ(orbit->xAmplitude, 100.0f);
  EXPECT_EQ(orbit->yearPosition, 0.25f);
  EXPECT_EQ(orbit->yaw, 0.5f);
  EXPECT_EQ(orbit->spinPerOrbit, 3.0f);
  // For radius 100, mass 2 and mass radius 10, the expected period is 4 × 10 × √10 / 2 ≈ 63.25.
  EXPECT_NEAR(orbit->period, 4.0f * 10.0f * std::sqrt(10.0f) / 2.0f, 1e-3f);

  // With nothing given, the radius is drawn from 75 to 115 and the yaw from 0 to 6.282. The
  // stretch, hypot of the two amplitudes over the radius, is drawn from 2 to 3.7, and spin
  // defaults to 0.
  HandlerPtr defaults(createOddityOrbit(Oddity_Desc()));
  auto* drawn = dynamic_cast<OrbitMover*>(defaults.get());
  ASSERT_NE(drawn, nullptr);
  EXPECT_GE(drawn->orbitRadius, 75.0f);
  EXPECT_LE(drawn->orbitRadius, 115.0f);
  EXPECT_GE(drawn->yaw, 0.0f);
  EXPECT_LE(drawn->yaw, 6.282f);
  const float stretch = std::hypot(drawn->xAmplitude, drawn->yAmplitude) / drawn->orbitRadius;
  EXPECT_GE(stretch, 2.0f - 1e-4f) << "eccentricity 2 to 3.7";
  EXPECT_LE(stretch, 3.7f + 1e-4f);
  EXPECT_EQ(drawn->spinPerOrbit, 0.0f);
}

// --- Numbers the makers refuse -------------------------------------------------------

// A NaN, an infinity and 1e30 (the float nearest to it, which lies past it)
// in each number a maker takes from its descriptor. A refused value gets its
// line, and nothing is made: no object, no name drawn, no growth of the
// system. A value the simulation keeps however large it is (a temperature,
// an angle) makes the object.
TEST_F(GalaxyGenerationTest, ANumberNoObjectMayTakeIsRefusedWithItsLineAndNothingIsMade) {
  addType(L"Rock");
  solarSystem* system = bareSystem();
  using Make = std::function<generic_object*(float)>;
  // Each builder wraps a setter so that it fills one field of a fresh descriptor with v and calls
  // its maker. All fields then run through one loop.
  const auto inSystem = [this](const std::function<void(System_Desc&, float)>& set) -> Make {
    return [this, set](float v) -> generic_object* {
      System_Desc desc;
      // With autoStar off, a made system brings no star, and a refused position or start radius is
      // the only thing that can stop it.
      desc.autoStar = false;
      set(desc, v);
      return makeSystem(owner, desc);
    };
  };
  const auto star = [system](const std::function<void(Star_Desc&, float)>& set) -> Make {
    return [system, set](float v) -> generic_object* {
      Star_Desc desc;
      set(desc, v);
      return createStar(system, desc);
    };
  };
  const auto planet = [system](const std::function<void(Planet_Desc&, float)>& set) -> Make {
    return [system, set](float v) -> generic_object* {
      Planet_Desc desc;
      set(desc, v);
      return createPlanet(system, desc);
    };
  };
  // Sets a single named float on a comet; all other values keep their defaults.
  const auto comet = [system](const wchar_t* name) -> Make {
    return [system, name](float v) -> generic_object* {
      Oddity_Desc desc;
      desc.id = L"comet";
      desc.setFloat(name, v);
      return makeOddity(system, desc);
    };
  };

  // For each field, the maker's article and name appear in the line together with the field's
  // name. place marks vector fields, which the line prints as (v, 0, 0).
  const struct {
    const char* made;
    const char* field;
    bool place;  // a vector, given as (v, 0, 0)
    Make make;
    // What follows "is 1.00000002e+30, " in the line for 1e30, or the line
    // itself when it names another value; null: made.
    const char* whyForHuge;
  } fields[] = {
      {"a system", "System_Desc.Position", true, inSystem([](System_Desc& d, float v) { d.position.X = v; }),
       "outside -5e+07 to 5e+07 on an axis"},
      {"a system", "System_Desc.StartRadius", false, inSystem([](System_Desc& d, float v) { d.startRadius = v; }),
       "outside 0 to 5e+07"},
      {"a star", "Star_Desc.Radius", false, star([](Star_Desc& d, float v) { d.radius = v; }),
       "outside 0 to 1.66667e+07"},
      {"a star", "Star_Desc.Temperature", false, star([](Star_Desc& d, float v) { d.temperature = v; }), nullptr},
      {"a star", "Orbit_Desc.Offset", true, star([](Star_Desc& d, float v) { d.orbit.offset.X = v; }),
       "outside -4.47214e+07 to 4.47214e+07 on an axis"},
      {"a planet", "Planet_Desc.PlanetRadius", false, planet([](Planet_Desc& d, float v) { d.planetRadius = v; }),
       "outside 0 to 5e+07"},
      {"a planet", "Planet_Desc.PlanetMass", false, planet([](Planet_Desc& d, float v) { d.planetMass = v; }),
       "outside 0 to 1e+30"},
      {"a planet", "Orbit_Desc.Radius", false, planet([](Planet_Desc& d, float v) { d.orbit.radius = v; }),
       "outside -4.47214e+07 to 4.47214e+07"},
      {"a planet", "Orbit_Desc.Eccentricity", false,
       planet([](Planet_Desc& d, float v) { d.orbit.eccentricity = v; }),
       "which at radius 500 takes the orbit 5e+32 from its centre, past 4.47214e+07"},
      {"a planet", "Orbit_Desc.Mass", false, planet([](Planet_Desc& d, float v) { d.orbit.mass = v; }),
       "which with Orbit_Desc.MassRadius 4 moves the body up to 7.94767e+29 a second, past 1e+06"},
      // A vast mass radius makes the orbit's year as short as a vast mass does.
      {"a planet", "Orbit_Desc.MassRadius", false, planet([](Planet_Desc& d, float v) { d.orbit.massRadius = v; }),
       "Cannot make a planet: Orbit_Desc.Mass is 1, which with Orbit_Desc.MassRadius 1.00000002e+30 moves the body "
       "up to 9.93466e+43 a second, past 1e+06"},
      {"a planet", "Orbit_Desc.PosInYear", false, planet([](Planet_Desc& d, float v) { d.orbit.posInYear = v; }),
       nullptr},
      {"a planet", "Orbit_Desc.Yaw", false, planet([](Planet_Desc& d, float v) { d.orbit.yaw = v; }), nullptr},
      {"a planet", "Orbit_Desc.Pitch", false, planet([](Planet_Desc& d, float v) { d.orbit.pitch = v; }), nullptr},
      {"a planet", "Orbit_Desc.DaysPerYear", false,
       planet([](Planet_Desc& d, float v) { d.orbit.daysPerYear = v; }), "outside -2.7777e+12 to 2.7777e+12"},
      {"a planet", "Orbit_Desc.Offset", true, planet([](Planet_Desc& d, float v) { d.orbit.offset.X = v; }),
       "outside -4.47214e+07 to 4.47214e+07 on an axis"},
      {"a comet", "Oddity_Desc \"radius\"", false, comet(L"radius"), "outside 0 to 5e+07"},
      {"a comet", "Oddity_Desc \"mass\"", false, comet(L"mass"), "outside 0 to 1e+30"},
      {"a comet", "Oddity_Desc \"orb_radius\"", false, comet(L"orb_radius"), "outside -4.47214e+07 to 4.47214e+07"},
      {"a comet", "Oddity_Desc \"orb_eccentricity\"", false, comet(L"orb_eccentricity"), "which at radius"},
      {"a comet", "Oddity_Desc \"orb_mass\"", false, comet(L"orb_mass"), "which with Oddity_Desc \"orb_mass_radius\""},
      {"a comet", "Oddity_Desc \"orb_mass_radius\"", false, comet(L"orb_mass_radius"),
       "Cannot make a comet: Oddity_Desc \"orb_mass\" is 1, which with Oddity_Desc \"orb_mass_radius\" "
       "1.00000002e+30 moves the body"},
      {"a comet", "Oddity_Desc \"orb_year_pos\"", false, comet(L"orb_year_pos"), nullptr},
      {"a comet", "Oddity_Desc \"orb_disc_yaw\"", false, comet(L"orb_disc_yaw"), nullptr},
      {"a comet", "Oddity_Desc \"orb_disc_pitch\"", false, comet(L"orb_disc_pitch"), nullptr},
      {"a comet", "Oddity_Desc \"orb_days_per_year\"", false, comet(L"orb_days_per_year"),
       "outside -2.7777e+12 to 2.7777e+12"},
  };
  // 1e30f is not exactly 1e30; the log prints it as 1.00000002e+30.
  const float huge = 1e30f;
  const struct {
    float value;
    const char* shown;
  } values[] = {
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {huge, "1.00000002e+30"},
  };

  for (const auto& f : fields) {
    for (const auto& v : values) {
      const std::string label = std::string(f.field) + " = " + v.shown;
      const bool isHuge = v.value == huge;
      std::string expected;
      // NaN, inf and -inf are always refused, with "not a finite number" or, for a vector, "not a
      // finite place". 1e30 is refused only when whyForHuge is set; otherwise the object must be
      // made with an empty log.
      if (!isHuge || f.whyForHuge != nullptr) {
        const std::string shown = f.place ? std::string("(") + v.shown + ", 0, 0)" : v.shown;
        const std::string why = isHuge ? f.whyForHuge : f.place ? "not a finite place" : "not a finite number";
        expected = std::string("Cannot make ") + f.made + ": " + f.field + " is " + shown + ", " + why;
        // A reason that begins with "Cannot make " is a whole line naming another field, so it
        // replaces the assembled line.
        if (isHuge && why.rfind("Cannot make ", 0) == 0)
          expected = why;
      }
      // These counts are taken before the call to show that a refusal adds no registered object,
      // no system and no child, and leaves the system radius where it was.
      const size_t objects = registeredObjectCount();
      const size_t systems = owner->getSystemCount();
      const irr::u32 children = system->children.size();
      const float systemRadius = system->radius;
      LogCapture log;
      generic_object* made = f.make(v.value);
      const std::string logged = log.take();
      if (expected.empty()) {
        EXPECT_NE(made, nullptr) << label;
        EXPECT_EQ(logged, "") << label;
        continue;
      }
      EXPECT_EQ(made, nullptr) << label;
      // The lines for 1e30 worked out from other numbers are checked up to
      // their first words there.
      EXPECT_EQ(logged.substr(0, expected.size()), expected) << label;
      // A refusal of a single value logs exactly one line.
      EXPECT_EQ(countOccurrences(logged, "\n"), 1u) << label << ": " << logged;
      EXPECT_EQ(registeredObjectCount(), objects) << label;
      EXPECT_EQ(owner->getSystemCount(), systems) << label;
      EXPECT_EQ(system->children.size(), children) << label;
      EXPECT_EQ(system->radius, systemRadius) << label;
    }
  }
}

// Bounds that rest on several numbers: how far an orbit takes its body (its
// radius stretched by its eccentricity, past its offset), how fast it goes
// round, and how far a star makes its system reach. The values at a bound
// are made; a descriptor with several values refused gets a line for each.
TEST_F(GalaxyGenerationTest, NumbersPastABoundTheyMakeTogetherAreRefusedWithALineEach) {
  addType(L"Rock");
  solarSystem* system = bareSystem();
  // Builds a planet whose reach is set by radius, eccentricity and offset. The eccentricity is
  // stretched by max(e, 1/e).
  const auto orbitOf = [](float radius, float eccentricity, const vector3df& offset = vector3df()) {
    Planet_Desc desc;
    desc.orbit.radius = radius;
    desc.orbit.eccentricity = eccentricity;
    desc.orbit.offset = offset;
    return desc;
  };
  // Builds a planet whose orbital speed is set by the centre's mass and mass radius at the given
  // orbit radius.
  const auto withMass = [](float mass, float massRadius, float radius) {
    Planet_Desc desc;
    desc.orbit.radius = radius;
    desc.orbit.mass = mass;
    desc.orbit.massRadius = massRadius;
    return desc;
  };
  // Three bad values in one descriptor give three lines, in field order: PlanetRadius, orbit
  // Radius, DaysPerYear.
  Planet_Desc several;
  several.planetRadius = std::numeric_limits<float>::quiet_NaN();
  several.orbit.radius = 1e30f;
  several.orbit.daysPerYear = std::numeric_limits<float>::infinity();

  // Worked reaches. A radius of 4.4e7 with offset 7e5 reaches 4.47e7, under the bound 4.47214e7,
  // so it is made. Eccentricity 1.5 at 4e7 reaches 6e7. The reciprocal of 1e-6 gives 500 × 1e6 =
  // 5e8. The reciprocal of 1e-45 overflows to inf, and inf × 0 is nan, which is refused as well. A
  // radius of 1e6 past the offset 4.4e7 reaches 4.5e7.
  const struct {
    const char* label;
    Planet_Desc desc;
    const char* lines;  // "" when made
  } cases[] = {
      {"an orbit at the farthest reach", orbitOf(4.4e7f, 1.0f, vector3df(0, 7e5f, 0)), ""},
      {"an eccentricity that stretches it past",
       orbitOf(4e7f, 1.5f),
       "Cannot make a planet: Orbit_Desc.Eccentricity is 1.5, which at radius 4e+07 takes the orbit 6e+07 from "
       "its centre, past 4.47214e+07\n"},
      {"an eccentricity below 1, its reciprocal past",
       orbitOf(500.0f, 1e-6f),
       "Cannot make a planet: Orbit_Desc.Eccentricity is 9.99999997e-07, which at radius 500 takes the orbit "
       "5e+08 from its centre, past 4.47214e+07\n"},
      {"an eccentricity whose reciprocal is infinite at radius 0",
       orbitOf(0.0f, 1e-45f),
       "Cannot make a planet: Orbit_Desc.Eccentricity is 1.40129846e-45, which at radius 0 takes the orbit nan "
       "from its centre, past 4.47214e+07\n"},
      {"an offset that takes it past",
       orbitOf(1e6f, 1.0f, vector3df(0, 0, 4.4e7f)),
       "Cannot make a planet: Orbit_Desc.Offset is (0, 0, 4.4e+07), which takes the body 4.5e+07 from its "
       "system's centre, past 4.47214e+07\n"},
      {"a heavy centre it goes round slowly enough", withMass(1e6f, 4.0f, 500.0f), ""},
      {"a centre too heavy to go round at a speed a save keeps",
       withMass(1e20f, 4.0f, 500.0f),
       "Cannot make a planet: Orbit_Desc.Mass is 1.00000002e+20, which with Orbit_Desc.MassRadius 4 moves the body "
       "up to 7.94767e+19 a second, past 1e+06\n"},
      {"a negative mass: no period, it stands still", withMass(-5.0f, 4.0f, 500.0f), ""},
      {"several values", several,
       "Cannot make a planet: Planet_Desc.PlanetRadius is nan, not a finite number\n"
       "Cannot make a planet: Orbit_Desc.Radius is 1.00000002e+30, outside -4.47214e+07 to 4.47214e+07\n"
       "Cannot make a planet: Orbit_Desc.DaysPerYear is inf, not a finite number\n"},
  };
  // At radius 500 about mass radius 4, mass 1e6 moves about 7.9e5 a second and is made. Mass 1e20
  // gives 7.94767e19 and is refused. A negative mass gives no period and is made standing still.
  for (const auto& c : cases) {
    const size_t objects = registeredObjectCount();
    LogCapture log;
    objHabitation* made = createPlanet(system, c.desc);
    EXPECT_EQ(log.take(), c.lines) << c.label;
    // The planet is made exactly when no line is expected, and a refusal adds no registered
    // object.
    EXPECT_EQ(made != nullptr, std::string(c.lines).empty()) << c.label;
    if (made == nullptr) {
      EXPECT_EQ(registeredObjectCount(), objects) << c.label;
    }
  }

  Star_Desc wide;
  // The star bound 1.66667e7 is one third of 5e7, because the system grows to three star radii.
  // 2e7 is refused; 1.6e7 is made and grows the system to 4.8e7.
  wide.radius = 2e7f;
  LogCapture log;
  EXPECT_EQ(createStar(system, wide), nullptr);
  EXPECT_EQ(log.take(), "Cannot make a star: Star_Desc.Radius is 2e+07, outside 0 to 1.66667e+07\n");
  wide.radius = 1.6e7f;
  ASSERT_NE(createStar(system, wide), nullptr);
  EXPECT_LE(system->radius, 5e7f) << "a system reaches no farther than half the farthest place a save keeps";

  // A static comet takes no orbit: its "orb_..." values make nothing.
  Oddity_Desc still;
  still.id = L"asteroid";
  // Because the asteroid is static, its NaN orb_radius is never checked. Its radius is still
  // checked, and -1 is refused with "an asteroid" in the line.
  still.setFloat(L"static", 1.0f);
  still.setFloat(L"orb_radius", std::numeric_limits<float>::quiet_NaN());
  EXPECT_NE(makeOddity(system, still), nullptr);
  still.setFloat(L"radius", -1.0f);
  EXPECT_EQ(makeOddity(system, still), nullptr);
  EXPECT_EQ(log.take(), "Cannot make an asteroid: Oddity_Desc \"radius\" is -1, outside 0 to 5e+07\n");
}

// Each maker checks the whole descriptor: every value it refuses gets its
// own line (two in one descriptor give two lines); a place is refused on
// the negative side as on the positive one; an orbit's reach counts the
// distance of the body it goes round; an orbit with no period (about no
// mass, or a mass of no radius) is refused; and an orbit's speed is bound
// by the 1e6 a save keeps (a fast one just past it is refused, one just
// below made).
TEST_F(GalaxyGenerationTest, EachRefusedValueGetsItsLineAndEachBoundHoldsOnBothSides) {
  addType(L"Rock");
  solarSystem* system = bareSystem();
  // A system whose star stands 4e7 out: an orbit about it reaches 4e7
  // farther than its radius.
  solarSystem* wide = bareSystem(L"Wide");
  Star_Desc outer;
  outer.orbit.offset.set(4e7f, 0, 0);
  // The far star stands 4e7 from the centre of Wide, so any orbit about it starts its reach there.
  objStar* farStar = createStar(wide, outer);
  ASSERT_NE(farStar, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();

  using Make = std::function<generic_object*()>;
  // Each builder captures its inputs and returns a Make that builds a fresh descriptor on every
  // call.
  const auto aSystem = [this](vector3df at, float startRadius) -> Make {
    return [this, at, startRadius]() -> generic_object* {
      System_Desc desc;
      desc.autoStar = false;
      desc.position = at;
      desc.startRadius = startRadius;
      return makeSystem(owner, desc);
    };
  };
  const auto aStar = [system](float radius, float temperature, vector3df offset) -> Make {
    return [system, radius, temperature, offset]() -> generic_object* {
      Star_Desc desc;
      desc.radius = radius;
      desc.temperature = temperature;
      desc.orbit.offset = offset;
      return createStar(system, desc);
    };
  };
  const auto aPlanet = [system](float mass, float massRadius, float radius, vector3df offset = vector3df()) -> Make {
    return [system, mass, massRadius, radius, offset]() -> generic_object* {
      Planet_Desc desc;
      desc.orbit.mass = mass;
      desc.orbit.massRadius = massRadius;
      desc.orbit.radius = radius;
      desc.orbit.offset = offset;
      return createPlanet(system, desc);
    };
  };
  // A planet in Wide orbiting the far star. Its logged offset is (0, 0, 0), yet its reach is 4e7
  // plus the radius: 1e7 gives 5e7, past the bound, while 4e6 gives 4.4e7, within it.
  const auto aboutTheFarStar = [wide, farStar](float radius) -> Make {
    return [wide, farStar, radius]() -> generic_object* {
      Planet_Desc desc;
      desc.orbit.radius = radius;
      desc.orbit.setCenter(farStar);
      return createPlanet(wide, desc);
    };
  };
  const auto aComet = [system](std::vector<std::pair<const wchar_t*, float>> values) -> Make {
    return [system, values]() -> generic_object* {
      Oddity_Desc desc;
      desc.id = L"comet";
      for (const auto& [name, value] : values)
        desc.setFloat(name, value);
      return makeOddity(system, desc);
    };
  };

  // Place bounds include their ends: -5e7 on two axes is made, while -5.0001e7 is refused. An
  // orbit with mass 0 or mass radius 0 has an infinite period, which is refused. Radius 0 about
  // mass 0 gives nan, also refused. Radius 0 about mass 1 gives period 0 and is made. The comet
  // lines show orb_mass defaulting to 1 and orb_mass_radius defaulting to 35.
  const struct {
    const char* label;
    Make make;
    const char* lines;  // "" when made
  } cases[] = {
      {"a system with two values refused", aSystem(vector3df(nan, 0, 0), -1.0f),
       "Cannot make a system: System_Desc.Position is (nan, 0, 0), not a finite place\n"
       "Cannot make a system: System_Desc.StartRadius is -1, outside 0 to 5e+07\n"},
      {"a system far out on the negative side", aSystem(vector3df(-1e30f, 0, 0), 10.0f),
       "Cannot make a system: System_Desc.Position is (-1.00000002e+30, 0, 0), outside -5e+07 to 5e+07 on an "
       "axis\n"},
      {"a system just past the bound below", aSystem(vector3df(0, 0, -5.0001e7f), 10.0f),
       "Cannot make a system: System_Desc.Position is (0, 0, -5.0001e+07), outside -5e+07 to 5e+07 on an axis\n"},
      {"a system at the bound below", aSystem(vector3df(-5e7f, 0, -5e7f), 10.0f), ""},
      {"a star with two values refused", aStar(-1.0f, nan, vector3df()),
       "Cannot make a star: Star_Desc.Radius is -1, outside 0 to 1.66667e+07\n"
       "Cannot make a star: Star_Desc.Temperature is nan, not a finite number\n"},
      {"a star far out on the negative side", aStar(1.0f, 5000.0f, vector3df(-1e30f, 0, 0)),
       "Cannot make a star: Orbit_Desc.Offset is (-1.00000002e+30, 0, 0), outside -4.47214e+07 to 4.47214e+07 on "
       "an axis\n"},
      {"a planet whose orbit is centred far out on the negative side", aPlanet(1.0f, 4.0f, 500.0f, {0, 0, -1e30f}),
       "Cannot make a planet: Orbit_Desc.Offset is (0, 0, -1.00000002e+30), outside -4.47214e+07 to 4.47214e+07 "
       "on an axis\n"},
      {"a comet with two values refused", aComet({{L"radius", nan}, {L"mass", -1.0f}}),
       "Cannot make a comet: Oddity_Desc \"radius\" is nan, not a finite number\n"
       "Cannot make a comet: Oddity_Desc \"mass\" is -1, outside 0 to 1e+30\n"},
      {"an orbit about no mass", aPlanet(0.0f, 4.0f, 500.0f),
       "Cannot make a planet: Orbit_Desc.Mass is 0, which with Orbit_Desc.MassRadius 4 gives the orbit a period "
       "of inf seconds, not a finite number\n"},
      {"an orbit about a mass of no radius", aPlanet(1.0f, 0.0f, 500.0f),
       "Cannot make a planet: Orbit_Desc.Mass is 1, which with Orbit_Desc.MassRadius 0 gives the orbit a period "
       "of inf seconds, not a finite number\n"},
      {"an orbit of radius 0 about no mass", aPlanet(0.0f, 4.0f, 0.0f),
       "Cannot make a planet: Orbit_Desc.Mass is 0, which with Orbit_Desc.MassRadius 4 gives the orbit a period "
       "of nan seconds, not a finite number\n"},
      {"an orbit of radius 0 about a mass: period 0, it stands still", aPlanet(1.0f, 4.0f, 0.0f), ""},
      {"a comet's orbit about no mass", aComet({{L"orb_mass", 0.0f}, {L"orb_radius", 100.0f}}),
       "Cannot make a comet: Oddity_Desc \"orb_mass\" is 0, which with Oddity_Desc \"orb_mass_radius\" 35 gives "
       "the orbit a period of inf seconds, not a finite number\n"},
      {"a comet's orbit about a mass of no radius", aComet({{L"orb_mass_radius", 0.0f}, {L"orb_radius", 100.0f}}),
       "Cannot make a comet: Oddity_Desc \"orb_mass\" is 1, which with Oddity_Desc \"orb_mass_radius\" 0 gives "
       "the orbit a period of inf seconds, not a finite number\n"},
      // At radius 500 about mass radius 4 the body goes round at 0.7948
      // units a second for each unit of mass.
      {"an orbit just below 1e6 a second", aPlanet(1.25e6f, 4.0f, 500.0f), ""},
      {"an orbit just past 1e6 a second", aPlanet(1.26e6f, 4.0f, 500.0f),
       "Cannot make a planet: Orbit_Desc.Mass is 1.26e+06, which with Orbit_Desc.MassRadius 4 moves the body up "
       "to 1.00141e+06 a second, past 1e+06\n"},
      {"an orbit about a star 4e7 out that reaches past the system",
       aboutTheFarStar(1e7f),
       "Cannot make a planet: Orbit_Desc.Offset is (0, 0, 0), which takes the body 5e+07 from its system's "
       "centre, past 4.47214e+07\n"},
      {"an orbit about a star 4e7 out within the system's reach", aboutTheFarStar(4e6f), ""},
  };
  // At a speed of 0.79477 per unit of mass, 1.25e6 moves about 9.93e5 a second and is made, while
  // 1.26e6 moves 1.00141e6 and is refused.
  for (const auto& c : cases) {
    const size_t objects = registeredObjectCount();
    LogCapture log;
    generic_object* made = c.make();
    EXPECT_EQ(log.take(), c.lines) << c.label;
    EXPECT_EQ(made != nullptr, std::string(c.lines).empty()) << c.label;
    if (made == nullptr) {
      EXPECT_EQ(registeredObjectCount(), objects) << c.label;
    }
  }
}

// A year position is a share of a year: one past it is taken as its share
// of a turn past whole years, not refused, and an orbit keeps it in [0, 1]
// as it goes round, however vast the one it was given (where 2 pi times it
// would be infinite). The body's place, speed and turn stay ones a save
// keeps.
TEST_F(GalaxyGenerationTest, AYearPositionPastAYearIsKeptWithinIt) {
  addType(L"Rock");
  solarSystem* system = bareSystem();
  const struct {
    float given;
    float taken;
  } cases[] = {{3e38f, 0.0f}, {6e37f, 0.0f}, {5e37f, 0.0f}, {1.75f, 0.75f}, {1.0f, 1.0f}, {0.25f, 0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    Planet_Desc desc = planetAt(c.given);
    // kOrbitMostSpin is the largest spin per year allowed, so the rotation check below covers the
    // worst case.
    desc.orbit.daysPerYear = kOrbitMostSpin;
    LogCapture log;
    objHabitation* planet = createPlanet(system, desc);
    EXPECT_EQ(log.take(), "");
    ASSERT_NE(planet, nullptr);
    OrbitOtherMover* orbit = MobileMover::of(planet)->parkOrbit;
    EXPECT_EQ(orbit->yearPosition, c.taken);

    // A comet given the same year position must take the same share on its OrbitMover.
    Oddity_Desc comet;
    comet.id = L"comet";
    comet.setFloat(L"orb_year_pos", c.given);
    objOddity* oddity = makeOddity(system, comet);
    ASSERT_NE(oddity, nullptr);
    EXPECT_EQ(static_cast<OrbitMover*>(oddity->mover)->yearPosition, c.taken);

    // Steps of a year and more leave more than one year to drop.
    for (float step : {0.5f, orbit->period * 2.5f, orbit->period * 1e6f}) {
      // Ticks of 0.5 seconds, 2.5 periods and a million periods must each keep yearPosition in [0,
      // 1]. The planet must stay within 1% of its orbit radius 500, and its Y rotation must stay
      // at or below 1e15.
      orbit->tick(step, *planet);
      EXPECT_GE(orbit->yearPosition, 0.0f) << step;
      EXPECT_LE(orbit->yearPosition, 1.0f) << step;
      EXPECT_LE(planet->position.getLength(), 500.0f * 1.01f) << step;
      EXPECT_LE(std::fabs(planet->rotation.Y), 1e15f) << step;
    }
  }
}

TEST(OddityDescTest, NamedValuesAreSetReadResetAndCleared) {
  Oddity_Desc desc;
  desc.id = L"comet";
  // Setting "b" a second time keeps the later value, 3. A missing name returns the caller's
  // default from both getFloat and getVector.
  desc.setFloat(L"b", 1.0f);
  desc.setFloat(L"a", 2.0f);
  desc.setFloat(L"b", 3.0f);
  desc.setVector(L"v", vector3df(1, 2, 3));
  EXPECT_EQ(desc.getFloat(L"a", 0.0f), 2.0f);
  EXPECT_EQ(desc.getFloat(L"b", 0.0f), 3.0f);
  EXPECT_EQ(desc.getFloat(L"c", 9.0f), 9.0f);
  EXPECT_EQ(desc.getVector(L"v", vector3df()), vector3df(1, 2, 3));
  EXPECT_EQ(desc.getVector(L"w", vector3df(4, 5, 6)), vector3df(4, 5, 6));

  // clear() drops the named values but keeps the id. reset() also empties the id and the floats.
  desc.clear();
  EXPECT_EQ(desc.getFloat(L"a", 0.0f), 0.0f);
  EXPECT_EQ(desc.id, stringw(L"comet"));
  desc.setFloat(L"a", 2.0f);
  desc.reset();
  EXPECT_EQ(desc.id, stringw(L""));
  EXPECT_EQ(desc.floats.size(), 0u);
}

}  // namespace

}  // namespace galaxy_generation_test
