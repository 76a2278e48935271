/*
 * Implements the shared wide-string pool and its save-file encoding. CommonStringList keeps
 * entries_ sorted by compareNames, so every lookup is a binary search under the read lock; the
 * write lock is taken only to insert. Saving writes the common strings section from a snapshot of
 * the pool and stores that view on the stream, so saveCommonString must run after the section, and
 * its indexes refer to that view. Loading interns each stored string and keeps a table of them,
 * through which readCommonString turns an index back into a pooled pointer. Named-value lists are
 * written as such references, each followed by a float.
 */
#include "core/common_strings.h"

#include <algorithm>
#include <limits>

namespace {

bool ordersBefore(const irr::core::stringw* entry, const irr::core::stringw& text) {
  return compareNames(*entry, text) < 0;
}

// Index of `text` in a view sorted by compareNames, or -1.
irr::s32 indexIn(const std::vector<const irr::core::stringw*>& view, const irr::core::stringw& text) {
  // The view must be sorted by compareNames; for a view [a, b, d], searching for "c" lands on d,
  // which does not match, so the result is -1.
  const auto at = std::lower_bound(view.begin(), view.end(), text, ordersBefore);
  if (at == view.end() || compareNames(**at, text) != 0)
    return -1;
  return static_cast<irr::s32>(at - view.begin());
}

}  // namespace

// ---------------------------------------------------------------------------
// The pool

std::vector<CommonStringList::strEntry>::const_iterator CommonStringList::lowerBound(
    const irr::core::stringw& text) const {
  // lower_bound is valid because intern always inserts at this same position, which keeps entries_
  // sorted.
  return std::lower_bound(entries_.begin(), entries_.end(), text, ordersBefore);
}

bool CommonStringList::holds(std::vector<strEntry>::const_iterator at, const irr::core::stringw& text) const {
  return at != entries_.end() && compareNames(**at, text) == 0;
}

const irr::core::stringw* CommonStringList::intern(const irr::core::stringw& text) {
  {
    // The inner block releases the read lock before the write lock is requested.
    ScopedReadLock read(lock_);
    const auto at = lowerBound(text);
    if (holds(at, text))
      return *at;
  }
  // Another thread may have added the text between the two locks: search
  // again before inserting.
  ScopedWriteLock write(lock_);
  const auto at = lowerBound(text);
  if (holds(at, text))
    return *at;
  // Inserting at the lower bound keeps the order. Only the pointer vector may reallocate; each
  // string sits in its own allocation, so pointers already handed out stay valid.
  return *entries_.insert(at, new irr::core::stringw(text));
}

irr::s32 CommonStringList::find(const irr::core::stringw& text) const {
  ScopedReadLock read(lock_);
  const auto at = lowerBound(text);
  return holds(at, text) ? static_cast<irr::s32>(at - entries_.begin()) : -1;
}

irr::u32 CommonStringList::size() const {
  ScopedReadLock read(lock_);
  return static_cast<irr::u32>(entries_.size());
}

std::vector<const irr::core::stringw*> CommonStringList::snapshot() const {
  ScopedReadLock read(lock_);
  // The copy lets callers walk the strings without the lock, which works because pooled strings
  // are freed only by clear.
  return std::vector<const irr::core::stringw*>(entries_.begin(), entries_.end());
}

void CommonStringList::clear() {
  ScopedWriteLock write(lock_);
  // The pool owns each string and frees it here.
  for (strEntry entry : entries_)
    delete entry;
  entries_.clear();
  entries_.shrink_to_fit();
}

CommonStringList& commonStringList() {
  // Never destroyed: pooled names are read until the very end of the program.
  static CommonStringList* pool = new CommonStringList;
  return *pool;
}

const irr::core::stringw* internCommonString(const irr::core::stringw& text) {
  return commonStringList().intern(text);
}

// ---------------------------------------------------------------------------
// The section and references

