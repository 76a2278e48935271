// Planets: what happens on every owned world as time goes by.

// People settle into a world's empty homes: a share of those already there
// each second, and a trickle of newcomers however few they are, never past
// the room its homes give.
const float GROWTH_SHARE = 0.0005f;
const float GROWTH_TRICKLE = 0.005f;

// Called for every owned planet at each of its structure steps.
void tick(Planet@ planet, float seconds) {
	float people = planet.getPopulation();
	float room = planet.getMaxPopulation();
	if (people <= 0 || people >= room || seconds <= 0)
		return;
	float grown = (people * GROWTH_SHARE + GROWTH_TRICKLE) * seconds;
	if (grown > room - people)
		grown = room - people;
	planet.modPopulation(grown);
}

// Damage: a world is taken, not burnt. Its structures take the blows first
// (the planet's own damage pass); once none stands, the world passes to the
// empire whose ship struck it, with its people. A world nobody holds whose
// people are still there is taken the same way; one without people has
// nothing to take and the blow is lost. What passes the structures on the
// blow that brings the last one down goes to the world's "Damage" state,
// which holds this much before the world itself is destroyed, so that
// destroying a whole world stays the rare exception.
const float PLANET_TOUGHNESS = 1000.0f;

bool onDamage(Planet@ planet, Event@ evt) {
	Object@ obj = planet;
	Object@ source = evt.obj;
	Empire@ attacker = source is null ? null : source.getOwner();
	Empire@ owner = obj.getOwner();
	bool held = owner !is null && owner.isValid();
	bool byEmpire = attacker !is null && attacker.isValid();
	// A world takes no harm from its own empire's ships.
	if (held && byEmpire && attacker is owner)
		return true;
	if (!byEmpire || planet.getStructureCount() > 0) {
		State@ damage = obj.getState("Damage");
		if (damage !is null && damage.max < PLANET_TOUGHNESS)
			damage.max = PLANET_TOUGHNESS;
		return false;
	}
	if (held) {
		obj.setOwner(attacker);
		return true;
	}
	float people = 0, room = 0, jobs = 0, cargo = 0;
	if (obj.getStateVals("Workers", people, room, jobs, cargo) && people >= 1)
		planet.Conquer(attacker);
	return true;
}
