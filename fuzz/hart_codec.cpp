// The HART frame decoders on arbitrary bytes: one frame with preambles (request, reply), one PDU
// (request, reply) and a received byte stream (ScanFrame, the serial link's receive path). What
// decodes cleanly must encode back to the very same bytes.
#include "hart/frame.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// Aborting with a message makes the fuzzer keep the input as a crash.
void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "hart_codec: %s\n", what);
  std::abort();
}

// Encodes `f` again as a request or reply with `preambles` preambles.
std::vector<uint8_t> Encode(const hart::Frame& f, bool reply, int preambles) {
  std::vector<uint8_t> out;
  // A reply also carries the response code and device status; a request carries only address,
  // command and data.
  const hart::FrameError e =
      reply ? hart::EncodeReply(f.address, f.command, f.responseCode, f.deviceStatus, f.data, &out,
                                preambles)
            : hart::EncodeRequest(f.address, f.command, f.data, &out, preambles);
  Check(e == hart::FrameError::None, "a decoded frame does not encode");
  return out;
}

// Counts the leading preamble bytes, so re-encoding gives the same number: three preambles, then a
// delimiter, give 3.
int Preambles(std::span<const uint8_t> wire) {
  int n = 0;
  while (static_cast<size_t>(n) < wire.size() && wire[n] == hart::kPreamble) ++n;
  return n;
}

void Whole(std::span<const uint8_t> wire, bool reply) {
  hart::Frame f;
  const hart::FrameError e = reply ? hart::DecodeReply(wire, &f) : hart::DecodeRequest(wire, &f);
  if (e != hart::FrameError::None) return;
  // The preamble count comes from the input itself, so the round trip can be compared byte for
  // byte.
  const std::vector<uint8_t> again = Encode(f, reply, Preambles(wire));
  Check(std::span<const uint8_t>(again).size() == wire.size() &&
            std::equal(again.begin(), again.end(), wire.begin()),
        "frame round trip differs");
}

void Pdu(std::span<const uint8_t> pdu, bool reply) {
  hart::Frame f;
  if (hart::DecodePdu(pdu, reply, &f) != hart::FrameError::None) return;
  // A PDU has no preambles, so it is encoded with zero.
  const std::vector<uint8_t> again = Encode(f, reply, 0);
  Check(again.size() == pdu.size() && std::equal(again.begin(), again.end(), pdu.begin()),
        "PDU round trip differs");
}

void Stream(std::span<const uint8_t> stream, bool reply) {
  // Each pass must consume bytes or return; the guard turns an endless scan into a failure.
  for (int guard = 0; !stream.empty(); ++guard) {
    Check(guard <= 100000, "the scan makes no progress");
    hart::Frame f;
    const hart::Scan s = hart::ScanFrame(stream, reply, &f);
    Check(s.consumed <= stream.size(), "consumed beyond the stream");
    // NeedMore with bytes consumed means some leading bytes were dropped and scanning goes on;
    // with none consumed, the rest is an incomplete frame.
    if (s.status == hart::Scan::NeedMore) {
      if (s.consumed == 0) return;  // the rest waits for more bytes
      stream = stream.subspan(s.consumed);
      continue;
    }
    Check(s.consumed > 0 && s.pduStart < s.consumed, "a found frame takes no bytes");
    // Only the bytes from pduStart on are compared, because the encoding is made without
    // preambles.
    const std::span<const uint8_t> pdu = stream.subspan(s.pduStart, s.consumed - s.pduStart);
    // A frame found with an error is not re-encoded, but its bytes are still consumed.
    if (s.error == hart::FrameError::None) {
      const std::vector<uint8_t> again = Encode(f, reply, 0);
      Check(again.size() == pdu.size() && std::equal(again.begin(), again.end(), pdu.begin()),
            "scanned frame round trip differs");
    }
    stream = stream.subspan(s.consumed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The low bit picks reply or request, and the rest modulo 3 picks the decoder: 5 gives reply and
  // Stream.
  const uint8_t mode = data[0];
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const bool reply = (mode & 1) != 0;
  switch ((mode >> 1) % 3) {
    case 0:
      Whole(rest, reply);
      break;
    case 1:
      Pdu(rest, reply);
      break;
    default:
      Stream(rest, reply);
      break;
  }
  return 0;
}
