// The rules of the simulated HART-IP server, apart from its sockets: what one request message
// does to a session and what goes back. The server (sim/hart_ip_server.h) feeds it messages from
// TCP streams and UDP datagrams; the fuzz targets feed it arbitrary bytes.
//
// It answers as established HART-IP servers do:
// - a Session Initiate in another protocol version gets a response in this server's version
//   with the status "version not supported", and no session;
// - the inactivity close time asked for is held within [minInactivity, maxInactivity]; a value
//   outside is granted as the nearest bound with the status "set to nearest possible value";
// - a token-passing PDU reaches the responder with its own check byte (a damaged request stays
//   damaged); a PDU the responder leaves unanswered (another address, a damaged frame) gets an
//   empty response with the status "invalid selection" at once, so a host searching polling
//   addresses does not wait out its timeout at every one.
// A responder that is a sim::TimedResponder (a paced I/O system) answers at once and says when
// its reply may leave: the Reply carries that time and the server holds the message back till
// then, serving others meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "hart/ip.h"
#include "hart/responder.h"
#include "sim/timed_responder.h"

namespace sim {

enum class HartIpFault { CloseSession, WrongSequence, TruncatedHeader, ErrorStatus };

struct HartIpLimits {
  int maxSessions = 4;
  std::chrono::milliseconds minInactivity{1000};
  std::chrono::milliseconds maxInactivity{std::chrono::minutes(10)};
};

// One client's session state (a TCP connection, or a UDP peer's address).
struct HartIpSession {
  bool open = false;
  bool primary = true;
  std::chrono::milliseconds inactivity{0};  // granted; the session ends after that long silent
};

class HartIpProtocol {
 public:
  HartIpProtocol(hart::Responder& device, HartIpLimits limits);

  struct Reply {
    std::vector<uint8_t> message;  // empty: none
    bool close = false;            // end the session (and a TCP connection) afterwards
    // When the message may be sent; a time already past (the default) means at once.
    std::chrono::steady_clock::time_point due{};
  };
  // Handles one whole message (its header's byte count is its size).
  Reply Handle(HartIpSession& s, std::span<const uint8_t> message, bool udp);
  // The session ends (closed, timed out, connection lost): its slot is free again.
  void End(HartIpSession& s);

  // Splits a TCP stream: the first whole message at the front of `in` (moved out of it), or
  // nothing while more bytes are needed. `broken` is set when the stream cannot be a sequence
  // of messages (a byte count shorter than a header).
  static std::vector<uint8_t> NextMessage(std::vector<uint8_t>* in, bool* broken);

  void Inject(HartIpFault fault);
  int openSessions() const { return open_; }
  int sessionsInitiated() const { return initiated_; }

 private:
  Reply Initiate(HartIpSession& s, const hart::ip::Header& h, std::span<const uint8_t> body);
  Reply Pdu(HartIpSession& s, const hart::ip::Header& h, std::span<const uint8_t> body, bool udp);

  hart::Responder& device_;
  TimedResponder* timed_;  // the same device when it times its replies, else nullptr
  HartIpLimits limits_;
  std::mutex mutex_;  // faults
  std::deque<HartIpFault> faults_;
  std::atomic<int> open_{0};
  std::atomic<int> initiated_{0};
};

}  // namespace sim
