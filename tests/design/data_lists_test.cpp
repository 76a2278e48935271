// The list helpers of the data readers: the bracket-aware comma splitter,
// index literals, "Name[formula]" elements, and the stored value readers.
#include "design/effects/data_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/names.h"
#include "support/save_bytes.h"

namespace data_lists_test {

namespace {

std::vector<std::string> pieces(const wchar_t* text, wchar_t open, wchar_t close) {
  irr::core::array<irr::core::stringw> out;
  // A stale entry that no expected list contains, so every case shows the splitter empties the
  // output array before it adds pieces rather than appending after what was there.
  out.push_back(L"left over");
  const irr::u32 count = splitOutsideBrackets(text, open, close, out);
  std::vector<std::string> result;
  for (irr::u32 i = 0; i < out.size(); ++i)
    result.push_back(wideToStdString(out[i].c_str()));
  // The returned count must equal the array's final size, so it counts the pieces written, not the
  // commas seen or the stale entry.
  EXPECT_EQ(count, out.size());
  return result;
}

// Commas split only at bracket depth zero, pieces are trimmed and blank ones are dropped. The
// first character of a piece is never a separator or an opener: "a,,b" gives "a" and ",b", and
// "[1,2],b" splits at both commas. An unclosed bracket keeps the rest as one piece, nesting is
// counted, and only the given pair counts, so "f[1,2]" split on parentheses gives "f[1" and "2]".
TEST(DataLists, SplitOutsideBrackets) {
  const struct {
    const wchar_t* text;
    wchar_t open;
    wchar_t close;
    std::vector<std::string> expected;
  } cases[] = {
      {L"A[1,2], B[3]", L'[', L']', {"A[1,2]", "B[3]"}},
      {L"a,,b", L'[', L']', {"a", ",b"}},
      {L",a", L'[', L']', {",a"}},
      {L"a,b", L'[', L']', {"a", "b"}},
      {L"a, ,b", L'[', L']', {"a", "b"}},
      {L"a[1,2, b", L'[', L']', {"a[1,2, b"}},
      {L"[1,2],b", L'[', L']', {"[1", "2]", "b"}},  // a piece's first character opens nothing
      {L"x[a[1,2],3], y", L'[', L']', {"x[a[1,2],3]", "y"}},
      {L"a,", L'[', L']', {"a"}},
      {L"", L'[', L']', {}},
      {L"f(1,2), g ", L'(', L')', {"f(1,2)", "g"}},
      {L"f[1,2]", L'(', L')', {"f[1", "2]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wideToStdString(c.text));
    EXPECT_EQ(pieces(c.text, c.open, c.close), c.expected);
  }
}

// Returns the index of the first character from position 1 on that cannot belong to a number, or
// -1 when there is none. "i-1.5" gives -1, so a sign and a decimal point count as part of the
// number; "i1x" gives 2, and "interval" gives 1.
TEST(DataLists, FindNonNumberFrom1) {
  const struct {
    const wchar_t* text;
    irr::s32 expected;
  } cases[] = {
      {L"i1", -1}, {L"i", -1}, {L"", -1}, {L"i1x", 2}, {L"ix", 1}, {L"i-1.5", -1}, {L"interval", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wideToStdString(c.text));
    EXPECT_EQ(findNonNumberFrom1(c.text), c.expected);
  }
}

// Accepted items are trimmed. A bare name, an unclosed bracket or a blank formula all give the
// formula "0", and text after the closing bracket is ignored. A missing name, a second '[' before
// the ']', or a ']' before any '[' is refused.
TEST(DataLists, SplitNamedFormulaItem) {
  const struct {
    const wchar_t* item;
    bool accepted;
    const char* name;
    const char* formula;
  } cases[] = {
      {L"Amount[3 * x]", true, "Amount", "3 * x"},
      {L"  Rate [ 2 ]  ", true, "Rate", "2"},
      {L"Amount", true, "Amount", "0"},      // a bare name
      {L"Amount[", true, "Amount", "0"},     // no closing bracket
      {L"Amount[2", true, "Amount", "0"},
      {L"Amount[ ]", true, "Amount", "0"},   // an empty formula
      {L"Amount[min(1,2)]x", true, "Amount", "min(1,2)"},
      {L"[3]", false, "", ""},
      {L"A[1[2]]", false, "", ""},           // a second '[' before the ']'
      {L"A]1[", false, "", ""},              // ']' before '['
      {L"A]", false, "", ""},
      {L"  ", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wideToStdString(c.item));
    // Both outputs start as "unchanged", so a refusal has to leave them untouched.
    irr::core::stringw name = L"unchanged";
    irr::core::stringw formulaText = L"unchanged";
    EXPECT_EQ(splitNamedFormulaItem(c.item, name, formulaText), c.accepted);
    EXPECT_EQ(wideToStdString(name.c_str()), c.accepted ? c.name : "unchanged");
    EXPECT_EQ(wideToStdString(formulaText.c_str()), c.accepted ? c.formula : "unchanged");
  }
}

// The error expected whenever the bytes end before the record does.
const SaveFileError kEOF{4, "Unexpected EOF"};
// The values these records may hold, for the tests.
constexpr SaveField kSmallValues{{5, "Invalid small value"}, -10.0, 10.0};
// Durations range from 0 to 100, so a negative one is refused with this field's error.
constexpr SaveField kDurations{{5, "Invalid duration"}, 0.0, 100.0};

// A count followed by that many floats, each checked against the field's range. On success the
// list is a new[] array, freed here with delete[].
TEST(DataLists, ReadFloatList) {
  const Bytes whole = withHeader(hexBytes("02 00 00 00 80 3F 00 00 20 C0"));
  auto in = readerOver(whole);
  uint16_t count = 0;
  float* values = nullptr;
  readFloatList(*in, kSmallValues, count, values);
  ASSERT_EQ(count, 2);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], -2.5f);
  delete[] values;

  const Bytes empty = withHeader(hexBytes("00 00"));
  in = readerOver(empty);
  count = 7;
  // The outputs start with values no list would give, so the checks show that an empty list writes
  // a count of 0 and nullptr.
  values = reinterpret_cast<float*>(&count);
  readFloatList(*in, kSmallValues, count, values);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(values, nullptr);

  // Three announced, two there: the outputs keep what they held.
  const Bytes shortList = withHeader(hexBytes("03 00 00 00 80 3F 00 00 20 C0"));
  in = readerOver(shortList);
  // These outputs must survive a failed read, so nothing may be written until the whole list has
  // been read and checked.
  count = 9;
  values = nullptr;
  EXPECT_EQ(saveErrorOf([&] { readFloatList(*in, kSmallValues, count, values); }), kEOF);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(values, nullptr);

  // A value the field does not hold (NaN, then 11): refused with its
  // error, the outputs as they were.
  for (const char* bytes : {"02 00 00 00 80 3F 00 00 C0 7F", "02 00 00 00 80 3F 00 00 30 41"}) {
    SCOPED_TRACE(bytes);
    const Bytes refused = withHeader(hexBytes(bytes));
    in = readerOver(refused);
    EXPECT_EQ(saveErrorOf([&] { readFloatList(*in, kSmallValues, count, values); }), kSmallValues.error);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(values, nullptr);
  }
}

// Five four-byte floats, 20 bytes in all: the duration first, then the four values.
TEST(DataLists, ReadCausedEffectRecord) {
  Bytes body = hexBytes("00 00 A0 40 00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 40");
  const Bytes whole = withHeader(body);
  auto in = readerOver(whole);
  float duration = 0.0f;
  float values[4] = {};
  readCausedEffectRecord(*in, kDurations, kSmallValues, duration, values);
  EXPECT_EQ(duration, 5.0f);
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[3], 4.0f);

