// Orbits whose numbers the makers take, but from which an orbit would work
// out what no save keeps: year positions far past a year (2 pi times 3e38
// is infinite), kept within the year; and orbits with no period (about no
// mass, or a mass of no radius), refused with a line each. Homeworlds are
// Terran planets on a fixed orbit, each with a scout beside it. The
// planets' spin of 2.71828 turns a year lets a save's orbits be found.

void makeMap(Galaxy@ glx) {
	System_Desc desc;
	desc.Position = vector(5000.0f, 0.0f, 5000.0f);
	System@ sys = glx.createSystem(desc);
	if (sys is null)
		return;
	addPlanet(sys, 300.0f, 3e38f, 1.0f, 4.0f);
	addPlanet(sys, 400.0f, 6e37f, 1.0f, 4.0f);
	addPlanet(sys, 500.0f, 5e37f, 1.0f, 4.0f);
	addPlanet(sys, 600.0f, 0.5f, 0.0f, 4.0f);
	addPlanet(sys, 700.0f, 0.5f, 1.0f, 0.0f);
	addComet(sys, 800.0f, 3e38f, 1.0f);
	addComet(sys, 900.0f, 0.5f, 0.0f);

	desc.Position = vector(-5000.0f, 0.0f, -5000.0f);
	glx.createSystem(desc);
}

void addPlanet(System@ sys, float radius, float yearPosition, float mass, float massRadius) {
	Planet_Desc desc;
	Orbit_Desc orbit;
	orbit.Radius = radius;
	orbit.PosInYear = yearPosition;
	orbit.Mass = mass;
	orbit.MassRadius = massRadius;
	orbit.DaysPerYear = 2.71828f;  // a spin a save can be searched for
	desc.setOrbit(orbit);
	Planet@ planet = sys.makePlanet(desc);
	if (planet !is null)
		planet.setStructureSpace(10.0f);
}

void addComet(System@ sys, float radius, float yearPosition, float mass) {
	Oddity_Desc desc;
	desc.set_id("comet");
	desc.setFloat("orb_radius", radius);
	desc.setFloat("orb_year_pos", yearPosition);
	desc.setFloat("orb_mass", mass);
	sys.makeOddity(desc);
}

Planet@ setupHomeworld(System@ sys, Empire@ emp) {
	if (emp.isReserved())
		return null;
	Planet_Desc desc;
	desc.setPlanetType(getPlanetTypeID("Terran"));
	desc.PlanetRadius = 9.0f;
	Orbit_Desc orbit;
	orbit.Radius = 250.0f;
	desc.setOrbit(orbit);
	Planet@ home = sys.makePlanet(desc);
	if (home is null)
		return null;
	Object@ obj = home;
	obj.setOwner(emp);
	home.modMaxPopulation(4.0f);
	home.modPopulation(2.0f);
	// A scout beside it, for a ship that flies from the start.
	const HullLayout@ layout = emp.getShipLayout("Scout");
	if (layout !is null) {
		Hull_Desc ship;
		ship.set_hull(layout);
		@ship.Owner = emp;
		ship.Position = vector(600.0f, 0.0f, 60.0f);
		sys.makeShip(ship);
	}
	return home;
}
