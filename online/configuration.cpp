#include "online/configuration.h"

#include "text/language.h"
#include "text/text.h"

#include <ctime>
#include <nlohmann/json.hpp>

namespace online {

using Json = nlohmann::ordered_json;

namespace {

int Int(const hostrt::Host& host, std::wstring_view name) {
  double d = 0;
  return host.GetValue(name).ToDouble(&d) ? static_cast<int>(d) : 0;
}

Json VariantJson(const Variant& v) {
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
      v.ToDouble(&d);
      j["value"] = static_cast<int64_t>(d);
      break;
  }
  return j;
}

std::optional<Variant> VariantFromJson(const Json& j) {
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) return std::nullopt;
  const std::string type = j["type"];
  if (type == "Empty") return Variant();
  if (!j.contains("value")) return std::nullopt;
  const Json& v = j["value"];
  if (type == "String") {
    if (!v.is_string()) return std::nullopt;
    return Variant::FromString(gdx::FromUtf8(v.get<std::string>()));
  }
  if (type == "Boolean") {
    if (!v.is_boolean()) return std::nullopt;
    return Variant::FromBoolean(v.get<bool>());
  }
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (type == "Single") return Variant::FromSingle(static_cast<float>(d));
  if (type == "Double") return Variant::FromDouble(d);
  if (!v.is_number_integer()) return std::nullopt;
  const int64_t i = v.get<int64_t>();
  if (type == "Byte" && i >= 0 && i <= 255) return Variant::FromByte(static_cast<uint8_t>(i));
  if (type == "Integer" && i >= INT16_MIN && i <= INT16_MAX)
    return Variant::FromInteger(static_cast<int16_t>(i));
  if (type == "Long" && i >= INT32_MIN && i <= INT32_MAX)
    return Variant::FromLong(static_cast<int32_t>(i));
  return std::nullopt;
}

}  // namespace

const Variant* Configuration::Find(std::wstring_view name) const {
  for (const auto& [n, v] : values)
    if (n == name) return &v;
  return nullptr;
}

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
  for (const std::wstring& name : upload.read)
    if (!text::IsSecretVariable(name)) c.values.emplace_back(name, host.GetValue(name));
  for (const auto& [name, reply] : upload.refused)
    if (!text::IsSecretVariable(name))
      c.refused.emplace(name, Refusal{reply.responseCode, reply.responseText});
  return c;
}

std::string ToJson(const Configuration& config) {
  Json j;
  j["format"] = kConfigFormat;
  j["date"] = config.date;
  const Identity& id = config.identity;
  j["device"] = {{"manufacturerId", id.manufacturerId},
                 {"deviceType", id.deviceType},
                 {"deviceRevision", id.deviceRevision},
                 {"universalRevision", id.universalRevision},
                 {"softwareRevision", id.softwareRevision},
                 {"hardwareRevision", id.hardwareRevision},
                 {"deviceId", id.deviceId},
                 {"tag", gdx::ToUtf8(id.tag)}};
  j["values"] = Json::object();
  for (const auto& [name, value] : config.values)
    if (!text::IsSecretVariable(name)) j["values"][gdx::ToUtf8(name)] = VariantJson(value);
  for (const auto& [name, r] : config.refused)
    if (!text::IsSecretVariable(name))
      j["values"][gdx::ToUtf8(name)] = {{"refused", r.responseCode}, {"text", gdx::ToUtf8(r.text)}};
  return j.dump(2) + "\n";
}

std::optional<Configuration> FromJson(std::string_view text, std::string* why) {
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *why = "not a JSON object";
    return std::nullopt;
  }
  if (j.value("format", std::string()) != kConfigFormat) {
    *why = "not a configuration file (format is not " + std::string(kConfigFormat) + ")";
    return std::nullopt;
  }
  Configuration c;
  c.date = j.value("date", std::string());
  const Json device = j.value("device", Json::object());
  const auto number = [&](const char* key, auto* out) {
    if (!device.contains(key) || !device[key].is_number_integer()) {
      *why = std::string("device.") + key + " is missing or not a whole number";
      return false;
    }
    *out = device[key].get<std::remove_pointer_t<decltype(out)>>();
    return true;
  };
  Identity& id = c.identity;
  if (!number("manufacturerId", &id.manufacturerId) || !number("deviceType", &id.deviceType) ||
      !number("deviceRevision", &id.deviceRevision))
    return std::nullopt;
  id.universalRevision = device.value("universalRevision", 0);
  id.softwareRevision = device.value("softwareRevision", 0);
  id.hardwareRevision = device.value("hardwareRevision", 0);
  id.deviceId = device.value("deviceId", int64_t{0});
  id.tag = gdx::FromUtf8(device.value("tag", std::string()));
  if (!j.contains("values") || !j["values"].is_object()) {
    *why = "values is missing or not an object";
    return std::nullopt;
  }
  for (const auto& [name, entry] : j["values"].items()) {
    const std::wstring wide = gdx::FromUtf8(name);
    if (text::IsSecretVariable(wide)) continue;  // never taken from a file
    if (entry.is_object() && entry.contains("refused")) {
      if (!entry["refused"].is_number_integer()) {
        *why = "values." + name + ".refused is not a response code";
        return std::nullopt;
      }
      c.refused.emplace(wide, Refusal{entry["refused"].get<int>(),
                                      gdx::FromUtf8(entry.value("text", std::string()))});
      continue;
    }
    std::optional<Variant> v = VariantFromJson(entry);
    if (!v) {
      *why = "values." + name + " is not {\"type\": ..., \"value\": ...} of a known type";
      return std::nullopt;
    }
    c.values.emplace_back(wide, std::move(*v));
  }
  return c;
}

std::string NowUtc() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace online
