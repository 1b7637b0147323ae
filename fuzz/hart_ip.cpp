// HART-IP messages as the link's TCP receive path takes them: a byte stream split into messages
// by their headers, Session Initiate bodies read, PDU bodies checked as the reply to a command 0
// request (Link::Accept, which every link applies to a reply). A message that decodes encodes back
// to the same bytes.
#include "hart/ip.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "hart/frame.h"
#include "hartlink/link.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "hart_ip: %s\n", what);
  std::abort();
}

// Reaches the reply check that the links share.
class Probe : public hartlink::Link {
 public:
  using Link::Accept;
  hartlink::Result Transact(std::span<const uint8_t>) override { return {}; }
  std::string Name() const override { return "fuzz"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> request = [] {
    std::vector<uint8_t> pdu;
    hart::EncodeRequest(hart::Address::Short(0), 0, {}, &pdu, 0);
    return pdu;
  }();
  std::span<const uint8_t> in(data, size);
  while (!in.empty()) {
    hart::ip::Header h;
    if (hart::ip::DecodeHeader(in, &h) != hart::ip::HeaderError::None) break;
    Check(h.length >= hart::ip::kHeaderSize, "a header shorter than itself");
    if (h.length > in.size()) break;  // the rest of the message has not come yet
    const std::span<const uint8_t> message = in.first(h.length);
    const std::span<const uint8_t> body = message.subspan(hart::ip::kHeaderSize);
    const std::vector<uint8_t> again = hart::ip::Encode(h, body);
    Check(again.size() == message.size() && std::equal(again.begin(), again.end(), message.begin()),
          "message round trip differs");
    if (h.id == hart::ip::Id::SessionInitiate) {
      bool primary = false;
      uint32_t inactivity = 0;
      if (hart::ip::ParseInitiateBody(body, &primary, &inactivity))
        Check(hart::ip::InitiateBody(primary, inactivity) ==
                  std::vector<uint8_t>(body.begin(), body.begin() + 5),
              "initiate body round trip differs");
    } else if (h.id == hart::ip::Id::Pdu) {
      hartlink::Result r;
      Probe::Accept(request, std::vector<uint8_t>(body.begin(), body.end()), &r);
      if (r.ok()) {
        hart::Frame f;
        Check(hart::DecodePdu(body, true, &f) == hart::FrameError::None,
              "an accepted reply does not decode");
        Check(f.command == 0, "a reply to another command accepted");
      }
    }
    in = in.subspan(h.length);
  }
  return 0;
}
