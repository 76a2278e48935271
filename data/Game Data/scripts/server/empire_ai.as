// Empire AI: what every new empire is given when it joins the game.

// Places one ship part, by its "System:" id (Sub Systems/ship_parts.txt), on
// the design being drawn. Every part's room ("Size") is its own scale times
// the design's, so a design fits when the scales of its parts, armour aside,
// add up to no more than the frame's.
void place(const string &in part, float scale, float x, float y) {
	addSysToActiveHull(getSubSystemDefByName(part), scale, pos2df(x, y));
}

// Starts a new design at the given overall scale.
void startDesign(float scale) {
	clearActiveHull();
	setActiveHullMetaData(0);
	setActiveHullScale(scale);
}

// The starting designs, one for each kind of ship the empire needs early
// on. Each is registered for the empire being set up (the active empire).
void registerEmpireData(Empire@ emp) {
	// Scout: fast and unarmed; it explores and never picks a fight.
	startDesign(1);
	place("Frame Hull", 1, 0, 0);
	place("Ion Drive", 0.5f, -1, 0);
	place("Plate Armor", 0.5f, 1, 0);
	setActiveHullAllowTargets(false, false);
	finalizeActiveHull("Scout");

	// Colony ship: settlers for a new world, with no arms beside them. It
	// may aim at planets, or its pod could never be used on one, but never
	// at ships. Half its room is engine: a slower ship loses the worlds it
	// flies to to its neighbours' settlers, and crosses the gaps between
	// systems too late to matter.
	startDesign(2);
	place("Frame Hull", 2, 0, 0);
	place("Ion Drive", 1, -1.5f, 0);
	place("Colony Pod", 1, 0.5f, 0);
	place("Plate Armor", 0.5f, 1.5f, 0);
	setActiveHullAllowTargets(false, true);
	finalizeActiveHull("Colony Ship");

	// Freighter: a hold on an engine; it trades on its own.
	startDesign(2);
	place("Frame Hull", 2, 0, 0);
	place("Ion Drive", 0.5f, -1.5f, 0);
	place("Cargo Hold", 1.5f, 0.5f, 0);
	setActiveHullAllowTargets(false, false);
	finalizeActiveHull("Freighter");

	// Frigate: the line warship, two lasers behind armour. A ship counts
	// in its empire's strength only with more than four parts.
	startDesign(3);
	place("Frame Hull", 2, 0, 0);
	place("Ion Drive", 0.5f, -1.5f, 0);
	place("Laser Array", 0.75f, 1, -0.5f);
	place("Laser Array", 0.75f, 1, 0.5f);
	place("Plate Armor", 1, 2, 0);
	finalizeActiveHull("Frigate");

	// Outpost: an armed station with a store; it has no engine and stays
	// where it is built.
	startDesign(4);
	place("Frame Hull", 3, 0, 0);
	place("Laser Array", 1.5f, 1, -1);
	place("Cargo Hold", 1.5f, -1, 1);
	place("Plate Armor", 1, 2, 0);
	setActiveHullOrbitTargets(false);
	finalizeActiveHull("Outpost");

	// Carrier: a hangar for smaller craft, once Logistics makes one
	// available (the hangar's own rule), with a laser of its own.
	if (evaluateFormula("Techs.Logistics.Level", emp) >= 1) {
		startDesign(5);
		place("Frame Hull", 4, 0, 0);
		place("Ion Drive", 1, -2, 0);
		place("Hangar Deck", 2, 0.5f, 1);
		place("Laser Array", 1, 0.5f, -1);
		place("Plate Armor", 1, 2, 0);
		finalizeActiveHull("Carrier");
	}
	clearActiveHull();

	// A computer player's empire is run by its council.
	if (emp.isAI())
		emp.regScriptData("empire_ai", "Council");
}

// Research points a council's empire earns each second; a cheating council
// (the empire's setting "Cheats") learns faster.
const double researchRate = 1;
const double cheatingResearchRate = 1.5;

// The council's phases. Each runs at its own interval of the council's
// running time; a tick runs at most one phase, the first one due, so the
// phases fall on different ticks.
enum Phase {
	PH_Research,
	PH_Planets,
	PH_Exploring,
	PH_Colonising,
	PH_Building,
	PH_Defending,
	PH_Diplomacy,
	PH_War,
	PH_Logistics,
	PH_COUNT
}

// Names of the phases in the saved state, in Phase order.
const string[] phaseNames = {"research", "planets", "exploring", "colonising", "building", "defending", "diplomacy",
                             "war", "logistics"};
// Seconds of running time between two runs of each phase, in Phase order,
// for a council of middling skill (see Council.pace).
const double[] phaseIntervals = {10, 10, 5, 5, 6, 10, 30, 8, 10};

// Seconds between two design updates.
const double hullUpdatePeriod = 60;

// The designs the council builds from, by role.
const string scoutDesign = "Scout";
const string colonyDesign = "Colony Ship";
const string warshipDesign = "Frigate";
// Every design the council keeps up to date.
const string[] councilDesigns = {"Scout", "Colony Ship", "Freighter", "Frigate", "Outpost", "Carrier"};

// Colony ships wanted at once: a few, and one more for every so many
// planets, while there is somewhere to send them (see Council.noColonyTarget).
const uint firstColonyShips = 2;
const uint planetsPerColonyShip = 8;
const uint mostColonyShipsAtOnce = 8;
// After a colonising search that found nothing, no colony ship is built
// for this long.
const double colonyPause = 300;
// Warships: a few to begin with, then a share of the planets held that
// grows with skill, and half as many again while at war.
const uint firstWarships = 2;
const uint mostWarships = 80;
// A second scout once the council has run this long.
const double secondScoutAfter = 300;
// A planet with this many items queued takes no more ships: its governor
// waits for an empty queue before it adds a structure.
const uint longestBuildQueue = 1;

// War and peace, for a council of middling skill (see Council.pace and
// Council.boldness): no war is declared before this many seconds of
// running time, nor while another war goes on.
const double openingPeace = 2400;
// A war goes on at least this long before peace is asked for or taken.
const double shortestWar = 600;
// After this long at war without winning, either side takes peace.
const double warWeariness = 2400;
// Seconds between two proposals to the same empire.
const double proposalPause = 600;
// A ceasefire offered for longer than this is refused: it would hold the
// war off for good.
const double longestCeasefire = 2400;
// A fleet sets out with at least this many warships (more with skill).
const uint smallestFleet = 3;
// A ship with less fuel than this share of its tank goes home to fill it.
const float lowFuel = 0.2f;
// A ship with less than this share of its tank is dry: its engines have
// stopped, or soon will, and only a store within arm's length can fill it.
const float dryFuel = 0.01f;
// A dry ship that no fuel has reached for this many seconds of running
// time is given up.
const double dryPatience = 600;
// A ship brings fuel to a dry one only from a tank at least this full, and
// keeps at least this share for itself; it fills the dry one to half.
const float tankerNeeds = 0.6f;
const float tankerKeeps = 0.4f;
const float tankerFills = 0.5f;
// A trip is planned with its fuel times this to spare, and this many
// seconds of burning besides (ships burn fuel standing as well as moving).
const float tripMargin = 1.5f;
const float tripReserve = 120;
// A port's store counts as full enough to fill a tank from above this
// share: a ship's standing order to fill its tank takes nothing from a
// store less than half full.
const float portStock = 0.5f;
// A ship whose surface is this close to its port's is beside it: its
// standing order reaches the store even when the engines have stopped.
const float portReach = 24;
// Seconds of running time between two looks at whether an empire is out.
const double outCheckInterval = 30;

// The research the council wants first: a technology and the level to reach,
// or the link of a technology to pay until the technology at its end (by
// its id) is visible. A web's links come in an order of their own (the game
// may shuffle them), so a link is found by where it leads. Final, as the
// council's other records: a list of handles to a class that could be
// inherited from is an object the script library's garbage collector
// tracks, and while it tracks any, every script call runs a step of its
// detection (planets', ships' and treaties' hooks too).
final class ResearchGoal {
	string tech;
	float level;
	string opens;
	ResearchGoal() {}
	ResearchGoal(const string &in t, float l) { tech = t; level = l; }
	ResearchGoal(const string &in t, const string &in target) { tech = t; level = 0; opens = target; }
}

// The goals in order, made once with the module.
const ResearchGoal@[] researchGoals = listResearchGoals();

ResearchGoal@[]@ listResearchGoals() {
	ResearchGoal@[] goals;
	goals.insertLast(ResearchGoal("Science", 2));
	goals.insertLast(ResearchGoal("Engineering", 2));
	goals.insertLast(ResearchGoal("Science", "Biology"));
	goals.insertLast(ResearchGoal("Engineering", "Industry"));
	goals.insertLast(ResearchGoal("Biology", "Colonization"));
	goals.insertLast(ResearchGoal("Industry", 1));
	goals.insertLast(ResearchGoal("Engineering", "Armor"));
	goals.insertLast(ResearchGoal("Science", "Beams"));
	goals.insertLast(ResearchGoal("Industry", "Logistics"));
	return goals;
}

// The index of the link of `item` that leads to the technology `target` and
// is not paid yet; -1 when there is none.
int unpaidLinkTo(const WebItem@ item, const string &in target) {
	if (item is null)
		return -1;
	const WebItemDesc@ desc = item.descriptor;
	for (uint l = 0, count = desc.linkCount; l < count; ++l) {
		const WebItem@ end = item.getLinkEnd(l);
		if (end is null || end.descriptor.id != target)
			continue;
		float paid = 0, price = 0;
		item.getLinkLevels(l, paid, price);
		if (paid < price)
			return int(l);
	}
	return -1;
}

// Reads a whole number that the council saved; anything unreadable or
// negative counts as 0.
uint savedNumber(XMLReader@ xml, const string &in name) {
	if (!xml.hasAttribute(name))
		return 0;
	int value = s_to_i(xml.getAttributeValue(name));
	return value > 0 ? uint(value) : 0;
}

// A saved running time in tenths of a second; below 0 when absent.
double savedTime(XMLReader@ xml, const string &in name) {
	if (!xml.hasAttribute(name))
		return -1;
	int value = s_to_i(xml.getAttributeValue(name));
	return value >= 0 ? double(value) / 10.0 : -1.0;
}

string timeText(double seconds) {
	return seconds < 0 ? "-1" : "" + uint(seconds * 10.0);
}

// The roles of the empires in a search's list.
const uint ROLE_SELF = 0;
const uint ROLE_ENEMY = 1;
const uint ROLE_OTHER = 2;
const uint ROLE_SPACE = 3;

