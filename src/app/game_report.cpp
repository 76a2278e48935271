/*
 * Reads the global game state, as left by loading a save file, into a Snapshot of per-empire,
 * ship, planet, queue and treaty records. It then compares two snapshots into per-empire and
 * late-game figures and renders these as a text table. loadSnapshot drives one load: it saves the
 * settings tables, captures the load log, sets up a session, loads the save, runs the empires'
 * pending jobs, calls takeSnapshot, tears the session down and restores the settings. Every
 * snapshot therefore starts from and leaves the same empty global state, and compare needs two
 * such snapshots, earlier first.
 */
#include "app/game_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "app/base/session_state.h"
#include "app/data_folders.h"
#include "app/frame_loop.h"
#include "app/game_session.h"
#include "app/new_game.h"
#include "app/saved_game.h"
#include "app/script_setup.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/formula.h"
#include "core/named_values.h"
#include "core/post_load.h"
#include "core/settings_lock.h"
#include "core/threads.h"
#include "core/user_folders.h"
#include "core/utf8.h"
#include "design/build/constructible.h"
#include "design/effectors/effector_def.h"
#include "design/effects/effects.h"
#include "design/effects/resources.h"
#include "design/hull_list.h"
#include "design/subsystems/sub_system.h"
#include "design/subsystems/sub_system_def.h"
#include "empire/empire.h"
#include "empire/research/research_registry.h"
#include "empire/research/research_web.h"
#include "empire/traits.h"
#include "empire/treaty_clause.h"
#include "gfx/game_camera.h"
#include "gfx/gas_sprites.h"
#include "gfx/gfx_effects.h"
#include "script/script_string.h"
#include "scriptapi/object_natives.h"
#include "universe/objects/galaxy.h"
#include "universe/objects/object_registry.h"
#include "universe/orders/order.h"
#include "universe/planets/planet.h"
#include "universe/planets/planet_hooks.h"
#include "universe/planets/planet_types.h"
#include "universe/ships/ship.h"

