/*
 * Turns operator text into gdx::Variant values and back. ParseValue tries SplitTyped first: a
 * typed value goes to Typed, which checks TEXT against its TYPE, and a bare one falls through
 * ParseInteger and ParseNumber before it ends as a String. VariantText and SingleAsDouble go the
 * other way, and both use ShortestText, so a number prints in the fewest digits that read back to
 * it.
 */
#include "text/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace text {

namespace {

// One leading '+' is dropped because std::from_chars refuses it, and a second one ("++5") is
// refused. The whole text must be consumed, so "12x" and "" give nothing.
std::optional<int64_t> ParseInteger(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A finite decimal number ("1.5", "-2e3", ".5"); not "inf", "nan" or hexadecimal.
std::optional<double> ParseNumber(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // The first character after an optional '-' must be a digit or '.'. This keeps "inf", "-nan" and
  // a lone "-" away from std::from_chars.
  char c = s.front() == '-' && s.size() > 1 ? s[1] : s.front();
  if (!(c >= '0' && c <= '9') && c != '.') return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<gdx::Variant> Typed(std::string_view type, std::string_view text, std::string* why) {
  // Sets *why, so why must point somewhere whenever a refusal can happen; "Byte:300" gives "'300'
  // is not a Byte (0 to 255)".
  auto misfit = [&](const char* expected) {
    *why = "'" + std::string(text) + "' is not " + expected;
    return std::nullopt;
  };
  // Both bounds are inclusive, so the narrowing casts below cannot truncate.
  auto integer = [&](int64_t lo, int64_t hi) -> std::optional<int64_t> {
    std::optional<int64_t> v = ParseInteger(text);
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return v;
  };
  if (type == "Empty") {
    if (!text.empty()) return misfit("empty");
    return gdx::Variant();
  }
  if (type == "Byte") {
    auto v = integer(0, 255);
    if (!v) return misfit("a Byte (0 to 255)");
    return gdx::Variant::FromByte(static_cast<uint8_t>(*v));
  }
  if (type == "Integer") {
    auto v = integer(INT16_MIN, INT16_MAX);
    if (!v) return misfit("an Integer (-32768 to 32767)");
    return gdx::Variant::FromInteger(static_cast<int16_t>(*v));
  }
  if (type == "Long") {
    auto v = integer(INT32_MIN, INT32_MAX);
    if (!v) return misfit("a Long (-2147483648 to 2147483647)");
    return gdx::Variant::FromLong(static_cast<int32_t>(*v));
  }
  // The text is parsed as a double and bounded by the largest float, so "1e39" is refused while
  // "3.4e38" is narrowed to the nearest float.
  if (type == "Single") {
    std::optional<double> v = ParseNumber(text);
    if (!v || std::fabs(*v) > std::numeric_limits<float>::max())
      return misfit("a Single (a finite number within its range)");
    return gdx::Variant::FromSingle(static_cast<float>(*v));
  }
  if (type == "Double") {
    std::optional<double> v = ParseNumber(text);
    if (!v) return misfit("a Double (a finite number)");
    return gdx::Variant::FromDouble(*v);
  }
  if (type == "String") return gdx::Variant::FromString(gdx::FromUtf8(text));
  if (type == "Boolean") {
    if (text == "true" || text == "1") return gdx::Variant::FromBoolean(true);
    if (text == "false" || text == "0") return gdx::Variant::FromBoolean(false);
    return misfit("a Boolean (true, false, 1 or 0)");
  }
  *why = "unknown TYPE '" + std::string(type) + "'";
  return std::nullopt;
}

// std::to_chars without a format writes the shortest text that reads back to the same value.
template <typename T>
std::string ShortestText(T v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> SplitTyped(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (char c : text.substr(0, colon))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
  return std::make_pair(text.substr(0, colon), text.substr(colon + 1));
}

std::optional<gdx::Variant> ParseValue(std::string_view text, std::string* why) {
  // Typed wins: any prefix of letters before a colon, as in "note:x", is taken as a TYPE and
  // refused when it is unknown.
  if (auto typed = SplitTyped(text)) return Typed(typed->first, typed->second, why);
  if (text == "empty") return gdx::Variant();
  // "+7" becomes Long 7; "3000000000" is past the Long range and becomes Double 3e9; "1.0" fails
  // here and becomes Double 1; "inf" ends as a String.
  if (std::optional<int64_t> i = ParseInteger(text)) {
    if (*i >= INT32_MIN && *i <= INT32_MAX) return gdx::Variant::FromLong(static_cast<int32_t>(*i));
    return gdx::Variant::FromDouble(static_cast<double>(*i));
  }
  if (std::optional<double> d = ParseNumber(text)) return gdx::Variant::FromDouble(*d);
  return gdx::Variant::FromString(gdx::FromUtf8(text));
}

// Infinities and NaN pass through unchanged. A finite float goes through its shortest text and is
// parsed again, so 0.1f yields the double 0.1.
double SingleAsDouble(float f) {
  if (!std::isfinite(f)) return f;
  std::string s = ShortestText(f);
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

std::string VariantText(const gdx::Variant& v) {
  switch (v.kind()) {
    case gdx::VarKind::Empty:
      return "";
    case gdx::VarKind::Byte:
      return std::to_string(v.byte_value());
    case gdx::VarKind::Integer:
      return std::to_string(v.integer_value());
    case gdx::VarKind::Long:
      return std::to_string(v.long_value());
    case gdx::VarKind::Single:
      return ShortestText(v.single_value());
    case gdx::VarKind::Double:
      return ShortestText(v.double_value());
    case gdx::VarKind::String:
      return gdx::ToUtf8(v.string_value());
    case gdx::VarKind::Boolean:
      return v.boolean_value() ? "true" : "false";
    case gdx::VarKind::Object:
      return v.object_value() ? "(object)" : "(nothing)";
    case gdx::VarKind::LongRef:
      // The pointed-to value is shown only when the pointer is set and its count is above zero.
      return v.long_ref() && v.long_ref_count() > 0 ? std::to_string(*v.long_ref()) : "(nothing)";
  }
  return "";
}

}  // namespace text