// Exploring: a system the searching empire (the settings' first) has never
// visited scores 1. Reads only its arguments.
float scoreUnvisited(SysSearchSettings& settings, const SysStats& stats) {
	Empire@ emp = settings.getEmpire(0);
	if (emp is null)
		return 0;
	return stats.getStat(emp, "visited") == 0 ? 1 : 0;
}

// Colonising: the free planets of a system (the space empire's planets less
// every listed empire's), nothing where the listed enemies are stronger than
// the searching empire. Reads only its arguments.
float scoreColonyTarget(SysSearchSettings& settings, const SysStats& stats) {
	float free = 0, ours = 0, theirs = 0;
	for (uint i = 0; i < settings.empireCount; ++i) {
		uint role = ROLE_OTHER;
		Empire@ other = settings.getEmpire(i, role);
		if (other is null)
			continue;
		float planets = stats.getStat(other, "planets");
		if (role == ROLE_SPACE) {
			free += planets;
			continue;
		}
		free -= planets;
		if (role == ROLE_SELF)
			ours += stats.getStat(other, "str");
		else if (role == ROLE_ENEMY)
			theirs += stats.getStat(other, "str");
	}
	if (free < 0.5f || theirs > ours)
		return 0;
	return free;
}

// Attacking: a system where enemies hold planets or keep ships, the more
// the better; nothing where they are stronger than the fleet (the settings'
// value 0). Reads only its arguments.
float scoreAttackTarget(SysSearchSettings& settings, const SysStats& stats) {
	float planets = 0, theirs = 0;
	for (uint i = 0; i < settings.empireCount; ++i) {
		uint role = ROLE_OTHER;
		Empire@ other = settings.getEmpire(i, role);
		if (other is null || role != ROLE_ENEMY)
			continue;
		planets += stats.getStat(other, "planets");
		theirs += stats.getStat(other, "str");
	}
	float fleet = settings[0];
	if (theirs > fleet || (planets < 0.5f && theirs <= 0))
		return 0;
	// Their ships are worth hunting as much as a planet or two.
	return planets + 2 * theirs / (fleet + 1);
}

// What a ship is to the council, by its design.
enum ShipRole { SR_Other, SR_Scout, SR_Colony, SR_Warship }

ShipRole roleOf(const HullLayout@ hull) {
	if (hull is null)
		return SR_Other;
	if (hull.hasSystemWithTag("Colonizer"))
		return SR_Colony;
	if (hull.getName() == scoutDesign)
		return SR_Scout;
	if (hull.hasSystemWithTag("Weapon") && hull.hasSystemWithTag("Engine"))
		return SR_Warship;
	return SR_Other;
}

ShipRole roleOfDesign(const string &in name) {
	if (name == scoutDesign)
		return SR_Scout;
	if (name == colonyDesign)
		return SR_Colony;
	if (name == warshipDesign)
		return SR_Warship;
	return SR_Other;
}

// A ship with nothing to do: no orders but standing ones (a new ship may
// come with its design's), and no colonising order among them.
bool hasNoOrders(Object@ ship) {
	OrderList orders;
	if (!orders.prepare(ship))
		return false;
	for (uint i = 0, cnt = orders.getOrderCount(); i < cnt; ++i) {
		Order@ order = orders.getOrder(i);
		if (order !is null && (!order.isAutomation() || order.getType() == OrdT_Colonize))
			return false;
	}
	return true;
}

// Whether the ship has an order of `type`.
bool hasOrderOfType(Object@ ship, OrderType type) {
	OrderList orders;
	if (!orders.prepare(ship))
		return false;
	for (uint i = 0, cnt = orders.getOrderCount(); i < cnt; ++i) {
		Order@ order = orders.getOrder(i);
		if (order !is null && order.getType() == type)
			return true;
	}
	return false;
}

// A ship whose orders are all standing ones (a warship holding its system).
bool onlyStandingOrders(Object@ ship) {
	OrderList orders;
	if (!orders.prepare(ship))
		return false;
	for (uint i = 0, cnt = orders.getOrderCount(); i < cnt; ++i) {
		Order@ order = orders.getOrder(i);
		if (order !is null && !order.isAutomation())
			return false;
	}
	return true;
}

// Whether the ship belongs to a fleet, as member or commander.
bool inFleet(Object@ ship) {
	OrderList orders;
	return orders.prepare(ship) && orders.isInFleet();
}

// Whether the system holds a world that a colonising order can still take:
// one that no valid empire owns, with room for a structure.
bool hasFreePlanet(System@ sys) {
	if (sys is null)
		return false;
	bool found = false;
	SysObjList list;
	list.prepare(sys);
	for (uint c = 0; c < list.childCount && !found; ++c) {
		Object@ child = list.getChild(c);
		if (child is null)
			continue;
		Planet@ planet = child.toPlanet();
		if (planet is null || planet.getMaxStructureCount() < 1)
			continue;
		Empire@ owner = child.getOwner();
		found = owner is null || !owner.isValid();
	}
	list.prepare(null);
	return found;
}

// Where a search on behalf of `ship` starts: the position of the system it
// is in. A system never moves, while the ship's own position is written by
// the thread that ticks its system as the council reads it. A ship between
// systems gives its own.
vector searchOrigin(Object@ ship) {
	System@ sys = ship.getCurrentSystem();
	if (sys !is null)
		return sys.toObject().getPosition();
	return ship.getPosition();
}

// Whether ships can be built at the planet: every design costs
// electronics, which only a planet with a store for them ever holds (a new
// colony has none). A ship queued elsewhere would wait for ever, and hold
// up the colony's own governor behind it.
bool canBuildShips(const Object@ planet) {
	float val = 0, max = 0, required = 0, cargo = 0;
	return planet.getStateVals("Electronics", val, max, required, cargo) && max > 0;
}

// Whether a ship can fill its tank at the planet: it stores fuel.
bool storesFuel(const Object@ planet) {
	float val = 0, max = 0, required = 0, cargo = 0;
	return planet.getStateVals("Fuel", val, max, required, cargo) && max > 0;
}

// The share of its tank a ship holds; 1 for a ship without one.
float fuelShare(const Object@ ship) {
	float val = 0, max = 0, required = 0, cargo = 0;
	if (!ship.getStateVals("Fuel", val, max, required, cargo) || max <= 0)
		return 1;
	return val / max;
}

// Whether the object has a fuel tank.
bool hasTank(const Object@ ship) {
	float val = 0, max = 0, required = 0, cargo = 0;
	return ship.getStateVals("Fuel", val, max, required, cargo) && max > 0;
}

// Gives a ship that has a tank its standing order to fill it from its
// empire's stores (a port, a capital) in the system it is in, when it has
// none: a ship that leaves a fleet, or whose queue was emptied, has lost it.
void keepFetchingFuel(Object@ ship) {
	if (!hasTank(ship) || hasOrderOfType(ship, OrdT_Fetch))
		return;
	OrderList orders;
	if (orders.prepare(ship) && !orders.isInFleet())
		orders.giveOrder("Fetch", "Fuel", null, true);
}

// An empire that is out of the game: no planet, and no ship that could
// settle one. Nobody makes war or treaties with it, and its own council
// rests.
bool isOut(Empire@ emp) {
	if (emp is null || !emp.isValid())
		return true;
	bool alive = false;
	EmpireObjects objects;
	objects.prepare(emp);
	for (bool more = true; more && !alive; more = objects.nextObject()) {
		Object@ obj = objects.getObject();
		if (obj is null)
			break;
		if (obj.toPlanet() !is null) {
			alive = true;
			continue;
		}
		HulledObj@ ship = obj.toHulledObj();
		if (ship !is null && roleOf(ship.getHull()) == SR_Colony)
			alive = true;
	}
	objects.prepare(null);
	return !alive;
}

// A ship that lost a part: it goes home to be mended before it fights on.
bool isCrippled(Object@ obj) {
	HulledObj@ ship = obj.toHulledObj();
	if (ship is null)
		return false;
	for (uint i = 0, cnt = ship.getSubSystemCount(); i < cnt; ++i) {
		SysRef@ part = ship.getSubSystem(i);
		if (part !is null && part.getState() == SS_Destroyed)
			return true;
	}
	return false;
}

// A ship that cannot move: every engine it has is destroyed. Only a port
// mends it, and it can reach none.
bool isAdrift(Object@ obj) {
	HulledObj@ ship = obj.toHulledObj();
	if (ship is null)
		return false;
	bool engines = false;
	for (uint i = 0, cnt = ship.getSubSystemCount(); i < cnt; ++i) {
		SysRef@ part = ship.getSubSystem(i);
		if (part is null)
			continue;
		subSystem@ sys = part.system;
		if (sys is null || !sys.type.hasTag("Engine"))
			continue;
		if (part.getState() != SS_Destroyed)
			return false;
		engines = true;
	}
	return engines;
}

// Whether the ship's design carries a weapon.
bool isArmed(Object@ obj) {
	HulledObj@ ship = obj.toHulledObj();
	if (ship is null)
		return false;
	const HullLayout@ hull = ship.getHull();
	return hull !is null && hull.hasSystemWithTag("Weapon");
}

// Whether an attack of the empire's on `target` fights where there is no
// war: the target is the empire's own (taken since the order was given;
// loaded from a save, such an order never ends by itself), nobody's, or an
// empire's it is not at war with (the war ended). A target that is gone
// ends its attack by itself.
bool attacksOutOfWar(Empire@ emp, Object@ target) {
	if (target is null || !target.isValid())
		return false;
	Empire@ owner = target.getOwner();
	return owner is null || owner is emp || !emp.isEnemy(owner);
}

// A ship that still carries damage.
bool isDamaged(const Object@ ship) {
	float val = 0, max = 0, required = 0, cargo = 0;
	return ship.getStateVals("Damage", val, max, required, cargo) && val > 0.5f;
}

float distanceBetween(const vector &in a, const vector &in b) {
	return a.getDistanceFromSQ(b);
}

// The planet of `planets` nearest to `ship` (by squared distance) that `usable` accepts:
// 0 any, 1 one that stores fuel, 2 one that builds (and mends) ships.
Object@ nearestPlanet(Object@ ship, Object@[]& planets, uint usable) {
	Object@ best = null;
	float least = 0;
	vector from = ship.getPosition();
	for (uint i = 0; i < planets.length(); ++i) {
		Object@ planet = planets[i];
		if (usable == 1 && !storesFuel(planet))
			continue;
		if (usable == 2 && !canBuildShips(planet))
			continue;
		float distance = distanceBetween(from, planet.getPosition());
		if (best is null || distance < least) {
			@best = planet;
			least = distance;
		}
	}
	return best;
}

