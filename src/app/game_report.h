// The report of a long game: what each empire did between saved games taken
// one after another. A save is loaded as a session loads it; what the report
// needs of it (its empires, ships, planets, build queues, wars and treaties)
// is copied into a snapshot, and two snapshots in order give an interval:
//
//   planets    owned at the end; settled (unowned at the start) and taken
//              (another empire's at the start) in the interval
//   ships      at the end; built (a UID new in the later save), lost (the
//              empire's ship of the earlier save gone from the later one or
//              owned by another empire there), and spent: colony ships (a
//              "Colonizer" part) that vanished, as many as the empire
//              settled planets, which count apart from the losses
//   unpaid     objects whose first build-queue item is the same item with
//              the same amounts paid in both saves, when they are at least
//              600 game seconds apart
//   dry        ships with orders other than standing orders whose Fuel is
//              below 1% of its maximum in both saves
//   structures the empire's structures, and the most of one kind on one
//              planet
//
// beside the population, fleets, wars (pairs of empires at war with each
// other) and treaties (in force and proposed) at the end of the interval.
// The game's special empires (space, pirates, remnants) are left out.
//
// A late game's figures come with each interval: the AI ships whose Fuel is
// below 1% of its maximum at the end, and those of them that were so in the
// earlier save too; planets taken between empires, fallen
// to space (an empire's at the start, nobody's at the end) and destroyed
// (gone from the later save); treaties in force identical to another in
// force (the same clauses between the same two empires); peace treaties in
// force between empires at war; empires out of the game (no planet and no
// colony ship) that are at war; the largest share one technology holds of
// an empire's summed levels; and colony ships built in an interval that
// began and ended with no free planet (an unowned one with room for a
// structure) in the galaxy; the AI ships standing in deep space (in no
// star system) where they stood in the earlier save, with no order but
// standing ones in either; the AI ships whose queue holds an attack on an
// object of an empire of the report that theirs is not at war with (neither
// counts the other an enemy), with the attacks (ship and target) that the
// earlier save held too; and the AI ships whose queue holds an attack on an
// object of their own empire. A target's owner is the one of the save.
#pragma once

#include <irrString.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace game_report {

struct ShipRecord {
  uint8_t owner = 0;
  bool colonizer = false;
  bool ai = false;         // its empire is run by a council
  bool hasOrders = false;  // an order that is not a standing order
  bool deepSpace = false;  // in no star system
  float x = 0.0f, y = 0.0f, z = 0.0f;  // absolute position
  float fuel = 0.0f;
  float fuelMax = 0.0f;
  std::string name;
  // The UIDs of the targets of its attack orders on objects of an empire
  // of the report that its own is not at war with, and the number of its
  // attack orders on objects of its own empire.
  std::vector<uint32_t> targetsAtPeace;
  unsigned ownTargets = 0;
};

struct PlanetRecord {
  uint8_t owner = 0;
  bool owned = false;  // by an empire of the report
  float population = 0.0f;
  std::string name;
};

// An object's first build-queue item: its kind, name and every cost with
// what is paid of it.
struct QueueHead {
  uint8_t owner = 0;
  std::string object;
  std::string item;  // "<kind> <name>"
  std::vector<std::pair<float, float>> costs;  // amount, paid
  bool operator==(const QueueHead& other) const {
    return owner == other.owner && item == other.item && costs == other.costs;
  }
};

struct EmpireRecord {
  uint8_t id = 0;
  std::string name;
  bool ai = false;
  unsigned fleets = 0;
  unsigned treaties = 0;   // in force, this empire a party
  unsigned proposals = 0;  // proposed, this empire a party
  unsigned structures = 0;
  // The most structures of one kind on one planet.
  unsigned topStructureCount = 0;
  std::string topStructure;  // "<kind> on <planet>"
  // The technology with the highest level and its share of the summed
  // levels (0 without levels).
  std::string topTech;
  float topTechShare = 0.0f;
  // No planet and no colony ship.
  bool out = false;
};

struct Snapshot {
  std::string file;
  uint64_t fileBytes = 0;
  double gameTime = 0.0;
  std::vector<EmpireRecord> empires;  // in list order
  std::map<uint32_t, ShipRecord> ships;
  std::map<uint32_t, PlanetRecord> planets;
  std::map<uint32_t, QueueHead> queueHeads;
  std::set<std::pair<uint8_t, uint8_t>> wars;  // lower ID first
  unsigned treaties = 0;   // distinct treaties in force
  unsigned proposals = 0;  // distinct proposals
  // Treaties in force beside an identical one (each group counts all but
  // its first), and peace treaties in force between empires at war.
  unsigned identicalTreaties = 0;
  unsigned peaceAtWar = 0;
  // Unowned planets with room for a structure.
  unsigned freePlanets = 0;
};

