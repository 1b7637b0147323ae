/*
 * Converts device values between JSON, user text and the host's variant type, and checks them
 * before an online write. A value typed in arrives through GivenFromText or GivenFromJson as a
 * GivenValue. That GivenValue keeps the text as written, whether a TYPE:VALUE prefix was used, and
 * the parsed variant. FitValue then shapes it to the variable's declared type, resolving entry
 * texts through EntryCode. CheckWrite returns an empty string when the write may go ahead, or else
 * the refusal. TypedFor narrows the result to the variant kind matching the variable's type code
 * and size. Secret variables are shown only as text::kMasked in refusals and outputs.
 */
#include "online/values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "text/date.h"
#include "text/fold.h"
#include "text/language.h"
#include "text/text.h"
#include "text/value.h"

namespace online {

using gdx::Variant;
using hostrt::Concrete;

namespace {

std::string Number(double d) {
  char buf[32];
  // %.9g keeps nine significant digits, enough to round-trip a float: 255.0 gives "255" and 0.1f
  // widened to double gives "0.100000001".
  std::snprintf(buf, sizeof buf, "%.9g", d);
  return buf;
}

// The value as the refusals of an online write name it.
std::string Shown(std::wstring_view variable, const Variant& v) {
  if (text::IsSecretVariable(variable)) return std::string(text::kMasked);
  if (v.kind() == gdx::VarKind::String) return "\"" + text::Utf8(v.string_value()) + "\"";
  double d = 0;
  if (v.ToDouble(&d)) return Number(d);
  return "(empty)";
}

bool WholeNumber(double d) {
  // isfinite rules out NaN and infinities before the floor test: 3.0 is whole, 3.5 and inf are
  // not.
  return std::isfinite(d) && d == std::floor(d);
}

// An entry's description, "" when it has none.
std::wstring Description(const std::optional<std::wstring>& d) {
  return d ? *d : std::wstring();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The typed JSON form.

Json VariantJson(const Variant& v) {
  Json j;
  // The "type" key is always written, but an Empty variant gets no "value" key at all.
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
      j["value"] = text::SingleAsDouble(v.single_value());
      break;
    case gdx::VarKind::Double:
      j["value"] = v.double_value();
      break;
    case gdx::VarKind::String:
      j["value"] = text::Utf8(v.string_value());
      break;
    case gdx::VarKind::Boolean:
      j["value"] = v.boolean_value();
      break;
    case gdx::VarKind::Object:
      j["value"] = v.object_value() ? "object" : "nothing";
      break;
    case gdx::VarKind::LongRef:
      // A LongRef is written as the referenced number only when the pointer is set and its count
      // is positive, and as JSON null otherwise.
      j["value"] = v.long_ref() && v.long_ref_count() > 0 ? Json(*v.long_ref()) : Json(nullptr);
      break;
  }
  return j;
}

Json ShownVariantJson(std::string_view variable, const Variant& v) {
  Json j = VariantJson(v);
  // Only the value is hidden, and the type name stays. For an Empty variant this adds a "value"
  // key that VariantJson left out.
  if (text::IsSecretVariable(variable)) j["value"] = text::kMasked;
  return j;
}

std::string ShownVariantText(std::string_view variable, const Variant& v) {
  return text::IsSecretVariable(variable) ? std::string(text::kMasked) : text::VariantText(v);
}

bool IsMaskedJson(const Json& j) {
  // This accepts both masked shapes: the bare string from ShownVariantText and the typed object
  // from ShownVariantJson.
  if (j.is_string()) return j.get<std::string>() == text::kMasked;
  if (j.is_object() && j.contains("value") && j["value"].is_string())
    return j["value"].get<std::string>() == text::kMasked;
  return false;
}

// The refusal path dereferences why, so callers must pass a non-null pointer. JSON booleans,
// arrays and objects fall through to that refusal.
std::optional<Variant> ValueFromJson(const Json& j, std::string* why) {
  if (j.is_null()) return Variant();
  if (j.is_string()) return text::ParseValue(j.get<std::string>(), why);
  if (j.is_number_integer()) {
    // Unsigned values beyond int64 arrive as number_unsigned; treat them as numbers.
    if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT32_MAX))
      return Variant::FromDouble(static_cast<double>(j.get<uint64_t>()));
    // Integers are kept as Long only inside the int32 range and become Double outside it: -5 gives
    // Long -5, 3000000000 gives Double 3e9.
    int64_t v = j.get<int64_t>();
    if (v >= INT32_MIN && v <= INT32_MAX) return Variant::FromLong(static_cast<int32_t>(v));
    return Variant::FromDouble(static_cast<double>(v));
  }
  if (j.is_number_float()) return Variant::FromDouble(j.get<double>());
  *why = "a value must be a number, a string or null, not " + std::string(j.type_name());
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Values as given.

std::optional<GivenValue> GivenFromText(std::string_view value, std::string* why,
                                        std::wstring_view variable) {
  GivenValue g;
  // SplitTyped recognises the TYPE:VALUE form. g.text keeps only the part after the prefix, so
  // later entry matching and text conversion see the bare value.
  const auto typed = text::SplitTyped(value);
  g.typed = typed.has_value();
  g.text = std::string(typed ? typed->second : value);
  // The whole input, prefix included, is parsed, so the prefix rather than FitValue decides the
  // variant kind.
  std::optional<Variant> v = text::ParseValue(value, why);
  if (!v) {
    // The parser's refusal quotes the text: a secret's gets words of our own instead.
    if (text::IsSecretVariable(variable))
      *why = "'" + std::string(text::kMasked) + "' is not a value" +
             (typed ? " of type " + std::string(typed->first) : std::string());
    return std::nullopt;
  }
  g.value = std::move(*v);
  return g;
}

std::optional<GivenValue> GivenFromJson(const Json& j, std::string* why,
                                        std::wstring_view variable) {
  // Only {"type": T} or {"type": T, "value": V} pass. A missing or null value gives an empty body.
  if (j.is_object()) {
    // The typed form the JSON outputs write: {"type": T, "value": V}.
    if (!j.contains("type") || !j["type"].is_string() || j.size() > 2 ||
        (j.size() == 2 && !j.contains("value"))) {
      *why = "an object value must be {\"type\": TYPE, \"value\": VALUE}";
      return std::nullopt;
    }
    const Json value = j.value("value", Json());
    std::string body;
    if (value.is_string()) {
      body = value.get<std::string>();
    } else if (value.is_number() || value.is_boolean()) {
      // Numbers and Booleans are re-serialised, so {"type": "Long", "value": 5} becomes the text
      // "Long:5" and goes through the same parser as typed text.
      body = value.dump();
    } else if (!value.is_null()) {
      *why = "the value of a typed value must be a number, a text or a Boolean";
      return std::nullopt;
    }
    return GivenFromText(j["type"].get<std::string>() + ":" + body, why, variable);
  }
  // Plain strings take the text path so that a TYPE:VALUE prefix inside them still works. Other
  // JSON scalars are never typed.
  if (j.is_string()) return GivenFromText(j.get<std::string>(), why, variable);
  GivenValue g;
  // g.text is the JSON serialisation, so 42 becomes "42" and null becomes "null". FitValue later
  // uses this text when a text variable receives a number.
  g.text = j.dump();
  std::optional<Variant> v = ValueFromJson(j, why);
  if (!v) return std::nullopt;
  g.value = std::move(*v);
  return g;
}

// ---------------------------------------------------------------------------------------------
// Values for a variable.

namespace {

// (code or mask, description) of the entries offered now.
using Entries = std::vector<std::pair<int64_t, std::wstring>>;

std::optional<int64_t> EntryCodeIn(const Entries& entries, bool bits, std::string_view given,
                                   std::string* why) {
  // A key matches when it equals any segment of an entry's description. The set counts repeated
  // hits on one code once, and a key shared by two different codes resolves to nothing.
  auto codeOf = [&](const std::string& wanted) -> std::optional<int64_t> {
    std::set<int64_t> codes;
    for (const auto& [code, description] : entries)
      for (const std::wstring& segment : text::Segments(description))
        if (text::MatchKey(text::Utf8(segment)) == wanted) codes.insert(code);
    if (codes.size() == 1) return *codes.begin();
    return std::nullopt;
  };
  auto refuse = [&](const std::string& part) -> std::optional<int64_t> {
    std::string list;
    // The refusal lists every entry as its code followed by the English pick of its description.
    for (const auto& [code, description] : entries)
      list += (list.empty() ? "" : ", ") + std::to_string(code) + " " +
              text::Utf8(text::PickLanguage(description, L"en"));
    *why = "'" + part + "' is no entry of it" + (list.empty() ? "" : " (entries: " + list + ")");
    return std::nullopt;
  };
  // The whole text is tried first, so an entry text that itself contains ';' still matches as a
  // single entry.
  if (auto code = codeOf(text::MatchKey(given))) return code;
  if (!bits) return refuse(std::string(given));
  int64_t sum = 0;
  const std::string rest(given);
  // For bit enumerations the text is split on ';', each trimmed part must name one entry, and
  // their masks are OR-ed: with masks 1 and 4, "a; b" gives 5. The first part that fails is the
  // one quoted in the refusal.
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find(';', at);
    if (end == std::string::npos) end = rest.size();
    const std::string part = text::Trimmed(rest.substr(at, end - at));
    auto code = codeOf(text::MatchKey(part));
    if (!code) return refuse(part);
    sum |= *code;
    at = end + 1;
  }
  return sum;
}

}  // namespace