float distanceOf(const vector &in a, const vector &in b) {
	return sqrt(a.getDistanceFromSQ(b));
}

// The planet of `planets` nearest to `from` that stores fuel; null when
// none does.
Object@ nearestPort(const vector &in from, Object@[]& planets) {
	Object@ best = null;
	float least = 0;
	for (uint i = 0; i < planets.length(); ++i) {
		Object@ planet = planets[i];
		if (!storesFuel(planet))
			continue;
		float distance = distanceBetween(from, planet.getPosition());
		if (best is null || distance < least) {
			@best = planet;
			least = distance;
		}
	}
	return best;
}

// Whether the ship lies beside `port`, within reach of its store.
bool besidePort(Object@ ship, Object@ port) {
	return distanceOf(ship.getPosition(), port.getPosition()) - ship.radius - port.radius < portReach;
}

// The fuel a ship burns each second: every part of it that runs on fuel
// and is not destroyed runs whether the ship moves or stands.
float fuelBurn(Object@ obj) {
	HulledObj@ ship = obj.toHulledObj();
	if (ship is null)
		return 0;
	float burn = 0;
	for (uint i = 0, cnt = ship.getSubSystemCount(); i < cnt; ++i) {
		SysRef@ part = ship.getSubSystem(i);
		if (part is null || part.getState() == SS_Destroyed)
			continue;
		subSystem@ sys = part.system;
		if (sys !is null && sys.hasConsume("Fuel"))
			burn += sys.getConsume("Fuel");
	}
	return burn;
}

// The seconds the ship takes to fly `distance` from rest to rest at its
// present thrust (it speeds up half the way and brakes the other half);
// below 0 when it cannot move.
float flightTime(Object@ ship, float distance) {
	float thrust = ship.thrust;
	float mass = ship.getMass();
	if (!(thrust > minThrust) || !(mass > 0))
		return -1;
	return 2 * sqrt(distance * mass / thrust);
}

// Whether the ship, once it has given away `spent` of its fuel, still has
// enough for flights of `there` and then `back` with the trip margin. A
// ship without a tank, or that burns nothing, always has; one that cannot
// move never has.
bool fuelFor(Object@ ship, float there, float back, float spent) {
	float val = 0, max = 0, required = 0, cargo = 0;
	if (!ship.getStateVals("Fuel", val, max, required, cargo) || max <= 0)
		return true;
	float burn = fuelBurn(ship);
	if (burn <= 0)
		return true;
	float outward = flightTime(ship, there);
	float homeward = flightTime(ship, back);
	if (outward < 0 || homeward < 0)
		return false;
	return val - spent >= burn * ((outward + homeward) * tripMargin + tripReserve);
}

// A ship out of fuel: under the dry share of a tank it has, with an engine
// to run on it (a station with a tank never moves anyway, nor does a wreck
// whose engines are all destroyed, with fuel or without).
bool isDry(Object@ obj) {
	HulledObj@ ship = obj.toHulledObj();
	if (ship is null || !hasTank(obj) || fuelShare(obj) >= dryFuel)
		return false;
	const HullLayout@ hull = ship.getHull();
	return hull !is null && hull.hasSystemWithTag("Engine") && !isAdrift(obj);
}

// Thrust below this moves nothing.
const float minThrust = 0.0001f;

// A ship whose engines have stopped: no thrust, or less fuel than a
// second of its burn (an engine that stopped for want of fuel starts again
// only with a second's worth).
bool isStalled(Object@ ship) {
	float val = 0, max = 0, required = 0, cargo = 0;
	if (!(ship.thrust > minThrust))
		return true;
	return ship.getStateVals("Fuel", val, max, required, cargo) && val - required < fuelBurn(ship);
}

// Whether `tanker` holds an order to bring `ship` fuel.
bool bringsFuelTo(Object@ tanker, Object@ ship) {
	OrderList orders;
	if (!orders.prepare(tanker))
		return false;
	for (uint i = 0, cnt = orders.getOrderCount(); i < cnt; ++i) {
		Order@ order = orders.getOrder(i);
		if (order !is null && order.getType() == OrdT_Transfer && order.getTarget() is ship)
			return true;
	}
	return false;
}

// Whether the ship holds an order to go to `target`.
bool headsFor(Object@ ship, Object@ target) {
	OrderList orders;
	if (!orders.prepare(ship))
		return false;
	for (uint i = 0, cnt = orders.getOrderCount(); i < cnt; ++i) {
		Order@ order = orders.getOrder(i);
		if (order !is null && order.getType() == OrdT_Goto && order.getTarget() is target)
			return true;
	}
	return false;
}

// Whether the system holds a planet of `planets`.
bool holdsOneOf(System@ sys, Object@[]& planets) {
	if (sys is null)
		return false;
	for (uint i = 0; i < planets.length(); ++i)
		if (planets[i].getCurrentSystem() is sys)
			return true;
	return false;
}

// A colony ship that has reached its system: only standing orders are
// left, its colonising order among them, which settles the planets there one
// by one, as long as one is free (see isStrandedColonyShip).
bool isSpentColonyShip(Object@ ship) {
	OrderList orders;
	if (!orders.prepare(ship))
		return false;
	bool colonising = false;
	for (uint i = 0, cnt = orders.getOrderCount(); i < cnt; ++i) {
		Order@ order = orders.getOrder(i);
		if (order is null)
			continue;
		if (!order.isAutomation())
			return false;
		if (order.getType() == OrdT_Colonize)
			colonising = true;
	}
	return colonising && hasFreePlanet(ship.getCurrentSystem());
}

// A colony ship whose colonising order has nothing left to take where it is
// (others settled the system's last free world first, or it stopped between
// systems): the council sends it on as if it were new.
bool isStrandedColonyShip(Object@ ship) {
	OrderList orders;
	if (!orders.prepare(ship))
		return false;
	bool colonising = false;
	for (uint i = 0, cnt = orders.getOrderCount(); i < cnt; ++i) {
		Order@ order = orders.getOrder(i);
		if (order is null)
			continue;
		if (!order.isAutomation())
			return false;
		if (order.getType() == OrdT_Colonize)
			colonising = true;
	}
	return colonising && !hasFreePlanet(ship.getCurrentSystem());
}

// The clause kinds a council proposes and answers.
const string[] friendlyClauses = {"pledge", "trade", "alliance"};

// What the council knows of one other empire (final: see ResearchGoal).
final class Relation {
	// Running time at which the present war or peace began; below 0 when
	// not known yet.
	double warSince = -1;
	double peaceSince = -1;
	// Running time of the last treaty proposed to it; below 0 for none.
	double lastProposal = -1;
	// Friendly treaties it took from us, or we from it.
	uint friendship = 0;
	// It is out of the game (see isOut), as last seen by the diplomacy; only
	// an empire once seen holding a planet or a colony ship can be.
	bool gone = false;
	bool seenAlive = false;
}

// The mind of a computer player's empire. It researches, governs its
// planets, explores, colonises, builds ships, defends its systems, makes
// war and peace, and keeps its ships fuelled and mended, each in a phase of
// its own. Its skill is the empire's setting "Difficulty" (0 to 5).
class Council {
	// Game seconds this council has run its empire.
	double running = 0;
	// Diplomatic messages it gave an answer to.
	uint answered = 0;
	// Research decisions made so far.
	uint turns = 0;
	// Treaties it proposed, wars it declared.
	uint proposed = 0;
	uint declared = 0;
	// The running time at which each phase runs next, in Phase order.
	double[] nextPhase;
	// The running time of the next design update.
	double nextHullUpdate = hullUpdatePeriod;
	// No colony ship is built before this running time (see colonyPause).
	double noColonyTarget = 0;

	// One search per purpose, kept across ticks until it has finished, and
	// the ship it is for.
	SysSearchSettings exploreSearch;
	Object@ exploreShip;
	System@ lastExplored;
	SysSearchSettings colonySearch;
	Object@ colonyShip;
	System@ lastColonised;
	SysSearchSettings attackSearch;
	Object@ attackLead;
	// The system the war fleet was last sent to.
	System@ attackTarget;

	// What it knows of every other empire, by ID.
	Relation@[] relations;
	// The empire is out of the game (see isOut); checked at this running time.
	// Only an empire that once held a planet or a colony ship can be.
	bool gone = false;
	bool founded = false;
	double nextOutCheck = 0;
	// The empire's worlds at the last tick (see tick).
	float knownWorlds = 0;

	// Every phase is due at once: the first ticks run one each.
	Council(Empire@ emp) {
		start();
	}

	void start() {
		nextPhase.resize(PH_COUNT);
		for (uint i = 0; i < PH_COUNT; ++i)
			nextPhase[i] = 0;
		relations.resize(256);
		for (uint i = 0; i < relations.length(); ++i)
			@relations[i] = Relation();
	}

	// A council restored from a saved game. Every empire of a game began
	// with a world.
	Council(Empire@ emp, XMLReader@ xml) {
		start();
		founded = true;
		for (uint i = 0; i < relations.length(); ++i)
			relations[i].seenAlive = true;
		while (xml.advance()) {
			if (xml.getNodeType() != XN_Element)
				continue;
			string@ node = xml.getNodeName();
			if (node == "council") {
				running = double(savedNumber(xml, "seconds")) + double(savedNumber(xml, "micros")) / 1000000.0;
				answered = savedNumber(xml, "answered");
				turns = savedNumber(xml, "turns");
			}
			else if (node == "phase" && xml.hasAttribute("id")) {
				string@ id = xml.getAttributeValue("id");
				for (uint i = 0; i < PH_COUNT; ++i)
					if (phaseNames[i] == id)
						nextPhase[i] = double(savedNumber(xml, "next")) / 1000.0;
			}
			else if (node == "deeds") {
				proposed = savedNumber(xml, "proposed");
				declared = savedNumber(xml, "declared");
			}
			else if (node == "colonies") {
				double pause = savedTime(xml, "pause");
				if (pause > 0)
					noColonyTarget = pause;
			}
			else if (node == "relation" && xml.hasAttribute("id")) {
				uint id = savedNumber(xml, "id");
				if (id < relations.length()) {
					Relation@ rel = relations[id];
					rel.warSince = savedTime(xml, "war");
					rel.peaceSince = savedTime(xml, "peace");
					rel.lastProposal = savedTime(xml, "proposal");
					rel.friendship = savedNumber(xml, "friendship");
				}
			}
		}
		nextHullUpdate = running;
	}

