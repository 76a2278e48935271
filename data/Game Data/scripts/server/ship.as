// Ships: what happens to every ship as time goes by.

// Hit points a port mends each second on a damaged ship of its empire in
// its system (any owned planet with a store for electronics: a capital or
// a world with a Space Port).
const float PORT_REPAIR = 4.0f;

void tick(HulledObj@ ship, float seconds) {
	Object@ obj = ship;
	float damage = 0, most = 0, required = 0, cargo = 0;
	if (seconds <= 0 || !obj.getStateVals("Damage", damage, most, required, cargo) || damage <= 0)
		return;
	System@ sys = obj.getCurrentSystem();
	Empire@ owner = obj.getOwner();
	if (sys is null || owner is null || !owner.isValid())
		return;
	bool port = false;
	SysObjList list;
	list.prepare(sys);
	for (uint c = 0; c < list.childCount && !port; ++c) {
		Object@ child = list.getChild(c);
		if (child is null || child.toPlanet() is null || child.getOwner() !is owner)
			continue;
		float val = 0, max = 0, req = 0, held = 0;
		port = child.getStateVals("Electronics", val, max, req, held) && max > 0;
	}
	list.prepare(null);
	if (port)
		obj.repair(PORT_REPAIR * seconds);
}
