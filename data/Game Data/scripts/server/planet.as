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
