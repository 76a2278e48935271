// The three systems of tiny.as. Beside each homeworld of an empire that has
// a "Frigate" design three frigates wait, the first leading the other two as
// a fleet named after the empire.

void makeMap(Galaxy@ glx) {
	for (int i = 0; i < 3; ++i) {
		System_Desc desc;
		desc.Position = vector(float(i) * 3000.0f, 0.0f, 0.0f);
		System@ sys = glx.createSystem(desc);
		if (i == 0) {
			addPlanet(sys, 200.0f);
			addPlanet(sys, 320.0f);
		} else if (i == 1) {
			addPlanet(sys, 250.0f);
		} else {
			Oddity_Desc comet;
			comet.set_id("comet");
			comet.setFloat("radius", 2.0f);
			sys.makeOddity(comet);
		}
	}
}

void addPlanet(System@ sys, float radius) {
	Planet_Desc desc;
	Orbit_Desc orbit;
	orbit.Radius = radius;
	desc.setOrbit(orbit);
	sys.makePlanet(desc);
}

Planet@ setupHomeworld(System@ sys, Empire@ emp) {
	if (emp.isReserved())
		return null;
	Planet_Desc desc;
	desc.setPlanetType(getPlanetTypeID("Terran"));
	desc.PlanetRadius = 9.0f;
	Orbit_Desc orbit;
	orbit.Radius = 400.0f;
	desc.setOrbit(orbit);
	Planet@ home = sys.makePlanet(desc);
	Object@ obj = home;
	obj.setOwner(emp);
	home.modMaxPopulation(4.0f);
	home.modPopulation(2.0f);

	const HullLayout@ layout = emp.getShipLayout("Frigate");
	if (layout is null)
		return home;
	Object@[] ships;
	for (uint i = 0; i < 3; ++i) {
		Hull_Desc ship;
		ship.set_hull(layout);
		@ship.Owner = emp;
		ship.Position = vector(500.0f + 40.0f * float(i), 0.0f, 60.0f);
		ships.insertLast(sys.makeShip(ship));
	}
	Fleet@ fleet = emp.createFleet(ships[0]);
	if (fleet !is null)
		fleet.setName("Flotilla " + i_to_s(emp.ID));
	OrderList orders;
	for (uint i = 1; i < ships.length(); ++i)
		if (orders.prepare(ships[i]))
			orders.joinFleet(ships[0]);
	orders.prepare(null);
	return home;
}