std::optional<int64_t> EntryCode(const hostrt::VariableType& type, std::string_view given,
                                 std::string* why) {
  // Bit enumerations take their masks from bitEntries, and every other type takes codes from
  // enumEntries.
  const bool bits = type.typeCode == host::kBitEnumeratedType;
  Entries entries;
  if (bits) {
    for (const auto& keyed : type.bitEntries) {
      const auto* e = Concrete<hostrt::BitEnumValue>(keyed.item);
      // An item that is not the expected concrete kind still gets listed, under its key with an
      // empty description.
      entries.emplace_back(keyed.key, e ? Description(e->description) : L"");
    }
  } else {
    for (const auto& keyed : type.enumEntries) {
      const auto* e = Concrete<hostrt::EnumValue>(keyed.item);
      entries.emplace_back(keyed.key, e ? Description(e->description) : L"");
    }
  }
  return EntryCodeIn(entries, bits, given, why);
}

std::optional<int64_t> EntryCode(const Json& variable, std::string_view given, std::string* why) {
  const Json type = variable.value("type", Json::object());
  // In the JSON form the presence of a "bits" array marks a bit enumeration. Entries missing
  // "mask" or "code" default to 0.
  const bool bits = type.contains("bits");
  Entries entries;
  for (const Json& e : type.value(bits ? "bits" : "enum", Json::array()))
    entries.emplace_back(e.value(bits ? "mask" : "code", int64_t{0}),
                         text::Wide(e.value("description", std::string())));
  return EntryCodeIn(entries, bits, given, why);
}

