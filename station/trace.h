// Records of what crossed a link: a trace a person reads (--trace) and a packet capture that
// Wireshark decodes as HART-IP (--pcap). Both files are created 0600 as a new file beside the
// one named (never through a symlink) and renamed over it when the record ends. The text trace
// shows the bytes that carry the access code and the private code as "**"; the capture holds
// every byte as it went, secrets included (hence its mode).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hartlink/link.h"
#include "online/command_map.h"
#include "online/method_run.h"

namespace station {

// Bytes of a frame's data (after the status bytes of a reply) that a text trace shows as "**":
// `count` bytes from `from` in the requests (or replies) of `command` whose data hold `key` at
// `keyAt` (the index that selects a secret parameter; empty: every frame of the command).
struct HiddenBytes {
  uint8_t command = 0;
  bool reply = false;
  size_t keyAt = 0;
  std::vector<uint8_t> key;
  size_t from = 0, count = 0;
};

// Where the description's commands carry the access code and the private code.
std::vector<HiddenBytes> SecretBytes(online::MethodSession& methods, const online::CommandMap& map);

// A record written as it happens: a new file (0600, created exclusively) beside `path`, renamed
// over `path` as soon as it is open so that it can be followed while it grows.
class RecordFile {
 public:
  // Throws errors::Kind::kFailed naming `what` and the file when it cannot be created.
  RecordFile(const std::string& path, const char* what);
  ~RecordFile();  // closes
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// One line per frame: UTC time, direction, preambles, the PDU's bytes in hex and what they are
// ("command 12", "command 12, response code 0, device status 0x40"; a command 77 frame also
// the card, channel and command it carries for a sub-device); HART-IP session messages
// get a line each too.
class TraceWriter : public hartlink::Listener {
 public:
  // Throws errors::Kind::kFailed when the file cannot be written, naming it.
  explicit TraceWriter(const std::string& path);
  ~TraceWriter() override;
  void OnFrame(hartlink::Direction direction, std::span<const uint8_t> pdu, int preambles,
               std::chrono::system_clock::time_point when) override;
  void OnMessage(hartlink::Direction direction, std::span<const uint8_t> message, bool udp,
                 std::chrono::system_clock::time_point when) override;
  // From now on these bytes are shown as "**".
  void Hide(std::vector<HiddenBytes> hidden) { hidden_ = std::move(hidden); }

 private:
  RecordFile out_;
  std::FILE* file_;
  std::vector<HiddenBytes> hidden_;
};

// A pcap file (raw IPv4 link type) of the session between 127.0.0.1 ports: HART-IP messages as
// they went (TCP, opened with a handshake, or UDP) to the server's port; frames of a serial or
// in-process link wrapped as HART-IP token-passing PDU messages over UDP to port 5094.
class PcapWriter : public hartlink::Listener {
 public:
  // `wrapFrames`: the link carries no HART-IP of its own. Throws errors::Kind::kFailed on an
  // unwritable file.
  PcapWriter(const std::string& path, bool wrapFrames, uint16_t serverPort);
  ~PcapWriter() override;
  void OnFrame(hartlink::Direction direction, std::span<const uint8_t> pdu, int preambles,
               std::chrono::system_clock::time_point when) override;
  void OnMessage(hartlink::Direction direction, std::span<const uint8_t> message, bool udp,
                 std::chrono::system_clock::time_point when) override;

 private:
  void Packet(bool toServer, bool udp, uint8_t tcpFlags, std::span<const uint8_t> payload,
              std::chrono::system_clock::time_point when);

  RecordFile out_;
  std::FILE* file_;
  bool wrapFrames_;
  uint16_t serverPort_;
  uint16_t clientPort_ = 49152;
  uint16_t sequence_ = 0;  // wrapped frames
  bool tcpOpen_ = false;
  uint32_t clientSeq_ = 1, serverSeq_ = 1;
  uint16_t ipId_ = 1;
};

}  // namespace station
