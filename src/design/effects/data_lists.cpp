/*
 * Cuts data-file text into list pieces and named formulas, and reads float lists and caused-effect
 * records from a save stream. splitOutsideBrackets asks pieceEnd for each cut, which tracks
 * bracket depth so commas inside a pair do not cut. splitNamedFormulaItem checks where the first
 * '[' and ']' fall before it writes anything. The stream readers write their outputs only once
 * every read has succeeded.
 */
#include "design/effects/data_lists.h"

#include <algorithm>
#include <iterator>

#include "core/save_stream.h"

using irr::core::stringw;

namespace {

const wchar_t kListBlanks[] = L" \t\n\r";
const wchar_t kNumberCharacters[] = L"0123456789.-";
const wchar_t kZeroFormula[] = L"0";

bool isNumberCharacter(wchar_t c) {
  for (const wchar_t* n = kNumberCharacters; *n != 0; ++n)
    if (c == *n)
      return true;
  return false;
}

// Where the piece that starts at `start` ends: the next comma outside
// brackets, searched from the character after the piece's first, or the end.
irr::u32 pieceEnd(const stringw& text, irr::u32 start, wchar_t open, wchar_t close) {
  const irr::u32 length = text.size();
  irr::u32 at = start + 1;
  while (at < length) {
    const wchar_t c = text[at];
    if (c == L',')
      return at;
    if (c == open) {
      // Depth counts nested pairs: in "x[[1],2],y" the scan ends on the ']' at 7, and the next
      // step finds the comma at 8.
      int depth = 1;
      while (depth > 0 && ++at < length) {
        if (text[at] == open)
          ++depth;
        else if (text[at] == close)
          --depth;
      }
      // An unclosed bracket leaves the rest of the text as one piece.
      if (depth > 0)
        return length;  // left open: the rest of the text
    }
    ++at;
  }
  return length;
}

}  // namespace

irr::u32 splitOutsideBrackets(const stringw& text, wchar_t open, wchar_t close, irr::core::array<stringw>& out) {
  out.clear();
  irr::u32 start = 0;
  while (start < text.size()) {
    const irr::u32 end = pieceEnd(text, start, open, close);
    stringw piece = text.subString(start, end - start);
    piece.trim(kListBlanks);
    if (piece.size() > 0)
      out.push_back(piece);
    // Steps over the comma; when end is the length, start passes the size and the loop stops.
    start = end + 1;
  }
  return out.size();
}

// Position 0 is never tested: "i12x" gives 3.
irr::s32 findNonNumberFrom1(const stringw& text) {
  for (irr::u32 i = 1; i < text.size(); ++i)
    if (!isNumberCharacter(text[i]))
      return static_cast<irr::s32>(i);
  return -1;
}

bool isNumberText(const stringw& text) {
  for (irr::u32 i = 0; i < text.size(); ++i)
    if (!isNumberCharacter(text[i]))
      return false;
  return true;
}

bool splitNamedFormulaItem(const stringw& item, stringw& name, stringw& formulaText) {
  stringw text = item;
  text.trim(kListBlanks);
  const irr::s32 open = text.findFirst(L'[');
  const irr::s32 close = text.findFirst(L']');
  // An open of 0 means the element has no name before its '['.
  if (text.size() == 0 || open == 0)
    return false;
  if (open < 0) {
    if (close >= 0)
      return false;  // a ']' with no '[' before it
    name = text;
    formulaText = kZeroFormula;
    return true;
  }
  if (close >= 0 && close < open)
    return false;
  // Without a ']', the search for a second '[' runs to the end: "A[x[y" fails, while "A[x" gives
  // "A" and "0".
  const irr::s32 innerEnd = close >= 0 ? close : static_cast<irr::s32>(text.size());
  const irr::s32 second = text.findNext(L'[', static_cast<irr::u32>(open) + 1);
  if (second >= 0 && second < innerEnd)
    return false;

  name = text.subString(0, static_cast<irr::u32>(open));
  name.trim(kListBlanks);
  if (close < 0) {
    formulaText = kZeroFormula;
    return true;
  }
  // For "Hull[ 2*x ]", open is 4 and close is 10, so five characters " 2*x " are taken and trimmed
  // to "2*x".
  formulaText = text.subString(static_cast<irr::u32>(open) + 1, static_cast<irr::u32>(close - open - 1));
  formulaText.trim(kListBlanks);
  if (formulaText.size() == 0)
    formulaText = kZeroFormula;
  return true;
}

void readFloatList(SaveStream& stream, const SaveField& field, uint16_t& count, float*& values) {
  const uint16_t stored = stream.readU16();
  if (stored == 0) {
    count = 0;
    values = nullptr;
    return;
  }
  // Checked before the array is made: a damaged count cannot make a large
  // allocation for bytes that are not there.
  stream.expectBytes(static_cast<uint64_t>(stored) * sizeof(float));
  float* read = new float[stored];
  // The array is deleted before the rethrow, so a failed read keeps neither it nor new outputs.
  try {
    for (uint16_t i = 0; i < stored; ++i)
      read[i] = stream.readFloat(field);
  } catch (...) {
    delete[] read;
    throw;
  }
  count = stored;
  values = read;
}

void readCausedEffectRecord(SaveStream& stream, const SaveField& durationField, const SaveField& valueField,
                            float& duration, float (&values)[4]) {
  const float storedDuration = stream.readFloat(durationField);
  stream.expectBytes(4 * sizeof(float));
  // Values go to a local array first and the duration is set last, so a throwing read leaves both
  // outputs unchanged.
  float stored[4];
  stream.readFloat4(valueField, stored[0], stored[1], stored[2], stored[3]);
  std::copy(std::begin(stored), std::end(stored), std::begin(values));
  duration = storedDuration;
}
