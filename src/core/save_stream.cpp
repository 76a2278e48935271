/*
 * Reads and writes the binary save format, from and to either a block of memory or a file. A
 * writing stream gathers bytes in buffer_: a memory stream keeps them all, and a file stream
 * passes them in 64 KB pieces to a temporary file that finishSaveFile flushes, syncs, closes and
 * renames onto the final ".qvs" name. Any failure abandons the temporary file. A reading stream
 * walks a caller's block, or a file through a 64 KB window_ that refill reloads. Every stream
 * begins with a magic and a version, which readHeader checks and keeps in version_ for the
 * version-dependent readers. Numbers written against a SaveField are first pulled into the field's
 * range.
 */
#include "core/save_stream.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/log.h"
#include "core/utf16.h"

namespace {

// The four bytes every stream begins with; readHeader throws kSaveErrorNotASave when the first
// four bytes differ.
const char kMagic[4] = {'$', 'q', 'v', 's'};
const char kSaveExtension[] = ".qvs";

// A file stream hands its bytes to the file in pieces of about this size, and
// reads the file through a window of this size.
constexpr std::size_t kFileBufferSize = 64 * 1024;

// A stream in memory starts with room for as many bytes as the last one
// held. Grown from empty, its buffer went through a dozen blocks, each
// copied and given back; the large ones come from and go back to the
// system, so every write touched fresh pages two to three times its size,
// and a page fault costs more than the bytes written into it: the write
// grew faster than the save (three times a file save's time at 1 MB).
std::atomic<std::size_t> lastMemorySaveBytes{kFileBufferSize};

// The observer that streams opened for reading on this thread take.
thread_local std::shared_ptr<const SaveStream::FieldObserver> threadFieldObserver;

// The base must already be stripped of its ending by saveBaseName, or the result would end in
// ".qvs.qvs".
std::string savePath(const irr::core::stringc& base) { return std::string(base.c_str()) + kSaveExtension; }

// The save's name without its ".qvs" ending; throws when no file is named.
irr::core::stringc saveBaseName(const irr::core::stringc& name) {
  // The ending is matched without regard to case, so "Saves/Game1.QVS" becomes "Saves/Game1".
  irr::core::stringc base = name;
  if (base.size() > 3 && narrowEndsWithNoCase(base, kSaveExtension))
    base = base.subString(0, base.size() - 4);
  // A name that is empty, or ends in either separator such as "Saves/", names a folder rather than
  // a file and is refused.
  const irr::s32 lastSeparator = std::max(base.findLast('/'), base.findLast('\\'));
  if (base.size() == 0 || lastSeparator == static_cast<irr::s32>(base.size()) - 1)
    throw kSaveErrorNoFileName;
  return base;
}

}  // namespace

// Throws the shared end-of-data error; failRead and other readers that run short all report
// through it.
void throwUnexpectedEOF() { throw kSaveErrorEOF; }

// ---------------------------------------------------------------------------
// Creation and clean-up

SaveStream::SaveStream(Mode mode) : mode_(mode) {
  // A reading stream takes its own reference to the thread's observer when it is made, so a later
  // setFieldObserver does not change streams already open.
  if (mode == Mode::Read)
    observer_ = threadFieldObserver;
}

// An empty function clears the thread's observer; only reading streams made afterwards on this
// thread are affected.
void SaveStream::setFieldObserver(FieldObserver observer) {
  threadFieldObserver =
      observer ? std::make_shared<const FieldObserver>(std::move(observer)) : nullptr;
}

// A file writer that was neither committed nor abandoned removes its temporary file here. A memory
// writer records its final size, which the next createInMemory reserves.
SaveStream::~SaveStream() {
  if (mode_ == Mode::WriteFile && !writeClosed_)
    abandon();
  if (mode_ == Mode::WriteMemory)
    lastMemorySaveBytes.store(buffer_.size(), std::memory_order_relaxed);
}

std::unique_ptr<SaveStream> SaveStream::createInMemory() {
  std::unique_ptr<SaveStream> stream(new SaveStream(Mode::WriteMemory));
  // Reserving the previous save's size up front keeps the buffer from being regrown and copied
  // during the write.
  stream->buffer_.reserve(lastMemorySaveBytes.load(std::memory_order_relaxed));
  stream->writeHeader();
  return stream;
}

