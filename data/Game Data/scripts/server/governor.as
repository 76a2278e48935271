// Planet governors: the part of a build list that follows the people.

// Workers a Metal Mine needs (Sub Systems/structures.txt: Size * 0.2 at a
// planet's scale of 10).
const float MINE_WORKERS = 2.0f;
// New homes are built once the people fill this share of those there are.
const float HOMES_FULL = 0.8f;

// A mine for people without work, else homes once the people fill them;
// nothing while neither is wanted, so that a world's structures grow with
// its people instead of filling every plot at once.
bool buildForNeed(Planet@ planet) {
	Object@ obj = planet;
	if (float(planet.getStructureCount()) >= planet.getMaxStructureCount())
		return false;
	float people = 0, room = 0, jobs = 0, cargo = 0;
	if (!obj.getStateVals("Workers", people, room, jobs, cargo))
		return false;
	if (people - jobs >= MINE_WORKERS)
		return build(planet, "Metal Mine");
	if (people >= room * HOMES_FULL)
		return build(planet, "Habitat Towers");
	return false;
}

bool build(Planet@ planet, const string &in kind) {
	const subSystemDef@ def = getSubSystemDefByName(kind);
	Object@ obj = planet;
	Empire@ owner = obj.getOwner();
	if (def is null || owner is null || !owner.subSysUnlocked(def))
		return false;
	planet.buildStructure(def);
	return true;
}
