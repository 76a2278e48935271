/*
 * Gives ClauseOption its storage and conversions, and the text form of float values. Each opAssign
 * first clears the old value, then stores the new one converted to the declared type through
 * storeInt, storeFloat or storeString. A string value and the name each hold one reference:
 * storeString, the copy constructor and setName take it, and clearValue and releaseName give it
 * back. The to* readers convert the held value on demand without changing it.
 */
#include "empire/clause_option.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/names.h"
#include "script/script_string.h"

namespace {

// Each byte becomes the code point of the same unsigned value.
irr::core::stringw widen(const char *text) {
  irr::core::stringw out;
  for (const char *c = text; *c; ++c)
    out.append(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  return out;
}

// Truncation toward zero that stays defined for values outside the int range.
int32_t truncateToInt(float value) {
  // NaN reads as 0. Values at or beyond the int range clamp, since casting them is undefined: 3e9f
  // gives INT32_MAX, while -7.9f gives -7.
  if (std::isnan(value))
    return 0;
  if (value >= 2147483647.0f)
    return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f)
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

} // namespace

float clauseTextToFloat(const irr::core::stringw &text) {
  // Same characters as stringToFloat: digits, ',' skipped, one '.', a leading
  // '-'; anything else ends the number.
  std::string digits = "0";
  bool negative = false;
  bool point = false;
  for (irr::u32 i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      digits.push_back(static_cast<char>(c));
    } else if (c == L',') {
      continue;
    } else if (c == L'.' && !point) {
      point = true;
      digits.push_back('.');
    } else if (c == L'-' && i == 0) {
      negative = true;
    } else {
      break;
    }
  }
  float value = 0.0f;
  const auto result =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An out-of-range result becomes infinity, which isFiniteValue then reports for float options.
  if (result.ec == std::errc::result_out_of_range)
    value = std::numeric_limits<float>::infinity();
  return negative ? -value : value;
}

irr::core::stringw clauseFloatText(float value) {
  if (value == 0.0f)
    return L"0";
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%0.6f", static_cast<double>(value));
  std::string text = buffer;
  // Leading zeros are stripped first, then trailing ones and a bare '.': 0.25 gives "0.250000",
  // then ".25"; 100 gives "100.000000", then "100." and finally "100".
  const size_t first = text.find_first_not_of('0');
  text.erase(0, first == std::string::npos ? text.size() : first);
  const size_t last = text.find_last_not_of('0');
  text.erase(last == std::string::npos ? 0 : last + 1);
  if (!text.empty() && text.back() == '.')
    text.pop_back();
  // A tiny negative value prints as "-0.000000"; its text is zero's, so that
  // it reads back to a value with the same text.
  if (text.empty() || text == "-0")
    return L"0";
  return widen(text.c_str());
}

// The union is copied whole. Only a string value needs its own reference.
ClauseOption::ClauseOption(const ClauseOption &other)
    : value_(other.value_), type_(other.type_),
      declaredType_(other.declaredType_), name_(other.name_) {
  if (type_ == OT_STRING && value_.string)
    value_.string->addRef();
  if (name_)
    name_->addRef();
}

ClauseOption::~ClauseOption() {
  clearValue();
  releaseName();
}

void ClauseOption::clearValue() {
  if (type_ == OT_STRING && value_.string)
    value_.string->release();
  // After clearing, the type is OT_NONE, not the OT_INTEGER of a fresh option.
  type_ = OT_NONE;
  value_.integer = 0;
}

void ClauseOption::storeInt(int32_t value) {
  value_.integer = value;
  type_ = OT_INTEGER;
}

void ClauseOption::storeFloat(float value) {
  value_.real = value;
  type_ = OT_FLOAT;
}

void ClauseOption::storeString(ScriptString *value) {
  // The reference is taken here, so a caller that made the string still releases its own, as
  // opAssign does.
  value->addRef();
  value_.string = value;
  type_ = OT_STRING;
}

int32_t ClauseOption::toInt() const {
  switch (type_) {
  case OT_INTEGER:
    return value_.integer;
  case OT_FLOAT:
    return truncateToInt(value_.real);
  default:
    return 0;
  }
}

float ClauseOption::toFloat() const {
  switch (type_) {
  case OT_INTEGER:
    return static_cast<float>(value_.integer);
  case OT_FLOAT:
    return value_.real;
  default:
    return 0.0f;
  }
}

ScriptString *ClauseOption::toString() const {
  switch (type_) {
  case OT_INTEGER: {
    char buffer[50];
    std::snprintf(buffer, sizeof(buffer), "%i", value_.integer);
    return new ScriptString(widen(buffer));
  }
  case OT_FLOAT:
    return new ScriptString(clauseFloatText(value_.real));
  case OT_STRING:
    // The held string is returned with a new reference, so the caller owns one reference in every
    // case.
    if (value_.string) {
      value_.string->addRef();
      return value_.string;
    }
    return new ScriptString();
  default:
    return new ScriptString();
  }
}

void ClauseOption::opAssign(int32_t value) {
  clearValue();
  // OT_NONE keeps the value's own type. A declared type outside the four leaves the option
  // cleared.
  switch (declaredType_) {
  case OT_NONE:
  case OT_INTEGER:
    storeInt(value);
    break;
  case OT_FLOAT:
    storeFloat(static_cast<float>(value));
    break;
  case OT_STRING: {
    char buffer[50];
    std::snprintf(buffer, sizeof(buffer), "%i", value);
    ScriptString *text = new ScriptString(widen(buffer));
    storeString(text);
    text->release();
    break;
  }
  default:
    break;
  }
}

void ClauseOption::opAssign(float value) {
  clearValue();
  switch (declaredType_) {
  case OT_NONE:
  case OT_FLOAT:
    storeFloat(value);
    break;
  case OT_INTEGER:
    storeInt(truncateToInt(value));
    break;
  case OT_STRING: {
    char buffer[100];
    // This uses plain "%0.6f", not clauseFloatText, so 0.25 stores "0.250000".
    std::snprintf(buffer, sizeof(buffer), "%0.6f", static_cast<double>(value));
    ScriptString *text = new ScriptString(widen(buffer));
    storeString(text);
    text->release();
    break;
  }
  default:
    break;
  }
}

void ClauseOption::opAssign(const ScriptString *value) {
  // Take the new string before letting go of the old one: both may be the same.
  ScriptString *held = const_cast<ScriptString *>(value);
  if (held)
    held->addRef();
  clearValue();
  if (held) {
    switch (declaredType_) {
    case OT_NONE:
    case OT_STRING:
      storeString(held);
      break;
    case OT_INTEGER:
      // The text is parsed into the declared numeric type, and the string itself is not kept.
      storeInt(wideStringToInt(held->toStringw()));
      break;
    case OT_FLOAT:
      storeFloat(clauseTextToFloat(held->toStringw()));
      break;
    default:
      break;
    }
    held->release();
  }
}

bool ClauseOption::isFiniteValue(float value) { return std::isfinite(value); }

bool ClauseOption::isFiniteValue(const ScriptString *value) const {
  // A null string, or an option not declared a float, always counts as finite.
  return value == nullptr || declaredType_ != OT_FLOAT ||
         std::isfinite(clauseTextToFloat(value->toStringw()));
}

void ClauseOption::setName(const irr::core::stringw &text) {
  releaseName();
  // The new string's single reference belongs to name_.
  name_ = new ScriptString(text);
}

void ClauseOption::releaseName() {
  if (name_)
    name_->release();
  // Resetting to null keeps a later call or the destructor from releasing twice.
  name_ = nullptr;
}