	// The running time goes as whole seconds and millionths, rounded up so
	// that a restored council has never run less than it had; each phase's
	// next time in thousandths; the relations' times in tenths.
	void save(XMLWriter@ xml) {
		uint seconds = uint(running);
		double fraction = (running - double(seconds)) * 1000000.0;
		uint micros = uint(fraction);
		if (double(micros) < fraction)
			++micros;
		if (micros >= 1000000) {
			++seconds;
			micros = 0;
		}
		xml.addElement("council", true, "seconds", "" + seconds, "micros", "" + micros,
		               "answered", "" + answered, "turns", "" + turns);
		for (uint i = 0; i < PH_COUNT; ++i) {
			double next = nextPhase[i] > 0 ? nextPhase[i] : 0;
			xml.addElement("phase", true, "id", phaseNames[i], "next", "" + uint(next * 1000.0));
		}
		xml.addElement("deeds", true, "proposed", "" + proposed, "declared", "" + declared);
		if (noColonyTarget > running)
			xml.addElement("colonies", true, "pause", timeText(noColonyTarget));
		for (uint i = 0; i < relations.length(); ++i) {
			Relation@ rel = relations[i];
			if (rel.warSince < 0 && rel.peaceSince < 0 && rel.lastProposal < 0 && rel.friendship == 0)
				continue;
			xml.addElement("relation", true, "id", "" + i, "war", timeText(rel.warSince),
			               "peace", timeText(rel.peaceSince), "proposal", timeText(rel.lastProposal),
			               "friendship", "" + rel.friendship);
		}
	}

	// The council's skill, 0 to 5 (3 when the empire has no such setting).
	float skill(Empire@ emp) {
		float level = emp.getSetting("Difficulty");
		if (!(level >= 0))
			return 3;
		return level > 5 ? 5.0f : level;
	}

	// How much longer than a middling council it takes over its decisions:
	// 1.45 at skill 0 down to 0.7 at skill 5.
	double pace(Empire@ emp) {
		return 1.0 + 0.15 * (3.0 - skill(emp));
	}

	// How much stronger than an empire it wants to be before it attacks:
	// 1.5 at skill 0 down to 1 at skill 5.
	float boldness(Empire@ emp) {
		return 1.5f - 0.1f * skill(emp);
	}

	void tick(Empire@ emp, float seconds) {
		// A player who took the empire over runs it now.
		if (!emp.isAI())
			return;
		running += seconds;
		if (running >= nextOutCheck) {
			nextOutCheck = running + outCheckInterval;
			bool alive = !isOut(emp);
			if (alive)
				founded = true;
			gone = founded && !alive;
		}
		// An empire that is out has nothing left to run.
		if (gone)
			return;
		// A world gained since the last tick, taken or settled, may still be
		// the target of attacks our ships hold queued behind others: they go
		// now rather than at the next defending turn. A loaded council starts
		// from none, so attacks a save kept on worlds taken since go at once.
		float worlds = emp.getStat("Planet");
		if (worlds > knownWorlds)
			endAttacksOutOfWar(emp);
		knownWorlds = worlds;
		for (uint i = 0; i < PH_COUNT; ++i) {
			if (running < nextPhase[i])
				continue;
			nextPhase[i] = running + phaseIntervals[i] * pace(emp);
			runPhase(emp, Phase(i));
			return;
		}
	}

	void runPhase(Empire@ emp, Phase phase) {
		switch (phase) {
		case PH_Research: research(emp); break;
		case PH_Planets: governPlanets(emp); break;
		case PH_Exploring: explore(emp); break;
		case PH_Colonising: colonise(emp); break;
		case PH_Building: build(emp); break;
		case PH_Defending: defend(emp); break;
		case PH_Diplomacy: diplomacy(emp); break;
		case PH_War: wage(emp); break;
		case PH_Logistics: supply(emp); break;
		}
	}

	// Research: the first goal of our list still open, else the visible
	// technology below its maximum with the least left to pay.
	void research(Empire@ emp) {
		ResearchWeb web;
		web.prepare(emp);
		// No effect raises the rate of research, so the council sets it.
		double rate = emp.getSetting("Cheats") > 0 ? cheatingResearchRate : researchRate;
		if (web.getResearchRate() < rate)
			web.setResearchRate(rate);
		++turns;

		for (uint i = 0; i < researchGoals.length(); ++i) {
			const ResearchGoal@ goal = researchGoals[i];
			if (!web.isTechVisible(goal.tech))
				continue;
			if (goal.opens == "") {
				const WebItem@ item = web.getItem(goal.tech);
				if (item is null || item.level >= goal.level)
					continue;
				web.setActiveTech(goal.tech);
			}
			else {
				if (web.isTechVisible(goal.opens))
					continue;
				int link = unpaidLinkTo(web.getItem(goal.tech), goal.opens);
				if (link < 0)
					continue;
				web.setActiveTech(goal.tech, uint16(link));
			}
			web.prepare(null);
			return;
		}

		// Past the goals the research spreads: the visible technology with the
		// lowest level (the least left to pay among equals), so that no
		// technology runs far ahead of the others, or a link still unpaid
		// that opens a technology not yet known when it costs less than that
		// level. (A paid link whose technology waits for other links too is
		// left alone: paying on it would pour the points into that
		// technology.)
		const WebItemDesc@ lowest = null;
		float lowestLevel = 0, lowestLeft = 0;
		const WebItemDesc@ opener = null;
		uint openerLink = 0;
		float openerLeft = 0;
		for (uint i = 0, cnt = getWebItemDescCount(); i < cnt; ++i) {
			const WebItemDesc@ desc = getWebItemDesc(i);
			if (desc is null || !web.isTechVisible(desc))
				continue;
			const WebItem@ item = web.getItem(desc);
			if (item is null)
				continue;
			float level = 0, progress = 0, cost = 0, most = 0;
			item.getLevels(level, progress, cost, most);
			for (uint l = 0, links = desc.linkCount; l < links; ++l) {
				const WebItem@ end = item.getLinkEnd(l);
				if (end is null || web.isTechVisible(end.descriptor))
					continue;
				float paid = 0, price = 0;
				item.getLinkLevels(l, paid, price);
				float due = price - paid;
				if (!(due > 0))
					continue;
				if (opener is null || due < openerLeft) {
					@opener = desc;
					openerLink = l;
					openerLeft = due;
				}
			}
			if (most > 0 && level >= most)
				continue;
			float left = cost - progress;
			if (lowest is null || level < lowestLevel || (level == lowestLevel && left < lowestLeft)) {
				@lowest = desc;
				lowestLevel = level;
				lowestLeft = left;
			}
		}
		if (opener !is null && (lowest is null || openerLeft <= lowestLeft))
			web.setActiveTech(opener, uint16(openerLink));
		else if (lowest !is null)
			web.setActiveTech(lowest);
		web.prepare(null);
	}

	// Planets: every owned planet governs itself by one of the empire's
	// build lists.
	void governPlanets(Empire@ emp) {
		string@ list = governorList(emp);
		if (list is null)
			return;
		EmpireObjects objects;
		objects.prepare(emp);
		for (bool more = true; more; more = objects.nextObject()) {
			Object@ obj = objects.getObject();
			if (obj is null)
				break;
			Planet@ planet = obj.toPlanet();
			if (planet is null)
				continue;
			if (!planet.usesGovernor())
				planet.setUseGovernor(true);
			if (planet.getGovernorType() != list)
				planet.setGovernorType(list);
		}
		objects.prepare(null);
	}

	// The build list the council's planets follow: "default" when the empire
	// has it, else its first.
	string@ governorList(Empire@ emp) {
		int count = emp.getBuildListCount();
		if (count <= 0)
			return null;
		for (int i = 0; i < count; ++i) {
			string@ name = emp.getBuildList(i);
			if (name == "default")
				return name;
		}
		return emp.getBuildList(0);
	}

	// Walks the empire's objects once, with the list dropped before the
	// caller goes on: its ships of `role` in `ships`.
	void collectShips(Empire@ emp, ShipRole role, Object@[]& ships) {
		EmpireObjects objects;
		objects.prepare(emp);
		for (bool more = true; more; more = objects.nextObject()) {
			Object@ obj = objects.getObject();
			if (obj is null)
				break;
			HulledObj@ ship = obj.toHulledObj();
			if (ship !is null && roleOf(ship.getHull()) == role)
				ships.insertLast(obj);
		}
		objects.prepare(null);
	}

	// The empire's planets, with the list dropped before the caller goes on.
	void collectPlanets(Empire@ emp, Object@[]& planets) {
		EmpireObjects objects;
		objects.prepare(emp);
		for (bool more = true; more; more = objects.nextObject()) {
			Object@ obj = objects.getObject();
			if (obj is null)
				break;
			if (obj.toPlanet() !is null)
				planets.insertLast(obj);
		}
		objects.prepare(null);
	}

	// The other empires a council deals with: valid, not reserved, and not
	// out of the game as the diplomacy last saw them.
	void collectEmpires(Empire@ emp, Empire@[]& others) {
		for (uint e = 0, cnt = getEmpireCount(); e < cnt; ++e) {
			Empire@ other = getEmpire(e);
			if (other !is null && other !is emp && other.isValid() && !other.isReserved() && other.ID >= 0 &&
			    !relationOf(other).gone)
				others.insertLast(other);
		}
	}

	// Looks again at which empires are out of the game; a war with one that
	// is out ends, as there is nothing left of it to fight.
	void reviewOutEmpires(Empire@ emp) {
		for (uint e = 0, cnt = getEmpireCount(); e < cnt; ++e) {
			Empire@ other = getEmpire(e);
			if (other is null || other is emp || !other.isValid() || other.isReserved() || other.ID < 0)
				continue;
			Relation@ rel = relationOf(other);
			bool alive = !isOut(other);
			if (alive)
				rel.seenAlive = true;
			rel.gone = rel.seenAlive && !alive;
			if (rel.gone && emp.isEnemy(other))
				emp.setEnemy(other, false);
		}
	}

	// Lists every empire for a search, each with its role to `emp`.
	void addSearchEmpires(Empire@ emp, SysSearchSettings& search) {
		search.clearEmpires();
		for (uint e = 0, cnt = getEmpireCount(); e < cnt; ++e) {
			Empire@ other = getEmpire(e);
			if (other is null)
				continue;
			if (other is emp)
				search.addEmpire(other, ROLE_SELF);
			else if (other.ID == -1)  // the space empire (255)
				search.addEmpire(other, ROLE_SPACE);
			else if (other.isValid())
				search.addEmpire(other, emp.isEnemy(other) ? ROLE_ENEMY : ROLE_OTHER);
		}
	}

