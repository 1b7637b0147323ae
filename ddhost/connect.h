// Connecting ddhost to a device: the --device URI, the link it opens, traces and captures of
// what crosses it, and the device's identity from command 0.
//
//   sim                                   the simulated flowmeter in this process (default)
//   serial:/dev/ttyUSB0[?OPTIONS]         a HART modem on a serial port
//   hart-ip://HOST[:PORT][?OPTIONS]       a HART-IP device or gateway (port 5094)
//
// OPTIONS, joined by '&': address=N (polling address 0..63, default 0) or address=search
// (0..15), master=primary|secondary, timeout=MS (reply timeout), and for serial preambles=N
// (5..20), retries=N (0..10), rts=on|off; for HART-IP transport=tcp|udp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/flowmeter.h"
#include "hartlink/link.h"

namespace ddhost {

// Options of every subcommand that talks to a device.
struct DeviceOptions {
  std::string uri = "sim";
  std::string trace;  // --trace FILE
  std::string pcap;   // --pcap FILE
};

// What command 0 tells of a device (universal revisions 5 to 7 decoded).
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

  // Whether this description covers the device (manufacturer 17, type 70, revision 1).
  bool Covered() const;
};

// Decodes a command 0 reply; false when its data are too short.
bool DecodeIdentity(const hart::Frame& reply, Identity* out);

class Connection {
 public:
  // Opens the link the URI names (refusing a malformed URI with status 2, failing with status 1
  // when the port or peer cannot be opened); `sim` is the device behind "sim". Traces and
  // captures start with the link.
  Connection(const DeviceOptions& options, sim::Flowmeter* sim);
  ~Connection();

  hartlink::Link& link() { return *link_; }
  bool isSim() const { return sim_; }

  // Polls for one device with command 0 at the URI's address (or 0..15 with address=search).
  // Fails, naming the link and the addresses, when none answers.
  Identity Poll();
  // Polls addresses 0..15; every device that answers.
  std::vector<Identity> Search();
  // Poll(), then refuses a device this description does not cover, naming what it found.
  Identity ConnectCovered();

 private:
  std::optional<Identity> PollAt(int address, std::string* why);

  std::unique_ptr<hartlink::Link> link_;
  std::vector<std::unique_ptr<hartlink::Listener>> listeners_;
  bool sim_ = false;
  int pollFrom_ = 0, pollTo_ = 0;
};

// "manufacturer 17, device type 70, device revision 1, universal revision 5, device id 1052691"
std::string DescribeIdentity(const Identity& id);

}  // namespace ddhost
