// HART-IP messages as the link's TCP receive path takes them: a byte stream split into messages
// by their headers, Session Initiate bodies read, PDU bodies checked as the reply to a command 0
// request (Link::Accept, which every link applies to a reply). A message that decodes encodes back
// to the same bytes.
#include "device/hart_ip.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "device/hart_codec.h"
#include "link/link.h"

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
    hartip::Header h;
    if (hartip::DecodeHeader(in, &h) != hartip::HeaderError::None) break;
    Check(h.length >= hartip::kHeaderSize, "a header shorter than itself");
    if (h.length > in.size()) break;  // the rest of the message has not come yet
    const std::span<const uint8_t> message = in.first(h.length);
    const std::span<const uint8_t> body = message.subspan(hartip::kHeaderSize);
    const std::vector<uint8_t> again = hartip::Encode(h, body);
    Check(again.size() == message.size() && std::equal(again.begin(), again.end(), message.begin()),
          "message round trip differs");
    if (h.id == hartip::Id::SessionInitiate) {
      bool primary = false;
      uint32_t inactivity = 0;
      if (hartip::ParseInitiateBody(body, &primary, &inactivity))
        Check(hartip::InitiateBody(primary, inactivity) ==
                  std::vector<uint8_t>(body.begin(), body.begin() + 5),
              "initiate body round trip differs");
    } else if (h.id == hartip::Id::Pdu) {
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
