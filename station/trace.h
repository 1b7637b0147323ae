// Records of what crossed a link: a trace a person reads (--trace) and a packet capture that
// Wireshark decodes as HART-IP (--pcap).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "hartlink/link.h"

namespace station {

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

 private:
  std::FILE* file_;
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
