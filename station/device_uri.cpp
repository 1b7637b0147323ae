// Parsing the device URI.
#include "station/device_uri.h"

#include <charconv>
#include <string_view>

#include "errors/error.h"
#include "hart/frame.h"

namespace station {

namespace {

bool ParseInt(std::string_view text, int lo, int hi, int* out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

DeviceUri ParseDeviceUri(const std::string& uri) {
  DeviceUri s;
  const auto bad = [&](const std::string& why) -> void {
    errors::Throw(errors::Kind::kBadInput, "--device '" + uri + "': " + why);
  };
  std::string_view rest = uri;
  std::string_view query;
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest == "sim") {
    s.kind = DeviceUri::kSim;
    s.pollTo = 15;  // wherever --device-set put it, unless an address is given
  } else if (rest.starts_with("serial:")) {
    s.kind = DeviceUri::kSerial;
    s.serial.port = std::string(rest.substr(7));
    if (s.serial.port.empty()) bad("no serial port named");
  } else if (rest.starts_with("hart-ip://")) {
    s.kind = DeviceUri::kHartIp;
    std::string_view where = rest.substr(10);
    if (!where.empty() && where.back() == '/') where.remove_suffix(1);
    if (const size_t colon = where.rfind(':'); colon != std::string_view::npos) {
      int port = 0;
      if (!ParseInt(where.substr(colon + 1), 1, 65535, &port)) bad("port is not 1..65535");
      s.hartIp.port = static_cast<uint16_t>(port);
      where = where.substr(0, colon);
    }
    if (where.empty()) bad("no host named");
    s.hartIp.host = std::string(where);
  } else {
    bad("not sim, serial:PORT or hart-ip://HOST[:PORT]");
  }
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    int n = 0;
    if (key == "address" && value == "search") {
      s.pollFrom = 0;
      s.pollTo = 15;
    } else if (key == "address" && ParseInt(value, 0, hart::kMaxPollingAddress, &n)) {
      s.pollFrom = s.pollTo = n;
    } else if (key == "master" && (value == "primary" || value == "secondary")) {
      s.serial.primaryMaster = s.hartIp.primaryMaster = value == "primary";
    } else if (key == "timeout" && ParseInt(value, 10, 60000, &n)) {
      s.serial.replyTimeout = s.hartIp.timeout = std::chrono::milliseconds(n);
    } else if (key == "preambles" && s.kind == DeviceUri::kSerial && ParseInt(value, 5, 20, &n)) {
      s.serial.preambles = n;
    } else if (key == "retries" && s.kind == DeviceUri::kSerial && ParseInt(value, 0, 10, &n)) {
      s.serial.retries = n;
    } else if (key == "rts" && s.kind == DeviceUri::kSerial && (value == "on" || value == "off")) {
      s.serial.rts = value == "on";
    } else if (key == "transport" && s.kind == DeviceUri::kHartIp &&
               (value == "tcp" || value == "udp")) {
      s.hartIp.udp = value == "udp";
    } else {
      bad("option '" + std::string(pair) + "' is not understood");
    }
  }
  return s;
}

bool IsSimulated(const std::string& uri) {
  return ParseDeviceUri(uri).kind == DeviceUri::kSim;
}

}  // namespace station
