// The simulated device's HART-IP server on arbitrary client input, through the message rules
// the server applies (sim::HartIpProtocol) with the simulated flowmeter behind them. First byte:
// even, a TCP stream split into messages as the server splits it; odd, UDP datagrams (each
// prefixed here by one length byte). Sessions are limited to two.
//
// Checks: every answer is a whole HART-IP message in this server's version (a response or an
// error message, never a request); open sessions never pass the limit and all end at the end;
// a granted inactivity time lies within the server's bounds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "hart/ip.h"
#include "sim/flowmeter.h"
#include "sim/hart_ip_protocol.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "hart_ip_server: %s\n", what);
  std::abort();
}

constexpr sim::HartIpLimits kLimits{.maxSessions = 2,
                                    .minInactivity = std::chrono::milliseconds(1000),
                                    .maxInactivity = std::chrono::milliseconds(600000)};

void CheckReply(const sim::HartIpProtocol& p, const sim::HartIpProtocol::Reply& r) {
  Check(p.openSessions() >= 0 && p.openSessions() <= kLimits.maxSessions, "sessions beyond the limit");
  if (r.message.empty()) return;
  hart::ip::Header h;
  Check(hart::ip::DecodeHeader(r.message, &h) == hart::ip::HeaderError::None,
        "an answer that is not a HART-IP message");
  Check(h.length == r.message.size(), "an answer whose byte count is not its size");
  Check(h.type == hart::ip::Type::Response || h.type == hart::ip::Type::Error,
        "an answer that is neither a response nor an error");
  if (h.type == hart::ip::Type::Response && h.id == hart::ip::Id::SessionInitiate &&
      r.message.size() >= hart::ip::kHeaderSize + 5) {
    bool primary = false;
    uint32_t ms = 0;
    hart::ip::ParseInitiateBody(std::span(r.message).subspan(hart::ip::kHeaderSize), &primary, &ms);
    Check(ms >= kLimits.minInactivity.count() && ms <= kLimits.maxInactivity.count(),
          "an inactivity time granted outside the bounds");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  static sim::Flowmeter meter;
  sim::HartIpProtocol protocol(meter, kLimits);
  const bool udp = data[0] % 2 == 1;
  std::span<const uint8_t> rest(data + 1, size - 1);
  if (!udp) {
    sim::HartIpSession session;
    std::vector<uint8_t> in(rest.begin(), rest.end());
    while (true) {
      bool broken = false;
      const std::vector<uint8_t> message = sim::HartIpProtocol::NextMessage(&in, &broken);
      if (broken || message.empty()) break;
      const sim::HartIpProtocol::Reply r = protocol.Handle(session, message, false);
      CheckReply(protocol, r);
      if (r.close) break;
    }
    protocol.End(session);
  } else {
    sim::HartIpSession sessions[3];  // three peers take turns
    for (int turn = 0; !rest.empty(); ++turn) {
      const size_t n = std::min<size_t>(rest[0], rest.size() - 1);
      const std::span<const uint8_t> datagram = rest.subspan(1, n);
      rest = rest.subspan(1 + n);
      sim::HartIpSession& s = sessions[turn % 3];
      const sim::HartIpProtocol::Reply r = protocol.Handle(s, datagram, true);
      CheckReply(protocol, r);
      if (r.close) protocol.End(s);
    }
    for (sim::HartIpSession& s : sessions) protocol.End(s);
  }
  Check(protocol.openSessions() == 0, "a session left open");
  return 0;
}
