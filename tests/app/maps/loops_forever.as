// A map whose "makeMap" makes a system and then never returns.

void makeMap(Galaxy@ glx) {
	System_Desc desc;
	desc.Position = vector(5000.0f, 0.0f, 0.0f);
	glx.createSystem(desc);
	uint turns = 0;
	while (true)
		turns += 1;
}

Planet@ setupHomeworld(System@ sys, Empire@ emp) {
	return null;
}
