// Requests that interface scripts hand to the simulation with
//   sendServerMessage(name, kind, text)
// arrive here, one at a time, on the thread of the interface script.
//
// Each request is kept under its sender's name and its kind until a server
// module takes it:
//   import bool takeRequest(Empire@, uint, string &out) from "interactions";
// A newer request of the same kind from the same sender replaces the older
// one. Requests without a sender (no local player yet) are dropped.

// The waiting requests: the key of each (see requestKey) and its text, at
// the same place in both lists. Plain lists of text, not a dictionary: the
// script library's garbage collector tracks every dictionary, and while it
// tracks any object each script call of the server engine runs a step of
// its detection.
string[] pendingKeys;
string[] pendingTexts;

string requestKey(Empire@ sender, uint kind) {
	string key = sender.getName();
	key += "/";
	key += kind;
	return key;
}

int pendingIndex(const string &in key) {
	for (uint i = 0; i < pendingKeys.length(); ++i)
		if (pendingKeys[i] == key)
			return int(i);
	return -1;
}

void onClientMessage(Empire@ sender, uint kind, const string &text) {
	if (sender is null || !sender.isValid())
		return;
	string key = requestKey(sender, kind);
	int at = pendingIndex(key);
	if (at >= 0) {
		pendingTexts[at] = text;
		return;
	}
	pendingKeys.insertLast(key);
	pendingTexts.insertLast(text);
}

// Takes the waiting request of `kind` from `sender`: true with its text, or
// false when there is none.
bool takeRequest(Empire@ sender, uint kind, string &out text) {
	if (sender is null)
		return false;
	int at = pendingIndex(requestKey(sender, kind));
	if (at < 0)
		return false;
	text = pendingTexts[at];
	pendingKeys.removeAt(at);
	pendingTexts.removeAt(at);
	return true;
}