// The stream points into data without copying it, so the block must outlive the reads. Null data
// counts as an empty block whatever size says, so the header read fails.
std::unique_ptr<SaveStream> SaveStream::readFromMemory(const void* data, std::size_t size) {
  std::unique_ptr<SaveStream> stream(new SaveStream(Mode::Read));
  stream->cur_ = static_cast<const uint8_t*>(data);
  stream->end_ = stream->cur_ + (data ? size : 0);
  stream->totalBytes_ = data ? size : 0;
  stream->readHeader();
  return stream;
}

std::unique_ptr<SaveStream> openSaveForWrite(const irr::core::stringc& name) {
  std::unique_ptr<SaveStream> stream(new SaveStream(SaveStream::Mode::WriteFile));
  stream->baseName_ = saveBaseName(name);
  // A temporary file of this writer's own: another writer of the same name
  // (in this process or another) never writes into it.
  const std::string path = savePath(stream->baseName_);
  // A nonzero result is the platform error code; on success the header is buffered at once but
  // reaches the file only at 64 KB or on commit.
  if (const int error = stream->output_.createTemporaryFor(path)) {
    stream->writeClosed_ = true;  // nothing was created: nothing to remove
    logError("Cannot create a temporary file for the save file '%s': %s\n", path.c_str(),
             plat::errorText(error).c_str());
    throw kSaveErrorOpening;
  }
  stream->writeHeader();
  return stream;
}

std::unique_ptr<SaveStream> openSaveForRead(const irr::core::stringc& name) {
  std::unique_ptr<SaveStream> stream(new SaveStream(SaveStream::Mode::Read));
  stream->baseName_ = saveBaseName(name);
  const std::string path = savePath(stream->baseName_);
  if (const int error = stream->input_.open(path)) {
    logError("Cannot open the save file '%s': %s\n", path.c_str(), plat::errorText(error).c_str());
    throw kSaveErrorOpening;
  }
  // fileLeft_ counts the file bytes not yet pulled into the window; totalBytes_ keeps the whole
  // size.
  stream->fileLeft_ = stream->input_.size();
  stream->totalBytes_ = stream->fileLeft_;
  stream->readHeader();
  return stream;
}

// The steps run in order (flush, sync, close, rename) because the data must be on the disk before
// the final name points at it. failWrite throws, so after any failure the later steps do not run.
void finishSaveFile(SaveStream& stream) {
  if (stream.mode_ != SaveStream::Mode::WriteFile)
    return;  // nothing on disk to commit
  // A second commit, or a commit after a failure, is refused, because the temporary file is
  // already gone or renamed.
  if (stream.writeClosed_) {
    logError("Save file '%s' committed after it failed or was finished\n", stream.baseName_.c_str());
    throw kSaveErrorWriting;
  }
  stream.flushToFile();
  if (const int error = stream.output_.sync())
    stream.failWrite("sync", error);
  if (const int error = stream.output_.close())
    stream.failWrite("close", error);

  const std::string temporary = stream.output_.path();
  const std::string final = savePath(stream.baseName_);
  if (const int error = stream.output_.moveTo(final)) {
    logError("Error when renaming temp save file '%s' to '%s': %s\n", temporary.c_str(), final.c_str(),
             plat::errorText(error).c_str());
    // A failed rename removes the temporary file; the previous save under the final name is not
    // touched.
    stream.abandon();
    throw kSaveErrorRenaming;
  }
  // Marked finished before the folder sync, so that if the sync throws, the destructor leaves the
  // now-final file in place.
  stream.writeClosed_ = true;
  // The new save is complete on the disk; only the rename may not last a
  // crash without this, so the player is told.
  if (const int error = plat::syncFolderOf(final)) {
    logError("Save file '%s' written, but its folder could not be synced: %s\n", final.c_str(),
             plat::errorText(error).c_str());
    throw kSaveErrorWriting;
  }
}

// Marking the stream closed makes every later put throw and stops the destructor from discarding
// again; the buffered bytes are dropped with the temporary file.
void SaveStream::abandon() {
  writeClosed_ = true;
  buffer_.clear();
  output_.discard();
}

// Never returns: logs which step failed, abandons the file and throws kSaveErrorWriting.
void SaveStream::failWrite(const char* step, int error) {
  logError("Error writing save file '%s' (%s): %s\n", output_.path().c_str(), step,
           plat::errorText(error).c_str());
  abandon();
  throw kSaveErrorWriting;
}