namespace game_report {

namespace {

const irr::core::stringw kFuel = L"Fuel";
const irr::core::stringw kColonizer = L"Colonizer";
const irr::core::stringw kPeace = L"peace";

// Converts an Irrlicht wide string to UTF-8 through std::wstring.
std::string text(const irr::core::stringw& wide) { return wideToUtf8(std::wstring(wide.c_str())); }

// Only empires passing this check get records, and only they count in the war and peace checks.
bool reported(const empire* emp) { return emp != nullptr && emp->isValid() && !emp->isReserved(); }

std::vector<generic_object*> objectsOf(empire* emp) {
  // The object list is copied while the objects area is locked, so the caller walks a stable copy
  // after the guard is released.
  empire::AreaGuard guard;
  emp->lockArea(guard, EA_Objects, false);
  return std::vector<generic_object*>(emp->objects.begin(), emp->objects.end());
}

// Automation orders are ignored: a ship with only those reads as having no orders.
bool hasOrders(const generic_object* object) {
  if (object->ai == nullptr)
    return false;
  for (uint32_t i = 0; i < object->ai->getOrderCount(); ++i) {
    const Order* order = object->ai->getOrder(i);
    if (order != nullptr && !order->isAutomation())
      return true;
  }
  return false;
}

bool inStarSystem(const generic_object* object) {
  // Walks the containers outward; any enclosing system at any depth counts.
  for (const generic_object* outer = object->container.load(); outer != nullptr; outer = outer->container.load())
    if (outer->getType() == OT_System)
      return true;
  return false;
}

// The ship's attack orders: on objects of an empire of the report that its
// own is not at war with, and on objects of its own empire.
void readAttacks(const objHulled* ship, empire* owner, ShipRecord& record) {
  if (ship->ai == nullptr)
    return;
  for (uint32_t i = 0; i < ship->ai->getOrderCount(); ++i) {
    const Order* order = ship->ai->getOrder(i);
    if (order == nullptr || order->getType() != OrdT_Attack)
      continue;
    const generic_object* target = order->getTarget();
    if (target == nullptr || !target->isValid())
      continue;
    empire* targetOwner = target->getOwner();
    // Targets of its own empire count whatever the relation. Another empire's targets count only
    // when neither side names the other as an enemy.
    if (targetOwner == owner)
      ++record.ownTargets;
    else if (reported(targetOwner) && !owner->isEnemy(targetOwner) && !targetOwner->isEnemy(owner))
      record.targetsAtPeace.push_back(target->uid);
  }
}

ShipRecord shipRecord(objHulled* ship, empire* owner) {
  ShipRecord record;
  record.owner = owner->ID;
  record.ai = owner->isAI();
  record.name = text(ship->name);
  const hull_list* layout = ship->getHull();
  // A ship counts as a colonizer when its hull has a system tagged "Colonizer".
  record.colonizer = layout != nullptr && layout->hasSystemWithTag(kColonizer);
  record.hasOrders = hasOrders(ship);
  readAttacks(ship, owner, record);
  record.deepSpace = !inStarSystem(ship);
  const vector3df at = ship->getPosition();
  record.x = at.X;
  record.y = at.Y;
  record.z = at.Z;
  // Fuel is read only when the ship has a "Fuel" state; otherwise both fields keep ShipRecord's
  // defaults.
  const irr::s32 fuel = findStateIndex(ship->states, kFuel);
  if (fuel >= 0) {
    record.fuel = ship->states[fuel]->value.val;
    record.fuelMax = ship->states[fuel]->value.max;
  }
  return record;
}

// The planet's structures by kind; the largest count and its kind.
void countStructures(const objHabitation* planet, EmpireRecord& record) {
  // Structures with no system or no definition are counted under "?".
  std::map<std::string, unsigned> kinds;
  for (irr::u32 i = 0; i < planet->structures.size(); ++i) {
    const subSystem* structure = planet->structures[i].system;
    const std::string kind =
        structure != nullptr && structure->def != nullptr ? text(structure->def->name) : std::string("?");
    ++kinds[kind];
  }
  // structures and topStructureCount add up over all planets of one empire. Because the test is
  // strictly greater, ties keep the earlier winner. For example, 3 farms on planet A and then 3
  // mines on B keep "farm on A".
  record.structures += planet->structures.size();
  for (const auto& [kind, count] : kinds)
    if (count > record.topStructureCount) {
      record.topStructureCount = count;
      record.topStructure = kind + " on " + text(planet->name);
    }
}

// The technology with the highest level and its share of the summed levels.
void findTopTech(const empire* emp, EmpireRecord& record) {
  if (emp->researchWeb == nullptr)
    return;
  // Example: levels 3, 1 and 0 give total 4, top 3 and a share of 0.75. With ties, the first item
  // in description order keeps the name.
  float total = 0.0f, top = 0.0f;
  for (unsigned i = 0; i < research::getWebItemDescCount(); ++i) {
    const research::IWebItemDesc* desc = research::getWebItemDesc(i);
    const research::IWebItem* item = desc != nullptr ? emp->researchWeb->getItem(desc) : nullptr;
    if (item == nullptr)
      continue;
    float level = 0, progress = 0, cost = 0, maxLevel = 0;
    item->getLevels(level, progress, cost, maxLevel);
    total += level;
    if (level > top) {
      top = level;
      record.topTech = text(desc->getId());
    }
  }
  record.topTechShare = total > 0.0f ? top / total : 0.0f;
}

// What makes two treaties alike: their two empires (lower ID first) and
// their clause ids in order.
std::string treatyKey(const ITreaty* treaty) {
  const empire* from = treaty->getFromEmpire();
  const empire* to = treaty->getToEmpire();
  const int a = from != nullptr ? from->ID : -1;
  const int b = to != nullptr ? to->ID : -1;
  // Ordering the two IDs makes A-to-B and B-to-A treaties give the same key. A missing empire
  // reads as -1, for example "1-3:x:y".
  std::string key = std::to_string(std::min(a, b)) + "-" + std::to_string(std::max(a, b));
  for (uint32_t i = 0; i < treaty->getClauseCount(); ++i) {
    const IClause* clause = treaty->getClause(i);
    const ScriptString* id = clause != nullptr ? clause->getId() : nullptr;
    key += ":" + (id != nullptr ? text(id->toStringw()) : std::string("?"));
  }
  return key;
}

QueueHead queueHead(const generic_object* object, uint8_t owner) {
  QueueHead head;
  head.owner = owner;
  head.object = text(object->name);
  // The caller records a head only when buildQueue[0] exists and is non-null. The amount and paid
  // pairs let compare see whether any cost moved.
  const constructible* item = object->buildQueue[0];
  head.item = text(item->getType()) + " " + text(item->getName());
  for (irr::u32 i = 0; i < item->costs.size(); ++i)
    head.costs.emplace_back(item->costs[i].value.amount, item->costs[i].value.paid);
  return head;
}

}  // namespace

Snapshot takeSnapshot() {
  Snapshot snapshot;
  snapshot.gameTime = gameTime.load();
  std::vector<empire*> empires;
  for (empire* emp : empireList)
    if (reported(emp))
      empires.push_back(emp);
  // The sets count a treaty listed by both of its empires once for the snapshot, while
  // record.treaties counts it for each empire.
  std::set<const ITreaty*> treaties, proposals;
  for (empire* emp : empires) {
    EmpireRecord record;
    record.id = emp->ID;
    record.name = text(emp->name);
    record.ai = emp->isAI();
    {
      // Each area is locked on its own and released at the end of its block.
      empire::AreaGuard guard;
      emp->lockArea(guard, EA_Fleets, false);
      record.fleets = emp->fleets.size();
    }
    {
      empire::AreaGuard guard;
      emp->lockArea(guard, EA_Treaties, false);
      for (irr::u32 i = 0; i < emp->treaties.size(); ++i)
        if (emp->treaties[i] != nullptr && !emp->treaties[i]->isEnded()) {
          ++record.treaties;
          treaties.insert(emp->treaties[i]);
        }
      for (const auto& [other, treaty] : emp->proposedTreaties)
        if (treaty != nullptr && !treaty->isEnded()) {
          ++record.proposals;
          proposals.insert(treaty);
        }
    }
    findTopTech(emp, record);
    // An empire is out when it owns no planet and no colonizer ship; other ships do not keep it
    // in.
    bool alive = false;
    for (generic_object* object : objectsOf(emp)) {
      if (!object->isValid())
        continue;
      if (auto* ship = dynamic_cast<objHulled*>(object)) {
        snapshot.ships[ship->uid] = shipRecord(ship, emp);
        alive = alive || snapshot.ships[ship->uid].colonizer;
      }
      if (auto* planet = dynamic_cast<objHabitation*>(object)) {
        PlanetRecord planetRecord;
        planetRecord.owner = emp->ID;
        planetRecord.owned = true;
        planetRecord.population = planet->population;
        planetRecord.name = text(planet->name);
        snapshot.planets[planet->uid] = planetRecord;
        countStructures(planet, record);
        alive = true;
      }
      // A head is recorded only when the first queue item is non-null, which queueHead relies on.
      if (object->buildQueue.size() > 0 && object->buildQueue[0] != nullptr)
        snapshot.queueHeads[object->uid] = queueHead(object, emp->ID);
    }
    record.out = !alive;
    snapshot.empires.push_back(record);
  }
  // Planets no empire of the report owns: settling or taking them shows
  // against these.
  if (galaxy != nullptr)
    for (irr::u32 s = 0; s < galaxy->children.size(); ++s) {
      // Planets already recorded as owned by a reported empire are skipped. The rest are recorded
      // with the owner's ID or kSpaceEmpireID, without setting owned.
      generic_object* system = galaxy->children[s].get();
      for (irr::u32 i = 0; i < system->children.size(); ++i) {
        auto* planet = dynamic_cast<objHabitation*>(system->children[i].get());
        if (planet == nullptr || snapshot.planets.count(planet->uid) != 0)
          continue;
        PlanetRecord record;
        record.owner = planet->getOwner() != nullptr ? planet->getOwner()->ID : kSpaceEmpireID;
        record.name = text(planet->name);
        snapshot.planets[planet->uid] = record;
        // A free planet has no valid owner and room for at least one structure.
        if ((planet->getOwner() == nullptr || !planet->getOwner()->isValid()) && planet->getMaxStructureCount() >= 1)
          ++snapshot.freePlanets;
      }
    }
  // Each unordered pair is checked once, and enmity from either side is enough. The pair is stored
  // lower ID first, as the treaty check and compare expect.
  for (size_t a = 0; a < empires.size(); ++a)
    for (size_t b = a + 1; b < empires.size(); ++b)
      if (empires[a]->isEnemy(empires[b]) || empires[b]->isEnemy(empires[a]))
        snapshot.wars.emplace(std::min(empires[a]->ID, empires[b]->ID), std::max(empires[a]->ID, empires[b]->ID));
  std::map<std::string, unsigned> alike;
  for (const ITreaty* treaty : treaties) {
    // The first treaty with a key adds nothing, and each further one adds one, so three alike
    // treaties add 2.
    if (++alike[treatyKey(treaty)] > 1)
      ++snapshot.identicalTreaties;
    const empire* from = treaty->getFromEmpire();
    const empire* to = treaty->getToEmpire();
    // Counts peace-tagged treaties between two empires that the war pairs above mark as at war.
    if (from != nullptr && to != nullptr && treaty->hasTag(kPeace) &&
        snapshot.wars.count({std::min(from->ID, to->ID), std::max(from->ID, to->ID)}) != 0)
      ++snapshot.peaceAtWar;
  }
  snapshot.treaties = static_cast<unsigned>(treaties.size());
  snapshot.proposals = static_cast<unsigned>(proposals.size());
  return snapshot;
}

Interval compare(const Snapshot& before, const Snapshot& after) {
  Interval interval;
  interval.from = before.gameTime;
  interval.to = after.gameTime;
  // Unpaid queue heads are only judged when the saves are at least kUnpaidHeadSeconds of game time
  // apart.
  interval.unpaidChecked = after.gameTime - before.gameTime >= kUnpaidHeadSeconds;
  interval.wars = after.wars;
  interval.treaties = after.treaties;
  interval.proposals = after.proposals;
  for (const EmpireRecord& record : after.empires) {
    EmpireInterval figures;
    figures.record = record;
    const uint8_t id = record.id;
    // A planet owned now and owned by someone else earlier counts as taken if it was owned then,
    // and as settled if not. A planet that is absent from the earlier save counts as neither.
    for (const auto& [uid, planet] : after.planets) {
      if (!planet.owned || planet.owner != id)
        continue;
      ++figures.planets;
      figures.population += planet.population;
      const auto earlier = before.planets.find(uid);
      if (earlier == before.planets.end() || earlier->second.owner == id)
        continue;
      if (earlier->second.owned)
        ++figures.taken;
      else
        ++figures.settled;
    }
    for (const auto& [uid, planet] : before.planets)
      if (planet.owned && planet.owner == id) {
        ++figures.planetsBefore;
        figures.populationBefore += planet.population;
      }
    unsigned vanishedColonizers = 0;
    for (const auto& [uid, ship] : after.ships)
      if (ship.owner == id) {
        ++figures.ships;
        // A ship captured from another empire already exists in the earlier save under its uid, so
        // it is never counted as built. The bool adds as 0 or 1 here and below.
        if (before.ships.count(uid) == 0) {
          ++figures.built;
          figures.colonyShipsBuilt += ship.colonizer;
        }
        if (ship.fuelMax > 0.0f) {
          ++figures.tanked;
          figures.underOnePercent += ship.fuel < 0.01f * ship.fuelMax;
        }
      }
    for (const auto& [uid, ship] : before.ships) {
      if (ship.owner != id)
        continue;
      ++figures.shipsBefore;
      const auto later = after.ships.find(uid);
      // Vanished colonizers are set aside. Other vanished ships, and ships now under another
      // owner, are lost. A dry ship had orders and under 1% fuel in both saves.
      if (later == after.ships.end()) {
        if (ship.colonizer)
          ++vanishedColonizers;
        else
          ++figures.lost;
      } else if (later->second.owner != id) {
        ++figures.lost;
      } else if (later->second.hasOrders && ship.hasOrders && ship.fuelMax > 0.0f &&
                 later->second.fuelMax > 0.0f && ship.fuel < 0.01f * ship.fuelMax &&
                 later->second.fuel < 0.01f * later->second.fuelMax) {
        ++figures.dryShips;
        figures.dryShipNames.push_back(later->second.name);
      }
    }
    // A colony ship is used up when it settles: as many as the empire
    // settled are spent, the rest were lost.
    figures.spent = std::min(vanishedColonizers, figures.settled);
    figures.lost += vanishedColonizers - figures.spent;
    if (interval.unpaidChecked)
      for (const auto& [uid, head] : after.queueHeads) {
        if (head.owner != id)
          continue;
        const auto earlier = before.queueHeads.find(uid);
        // A head is unpaid when the same object has an equal head in both saves, with the same
        // item and the same amounts and paid values.
        if (earlier != before.queueHeads.end() && earlier->second == head) {
          ++figures.unpaidHeads;
          figures.unpaidObjects.push_back(head.object + " (" + head.item + ")");
        }
      }
    for (const auto& war : after.wars)
      if (war.first == id || war.second == id)
        ++figures.wars;
    interval.empires.push_back(figures);
  }

  LateGame& late = interval.late;
  // The colony-ship figure counts only when both saves show no free planet.
  const bool noFreePlanet = before.freePlanets == 0 && after.freePlanets == 0;
  for (const EmpireInterval& e : interval.empires) {
    late.taken += e.taken;
    if (e.record.out && e.wars > 0)
      ++late.outAtWar;
    if (e.record.topTechShare > late.topTechShare) {
      late.topTechShare = e.record.topTechShare;
      late.topTech = e.record.name + ": " + e.record.topTech;
    }
    if (noFreePlanet) {
      late.colonyShipsWithNoFreePlanet += e.colonyShipsBuilt;
      late.colonyShipsWithNoFreePlanetMost = std::max(late.colonyShipsWithNoFreePlanetMost, e.colonyShipsBuilt);
    }
  }
  const auto underOnePercent = [](const ShipRecord& ship) {
    return ship.fuelMax > 0.0f && ship.fuel < 0.01f * ship.fuelMax;
  };
  // Only AI ships with a fuel tank enter the fuel figures; dry throughout means under 1% in both
  // saves.
  for (const auto& [uid, ship] : after.ships)
    if (ship.ai && ship.fuelMax > 0.0f) {
      ++late.aiShips;
      if (!underOnePercent(ship))
        continue;
      ++late.aiShipsUnderOnePercent;
      const auto earlier = before.ships.find(uid);
      if (earlier != before.ships.end() && underOnePercent(earlier->second)) {
        ++late.aiShipsDryThroughout;
        late.aiShipsDryThroughoutNames.push_back(ship.name);
      }
    }
  // Standing ships are AI ships in deep space without orders in both saves. Comparing squared
  // distances avoids a square root.
  for (const auto& [uid, ship] : after.ships) {
    if (!ship.ai || !ship.deepSpace || ship.hasOrders)
      continue;
    const auto earlier = before.ships.find(uid);
    if (earlier == before.ships.end() || !earlier->second.deepSpace || earlier->second.hasOrders)
      continue;
    const float dx = ship.x - earlier->second.x, dy = ship.y - earlier->second.y, dz = ship.z - earlier->second.z;
    if (dx * dx + dy * dy + dz * dz > kStandingDistance * kStandingDistance)
      continue;
    ++late.standingInDeepSpace;
    late.standingInDeepSpaceNames.push_back(ship.name);
  }
  for (const auto& [uid, ship] : after.ships) {
    if (!ship.ai)
      continue;
    if (ship.ownTargets > 0) {
      ++late.attackingOwn;
      late.attackingOwnNames.push_back(ship.name);
    }
    if (ship.targetsAtPeace.empty())
      continue;
    ++late.attackingAtPeace;
    late.attackingAtPeaceNames.push_back(ship.name);
    late.attacksAtPeace += static_cast<unsigned>(ship.targetsAtPeace.size());
    const auto earlier = before.ships.find(uid);
    if (earlier == before.ships.end())
      continue;
    const std::vector<uint32_t>& was = earlier->second.targetsAtPeace;
    // Each target present in both saves adds one, and the name is pushed once per such target, so
    // a name can repeat.
    for (const uint32_t target : ship.targetsAtPeace)
      if (std::find(was.begin(), was.end(), target) != was.end()) {
        ++late.attacksAtPeaceHeld;
        late.attacksAtPeaceHeldNames.push_back(ship.name);
      }
  }
  // Planets missing from the later save are destroyed. Planets owned by a reported empire before
  // and not recorded as owned after have fallen to space.
  for (const auto& [uid, planet] : before.planets) {
    const auto later = after.planets.find(uid);
    if (later == after.planets.end())
      ++late.destroyed;
    else if (planet.owned && !later->second.owned)
      ++late.fellToSpace;
  }
  late.identicalTreaties = after.identicalTreaties;
  late.peaceAtWar = after.peaceAtWar;
  return interval;
}

namespace {

// The attribute lets the compiler check the arguments against the pattern. vsnprintf cuts any line
// longer than 511 characters.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char line[512];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(line, sizeof line, pattern, args);
  va_end(args);
  return line;
}

// IDs not among the snapshot's empires print as "#" and the number.
std::string empireName(const Snapshot& snapshot, uint8_t id) {
  for (const EmpireRecord& record : snapshot.empires)
    if (record.id == id)
      return record.name;
  return format("#%u", static_cast<unsigned>(id));
}

// Up to `most` names, then how many more.
std::string listed(const std::vector<std::string>& names, size_t most) {
  std::string out;
  for (size_t i = 0; i < names.size() && i < most; ++i)
    out += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > most)
    out += format(" and %zu more", names.size() - most);
  return out;
}

}  // namespace

