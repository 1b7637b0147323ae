/*
 * Moves a device configuration between the host's values after an upload, the JSON configuration
 * file and the Configuration struct. FromUpload takes the identity and each read value, and turns
 * non-finite numbers, the upload's refusals and its missing values into Refusal entries. ToJson
 * writes the format, date, identity and a values object whose entries are typed values, device
 * refusals or notRead reasons. ParseConfiguration checks every member and range to rebuild the
 * struct. Secret variables are dropped at each of these steps. The remaining helpers compare
 * values and format identities and the current time for display.
 */
#include "online/configuration.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include "errors/error.h"
#include "files/files.h"
#include "text/json.h"
#include "text/language.h"
#include "text/text.h"

namespace online {

namespace {

// Returns 0 when the value does not convert to a number; otherwise the double truncated toward
// zero.
int Int(const hostrt::Host& host, std::wstring_view name) {
  double d = 0;
  return host.GetValue(name).ToDouble(&d) ? static_cast<int>(d) : 0;
}

// A value as the file holds it: {"type", "value"}, a float as its double and any other number
// as a whole number (VariantJson writes a float by its shortest text: files keep their form).
Json FileValueJson(const Variant& v) {
  // Empty gets a type but no value member; a Boolean is true when its number is nonzero.
  Json j;
  j["type"] = gdx::VarKindName(v.kind());
  double d = 0;
  switch (v.kind()) {
    case gdx::VarKind::Empty:
      break;
    case gdx::VarKind::String:
      j["value"] = gdx::ToUtf8(v.string_value());
      break;
    case gdx::VarKind::Boolean:
      j["value"] = v.ToDouble(&d) && d != 0;
      break;
    case gdx::VarKind::Single:
    case gdx::VarKind::Double:
      v.ToDouble(&d);
      j["value"] = d;
      break;
    default:
      // Other numeric kinds are written as whole numbers, so a Long holding 42 becomes 42, not
      // 42.0, and parses back as an integer.
      v.ToDouble(&d);
      j["value"] = static_cast<int64_t>(d);
      break;
  }
  return j;
}

// A whole number from lo to hi at `node`; refused naming `member`.
int64_t WholeIn(const Json& node, const std::string& member, std::string_view source, int64_t lo,
                int64_t hi) {
  // Only JSON integers pass, so 3.0 is refused. An unsigned number is checked against hi alone,
  // which holds because each lo passed here is 0 or negative. Example: 256 for a Byte is refused
  // as not from 0 to 255.
  const bool whole = node.is_number_integer();
  const bool fits =
      whole && (node.is_number_unsigned() ? node.get<uint64_t>() <= uint64_t(hi)
                                          : node.get<int64_t>() >= lo && node.get<int64_t>() <= hi);
  if (!fits)
    text::ThrowJson(source, member + " is not a whole number from " + std::to_string(lo) + " to " +
                                std::to_string(hi));
  return node.get<int64_t>();
}

// A value as the file writes it, {"type": T, "value": V}; refused naming `member`.
Variant VariantFromJson(const Json& j, const std::string& member, std::string_view source) {
  const auto refuse = [&](const std::string& why) -> Variant {
    text::ThrowJson(source, member + " " + why);
  };
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
    return refuse("is not {\"type\": TYPE, \"value\": VALUE}");
  const std::string type = j["type"];
  if (type == "Empty") return Variant();
  if (!j.contains("value")) return refuse("has no value");
  const Json& v = j["value"];
  if (type == "String") {
    if (!v.is_string()) return refuse("is a String whose value is not a string");
    return Variant::FromString(gdx::FromUtf8(v.get<std::string>()));
  }
  if (type == "Boolean") {
    if (!v.is_boolean()) return refuse("is a Boolean whose value is not true or false");
    return Variant::FromBoolean(v.get<bool>());
  }
  // An unknown type is refused before its value is looked at.
  if (type != "Single" && type != "Double" && type != "Byte" && type != "Integer" && type != "Long")
    return refuse("has the unknown type '" + type + "'");
  if (!v.is_number()) return refuse("is a " + type + " whose value is not a number");
  const double d = v.get<double>();
  if (type == "Single") {
    // The negated comparison refuses NaN, which compares false, along with infinities and
    // magnitudes beyond float.
    if (!(std::fabs(d) <= std::numeric_limits<float>::max()))
      return refuse("is outside the single-precision range");
    return Variant::FromSingle(static_cast<float>(d));
  }
  if (type == "Double") return Variant::FromDouble(d);
  // Byte takes 0 to 255, Integer the 16-bit range and Long the 32-bit range.
  const auto [lo, hi] = type == "Byte"      ? std::pair<int64_t, int64_t>{0, 255}
                        : type == "Integer" ? std::pair<int64_t, int64_t>{INT16_MIN, INT16_MAX}
                                            : std::pair<int64_t, int64_t>{INT32_MIN, INT32_MAX};
  // WholeIn also refuses a fractional or float-form number that passed the is_number check, naming
  // member.value.
  const int64_t i = WholeIn(v, member + ".value", source, lo, hi);
  if (type == "Byte") return Variant::FromByte(static_cast<uint8_t>(i));
  if (type == "Integer") return Variant::FromInteger(static_cast<int16_t>(i));
  return Variant::FromLong(static_cast<int32_t>(i));
}

}  // namespace

// Linear search in stored order; returns the first entry of that name, or nullptr.
const Variant* Configuration::Find(std::wstring_view name) const {
  for (const auto& [n, v] : values)
    if (n == name) return &v;
  return nullptr;
}

// Each numeric member falls back to 0 when the host's value doesn't convert; the tag is kept only
// when it is a string.
Identity IdentityOf(const hostrt::Host& host) {
  Identity id;
  id.manufacturerId = Int(host, L"manufacturer_id");
  id.deviceType = Int(host, L"device_type");
  id.deviceRevision = Int(host, L"transmitter_revision");
  id.universalRevision = Int(host, L"universal_revision");
  id.softwareRevision = Int(host, L"software_revision");
  id.hardwareRevision = Int(host, L"hardware_revision");
  double d = 0;
  id.deviceId = host.GetValue(L"device_id").ToDouble(&d) ? static_cast<int64_t>(d) : 0;
  const Variant tag = host.GetValue(L"tag");
  if (tag.kind() == gdx::VarKind::String) id.tag = tag.string_value();
  return id;
}

Configuration FromUpload(const hostrt::Host& host, const Upload& upload, std::string date) {
  Configuration c;
  c.identity = IdentityOf(host);
  c.date = std::move(date);
  for (const std::wstring& name : upload.read) {
    if (text::IsSecretVariable(name)) continue;
    Variant v = host.GetValue(name);
    double d = 0;
    // Strings are exempt; a NaN or infinite number is recorded as not read, with a reason instead
    // of a value.
    if (v.kind() != gdx::VarKind::String && v.ToDouble(&d) && !std::isfinite(d)) {
      c.refused.emplace(name, Refusal{0, L"", "the value is not a finite number"});
      continue;
    }
    c.values.emplace_back(name, std::move(v));
  }
  // Then come the device's refusals, with code and text, and the variables that gave no value,
  // with the upload's reason.
  for (const auto& [name, reply] : upload.refused)
    if (!text::IsSecretVariable(name))
      c.refused.emplace(name, Refusal{reply.responseCode, reply.responseText, ""});
  for (const auto& [name, why] : upload.noValue)
    if (!text::IsSecretVariable(name)) c.refused.emplace(name, Refusal{0, L"", why});
  return c;
}

Json IdentityJson(const Identity& id) {
  return {{"manufacturerId", id.manufacturerId},
          {"deviceType", id.deviceType},
          {"deviceRevision", id.deviceRevision},
          {"universalRevision", id.universalRevision},
          {"softwareRevision", id.softwareRevision},
          {"hardwareRevision", id.hardwareRevision},
          {"deviceId", id.deviceId},
          {"tag", gdx::ToUtf8(id.tag)}};
}

std::string ToJson(const Configuration& config) {
  Json j;
  j["format"] = kConfigFormat;
  j["date"] = config.date;
  j["device"] = IdentityJson(config.identity);
  j["values"] = Json::object();
  for (const auto& [name, value] : config.values)
    if (!text::IsSecretVariable(name)) j["values"][gdx::ToUtf8(name)] = FileValueJson(value);
  // Refusals are written after values, so a name present in both ends up as its refusal. A
  // nonempty notRead reason is written instead of a code and text.
  for (const auto& [name, r] : config.refused)
    if (text::IsSecretVariable(name)) {
      continue;
    } else if (!r.notRead.empty()) {
      j["values"][gdx::ToUtf8(name)] = {{"notRead", r.notRead}};
    } else {
      j["values"][gdx::ToUtf8(name)] = {{"refused", r.responseCode}, {"text", gdx::ToUtf8(r.text)}};
    }
  return j.dump(2) + "\n";
}

Configuration ParseConfiguration(std::string_view text, std::string_view source) {
  const Json j = text::ParseJson<Json>(text, source);
  // The format member must equal kConfigFormat.
  if (!j.is_object()) text::ThrowJson(source, "not a JSON object");
  if (text::String(j, "format", source, true) != kConfigFormat)
    text::ThrowJson(source,
                    "not a configuration file (format is not " + std::string(kConfigFormat) + ")");
  Configuration c;
  c.date = text::String(j, "date", source, true);
  const Json* device = text::Member(j, "device", source);
  if (!device || !device->is_object())
    text::ThrowJson(source, "device is missing or not an object");
  // Identity members: required ones, then the others (0 when missing), each within its bytes.
  const auto member = [&](const char* key, int64_t max, bool required) -> int64_t {
    const std::string path = std::string("device.") + key;
    if (!required && !text::Member(j, path, source)) return 0;
    return text::IntegerIn(j, path, source, 0, max);
  };
  Identity& id = c.identity;
  id.manufacturerId = static_cast<int>(member("manufacturerId", 0xFFFF, true));
  id.deviceType = static_cast<int>(member("deviceType", 0xFFFF, true));
  id.deviceRevision = static_cast<int>(member("deviceRevision", 0xFF, true));
  id.universalRevision = static_cast<int>(member("universalRevision", 0xFF, false));
  id.softwareRevision = static_cast<int>(member("softwareRevision", 0xFF, false));
  id.hardwareRevision = static_cast<int>(member("hardwareRevision", 0xFF, false));
  id.deviceId = member("deviceId", 0xFFFFFF, false);
  id.tag = gdx::FromUtf8(text::String(j, "device.tag", source, true));
  const Json* values = text::Member(j, "values", source);
  if (!values || !values->is_object())
    text::ThrowJson(source, "values is missing or not an object");
  for (const auto& [name, entry] : values->items()) {
    const std::wstring wide = gdx::FromUtf8(name);
    if (text::IsSecretVariable(wide)) continue;  // never taken from a file
    const std::string path = "values." + name;
    // An object with "refused" is a device refusal: a code from 0 to 255 and an optional string
    // text ("" when missing).
    if (entry.is_object() && entry.contains("refused")) {
      const int code =
          static_cast<int>(WholeIn(entry["refused"], path + ".refused", source, 0, 255));
      if (entry.contains("text") && !entry["text"].is_string())
        text::ThrowJson(source, path + ".text is not a string");
      c.refused.emplace(wide, Refusal{code, gdx::FromUtf8(entry.value("text", std::string())), ""});
      continue;
    }
    if (entry.is_object() && entry.contains("notRead")) {
      // notRead must be a nonempty string, since ToJson and RefusalShown treat an empty reason as
      // a device refusal.
      if (!entry["notRead"].is_string() || entry["notRead"].get<std::string>().empty())
        text::ThrowJson(source, path + ".notRead is not a reason");
      c.refused.emplace(wide, Refusal{0, L"", entry["notRead"].get<std::string>()});
      continue;
    }
    c.values.emplace_back(wide, VariantFromJson(entry, path, source));
  }
  return c;
}

// why must not be null. The empty source makes messages start with ": ", which is cut: ": values
// is missing or not an object" becomes "values is missing or not an object". Only errors::Error is
// caught.
std::optional<Configuration> FromJson(std::string_view text, std::string* why) {
  try {
    return ParseConfiguration(text, "");
  } catch (const errors::Error& e) {
    std::string m = e.message();
    *why = m.rfind(": ", 0) == 0 ? m.substr(2) : m;  // without the empty source
    return std::nullopt;
  }
}

Configuration ReadConfigurationFile(const std::string& path) {
  // The file is read up to kMaxConfigurationBytes, and its path names the source in each refusal.
  return ParseConfiguration(files::ReadBounded(path, "configuration file", kMaxConfigurationBytes),
                            path);
}

// Checks value names, then refusal names, and describes the first that the host has not registered
// as a variable; "" when every name is known.
std::string UnknownItem(const hostrt::Host& host, const Configuration& config) {
  std::vector<const std::wstring*> names;
  for (const auto& [name, value] : config.values) names.push_back(&name);
  for (const auto& [name, refusal] : config.refused) names.push_back(&name);
  for (const std::wstring* name : names)
    if (!host.Registered(*name, host::kVariableKind))
      return "values." + gdx::ToUtf8(*name) + " is no variable of this description";
  return "";
}

// Example: code 5 gives "(refused, response code 5)", and a reason "timeout" gives "(not read:
// timeout)".
std::string RefusalShown(const Refusal& r) {
  return r.notRead.empty() ? "(refused, response code " + std::to_string(r.responseCode) + ")"
                           : "(not read: " + r.notRead + ")";
}

// Five hex bytes: the low bytes of manufacturer and device type, then deviceId's three bytes high
// to low. Manufacturer 0x26, device type 0x1A2B and deviceId 0x123456 give "26 2B 12 34 56"; the
// 24-byte buffer holds those 14 characters and the terminator.
std::string UniqueId(const Identity& id) {
  char text[24];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X", unsigned(id.manufacturerId) & 0xFF,
                unsigned(id.deviceType) & 0xFF, unsigned(id.deviceId >> 16) & 0xFF,
                unsigned(id.deviceId >> 8) & 0xFF, unsigned(id.deviceId) & 0xFF);
  return text;
}

// A string equals only a string with the same text. Numbers match exactly or after rounding both
// to float, so a Single 0.1 matches a Double 0.1. Values that don't convert match only when both
// are empty.
bool SameValue(const Variant& a, const Variant& b) {
  const bool textA = a.kind() == gdx::VarKind::String, textB = b.kind() == gdx::VarKind::String;
  if (textA || textB) return textA && textB && a.string_value() == b.string_value();
  double x = 0, y = 0;
  if (!a.ToDouble(&x) || !b.ToDouble(&y)) return a.IsEmpty() && b.IsEmpty();
  return x == y || static_cast<float>(x) == static_cast<float>(y);
}

std::string DescribeKind(const Identity& i) {
  return "manufacturer " + std::to_string(i.manufacturerId) + ", device type " +
         std::to_string(i.deviceType) + ", revision " + std::to_string(i.deviceRevision);
}

// Current UTC time as year-month-day, "T", hours:minutes:seconds and "Z", using the POSIX
// gmtime_r.
std::string NowUtc() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace online
