// The --device URI, opening its link, polling for the device and checking what answered.
#include "ddhost/connect.h"

#include <charconv>

#include "ddhost/ddhost.h"
#include "ddhost/trace.h"
#include "hartlink/hart_ip.h"  // the options; the links are POSIX code, left out on Windows
#include "hartlink/in_process.h"
#include "hartlink/serial.h"

namespace ddhost {

namespace {

// Checked by Identity::Covered. ConnectCovered's message spells them out as manufacturer 17,
// device type 70 and revision 1.
constexpr uint16_t kManufacturer = 0x11;
constexpr uint16_t kDeviceType = 0x46;
constexpr uint8_t kDeviceRevision = 1;

// The end check rejects trailing text, and from_chars rejects leading blanks or '+': "80x", " 80"
// and "+80" all fail. Both bounds are inclusive.
bool ParseInt(std::string_view text, int lo, int hi, int* out) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// pollFrom to pollTo is the inclusive range of addresses that Poll tries in order.
struct UriParts {
  enum Kind { kSim, kSerial, kHartIp } kind = kSim;
  hartlink::SerialOptions serial;
  hartlink::HartIpOptions hartIp;
  int pollFrom = 0, pollTo = 0;
};

// Splits at the first '?': the part before names the link, the part after holds '&'-joined options
// applied in order. A later option overrides an earlier one, so "address=3&address=search" scans
// 0..15.
UriParts ParseUri(const std::string& uri) {
  UriParts s;
  const auto bad = [&](const std::string& why) -> void {
    Refuse("--device '" + uri + "': " + why);
  };
  std::string_view rest = uri;
  std::string_view query;
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest == "sim") {
    s.kind = UriParts::kSim;
    s.pollTo = 15;  // wherever --device-set put it, unless an address is given
  } else if (rest.starts_with("serial:")) {
    s.kind = UriParts::kSerial;
    // 7 is the length of "serial:".
    s.serial.port = std::string(rest.substr(7));
    if (s.serial.port.empty()) bad("no serial port named");
  } else if (rest.starts_with("hart-ip://")) {
    s.kind = UriParts::kHartIp;
    std::string_view where = rest.substr(10);
    if (!where.empty() && where.back() == '/') where.remove_suffix(1);
    // Without a colon the port keeps the HartIpOptions default.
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
  // A trailing '&' leaves an empty query and ends the loop. An empty pair between two '&' signs
  // has an empty key and is refused.
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    // A key without '=' gets an empty value, which no key accepts, so it is refused.
    const std::string_view value = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    int n = 0;
    if (key == "address" && value == "search") {
      s.pollFrom = 0;
      s.pollTo = 15;
    } else if (key == "address" && ParseInt(value, 0, hart::kMaxPollingAddress, &n)) {
      s.pollFrom = s.pollTo = n;
    } else if (key == "master" && (value == "primary" || value == "secondary")) {
      // Both option sets are written because only the one for this kind is used. The keys below
      // that belong to one kind are refused on the other as not understood.
      s.serial.primaryMaster = s.hartIp.primaryMaster = value == "primary";
    } else if (key == "timeout" && ParseInt(value, 10, 60000, &n)) {
      s.serial.replyTimeout = s.hartIp.timeout = std::chrono::milliseconds(n);
    } else if (key == "preambles" && s.kind == UriParts::kSerial && ParseInt(value, 5, 20, &n)) {
      s.serial.preambles = n;
    } else if (key == "retries" && s.kind == UriParts::kSerial && ParseInt(value, 0, 10, &n)) {
      s.serial.retries = n;
    } else if (key == "rts" && s.kind == UriParts::kSerial && (value == "on" || value == "off")) {
      s.serial.rts = value == "on";
    } else if (key == "transport" && s.kind == UriParts::kHartIp &&
               (value == "tcp" || value == "udp")) {
      s.hartIp.udp = value == "udp";
    } else {
      bad("option '" + std::string(pair) + "' is not understood");
    }
  }
  return s;
}

// The singular form is used when from equals to.
std::string AddressText(int from, int to) {
  return from == to ? "polling address " + std::to_string(from)
                    : "polling addresses " + std::to_string(from) + " to " + std::to_string(to);
}

}  // namespace

// The universal revision is compared with a literal 5, not with a constant like the other three.
bool Identity::Covered() const {
  return manufacturer == kManufacturer && deviceType == kDeviceType && universalRevision == 5 &&
         deviceRevision == kDeviceRevision;
}

// Replies with fewer than 12 data bytes, or a first byte other than 254, are rejected.
bool DecodeIdentity(const hart::Frame& reply, Identity* out) {
  const std::vector<uint8_t>& d = reply.data;
  if (d.size() < 12 || d[0] != 254) return false;
  Identity id;
  // A long-frame reply carries no polling address, so 0 is recorded.
  id.pollingAddress = reply.address.isLong ? 0 : reply.address.pollingAddress;
  id.responseCode = reply.responseCode;
  id.deviceStatus = reply.deviceStatus;
  id.universalRevision = d[4];
  // Bytes 1 and 2 are read as one 16-bit device type from revision 7 on; before that they are the
  // manufacturer and the device type, one byte each.
  if (id.universalRevision >= 7) {
    id.deviceType = static_cast<uint16_t>(d[1] << 8 | d[2]);  // expanded device type
  } else {
    id.manufacturer = d[1];
    id.deviceType = d[2];
  }
  id.requestPreambles = d[3];
  id.deviceRevision = d[5];
  id.softwareRevision = d[6];
  // Byte 7 is split by the masks 0xF8 (hardware revision) and 0x07 (physical signalling).
  id.hardwareRevision = static_cast<uint8_t>(hart::GetMasked(d[7], 0xF8));
  id.physicalSignaling = static_cast<uint8_t>(hart::GetMasked(d[7], 0x07));
  id.flags = d[8];
  // Big-endian 24 bits: bytes 0x10, 0x10, 0x13 give 1048576 + 4096 + 19 = 1052691.
  id.deviceId = uint32_t{d[9]} << 16 | uint32_t{d[10]} << 8 | d[11];
  // Optional fields are filled only when both the revision and the length allow. A short
  // revision-6 reply leaves them empty instead of failing.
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
  // Built from the low six bits of byte 1, byte 2 and the device id, whatever the revision.
  id.address = hart::Address::Long(d[1] & 0x3F, d[2], id.deviceId);
  *out = id;
  return true;
}