  // The body cut to 19 bytes (one short), to 3 (inside the duration) and to 0: each cut raises the
  // EOF error.
  for (size_t size : {size_t{19}, size_t{3}, size_t{0}}) {
    SCOPED_TRACE(size);
    const Bytes cut = withHeader(Bytes(body.begin(), body.begin() + static_cast<long>(size)));
    in = readerOver(cut);
    EXPECT_EQ(saveErrorOf([&] { readCausedEffectRecord(*in, kDurations, kSmallValues, duration, values); }), kEOF);
  }

  // A negative duration, and a last value of +inf: each refused with its
  // field's error, the outputs as they were.
  const struct {
    // The byte offset in the body: 3 falls in the duration's four bytes, and 16 starts the fifth
    // float, the last value.
    size_t at;
    const char* bytes;
    SaveFileError error;
  } refusals[] = {{3, "C0", kDurations.error}, {16, "00 00 80 7F", kSmallValues.error}};
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.bytes);
    Bytes changed = body;
    const Bytes value = hexBytes(refusal.bytes);
    std::copy(value.begin(), value.end(), changed.begin() + static_cast<long>(refusal.at));
    const Bytes file = withHeader(changed);
    in = readerOver(file);
    // The values from the first read stay in place and the duration is set to 7, so a refusal has
    // to leave both unchanged.
    duration = 7.0f;
    EXPECT_EQ(saveErrorOf([&] { readCausedEffectRecord(*in, kDurations, kSmallValues, duration, values); }),
              refusal.error);
    EXPECT_EQ(duration, 7.0f);
    EXPECT_EQ(values[3], 4.0f);
  }
}

}  // namespace

}  // namespace data_lists_test
