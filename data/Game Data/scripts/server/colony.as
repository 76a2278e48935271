// Colonies: settlers founding a new world.

// The "Colonize" effect (Effects/colony.txt), landed on a planet by a
// colony ship's "Colonizer" (Effectors/tools.txt). A planet without a valid
// owner passes to the ship's empire, holds at least `pop` people from then
// on, and gains `pop` of them; a planet left empty would fall back to space
// a moment later. The settlers stay: the ship that brought them is taken
// apart for the colony and is gone. A planet someone holds already is not
// touched.
void colonize(Event@ evt, float pop) {
	Object@ target = evt.target;
	Object@ source = evt.obj;
	if (target is null || source is null || pop <= 0)
		return;
	Planet@ planet = target.toPlanet();
	if (planet is null)
		return;
	Empire@ current = target.getOwner();
	if (current !is null && current.isValid())
		return;
	Empire@ settlers = source.getOwner();
	if (settlers is null || !settlers.isValid())
		return;

	// Whatever a former owner left queued there is not the settlers'.
	target.clearBuildQueue();
	target.setOwner(settlers);
	// An owner change may be refused by the planet's own rules.
	if (target.getOwner() !is settlers)
		return;
	// The settlers' own shelters house them and a few more: a colony that
	// starts full could never spare the hands for the homes it needs.
	float room = planet.getMaxPopulation();
	if (room < pop + SETTLERS_SHELTER)
		planet.modMaxPopulation(pop + SETTLERS_SHELTER - room);
	planet.modPopulation(pop);

	// The ship's settlers and hull stay on the new world.
	source.destroy(true);

	// The settlers bring the metals for a first structure.
	State@ metals = target.getState("Metals");
	if (metals !is null) {
		if (metals.max < SETTLERS_METALS)
			metals.max = SETTLERS_METALS;
		if (metals.val < SETTLERS_METALS)
			metals.val = SETTLERS_METALS;
	}
}

// Room for people the settlers' shelters give beyond the settlers.
const float SETTLERS_SHELTER = 2.0f;

// Metals a new colony starts with: a Metal Mine's cost (Sub Systems/structures.txt).
const float SETTLERS_METALS = 30.0f;
