/*
 * Tests the bit-level wire encoders on RakNet BitStreams: a compact unsigned integer, object
 * references through a registered UID hook, length-prefixed wide and narrow strings, quantised
 * floats, and empire IDs. Each test writes into a stream and compares the exact bits via bitText
 * and bits. It then reads back and checks the value along with the stream's read offset or failure
 * state. Short or cut streams must yield 0, the range minimum, null or false. Once a read has
 * failed, every later read on that stream fails too.
 */
#include "core/net_encoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bit_stream.h"
#include "support/bit_text.h"

namespace net_encoders_test {

using RakNet::BitStream;

namespace {

std::string repeat(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += unit;
  return text;
}

// Below 32768 a value takes a 0 flag and 15 bits. For 300 = 256 + 44, the upper seven bits are
// "0000001" and the low byte is "00101100". Larger values take a 1 flag and all 32 bits, high byte
// first, as 32768 = 0x8000 shows.
TEST(NetUIntTest, CompactFormBelow32768ElseFull32Bits) {
  const struct {
    uint32_t value;
    const char* expected;
  } cases[] = {
      {0, "0 0000000 00000000"},
      {300, "0 0000001 00101100"},
      {32767, "0 1111111 11111111"},
      {32768, "1 00000000 00000000 10000000 00000000"},
      {0xFFFFFFFF, "1 11111111 11111111 11111111 11111111"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    BitStream s;
    // The leading bit is skipped with IgnoreBits before reading back.
    s.Write1();  // values need not start on a byte
    writeNetUInt(s, c.value);
    EXPECT_EQ(bitText(s), "1" + bits(c.expected));
    ASSERT_TRUE(s.IgnoreBits(1));
    EXPECT_EQ(readNetUInt(s), c.value);
    EXPECT_EQ(s.GetNumberOfUnreadBits(), 0u);
  }
}

TEST(NetUIntTest, ShortStreamsGiveZero) {
  BitStream empty;
  EXPECT_EQ(readNetUInt(empty), 0u);

  // Each stream stops short of its form: the long form with 24 of its 32 bits, a 15-bit short form
  // that needs 16, and a 4-bit fragment.
  const char* cut[] = {"1 00000000 00000000 10000000", "0 1111111 1111111", "0 111"};
  for (const char* text : cut) {
    SCOPED_TRACE(text);
    BitStream s;
    for (char bit : bits(text))
      s.Write(bit == '1');
    EXPECT_EQ(readNetUInt(s), 0u);
    // The failure is recorded on the stream, not only in the returned 0.
    EXPECT_TRUE(s.ReadFailed());
  }
}

struct FakeObject {
  uint32_t uid;
};

// The hook reinterprets the pointer, so a FakeObject's address serves as a generic_object whose
// UID is uid.
uint32_t fakeUID(const generic_object* object) { return reinterpret_cast<const FakeObject*>(object)->uid; }

const generic_object* asObject(const FakeObject& fake) { return reinterpret_cast<const generic_object*>(&fake); }

TEST(NetObjectRefTest, UIDInCompactFormAndNullAsZero) {
  setNetObjectHooks({fakeUID});
  const FakeObject zero{0}, small{5}, large{40000};
  BitStream s;
  // A null reference writes UID 0, the same bits as the object whose UID is 0. 40000 = 0x9C40
  // needs the 33-bit long form.
  writeNetObjectRef(s, nullptr);
  writeNetObjectRef(s, asObject(zero));
  writeNetObjectRef(s, asObject(small));
  writeNetObjectRef(s, asObject(large));
  EXPECT_EQ(bitText(s), bits("0 0000000 00000000  0 0000000 00000000  0 0000000 00000101"
                             "  1 00000000 00000000 10011100 01000000"));
  setNetObjectHooks({nullptr});

  // Without an object registry a reference is written as none.
  BitStream orphan;
  writeNetObjectRef(orphan, asObject(small));
  EXPECT_EQ(bitText(orphan), bits("0 0000000 00000000"));
}

TEST(NetStringTest, WideStringIsCutAtTheMaximum) {
  const irr::core::stringw text(repeat("a", 300).c_str());
  const struct {
    unsigned maximum;
    unsigned length;
  } cases[] = {{255, 255}, {100, 100}, {1000, 255}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maximum);
    BitStream s;
    writeNetStringW(s, text, c.maximum);
    // One length byte, then two bytes for each character.
    EXPECT_EQ(s.GetNumberOfBytesUsed(), 1 + 2 * c.length);
    EXPECT_EQ(s.GetData()[0], c.length);
    if (c.length > 0) {
      EXPECT_EQ(s.GetData()[1], 'a');  // low byte first
      EXPECT_EQ(s.GetData()[2], 0);
    }
    irr::core::stringw read;
    ASSERT_TRUE(readNetStringW(s, read));
    EXPECT_EQ(read, text.subString(0, static_cast<irr::s32>(c.length)));
  }
}

TEST(NetStringTest, WideTextTravelsAsUTF16UnitsLowByteFirst) {
  // U+00E9, U+20AC, then U+1F600 as the pair D83D DE00.
  const wchar_t chars[] = {0xE9, 0x20AC, 0x1F600, 0};
  const irr::core::stringw text(chars);
  BitStream s;
  writeNetStringW(s, text, 255);
  // The length byte counts UTF-16 units, not characters: three characters give 4, because U+1F600
  // takes two units.
  EXPECT_EQ(bitText(s), bits("00000100 11101001 00000000 10101100 00100000 00111101 11011000 00000000 11011110"));
  irr::core::stringw read(L"x");
  ASSERT_TRUE(readNetStringW(s, read));
  EXPECT_EQ(read, irr::core::stringw(L"x") + text);  // appended

  // A pair that does not fit whole is left out, never cut in half.
  const wchar_t pairAtEnd[] = {L'a', L'b', 0x1F600, 0};
  // A maximum of 3 cannot hold "ab" plus a two-unit pair, so only 2 characters arrive. A maximum
  // of 4 carries all three.
  const unsigned maxima[] = {3, 4};
  for (unsigned maximum : maxima) {
    BitStream cut;
    writeNetStringW(cut, irr::core::stringw(pairAtEnd), maximum);
    irr::core::stringw back;
    ASSERT_TRUE(readNetStringW(cut, back));
    EXPECT_EQ(back, irr::core::stringw(pairAtEnd).subString(0, maximum == 3 ? 2 : 3));
  }

  // Values beyond the UTF-16 range go as the replacement character.
  const wchar_t beyond[] = {static_cast<wchar_t>(0x110000), 0};
  BitStream replaced;
  writeNetStringW(replaced, irr::core::stringw(beyond), 255);
  // U+FFFD, low byte first.
  EXPECT_EQ(bitText(replaced), bits("00000001 11111101 11111111"));
}

// A peer's wide text is read well-formed: a surrogate without its partner
// becomes U+FFFD; a whole pair is one character.
TEST(NetStringTest, LoneSurrogatesAreReadAsTheReplacementCharacter) {
  const struct {
    std::vector<uint16_t> units;
    std::wstring read;
  } cases[] = {
      {{'a', 0xD800, 'b'}, L"a\xFFFD" L"b"},
      {{0xDC00, 'x'}, L"\xFFFD" L"x"},
      {{'y', 0xD83D}, L"y\xFFFD"},
      {{0xDE00, 0xD83D}, L"\xFFFD\xFFFD"},
      {{0xD83D, 0xD83D, 0xDE00}, L"\xFFFD\x1F600"},
      {{0xD83D, 0xDE00}, L"\x1F600"},
  };
  for (const auto& c : cases) {
    BitStream s;
    // Builds the wire form by hand: a unit count, then each unit low byte first. In the last
    // two-surrogate case, the first D83D has no partner and becomes U+FFFD, while the second pairs
    // with DE00.
    s.Write(static_cast<uint8_t>(c.units.size()));
    for (uint16_t unit : c.units) {
      s.Write(static_cast<uint8_t>(unit & 0xFF));
      s.Write(static_cast<uint8_t>(unit >> 8));
    }
    irr::core::stringw read;
    ASSERT_TRUE(readNetStringW(s, read));
    EXPECT_EQ(std::wstring(read.c_str(), read.size()), c.read);
  }
}

TEST(NetStringTest, EmptyStringIsItsLengthByteAtAnyBitPosition) {
  for (int offset = 0; offset < 8; ++offset) {
    SCOPED_TRACE(offset);
    BitStream s;
    for (int i = 0; i < offset; ++i)
      s.Write1();
    writeNetStringW(s, irr::core::stringw(), 255);
    writeNetStringC(s, irr::core::stringc());
    // An empty narrow string is just its zero length byte, with none of the padding that a
    // non-empty narrow string gets.
    EXPECT_EQ(bitText(s), repeat("1", offset) + bits("00000000 00000000"));
    ASSERT_TRUE(s.IgnoreBits(offset));
    irr::core::stringw wide(L"kept");
    irr::core::stringc narrow("kept");
    ASSERT_TRUE(readNetStringW(s, wide));
    // The wide read consumed only its length byte.
    EXPECT_EQ(s.GetReadOffset(), offset + 8u);
    ASSERT_TRUE(readNetStringC(s, narrow));
    // An empty read appends nothing, so the targets keep their earlier text.
    EXPECT_EQ(wide, irr::core::stringw(L"kept"));
    EXPECT_EQ(narrow, irr::core::stringc("kept"));
  }
}

TEST(NetStringTest, NarrowStringLengthThenPaddingThenText) {
  BitStream s;
  s.Write1();
  s.Write0();
  s.Write1();
  writeNetStringC(s, irr::core::stringc("Hi"));
  // Bits 3 to 10 the length, padding to bit 16, then the bytes.
  EXPECT_EQ(bitText(s), bits("101 00000010 00000 01001000 01101001"));
  ASSERT_TRUE(s.IgnoreBits(3));
  irr::core::stringc read;
  ASSERT_TRUE(readNetStringC(s, read));
  EXPECT_EQ(read, irr::core::stringc("Hi"));

  BitStream longer;
  writeNetStringC(longer, irr::core::stringc(repeat("z", 300).c_str()));
  // 300 characters are capped at 255 bytes, plus the length byte.
  EXPECT_EQ(longer.GetNumberOfBytesUsed(), 256u);
  EXPECT_EQ(longer.GetData()[0], 255);
}

TEST(NetStringTest, CutTextFailsAndEveryLaterReadFails) {
  // Lengths that promise more than the stream holds.
  const struct {
    const char* name;
    bool wide;
  } cases[] = {{"narrow", false}, {"wide", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitStream s;
    // The length promises 10 bytes (or units), but only 7 bytes follow.
    s.Write(uint8_t{10});
    const unsigned char text[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    s.WriteAlignedBytes(text, sizeof text);
    irr::core::stringw wide(L"w");
    irr::core::stringc narrow("n");
    const bool read = c.wide ? readNetStringW(s, wide) : readNetStringC(s, narrow);
    EXPECT_FALSE(read);
    // A failed read leaves both targets unchanged and consumes the rest of the stream.
    EXPECT_EQ(wide, irr::core::stringw(L"w"));
    EXPECT_EQ(narrow, irr::core::stringc("n"));
    EXPECT_EQ(s.GetNumberOfUnreadBits(), 0u);

    s.Write(uint8_t{0});  // later data does not revive the stream
    EXPECT_EQ(readNetUInt(s), 0u);
    EXPECT_FALSE(readNetStringC(s, narrow));
    EXPECT_FALSE(readNetStringW(s, wide));
    // After the failure the float reader returns its minimum and the empire reader returns null.
    EXPECT_EQ(readNetFloat8(s, -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(readNetEmpire(s), nullptr);
  }

  BitStream empty;
  irr::core::stringc narrow;
  EXPECT_FALSE(readNetStringC(empty, narrow));
}

TEST(NetFloatTest, QuantisedByTruncationOfTheSinglePrecisionRatio) {
  // The quantised value is the ratio (value - min) / (max - min), truncated and clamped to the
  // width: 0.5 in [0, 1] gives 127.5 and then 127. A NaN value, NaN range or infinite minimum
  // gives 0. Equal bounds give the top value.
  const struct {
    int width;
    float value, min, max;
    unsigned q;
  } cases[] = {
      {8, 0.5f, 0.0f, 1.0f, 127},
      {8, 1.0f, 0.0f, 1.0f, 255},
      {8, 2.0f, 0.0f, 1.0f, 255},
      {8, -1.0f, 0.0f, 1.0f, 0},
      {8, 0.0f, 0.0f, 1.0f, 0},
      {8, NAN, 0.0f, 1.0f, 0},
      {8, INFINITY, 0.0f, 1.0f, 255},
      {8, 0.5f, -INFINITY, 1.0f, 0},
      {8, 0.5f, 0.0f, NAN, 0},
      {8, 5.0f, 1.0f, 1.0f, 255},
      // The ratio rounded to a float gives 7; in double precision it gives 6.
      {8, 9.882352828979492f, 0.0f, 360.0f, 7},
      {16, 0.5f, 0.0f, 1.0f, 32767},
      {16, 1.0f, 0.0f, 1.0f, 65535},
      {16, NAN, 0.0f, 1.0f, 0},
      // Multiplied in double precision, not in single (which gives 213, 656).
      {16, -3973.005126953125f, -3999.0f, 3999.0f, 212},
      {16, -3918.940673828125f, -3999.0f, 3999.0f, 655},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " bits: " << c.value << " in [" << c.min << ", " << c.max << "]");
    BitStream s;
    uint32_t q = 0;
    if (c.width == 8) {
      writeNetFloat8(s, c.value, c.min, c.max);
      uint8_t byte = 0;
      ASSERT_TRUE(s.Read(byte));
      q = byte;
    } else {
      writeNetFloat16(s, c.value, c.min, c.max);
      uint16_t word = 0;
      ASSERT_TRUE(s.Read(word));  // a 16-bit integer, high byte first
      q = word;
    }
    EXPECT_EQ(q, c.q);
    // Exactly the width's bits are written: no flag or padding.
    EXPECT_EQ(s.GetNumberOfBitsUsed(), static_cast<RakNet::BitSize>(c.width));
  }
}

TEST(NetFloatTest, ReadersScaleBackAndGiveMinOnAShortStream) {
  BitStream s;
  s.Write(uint8_t{127});
  s.Write(uint8_t{0});
  s.Write(uint8_t{255});
  s.Write(uint16_t{32767});
  // The byte is scaled back as q / 255 in double precision, then narrowed to float.
  EXPECT_EQ(readNetFloat8(s, 0.0f, 1.0f), static_cast<float>(127 / 255.0));
  EXPECT_EQ(readNetFloat8(s, -10.0f, 10.0f), -10.0f);
  EXPECT_EQ(readNetFloat8(s, 0.0f, 360.0f), 360.0f);
  EXPECT_EQ(readNetFloat16(s, -100.0f, 100.0f), static_cast<float>(-100.0 + 200.0 * (32767 / 65535.0)));
  // All five bytes are consumed, so both readers now give their minimum.
  EXPECT_EQ(readNetFloat8(s, -3.0f, 3.0f), -3.0f);
  EXPECT_EQ(readNetFloat16(s, 7.0f, 9.0f), 7.0f);

  BitStream oneByte;
  oneByte.Write(uint8_t{200});
  // A single byte cannot supply 16 bits, so the minimum comes back.
  EXPECT_EQ(readNetFloat16(oneByte, 2.0f, 4.0f), 2.0f);
}

// Without an empire list registered, no ID names an empire.
TEST(NetEmpireTest, NoEmpireWithoutTheList) {
  // Clears both hooks, so no empire list is registered.
  setNetEmpireHooks({nullptr, nullptr});
  BitStream s;
  // ID 1 is on the wire, yet the first read gives null. The second read then finds the stream
  // empty.
  s.Write(uint8_t{1});
  EXPECT_EQ(readNetEmpire(s), nullptr);
  EXPECT_EQ(readNetEmpire(s), nullptr);  // short
}

}  // namespace

}  // namespace net_encoders_test