std::optional<Variant> FitValue(std::wstring_view variable, const hostrt::Variable& var,
                                const GivenValue& given, std::string* why) {
  const Variant& v = given.value;
  // An empty value or a typed TYPE:VALUE one is passed through unchanged, and so is any value
  // whose variable has no type code.
  if (v.IsEmpty() || given.typed) return v;  // host state takes any variant written out
  const hostrt::VariableType* type = var.typeObject();
  if (!type || !type->typeCode) return v;
  const int32_t code = *type->typeCode;
  const int size = type->size.value_or(0);
  const std::string shown =
      text::IsSecretVariable(variable) ? std::string(text::kMasked) : given.text;
  auto refuse = [&](const std::string& reason) -> std::optional<Variant> {
    *why = reason;
    return std::nullopt;
  };
  double number = 0;
  const bool numeric =
      v.kind() != gdx::VarKind::String && v.kind() != gdx::VarKind::Boolean && v.ToDouble(&number);
  switch (code) {
    case host::kFloatType:
      if (!numeric) return refuse("'" + shown + "' is not a number, and it holds a number");
      return v;
    case host::kSignedType:
    case host::kUnsignedType:
    case host::kEnumeratedType:
    case host::kBitEnumeratedType:
    case host::kIndexType: {
      const bool entries = code == host::kEnumeratedType || code == host::kBitEnumeratedType;
      if (!numeric) {
        if (!entries || v.kind() != gdx::VarKind::String)
          return refuse("'" + shown + "' is not a whole number" +
                        (entries ? " or an entry text" : "") + ", and it holds one");
        std::optional<int64_t> entry = EntryCode(*type, given.text, why);
        if (!entry) return std::nullopt;
        // An entry code is narrowed to the smallest kind that holds it: code 7 with size 1 gives
        // Byte, and code 300 with size 1 gives Integer.
        if (size <= 1 && *entry >= 0 && *entry <= 255)
          return Variant::FromByte(static_cast<uint8_t>(*entry));
        if (*entry >= INT16_MIN && *entry <= INT16_MAX)
          return Variant::FromInteger(static_cast<int16_t>(*entry));
        return Variant::FromLong(static_cast<int32_t>(*entry));
      }
      // Numeric values are only checked here, not narrowed. TypedFor does the narrowing later.
      if (number != std::floor(number))
        return refuse("'" + shown + "' is not a whole number, and it holds one");
      // The range is 2^(8*size) values: a signed size 2 takes -32768 to 32767, an unsigned size 1
      // takes 0 to 255. Sizes outside 1 to 4 skip this check, and index types count as signed.
      if (size >= 1 && size <= 4) {
        const bool isSigned = code == host::kSignedType || code == host::kIndexType;
        const double span = std::ldexp(1.0, 8 * size);
        const double lo = isSigned ? -span / 2 : 0, hi = isSigned ? span / 2 - 1 : span - 1;
        if (number < lo || number > hi)
          return refuse("'" + shown + "' does not fit its " + std::to_string(size) + " byte" +
                        (size > 1 ? "s" : "") + " (" + Number(lo) + " to " + Number(hi) +
                        "); write it as TYPE:VALUE to hold it anyway");
      }
      return v;
    }
    case host::kAsciiType:
    case host::kPackedAsciiType:
      if (v.kind() == gdx::VarKind::String) return v;
      // A non-string value becomes the text as written, so JSON 42 becomes "42" rather than a
      // formatted double.
      return Variant::FromString(text::Wide(given.text));
    case host::kDateType:  // kept as dates are shown: DD/MM/YYYY
      // Date strings are normalised by TypedFor, and non-strings are first turned back into their
      // written text.
      return TypedFor(type, v.kind() == gdx::VarKind::String ? v
                                                             : Variant::FromString(text::Wide(given.text)));
    default:
      return v;
  }
}

