// The device URI: which device a station talks to and how.
//
//   sim                                   the simulated flowmeter in this process (default)
//   sim-io:N[/SUB][?OPTIONS]              a simulated I/O system in this process carrying N
//                                         flowmeters (1..2000) and one device of another type
//   serial:/dev/ttyUSB0[/SUB][?OPTIONS]   a HART modem on a serial port
//   hart-ip://HOST[:PORT][/SUB][?OPTIONS] a HART-IP device or gateway (port 5094)
//
// SUB names a sub-device behind an I/O system (a multiplexer or gateway) found at the URI:
//   tag/TAG                               by its tag (%XX escapes a character)
//   uid/0x11460001A2                      by its unique id: 10 hex digits, as identify shows it
//   card/C/channel/H[/address/A]          by I/O card, channel and polling address (default 0)
//
// OPTIONS, joined by '&': address=N (polling address 0..63, default 0) or address=search
// (0..15), master=primary|secondary, timeout=MS (reply timeout), and for serial preambles=N
// (5..20), retries=N (0..10), rts=on|off; for HART-IP transport=tcp|udp; for a sub-device
// route=auto|wrap|long (auto: as the I/O system's command 74 says it routes); for sim-io
// pace=on (each loop takes the 1200 bit/s wire time). The address is the device's, or with
// SUB the I/O system's. The simulated device is searched at 0..15 unless an address is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hart/frame.h"
#include "hartlink/hart_ip.h"
#include "hartlink/serial.h"

namespace station {

// A sub-device behind an I/O system, as a device URI names it.
struct SubDevicePath {
  enum By { kTag, kUniqueId, kPlace } by = kTag;
  std::string tag;
  hart::Address uniqueId;  // long address: manufacturer (low six bits), device type, device id
  uint8_t card = 0, channel = 0, pollingAddress = 0;

  // "tag FT-101", "unique id 11460001A2", "card 0, channel 3, polling address 0"
  std::string Describe() const;
};

// How frames reach a sub-device: wrapped in command 77, or sent to its unique address for the
// I/O system to route; auto takes what the I/O system says it does.
enum class Route { kAuto, kWrap, kLong };

struct DeviceUri {
  enum Kind { kSim, kSimIo, kSerial, kHartIp } kind = kSim;
  hartlink::SerialOptions serial;
  hartlink::HartIpOptions hartIp;
  int pollFrom = 0, pollTo = 0;  // the polling addresses to try, in order
  int simFlowmeters = 0;         // sim-io:N
  bool pace = false;             // sim-io: loops paced at 1200 bit/s
  std::optional<SubDevicePath> subDevice;
  Route route = Route::kAuto;
  std::string base;   // the URI without sub-device and options ("hart-ip://gw:5094")
  std::string query;  // the options as given (without '?')
};

// Throws errors::Kind::kBadInput, naming the URI and what is wrong, for a malformed one.
DeviceUri ParseDeviceUri(const std::string& uri);

// Whether the URI names the simulated device (with or without options); the one test of it.
bool IsSimulated(const std::string& uri);

// "11460001A2": a long address as the unique id of URIs and identify.
std::string UniqueIdText(const hart::Address& address);

// The URI of the device at `uri`'s place that answers at `pollingAddress` (the `address`
// option set to it) or, with `subDevice`, of that sub-device behind it by unique id; the
// other options are kept.
std::string DeviceUriFor(const DeviceUri& uri, int pollingAddress,
                         const hart::Address* subDevice = nullptr);

}  // namespace station
