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
//               "X": {"refused": 2, "text": "Invalid selection|de|..."}, ...}}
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
  std::wstring text;  // the command's text for it (MultiLanguageText)
};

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

std::string ToJson(const Configuration& config);
// Nothing (and `why`) for a text that is not a configuration of this format.
std::optional<Configuration> FromJson(std::string_view text, std::string* why);

// The current UTC time as "2026-12-13T00:40:00Z".
std::string NowUtc();

}  // namespace online
