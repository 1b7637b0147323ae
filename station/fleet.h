// The devices a device URI reaches: every device that answers there and, behind each I/O
// system, its sub-devices, each with the URI that reaches it alone. `ddhost scan` lists them;
// a fleet run picks the covered ones.
#pragma once

#include <string>
#include <vector>

#include "station/identity.h"

namespace station {

struct FoundDevice {
  enum class Role { kDevice, kIoSystem, kSubDevice };
  std::string gateway;  // the URI it was found at, as given
  std::string path;     // the device URI that reaches this device alone
  Role role = Role::kDevice;
  Identity identity;    // what command 0 (a sub-device: its I/O system's list) says
  std::string tag;
  bool covered = false;  // by this description

  // "device", "io-system", "sub-device"
  const char* RoleName() const;
};

struct ListOptions {
  bool search = false;  // polling addresses 0..63 instead of the URI's own
};

// Lists the devices at `uri` (a device URI; with a sub-device path, that sub-device alone).
// Throws errors::Kind::kBadInput for a malformed URI and kLinkFailed when the link cannot be
// opened or nothing answers.
std::vector<FoundDevice> ListDevices(const std::string& uri, const ListOptions& options = {});

}  // namespace station