std::string formatSnapshot(const Snapshot& snapshot) {
  return format("%s: %llu bytes, game time %.0f s", snapshot.file.c_str(),
                static_cast<unsigned long long>(snapshot.fileBytes), snapshot.gameTime);
}

std::string formatInterval(const Interval& interval, const Snapshot& before, const Snapshot& after) {
  std::string out = format("== game time %.0f s to %.0f s (%.0f s) ==\n", interval.from, interval.to,
                           interval.to - interval.from);
  out += "  from " + formatSnapshot(before) + "\n";
  out += "  to   " + formatSnapshot(after) + "\n";
  // Columns printed as "x>y" show the earlier value, then the later one.
  out += format("  %-20s %9s %11s %7s %7s %9s %7s %7s %5s %6s %4s %8s %6s %6s %6s %6s %s\n", "empire", "planets",
                "population", "settled", "taken", "ships", "built", "lost", "spent", "fleets", "wars", "treaties",
                "propos", "unpaid", "dry", "struct", "most of one kind");
  for (const EmpireInterval& e : interval.empires) {
    const std::string name = e.record.name + (e.record.ai ? "" : " (player)");
    // %-20.20s pads or cuts the name to exactly 20 characters, so the columns stay aligned. The
    // unpaid column shows "-" when the interval was too short to judge.
    out += format("  %-20.20s %4u>%-4u %5.0f>%-5.0f %7u %7u %4u>%-4u %7u %7u %5u %6u %4u %8u %6u %6s %6u %6u %u %s\n",
                  name.c_str(), e.planetsBefore, e.planets, e.populationBefore, e.population, e.settled, e.taken,
                  e.shipsBefore, e.ships, e.built, e.lost, e.spent, e.record.fleets, e.wars, e.record.treaties,
                  e.record.proposals, interval.unpaidChecked ? format("%u", e.unpaidHeads).c_str() : "-",
                  e.dryShips, e.record.structures, e.record.topStructureCount, e.record.topStructure.c_str());
  }
  std::vector<std::string> wars;
  for (const auto& [a, b] : interval.wars)
    wars.push_back(empireName(after, a) + " - " + empireName(after, b));
  out += format("  wars: %zu%s%s; treaties in force: %u, proposed: %u\n", wars.size(), wars.empty() ? "" : ": ",
                listed(wars, 10).c_str(), interval.treaties, interval.proposals);
  const LateGame& late = interval.late;
  const std::string top = late.topTech.empty() ? std::string() : " (" + late.topTech + ")";
  // The percentage falls back to 0 when there are no AI ships with tanks, which avoids dividing by
  // zero.
  out += format("  late game: AI ships under 1%% fuel %u of %u (%.1f%%); planets taken between empires %u, fallen to "
                "space %u, destroyed %u\n",
                late.aiShipsUnderOnePercent, late.aiShips,
                late.aiShips > 0 ? 100.0 * late.aiShipsUnderOnePercent / late.aiShips : 0.0, late.taken,
                late.fellToSpace, late.destroyed);
  out += format("  late game: AI ships under 1%% fuel in both saves %u%s%s\n", late.aiShipsDryThroughout,
                late.aiShipsDryThroughoutNames.empty() ? "" : ": ", listed(late.aiShipsDryThroughoutNames, 5).c_str());
  out += format("  late game: identical treaties in force %u; peace in force at war %u; empires out at war %u\n",
                late.identicalTreaties, late.peaceAtWar, late.outAtWar);
  // The technology text is cut to 200 characters so that the line stays within format's buffer.
  out += format("  late game: most of one technology %.0f%%%s; colony ships built with no free planet %u (most of "
                "one empire %u)\n",
                100.0 * late.topTechShare, top.substr(0, 200).c_str(), late.colonyShipsWithNoFreePlanet,
                late.colonyShipsWithNoFreePlanetMost);
  out += format("  late game: AI ships standing in deep space where they stood before, with no order but standing "
                "ones %u%s%s\n",
                late.standingInDeepSpace, late.standingInDeepSpaceNames.empty() ? "" : ": ",
                listed(late.standingInDeepSpaceNames, 5).c_str());
  out += format("  late game: AI ships attacking an empire theirs is not at war with %u (attacks %u, held since the "
                "earlier save %u)%s%s\n",
                late.attackingAtPeace, late.attacksAtPeace, late.attacksAtPeaceHeld,
                late.attackingAtPeaceNames.empty() ? "" : ": ", listed(late.attackingAtPeaceNames, 5).c_str());
  if (!late.attacksAtPeaceHeldNames.empty())
    out += "  late game: attacks at peace held since the earlier save, by " +
           listed(late.attacksAtPeaceHeldNames, 5) + "\n";
  out += format("  late game: AI ships attacking their own empire %u%s%s\n", late.attackingOwn,
                late.attackingOwnNames.empty() ? "" : ": ", listed(late.attackingOwnNames, 5).c_str());
  if (!interval.unpaidChecked)
    out += format("  unpaid heads not checked: the saves are less than %.0f game s apart\n", kUnpaidHeadSeconds);
  for (const EmpireInterval& e : interval.empires) {
    if (!e.unpaidObjects.empty())
      out += "  " + e.record.name + ", unpaid heads: " + listed(e.unpaidObjects, 5) + "\n";
    if (!e.dryShipNames.empty())
      out += "  " + e.record.name + ", out of fuel with orders: " + listed(e.dryShipNames, 5) + "\n";
  }
  return out;
}

