/*
 * Turns host values given as text or JSON into gdx::Variant values, and turns variants back into
 * JSON and text for output. Text goes through ParseValue: a "TYPE:TEXT" form is checked against
 * that type's range in Typed, and untyped text becomes a Long, a Double, Empty or a String, tried
 * in that order. JSON goes through ValueFromJson, which passes JSON strings on to ParseValue, so a
 * values file and --set accept the same spellings. VariantJson and VariantText print floats in
 * their shortest decimal form. DefaultDevice parses the embedded default device once per process,
 * and ReadValuesFile reads a values file up to a size limit.
 */
#include "ddhost/values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>

namespace ddhost {

// Generated at build time from ddhost/default_device.json.
extern const unsigned char kDefaultDeviceJson[];
extern const size_t kDefaultDeviceJsonSize;

namespace {

std::optional<int64_t> ParseInteger(std::string_view s) {
  // from_chars does not accept a leading '+', so one is dropped; a second '+' is refused.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A finite decimal number ("1.5", "-2e3", ".5"); not "inf", "nan" or hexadecimal.
std::optional<double> ParseNumber(std::string_view s) {
  // Checking the first character (after an optional '-') for a digit or '.' keeps out "inf", "nan"
  // and similar words that from_chars would accept.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  char c = s.front() == '-' && s.size() > 1 ? s[1] : s.front();
  if (!(c >= '0' && c <= '9') && c != '.') return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value beyond the double range fails with an error code, so "1e400" is refused.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool IsTypeWord(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Unknown type words are refused; Empty accepts only empty text, and Boolean only true, false, 1
// or 0.
std::optional<gdx::Variant> Typed(std::string_view type, std::string_view text, std::string* why) {
  auto misfit = [&](const char* expected) {
    *why = "'" + std::string(text) + "' is not " + expected;
    return std::nullopt;
  };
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
  if (type == "Single") {
    std::optional<double> v = ParseNumber(text);
    // A finite double beyond the float range is refused before narrowing: "1e39" fits a Double but
    // is not a Single.
    if (!v || std::fabs(*v) > std::numeric_limits<float>::max())
      return misfit("a Single (a finite number within its range)");
    return gdx::Variant::FromSingle(static_cast<float>(*v));
  }
  if (type == "Double") {
    std::optional<double> v = ParseNumber(text);
    if (!v) return misfit("a Double (a finite number)");
    return gdx::Variant::FromDouble(*v);
  }
  if (type == "String") return gdx::Variant::FromString(Wide(text));
  if (type == "Boolean") {
    if (text == "true" || text == "1") return gdx::Variant::FromBoolean(true);
    if (text == "false" || text == "0") return gdx::Variant::FromBoolean(false);
    return misfit("a Boolean (true or false)");
  }
  *why = "unknown TYPE '" + std::string(type) + "'";
  return std::nullopt;
}

// The buffers hold the longest shortest form of each type, such as "-1.7976931348623157e+308" for
// a double.
std::string ShortestText(float f) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, r.ptr);
}

std::string ShortestText(double d) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// The double whose shortest decimal form is the float's (0.1f shows as 0.1, not 0.100000001).
double SingleAsDouble(float f) {
  // Infinities and NaN are returned unchanged.
  if (!std::isfinite(f)) return f;
  std::string s = ShortestText(f);
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

}  // namespace

// Any run of letters before the first colon is taken as TYPE, so "abc:def" is refused as an
// unknown type; "String:abc:def" gives the text "abc:def".
std::optional<gdx::Variant> ParseValue(std::string_view text, std::string* why) {
  size_t colon = text.find(':');
  if (colon != std::string_view::npos && IsTypeWord(text.substr(0, colon)))
    return Typed(text.substr(0, colon), text.substr(colon + 1), why);
  if (text == "empty") return gdx::Variant();
  // Integers within int32 become a Long; "3000000000" becomes a Double. One beyond int64 fails
  // here and is parsed as a Double below.
  if (std::optional<int64_t> i = ParseInteger(text)) {
    if (*i >= INT32_MIN && *i <= INT32_MAX) return gdx::Variant::FromLong(static_cast<int32_t>(*i));
    return gdx::Variant::FromDouble(static_cast<double>(*i));
  }
  // Whatever is neither a number nor "empty" is kept as a String.
  if (std::optional<double> d = ParseNumber(text)) return gdx::Variant::FromDouble(*d);
  return gdx::Variant::FromString(Wide(text));
}

std::optional<gdx::Variant> ValueFromJson(const Json& j, std::string* why) {
  // JSON booleans, arrays and objects fall through to the refusal below.
  if (j.is_null()) return gdx::Variant();
  if (j.is_string()) return ParseValue(j.get<std::string>(), why);
  if (j.is_number_integer()) {
    // Unsigned values beyond int64 arrive as number_unsigned; treat them as numbers.
    if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX))
      return gdx::Variant::FromDouble(static_cast<double>(j.get<uint64_t>()));
    int64_t v = j.get<int64_t>();
    if (v >= INT32_MIN && v <= INT32_MAX) return gdx::Variant::FromLong(static_cast<int32_t>(v));
    return gdx::Variant::FromDouble(static_cast<double>(v));
  }
  if (j.is_number_float()) return gdx::Variant::FromDouble(j.get<double>());
  *why = "a value must be a number, a string or null, not " + std::string(j.type_name());
  return std::nullopt;
}

Json VariantJson(const gdx::Variant& v) {
  Json j;
  j["type"] = gdx::VarKindName(v.kind());
  switch (v.kind()) {
    case gdx::VarKind::Empty:
      break;
    case gdx::VarKind::Byte:
      j["value"] = v.byte_value();
      break;
    case gdx::VarKind::Integer:
      j["value"] = v.integer_value();
      break;
    case gdx::VarKind::Long:
      j["value"] = v.long_value();
      break;
    case gdx::VarKind::Single:
      // Via SingleAsDouble so that 0.1f is written as 0.1.
      j["value"] = SingleAsDouble(v.single_value());
      break;
    case gdx::VarKind::Double:
      j["value"] = v.double_value();
      break;
    case gdx::VarKind::String:
      j["value"] = Utf8(v.string_value());
      break;
    case gdx::VarKind::Boolean:
      j["value"] = v.boolean_value();
      break;
    case gdx::VarKind::Object:
      j["value"] = v.object_value() ? "object" : "nothing";
      break;
    case gdx::VarKind::LongRef:
      // A reference with no target or no elements is written as null; otherwise its first element
      // is written.
      j["value"] = v.long_ref() && v.long_ref_count() > 0 ? Json(*v.long_ref()) : Json(nullptr);
      break;
  }
  return j;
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
      return Utf8(v.string_value());
    case gdx::VarKind::Boolean:
      return v.boolean_value() ? "true" : "false";
    case gdx::VarKind::Object:
      return v.object_value() ? "(object)" : "(nothing)";
    case gdx::VarKind::LongRef:
      return v.long_ref() && v.long_ref_count() > 0 ? std::to_string(*v.long_ref()) : "(nothing)";
  }
  return "";
}

