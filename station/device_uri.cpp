// Parsing the device URI, and writing one for a device found behind another.
#include "station/device_uri.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace station {

namespace {

// Accepts only when the whole text is a decimal number within lo..hi. So "12x", "" and "+5" fail,
// and so does "-1" against a lower bound of 0; *out is left untouched on failure.
bool ParseInt(std::string_view text, int lo, int hi, int* out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Gives the value of one hex digit in either case, or -1, which callers test as not a hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes undone; false on a broken escape or a control character.
bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A '%' needs two more characters, so "AB%4" fails here rather than reading past the end.
      if (i + 2 >= text.size()) return false;
      const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // "%41" becomes one byte built from the two nibbles, and the loop then skips the two digits.
      c = static_cast<char>(hi << 4 | lo);
      i += 2;
    }
    // The test runs after unescaping, so "%0A" is refused just like a raw control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    *out += c;
  }
  return true;
}

// Splits on '/' and keeps empty segments between doubled slashes ("a//b" gives "a", "", "b"), so
// those fail the form checks in ParseSubDevice.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return parts;
}

// `path` without its leading '/'; throws through `bad` on anything but the three forms.
template <typename Bad>
SubDevicePath ParseSubDevice(std::string_view path, const Bad& bad) {
  // One trailing slash is dropped, so "tag/FT-101/" names the same sub-device as "tag/FT-101".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::vector<std::string_view> p = Segments(path);
  const std::string shown = "sub-device '" + std::string(path) + "'";
  SubDevicePath s;
  if (p.size() == 2 && p[0] == "tag") {
    s.by = SubDevicePath::kTag;
    // The 32-character limit counts unescaped characters, so "%20" counts as one.
    if (!Unescape(p[1], &s.tag) || s.tag.empty() || s.tag.size() > 32)
      bad(shown + ": the tag is not 1 to 32 printable characters");
  } else if (p.size() == 2 && p[0] == "uid") {
    s.by = SubDevicePath::kUniqueId;
    std::string_view hex = p[1];
    if (hex.starts_with("0x") || hex.starts_with("0X")) hex.remove_prefix(2);
    uint64_t v = 0;
    // Exactly 10 digits are required after an optional 0x: two for the manufacturer byte, two for
    // the device type, six for the device id.
    const bool digits = hex.size() == 10 && std::all_of(hex.begin(), hex.end(), [](char c) {
                          return HexDigit(c) >= 0;
                        });
    if (!digits) bad(shown + ": the unique id is not 10 hex digits");
    for (char c : hex) v = v << 4 | static_cast<uint64_t>(HexDigit(c));
    // Example: for 0x11460001A2, v >> 32 is 0x11, which fits the six bits a long address keeps for
    // the manufacturer. The result is manufacturer 0x11, device type 0x46 (v >> 24 cut to a byte)
    // and device id 0x0001A2.
    if ((v >> 32) > 0x3F)
      bad(shown + ": the unique id's first byte is above 0x3F");
    s.uniqueId = hart::Address::Long(static_cast<uint8_t>(v >> 32 & 0x3F),
                                     static_cast<uint8_t>(v >> 24),
                                     static_cast<uint32_t>(v & 0xFFFFFF));
  } else if ((p.size() == 4 || p.size() == 6) && p[0] == "card" && p[2] == "channel" &&
             (p.size() == 4 || p[4] == "address")) {
    // The address segment pair is optional; without it the polling address stays 0.
    s.by = SubDevicePath::kPlace;
    int card = 0, channel = 0, address = 0;
    if (!ParseInt(p[1], 0, 255, &card)) bad(shown + ": the card is not 0..255");
    if (!ParseInt(p[3], 0, 255, &channel)) bad(shown + ": the channel is not 0..255");
    if (p.size() == 6 && !ParseInt(p[5], 0, hart::kMaxPollingAddress, &address))
      bad(shown + ": the polling address is not 0..63");
    s.card = static_cast<uint8_t>(card);
    s.channel = static_cast<uint8_t>(channel);
    s.pollingAddress = static_cast<uint8_t>(address);
  } else {
    bad(shown + " is not tag/TAG, uid/ID or card/C/channel/H[/address/A]");
  }
  return s;
}

}  // namespace

std::string SubDevicePath::Describe() const {
  // A place is described by card, channel and polling address together, after the switch.
  switch (by) {
    case kTag:
      return "tag " + tag;
    case kUniqueId:
      return "unique id " + UniqueIdText(uniqueId);
    case kPlace:
      break;
  }
  return "card " + std::to_string(card) + ", channel " + std::to_string(channel) +
         ", polling address " + std::to_string(pollingAddress);
}