// Emptying the window and the file count makes any later read fail too, rather than resume after
// the error.
void SaveStream::failRead() {
  cur_ = end_;
  fileLeft_ = 0;
  throwUnexpectedEOF();
}

// ---------------------------------------------------------------------------
// Bytes in and out

void SaveStream::put(const void* data, std::size_t size) {
  // Misuse of the stream is a logic_error, kept apart from the save errors that report bad files.
  if (mode_ == Mode::Read)
    throw std::logic_error("save stream: write on a reading stream");
  if (writeClosed_)
    throw kSaveErrorWriting;  // failed or committed: the file is gone or final
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  // Only file streams flush; a single put larger than 64 KB goes out whole on the next flush.
  if (mode_ == Mode::WriteFile && buffer_.size() >= kFileBufferSize)
    flushToFile();
}

void SaveStream::flushToFile() {
  if (buffer_.empty())
    return;
  if (const int error = output_.write(buffer_.data(), buffer_.size()))
    failWrite("write", error);
  buffer_.clear();
}

// Returns false at the end of the file, on a read error (logged), or when the file yields nothing;
// take turns every false into the end-of-data error.
bool SaveStream::refill() {
  if (fileLeft_ == 0)
    return false;
  window_.resize(kFileBufferSize);
  const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(fileLeft_, window_.size()));
  std::size_t got = 0;
  if (const int error = input_.read(window_.data(), want, got)) {
    logError("Error reading save file '%s': %s\n", savePath(baseName_).c_str(), plat::errorText(error).c_str());
    return false;
  }
  if (got == 0)
    return false;  // the file became shorter while it was read
  cur_ = window_.data();
  end_ = cur_ + got;
  fileLeft_ -= got;
  return true;
}

void SaveStream::take(void* out, std::size_t size) {
  if (mode_ != Mode::Read)
    throw std::logic_error("save stream: read on a writing stream");
  // The whole size is checked against what is left before any byte is consumed, so a read that is
  // too long fails up front.
  if (size > remaining())
    failRead();
  uint8_t* next = static_cast<uint8_t*>(out);
  while (size > 0) {
    if (cur_ == end_ && !refill())
      failRead();
    const std::size_t part = std::min<std::size_t>(size, static_cast<std::size_t>(end_ - cur_));
    // A null destination skips the bytes; skipBytes relies on this.
    if (next) {
      std::copy(cur_, cur_ + part, next);
      next += part;
    }
    cur_ += part;
    size -= part;
  }
}

// Lets a reader reject a length taken from the file before allocating a buffer of that size.
void SaveStream::expectBytes(uint64_t count) {
  if (count > remaining())
    failRead();
}

// Little-endian, lowest byte first: value 0x0102 with 2 bytes writes 02 01. Bytes above the count
// are dropped; the count may be at most 8.
void SaveStream::putLE(uint64_t value, unsigned bytes) {
  uint8_t out[8];
  for (unsigned i = 0; i < bytes; ++i)
    out[i] = static_cast<uint8_t>(value >> (8 * i));
  put(out, bytes);
}

// The inverse of putLE: byte i is shifted into bits 8i and up, so 02 01 reads back as 0x0102.
uint64_t SaveStream::takeLE(unsigned bytes) {
  uint8_t in[8];
  take(in, bytes);
  uint64_t value = 0;
  for (unsigned i = 0; i < bytes; ++i)
    value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

// The raw bits are written unchanged, so NaN payloads and the sign of zero survive.
void SaveStream::writeFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  writeU32(bits);
}

void SaveStream::writeDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  writeU64(bits);
}

void SaveStream::writeBytes(const void* data, std::size_t size) { put(data, size); }

// For a float, the bounds are narrowed to float values that lie inside them. Example: a highest of
// 0.1 becomes float 0.100000001..., which is above 0.1, so it steps down one float. A value the
// field holds within the bounds comes back unchanged. A NaN becomes 0 unless the field saves NaN,
// and the result is clamped.
double nearestSavedValue(const SaveField& field, double value, bool asFloat) {
  double lowest = field.lowest;
  double highest = field.highest;
  if (asFloat) {
    // The bounds as the float form keeps them, rounded inwards.
    constexpr double kMostFloat = static_cast<double>(std::numeric_limits<float>::max());
    lowest = std::max(lowest, -kMostFloat);
    highest = std::min(highest, kMostFloat);
    float low = static_cast<float>(lowest);
    if (static_cast<double>(low) < lowest)
      low = std::nextafter(low, std::numeric_limits<float>::infinity());
    float high = static_cast<float>(highest);
    if (static_cast<double>(high) > highest)
      high = std::nextafter(high, -std::numeric_limits<float>::infinity());
    lowest = low;
    highest = high;
  }
  if (field.holds(value) && value >= lowest && value <= highest)
    return value;
  // True only for NaN, which is unequal to itself.
  if (value != value) {
    if (field.nanSaved)
      return value;
    value = 0.0;
  }
  return std::min(std::max(value, lowest), highest);
}