std::string CheckWrite(std::wstring_view variable, const hostrt::Variable& v,
                       const Variant& value) {
  const std::string name = text::Utf8(variable);
  // Handling the server leaves unset keeps the host's default: read and write.
  const auto writable = v.handling.find(host::kHandlingWrite);
  if (writable != v.handling.end() && !writable->second) return name + " is read-only";
  if (!v.validity) return name + " is not valid in the device's present configuration";
  const hostrt::VariableType* type = v.typeObject();
  const int32_t code = type && type->typeCode ? *type->typeCode : -1;
  // Without a declared size, floats count as 4 bytes and everything else as 1. An unknown type
  // code becomes -1 and ends in the default refusal.
  const int32_t size = type && type->size ? *type->size : (code == host::kFloatType ? 4 : 1);
  const std::string shown = Shown(variable, value);

  // Text and date types return from this branch, so the range-0 limits below never apply to them.
  if (code == host::kAsciiType || code == host::kPackedAsciiType || code == host::kDateType) {
    if (value.kind() != gdx::VarKind::String) return name + ": " + shown + " is not a text";
    const std::wstring_view w = value.string_value();
    if (code == host::kDateType) {
      const std::optional<text::Date> d = text::ParseDate(w);
      return d && text::IsCalendarDate(*d) ? "" : name + ": " + shown + " is not a date dd/mm/yyyy";
    }
    if (static_cast<int32_t>(w.size()) > size)
      return name + ": " + shown + " is longer than " + std::to_string(size) + " characters";
    for (wchar_t c : w) {
      // Lower-case letters are folded to upper case only for packed text. Packed text allows 0x20
      // to 0x5F after folding, so 'a' passes as 'A'; plain text allows 0x20 to 0xFF as given.
      const wchar_t up = c >= L'a' && c <= L'z' ? c - 32 : c;
      if (code == host::kPackedAsciiType ? (up < 0x20 || up > 0x5F) : (c < 0x20 || c > 0xFF))
        return name + ": " + shown + " holds a character the device cannot store";
    }
    return "";
  }

  double d = 0;
  if (value.kind() == gdx::VarKind::String || value.kind() == gdx::VarKind::Boolean ||
      !value.ToDouble(&d) || !std::isfinite(d))
    return name + ": " + shown + " is not a number";
  switch (code) {
    case host::kFloatType:
      if (std::fabs(d) > std::numeric_limits<float>::max())
        return name + ": " + shown + " is outside the single-precision range";
      break;
    case host::kSignedType:
    case host::kUnsignedType: {
      if (!WholeNumber(d)) return name + ": " + shown + " is not a whole number";
      // Unlike FitValue, the size here is clamped to 1 to 4, so a size of 8 is checked as 4 bytes.
      const double span = std::ldexp(1.0, 8 * std::clamp(size, 1, 4));
      const double lo = code == host::kSignedType ? -span / 2 : 0,
                   hi = code == host::kSignedType ? span / 2 - 1 : span - 1;
      if (d < lo || d > hi)
        return name + ": " + shown + " does not fit " + std::to_string(size) + " byte(s)";
      break;
    }
    case host::kEnumeratedType: {
      std::string offered;
      for (const auto& keyed : type->enumEntries) {
        // The value must equal a key offered now. A match returns at once, so enumerations skip
        // the range-0 limits.
        if (WholeNumber(d) && keyed.key == d) return "";
        const auto* e = Concrete<hostrt::EnumValue>(keyed.item);
        offered += (offered.empty() ? "" : ", ") + std::to_string(keyed.key);
        if (e && e->description)
          offered += " " + text::Utf8(text::PickLanguage(*e->description, L"en"));
      }
      return name + ": " + shown + " is not an entry offered now (" + offered + ")";
    }
    case host::kBitEnumeratedType: {
      if (!WholeNumber(d) || d < 0) return name + ": " + shown + " is not a set of bits";
      int64_t allowed = 0;
      // The allowed mask is the OR of every entry: with masks 1, 2 and 8 it is 11, so 4 is refused
      // and 9 passes.
      for (const auto& keyed : type->bitEntries) allowed |= keyed.key;
      if ((static_cast<int64_t>(d) & ~allowed) != 0)
        return name + ": " + shown + " sets bits that are not entries";
      return "";
    }
    case host::kIndexType: {
      // When the valid index list is missing or not the expected kind, every index is refused.
      const auto* list = Concrete<hostrt::IndexValueList>(type->validIndexes);
      if (list)
        for (const Variant& allowed : list->items) {
          double a = 0;
          if (allowed.ToDouble(&a) && a == d) return "";
        }
      return name + ": " + shown + " is not an index of its array";
    }
    default:
      return name + ": the server gives no type the host can write";
  }
  // Range 0, where the item has one.
  double limit = 0;
  if (const auto lo = type->minValue.find(0);
      lo != type->minValue.end() && lo->second.ToDouble(&limit) && d < limit)
    return name + ": " + shown + " is below the minimum " + Number(limit);
  if (const auto hi = type->maxValue.find(0);
      hi != type->maxValue.end() && hi->second.ToDouble(&limit) && d > limit)
    return name + ": " + shown + " is above the maximum " + Number(limit);
  return "";
}

