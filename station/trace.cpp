// The text trace and the HART-IP packet capture of a link.
#include "station/trace.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <vector>
#include <filesystem>

#include "errors/error.h"
#include "files/files.h"
#include "hart/ip.h"
#include "text/text.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace station {

namespace {

// Prints UTC with milliseconds. For example, 1500 ms after the epoch gives
// "1970-01-01T00:00:01.500Z". gmtime_r writes into the local `tm` rather than shared storage.
std::string TimeText(std::chrono::system_clock::time_point when) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf;
}

// Writes uppercase pairs separated by single spaces with no trailing space, so {0x02, 0xAB} gives
// "02 AB". Byte i therefore starts at offset 3*i, which OnFrame relies on. `b` holds space, two
// digits and NUL.
std::string Hex(std::span<const uint8_t> bytes) {
  std::string s;
  char b[4];
  for (uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", x);
    s += b;
  }
  return s;
}

const char* Arrow(hartlink::Direction d) {
  return d == hartlink::Direction::ToDevice ? "host -> device" : "device -> host";
}

// Ids outside the four named enumerators fall through to "message".
const char* MessageName(uint8_t id) {
  switch (static_cast<hart::ip::Id>(id)) {
    case hart::ip::Id::SessionInitiate:
      return "session initiate";
    case hart::ip::Id::SessionClose:
      return "session close";
    case hart::ip::Id::KeepAlive:
      return "keep alive";
    case hart::ip::Id::Pdu:
      return "token-passing PDU";
  }
  return "message";
}

// Big-endian (network order): 0x1234 is written as 0x12 then 0x34. Put32 writes the high half
// first.
void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v));
}
// pcap's own headers are in the writer's byte order; this one writes little-endian.
void PutLe32(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void PutLe16(std::FILE* f, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

// Computes the one's-complement sum of big-endian 16-bit words, with carries folded back in
// (0x12345 becomes 0x2346), then inverted. The checksum field must be zero when called. An odd
// trailing byte would be ignored, but the 20-byte IPv4 header has none.
uint16_t IpChecksum(const std::string& header) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < header.size(); i += 2)
    sum += static_cast<uint32_t>(static_cast<uint8_t>(header[i]) << 8 |
                                 static_cast<uint8_t>(header[i + 1]));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Whether the frame's data hold `h.key` at `h.keyAt`.
bool Selects(const HiddenBytes& h, const std::vector<uint8_t>& data) {
  return h.keyAt + h.key.size() <= data.size() &&
         std::equal(h.key.begin(), h.key.end(),
                    data.begin() + static_cast<std::ptrdiff_t>(h.keyAt));
}

// A command 77 frame's sub-device and the command it carries: ", card 0, channel 1: command
// 175" (a reply: and its response code); "" for any other frame.
std::string Wrapped(const hart::Frame& f, bool reply) {
  const std::vector<uint8_t>& d = f.data;
  if (f.command != 77 || (reply && f.responseCode != 0)) return "";
  const size_t at = reply ? 2 : 3;  // card, channel (a request: and the loop's preambles)
  if (d.size() < at + 1) return "";
  const size_t command = at + ((d[at] & 0x80) ? 5 : 1) + 1;
  if (d.size() <= command + 1) return "";
  std::string s = ", card " + std::to_string(d[0]) + ", channel " + std::to_string(d[1]) +
                  ": command " + std::to_string(d[command]);
  if (reply && d.size() > command + 2) s += ", response code " + std::to_string(d[command + 2]);
  return s;
}

}  // namespace

// Only errors::Error from OpenRecord is rethrown as kFailed naming `what` and `path`; other
// exceptions pass through.
RecordFile::RecordFile(const std::string& path, const char* what) : path_(path) {
  try {
    file_ = files::OpenRecord(path);
  } catch (const errors::Error&) {
    errors::Throw(errors::Kind::kFailed, std::string("cannot write the ") + what + " file " + path);
  }
}

RecordFile::~RecordFile() {
  std::fclose(file_);
}

