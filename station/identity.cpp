// Command 0's reply decoded, and the devices this description covers.
#include "station/identity.h"

#include <vector>

namespace station {

namespace {

constexpr uint16_t kManufacturer = 0x11;
constexpr uint16_t kDeviceType = 0x46;
constexpr uint8_t kDeviceRevision = 1;

}  // namespace

bool Identity::Covered() const {
  // All four must match: manufacturer 0x11, device type 0x46, universal revision 5 and device
  // revision 1. A revision 6 or 7 device with the same codes is not covered.
  return manufacturer == kManufacturer && deviceType == kDeviceType && universalRevision == 5 &&
         deviceRevision == kDeviceRevision;
}

bool DecodeIdentity(const hart::Frame& reply, Identity* out) {
  const std::vector<uint8_t>& d = reply.data;
  // The first data byte must be 254 and the fixed fields run through byte 11. A shorter reply, or
  // one not starting with 254, is rejected and *out is untouched.
  if (d.size() < 12 || d[0] != 254) return false;
  Identity id;
  // A reply to a long-address request carries no polling address, so 0 is recorded.
  id.pollingAddress = reply.address.isLong ? 0 : reply.address.pollingAddress;
  id.responseCode = reply.responseCode;
  id.deviceStatus = reply.deviceStatus;
  id.universalRevision = d[4];
  // From revision 7 on, bytes 1-2 form one 16-bit expanded device type. The manufacturer then
  // comes only from bytes 17-18 below and stays 0 if those are missing.
  if (id.universalRevision >= 7) {
    id.deviceType = static_cast<uint16_t>(d[1] << 8 | d[2]);  // expanded device type
  } else {
    id.manufacturer = d[1];
    id.deviceType = d[2];
  }
  id.requestPreambles = d[3];
  id.deviceRevision = d[5];
  id.softwareRevision = d[6];
  id.hardwareRevision = static_cast<uint8_t>(hart::GetMasked(d[7], 0xF8));
  id.physicalSignaling = static_cast<uint8_t>(hart::GetMasked(d[7], 0x07));
  id.flags = d[8];
  id.deviceId = uint32_t{d[9]} << 16 | uint32_t{d[10]} << 8 | d[11];
  // Each optional group is filled only when both the revision and the data length allow it;
  // otherwise its fields stay empty.
  if (id.universalRevision >= 6 && d.size() >= 17) {
    id.responsePreambles = d[12];
    id.maxDeviceVariables = d[13];
    id.configChangeCounter = static_cast<uint16_t>(d[14] << 8 | d[15]);
    id.extendedStatus = d[16];
  }
  if (id.universalRevision >= 7 && d.size() >= 21) {
    id.manufacturer = static_cast<uint16_t>(d[17] << 8 | d[18]);
    id.privateLabel = static_cast<uint16_t>(d[19] << 8 | d[20]);
  }
  // The unique address takes bytes 1 and 2 whatever the revision, with the top two bits of byte 1
  // cleared. For example, 0x11, 0x46 and id 0x0001A2.
  id.address = hart::Address::Long(d[1] & 0x3F, d[2], id.deviceId);
  id.command0 = reply;
  *out = id;
  return true;
}

std::string DescribeIdentity(const Identity& id) {
  return "manufacturer " + std::to_string(id.manufacturer) + ", device type " +
         std::to_string(id.deviceType) + ", device revision " + std::to_string(id.deviceRevision) +
         ", universal revision " + std::to_string(id.universalRevision) + ", device id " +
         std::to_string(id.deviceId);
}

}  // namespace station