Variant TypedFor(const hostrt::VariableType* type, const Variant& value) {
  // A date string is rewritten in FormatDate's form when it parses, and is kept unchanged when it
  // does not.
  if (type && type->typeCode == host::kDateType && value.kind() == gdx::VarKind::String) {
    const std::optional<text::Date> date = text::ParseDate(value.string_value());
    return date ? Variant::FromString(text::FormatDate(*date)) : value;
  }
  double d = 0;
  if (!type || !type->typeCode || value.kind() == gdx::VarKind::String || !value.ToDouble(&d))
    return value;
  // A missing size counts as 1 byte.
  const int32_t size = type->size.value_or(1);
  switch (*type->typeCode) {
    case host::kFloatType:
      return Variant::FromSingle(static_cast<float>(d));
    case host::kSignedType:
    case host::kIndexType:
      return size <= 2 ? Variant::FromInteger(static_cast<int16_t>(d))
                       : Variant::FromLong(static_cast<int32_t>(d));
    default:
      if (size == 1) return Variant::FromByte(static_cast<uint8_t>(d));
      // An unsigned-style size-2 value above 32767 becomes a Long, since an Integer cannot hold
      // it: 40000 gives Long 40000.
      if (size == 2 && d <= 32767) return Variant::FromInteger(static_cast<int16_t>(d));
      return Variant::FromLong(static_cast<int32_t>(d));
  }
}

}  // namespace online
