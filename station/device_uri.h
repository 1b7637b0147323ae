// The device URI: which device a station talks to and how.
//
//   sim                                   the simulated flowmeter in this process (default)
//   serial:/dev/ttyUSB0[?OPTIONS]         a HART modem on a serial port
//   hart-ip://HOST[:PORT][?OPTIONS]       a HART-IP device or gateway (port 5094)
//
// OPTIONS, joined by '&': address=N (polling address 0..63, default 0) or address=search
// (0..15), master=primary|secondary, timeout=MS (reply timeout), and for serial preambles=N
// (5..20), retries=N (0..10), rts=on|off; for HART-IP transport=tcp|udp. The simulated device
// is searched at 0..15 unless an address is given.
#pragma once

#include <string>

#include "hartlink/hart_ip.h"
#include "hartlink/serial.h"

namespace station {

struct DeviceUri {
  enum Kind { kSim, kSerial, kHartIp } kind = kSim;
  hartlink::SerialOptions serial;
  hartlink::HartIpOptions hartIp;
  int pollFrom = 0, pollTo = 0;  // the polling addresses to try, in order
};

// Throws errors::Kind::kBadInput, naming the URI and what is wrong, for a malformed one.
DeviceUri ParseDeviceUri(const std::string& uri);

// Whether the URI names the simulated device (with or without options); the one test of it.
bool IsSimulated(const std::string& uri);

}  // namespace station