// For each secret, both its read and write routes are laid out. For an indexed route the index
// variable is set to the route's index so Define resolves that entry, then restored, or cleared if
// it had no value.
std::vector<HiddenBytes> SecretBytes(online::MethodSession& methods,
                                     const online::CommandMap& map) {
  hostrt::Host& host = methods.host();
  std::vector<HiddenBytes> out;
  for (const std::wstring_view secret : text::kSecretVariables) {
    for (const online::Route* route : {&map.ReadRoute(secret), &map.WriteRoute(secret)}) {
      if (!route->exists()) continue;
      // The definition as the index selects the secret.
      const gdx::Variant before =
          route->indexed() ? host.GetValue(route->indexVariable) : gdx::Variant();
      if (route->indexed())
        host.SetValue(route->indexVariable, gdx::Variant::FromInteger(route->index));
      online::MethodSession::Definition def;
      int used = 0;
      const bool defined = methods.Define(route->command, route->transaction, &def, &used);
      if (route->indexed()) {
        if (before.IsEmpty())
          host.ClearValue(route->indexVariable);
        else
          host.SetValue(route->indexVariable, before);
      }
      if (!defined) continue;
      for (const bool reply : {false, true}) {
        const std::vector<online::MethodSession::Item>& items = reply ? def.reply : def.request;
        const auto layout = methods.Layout(items);
        // Layout offsets for a reply count its two status bytes. Fields inside them are skipped,
        // and the other offsets are shifted so that from and keyAt index the frame's data.
        const size_t status = reply ? 2 : 0;  // the reply's field starts with the status bytes
        HiddenBytes h;
        h.command = static_cast<uint8_t>(route->command);
        h.reply = reply;
        for (size_t i = 0; i < items.size(); ++i) {
          const auto [at, width] = layout[i];
          if (width == 0 || at < status) continue;
          if (route->indexed() && (items[i].isIndex || items[i].variable == route->indexVariable)) {
            h.keyAt = at - status;
            h.key.clear();
            // Writes the index most significant byte first over the item's width: index 5 gives
            // {05} at width 1 and {00, 05} at width 2.
            for (size_t b = width; b-- > 0;)
              h.key.push_back(static_cast<uint8_t>(static_cast<uint16_t>(route->index) >> (8 * b)));
          } else if (items[i].variable == secret) {
            h.from = at - status;
            h.count = width;
          }
        }
        // Only an entry that located the secret's bytes is kept. If several items name the secret,
        // the last one wins.
        if (h.count > 0) out.push_back(std::move(h));
      }
    }
  }
  return out;
}

// out_ is declared before file_, so it is open when get() is read.
TraceWriter::TraceWriter(const std::string& path) : out_(path, "trace"), file_(out_.get()) {}

TraceWriter::~TraceWriter() = default;

void TraceWriter::OnFrame(hartlink::Direction direction, std::span<const uint8_t> pdu,
                          int preambles, std::chrono::system_clock::time_point when) {
  std::string what;
  hart::Frame f;
  const bool reply = direction == hartlink::Direction::FromDevice;
  const hart::FrameError e = hart::DecodePdu(pdu, reply, &f);
  // A bad check byte still yields a decoded frame, which is named and can hide bytes. Any other
  // error prints the bytes in full.
  if (e != hart::FrameError::None && e != hart::FrameError::BadCheckByte) {
    what = std::string("undecodable: ") + hart::Describe(e);
  } else {
    what = "command " + std::to_string(f.command);
    if (reply) {
      char status[64];
      std::snprintf(status, sizeof status, ", response code %u, device status 0x%02X",
                    unsigned{f.responseCode}, unsigned{f.deviceStatus});
      what += status;
    }
    if (e == hart::FrameError::BadCheckByte) what += ", bad check byte";
    what += Wrapped(f, reply);
  }
  std::string hex = Hex(pdu);
  if (e == hart::FrameError::None || e == hart::FrameError::BadCheckByte) {
    // The data end before the check byte; each byte is "XX " in the text.
    const size_t dataAt = pdu.size() - 1 - f.data.size();
    bool hid = false;
    for (const HiddenBytes& h : hidden_)
      if (h.command == f.command && h.reply == reply && Selects(h, f.data))
        for (size_t b = h.from; b < h.from + h.count && b < f.data.size(); ++b) {
          hex.replace(3 * (dataAt + b), 2, "**");
          hid = true;
        }
    if (hid) hex.replace(hex.size() - 2, 2, "**");  // the check byte would tell their sum
  }
  // Each line is flushed so that someone following the file sees it at once.
  std::fprintf(file_, "%s %s  %d preambles  %s  (%s)\n", TimeText(when).c_str(), Arrow(direction),
               preambles, hex.c_str(), what.c_str());
  std::fflush(file_);
}

void TraceWriter::OnMessage(hartlink::Direction direction, std::span<const uint8_t> message,
                            bool udp, std::chrono::system_clock::time_point when) {
  hart::ip::Header h;
  // Messages whose header does not decode are not logged.
  if (hart::ip::DecodeHeader(message, &h) != hart::ip::HeaderError::None) return;
  if (h.id == hart::ip::Id::Pdu && h.type != hart::ip::Type::Error)
    return;  // the frame has its line
  // Types 0 to 3 are named; any other value prints as "NAK".
  static const char* const kTypes[] = {"request", "response", "publish", "error"};
  const auto type = static_cast<size_t>(h.type);
  std::fprintf(file_, "%s %s  HART-IP %s %s %s, sequence %u, status %u  %s\n",
               TimeText(when).c_str(), Arrow(direction), udp ? "udp" : "tcp",
               MessageName(static_cast<uint8_t>(h.id)), type < 4 ? kTypes[type] : "NAK",
               unsigned{h.sequence}, unsigned{h.status}, Hex(message).c_str());
  std::fflush(file_);
}