	// Exploring: an idle scout goes to the nearest system the empire has not
	// visited. One search at a time: its result is taken on a later run.
	void explore(Empire@ emp) {
		if (exploreShip !is null) {
			if (!exploreSearch.searchFinished)
				return;
			System@ target = exploreSearch.getBestSystem();
			if (target !is null && exploreShip.isValid() && exploreShip.getOwner() is emp && hasNoOrders(exploreShip)) {
				// A trip its fuel would not see through, and back to a
				// port, waits until the tank is filled.
				if (withinFuel(emp, exploreShip, target, true)) {
					OrderList orders;
					if (orders.prepare(exploreShip))
						orders.giveGotoOrder(target.toObject(), false);
				}
				@lastExplored = target;
			}
			@exploreShip = null;
		}

		Object@[] scouts;
		collectShips(emp, SR_Scout, scouts);
		for (uint i = 0; i < scouts.length(); ++i) {
			if (!hasNoOrders(scouts[i]) || fuelShare(scouts[i]) < lowFuel)
				continue;
			@exploreShip = scouts[i];
			exploreSearch.clearEmpires();
			exploreSearch.addEmpire(emp);
			exploreSearch.setCallback("empire_ai::scoreUnvisited");
			exploreSearch.setSearchPos(searchOrigin(scouts[i]));
			exploreSearch.setAvoidSystem(scouts[i].getCurrentSystem());
			exploreSearch.findBestSystem();
			return;
		}
	}

	// Whether the ship's fuel takes it to the system `target` and from there
	// to the port nearest to it. When it does not and `refill` is set, the
	// ship is sent to fill its tank first (see sendToPort).
	bool withinFuel(Empire@ emp, Object@ ship, System@ target, bool refill) {
		Object@[] planets;
		collectPlanets(emp, planets);
		vector there = target.toObject().getPosition();
		Object@ port = nearestPort(there, planets);
		float back = port is null ? 0 : distanceOf(there, port.getPosition());
		if (fuelFor(ship, distanceOf(ship.getPosition(), there), back, 0))
			return true;
		if (refill && port !is null && !isDry(ship))
			sendToPort(ship, planets);
		return false;
	}

	// Colonising: an idle colony ship goes to the nearest system with free
	// planets and no stronger enemies, and settles there. A search that
	// finds nothing stops the building of colony ships for a while.
	void colonise(Empire@ emp) {
		if (colonyShip !is null) {
			if (!colonySearch.searchFinished)
				return;
			System@ target = colonySearch.getBestSystem();
			if (target is null)
				noColonyTarget = running + colonyPause;
			if (target !is null && colonyShip.isValid() && colonyShip.getOwner() is emp && hasNoOrders(colonyShip)) {
				// The way back to a port counts too: the worlds there may
				// be taken before it arrives.
				if (withinFuel(emp, colonyShip, target, true)) {
					OrderList orders;
					if (orders.prepare(colonyShip)) {
						orders.giveGotoOrder(target.toObject(), false);
						orders.giveOrder("Colonize", null, null, true);
					}
				}
				@lastColonised = target;
			}
			@colonyShip = null;
		}

		Object@[] ships;
		collectShips(emp, SR_Colony, ships);
		for (uint i = 0; i < ships.length(); ++i) {
			if (isStrandedColonyShip(ships[i])) {
				OrderList stranded;
				if (stranded.prepare(ships[i]))
					stranded.clearOrders(true);
			}
			if (!hasNoOrders(ships[i]) || fuelShare(ships[i]) < lowFuel)
				continue;
			@colonyShip = ships[i];
			addSearchEmpires(emp, colonySearch);
			colonySearch.setCallback("empire_ai::scoreColonyTarget");
			colonySearch.setSearchPos(searchOrigin(ships[i]));
			colonySearch.setAvoidSystem(lastColonised);
			colonySearch.findBestSystem();
			return;
		}
	}

	// Whether the empire is at war with anyone.
	bool atWar(Empire@ emp) {
		Empire@[] others;
		collectEmpires(emp, others);
		for (uint i = 0; i < others.length(); ++i)
			if (emp.isEnemy(others[i]))
				return true;
		return false;
	}

	// Building: colony ships while there are worlds to settle, scouts, and
	// warships in step with the planets held, each queued at an owned
	// planet with a short queue among those that can build ships (see
	// canBuildShips): one item at one planet for every ten held. The designs
	// are brought up to date once a minute.
	void build(Empire@ emp) {
		if (running >= nextHullUpdate) {
			nextHullUpdate = running + hullUpdatePeriod;
			for (uint i = 0; i < councilDesigns.length(); ++i) {
				string name = councilDesigns[i];
				if (emp.getShipLayout(name) !is null)
					emp.updateHull(name, 0);
			}
		}

		uint scouts = 0, colonyShips = 0, warships = 0;
		Object@[] planets;
		Object@[] colonisers;
		{
			EmpireObjects objects;
			objects.prepare(emp);
			for (bool more = true; more; more = objects.nextObject()) {
				Object@ obj = objects.getObject();
				if (obj is null)
					break;
				if (obj.toPlanet() !is null) {
					planets.insertLast(obj);
					continue;
				}
				HulledObj@ ship = obj.toHulledObj();
				if (ship is null)
					continue;
				switch (roleOf(ship.getHull())) {
				case SR_Scout: ++scouts; break;
				case SR_Colony:
					++colonyShips;
					colonisers.insertLast(obj);
					break;
				case SR_Warship: ++warships; break;
				}
			}
			objects.prepare(null);
		}
		if (planets.length() == 0)
			return;
		// Colony ships that wait for somewhere to go.
		uint waiting = 0;
		for (uint i = 0; i < colonisers.length(); ++i)
			if (hasNoOrders(colonisers[i]))
				++waiting;

		Object@[] builders;
		for (uint i = 0; i < planets.length(); ++i) {
			Object@ planet = planets[i];
			// A ship queued where ships can no longer be built (the world lost
			// its port) would wait for ever and hold up the queue behind it.
			if (!canBuildShips(planet)) {
				for (uint q = planet.getConstructionQueueSize(); q > 0; --q) {
					string@ kind = planet.getConstructionType(q - 1);
					if (kind !is null && kind == "ship")
						planet.removeConstruction(q - 1);
				}
			}
			uint queued = planet.getConstructionQueueSize();
			for (uint q = 0; q < queued; ++q) {
				// The planet's system may finish an item meanwhile: past
				// the end of the queue the name is null.
				string@ item = planet.getConstructionName(q);
				if (item is null)
					break;
				switch (roleOfDesign(item)) {
				case SR_Scout: ++scouts; break;
				case SR_Colony: ++colonyShips; break;
				case SR_Warship: ++warships; break;
				}
			}
			if (queued < longestBuildQueue && canBuildShips(planet))
				builders.insertLast(planet);
		}

		uint held = planets.length();
		uint scoutsWanted = running >= secondScoutAfter ? 2 : 1;
		uint colonyWanted = firstColonyShips + held / planetsPerColonyShip;
		if (colonyWanted > mostColonyShipsAtOnce)
			colonyWanted = mostColonyShipsAtOnce;
		// None while a search found nowhere to settle, or while one waits
		// for somewhere to go.
		if (running < noColonyTarget || waiting > 0)
			colonyWanted = 0;
		float share = 0.25f + 0.05f * skill(emp);
		if (atWar(emp))
			share *= 1.5f;
		uint warshipsWanted = firstWarships + uint(float(held) * share);
		if (warshipsWanted > mostWarships)
			warshipsWanted = mostWarships;

		uint orders = 1 + held / 10;
		for (uint b = 0; b < builders.length() && orders > 0; ++b) {
			string design;
			if (colonyShips < colonyWanted && colonyShips <= warships)
				design = colonyDesign;
			else if (scouts < scoutsWanted)
				design = scoutDesign;
			else if (warships < warshipsWanted)
				design = warshipDesign;
			else if (colonyShips < colonyWanted)
				design = colonyDesign;
			else
				return;
			const HullLayout@ layout = emp.getShipLayout(design);
			if (layout is null)
				return;
			builders[b].makeShip(layout);
			--orders;
			switch (roleOfDesign(design)) {
			case SR_Scout: ++scouts; break;
			case SR_Colony: ++colonyShips; break;
			case SR_Warship: ++warships; break;
			}
		}
	}

	// Warships that may be given work: healthy, fuelled, with no orders but
	// standing ones, and in no fleet but (when given) `fleet`'s.
	void collectIdleWarships(Empire@ emp, Object@[]& idle) {
		Object@[] warships;
		collectShips(emp, SR_Warship, warships);
		for (uint i = 0; i < warships.length(); ++i) {
			Object@ ship = warships[i];
			if (ship is attackLead || !onlyStandingOrders(ship) || inFleet(ship))
				continue;
			if (fuelShare(ship) < lowFuel * 2 || isCrippled(ship))
				continue;
			idle.insertLast(ship);
		}
	}

	// Defending: fights that outlived their war end (see endAttacksOutOfWar),
	// fleets and warships with no work are brought home (see recallIdle);
	// then idle warships go as a fleet against the enemy ships in an own
	// system; the others hold their system.
	void defend(Empire@ emp) {
		endAttacksOutOfWar(emp);
		Object@[] planets;
		collectPlanets(emp, planets);
		recallIdle(emp, planets);

		Object@[] idle;
		collectIdleWarships(emp, idle);

		System@[] threatened;
		for (uint i = 0; i < planets.length() && idle.length() > 0; ++i) {
			System@ sys = planets[i].getCurrentSystem();
			if (sys is null)
				continue;
			bool seen = false;
			for (uint t = 0; t < threatened.length(); ++t)
				if (threatened[t] is sys)
					seen = true;
			if (seen)
				continue;
			SysPresence presence;
			emp.getSystemPresence(sys, presence);
			if (presence.enemies > 0)
				threatened.insertLast(sys);
		}

		for (uint t = 0; t < threatened.length() && idle.length() > 0; ++t) {
			Object@[] enemies;
			enemiesIn(emp, threatened[t], enemies, false);
			if (enemies.length() == 0)
				continue;
			Object@ commander = gather(emp, idle);
			if (commander is null)
				continue;
			OrderList orders;
			if (orders.prepare(commander)) {
				for (uint e = 0; e < enemies.length(); ++e)
					orders.giveAttackOrder(enemies[e], e > 0);
			}
			orders.prepare(null);
			idle.resize(0);
		}

		for (uint i = 0; i < idle.length(); ++i) {
			if (hasOrderOfType(idle[i], OrdT_Defend))
				continue;
			OrderList orders;
			if (orders.prepare(idle[i]))
				orders.giveOrder("Defend", null, null, false);
		}
	}