// Works in a fixed order: the options after the first '?', then the scheme and its place, then any
// sub-device path, and the options last. Options come last because route= is accepted only once a
// sub-device has been parsed.
DeviceUri ParseDeviceUri(const std::string& uri) {
  DeviceUri s;
  // bad throws, so every call to it ends the parse; its message carries the whole URI as given.
  const auto bad = [&](const std::string& why) -> void {
    errors::Throw(errors::Kind::kBadInput, "--device '" + uri + "': " + why);
  };
  std::string_view rest = uri;
  std::string_view query;
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  s.query = std::string(query);
  std::string_view path;  // the sub-device, after the device's place
  if (rest == "sim") {
    s.kind = DeviceUri::kSim;
    // With no address option the simulated device is polled from 0 to 15; an address option below
    // overrides both bounds.
    s.pollTo = 15;  // wherever --device-set put it, unless an address is given
  } else if (rest.starts_with("sim-io:")) {
    s.kind = DeviceUri::kSimIo;
    // For example, "sim-io:40/tag/FT-101" gives the count "40" and the path "tag/FT-101".
    std::string_view count = rest.substr(7);
    if (const size_t slash = count.find('/'); slash != std::string_view::npos) {
      path = count.substr(slash + 1);
      count = count.substr(0, slash);
    }
    if (!ParseInt(count, 1, 2000, &s.simFlowmeters)) bad("the flowmeter count is not 1..2000");
  } else if (rest.starts_with("serial:")) {
    s.kind = DeviceUri::kSerial;
    std::string_view port = rest.substr(7);
    // A port's path has slashes of its own: the sub-device starts at its first keyword.
    size_t at = std::string_view::npos;
    // The earliest of the three keywords wins: "serial:/dev/ttyUSB0/tag/FT-101" gives port
    // "/dev/ttyUSB0" and path "tag/FT-101".
    for (const char* key : {"/tag/", "/uid/", "/card/"}) at = std::min(at, port.find(key));
    if (at != std::string_view::npos) {
      path = port.substr(at + 1);
      port = port.substr(0, at);
    }
    s.serial.port = std::string(port);
    if (s.serial.port.empty()) bad("no serial port named");
  } else if (rest.starts_with("hart-ip://")) {
    s.kind = DeviceUri::kHartIp;
    std::string_view where = rest.substr(10);
    if (const size_t slash = where.find('/'); slash != std::string_view::npos) {
      path = where.substr(slash + 1);
      where = where.substr(0, slash);
    }
    // A colon splits off the port only if no ']' follows it. So "[::1]" keeps its whole IPv6
    // literal as the host, while "[::1]:5094" splits off 5094; without a port, s.hartIp.port keeps
    // its default.
    if (const size_t colon = where.rfind(':');
        colon != std::string_view::npos && where.find(']', colon) == std::string_view::npos) {
      int port = 0;
      if (!ParseInt(where.substr(colon + 1), 1, 65535, &port)) bad("port is not 1..65535");
      s.hartIp.port = static_cast<uint16_t>(port);
      where = where.substr(0, colon);
    }
    if (where.empty()) bad("no host named");
    s.hartIp.host = std::string(where);
  } else {
    bad("not sim, sim-io:N, serial:PORT or hart-ip://HOST[:PORT]");
  }
  s.base = std::string(rest.substr(0, rest.size() - path.size()));
  if (!path.empty()) {
    s.base.pop_back();  // the '/' before the sub-device
    s.subDevice = ParseSubDevice(path, bad);
  }
  // Options apply left to right, so a later one overrides an earlier one: "address=3&address=5"
  // polls 5 only. A wrong key, value or scheme is refused, and so is an empty pair from "&&".
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    int n = 0;
    // search covers only 0..15 here; ListDevices widens to 0..63 when its own search option is
    // set.
    if (key == "address" && value == "search") {
      s.pollFrom = 0;
      s.pollTo = 15;
    } else if (key == "address" && ParseInt(value, 0, hart::kMaxPollingAddress, &n)) {
      s.pollFrom = s.pollTo = n;
    } else if (key == "master" && (value == "primary" || value == "secondary")) {
      // master and timeout are written into both the serial and the HART-IP options, whatever the
      // scheme.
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
    } else if (key == "route" && s.subDevice &&
               (value == "auto" || value == "wrap" || value == "long")) {
      s.route = value == "wrap" ? Route::kWrap : value == "long" ? Route::kLong : Route::kAuto;
    } else if (key == "pace" && s.kind == DeviceUri::kSimIo && (value == "on" || value == "off")) {
      s.pace = value == "on";
    } else {
      bad("option '" + std::string(pair) + "' is not understood");
    }
  }
  return s;
}

bool IsSimulated(const std::string& uri) {
  // Parses the whole URI, so a malformed one throws kBadInput rather than returning false.
  return ParseDeviceUri(uri).kind == DeviceUri::kSim;
}

std::string UniqueIdText(const hart::Address& a) {
  char text[16];
  // The manufacturer is cut to its low six bits and the device id to 24 bits. For example,
  // manufacturer 0x11, type 0x46 and id 0x0001A2 give 11460001A2.
  std::snprintf(text, sizeof text, "%02X%02X%06X", unsigned{a.manufacturerId} & 0x3F,
                unsigned{a.deviceType}, unsigned{a.deviceId} & 0xFFFFFF);
  return text;
}

std::string DeviceUriFor(const DeviceUri& uri, int pollingAddress, const hart::Address* sub) {
  std::string options;
  std::string_view query = uri.query;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Pairs starting with address= or route= are dropped. The address is replaced by the one
    // given, and route is left out of the new URI.
    if (pair.starts_with("address=") || pair.starts_with("route=")) continue;
    options += (options.empty() ? "" : "&") + std::string(pair);
  }
  // Address 0 is the default, so it is left out. Example: query "timeout=500&address=3" with
  // pollingAddress 5 gives "address=5&timeout=500".
  if (pollingAddress != 0)
    options = "address=" + std::to_string(pollingAddress) + (options.empty() ? "" : "&") + options;
  std::string out = uri.base;
  // A sub-device is always named by its unique id here, never by tag or place.
  if (sub) out += "/uid/0x" + UniqueIdText(*sub);
  return options.empty() ? out : out + "?" + options;
}

}  // namespace station
