// Planets: what happens on every owned world as time goes by.

// People settle into a world's empty homes: a share of those already there
// each second, and a trickle of newcomers however few they are, never past
// the room its homes give.
const float GROWTH_SHARE = 0.0005f;
const float GROWTH_TRICKLE = 0.005f;

// A world whose store holds less than a mine's cost (Sub Systems/
// structures.txt) gathers metals by hand, a little for each of its people
// every second, up to that cost: a world whose mines were all destroyed in
// a siege can pay for a new one in time instead of waiting for ever.
const float HAND_METALS = 0.01f;
const float HAND_METALS_UP_TO = 30.0f;

// Called for every owned planet at each of its structure steps.
void tick(Planet@ planet, float seconds) {
	float people = planet.getPopulation();
	float room = planet.getMaxPopulation();
	if (people <= 0 || seconds <= 0)
		return;
	gatherByHand(planet, people, seconds);
	if (people >= room)
		return;
	float grown = (people * GROWTH_SHARE + GROWTH_TRICKLE) * seconds;
	if (grown > room - people)
		grown = room - people;
	planet.modPopulation(grown);
}

void gatherByHand(Planet@ planet, float people, float seconds) {
	Object@ obj = planet;
	State@ metals = obj.getState("Metals");
	if (metals is null || metals.val >= HAND_METALS_UP_TO)
		return;
	if (metals.max < HAND_METALS_UP_TO)
		metals.max = HAND_METALS_UP_TO;
	float gathered = people * HAND_METALS * seconds;
	if (gathered > HAND_METALS_UP_TO - metals.val)
		gathered = HAND_METALS_UP_TO - metals.val;
	metals.val += gathered;
}

// Damage: a world is taken, not burnt. Its structures take the blows first
// (the planet's own damage pass); once none stands, the world passes to the
// empire whose ship struck it, with its people. A world nobody holds whose
// people are still there is taken the same way; one without people has
// nothing to take and the blow is lost. What a blow carries past the
// structures goes to the world's "Damage" state, which holds this much
// before the world itself is destroyed; while structures stand they shield
// the world, and that harm does not build up from one blow to the next. So
// destroying a whole world takes a blow no warship deals, or a long siege by
// something that is not an empire: the rare exception.
const float PLANET_TOUGHNESS = 1000.0f;

// Metals a taken world starts with under its new owner: the settlers' (see
// colony.as), so that its governor can pay for a first mine.
const float CONQUERORS_METALS = 30.0f;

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
		if (damage.max < PLANET_TOUGHNESS)
			damage.max = PLANET_TOUGHNESS;
		if (planet.getStructureCount() > 0)
			damage.val = 0;
		return false;
	}
	if (held) {
		// The old owner's build queue goes with it.
		obj.clearBuildQueue();
		obj.setOwner(attacker);
	}
	else {
		float people = 0, room = 0, jobs = 0, cargo = 0;
		if (!obj.getStateVals("Workers", people, room, jobs, cargo) || people < 1)
			return true;
		obj.clearBuildQueue();
		planet.Conquer(attacker);
	}
	if (obj.getOwner() is attacker) {
		State@ metals = obj.getState("Metals");
		if (metals.max < CONQUERORS_METALS)
			metals.max = CONQUERORS_METALS;
		if (metals.val < CONQUERORS_METALS)
			metals.val = CONQUERORS_METALS;
	}
	return true;
}