PcapWriter::PcapWriter(const std::string& path, bool wrapFrames, uint16_t serverPort)
    : out_(path, "capture"), file_(out_.get()), wrapFrames_(wrapFrames), serverPort_(serverPort) {
  // The pcap global header is magic, version 2.4, zone 0, sigfigs 0, snap length 65535, then link
  // type. All are written little-endian, and a reader finds the byte order from the magic.
  PutLe32(file_, 0xA1B2C3D4);  // microsecond timestamps
  PutLe16(file_, 2);
  PutLe16(file_, 4);
  PutLe32(file_, 0);
  PutLe32(file_, 0);
  PutLe32(file_, 65535);
  PutLe32(file_, 101);  // raw IP
  std::fflush(file_);
}

PcapWriter::~PcapWriter() = default;

void PcapWriter::OnFrame(hartlink::Direction direction, std::span<const uint8_t> pdu, int,
                         std::chrono::system_clock::time_point when) {
  if (!wrapFrames_) return;
  const bool toDevice = direction == hartlink::Direction::ToDevice;
  // The sequence advances only on host-to-device frames, so a reply carries its request's number.
  if (toDevice) ++sequence_;
  hart::ip::Header h;
  h.type = toDevice ? hart::ip::Type::Request : hart::ip::Type::Response;
  h.id = hart::ip::Id::Pdu;
  h.sequence = sequence_;
  Packet(toDevice, true, 0, hart::ip::Encode(h, pdu), when);
}

void PcapWriter::OnMessage(hartlink::Direction direction, std::span<const uint8_t> message,
                           bool udp, std::chrono::system_clock::time_point when) {
  const bool toServer = direction == hartlink::Direction::ToDevice;
  // Before the first TCP message, SYN (0x02), SYN-ACK (0x12) and ACK (0x10) are written. Each
  // message then goes as PSH+ACK (0x18); for UDP the flags are unused.
  if (!udp && !tcpOpen_) {  // the connection's handshake, so the stream reads whole
    tcpOpen_ = true;
    Packet(true, false, 0x02, {}, when);
    Packet(false, false, 0x12, {}, when);
    Packet(true, false, 0x10, {}, when);
  }
  Packet(toServer, udp, 0x18, message, when);
}

void PcapWriter::Packet(bool toServer, bool udp, uint8_t tcpFlags, std::span<const uint8_t> payload,
                        std::chrono::system_clock::time_point when) {
  const uint16_t src = toServer ? clientPort_ : serverPort_;
  const uint16_t dst = toServer ? serverPort_ : clientPort_;
  std::string l4;
  if (udp) {
    Put16(l4, src);
    Put16(l4, dst);
    Put16(l4, static_cast<uint16_t>(8 + payload.size()));
    Put16(l4, 0);  // no checksum
  } else {
    // A side's sequence advances by its payload plus 1 for a SYN. The client SYN at 1 moves it to
    // 2, and the server SYN-ACK at 1 (ack 2) moves the server to 2. A 30-byte request then goes at
    // 2 and moves the client to 32. The ack is the peer's next sequence, sent only with the ACK
    // flag.
    uint32_t& own = toServer ? clientSeq_ : serverSeq_;
    const uint32_t peer = toServer ? serverSeq_ : clientSeq_;
    Put16(l4, src);
    Put16(l4, dst);
    Put32(l4, own);
    Put32(l4, (tcpFlags & 0x10) ? peer : 0);
    l4.push_back(0x50);  // 20-byte header
    l4.push_back(static_cast<char>(tcpFlags));
    Put16(l4, 65535);
    Put16(l4, 0);
    Put16(l4, 0);
    own += static_cast<uint32_t>(payload.size()) + ((tcpFlags & 0x02) ? 1 : 0);
  }
  l4.append(payload.begin(), payload.end());

  std::string ip;
  ip.push_back(0x45);
  ip.push_back(0);
  Put16(ip, static_cast<uint16_t>(20 + l4.size()));
  Put16(ip, ipId_++);
  Put16(ip, 0x4000);
  ip.push_back(64);
  ip.push_back(udp ? 17 : 6);
  Put16(ip, 0);
  Put32(ip, 0x7F000001);
  Put32(ip, 0x7F000001);
  const uint16_t sum = IpChecksum(ip);
  ip[10] = static_cast<char>(sum >> 8);
  ip[11] = static_cast<char>(sum);
  ip += l4;

  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  // Each record header holds seconds, microseconds, then captured and original length, both the
  // whole packet.
  PutLe32(file_, static_cast<uint32_t>(us / 1000000));
  PutLe32(file_, static_cast<uint32_t>(us % 1000000));
  PutLe32(file_, static_cast<uint32_t>(ip.size()));
  PutLe32(file_, static_cast<uint32_t>(ip.size()));
  std::fwrite(ip.data(), 1, ip.size(), file_);
  std::fflush(file_);
}

}  // namespace station
