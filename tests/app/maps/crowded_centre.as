// Systems the makers take, whose separation or whose reach would take the
// galaxy's radius past what a save keeps. The game setting "CROWD" picks
// the layout:
//   0  five systems near the centre, each with a planet on an orbit at the
//      reach of a system (4.4e7)
//   1  two stars of radius 1.6e7 at the centre
//   2  a system at (-5e7, 0, -5e7) with a planet on a 4.4e7 orbit
//   3  a star of radius 1.6e7 at (-25,000, 0, -3,000), with eight small
//      systems around it that push it out one after another
// Each layout also has two small systems farther out, for homeworlds and
// for ships to fly between. Homeworlds are Terran planets on a fixed orbit.

void makeMap(Galaxy@ glx) {
	int crowd = int(getGameSetting("CROWD", 0.0f));
	if (crowd == 0) {
		for (int i = 0; i < 5; ++i)
			withPlanet(glx, vector(float(i) * 1000.0f - 2000.0f, 0.0f, 0.0f), 4.4e7f);
	} else if (crowd == 1) {
		largeStar(glx, vector(0.0f, 0.0f, 0.0f));
		largeStar(glx, vector(0.0f, 0.0f, 0.0f));
	} else if (crowd == 2) {
		withPlanet(glx, vector(-5e7f, 0.0f, -5e7f), 4.4e7f);
	} else {
		largeStar(glx, vector(-25000.0f, 0.0f, -3000.0f));
		// Small systems around it, each of which pushes it farther out.
		for (int i = 0; i < 8; ++i) {
			float angle = float(i) * 0.785398f;
			System_Desc desc;
			desc.Position = vector(cos(angle) * 40000.0f, 0.0f, sin(angle) * 40000.0f);
			glx.createSystem(desc);
		}
	}
	for (int i = 0; i < 2; ++i) {
		System_Desc desc;
		desc.Position = vector(3e7f, 0.0f, float(i) * 20000.0f - 3e7f);
		glx.createSystem(desc);
	}
}

void withPlanet(Galaxy@ glx, const vector &in at, float orbitRadius) {
	System_Desc desc;
	desc.Position = at;
	System@ sys = glx.createSystem(desc);
	if (sys is null)
		return;
	Planet_Desc planet;
	Orbit_Desc orbit;
	orbit.Radius = orbitRadius;
	planet.setOrbit(orbit);
	sys.makePlanet(planet);
}

void largeStar(Galaxy@ glx, const vector &in at) {
	System_Desc desc;
	desc.Position = at;
	desc.AutoStar = false;
	System@ sys = glx.createSystem(desc);
	if (sys is null)
		return;
	Star_Desc star;
	star.Radius = 1.6e7f;
	sys.makeStar(star);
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
	return home;
}