const ValueList& DefaultDevice() {
  // Built once, on the first call; a parse failure or a bad entry is fatal, since the data is part
  // of the program.
  static const ValueList device = [] {
    ValueList list;
    std::string_view text(reinterpret_cast<const char*>(kDefaultDeviceJson),
                          kDefaultDeviceJsonSize);
    // With exceptions off, a parse error yields a value that is not an object, which the next line
    // reports.
    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) Fail("the embedded default device is not a JSON object");
    for (auto& [name, value] : j.items()) {
      std::string why;
      std::optional<gdx::Variant> v = ValueFromJson(value, &why);
      if (!v) Fail("the embedded default device: " + name + ": " + why);
      list.emplace_back(name, std::move(*v));
    }
    return list;
  }();
  return device;
}

std::string ReadValuesFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Refuse("cannot read values file '" + file + "'");
  std::string text;
  char buf[65536];
  // read() fails on a short final chunk but still sets gcount, so the last partial chunk is
  // appended before the loop ends.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    // Checked after each 64 KiB chunk, so an oversized file is refused before it is read to the
    // end.
    if (text.size() > kMaxValuesFileBytes)
      Refuse("values file '" + file + "' is larger than " + std::to_string(kMaxValuesFileBytes) +
             " bytes");
  }
  // bad() is set by a read error, not by reaching the end of the file.
  if (in.bad()) Refuse("cannot read values file '" + file + "'");
  return text;
}

}  // namespace ddhost
