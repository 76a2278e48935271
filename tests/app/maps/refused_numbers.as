// Descriptors holding numbers no object may take, each of a NaN, an
// infinity and 1e30 in turn: a system's place; a planet's radius, orbit
// radius and eccentricity; a comet's radius and orbit radius. Beside each
// value a good system with its star, a good planet and a good comet. The
// makers give null for what they refuse, and the map goes on. Homeworlds
// are Terran planets on a fixed orbit.

void makeMap(Galaxy@ glx) {
	float inf = 1e30f * 1e30f;
	float[] bad = {inf - inf, inf, 1e30f};
	for (uint i = 0; i < bad.length(); ++i) {
		float v = bad[i];
		System_Desc lost;
		lost.Position = vector(v, 0.0f, 5000.0f);
		if (glx.createSystem(lost) !is null)
			return;

		System_Desc desc;
		desc.Position = vector(float(i) * 5000.0f, 0.0f, 5000.0f);
		System@ sys = glx.createSystem(desc);
		if (sys is null)
			continue;
		addPlanet(sys, 8.0f, 300.0f, 1.0f);
		addPlanet(sys, v, 300.0f, 1.0f);
		addPlanet(sys, 8.0f, v, 1.0f);
		addPlanet(sys, 8.0f, 300.0f, v);
		addComet(sys, 2.0f, 450.0f);
		addComet(sys, v, 450.0f);
		addComet(sys, 2.0f, v);
	}
}

void addPlanet(System@ sys, float radius, float orbitRadius, float eccentricity) {
	Planet_Desc desc;
	desc.PlanetRadius = radius;
	Orbit_Desc orbit;
	orbit.Radius = orbitRadius;
	orbit.Eccentricity = eccentricity;
	desc.setOrbit(orbit);
	Planet@ planet = sys.makePlanet(desc);
	if (planet !is null)
		planet.setStructureSpace(10.0f);
}

void addComet(System@ sys, float radius, float orbitRadius) {
	Oddity_Desc desc;
	desc.set_id("comet");
	desc.setFloat("radius", radius);
	desc.setFloat("orb_radius", orbitRadius);
	sys.makeOddity(desc);
}

Planet@ setupHomeworld(System@ sys, Empire@ emp) {
	if (emp.isReserved())
		return null;
	Planet_Desc desc;
	desc.setPlanetType(getPlanetTypeID("Terran"));
	desc.PlanetRadius = 9.0f;
	Orbit_Desc orbit;
	orbit.Radius = 380.0f;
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
