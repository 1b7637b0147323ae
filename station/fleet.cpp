// Listing the devices behind a device URI.
#include "station/fleet.h"

#include "errors/error.h"
#include "online/host_values.h"
#include "station/station.h"

namespace station {

const char* FoundDevice::RoleName() const {
  switch (role) {
    case Role::kIoSystem:
      return "io-system";
    case Role::kSubDevice:
      return "sub-device";
    case Role::kDevice:
      break;
  }
  return "device";
}

std::vector<FoundDevice> ListDevices(const std::string& uri, const ListOptions& options) {
  Options o;
  o.uri = uri;
  Device device(o, online::DefaultDevice());
  const DeviceUri parts = ParseDeviceUri(uri);
  Connection& connection = device.connection();
  std::vector<Identity> ids;
  // A URI with a sub-device path reaches exactly one device, so that device is polled alone rather
  // than enumerated.
  if (parts.subDevice) {
    ids.push_back(connection.Poll());
  } else {
    // search widens the range to polling addresses 0..63; otherwise the URI's own range is used
    // (one address, or 0..15 for address=search or sim).
    const int from = options.search ? 0 : parts.pollFrom;
    const int to = options.search ? hart::kMaxPollingAddress : parts.pollTo;
    ids = connection.Enumerate(from, to);
    if (ids.empty())
      errors::Throw(errors::Kind::kLinkFailed,
                    "no device answers at polling address" +
                        (from == to ? " " + std::to_string(from)
                                    : "es " + std::to_string(from) + " to " + std::to_string(to)) +
                        " on " + connection.link().Name());
  }
  std::vector<FoundDevice> out;
  // Sub-devices follow their I/O system in the enumeration. This holds the polling address of the
  // last entry that is not a sub-device, and it goes into each following sub-device's URI.
  int ioAddress = 0;
  for (const Identity& id : ids) {
    FoundDevice f;
    f.gateway = uri;
    f.identity = id;
    f.covered = id.Covered();
    if (parts.subDevice) {
      f.role = FoundDevice::Role::kSubDevice;
      f.path = uri;
    } else if (id.subDevice) {
      f.role = FoundDevice::Role::kSubDevice;
      f.path = DeviceUriFor(parts, ioAddress, &id.address);
    } else {
      f.role = id.ioSystem ? FoundDevice::Role::kIoSystem : FoundDevice::Role::kDevice;
      f.path = DeviceUriFor(parts, id.pollingAddress);
      ioAddress = id.pollingAddress;
    }
    // Only a device that is not a sub-device and has no tag yet is asked for one with command 13.
    // A sub-device keeps whatever tag its identity carries, even an empty one.
    f.tag = id.tag.empty() && !id.subDevice ? connection.ReadTag(id) : id.tag;
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace station