namespace {

// The log of a load, for the reason of a refusal.
std::mutex logMutex;
// Points at loadSnapshot's local log only while a load runs. captureLog drops lines at all other
// times.
std::string* loadLog = nullptr;

void captureLog(const char* line) {
  // The mutex orders appends against loadSnapshot setting and clearing the pointer.
  std::lock_guard<std::mutex> guard(logMutex);
  if (loadLog != nullptr)
    *loadLog += line;
}

// Returns the rest of the first line after the prefix; for example, "Error loading save file: bad
// header\n" gives "bad header". With no such line, a general reason is returned.
std::string loadErrorOf(const std::string& log) {
  const std::string prefix = "Error loading save file: ";
  const size_t at = log.find(prefix);
  if (at == std::string::npos)
    return "it could not be loaded";
  const size_t end = log.find('\n', at);
  return log.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
}

}  // namespace

// Prepares the global state a save loads into. Mods and data folders for the save are set up
// before the tables below are loaded through resolveDataPath.
void beginLoadingSession(const irr::core::stringc& path) {
  resetSessionFlags(false);
  uidHighWater = 1;
  registerMessageCategories();
  scanMods();
  mountDataFolders(false, path);
  applyCurrentMod();
  createUserFolders(userFolders);
  loadLocaleFile("Locales/english.txt", true);
  readSavedGameSettings(path);
  setupScriptEngines(nullptr);
  initThreadLocals();
  loadPlanetTypes(resolveDataPath("Game Data/PlanetTypes.xml"));
  loadResources(resolveDataPath("Game Data/resources.xml"));
  clearTraits();
  loadTraitFile(resolveDataPath("Game Data/traits.xml"));
}

