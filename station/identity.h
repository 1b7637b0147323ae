// Who a device says it is: command 0's reply decoded (universal revisions 5 to 7), and whether
// this description covers the device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hart/frame.h"

namespace station {

// Where a sub-device sits behind its I/O system.
struct Placement {
  int card = 0;
  int channel = 0;
  int pollingAddress = 0;
};

struct Identity {
  int pollingAddress = 0;
  uint8_t responseCode = 0;
  uint8_t deviceStatus = 0;
  uint16_t manufacturer = 0;  // revision 7: the 16-bit code; else the 8-bit one
  uint16_t deviceType = 0;    // revision 7: the expanded device type
  uint8_t requestPreambles = 0;
  uint8_t universalRevision = 0;
  uint8_t deviceRevision = 0;
  uint8_t softwareRevision = 0;
  uint8_t hardwareRevision = 0;
  uint8_t physicalSignaling = 0;
  uint8_t flags = 0;
  uint32_t deviceId = 0;
  std::optional<uint8_t> responsePreambles, maxDeviceVariables, extendedStatus;  // 6 and later
  std::optional<uint16_t> configChangeCounter, privateLabel;                     // 6 / 7
  hart::Address address;  // the unique (long) address
  std::optional<Placement> subDevice;  // a device behind an I/O system: its place there
  bool ioSystem = false;               // an I/O system (it answers command 74)
  std::string tag;                     // where the I/O system's list gave it
  // The command 0 reply it was decoded from (none when an I/O system's list gave it).
  std::optional<hart::Frame> command0;

  // Whether this description covers the device (manufacturer 17, type 70, revision 1).
  bool Covered() const;
};

// Decodes a command 0 reply; false when its data are too short.
bool DecodeIdentity(const hart::Frame& reply, Identity* out);

// "manufacturer 17, device type 70, device revision 1, universal revision 5, device id 1052691"
std::string DescribeIdentity(const Identity& id);

}  // namespace station
