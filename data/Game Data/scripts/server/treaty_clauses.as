// The hooks of the treaty clauses of "Game Data/treaties.xml". Each gets the
// clause and its two empires, a tick hook then the game seconds, and reports
// whether the clause goes on (CS_NOCHANGE), ended or failed.

// Peace: the empires stop being enemies, both ways. A declaration of war
// between them ends it.
ClauseState beginPeace(Clause@ clause, Empire@ a, Empire@ b) {
	a.setEnemy(b, false);
	return CS_NOCHANGE;
}

ClauseState tickPeace(Clause@ clause, Empire@ a, Empire@ b, double seconds) {
	return a.isEnemy(b) ? CS_ENDED : CS_NOCHANGE;
}

// Alliance: in force from its beginning until it ends or fails.
ClauseState beginAlliance(Clause@ clause, Empire@ a, Empire@ b) {
	a.setAllied(b, true);
	return CS_NOCHANGE;
}

// An alliance ends when war comes between the allies.
ClauseState tickAlliance(Clause@ clause, Empire@ a, Empire@ b, double seconds) {
	return a.isEnemy(b) ? CS_ENDED : CS_NOCHANGE;
}

ClauseState endAlliance(Clause@ clause, Empire@ a, Empire@ b) {
	a.setAllied(b, false);
	return CS_NOCHANGE;
}

// War: the declaration makes the empires enemies and is done at once.
ClauseState beginWar(Clause@ clause, Empire@ a, Empire@ b) {
	a.setEnemy(b, true);
	return CS_ENDED;
}

// Ceasefire: no enmity while the duration (option 0) runs down.
ClauseState beginCeasefire(Clause@ clause, Empire@ a, Empire@ b) {
	a.setEnemy(b, false);
	return CS_NOCHANGE;
}

ClauseState tickCeasefire(Clause@ clause, Empire@ a, Empire@ b, double seconds) {
	ClauseOption@ duration = clause.getOption(0);
	float left = duration.toFloat() - float(seconds);
	if (left <= 0) {
		duration = 0.0f;
		return CS_ENDED;
	}
	duration = left;
	return CS_NOCHANGE;
}

ClauseState endCeasefire(Clause@ clause, Empire@ a, Empire@ b) {
	a.setEnemy(b, true);
	return CS_NOCHANGE;
}

// A pledge is kept until war comes between the two.
ClauseState tickPledge(Clause@ clause, Empire@ a, Empire@ b, double seconds) {
	return a.isEnemy(b) ? CS_ENDED : CS_NOCHANGE;
}

// Trade: each side gains research points from the other's scholars for as
// long as the treaty stands; war between them ends it.
const float TRADE_RESEARCH = 0.1f;

ClauseState tickTrade(Clause@ clause, Empire@ a, Empire@ b, double seconds) {
	if (a.isEnemy(b))
		return CS_ENDED;
	if (seconds <= 0)
		return CS_NOCHANGE;
	learn(a, float(seconds) * TRADE_RESEARCH);
	learn(b, float(seconds) * TRADE_RESEARCH);
	return CS_NOCHANGE;
}

// Points towards what the empire researches now, if anything.
void learn(Empire@ emp, float points) {
	ResearchWeb web;
	web.prepare(emp);
	int link = -1;
	const WebItem@ item = web.getActiveTech(link);
	if (item !is null)
		web.addPoints(item.descriptor, points);
	web.prepare(null);
}
