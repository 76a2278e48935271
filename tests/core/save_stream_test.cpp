/*
 * Checks the save stream from both sides: a stream in memory writes bytes that a reader built over
 * a header and those bytes must decode again, and a reader over a file must do the same. Most
 * cases pair a writer call with the exact bytes it gives and read them back, so format and parser
 * are pinned together. Float and double reads go through a SaveField, which accepts, repairs or
 * refuses a value and tells an optional observer where it lay. File saves are written to a
 * temporary file and only replace the save when finishSaveFile commits them. The Fault hook makes
 * a chosen file operation fail, to show that the old save survives.
 */
#include "core/save_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/log_capture.h"
#include "support/save_bytes.h"
#include "support/scratch_dir.h"

namespace save_stream_test {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exactly as stored, so the text can be compared with what a stream in
// memory wrote.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream truncates any existing file and is flushed and closed at the end of the
// statement, before the test goes on to read it.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Turns stream bytes into a string so they compare directly with fileText results.
std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The names of the files in `dir` that end in ".tmp", sorted.
std::vector<std::string> temporaryFiles(const fs::path& dir) {
  std::vector<std::string> names;
  // Every entry whose name matches is listed, folders included; the stale-file test relies on this
  // to see that a matching folder is left in place.
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The length check leaves out a name that is only ".tmp" and guards the compare against names
    // shorter than the suffix.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
      names.push_back(name);
  }
  // Sorting makes the result independent of directory order, so it can be compared with a sorted
  // list of expected names.
  std::sort(names.begin(), names.end());
  return names;
}

// Built one unit at a time so that a zero unit or a lone surrogate can be put in, which a wide
// literal could not hold, since a zero would end it.
irr::core::stringw wide(std::initializer_list<uint32_t> codes) {
  irr::core::stringw text;
  for (uint32_t c : codes)
    text.append(static_cast<wchar_t>(c));
  return text;
}

bool sameText(const irr::core::stringw& a, const irr::core::stringw& b) {
  // Compares the size and then every unit, zero units included; a comparison that stopped at the
  // first zero would treat the withZero case as equal to "a".
  return a.size() == b.size() && std::memcmp(a.c_str(), b.c_str(), a.size() * sizeof(wchar_t)) == 0;
}

// ---------------------------------------------------------------------------
// Byte layouts

TEST(SaveStreamBytes, PackedUnsignedIntegers) {
  // The packed form is a mask byte whose low four bits mark which of the value's four
  // little-endian bytes are nonzero, followed by just those bytes: 0x00012300 has bytes 1 and 2
  // set, so mask 06, then 23 01; 0x80000001 gives mask 09, then 01 80; 0 is the mask alone.
  const struct {
    uint32_t value;
    const char* bytes;
  } cases[] = {
      {0, "00"},
      {255, "01 FF"},
      {256, "02 01"},
      {0x00012300, "06 23 01"},
      {0x01000000, "08 01"},
      {0xFFFFFFFF, "0F FF FF FF FF"},
      {0x80000001, "09 01 80"},
  };
  // Each case is checked both ways: the body a writer gives must be the listed bytes, and reading
  // those bytes after a header must give the value and use up the whole body.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto out = SaveStream::createInMemory();
    out->writePackedUInt(c.value);
    EXPECT_EQ(hexText(writtenBody(*out)), hex(c.bytes));
    const Bytes file = withHeader(hexBytes(c.bytes));
    auto in = readerOver(file);
    EXPECT_EQ(in->readPackedUInt(), c.value);
    EXPECT_EQ(in->remaining(), 0u);
  }
  // The high four bits of the mask are not read as bytes.
  const Bytes file = withHeader(hexBytes("F1 07"));
  // With mask F1 only bit 0 of the low four counts, so one byte, 07, is read and the value is 7.
  EXPECT_EQ(readerOver(file)->readPackedUInt(), 7u);
}

TEST(SaveStreamBytes, WideStrings) {
  irr::core::stringw withZero = wide({'a', 0, 0x100});  // wide unit after a zero unit
  // A wide string is a 16-bit little-endian count of UTF-16 units, then a flag: 00 stores each
  // unit as one byte, 01 as two little-endian bytes. 0xE9 fits in a byte, so its flag is 00; 0x100
  // needs flag 01. The empty string is its count alone, with no flag. 0x1F680 becomes a surrogate
  // pair, so 'S' plus that code point has a count of 3.
  const struct {
    irr::core::stringw text;
    const char* bytes;
  } cases[] = {
      {L"abc", "03 00 00 61 62 63"},
      {L"", "00 00"},
      {wide({0x100}), "01 00 01 00 01"},
      {wide({0xE9}), "01 00 00 E9"},
      {wide({'S', 0x1F680}), "03 00 01 53 00 3D D8 80 DE"},
      {withZero, "03 00 01 61 00 00 00 00 01"},
      {wide({0xDC00, 'x'}), "02 00 01 00 DC 78 00"},  // a lone surrogate stays as it is
  };
  // Both directions again: the written body must match exactly, and reading it back must give the
  // same units and leave nothing unread.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto out = SaveStream::createInMemory();
    out->writeString(c.text);
    EXPECT_EQ(hexText(writtenBody(*out)), hex(c.bytes));
    const Bytes file = withHeader(hexBytes(c.bytes));
    auto in = readerOver(file);
    irr::core::stringw back;
    in->readString(back);
    EXPECT_TRUE(sameText(back, c.text));
    EXPECT_EQ(in->remaining(), 0u);
  }
}

TEST(SaveStreamBytes, ReadingStringsKeepsOrReplacesTheTarget) {
  // The body holds an empty wide string, the wide string "hi" (count, flag 00, two bytes) and a
  // narrow "hi", which has a count but no flag byte.
  const Bytes file = withHeader(hexBytes("00 00  02 00 00 68 69  02 00 68 69"));
  auto in = readerOver(file);
  irr::core::stringw wideText = L"kept";
  // An empty string read leaves the target as it was, whereas a non-empty one replaces the whole
  // of it.
  in->readString(wideText);
  EXPECT_TRUE(wideText == L"kept");
  in->readString(wideText);
  EXPECT_TRUE(wideText == L"hi");
  irr::core::stringc narrow = "old";
  in->readNarrowString(narrow);
  EXPECT_EQ(std::string(narrow.c_str()), "hi");

  const Bytes empty = withHeader(hexBytes("00 00"));
  irr::core::stringc keep = "kept";
  // The empty-leaves-target rule holds for narrow strings too.
  readerOver(empty)->readNarrowString(keep);
  EXPECT_EQ(std::string(keep.c_str()), "kept");

  auto out = SaveStream::createInMemory();
  out->writeNarrowString("mod");
  // A narrow string is written as its count followed by its bytes, with no flag byte.
  EXPECT_EQ(hexText(writtenBody(*out)), hex("03 00 6D 6F 64"));
}