	// Ends the empire's fights where there is no war: the orders of every
	// planet and ship of the empire that attack where there is no war (see
	// attacksOutOfWar), and of every ship without weapons that attacks at
	// all, go, but for their standing orders (the moves an attack puts in
	// front of itself go with it), and a ship's weapons let their targets
	// go. Peace by any treaty ends the fights of both sides so, the war
	// fleet's and those its defence picked alike. A ship without weapons
	// (a colony ship's pod may aim at worlds) holds its position: its
	// standing orders send it after no enemy.
	void endAttacksOutOfWar(Empire@ emp) {
		Object@[] objects;
		{
			EmpireObjects walk;
			walk.prepare(emp);
			for (bool more = true; more; more = walk.nextObject()) {
				Object@ obj = walk.getObject();
				if (obj is null)
					break;
				if (obj.toPlanet() !is null || obj.toHulledObj() !is null)
					objects.insertLast(obj);
			}
			walk.prepare(null);
		}
		OrderList orders;
		for (uint i = 0; i < objects.length(); ++i) {
			Object@ obj = objects[i];
			HulledObj@ ship = obj.toHulledObj();
			bool armed = ship is null || isArmed(obj);
			if (!armed) {
				AIStance stance = obj.getStance();
				if (stance == AIS_Engage || stance == AIS_Defend)
					obj.setStance(AIS_HoldPosition);
			}
			if (!orders.prepare(obj))
				continue;
			bool wrong = false;
			for (uint o = 0, cnt = orders.getOrderCount(); o < cnt && !wrong; ++o) {
				Order@ order = orders.getOrder(o);
				if (order !is null && order.getType() == OrdT_Attack)
					wrong = !armed || attacksOutOfWar(emp, order.getTarget());
			}
			if (!wrong)
				continue;
			orders.clearOrders(false);
			orders.prepare(null);
			if (ship !is null)
				ship.ceaseFire();
		}
		orders.prepare(null);
	}

	// The enemy ships in a system, then (with `planetsToo`) its enemy planets.
	void enemiesIn(Empire@ emp, System@ sys, Object@[]& enemies, bool planetsToo) {
		if (sys is null)
			return;
		Object@[] worlds;
		SysObjList list;
		list.prepare(sys);
		for (uint c = 0; c < list.childCount; ++c) {
			Object@ child = list.getChild(c);
			if (child is null)
				continue;
			Empire@ owner = child.getOwner();
			if (owner is null || !owner.isValid() || !emp.isEnemy(owner))
				continue;
			if (child.toHulledObj() !is null)
				enemies.insertLast(child);
			else if (planetsToo && child.toPlanet() !is null)
				worlds.insertLast(child);
		}
		list.prepare(null);
		for (uint i = 0; i < worlds.length(); ++i)
			enemies.insertLast(worlds[i]);
	}

	// The systems that hold a planet of `planets`, each once.
	void collectHomeSystems(Object@[]& planets, System@[]& systems) {
		for (uint i = 0; i < planets.length(); ++i) {
			System@ sys = planets[i].getCurrentSystem();
			if (sys is null)
				continue;
			bool seen = false;
			for (uint s = 0; s < systems.length() && !seen; ++s)
				seen = systems[s] is sys;
			if (!seen)
				systems.insertLast(sys);
		}
	}

	// Sends `ship` (a fleet's commander takes its fleet along) to the system
	// of its nearest own port, a planet that stores fuel, else of its
	// nearest planet; whether it was sent.
	bool sendHome(Object@ ship, Object@[]& planets) {
		Object@ haven = nearestPlanet(ship, planets, 1);
		if (haven is null)
			@haven = nearestPlanet(ship, planets, 0);
		if (haven is null)
			return false;
		System@ sys = haven.getCurrentSystem();
		if (sys is null || ship.getCurrentSystem() is sys)
			return false;
		OrderList orders;
		if (!orders.prepare(ship))
			return false;
		orders.giveGotoOrder(sys.toObject(), false);
		return true;
	}

	// Breaks up the fleet `commander` leads: every member leaves it, then
	// the commander gives up a command with nobody left to pass to, and
	// each of them keeps its standing order to fill its tank.
	void disband(Object@ commander) {
		Object@[] members;
		HulledObj@ hulled = commander.toHulledObj();
		Fleet@ fleet = null;
		if (hulled !is null)
			@fleet = hulled.getFleet();
		if (fleet !is null) {
			for (uint i = 0, cnt = fleet.getMemberCount(); i < cnt; ++i) {
				Object@ member = fleet.getMember(i);
				if (member !is null)
					members.insertLast(member);
			}
		}
		OrderList orders;
		for (uint i = 0; i < members.length(); ++i)
			if (orders.prepare(members[i]))
				orders.leaveFleet();
		if (orders.prepare(commander) && orders.isFleetCommander())
			orders.forfeitFleetCommand();
		orders.prepare(null);
		for (uint i = 0; i < members.length(); ++i)
			keepFetchingFuel(members[i]);
		keepFetchingFuel(commander);
	}

	// Warships with no work are never left where they stand away from home.
	// A fleet other than the war fleet whose members all left is disbanded
	// where it is; one with no orders but standing ones (its fight is over,
	// its war ended, or its commander fell and a member took over) goes home
	// to a port and is disbanded there. A warship in no fleet with no orders
	// but standing ones that stands outside the empire's systems, in deep
	// space or abroad, goes home too, unless it is a wreck adrift between
	// systems.
	void recallIdle(Empire@ emp, Object@[]& planets) {
		if (planets.length() == 0)
			return;
		System@[] home;
		collectHomeSystems(planets, home);
		Object@[] warships;
		collectShips(emp, SR_Warship, warships);
		OrderList orders;
		for (uint i = 0; i < warships.length(); ++i) {
			Object@ ship = warships[i];
			if (ship is attackLead || !orders.prepare(ship))
				continue;
			bool commander = orders.isFleetCommander();
			if (!commander && orders.isInFleet())
				continue;  // its commander answers for it
			if (commander && orders.getFleetSize() <= 1) {
				orders.prepare(null);
				disband(ship);
				commander = false;
			}
			orders.prepare(null);
			if (!onlyStandingOrders(ship))
				continue;
			System@ sys = ship.getCurrentSystem();
			bool atHome = false;
			for (uint h = 0; h < home.length() && !atHome; ++h)
				atHome = home[h] is sys;
			if (atHome) {
				if (commander)
					disband(ship);
				continue;
			}
			// A wreck between systems that can never reach a port is
			// scuttled; its fleet, if any, goes home without it.
			if (sys is null && isAdrift(ship)) {
				if (commander)
					disband(ship);
				ship.destroy();
				continue;
			}
			sendHome(ship, planets);
		}
	}

	// Makes the first of `ships` the commander of a fleet that the others
	// join; the commander, or null.
	Object@ gather(Empire@ emp, Object@[]& ships) {
		if (ships.length() == 0)
			return null;
		Object@ commander = ships[0];
		OrderList orders;
		if (!orders.prepare(commander))
			return null;
		if (!orders.isFleetCommander()) {
			if (orders.isInFleet())
				orders.leaveFleet();
			emp.createFleet(commander);
		}
		for (uint i = 1; i < ships.length(); ++i) {
			if (orders.prepare(ships[i]) && !orders.isInFleet())
				orders.joinFleet(commander);
		}
		orders.prepare(null);
		return commander;
	}

	// The fleet's strength as a search reads it: its warships' count times
	// the empire's strength per ship.
	float fleetStrength(Empire@ emp, Object@ lead) {
		OrderList orders;
		uint size = 1;
		if (orders.prepare(lead))
			size = orders.getFleetSize();
		if (size < 1)
			size = 1;
		float ships = emp.getStat("Ship");
		return float(size) * emp.getStat("str") / (ships < 1 ? 1.0f : ships);
	}

	// War: while at war, the idle warships gather into a war fleet at home;
	// once it is large enough it sets out for the nearest enemy system it
	// can beat, and there attacks the enemy's ships first, then its planets.
	// A planet that loses its last structure falls to space, and the
	// colonising phase settles it like any free world.
	void wage(Empire@ emp) {
		if (attackLead !is null && (!attackLead.isValid() || attackLead.getOwner() !is emp))
			@attackLead = null;
		if (!atWar(emp)) {
			// The war fleet comes home, wherever the peace finds it; it is
			// disbanded there (see recallIdle).
			if (attackLead !is null) {
				Object@ lead = attackLead;
				@attackLead = null;
				@attackTarget = null;
				@attackSearchFor = null;
				OrderList orders;
				if (orders.prepare(lead))
					orders.clearOrders(false);
				orders.prepare(null);
				Object@[] planets;
				collectPlanets(emp, planets);
				if (!sendHome(lead, planets))
					disband(lead);
			}
			return;
		}

		Object@[] idle;
		collectIdleWarships(emp, idle);
		if (attackLead is null) {
			if (idle.length() == 0)
				return;
			@attackLead = gather(emp, idle);
			@attackTarget = null;
		}
		else {
			OrderList orders;
			for (uint i = 0; i < idle.length(); ++i)
				if (orders.prepare(idle[i]) && !orders.isInFleet())
					orders.joinFleet(attackLead);
		}
		if (attackLead is null)
			return;

		OrderList lead;
		if (!lead.prepare(attackLead))
			return;
		uint size = lead.getFleetSize();
		uint wanted = smallestFleet + uint(skill(emp) / 2);
		bool busy = !onlyStandingOrders(attackLead);

		// A war fleet with nowhere to go waits at home, not between systems.
		if (!busy && attackLead.getCurrentSystem() is null) {
			Object@[] planets;
			collectPlanets(emp, planets);
			@attackTarget = null;
			sendHome(attackLead, planets);
			return;
		}

		// At the target: fight what is there.
		System@ here = attackLead.getCurrentSystem();
		if (here !is null && here is attackTarget) {
			Object@[] enemies;
			enemiesIn(emp, here, enemies, true);
			if (enemies.length() > 0) {
				if (!hasOrderOfType(attackLead, OrdT_Attack)) {
					for (uint e = 0; e < enemies.length() && e < 8; ++e)
						lead.giveAttackOrder(enemies[e], e > 0);
				}
				return;
			}
			@attackTarget = null;
			busy = false;
		}
		// A trip that ended short of its target is over; a search made for a
		// fleet that no longer leads the war is dropped once it is done.
		if (!busy)
			@attackTarget = null;
		if (attackSearchFor !is null && attackSearchFor !is attackLead && attackSearch.searchFinished)
			@attackSearchFor = null;
		if (busy || size < wanted || fuelShare(attackLead) < 0.5f)
			return;

		if (attackSearch.searchFinished && attackTarget is null && attackSearchFor is attackLead) {
			System@ target = attackSearch.getBestSystem();
			@attackSearchFor = null;
			// Its fleet sets out only where its fuel takes it, and back.
			if (target !is null && withinFuel(emp, attackLead, target, false)) {
				@attackTarget = target;
				lead.clearOrders(true);
				lead.giveGotoOrder(target.toObject(), false);
			}
			return;
		}
		if (attackSearchFor !is null)
			return;
		@attackSearchFor = attackLead;
		addSearchEmpires(emp, attackSearch);
		attackSearch[0] = fleetStrength(emp, attackLead) * (1.3f - 0.06f * skill(emp));
		attackSearch.setCallback("empire_ai::scoreAttackTarget");
		attackSearch.setSearchPos(searchOrigin(attackLead));
		attackSearch.setAvoidSystem(null);
		attackSearch.findBestSystem();
	}
	Object@ attackSearchFor;