namespace {

// What a session's tear-down frees, the game first.
void endSession() {
  gameRulesActive = false;
  clearPostObjectTreeSteps();
  destroySessionGalaxy();
  clearSessionTraits();
  deleteAllEmpires();
  freeNewGamePlayerEmpire();
  clearGalaxyGasSprites();
  clearActiveGfxEffects();
  freeThreadLocals();
  tearDownScriptEngines();
  clearPlanetScriptHooks();
  clearShipScriptHooks();
  clearPlanetTypes();
  clearResources();
  clearSubSystemDefs();
  clearEffectors();
  clearEffects();
  clearTreatyClauses();
  research::clearWebItemDescs();
  clearModTables();
  clearMessageCategories();
  clearObjectRegistry();
  // The camera, game time and uid counter return to their starting values, so the next load begins
  // from the same state as the first.
  gameCamera = GameCamera();
  gameTime = 0.0;
  uidHighWater = 1;
}

}  // namespace

bool loadSnapshot(const std::string& path, Snapshot& snapshot, std::string& error) {
  // The error_code overloads do not throw. On failure, file_size returns
  // static_cast<uintmax_t>(-1) instead of a size.
  std::error_code failure;
  if (!std::filesystem::is_regular_file(path, failure)) {
    error = "no such file";
    return false;
  }
  snapshot = Snapshot();
  snapshot.file = path;
  snapshot.fileBytes = std::filesystem::file_size(path, failure);
  // Loading a save replaces these tables, so copies are taken under their lock and written back
  // after tear-down. This leaves the caller's settings as they were.
  NamedVar<float>::Registry settings;
  NamedVar<float>::Registry constants;
  {
    std::lock_guard<std::mutex> guard(settingsTablesLock);
    settings = gameSettings;
    constants = formulaConstants;
  }
  const irr::core::stringc savePath = path.c_str();
  std::string log;
  {
    std::lock_guard<std::mutex> guard(logMutex);
    // The log target is set before the sink is added and cleared after it is removed, so no
    // captured line is lost.
    loadLog = &log;
  }
  addLogSink(captureLog);
  beginLoadingSession(savePath);
  // Object locking is off only for the duration of the load.
  noObjectLocking = true;
  const bool loaded = loadSavedGame(savePath);
  noObjectLocking = false;
  removeLogSink(captureLog);
  {
    std::lock_guard<std::mutex> guard(logMutex);
    loadLog = nullptr;
  }
  if (loaded) {
    // A loaded game files its treaties (and other work a load leaves) as
    // jobs of its empires, which their first step runs: run them here, or
    // every save would read as one without treaties.
    empire* previous = activeEmpire;
    for (empire* emp : empireList) {
      activeEmpire = emp;
      runEmpireJobs(emp);
    }
    activeEmpire = previous;
    // takeSnapshot returns a fresh Snapshot, so the file name and size are carried over by hand.
    const uint64_t bytes = snapshot.fileBytes;
    snapshot = takeSnapshot();
    snapshot.file = path;
    snapshot.fileBytes = bytes;
  } else {
    // A failed load leaves the snapshot holding only the file name and size.
    error = loadErrorOf(log);
  }
  // The session is torn down whether or not the load succeeded.
  endSession();
  {
    std::lock_guard<std::mutex> guard(settingsTablesLock);
    gameSettings = settings;
    formulaConstants = constants;
  }
  return loaded;
}

}  // namespace game_report
