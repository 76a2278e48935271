/*
 * Keeps named float values in sets held in name order, chains sets into named spaces searched in
 * turn, and holds the shared game-settings table guarded by settingsTablesLock. Each set that
 * gains or loses names takes a new stamp from one process-wide counter. A LookupTrace records each
 * set a lookup passed through, with the stamp that set had then, so a stamp seen again means that
 * set's names are as they were. Values changed in place keep the stamp, because the addresses
 * locate hands out stay the same.
 */
#include "core/named_values.h"

#include <atomic>

#include "core/settings_lock.h"

namespace {

// Stamps are handed out once each, so a stamp names one set in one state even
// after the set is gone and another takes its address.
std::atomic<uint64_t> lastStamp{0};

}  // namespace

// Empties the trace for reuse; untracked stays false until a set without a stamp, or a copied
// value, is noted again.
void LookupTrace::clear() {
  sets.clear();
  copies.clear();
  untracked = false;
}

// Records each set once, with the stamp it has now; a set whose stamp is still 0 has never been
// touched, so the whole trace is marked untracked.
void LookupTrace::note(const NamedList& set) {
  if (set.stamp() == 0)
    untracked = true;
  for (const Entry& entry : sets)
    if (entry.set == &set)
      return;
  sets.push_back({&set, set.stamp()});
}

// Holds a copy inside the trace and returns its address, for sets that cannot hand out the place
// where a value is stored.
const float* LookupTrace::keep(float value) {
  copies.push_back(value);
  return &copies.back();
}

// The general lookup takes the value from get, so the result points at a copy owned by the trace,
// and the trace is marked untracked because later changes to the set never reach that copy.
const float* NamedList::locate(const irr::core::stringw& name, LookupTrace& trace) {
  trace.note(*this);
  trace.untracked = true;
  float value;
  return get(name, value) ? trace.keep(value) : nullptr;
}

// fetch_add returns the old count, so stamps start at 1 and 0 stays free to mean never stamped.
void NamedList::touch() { stamp_ = lastStamp.fetch_add(1, std::memory_order_relaxed) + 1; }

NamedValues::NamedValues() { touch(); }

// A copy takes a fresh stamp of its own, so a trace recorded on the source never matches the copy.
NamedValues::NamedValues(const NamedValues& other) : NamedList(), vars_(other.vars_) { touch(); }

NamedValues& NamedValues::operator=(const NamedValues& other) {
  if (this != &other) {
    vars_ = other.vars_;
    touch();
  }
  return *this;
}

// The registry only grows through getOrAdd, so it is always in name order
// and readers search it without the sort check (which writes its flag).
bool NamedValues::get(const irr::core::stringw& name, float& value) {
  const irr::s32 index = NamedVar<float>::findNoSort(vars_, name);
  if (index < 0)
    return false;
  value = vars_[index].value;
  return true;
}

// Adds only a missing name; an existing value stays whatever it is, and the stamp changes only
// when a name was added.
void NamedValues::addDefault(const irr::core::stringw& name, float value) {
  if (NamedVar<float>::find(vars_, name) >= 0)
    return;
  NamedVar<float>::getOrAdd(vars_, name).value = value;
  touch();
}

void NamedValues::set(const irr::core::stringw& name, float value) {
  const irr::s32 index = NamedVar<float>::find(vars_, name);
  if (index >= 0) {
    vars_[index].value = value;  // in place: the names are unchanged
    return;
  }
  // A new name changes the list, so a new stamp is taken and any trace noted before now holds an
  // older stamp.
  NamedVar<float>::getOrAdd(vars_, name).value = value;
  touch();
}

// Unlike the base version, returns the address inside vars_ itself, so a later set of the same
// name is seen through it; the stamp it records changes if a name is added.
const float* NamedValues::locate(const irr::core::stringw& name, LookupTrace& trace) {
  const irr::s32 index = NamedVar<float>::findNoSort(vars_, name);
  trace.note(*this);
  return index >= 0 ? &vars_[index].value : nullptr;
}

// Asks each bound space in name order and stops at the first one that has the name, so an earlier
// space hides the same name in a later one; null places are skipped.
bool NameSpaces::get(const irr::core::stringw& name, float& value) {
  for (irr::u32 i = 0; i < spaces_.size(); ++i)
    if (spaces_[i].value != nullptr && spaces_[i].value->get(name, value))
      return true;
  return false;
}

// Notes this set and, through each inner locate, every space searched up to the one that answered.
const float* NameSpaces::locate(const irr::core::stringw& name, LookupTrace& trace) {
  trace.note(*this);
  for (irr::u32 i = 0; i < spaces_.size(); ++i) {
    if (spaces_[i].value == nullptr)
      continue;
    if (const float* place = spaces_[i].value->locate(name, trace))
      return place;
  }
  return nullptr;
}

// Binds, rebinds or, with a null set, removes a named space, and returns its index after any sort,
// or -1 when it was removed or absent; binding "b" and then "a" leaves "a" at index 0, and the
// second call returns 0.
irr::s32 NameSpaces::setSpace(NamedValues* set, const irr::core::stringw& name) {
  using Space = NamedVar<NamedValues*>;
  const irr::s32 index = Space::find(spaces_, name);
  if (set == nullptr) {
    if (index >= 0) {
      spaces_.erase(static_cast<irr::u32>(index));
      touch();
    }
    return -1;
  }
  if (index >= 0) {
    if (spaces_[index].value != set) {
      spaces_[index].value = set;
      touch();
    }
    return index;
  }
  // Appended, then sorted at once, so the registry is always in name order.
  spaces_.push_back(Space(name, set));
  // A single entry is already in order, so only the flag is set.
  if (spaces_.size() >= 2)
    spaces_.sort();
  else
    spaces_.set_sorted(true);
  touch();
  return Space::find(spaces_, name);
}

// Searches without the sort check, relying on setSpace to keep the list in order; returns null
// when the name is absent.
NamedValues* NameSpaces::findSpace(const irr::core::stringw& name) const {
  const irr::s32 index = NamedVar<NamedValues*>::findNoSort(spaces_, name);
  return index >= 0 ? spaces_[index].value : nullptr;
}

NamedVar<float>::Registry gameSettings;
std::mutex settingsTablesLock;

// Returns fallback for a name never set; the lock also covers find, which may write the sort flag.
float getGameSetting(const irr::core::stringw& name, float fallback) {
  std::lock_guard<std::mutex> guard(settingsTablesLock);
  const irr::s32 index = NamedVar<float>::find(gameSettings, name);
  return index >= 0 ? gameSettings[index].value : fallback;
}

// Creates the name on first use, so a later get never falls back for it.
void setGameSetting(const irr::core::stringw& name, float value) {
  std::lock_guard<std::mutex> guard(settingsTablesLock);
  NamedVar<float>::getOrAdd(gameSettings, name).value = value;
}
