// A map whose one system lies within the makers' bounds, but with its
// orbits reaches past what the galaxy's radius may be in a save: the
// galaxy leaves it out.

void makeMap(Galaxy@ glx) {
	System_Desc desc;
	desc.Position = vector(-5e7f, 0.0f, -5e7f);
	System@ sys = glx.createSystem(desc);
	if (sys is null)
		return;
	Planet_Desc planet;
	Orbit_Desc orbit;
	orbit.Radius = 4.4e7f;
	planet.setOrbit(orbit);
	sys.makePlanet(planet);
}

Planet@ setupHomeworld(System@ sys, Empire@ emp) {
	return null;
}