void writeCommonStringsSection(SaveStream& stream, CommonStringList& pool,
                               const std::vector<irr::core::stringw>* extra) {
  // The snapshot fixes the section's contents; strings interned later are not in it.
  std::vector<const irr::core::stringw*> view = pool.snapshot();
  if (extra != nullptr) {
    for (const irr::core::stringw& text : *extra) {
      // Each extra name is merged at its sorted place. A name already in the pool or among earlier
      // extras is skipped, and added entries point into *extra.
      const auto at = std::lower_bound(view.begin(), view.end(), text, ordersBefore);
      if (at == view.end() || compareNames(**at, text) != 0)
        view.insert(at, &text);
    }
  }
  // The emptiness test comes after the merge, so an empty pool with extra names still gives a
  // valid section.
  if (view.empty())
    throw kSaveErrorCommonStringsCount;
  if (view.size() > std::numeric_limits<uint32_t>::max())
    throw kSaveErrorTooManyEntries;
  stream.writeU32(static_cast<uint32_t>(view.size()));
  for (const irr::core::stringw* text : view)
    stream.writeString(*text);
  stream.writeMarker();
  // Stored on the stream as the only table saveCommonString searches.
  stream.commonStrings() = std::move(view);
}

void readCommonStringsSection(SaveStream& stream, CommonStringList& pool) {
  const uint32_t count = stream.readU32();
  if (count == 0)
    throw kSaveErrorCommonStringsCount;
  // Each string takes at least its 2-byte length, and the marker follows.
  stream.expectBytes(2ull * count + 4);
  std::vector<const irr::core::stringw*>& table = stream.commonStrings();
  table.clear();
  // The reserve follows the byte check, so its size is tied to a count already measured against
  // the stream: a count of 1000 needs at least 2004 bytes.
  table.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    irr::core::stringw text;
    stream.readString(text);
    // Position i of the table matches stored index i, and loaded names share the pool's pointers.
    table.push_back(pool.intern(text));
  }
  stream.readMarker(kSaveErrorCommonStringsMarker);
}

void saveCommonString(SaveStream& stream, const irr::core::stringw& text) {
  // Searches the section's view, so a string interned after the section was written throws even if
  // it is now in the pool.
  const irr::s32 index = indexIn(stream.commonStrings(), text);
  if (index < 0)
    throw kSaveErrorInvalidCommonString;
  stream.writePackedUInt(static_cast<uint32_t>(index));
}

const irr::core::stringw* readCommonString(SaveStream& stream) {
  const uint32_t index = stream.readPackedUInt();
  const std::vector<const irr::core::stringw*>& table = stream.commonStrings();
  // Each index is bounds-checked against the loaded table before it is used.
  if (index >= table.size())
    throw kSaveErrorInvalidCommonString;
  return table[index];
}

// ---------------------------------------------------------------------------
// Named-value lists

void writeNamedValueList(SaveStream& stream, const SaveField& field, const NamedValueList& list) {
  // The count is stored as a u16, so 65,535 entries is the limit.
  if (list.size() > std::numeric_limits<uint16_t>::max())
    throw kSaveErrorTooManyEntries;
  stream.writeU16(static_cast<uint16_t>(list.size()));
  for (irr::u32 i = 0; i < list.size(); ++i) {
    saveCommonString(stream, list[i].entryName());
    stream.writeFloat(field, list[i].value);
  }
}

void readNamedValueList(SaveStream& stream, const SaveField& field, NamedValueList& list) {
  const uint16_t count = stream.readU16();
  if (count == 0)
    return;
  // Entries are gathered apart and room grows only with what was read, so a
  // damaged count allocates nothing and a damaged entry leaves `list` as it
  // was. Each entry takes at least 5 bytes.
  NamedValueList entries;
  // The reservation is capped by the bytes left: a count of 1000 with 200 bytes remaining reserves
  // room for only 40 entries.
  entries.reallocate(static_cast<irr::u32>(std::min<uint64_t>(count, stream.remaining() / 5)));
  for (uint16_t i = 0; i < count; ++i) {
    const irr::core::stringw* name = readCommonString(stream);
    const float value = stream.readFloat(field);
    entries.push_back(PtrNamedVar<float>(name, value));
  }
  // The swap happens only after every entry has been read, so an exception partway through leaves
  // list unchanged.
  list.swap(entries);
}