std::string DescribeIdentity(const Identity& id) {
  return "manufacturer " + std::to_string(id.manufacturer) + ", device type " +
         std::to_string(id.deviceType) + ", device revision " + std::to_string(id.deviceRevision) +
         ", universal revision " + std::to_string(id.universalRevision) + ", device id " +
         std::to_string(id.deviceId);
}

// `sim` is used only for the sim URI, where it is dereferenced without a check.
Connection::Connection(const DeviceOptions& options, sim::Flowmeter* sim) {
  const UriParts parts = ParseUri(options.uri);
  pollFrom_ = parts.pollFrom;
  pollTo_ = parts.pollTo;
  std::string error;
  // Serial and sim captures keep the default port.
  uint16_t capturePort = hart::ip::kDefaultPort;
  switch (parts.kind) {
    case UriParts::kSim:
      sim_ = true;
      link_ = std::make_unique<hartlink::InProcessLink>(*sim);
      break;
#if GDX_WINDOWS
    case UriParts::kSerial:
    case UriParts::kHartIp:
      Refuse("--device '" + options.uri +
             "': serial and HART-IP links are not available on Windows (only sim)");
#else
    case UriParts::kSerial: {
      auto serial = std::make_unique<hartlink::SerialLink>(parts.serial);
      if (!serial->Open(&error)) Fail(error);
      link_ = std::move(serial);
      break;
    }
    case UriParts::kHartIp: {
      auto ip = std::make_unique<hartlink::HartIpLink>(parts.hartIp);
      capturePort = parts.hartIp.port;
      link_ = std::move(ip);
      break;
    }
#endif
  }
  // Listeners first, so that a HART-IP capture holds the session initiate.
  if (!options.trace.empty()) listeners_.push_back(std::make_unique<TraceWriter>(options.trace));
  if (!options.pcap.empty())
    listeners_.push_back(
        std::make_unique<PcapWriter>(options.pcap, parts.kind != UriParts::kHartIp, capturePort));
  // Serial has already been opened above; HART-IP opens only after this, so its opening crosses
  // the listeners.
  for (const auto& l : listeners_) link_->AddListener(l.get());
#if !GDX_WINDOWS
  if (parts.kind == UriParts::kHartIp && !static_cast<hartlink::HartIpLink&>(*link_).Open(&error))
    Fail(error);
#endif
}

// The HART-IP session is closed while the listeners are still attached. They are then detached
// because listeners_, declared after link_, is destroyed first.
Connection::~Connection() {
#if !GDX_WINDOWS
  if (auto* ip = dynamic_cast<hartlink::HartIpLink*>(link_.get())) ip->Close();
#endif
  for (const auto& l : listeners_) link_->RemoveListener(l.get());
}

// Sends command 0 to a short address. LinkDown or Refused ends the command, since no other address
// would fare better; any other failure returns nothing with `why` set, so the caller tries the
// next address.
std::optional<Identity> Connection::PollAt(int address, std::string* why) {
  std::vector<uint8_t> pdu;
  hart::EncodeRequest(hart::Address::Short(static_cast<uint8_t>(address)), 0, {}, &pdu, 0);
  const hartlink::Result r = link_->Transact(pdu);
  Identity id;
  if (!r.ok()) {
    *why = r.detail.empty() ? hartlink::Describe(r.failure) : r.detail;
    if (r.failure == hartlink::Failure::LinkDown || r.failure == hartlink::Failure::Refused)
      Fail("device at " + link_->Name() + ": " + *why);
    return std::nullopt;
  }
  // A non-zero response code, or data that do not decode, count as no device at this address.
  if (r.frame.responseCode != 0 || !DecodeIdentity(r.frame, &id)) {
    *why = "command 0 answered with response code " + std::to_string(r.frame.responseCode);
    return std::nullopt;
  }
  return id;
}

// Returns the first device that answers. `why` keeps the reason from the last address tried.
Identity Connection::Poll() {
  std::string why;
  for (int a = pollFrom_; a <= pollTo_; ++a)
    if (auto id = PollAt(a, &why)) return *id;
  Fail("no device answers at " + AddressText(pollFrom_, pollTo_) + " on " + link_->Name() +
       (why.empty() ? "" : ": " + why));
}

// Ignores the URI's range and collects every answer, though a lost link still ends the command
// through PollAt.
std::vector<Identity> Connection::Search() {
  std::vector<Identity> found;
  std::string why;
  for (int a = 0; a <= 15; ++a)
    if (auto id = PollAt(a, &why)) found.push_back(*id);
  return found;
}

Identity Connection::ConnectCovered() {
  const Identity id = Poll();
  if (!id.Covered())
    Fail("the device at " + AddressText(id.pollingAddress, id.pollingAddress) + " on " +
         link_->Name() + " is not this description's device: found " + DescribeIdentity(id) +
         ", expected manufacturer 17, device type 70, device revision 1, universal revision 5");
  return id;
}

}  // namespace ddhost