namespace {

// The shortest text that reads back as `value`: two different numbers never
// print alike (in six digits, 1e8 and the float just past it both print as
// 1e+08).
std::string exactText(double value) {
  // 32 characters hold the longest shortest-form double, so to_chars does not run out of room
  // here.
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

}  // namespace

double SaveStream::fitForSave(const SaveField& field, double value, bool asFloat) {
  const double fitted = nearestSavedValue(field, value, asFloat);
  // A NaN fitted to a NaN counts as unchanged, although the two compare unequal.
  const bool same = fitted == value || (fitted != fitted && value != value);
  // Warns once per field per stream, keyed by the field's address, so a long save logs each bad
  // field once.
  if (!same && std::find(warnedFields_.begin(), warnedFields_.end(), &field) == warnedFields_.end()) {
    warnedFields_.push_back(&field);
    logWarning("Saving: %s is no value for \"%s\" in a save; written as %s\n", exactText(value).c_str(),
               field.error.message, exactText(fitted).c_str());
  }
  return fitted;
}

// The value is fitted against the float form of the bounds, so the narrowing below cannot carry it
// out of range.
void SaveStream::writeFloat(const SaveField& field, double value) {
  writeFloat(static_cast<float>(fitForSave(field, value, true)));
}

void SaveStream::writeDouble(const SaveField& field, double value) { writeDouble(fitForSave(field, value, false)); }

void SaveStream::writeFloat2(const SaveField& field, double a, double b) {
  writeFloat(field, a);
  writeFloat(field, b);
}

void SaveStream::writeFloat3(const SaveField& field, double a, double b, double c) {
  writeFloat2(field, a, b);
  writeFloat(field, c);
}

float SaveStream::takeFloat() {
  const uint32_t bits = readU32();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double SaveStream::takeDouble() {
  const uint64_t bits = readU64();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

float SaveStream::readFloat(const SaveField& field) {
  // The offset is taken before the read, so it is the position of the value's first byte; the
  // value, offset and size go to accepted together.
  const uint64_t at = observedOffset();
  const float value = takeFloat();
  return static_cast<float>(accepted(field, value, at, sizeof value, NumberForm::Float));
}

double SaveStream::readDouble(const SaveField& field) {
  const uint64_t at = observedOffset();
  const double value = takeDouble();
  return accepted(field, value, at, sizeof value, NumberForm::Double);
}

void SaveStream::readBytes(void* out, std::size_t size) { take(out, size); }

// The whole count is checked first, so the cast to size_t is applied only to a count the stream
// can supply.
void SaveStream::skipBytes(uint64_t size) {
  expectBytes(size);
  take(nullptr, static_cast<std::size_t>(size));
}

void SaveStream::readFloat2(const SaveField& field, float& a, float& b) {
  a = readFloat(field);
  b = readFloat(field);
}

void SaveStream::readFloat3(const SaveField& field, float& a, float& b, float& c) {
  readFloat2(field, a, b);
  c = readFloat(field);
}

void SaveStream::readFloat4(const SaveField& field, float& a, float& b, float& c, float& d) {
  readFloat3(field, a, b, c);
  d = readFloat(field);
}

// ---------------------------------------------------------------------------
// Header

void SaveStream::writeHeader() {
  writeBytes(kMagic, sizeof kMagic);
  writeU32(static_cast<uint32_t>(kVersion));
}

// The magic is checked before the version. A version above kVersion or below kOldestVersion throws
// its own error, so the player can be told which.
void SaveStream::readHeader() {
  char magic[sizeof kMagic];
  take(magic, sizeof magic);
  if (!std::equal(magic, magic + sizeof magic, kMagic))
    throw kSaveErrorNotASave;
  version_ = readI32();
  if (version_ > kVersion)
    throw kSaveErrorNewer;
  if (version_ < kOldestVersion)
    throw kSaveErrorOlder;
}

// ---------------------------------------------------------------------------
// Strings

void SaveStream::writeString(const irr::core::stringw& text) {
  // One unit beyond the limit shows whether the text must be cut.
  std::vector<uint16_t> units;
  // Two units of slack: the loop can collect one unit past the limit, which shows the text must be
  // cut.
  units.reserve(std::min<std::size_t>(text.size(), kMaxStringLength) + 2);
  Utf16Units source(text.c_str(), text.c_str() + text.size());
  for (int32_t unit; units.size() <= kMaxStringLength && (unit = source.next()) >= 0;)
    units.push_back(static_cast<uint16_t>(unit));
  std::size_t length = units.size();
  if (length > kMaxStringLength) {
    length = kMaxStringLength;
    // If the cut would fall between the two halves of a surrogate pair, the high half is dropped
    // as well, so the stored text ends on a whole character.
    if (isHighSurrogate(units[length - 1]) && isLowSurrogate(units[length]))
      --length;
    logWarning("Text longer than %u characters cut to %zu characters in the save file\n", kMaxStringLength,
               length);
  }
  // Layout: a 16-bit unit count, then (only when the count is nonzero) a flag byte and the units,
  // one byte each, or two bytes low-first when any unit exceeds 0xFF.
  writeU16(static_cast<uint16_t>(length));
  if (length == 0)
    return;
  const bool wide = std::any_of(units.begin(), units.begin() + length, [](uint16_t u) { return u > 0xFF; });
  writeU8(wide ? 1 : 0);
  std::vector<uint8_t> bytes;
  bytes.reserve(wide ? 2 * length : length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes.push_back(static_cast<uint8_t>(units[i]));
    if (wide)
      bytes.push_back(static_cast<uint8_t>(units[i] >> 8));
  }
  writeBytes(bytes.data(), bytes.size());
}

// An empty stored string leaves out as it was rather than clearing it.
void SaveStream::readString(irr::core::stringw& out) {
  const uint16_t length = readU16();
  if (length == 0)
    return;
  const bool wide = readU8() != 0;
  const std::size_t size = wide ? 2u * length : length;
  expectBytes(size);
  std::vector<unsigned char> bytes(size);
  take(bytes.data(), size);
  irr::core::stringw text;
  if (wide) {
    // The byte buffer holds length units of two little-endian bytes, as writeString laid them out.
    appendUtf16LE(text, bytes.data(), length);
  } else {
    // Each narrow byte becomes one character from 0 to 255, the inverse of writing the low byte of
    // units that all fit.
    text.reserve(length + 1u);
    for (unsigned char b : bytes)
      text.append(static_cast<wchar_t>(b));
  }
  out = text;
}

// Narrow strings have no flag byte: a 16-bit byte count, then the bytes, cut to the limit by
// count.
void SaveStream::writeNarrowString(const irr::core::stringc& text) {
  std::size_t length = text.size();
  if (length > kMaxStringLength) {
    length = kMaxStringLength;
    logWarning("Text longer than %u characters cut to %zu characters in the save file\n", kMaxStringLength,
               length);
  }
  writeU16(static_cast<uint16_t>(length));
  writeBytes(text.c_str(), length);
}

// As with readString, an empty stored string leaves out untouched.
void SaveStream::readNarrowString(irr::core::stringc& out) {
  const uint16_t length = readU16();
  if (length == 0)
    return;
  expectBytes(length);
  std::vector<char> bytes(length);
  take(bytes.data(), length);
  out = irr::core::stringc(bytes.data(), length);
}

// ---------------------------------------------------------------------------
// Packed values and empire IDs

void SaveStream::writePackedUInt(uint32_t value) {
  // One mask byte with bit k set for each nonzero byte k of the value, then those bytes lowest
  // first. Example: 0x00120034 is written as 05 34 12, and zero as a single 00.
  uint8_t out[5];
  std::size_t size = 1;
  uint8_t mask = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const uint8_t byte = static_cast<uint8_t>(value >> (8 * k));
    if (byte != 0) {
      mask |= static_cast<uint8_t>(1u << k);
      out[size++] = byte;
    }
  }
  out[0] = mask;
  writeBytes(out, size);
}

uint32_t SaveStream::readPackedUInt() {
  const uint8_t mask = readU8();
  uint32_t value = 0;
  for (unsigned k = 0; k < 4; ++k)
    if (mask & (1u << k))
      value |= static_cast<uint32_t>(readU8()) << (8 * k);
  return value;
}

// Older versions stored the ID as a 32-bit int; only its low byte is kept.
EmpireID SaveStream::readEmpireId() {
  if (version_ >= kByteEmpireIdVersion)
    return readU8();
  return static_cast<EmpireID>(readI32() & 0xFF);
}

void SaveStream::writePackedFloats(const float* values, unsigned count) {
  uint8_t mask = 0;
  for (unsigned k = 0; k < count; ++k)
    if (values[k] != 0.0f)  // a NaN is unequal to everything, so it is kept
      mask |= static_cast<uint8_t>(1u << k);
  writeU8(mask);
  for (unsigned k = 0; k < count; ++k)
    if (mask & (1u << k))
      writeFloat(values[k]);
}

// A value marked absent reads as zero, or as the field's repair value when the field does not hold
// zero and repairs. Otherwise zero goes to checkSavedValue. fields needs count entries.
void SaveStream::readPackedFloats(float* values, unsigned count, const SaveField* const* fields) {
  const uint8_t mask = readU8();
  for (unsigned k = 0; k < count; ++k) {
    if ((mask & (1u << k)) != 0) {
      values[k] = readFloat(*fields[k]);
    } else {
      const SaveField& field = *fields[k];
      values[k] = 0.0f;
      if (!field.holds(0.0) && field.repairs())
        values[k] = static_cast<float>(field.repairedAs);
      else
        checkSavedValue(field, 0.0);
    }
  }
}

void SaveStream::writePackedFloats4(const float (&values)[4]) { writePackedFloats(values, 4); }
// Each value is fitted to its own field before packing, so a fitted value of zero is then left out
// of the mask.
void SaveStream::writePackedFloats4(const float (&values)[4], PackedFields4 fields) {
  float fitted[4];
  for (unsigned k = 0; k < 4; ++k)
    fitted[k] = static_cast<float>(fitForSave(*fields[k], values[k], true));
  writePackedFloats(fitted, 4);
}
void SaveStream::writePackedFloats8(const float (&values)[8], PackedFields8 fields) {
  float fitted[8];
  for (unsigned k = 0; k < 8; ++k)
    fitted[k] = static_cast<float>(fitForSave(*fields[k], values[k], true));
  writePackedFloats(fitted, 8);
}
void SaveStream::readPackedFloats4(float (&values)[4], PackedFields4 fields) {
  readPackedFloats(values, 4, fields);
}
void SaveStream::writePackedFloats8(const float (&values)[8]) { writePackedFloats(values, 8); }
void SaveStream::readPackedFloats8(float (&values)[8], PackedFields8 fields) {
  readPackedFloats(values, 8, fields);
}

// Throws the caller's error, so each section reports its own damage when its marker is wrong.
void SaveStream::readMarker(const SaveFileError& wrong) {
  if (readU32() != kSectionMarker)
    throw wrong;
}

// ---------------------------------------------------------------------------
// Names and the description

bool narrowEndsWithNoCase(const irr::core::stringc& text, const irr::core::stringc& suffix) {
  if (suffix.size() > text.size())
    return false;
  // Only ASCII letters are folded, which is enough for the ".qvs" ending.
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  const irr::u32 offset = text.size() - suffix.size();
  for (irr::u32 i = 0; i < suffix.size(); ++i)
    if (fold(text[offset + i]) != fold(suffix[i]))
      return false;
  return true;
}

void writeSaveDescription(SaveStream& stream, const irr::core::stringw* activeEmpireName,
                          const irr::core::stringw& localDateTime) {
  // A missing empire name is written as "Unknown", so every description holds two strings.
  stream.writeString(activeEmpireName ? *activeEmpireName : irr::core::stringw(L"Unknown"));
  stream.writeString(localDateTime);
}

irr::core::stringw readSaveDescription(SaveStream& stream) {
  // Saves older than the description have none, so nothing is read and the stream stays where it
  // was.
  if (stream.version() < SaveStream::kDescriptionVersion)
    return L"Old save";
  irr::core::stringw empireName;
  irr::core::stringw dateText;
  stream.readString(empireName);
  stream.readString(dateText);
  return empireName + L" - " + dateText;
}
