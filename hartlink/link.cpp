// The parts every link shares: failure texts, listeners, reply checks.
#include "hartlink/link.h"

#include <algorithm>

namespace hartlink {

// A value outside the enumerators, such as one made by a cast, falls through to "unknown failure".
const char* Describe(Failure f) {
  switch (f) {
    case Failure::None:
      return "ok";
    case Failure::NoReply:
      return "no reply";
    case Failure::BadFrame:
      return "bad frame";
    case Failure::Timeout:
      return "timeout";
    case Failure::LinkDown:
      return "link down";
    case Failure::Refused:
      return "refused";
  }
  return "unknown failure";
}

// Null and an already added listener are ignored, so no listener is called twice for one frame.
void Link::AddListener(Listener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void Link::RemoveListener(Listener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Every listener gets the same timestamp, taken once before the loop.
void Link::Notify(Direction direction, std::span<const uint8_t> pdu, int preambles) const {
  const auto now = std::chrono::system_clock::now();
  for (Listener* l : listeners_) l->OnFrame(direction, pdu, preambles, now);
}

void Link::NotifyMessage(Direction direction, std::span<const uint8_t> message, bool udp) const {
  const auto now = std::chrono::system_clock::now();
  for (Listener* l : listeners_) l->OnMessage(direction, message, udp, now);
}

// The reply is kept in r->reply even when it fails. The command and address comparison runs only
// when the request itself decodes, so an undecodable request never turns a valid reply into
// BadFrame. A valid command 3 reply to a command 0 request gives "a reply to another request".
void Link::Accept(std::span<const uint8_t> request, std::vector<uint8_t> reply, Result* r) {
  hart::Frame sent;
  const bool requestOk = hart::DecodePdu(request, false, &sent) == hart::FrameError::None;
  const hart::FrameError e = hart::DecodePdu(reply, true, &r->frame);
  r->reply = std::move(reply);
  if (e != hart::FrameError::None) {
    r->failure = Failure::BadFrame;
    r->detail = hart::Describe(e);
  } else if (requestOk &&
             (r->frame.command != sent.command || !r->frame.address.SameDevice(sent.address))) {
    r->failure = Failure::BadFrame;
    r->detail = "a reply to another request";
  } else {
    r->failure = Failure::None;
    r->detail.clear();
  }
}

// The count is data[3], and only from a command 0 or 11 reply with response code 0, at least four
// data bytes and 254 as the first of them. Data 254, x, x, 5 yields 5. Any other reply yields 0,
// which the links take as keeping their current count.
int PreamblesRequested(const hart::Frame& reply) {
  if ((reply.command != 0 && reply.command != 11) || reply.responseCode != 0 ||
      reply.data.size() < 4 || reply.data[0] != 254)
    return 0;
  return reply.data[3];
}

}  // namespace hartlink