	// Where a ship fills its tank: the nearest port whose store is full
	// enough to fill it from, among those its fuel takes it to; else the
	// nearest port. Null when no planet of `planets` stores fuel.
	Object@ portFor(Object@ ship, Object@[]& planets) {
		Object@ best = null;
		float least = 0;
		vector from = ship.getPosition();
		for (uint i = 0; i < planets.length(); ++i) {
			Object@ planet = planets[i];
			float val = 0, max = 0, required = 0, cargo = 0;
			if (!planet.getStateVals("Fuel", val, max, required, cargo) || max <= 0 || val <= max * portStock)
				continue;
			float distance = distanceBetween(from, planet.getPosition());
			if (best !is null && distance >= least)
				continue;
			if (ship.getCurrentSystem() !is planet.getCurrentSystem() &&
			    !fuelFor(ship, sqrt(distance), 0, 0))
				continue;
			@best = planet;
			least = distance;
		}
		if (best is null)
			@best = nearestPort(from, planets);
		return best;
	}

	// Sends a ship to fill its tank: to the system of its port (see
	// portFor), then beside the port itself, where the ship's standing
	// order reaches the store even if its engines stop before the store is
	// full enough to fill it from. Whether it was sent.
	bool sendToPort(Object@ ship, Object@[]& planets) {
		Object@ port = portFor(ship, planets);
		if (port is null)
			return false;
		System@ sys = port.getCurrentSystem();
		if (sys is null)
			return false;
		OrderList orders;
		if (!orders.prepare(ship))
			return false;
		orders.clearOrders(true);
		if (ship.getCurrentSystem() !is sys)
			orders.giveGotoOrder(sys.toObject(), false);
		orders.giveGotoOrder(port, true, portReach / 3);
		orders.prepare(null);
		keepFetchingFuel(ship);
		return true;
	}

	// Logistics: a ship low on fuel, or whose fuel would no longer take it
	// to its nearest port, goes there (see sendToPort), and a crippled
	// warship to the nearest planet that builds ships, where the planet's
	// port mends it (see planet.as). A wreck adrift between systems, of any
	// kind, is scuttled: it can reach no port, and a colony ship or scout
	// adrift would be picked for every search of its kind, ahead of the
	// ships that can go. Ships that ran dry are tended last (see tendDry).
	void supply(Empire@ emp) {
		Object@[] planets;
		collectPlanets(emp, planets);
		if (planets.length() == 0)
			return;
		Object@[] ships;
		{
			EmpireObjects objects;
			objects.prepare(emp);
			for (bool more = true; more; more = objects.nextObject()) {
				Object@ obj = objects.getObject();
				if (obj is null)
					break;
				HulledObj@ hull = obj.toHulledObj();
				if (hull is null || roleOf(hull.getHull()) == SR_Other)
					continue;
				ships.insertLast(obj);
			}
			objects.prepare(null);
		}
		for (uint i = 0; i < ships.length(); ++i) {
			Object@ ship = ships[i];
			// A wreck in a fleet is left to the fleet's commander (see recallIdle).
			if (ship.getCurrentSystem() is null && isAdrift(ship) && onlyStandingOrders(ship) && !inFleet(ship)) {
				ship.destroy();
				continue;
			}
			// Every ship keeps its standing order to fill its tank where it is.
			keepFetchingFuel(ship);
			// A dry ship cannot go anywhere: fuel is brought to it.
			if (isDry(ship))
				continue;
			bool crippled = isCrippled(ship);
			Object@ haven = null;
			if (crippled) {
				@haven = nearestPlanet(ship, planets, 2);
			}
			else {
				Object@ nearest = nearestPort(ship.getPosition(), planets);
				if (nearest is null)
					continue;
				bool low = fuelShare(ship) < lowFuel;
				// Away from its ports, a ship goes back while its fuel
				// still takes it to the nearest.
				if (!low && ship.getCurrentSystem() !is nearest.getCurrentSystem())
					low = !fuelFor(ship, distanceOf(ship.getPosition(), nearest.getPosition()), 0, 0);
				if (!low)
					continue;
				@haven = portFor(ship, planets);
			}
			if (haven is null)
				continue;
			System@ sys = haven.getCurrentSystem();
			if (sys is null)
				continue;
			if (ship.getCurrentSystem() is sys) {
				// At the port's system already, out of any fleet: one with
				// work there keeps it, and fills its tank as it goes; one
				// with none is brought beside the port.
				if (!inFleet(ship)) {
					if (!crippled && onlyStandingOrders(ship) && !besidePort(ship, haven)) {
						OrderList orders;
						if (orders.prepare(ship))
							orders.giveGotoOrder(haven, false, portReach / 3);
					}
					continue;
				}
			}
			else if (!inFleet(ship) && !onlyStandingOrders(ship) &&
			         (headsFor(ship, sys.toObject()) || headsFor(ship, haven))) {
				continue;  // on its way
			}
			OrderList orders;
			if (!orders.prepare(ship))
				continue;
			if (ship is attackLead) {
				orders.forfeitFleetCommand();
				@attackLead = null;
				@attackTarget = null;
			}
			else if (orders.isInFleet()) {
				orders.leaveFleet();
			}
			orders.clearOrders(true);
			orders.prepare(null);
			if (crippled) {
				if (ship.getCurrentSystem() !is sys && orders.prepare(ship))
					orders.giveGotoOrder(sys.toObject(), false);
				orders.prepare(null);
				keepFetchingFuel(ship);
			}
			else {
				sendToPort(ship, planets);
			}
		}
		tendDry(emp, planets);
	}

	// The ships that ran dry (see isDry), the running time at which each
	// was first seen so, and the ship bringing it fuel (null for none), in
	// step. Not saved: a loaded council finds them again, and a tanker sent
	// before the save by the order it holds.
	Object@[] dryShips;
	double[] drySince;
	Object@[] tankers;

	// Dry ships: no ship stands dry for good. Each is brought fuel by the
	// nearest ship of the empire that has fuel to spare, nothing to do, and
	// fuel enough for the flight there and then on to a port; a dry ship
	// with no such ship, or whose fuel has not come, within dryPatience of
	// running time is given up (scuttled) once its engines have stopped.
	void tendDry(Empire@ emp, Object@[]& planets) {
		Object@[] movers;
		{
			EmpireObjects objects;
			objects.prepare(emp);
			for (bool more = true; more; more = objects.nextObject()) {
				Object@ obj = objects.getObject();
				if (obj is null)
					break;
				HulledObj@ hull = obj.toHulledObj();
				if (hull is null || !hasTank(obj))
					continue;
				const HullLayout@ layout = hull.getHull();
				if (layout !is null && layout.hasSystemWithTag("Engine"))
					movers.insertLast(obj);
			}
			objects.prepare(null);
		}
		// Those filled, gone or lost since drop out; the newly dry come in.
		for (uint i = dryShips.length(); i > 0; --i) {
			Object@ ship = dryShips[i - 1];
			if (!ship.isValid() || ship.getOwner() !is emp || !isDry(ship)) {
				dryShips.removeAt(i - 1);
				drySince.removeAt(i - 1);
				tankers.removeAt(i - 1);
			}
		}
		for (uint i = 0; i < movers.length(); ++i) {
			Object@ ship = movers[i];
			if (!isDry(ship) || dryShips.findByRef(ship) >= 0)
				continue;
			dryShips.insertLast(ship);
			drySince.insertLast(running);
			Object@ tanker = null;
			for (uint t = 0; t < movers.length() && tanker is null; ++t)
				if (movers[t] !is ship && bringsFuelTo(movers[t], ship))
					@tanker = movers[t];
			tankers.insertLast(tanker);
			// A ship with no work left must not fly off to where its last
			// order aimed once it has fuel again: it waits where it is (an
			// order to move where it stands ends at once, stopping it).
			if (onlyStandingOrders(ship)) {
				OrderList orders;
				if (orders.prepare(ship))
					orders.giveMoveOrder(ship.getPosition(), false);
			}
		}
		for (uint i = dryShips.length(); i > 0; --i) {
			Object@ ship = dryShips[i - 1];
			Object@ tanker = tankers[i - 1];
			if (tanker !is null && !(tanker.isValid() && tanker.getOwner() is emp && bringsFuelTo(tanker, ship)))
				@tanker = null;
			if (running - drySince[i - 1] >= dryPatience && isStalled(ship)) {
				giveUp(ship);
				dryShips.removeAt(i - 1);
				drySince.removeAt(i - 1);
				tankers.removeAt(i - 1);
				continue;
			}
			if (tanker is null)
				@tanker = sendTanker(ship, movers, planets);
			@tankers[i - 1] = tanker;
		}
	}

