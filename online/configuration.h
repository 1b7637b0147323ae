// A device configuration as a file holds it: the device's identity, the date of the upload and
// every uploaded variable's value by name with its type, or the response code with which the
// device refused to read it. The access and private codes are never part of it.
//
// File format "ddhost-config/1" (JSON, UTF-8):
//   {"format": "ddhost-config/1", "date": "2026-12-13T00:40:00Z",
//    "device": {"manufacturerId": 17, "deviceType": 70, "deviceRevision": 1,
//               "universalRevision": 5, "softwareRevision": 2, "hardwareRevision": 1,
//               "deviceId": 1052691, "tag": "FT-101"},
//    "values": {"SYSUNITVOLFLOW": {"type": "Byte", "value": 10},
//               "X": {"refused": 2, "text": "Invalid selection|de|..."},
//               "Y": {"notRead": "the reply was too short to hold it"}, ...}}
// An item is a value, a refusal (the device answered the read with an error response code) or
// not read (the device answered, but its reply held no value for it: too short, or a float that
// is no number).
#pragma once

#include <gdx/platform.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "online/device_session.h"
#include "online/values.h"

namespace online {

inline constexpr std::string_view kConfigFormat = "ddhost-config/1";

struct Identity {
  int manufacturerId = 0;
  int deviceType = 0;
  int deviceRevision = 0;  // transmitter_revision
  int universalRevision = 0;
  int softwareRevision = 0;
  int hardwareRevision = 0;
  int64_t deviceId = 0;
  std::wstring tag;
  // Same manufacturer, device type and device revision: one description fits both.
  bool SameKind(const Identity& other) const {
    return manufacturerId == other.manufacturerId && deviceType == other.deviceType &&
           deviceRevision == other.deviceRevision;
  }
};

struct Refusal {
  int responseCode = 0;
  std::wstring text;    // the command's text for it (MultiLanguageText)
  std::string notRead;  // set instead when the reply held no value for it: why
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// How a refusal is shown beside values: "(refused, response code 6)", "(not read: why)".
std::string RefusalShown(const Refusal& r);

// "manufacturer 17, device type 70, revision 1"
std::string DescribeKind(const Identity& id);

// The unique id as a technician reads it, "11 46 10 10 13": manufacturer, device type and the
// three bytes of the device id, in hex.
std::string UniqueId(const Identity& id);

// The identity as JSON, as a configuration file's "device" holds it: manufacturerId, deviceType,
// deviceRevision, universalRevision, softwareRevision, hardwareRevision, deviceId and tag.
Json IdentityJson(const Identity& id);

// Two values as the device holds them: numbers compare as single floats or whole numbers, texts
// exactly; a value that is no number equals only another empty one.
bool SameValue(const Variant& a, const Variant& b);

struct Configuration {
  Identity identity;
  std::string date;                                      // ISO 8601, UTC
  std::vector<std::pair<std::wstring, Variant>> values;  // upload order
  std::map<std::wstring, Refusal, std::less<>> refused;

  const Variant* Find(std::wstring_view name) const;
};

// The identity as the host's values hold it (command 0 and 13 replies).
Identity IdentityOf(const hostrt::Host& host);

// The configuration an upload read: the values of what was read (secrets left out) and the
// refusals, stamped with `date`.
Configuration FromUpload(const hostrt::Host& host, const Upload& upload, std::string date);

// The largest configuration file read.
inline constexpr size_t kMaxConfigurationBytes = 16 * 1024 * 1024;

std::string ToJson(const Configuration& config);
// The configuration `text` holds. Throws errors::Kind::kBadInput, one line beginning with
// `source` and naming the member, for anything else: not JSON, nested too deep, another format,
// an identity member missing, of another type or out of its range, a value not of its type.
Configuration ParseConfiguration(std::string_view text, std::string_view source);
// The same; nothing (and `why`, without a source) for a text that is not a configuration.
std::optional<Configuration> FromJson(std::string_view text, std::string* why);
// The configuration file at `path` (a regular file of at most kMaxConfigurationBytes); throws
// kBadInput naming the file.
Configuration ReadConfigurationFile(const std::string& path);
// "values.NAME is no variable of this description" for the first item of `config` the
// description has no variable for; "" when it has them all.
std::string UnknownItem(const hostrt::Host& host, const Configuration& config);

// The current UTC time as "2026-12-13T00:40:00Z".
std::string NowUtc();

}  // namespace online