// Copies what the report needs of the game that is loaded now.
Snapshot takeSnapshot();

// An interval's figures for one empire.
struct EmpireInterval {
  EmpireRecord record;  // at the end
  unsigned planets = 0;
  unsigned planetsBefore = 0;
  float population = 0.0f;
  float populationBefore = 0.0f;
  unsigned settled = 0;
  unsigned taken = 0;
  unsigned ships = 0;
  unsigned shipsBefore = 0;
  unsigned built = 0;
  unsigned lost = 0;
  unsigned spent = 0;
  unsigned unpaidHeads = 0;
  unsigned dryShips = 0;
  unsigned wars = 0;
  // Ships with a tank at the end, and those of them under 1% fuel.
  unsigned tanked = 0;
  unsigned underOnePercent = 0;
  // Colony ships built in the interval.
  unsigned colonyShipsBuilt = 0;
  std::vector<std::string> unpaidObjects;
  std::vector<std::string> dryShipNames;
};

// The late game's figures of an interval (see above).
struct LateGame {
  unsigned aiShips = 0;  // with a tank
  unsigned aiShipsUnderOnePercent = 0;
  // AI ships under 1% fuel at both ends of the interval, and their names.
  unsigned aiShipsDryThroughout = 0;
  std::vector<std::string> aiShipsDryThroughoutNames;
  unsigned taken = 0;
  unsigned fellToSpace = 0;
  unsigned destroyed = 0;
  unsigned identicalTreaties = 0;
  unsigned peaceAtWar = 0;
  unsigned outAtWar = 0;  // empires out of the game at war with someone
  float topTechShare = 0.0f;
  std::string topTech;  // "<empire>: <technology>"
  // Colony ships built while no planet was free, in all and the most of one
  // empire; 0 unless neither save had a free planet.
  unsigned colonyShipsWithNoFreePlanet = 0;
  unsigned colonyShipsWithNoFreePlanetMost = 0;
  // AI ships in deep space with no order but standing ones at both ends,
  // within kStandingDistance of where they were at the start, and their
  // names.
  unsigned standingInDeepSpace = 0;
  std::vector<std::string> standingInDeepSpaceNames;
  // At the end: AI ships attacking an empire theirs is not at war with,
  // their attacks, and those attacks (the same ship on the same target)
  // that the earlier save held as well; AI ships attacking their own
  // empire. With the names of the ships.
  unsigned attackingAtPeace = 0;
  unsigned attacksAtPeace = 0;
  unsigned attacksAtPeaceHeld = 0;
  unsigned attackingOwn = 0;
  std::vector<std::string> attackingAtPeaceNames;
  std::vector<std::string> attacksAtPeaceHeldNames;
  std::vector<std::string> attackingOwnNames;
};

struct Interval {
  double from = 0.0;
  double to = 0.0;
  bool unpaidChecked = false;  // the saves are at least 600 game s apart
  std::vector<EmpireInterval> empires;  // the later save's empires
  std::set<std::pair<uint8_t, uint8_t>> wars;
  unsigned treaties = 0;
  unsigned proposals = 0;
  LateGame late;
};

// The game seconds two saves must be apart for an unpaid head to count.
constexpr double kUnpaidHeadSeconds = 600.0;
// How far a ship may be from where it was and still count as standing there.
constexpr float kStandingDistance = 1.0f;

Interval compare(const Snapshot& before, const Snapshot& after);

// One save's line: its file, size and game time.
std::string formatSnapshot(const Snapshot& snapshot);
// The interval as a block of aligned text.
std::string formatInterval(const Interval& interval, const Snapshot& before, const Snapshot& after);

// Loads the save at `path` as a session does (its settings, the bundled
// data in the working folder, the scripts), takes its snapshot and takes the
// game and the session's data down again. The engine device, console and
// user folder must exist. False with `error` set when the save cannot be
// read or loaded.
bool loadSnapshot(const std::string& path, Snapshot& snapshot, std::string& error);

// What a session sets up before it loads the saved game at `path`, as far
// as reading the save needs it: the mod (`currentModName`) and data folders,
// the save's settings, the script engines and this thread's record, the
// planet types, resources and traits.
void beginLoadingSession(const irr::core::stringc& path);

}  // namespace game_report