	// Sends the nearest ship of `movers` that can spare the fuel to fill
	// `ship` to half its tank (see tendDry), to give it and then go back to
	// the system it came from; the tanker, or null.
	Object@ sendTanker(Object@ ship, Object@[]& movers, Object@[]& planets) {
		float val = 0, max = 0, required = 0, cargo = 0;
		if (!ship.getStateVals("Fuel", val, max, required, cargo) || max <= 0)
			return null;
		float wanted = max * tankerFills - val;
		vector at = ship.getPosition();
		Object@ port = nearestPort(at, planets);
		float onward = port is null ? 0 : distanceOf(at, port.getPosition());
		Object@ best = null;
		float bestGives = 0;
		float least = 0;
		for (uint i = 0; i < movers.length(); ++i) {
			Object@ tanker = movers[i];
			if (tanker is ship || tanker is attackLead || !tanker.isValid() || !(tanker.thrust > minThrust))
				continue;
			float has = 0, holds = 0;
			if (!tanker.getStateVals("Fuel", has, holds, required, cargo) || holds <= 0 || has < holds * tankerNeeds)
				continue;
			float gives = has - holds * tankerKeeps;
			if (gives > wanted)
				gives = wanted;
			if (gives < wanted * 0.5f)
				continue;
			float distance = distanceOf(tanker.getPosition(), at);
			if (best !is null && distance >= least)
				continue;
			if (!fuelFor(tanker, distance, onward, gives))
				continue;
			if (tankers.findByRef(tanker) >= 0 || dryShips.findByRef(tanker) >= 0)
				continue;
			if (!hasNoOrders(tanker) || inFleet(tanker) || isCrippled(tanker))
				continue;
			@best = tanker;
			bestGives = gives;
			least = distance;
		}
		if (best is null)
			return null;
		OrderList orders;
		if (!orders.prepare(best))
			return null;
		orders.giveTransferOrder(ship, "Fuel", TM_Amount, bestGives, false);
		System@ from = best.getCurrentSystem();
		if (from !is null)
			orders.giveGotoOrder(from.toObject(), true);
		return best;
	}

	// Scuttles a dry ship that nothing refuelled: it leaves its fleet
	// first, or breaks up the fleet it leads.
	void giveUp(Object@ ship) {
		if (ship is attackLead) {
			@attackLead = null;
			@attackTarget = null;
		}
		OrderList orders;
		if (orders.prepare(ship)) {
			if (orders.isFleetCommander()) {
				orders.prepare(null);
				disband(ship);
			}
			else if (orders.isInFleet()) {
				orders.leaveFleet();
			}
		}
		orders.prepare(null);
		ship.destroy();
	}

	// Diplomacy: answers the proposals made to it, declares war on a weaker
	// or threatening empire once the opening years are over, asks for
	// peace when losing or weary, and offers friendship to those it is at
	// peace with, a step at a time (see friendlyClauses).
	void diplomacy(Empire@ emp) {
		reviewOutEmpires(emp);
		Empire@[] others;
		collectEmpires(emp, others);
		if (others.length() == 0)
			return;

		bool[] proposing(others.length());
		{
			TreatyList treaties;
			treaties.prepare(emp);
			for (uint i = 0; i < others.length(); ++i) {
				Treaty@ treaty = treaties.getProposedTreaty(others[i]);
				proposing[i] = treaty !is null;
				if (treaty is null || !treaty.isProposed() || !(treaty.getToEmpire() is emp))
					continue;
				bool accept = judge(emp, others[i], treaty);
				treaties.setAcceptance(others[i], accept);
				if (accept)
					relationOf(others[i]).friendship += 1;
				++answered;
			}
			treaties.prepare(null);
		}

		float ours = emp.getStat("str");
		uint wars = 0;
		for (uint i = 0; i < others.length(); ++i) {
			Empire@ other = others[i];
			Relation@ rel = relationOf(other);
			if (emp.isEnemy(other)) {
				++wars;
				if (rel.warSince < 0)
					rel.warSince = running;
				rel.peaceSince = -1;
			}
			else {
				if (rel.peaceSince < 0)
					rel.peaceSince = running;
				rel.warSince = -1;
			}
		}

		for (uint i = 0; i < others.length(); ++i) {
			Empire@ other = others[i];
			Relation@ rel = relationOf(other);
			if (proposing[i])
				continue;
			if (rel.lastProposal >= 0 && running - rel.lastProposal < proposalPause * pace(emp))
				continue;
			float theirs = other.getStat("str");
			if (emp.isEnemy(other)) {
				double lasted = running - rel.warSince;
				if (lasted < shortestWar)
					continue;
				bool losing = ours * 1.2f < theirs;
				if ((losing || lasted > warWeariness * pace(emp)) && !hasTreatyTag(emp, other, "peace"))
					propose(emp, other, "peace");
				continue;
			}
			if (wantsWarWith(emp, other, wars, others)) {
				if (propose(emp, other, "war")) {
					++declared;
					++wars;
				}
				continue;
			}
			// Friendship with those it does not mean to fight, a step at a
			// time: the first friendly treaty not in force between the two.
			if (running - rel.peaceSince < shortestWar)
				continue;
			if (others.length() > 1 && rivalOf(emp, others) is other)
				continue;
			string clause = "";
			for (uint f = 0; f < friendlyClauses.length() && clause == ""; ++f)
				if (!hasTreatyTag(emp, other, friendlyClauses[f]))
					clause = friendlyClauses[f];
			if (clause == "" || (clause == "alliance" && !sharesAnEnemy(emp, other, others)))
				continue;
			propose(emp, other, clause);
		}
	}

	Relation@ relationOf(Empire@ other) {
		return relations[uint(uint8(other.ID))];
	}

	// Whether to declare war on `other` now: never in the opening, never on
	// an ally, nor soon after the last peace; one war at a time (two at high
	// skill); only on its rival (see rivalOf), when clearly stronger than
	// it, or after a long peace when not much weaker.
	bool wantsWarWith(Empire@ emp, Empire@ other, uint wars, Empire@[]& others) {
		if (running < openingPeace * pace(emp))
			return false;
		uint most = skill(emp) >= 4 ? 2 : 1;
		if (wars >= most || emp.isAllied(other) || rivalOf(emp, others) !is other)
			return false;
		double peace = running - relationOf(other).peaceSince;
		if (peace < 2 * shortestWar)
			return false;
		float ours = emp.getStat("str");
		float theirs = other.getStat("str");
		if (ours <= 0)
			return false;
		if (theirs * boldness(emp) <= ours)
			return true;
		return peace > 2 * openingPeace * pace(emp) && theirs <= ours * 1.1f;
	}

	// The empire it means to fight one day: the weakest of those it is not
	// allied with. It offers no friendship to it.
	Empire@ rivalOf(Empire@ emp, Empire@[]& others) {
		Empire@ rival = null;
		float least = 0;
		for (uint i = 0; i < others.length(); ++i) {
			if (emp.isAllied(others[i]))
				continue;
			float strength = others[i].getStat("str");
			if (rival is null || strength < least) {
				@rival = others[i];
				least = strength;
			}
		}
		return rival;
	}

	// Whether a treaty in force between the two carries `tag`.
	bool hasTreatyTag(Empire@ emp, Empire@ other, const string &in tag) {
		bool found = false;
		EmpireTreaties treaties;
		treaties.prepare(emp);
		for (uint i = 0, cnt = treaties.getCount(); i < cnt && !found; ++i) {
			Treaty@ treaty = treaties.getTreaty(i);
			if (treaty is null || !treaty.isActive() || !treaty.hasTag(tag))
				continue;
			found = treaty.getFromEmpire() is other || treaty.getToEmpire() is other;
		}
		treaties.prepare(null);
		return found;
	}

	// Whether `other` fights one of the empires `emp` fights.
	bool sharesAnEnemy(Empire@ emp, Empire@ other, Empire@[]& others) {
		for (uint i = 0; i < others.length(); ++i)
			if (others[i] !is other && emp.isEnemy(others[i]) && other.isEnemy(others[i]))
				return true;
		return false;
	}

	// Proposes a treaty of one clause to `other`; whether it went out.
	bool propose(Empire@ emp, Empire@ other, const string &in clause) {
		TreatyFactory factory(emp, other);
		Treaty@ treaty = factory.treaty;
		bool sent = treaty !is null && treaty.addClause(clause, false) !is null && factory.propose();
		factory.clear();
		relationOf(other).lastProposal = running;
		if (sent)
			++proposed;
		return sent;
	}

	// Whether to take a treaty `other` proposed: peace and ceasefires when
	// losing or weary of the war, or when the war is not being won; pledges
	// and trade from those it is at peace with; an alliance against a
	// shared enemy, or with an empire stronger than itself. A treaty like
	// one in force between the two, a ceasefire longer than
	// longestCeasefire, and anything else, is refused.
	bool judge(Empire@ emp, Empire@ other, const Treaty@ treaty) {
		uint count = treaty.clauseCount;
		if (count == 0)
			return false;
		Empire@[] others;
		collectEmpires(emp, others);
		float ours = emp.getStat("str");
		float theirs = other.getStat("str");
		Relation@ rel = relationOf(other);
		for (uint i = 0; i < count; ++i) {
			const Clause@ clause = treaty.getClause(i);
			if (clause is null)
				return false;
			string id = clause.id;
			if (hasTreatyTag(emp, other, id))
				return false;
			if (id == "ceasefire") {
				const ClauseOption@ duration = clause.getOption(0);
				if (duration is null || !(duration.toFloat() <= longestCeasefire))
					return false;
			}
			if (id == "peace" || id == "ceasefire") {
				if (!emp.isEnemy(other))
					continue;
				double lasted = rel.warSince >= 0 ? running - rel.warSince : 0;
				bool winning = ours > theirs * boldness(emp);
				if (winning && lasted < warWeariness)
					return false;
			}
			else if (id == "pledge" || id == "trade") {
				if (emp.isEnemy(other))
					return false;
			}
			else if (id == "alliance") {
				if (emp.isEnemy(other))
					return false;
				if (!sharesAnEnemy(emp, other, others) && theirs <= ours)
					return false;
			}
			else {
				return false;
			}
		}
		return true;
	}

	void onDiplomaticMessage(Empire@ emp, Empire@ from, DiploMsg@ msg) {
		// The player of a taken-over empire answers for it.
		if (!emp.isAI())
			return;
		switch (msg.getTopic()) {
		case DT_Peace: {
			// Peace is welcome unless the war is being won.
			bool winning = from !is null && emp.getStat("str") > from.getStat("str") * boldness(emp);
			msg.setResponse(!winning);
			++answered;
			break;
		}
		case DT_War:
			// Nothing to answer: the war is on either way.
			break;
		default:
			msg.setResponse(false);
			++answered;
		}
		msg.finish();
	}
}
