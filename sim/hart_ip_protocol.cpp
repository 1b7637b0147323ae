// The simulated HART-IP server's message rules.
#include "sim/hart_ip_protocol.h"

#include <algorithm>
#include <optional>

#include "hart/frame.h"

namespace sim {

namespace {

// Every reply and error the server sends is built here. It takes the request's id and sequence so
// the client can match the answer to its request, plus the given type, status and body.
std::vector<uint8_t> Message(hart::ip::Type type, hart::ip::Id id, uint16_t sequence, uint8_t status,
                             std::span<const uint8_t> body) {
  hart::ip::Header h;
  h.type = type;
  h.id = id;
  h.sequence = sequence;
  h.status = status;
  return hart::ip::Encode(h, body);
}

// An Error message whose status is 0 and whose body is the single error-code byte. A request in a
// session that is not open gets this, and so does a UDP client hit by the CloseSession fault.
std::vector<uint8_t> SessionClosedError(const hart::ip::Header& h) {
  const uint8_t code = hart::ip::error::kSessionClosed;
  return Message(hart::ip::Type::Error, h.id, h.sequence, 0, std::span(&code, 1));
}

}  // namespace

// timed_ is non-null only when the responder is also a TimedResponder. Pdu then uses the timed
// call, so that the Reply can carry a due time.
HartIpProtocol::HartIpProtocol(hart::Responder& device, HartIpLimits limits)
    : device_(device), timed_(dynamic_cast<TimedResponder*>(&device)), limits_(limits) {
  // These two lines keep 1 ms <= minInactivity <= maxInactivity, which std::clamp in Initiate
  // needs (low <= high). For example, limits of 0 and 0 become 1 ms and 1 ms.
  limits_.minInactivity = std::max(limits_.minInactivity, std::chrono::milliseconds(1));
  limits_.maxInactivity = std::max(limits_.maxInactivity, limits_.minInactivity);
}

// Queued faults take effect in order, one for each later PDU request. The mutex lets this run on
// another thread while Pdu takes faults off the queue.
void HartIpProtocol::Inject(HartIpFault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

void HartIpProtocol::End(HartIpSession& s) {
  // Only a session still open is counted down. Ending the same session twice (a UDP peer closed,
  // then dropped) therefore lowers open_ once.
  if (s.open) --open_;
  s.open = false;
}

std::vector<uint8_t> HartIpProtocol::NextMessage(std::vector<uint8_t>* in, bool* broken) {
  *broken = false;
  hart::ip::Header h;
  const hart::ip::HeaderError e = hart::ip::DecodeHeader(*in, &h);
  // The header itself is not complete yet: wait for more bytes, leaving `broken` false.
  if (e == hart::ip::HeaderError::Truncated) return {};
  if (h.length < hart::ip::kHeaderSize) {  // no way to find the next message
    *broken = true;
    return {};
  }
  // Other header errors, such as a foreign version, still frame by the byte count, and Handle
  // answers them. Nothing is taken out of `in` until all h.length bytes are there.
  if (in->size() < h.length) return {};
  std::vector<uint8_t> message(in->begin(), in->begin() + h.length);
  in->erase(in->begin(), in->begin() + h.length);
  return message;
}

HartIpProtocol::Reply HartIpProtocol::Handle(HartIpSession& s, std::span<const uint8_t> message,
                                             bool udp) {
  Reply r;
  hart::ip::Header h;
  const hart::ip::HeaderError e = hart::ip::DecodeHeader(message, &h);
  // The message must hold exactly the byte count its header gives. On UDP a bad datagram is simply
  // dropped and the session is left as it was.
  if (e == hart::ip::HeaderError::Truncated || e == hart::ip::HeaderError::BadLength ||
      h.length != message.size()) {
    r.close = !udp;  // a stream out of step cannot be resynchronised
    return r;
  }
  if (h.type != hart::ip::Type::Request) return r;  // responses and errors are not ours to answer
  const std::span<const uint8_t> body = message.subspan(hart::ip::kHeaderSize);
  // This is checked before the id, so a request of any id in another version gets this answer, and
  // no session is opened.
  if (e == hart::ip::HeaderError::BadVersion) {
    // Our own version in the answer tells the client which one to speak.
    r.message = Message(hart::ip::Type::Response, h.id, h.sequence,
                        hart::ip::status::kVersionNotSupported, {});
    return r;
  }
  // Session Initiate is the only request served without an open session.
  if (h.id == hart::ip::Id::SessionInitiate) return Initiate(s, h, body);
  // The session stays closed and a TCP connection stays up, so the client may still initiate.
  if (!s.open) {
    r.message = SessionClosedError(h);
    return r;
  }
  const auto respond = [&](uint8_t status) {
    r.message = Message(hart::ip::Type::Response, h.id, h.sequence, status, {});
  };
  // Each of these cases answers with an empty body and the request's own id and sequence.
  switch (h.id) {
    case hart::ip::Id::KeepAlive:
      respond(hart::ip::status::kSuccess);
      return r;
    case hart::ip::Id::SessionClose:
      respond(hart::ip::status::kSuccess);
      r.close = true;
      return r;
    case hart::ip::Id::Pdu:
      return Pdu(s, h, body, udp);
    default:
      respond(hart::ip::status::kInvalidSelection);
      return r;
  }
}

HartIpProtocol::Reply HartIpProtocol::Initiate(HartIpSession& s, const hart::ip::Header& h,
                                               std::span<const uint8_t> body) {
  Reply r;
  const auto respond = [&](uint8_t status, std::span<const uint8_t> data) {
    r.message = Message(hart::ip::Type::Response, h.id, h.sequence, status, data);
  };
  bool primary = true;
  uint32_t asked = 0;
  // The body is parsed first but judged after the session check. An already open session wins over
  // a short body, and a body under 5 bytes reports too few bytes rather than an invalid selection.
  const bool valid = hart::ip::ParseInitiateBody(body, &primary, &asked);
  if (s.open) {
    respond(hart::ip::status::kSessionAlreadyOpen, {});
  } else if (body.size() < 5) {
    respond(hart::ip::status::kTooFewBytes, {});
  } else if (!valid) {
    respond(hart::ip::status::kInvalidSelection, {});
  } else if (open_ >= limits_.maxSessions) {
    respond(hart::ip::status::kSessionsInUse, {});
  } else {
    // With limits of 1000 ms and 600000 ms, asking for 500 grants 1000 with "set to nearest";
    // asking for 30000 grants 30000 with success.
    const auto granted = std::clamp(std::chrono::milliseconds(asked), limits_.minInactivity,
                                    limits_.maxInactivity);
    s.open = true;
    s.primary = primary;
    s.inactivity = granted;
    ++open_;
    ++initiated_;
    respond(granted.count() == asked ? hart::ip::status::kSuccess
                                     : hart::ip::status::kSetToNearest,
            hart::ip::InitiateBody(primary, static_cast<uint32_t>(granted.count())));
  }
  return r;
}

HartIpProtocol::Reply HartIpProtocol::Pdu(HartIpSession& s, const hart::ip::Header& h,
                                          std::span<const uint8_t> body, bool udp) {
  Reply r;
  std::optional<HartIpFault> fault;
  {
    // At most one fault is taken, the oldest. The lock is released before the device is called.
    std::lock_guard lock(mutex_);
    if (!faults_.empty()) {
      fault = faults_.front();
      faults_.pop_front();
    }
  }
  // An empty optional compares unequal to every fault, so with no fault queued none of the fault
  // branches run.
  if (fault == HartIpFault::CloseSession) {
    r.close = true;
    // On TCP the connection just closes with no answer.
    if (udp) r.message = SessionClosedError(h);
    return r;
  }
  // The session's master type is the master bit of its frames; the check byte stays as the
  // client sent it.
  std::vector<uint8_t> wire(hart::kDefaultPreambles + body.size(), hart::kPreamble);
  // The client's PDU follows kDefaultPreambles preamble bytes, unchanged except for its master
  // bit.
  std::copy(body.begin(), body.end(), wire.begin() + hart::kDefaultPreambles);
  hart::SetMaster(std::span(wire).subspan(hart::kDefaultPreambles), s.primary);
  std::vector<uint8_t> reply;
  if (timed_) {
    TimedResponder::Timed t = timed_->TransactTimed(wire);
    reply = std::move(t.reply);
    r.due = t.due;
  } else {
    reply = device_.Transact(wire);
  }
  // An unanswered PDU, or the ErrorStatus fault, gets "invalid selection". Under that fault the
  // device's reply PDU is still sent as the body.
  const uint8_t status = reply.empty()                        ? hart::ip::status::kInvalidSelection
                         : fault == HartIpFault::ErrorStatus ? hart::ip::status::kInvalidSelection
                                                             : hart::ip::status::kSuccess;
  r.message = Message(hart::ip::Type::Response, h.id, h.sequence, status,
                      reply.empty() ? std::span<const uint8_t>() : hart::PduOf(reply));
  // Bytes 4 and 5 are rewritten high byte first. A request with sequence 0x00FF is answered with
  // 0x0100, and 0xFFFF wraps to 0x0000.
  if (fault == HartIpFault::WrongSequence) {
    r.message[4] = static_cast<uint8_t>((h.sequence + 1) >> 8);
    r.message[5] = static_cast<uint8_t>(h.sequence + 1);
  }
  // Only the first 5 bytes are kept. A TCP connection is closed afterwards, since its stream would
  // be out of step.
  if (fault == HartIpFault::TruncatedHeader) {
    r.message.resize(5);
    r.close = !udp;
  }
  return r;
}

}  // namespace sim
