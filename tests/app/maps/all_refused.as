// A map every one of whose systems is refused for its numbers: a place of
// no number and one past the bound on the negative side.

void makeMap(Galaxy@ glx) {
	float inf = 1e30f * 1e30f;
	System_Desc lost;
	lost.Position = vector(inf - inf, 0.0f, 0.0f);
	glx.createSystem(lost);
	lost.Position = vector(-1e30f, 0.0f, 0.0f);
	glx.createSystem(lost);
}

Planet@ setupHomeworld(System@ sys, Empire@ emp) {
	return null;
}
