// The in-process link: frames handed to a device in this process by a direct call.
#include "hartlink/in_process.h"

#include <algorithm>

namespace hartlink {

// The device gets a whole wire frame, with preambles_ preamble bytes ahead of the request PDU. Its
// answer is cut back to a PDU and checked by Accept. An empty answer counts as NoReply, and no
// reply frame reaches the listeners.
Result InProcessLink::Transact(std::span<const uint8_t> request) {
  Result r;
  r.attempts = 1;
  std::vector<uint8_t> wire(static_cast<size_t>(preambles_), hart::kPreamble);
  wire.insert(wire.end(), request.begin(), request.end());
  Notify(Direction::ToDevice, request, preambles_);
  const std::vector<uint8_t> answer = device_.Transact(wire);
  if (answer.empty()) {
    r.failure = Failure::NoReply;
    r.detail = name_ + " did not answer";
    return r;
  }
  const std::span<const uint8_t> pdu = hart::PduOf(answer);
  Notify(Direction::FromDevice, pdu, static_cast<int>(answer.size() - pdu.size()));
  Accept(request, std::vector<uint8_t>(pdu.begin(), pdu.end()), &r);
  // Only a reply that passed Accept can change the preamble count. A command 0 reply asking for 25
  // preambles sets 20, and one asking for fewer than hart::kMinPreambles is raised to that
  // minimum.
  if (const int wanted = r.ok() ? PreamblesRequested(r.frame) : 0; wanted > 0)
    preambles_ = std::clamp(wanted, hart::kMinPreambles, 20);
  return r;
}

}  // namespace hartlink