TEST(SaveStreamBytes, LongStringsAreCutWithoutSplittingAPair) {
  // 65535 is the most a 16-bit count can store, so this string fits exactly and one unit more must
  // be cut.
  const std::wstring xs(65535, L'x');
  const irr::core::stringw exact(xs.c_str(), static_cast<irr::u32>(xs.size()));
  irr::core::stringw tooLong = exact + L"y";
  // 65534 x's followed by a code point that takes two UTF-16 units, the second of which would be
  // unit 65536. Keeping only the first half would leave a lone surrogate, so the writer drops the
  // whole pair and stores 65534.
  irr::core::stringw pairAtTheEdge = exact.subString(0, 65534);
  pairAtTheEdge.append(static_cast<wchar_t>(0x1F680));  // units 65535 and 65536

  const struct {
    const char* name;
    const irr::core::stringw& text;
    uint16_t storedLength;
    bool cut;
  } cases[] = {
      {"65535 units fit", exact, 65535, false},
      {"65536 units", tooLong, 65535, true},
      {"pair across the limit", pairAtTheEdge, 65534, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cutting a string logs a line, and the captured log must be empty exactly when no cut was
    // made.
    LogCapture log;
    auto out = SaveStream::createInMemory();
    out->writeString(c.text);
    const Bytes body = writtenBody(*out);
    // The stored count is read little-endian from the first two body bytes.
    EXPECT_EQ(body[0] | (body[1] << 8), c.storedLength);
    EXPECT_EQ(body[2], 0);  // every unit kept is 'x'
    // Two count bytes, one flag byte, and then one byte per kept unit, since flag 0 means
    // single-byte units.
    EXPECT_EQ(body.size(), 3u + c.storedLength);
    const std::string logged = log.take();
    EXPECT_EQ(!logged.empty(), c.cut) << logged;

    const Bytes file = withHeader(body);
    irr::core::stringw back;
    readerOver(file)->readString(back);
    // Reading gives exactly the stored prefix of the original text.
    EXPECT_TRUE(sameText(back, c.text.subString(0, c.storedLength)));
  }
}

TEST(SaveStreamBytes, FixedWidthValuesAreLittleEndian) {
  auto out = SaveStream::createInMemory();
  out->writeU8(0xAB);
  out->writeI8(-2);
  out->writeU16(0x1234);
  out->writeI16(-2);
  out->writeU32(0x12345678);
  out->writeI32(-2);
  out->writeU64(0x0102030405060708ull);
  out->writeFloat(1.5f);
  out->writeDouble(1.0);
  // Each integer is least significant byte first, and the float and double are their IEEE bits in
  // the same order: 1.5f is 0x3FC00000, written 00 00 C0 3F.
  const char* expected =
      "AB FE 34 12 FE FF 78 56 34 12 FE FF FF FF 08 07 06 05 04 03 02 01 00 00 C0 3F 00 00 00 00 00 00 F0 3F";
  EXPECT_EQ(hexText(writtenBody(*out)), hex(expected));

  // memoryBytes already begins with the header, so it goes to readerOver without withHeader,
  // unlike the bodies above.
  const Bytes file = out->memoryBytes();
  auto in = readerOver(file);
  EXPECT_EQ(in->readU8(), 0xAB);
  EXPECT_EQ(in->readI8(), -2);
  EXPECT_EQ(in->readU16(), 0x1234);
  EXPECT_EQ(in->readI16(), -2);
  EXPECT_EQ(in->readU32(), 0x12345678u);
  EXPECT_EQ(in->readI32(), -2);
  EXPECT_EQ(in->readU64(), 0x0102030405060708ull);
  EXPECT_EQ(in->readFloat(kAnySavedNumber), 1.5f);
  EXPECT_EQ(in->readDouble(kAnySavedNumber), 1.0);
}

TEST(SaveStreamBytes, PackedFloatGroups) {
  auto out = SaveStream::createInMemory();
  out->writePackedFloats4({0.0f, 1.5f, 0.0f, 0.0f});
  out->writePackedFloats4({-0.0f, NAN, 0.0f, -2.0f});
  out->writePackedFloats8({0, 0, 0, 0, 0, 0, 0, 1.0f});
  // Each group has a mask byte with one bit per value, followed only by the values whose bit is
  // set. -0.0 compares equal to 0 and gets no bit, so the second group's mask is 0A (values 1 and
  // 3). The eight-value group sets only bit 7, giving mask 80.
  EXPECT_EQ(hexText(writtenBody(*out)), hex("02 00 00 C0 3F  0A 00 00 C0 7F 00 00 00 C0  80 00 00 80 3F"));

  const Bytes file = out->memoryBytes();
  auto in = readerOver(file);
  // Preset to 9 so the check shows that unset places are written as 0 rather than left untouched.
  float four[4] = {9, 9, 9, 9};
  in->readPackedFloats4(four, kAnySavedNumbers4);
  EXPECT_EQ(std::vector<float>(four, four + 4), (std::vector<float>{0.0f, 1.5f, 0.0f, 0.0f}));
  in->readPackedFloats4(four, kAnySavedNumbers4);
  // -0.0 had no bit, so it reads back as +0.0 and loses its sign.
  EXPECT_FALSE(std::signbit(four[0]));  // -0.0 is not kept
  EXPECT_TRUE(std::isnan(four[1]));
  EXPECT_EQ(four[3], -2.0f);
  float eight[8];
  in->readPackedFloats8(eight, kAnySavedNumbers);
  EXPECT_EQ(eight[7], 1.0f);
  EXPECT_EQ(eight[0], 0.0f);
}

// Every float and double is read through a field: a value outside it is
// refused with the field's error, whatever read it (alone, in a run of
// two to four, or in a packed group, whose unset values count as 0); one
// within it, its bounds included, is read as it stands.
TEST(SaveStreamFields, AValueOutsideItsFieldIsRefusedWithTheFieldsError) {
  // A field holds the error that a refused value raises, the lowest and highest values it accepts,
  // whether NaN is accepted, and a value that is read in place of one it refuses.
  const SaveField small{{5, "Invalid small value"}, -10.0, 10.0};
  const SaveField positive{{5, "Invalid positive value"}, 1.0, 10.0};
  const SaveField nanSaved{{5, "Invalid any value"}, -10.0, 10.0, true};
  // A field whose record repairs what it does not hold: read as 0.1.
  const SaveField repaired{{5, "Invalid repaired value"}, -10.0, 10.0, false, 0.1};
  // The repair value need not lie in the field's own range: 0.1 is below 1, yet it is returned for
  // a refused value, as the packed case shows.
  const SaveField repairedPositive{{5, "Invalid repaired positive"}, 1.0, 10.0, false, 0.1};
  const SaveFileError none{0, "no error"};
  const struct {
    const char* what;
    const char* bytes;
    std::function<void(SaveStream&)> read;
    SaveFileError error;
  } cases[] = {
      {"float 10", "00 00 20 41", [&](SaveStream& s) { EXPECT_EQ(s.readFloat(small), 10.0f); }, none},
      {"float -10", "00 00 20 C1", [&](SaveStream& s) { EXPECT_EQ(s.readFloat(small), -10.0f); }, none},
      {"float -0", "00 00 00 80", [&](SaveStream& s) { s.readFloat(small); }, none},
      {"float 10.000001", "01 00 20 41", [&](SaveStream& s) { s.readFloat(small); }, small.error},
      {"float NaN", "00 00 C0 7F", [&](SaveStream& s) { s.readFloat(small); }, small.error},
      {"float NaN where NaN is saved", "00 00 C0 7F", [&](SaveStream& s) { s.readFloat(nanSaved); }, none},
      {"float +inf", "00 00 80 7F", [&](SaveStream& s) { s.readFloat(small); }, small.error},
      {"float -inf where NaN is saved", "00 00 80 FF", [&](SaveStream& s) { s.readFloat(nanSaved); },
       nanSaved.error},
      {"double 1e300", "9C 75 00 88 3C E4 37 7E", [&](SaveStream& s) { s.readDouble(small); }, small.error},
      {"double -1", "00 00 00 00 00 00 F0 BF", [&](SaveStream& s) { EXPECT_EQ(s.readDouble(small), -1.0); }, none},
      {"repaired: float 10 as it is", "00 00 20 41", [&](SaveStream& s) { EXPECT_EQ(s.readFloat(repaired), 10.0f); },
       none},
      {"repaired: float 10.000001", "01 00 20 41", [&](SaveStream& s) { EXPECT_EQ(s.readFloat(repaired), 0.1f); },
       none},
      {"repaired: float NaN", "00 00 C0 7F", [&](SaveStream& s) { EXPECT_EQ(s.readFloat(repaired), 0.1f); }, none},
      {"repaired: float -inf", "00 00 80 FF", [&](SaveStream& s) { EXPECT_EQ(s.readFloat(repaired), 0.1f); }, none},
      {"repaired: double 1e300", "9C 75 00 88 3C E4 37 7E",
       [&](SaveStream& s) { EXPECT_EQ(s.readDouble(repaired), 0.1); }, none},
      {"repaired: packed, set and unset", "05 00 00 C0 7F 00 00 30 41",
       [&](SaveStream& s) {
         float values[4];
         // Mask 05 sets places 0 and 2, which read NaN and 11. Place 0 (NaN) and place 2 (11) are
         // repaired to 0.1. Unset place 1 counts as 0, which lies below repairedPositive's 1, so
         // it becomes 0.1 as well. Unset place 3 is 0 within small and stays 0.
         const SaveField* const fields[4] = {&repaired, &repairedPositive, &repaired, &small};
         s.readPackedFloats4(values, fields);
         EXPECT_EQ(values[0], 0.1f);
         EXPECT_EQ(values[1], 0.1f);
         EXPECT_EQ(values[2], 0.1f);
         EXPECT_EQ(values[3], 0.0f);
       },
       none},
      {"the third of three 11", "00 00 80 3F 00 00 80 3F 00 00 30 41",
       [&](SaveStream& s) {
         float a, b, c;
         // The first two values, 1 and 1, are accepted; only the third, 11, is refused, and that
         // is enough to raise small.error.
         s.readFloat3(small, a, b, c);
       },
       small.error},
      {"packed: a set value outside", "02 00 00 30 41",
       [&](SaveStream& s) {
         float values[4];
         const SaveField* const fields[4] = {&small, &small, &small, &small};
         // Mask 02: only place 1 is set, to 11, which lies outside small.
         s.readPackedFloats4(values, fields);
       },
       small.error},
      {"packed: an unset value (0) outside", "0D 00 00 80 3F 00 00 80 3F 00 00 80 3F",
       [&](SaveStream& s) {
         float values[4];
         const SaveField* const fields[4] = {&small, &positive, &small, &small};
         // Mask 0D sets places 0, 2 and 3 to 1.0; place 1 is unset and counts as 0, which positive
         // refuses even though no bytes were read for it.
         s.readPackedFloats4(values, fields);
       },
       positive.error},
      {"packed: each within its field", "0F 00 00 20 C1 00 00 80 3F 00 00 C0 7F 00 00 20 41",
       [&](SaveStream& s) {
         float values[4];
         const SaveField* const fields[4] = {&small, &positive, &nanSaved, &small};
         // All four are set: -10 and 10 are the bounds of small, 1 is positive's lowest, and NaN
         // is accepted by nanSaved, so every value passes.
         s.readPackedFloats4(values, fields);
         EXPECT_EQ(values[0], -10.0f);
         EXPECT_TRUE(std::isnan(values[2]));
       },
       none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = withHeader(hexBytes(c.bytes));
    auto in = readerOver(file);
    // Each case reads from a fresh reader, so an error from one case cannot carry into the next; a
    // case that expects success compares with none.
    EXPECT_EQ(saveErrorOf([&] { c.read(*in); }), c.error);
  }
}

// A record writes each number through the field its reader reads it by: a
// value the field would refuse is written as the nearest value it holds (a
// NaN as 0, or the bound nearest 0), so that what the game writes it loads
// again; one warning line per field and stream names the field.
TEST(SaveStreamFields, AValueItsFieldWouldRefuseIsWrittenAsTheNearestItHolds) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMostFloat = std::numeric_limits<float>::max();
  const SaveField small{{5, "Invalid small value"}, -10.0, 10.0};
  const SaveField positive{{5, "Invalid positive value"}, 1.0, 10.0};
  const SaveField tenth{{5, "Invalid tenth"}, -0.1, 0.1};
  const SaveField anyFloat{{5, "Invalid float amount"}, -kSaveAnyFloat, kSaveAnyFloat};
  const SaveField anyDouble{{5, "Invalid double amount"}, -kSaveAnyDouble, kSaveAnyDouble};
  const SaveField nanSaved{{5, "Invalid any value"}, -10.0, 10.0, true};
  const SaveField farthest{{5, "Invalid far value"}, -kSaveFarthest, kSaveFarthest};
  // Each case writes through one field and reads back through the same one, so a clamped value
  // must then pass the reader's check.
  const struct {
    const char* what;
    const SaveField* field;
    bool asDouble;
    double written;
    double read;  // NaN: a NaN is read
    bool warned;
    // What the line says of the value and of what was written, when given.
    const char* says = nullptr;
  } cases[] = {
      {"held as it is", &small, false, 2.5, 2.5, false},
      {"a bound", &small, false, -10.0, -10.0, false},
      {"NaN: 0", &small, false, kNaN, 0.0, true},
      {"NaN where 0 is not held: the bound nearest 0", &positive, false, kNaN, 1.0, true},
      {"NaN where the field keeps one", &nanSaved, false, kNaN, kNaN, false},
      {"+inf: the highest", &small, false, kInf, 10.0, true},
      {"-inf: the lowest", &small, true, -kInf, -10.0, true},
      {"beyond the highest", &small, true, 11.0, 10.0, true},
      {"below the lowest", &positive, false, 0.0, 1.0, true},
      {"a bound a float rounds outwards: the float within", &tenth, false, 5.0,
       static_cast<double>(std::nextafter(0.1f, 0.0f)), true},
      {"the largest float", &anyFloat, false, kMostFloat, kMostFloat, false},
      {"a double beyond the floats", &anyFloat, false, 1e39, kMostFloat, true},
      {"-inf in a float amount", &anyFloat, false, -kInf, -kMostFloat, true},
      {"a double amount beyond the floats", &anyDouble, true, 1e300, 1e300, false},
      {"+inf in a double amount", &anyDouble, true, kInf, std::numeric_limits<double>::max(), true},
      // The line tells the value from what was written, however close.
      {"the float just past a bound", &farthest, false, static_cast<double>(std::nextafter(1e8f, 2e8f)), 1e8, true,
       "Saving: 100000008 is no value for \"Invalid far value\" in a save; written as 1e+08"},
      {"a double just past a bound", &small, true, std::nextafter(10.0, 11.0), 10.0, true,
       "Saving: 10.000000000000002 is no value for \"Invalid small value\" in a save; written as 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    auto out = SaveStream::createInMemory();
    // The value is written twice to show that two refusals of one field on one stream still log a
    // single line.
    for (int twice = 0; twice < 2; ++twice) {
      if (c.asDouble)
        out->writeDouble(*c.field, c.written);
      else
        out->writeFloat(*c.field, c.written);
    }
    const std::string logged = log.take();
    const Bytes file = out->memoryBytes();
    auto in = readerOver(file);
    // Both copies must read back without error and equal the expected value; for NaN cases only
    // NaN-ness is compared, since NaN never equals itself.
    for (int twice = 0; twice < 2; ++twice) {
      double read = 0;
      EXPECT_EQ(saveErrorOf([&] { read = c.asDouble ? in->readDouble(*c.field) : in->readFloat(*c.field); }),
                (SaveFileError{0, "no error"}));
      if (std::isnan(c.read))
        EXPECT_TRUE(std::isnan(read));
      else
        EXPECT_EQ(read, c.read);
    }
    // One line for the field, however many of its values were refused.
    if (c.warned) {
      // The line quotes the field's error message, which is how a refused value is tied to its
      // field.
      EXPECT_NE(logged.find(std::string("\"") + c.field->error.message + "\""), std::string::npos) << logged;
      EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
      // The expected text shows the value with enough digits to tell it apart from what was
      // written, for example 100000008 against 1e+08.
      if (c.says != nullptr)
        EXPECT_NE(logged.find(c.says), std::string::npos) << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
  }

  // Packed groups: each value fitted to the field of its place; a fitted
  // value of 0 is left unset, as any 0 is.
  LogCapture log;
  auto out = SaveStream::createInMemory();
  const SaveField* const fields[4] = {&small, &positive, &anyFloat, &small};
  const float values[4] = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 2.0f, 12.0f};
  // NaN in small becomes 0 and stays unset; 0 in positive becomes the bound 1; 2 passes anyFloat
  // unchanged; 12 in small becomes 10.
  out->writePackedFloats4(values, fields);
  const std::string logged = log.take();
  // Two fields refused a value: "small" twice, one line.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
  const Bytes file = out->memoryBytes();
  auto in = readerOver(file);
  float read[4];
  // The fitted values must read back through the same fields without error.
  EXPECT_EQ(saveErrorOf([&] { in->readPackedFloats4(read, fields); }), (SaveFileError{0, "no error"}));
  EXPECT_EQ(read[0], 0.0f);
  EXPECT_EQ(read[1], 1.0f);
  EXPECT_EQ(read[2], 2.0f);
  EXPECT_EQ(read[3], 10.0f);
}

// A test can watch the numbers a stream reads: each with its field, the
// offset of its bytes in the save (the header included) and their form;
// unset packed values have no bytes and are not told. Streams opened while
// no observer is set tell nothing.
TEST(SaveStreamFields, AnObserverIsToldOfEachNumberWhereItLies) {
  const SaveField first{{5, "Invalid first"}, -10.0, 10.0};
  const SaveField second{{5, "Invalid second"}, -10.0, 10.0};
  auto out = SaveStream::createInMemory();
  // The byte shifts every later number one place, so the offsets below are not multiples of four.
  out->writeU8(7);
  out->writeFloat(1.0f);
  out->writeDouble(2.0);
  out->writePackedFloats4({0.0f, 3.0f, 0.0f, 4.0f});
  out->writeFloat(20.0f);
  const Bytes file = out->memoryBytes();

  struct Told {
    const SaveField* field;
    uint64_t at;
    unsigned bytes;
    SaveStream::NumberForm form;
    bool operator==(const Told& o) const {
      return field == o.field && at == o.at && bytes == o.bytes && form == o.form;
    }
  };
  std::vector<Told> told;
  // The observer is static, and a stream takes it when it is opened: in is opened while it is set,
  // and unwatched after it is cleared, so only in reports.
  SaveStream::setFieldObserver([&told](const SaveField& field, uint64_t at, unsigned bytes, SaveStream::NumberForm form) {
    told.push_back({&field, at, bytes, form});
  });
  auto in = readerOver(file);
  SaveStream::setFieldObserver(nullptr);
  auto unwatched = readerOver(file);
  // Both streams read identically, so any difference in what is reported comes only from whether
  // an observer was set when the stream was opened.
  for (SaveStream* stream : {in.get(), unwatched.get()}) {
    stream->readU8();
    stream->readFloat(first);
    stream->readDouble(second);
    float values[4];
    const SaveField* const fields[4] = {&first, &first, &second, &second};
    stream->readPackedFloats4(values, fields);
    // 20 lies outside second's range; the read throws, yet the observer has already been told of
    // it, as the last expected entry shows.
    EXPECT_EQ(saveErrorOf([&] { stream->readFloat(second); }), second.error);
  }
  using Form = SaveStream::NumberForm;
  // The header takes bytes 0 to 7, so the U8 is at 8, the float at 9, and the double at 13 to 20.
  // The packed mask is at 21, so value 3.0 (place 1, field first) is at 22 and 4.0 (place 3, field
  // second) at 26. The refused float 20 is at 30, and unset places 0 and 2 are not reported.
  const std::vector<Told> expected = {{&first, 9, 4, Form::Float},  {&second, 13, 8, Form::Double},
                                      {&first, 22, 4, Form::Float}, {&second, 26, 4, Form::Float},
                                      {&second, 30, 4, Form::Float}};
  EXPECT_TRUE(told == expected) << told.size() << " numbers told";
}

TEST(SaveStreamBytes, EmpireIdsByVersion) {
  // The header's version decides the width: at versions 35 and 12 an id is one byte, and at 11 and
  // 7 it is four bytes, of which only the first appears in the id (05 01 00 00 gives 5).
  const struct {
    int32_t version;
    const char* bytes;
    EmpireID id;
  } cases[] = {
      {35, "05", 5},
      {12, "FF", 255},
      {11, "05 01 00 00", 5},
      {7, "FD FF FF FF", 253},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const Bytes file = withHeader(hexBytes(c.bytes), c.version);
    auto in = readerOver(file);
    EXPECT_EQ(in->readEmpireId(), c.id);
    EXPECT_EQ(in->remaining(), 0u);
  }
  auto out = SaveStream::createInMemory();
  // Writing always uses the one-byte form.
  out->writeEmpireId(254);
  EXPECT_EQ(hexText(writtenBody(*out)), hex("FE"));
}

TEST(SaveStreamBytes, Description) {
  const irr::core::stringw empireName = L"Terrans";
  auto out = SaveStream::createInMemory();
  // A description is written as a name and a time text; with no name pointer, reading gives
  // "Unknown" in its place.
  writeSaveDescription(*out, &empireName, L"5/4/2031 21:07");
  writeSaveDescription(*out, nullptr, L"d");
  const Bytes file = out->memoryBytes();
  auto in = readerOver(file);
  // Reading joins the two texts with " - ".
  EXPECT_TRUE(readSaveDescription(*in) == L"Terrans - 5/4/2031 21:07");
  EXPECT_TRUE(readSaveDescription(*in) == L"Unknown - d");

  // From version 11 on both texts are read; before it nothing is stored and nothing is read.
  const struct {
    int32_t version;
    const char* bytes;
    const wchar_t* description;
    size_t remaining;
  } cases[] = {
      {11, "01 00 00 41 01 00 00 42", L"A - B", 0},
      {10, "07 00 00 54 65 72 72 61 6E 73", L"Old save", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const Bytes bytes = withHeader(hexBytes(c.bytes), c.version);
    auto versionIn = readerOver(bytes);
    EXPECT_EQ(std::wstring(readSaveDescription(*versionIn).c_str()), c.description);
    EXPECT_EQ(versionIn->remaining(), c.remaining);
  }
}

TEST(SaveStreamBytes, MarkersAndOtherReaders) {
  // Two four-byte markers that differ only in their lowest byte, then three floats 1, 2 and 3,
  // then three single bytes.
  const Bytes file = withHeader(hexBytes("EF BE AD DE  EE BE AD DE  00 00 80 3F 00 00 00 40 00 00 40 40  01 02 03"));
  auto in = readerOver(file);
  const SaveFileError wrong{5, "Error in this section"};
  EXPECT_NO_THROW(in->readMarker(wrong));
  try {
    // A marker that does not match throws the error it was given, not a fixed one, so each section
    // can name itself.
    in->readMarker(wrong);
    FAIL() << "a wrong marker was accepted";
  } catch (const SaveFileError& error) {
    EXPECT_EQ(error, wrong);
  }
  float a, b, c;
  in->readFloat3(kAnySavedNumber, a, b, c);
  EXPECT_EQ(std::vector<float>({a, b, c}), (std::vector<float>{1, 2, 3}));
  // Skips the byte 01, so the two bytes read are 02 and 03.
  in->skipBytes(1);
  uint8_t rest[2];
  in->readBytes(rest, 2);
  EXPECT_EQ(rest[1], 3);
}

// ---------------------------------------------------------------------------
// Short data

TEST(SaveStreamReading, EveryShortReadThrowsAndTheStreamStaysAtItsEnd) {
  // Each body stops short of what its read needs: a length with no flag, a packed mask whose bytes
  // are missing, a string whose count (65535 units) exceeds the data, or a description whose
  // second string is cut off.
  const struct {
    const char* name;
    const char* bytes;
    std::function<void(SaveStream&)> read;
  } cases[] = {
      {"u32", "01 02 03", [](SaveStream& s) { s.readU32(); }},
      {"double", "01 02 03 04 05 06 07", [](SaveStream& s) { s.readDouble(kAnySavedNumber); }},
      {"string length", "03",
       [](SaveStream& s) {
         irr::core::stringw t;
         s.readString(t);
       }},
      {"string flag", "03 00",
       [](SaveStream& s) {
         irr::core::stringw t;
         s.readString(t);
       }},
      {"string units", "02 00 01 61 00 62",
       [](SaveStream& s) {
         irr::core::stringw t;
         s.readString(t);
       }},
      {"huge string", "FF FF 01 61",
       [](SaveStream& s) {
         irr::core::stringw t;
         s.readString(t);
       }},
      {"narrow string", "04 00 61 62 63",
       [](SaveStream& s) {
         irr::core::stringc t;
         s.readNarrowString(t);
       }},
      {"packed uint", "0F FF FF FF", [](SaveStream& s) { s.readPackedUInt(); }},
      {"packed floats", "03 00 00 80 3F 00",
       [](SaveStream& s) {
         float f[4];
         s.readPackedFloats4(f, kAnySavedNumbers4);
       }},
      {"skip", "01 02", [](SaveStream& s) { s.skipBytes(3); }},
      {"description", "01 00 00 41 05 00", [](SaveStream& s) { readSaveDescription(s); }},
  };
  // Every short read throws kSaveErrorEOF and then leaves the reader at its end, so nothing
  // remains and the next read throws too, instead of resuming mid-value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = withHeader(hexBytes(c.bytes));
    auto in = readerOver(file);
    try {
      c.read(*in);
      ADD_FAILURE() << "no error";
    } catch (const SaveFileError& error) {
      EXPECT_EQ(error, kSaveErrorEOF);
    }
    EXPECT_EQ(in->remaining(), 0u);
    EXPECT_THROW(in->readU8(), SaveFileError);
  }
}

// ---------------------------------------------------------------------------
// Header and names

TEST(SaveStreamFiles, HeaderChecks) {
  // The stored version is at byte 4, which is why the accepted cases compare version() with
  // c.file[4]. Versions 7 through 35 are accepted; the test pins that a six-byte start that is not
  // the magic is reported as not a save, while a short correct one is EOF.
  const struct {
    const char* name;
    Bytes file;
    SaveFileError error;  // code 0: accepted
  } cases[] = {
      {"magic and 2 bytes", hexBytes("24 71 76 73 23 00"), kSaveErrorEOF},
      {"six other bytes", hexBytes("24 71 76 74 23 00"), kSaveErrorNotASave},
      {"three bytes", hexBytes("24 71 76"), kSaveErrorEOF},
      {"empty", {}, kSaveErrorEOF},
      {"version 36", withHeader({}, 36), kSaveErrorNewer},
      {"version 6", withHeader({}, 6), kSaveErrorOlder},
      {"version -1", withHeader({}, -1), kSaveErrorOlder},
      {"version 7", withHeader({}, 7), {0, ""}},
      {"version 35", withHeader({}, 35), {0, ""}},
  };
  const fs::path dir = scratchDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is also written as game.qvs and opened by the name "game", to check that a file
    // and memory give the same outcome.
    writeFile(dir / "game.qvs", asText(c.file));
    for (bool fromFile : {false, true}) {
      try {
        auto in = fromFile ? openSaveForRead((dir / "game").c_str()) : readerOver(c.file);
        EXPECT_EQ(c.error.code, 0);
        // Reached only when no error was thrown, so a case listed as rejecting must not get here
        // with code 0.
        EXPECT_EQ(in->version(), c.file[4]);
      } catch (const SaveFileError& error) {
        EXPECT_EQ(error, c.error);
      }
    }
  }
  EXPECT_THROW(openSaveForRead((dir / "missing").c_str()), SaveFileError);
  fs::create_directory(dir / "folder.qvs");
  try {
    openSaveForRead((dir / "folder").c_str());
    ADD_FAILURE() << "a folder opened as a save";
  } catch (const SaveFileError& error) {
    // A folder that has the save's name cannot be opened as a save; this gives the opening error,
    // not EOF.
    EXPECT_EQ(error, kSaveErrorOpening);
  }
}

TEST(SaveStreamFiles, NamesWithAndWithoutTheExtensionAreTheSameFile) {
  const fs::path dir = scratchDir();
  const std::string upper = (dir / "slot1.QVS").string();
  // The extension is given in upper case; the temporary file and the final file both use ".qvs" in
  // lower case.
  auto out = openSaveForWrite(upper.c_str());
  const std::vector<std::string> temporary = temporaryFiles(dir);
  ASSERT_EQ(temporary.size(), 1u);
  EXPECT_EQ(temporary[0].rfind("slot1.qvs.", 0), 0u) << temporary[0];
  out->writeU32(77);
  // Up to finishSaveFile the data sits only in the temporary file; committing moves it into place,
  // and nothing temporary remains afterwards.
  finishSaveFile(*out);
  out.reset();
  EXPECT_TRUE(temporaryFiles(dir).empty());
  // The body is 77 as four little-endian bytes: 4D 00 00 00.
  EXPECT_EQ(fileText(dir / "slot1.qvs"), asText(withHeader(hexBytes("4D 00 00 00"))));

  // Reading finds the same file whether the name has no extension or has one in any case.
  for (const char* name : {"slot1", "slot1.qvs", "slot1.QvS"}) {
    SCOPED_TRACE(name);
    auto in = openSaveForRead((dir / name).c_str());
    EXPECT_EQ(in->readU32(), 77u);
  }
}

TEST(SaveStreamFiles, NoFileName) {
  // Each name has no base part: it is empty, ends in a separator, or is the extension alone, and
  // both reading and writing refuse it with kSaveErrorNoFileName.
  for (const char* name : {"", "dir/", "dir\\", ".qvs", "dir/.QVS"}) {
    SCOPED_TRACE(name);
    for (bool write : {true, false}) {
      try {
        if (write)
          openSaveForWrite(name);
        else
          openSaveForRead(name);
        ADD_FAILURE() << "no error";
      } catch (const SaveFileError& error) {
        EXPECT_EQ(error, kSaveErrorNoFileName);
      }
    }
  }
}

TEST(SaveStreamFiles, EndsWithNoCase) {
  const struct {
    const char* text;
    const char* suffix;
    bool expected;
  } cases[] = {
      {"a.QVS", ".qvs", true},   {"a.qvs", ".QVS", true}, {"qvs", ".qvs", false},
      {"a.qvs ", ".qvs", false}, {"\xC9", "\xE9", false}, {"", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(narrowEndsWithNoCase(c.text, c.suffix), c.expected) << c.text << " / " << c.suffix;
}

// ---------------------------------------------------------------------------
// The commit

// Fails the chosen operation of the file layer with "no space left".
struct Fault {
  // The file operation to fail; any other operation passes untouched.
  static plat::FileOp op;
  static int skip;  // matching operations let through first
  // Registered with plat::setFileFaultHook; returning 0 lets the operation go on, and a nonzero
  // code makes it fail with that error.
  static int hook(plat::FileOp o, const std::string&, std::size_t) {
    if (o != op)
      return 0;
    // Post-decrement: with skip 3 the first three matching operations pass and the fourth fails;
    // skip then stays negative, so every later matching operation fails as well.
    return skip-- > 0 ? 0 : ENOSPC;
  }
};
plat::FileOp Fault::op;
int Fault::skip;

class SaveCommitTest : public ::testing::Test {
 protected:
  // Every test starts from a known old save under the name game.qvs, so a failed save can be
  // checked against it.
  void SetUp() override {
    dir = scratchDir();
    writeFile(dir / "game.qvs", oldSave);
  }
  // Clears the hook even when an assertion ends the test early, so no later test inherits a
  // failing file layer.
  void TearDown() override { plat::setFileFaultHook(nullptr); }

  // Writes a save big enough to reach the file several times before the
  // commit; gives what a stream in memory wrote for the same calls.
  static void writeGame(SaveStream& stream) {
    for (uint32_t i = 0; i < 60000; ++i) {
      // The product wraps modulo 2^32, giving values whose packed forms have different lengths.
      stream.writePackedUInt(i * 2654435761u);
      stream.writeString(L"Sector");
    }
  }
  bool leftoverTemporary() const { return !temporaryFiles(dir).empty(); }

  fs::path dir;
  // A header with a two-byte body, used as the save that a failed or abandoned write must leave in
  // place.
  const std::string oldSave = asText(withHeader(hexBytes("0B AD")));
};

TEST_F(SaveCommitTest, ACommitReplacesTheSaveAndLeavesNoTemporaryFile) {
  auto out = openSaveForWrite((dir / "game").c_str());
  writeGame(*out);
  EXPECT_EQ(fileText(dir / "game.qvs"), oldSave);  // untouched until the commit
  finishSaveFile(*out);
  out.reset();

  auto memory = SaveStream::createInMemory();
  writeGame(*memory);
  // The file must hold exactly the bytes a memory stream writes for the same calls, header
  // included.
  EXPECT_EQ(fileText(dir / "game.qvs"), asText(memory->memoryBytes()));
  EXPECT_FALSE(leftoverTemporary());

  // Read back through the file window.
  auto in = openSaveForRead((dir / "game").c_str());
  for (uint32_t i = 0; i < 60000; ++i) {
    ASSERT_EQ(in->readPackedUInt(), i * 2654435761u);
    irr::core::stringw text;
    in->readString(text);
    ASSERT_TRUE(text == L"Sector");
  }
  // All 60000 pairs read back with nothing left over.
  EXPECT_EQ(in->remaining(), 0u);
}

// Temporary files that no writer holds, left by a killed process (or by an
// older version, under the fixed name), go with the next save of that name;
// those of other names and files of other shapes stay.
TEST_F(SaveCommitTest, StaleTemporaryFilesOfTheNameGoWithTheNextSave) {
  // Stale names are the plain ".tmp" name and ones of two dash-separated numbers; these are
  // removed by the next save of "game".
  for (const char* stale : {"game.qvs.tmp", "game.qvs.999999-0.tmp", "game.qvs.1-12.tmp"})
    writeFile(dir / stale, std::string(200, 'x'));
  // Each of these differs in shape (a sign, a missing or non-digit part, a word, a missing dot,
  // another name), so it must survive.
  const std::vector<std::string> others = {"game.qvs.-1.tmp", "game.qvs.1-.tmp", "game.qvs.1-2x.tmp",
                                           "game.qvs.notes.tmp", "game.qvs1-2.tmp", "other.qvs.1-2.tmp"};
  for (const std::string& name : others)
    writeFile(dir / name, "keep");
  // A folder with a matching name is not a file, so it is kept.
  fs::create_directory(dir / "game.qvs.7-7.tmp");

  auto out = openSaveForWrite((dir / "game").c_str());
  out->writeU8(1);
  finishSaveFile(*out);
  out.reset();
  EXPECT_EQ(fileText(dir / "game.qvs"), asText(withHeader(hexBytes("01"))));
  std::vector<std::string> left = others;
  left.push_back("game.qvs.7-7.tmp");
  std::sort(left.begin(), left.end());
  // temporaryFiles lists folders too, so the kept folder appears in the expected list.
  EXPECT_EQ(temporaryFiles(dir), left);
  for (const std::string& name : others)
    EXPECT_EQ(fileText(dir / name), "keep") << name;
  // Stale files are never read as the save.
  auto in = openSaveForRead((dir / "game").c_str());
  EXPECT_EQ(in->readU8(), 1u);
}

// Two saves of one name open at once, as two servers on one user folder
// would make them: each writes a file of its own, the one committed last is
// the save, whole, and a writer that fails takes nothing of the other's.
TEST_F(SaveCommitTest, TwoWritersOfOneNameNeverShareAFile) {
  // 100000 bytes, which is enough to reach the file before the commit.
  const auto payload = [](SaveStream& stream, uint8_t mark) {
    for (int i = 0; i < 100000; ++i)
      stream.writeU8(static_cast<uint8_t>(mark + i));
  };
  const auto expected = [&](uint8_t mark) {
    auto memory = SaveStream::createInMemory();
    payload(*memory, mark);
    return asText(memory->memoryBytes());
  };
  // Both orders of commit are tried: whichever commits last decides the save, and each commit
  // leaves the save whole.
  for (const bool firstCommitsFirst : {true, false}) {
    SCOPED_TRACE(firstCommitsFirst);
    writeFile(dir / "game.qvs", oldSave);
    auto first = openSaveForWrite((dir / "game").c_str());
    auto second = openSaveForWrite((dir / "game").c_str());  // its clean-up leaves the first's file
    // Each writer has its own temporary file, and opening the second does not remove the first's
    // as stale.
    EXPECT_EQ(temporaryFiles(dir).size(), 2u);
    payload(*first, 1);
    payload(*second, 2);
    // Committing removes the writer's own temporary file; the other writer's file stays until its
    // own commit.
    finishSaveFile(firstCommitsFirst ? *first : *second);
    EXPECT_EQ(fileText(dir / "game.qvs"), expected(firstCommitsFirst ? 1 : 2));
    finishSaveFile(firstCommitsFirst ? *second : *first);
    EXPECT_EQ(fileText(dir / "game.qvs"), expected(firstCommitsFirst ? 2 : 1));
    EXPECT_FALSE(leftoverTemporary());
  }

  // The second writer fails part-way: the first one's save is whole.
  writeFile(dir / "game.qvs", oldSave);
  auto first = openSaveForWrite((dir / "game").c_str());
  payload(*first, 1);
  {
    auto second = openSaveForWrite((dir / "game").c_str());
    payload(*second, 2);
    // From here on every write fails, so the next payload on the second writer reaches the file
    // and throws.
    Fault::op = plat::FileOp::Write;
    Fault::skip = 0;
    plat::setFileFaultHook(&Fault::hook);
    EXPECT_THROW(payload(*second, 2), SaveFileError);
    plat::setFileFaultHook(nullptr);
    // The failing writer removes its own temporary file as soon as it fails, while the first
    // writer's file stays.
    EXPECT_EQ(temporaryFiles(dir).size(), 1u);  // only the first's
  }
  // Neither the failure nor the first writer, which is still uncommitted, has touched the save.
  EXPECT_EQ(fileText(dir / "game.qvs"), oldSave);
  finishSaveFile(*first);
  EXPECT_EQ(fileText(dir / "game.qvs"), expected(1));
  EXPECT_FALSE(leftoverTemporary());
}

TEST_F(SaveCommitTest, AnyFailureKeepsTheOldSaveAndRemovesTheTemporaryFile) {
  const struct {
    const char* name;
    plat::FileOp op;
    int skip;
    SaveFileError error;
  } cases[] = {
      {"create", plat::FileOp::Create, 0, kSaveErrorOpening},
      {"first write", plat::FileOp::Write, 0, kSaveErrorWriting},
      {"write part-way", plat::FileOp::Write, 3, kSaveErrorWriting},
      {"sync", plat::FileOp::Sync, 0, kSaveErrorWriting},
      {"close", plat::FileOp::Close, 0, kSaveErrorWriting},
      {"rename", plat::FileOp::Rename, 0, kSaveErrorRenaming},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fault::op = c.op;
    Fault::skip = c.skip;
    plat::setFileFaultHook(&Fault::hook);
    try {
      // The failure may arise at open, in a write or at commit; each is caught in the same way and
      // checked against its error.
      auto out = openSaveForWrite((dir / "game").c_str());
      writeGame(*out);
      finishSaveFile(*out);
      ADD_FAILURE() << "the save reported success";
    } catch (const SaveFileError& error) {
      EXPECT_EQ(error, c.error);
    }
    plat::setFileFaultHook(nullptr);
    // Whatever failed, the old save is unchanged and the temporary file is gone.
    EXPECT_EQ(fileText(dir / "game.qvs"), oldSave);
    EXPECT_FALSE(leftoverTemporary());
  }
}

TEST_F(SaveCommitTest, WritesAfterAFailureKeepFailing) {
  Fault::op = plat::FileOp::Write;
  Fault::skip = 0;
  plat::setFileFaultHook(&Fault::hook);
  auto out = openSaveForWrite((dir / "game").c_str());
  EXPECT_THROW(writeGame(*out), SaveFileError);
  // The hook is cleared first, so the throws below come from the stream remembering its failure,
  // not from the file layer.
  plat::setFileFaultHook(nullptr);
  EXPECT_THROW(out->writeU8(1), SaveFileError);
  EXPECT_THROW(finishSaveFile(*out), SaveFileError);
  EXPECT_EQ(fileText(dir / "game.qvs"), oldSave);
}

// Dropping a stream without finishSaveFile removes its temporary file and leaves the old save as
// it was.
TEST_F(SaveCommitTest, AnAbandonedSaveLeavesNothingBehind) {
  {
    auto out = openSaveForWrite((dir / "game").c_str());
    writeGame(*out);
    EXPECT_TRUE(leftoverTemporary());
  }
  EXPECT_FALSE(leftoverTemporary());
  EXPECT_EQ(fileText(dir / "game.qvs"), oldSave);
}

// The folder sync comes after the rename, so the error is reported even though the new file is
// already in place.
TEST_F(SaveCommitTest, AFolderThatCannotBeSyncedIsReported) {
  Fault::op = plat::FileOp::SyncFolder;
  Fault::skip = 0;
  plat::setFileFaultHook(&Fault::hook);
  auto out = openSaveForWrite((dir / "game").c_str());
  out->writeU8(1);
  try {
    finishSaveFile(*out);
    ADD_FAILURE() << "the save reported success";
  } catch (const SaveFileError& error) {
    EXPECT_EQ(error, kSaveErrorWriting);
  }
  // The new file itself is complete and in place.
  EXPECT_EQ(fileText(dir / "game.qvs"), asText(withHeader(hexBytes("01"))));
  EXPECT_FALSE(leftoverTemporary());
}

}  // namespace

}  // namespace save_stream_test
