// HART-IP message headers and the bodies of session messages.
#include "hart/ip.h"

#include <algorithm>

namespace hart::ip {

// Each HeaderError maps to its own fixed text; the trailing return only serves values outside the
// four enumerators.
const char* Describe(HeaderError e) {
  switch (e) {
    case HeaderError::None:
      return "no error";
    case HeaderError::Truncated:
      return "truncated HART-IP header";
    case HeaderError::BadVersion:
      return "unknown HART-IP version";
    case HeaderError::BadLength:
      return "HART-IP byte count shorter than its header";
  }
  return "unknown header error";
}

// Any status not listed here, including warnings other than kSetToNearest, reads as plain "error".
const char* StatusText(uint8_t s) {
  switch (s) {
    case status::kSuccess:
      return "success";
    case status::kInvalidSelection:
      return "invalid selection";
    case status::kTooFewBytes:
      return "too few data bytes";
    case status::kSetToNearest:
      return "set to nearest possible value";
    case status::kVersionNotSupported:
      return "version not supported";
    case status::kSessionsInUse:
      return "all available sessions in use";
    case status::kSessionAlreadyOpen:
      return "session already established";
  }
  return "error";
}

// The link passes 0xFF here when an Error or NAK body is empty, which falls through to "unknown
// error".
const char* ErrorText(uint8_t code) {
  switch (code) {
    case error::kSessionClosed:
      return "session closed";
    case error::kPrimaryUnavailable:
      return "primary session unavailable";
    case error::kServiceUnavailable:
      return "service unavailable";
  }
  return "unknown error";
}

std::vector<uint8_t> Encode(Header h, std::span<const uint8_t> body) {
  // The byte count covers header and body. For example, a 3-byte body gives 11, written big-endian
  // into bytes 6 and 7 as 0x00 0x0B.
  const size_t length = kHeaderSize + body.size();
  std::vector<uint8_t> out(length);
  out[0] = h.version;
  out[1] = static_cast<uint8_t>(h.type);
  out[2] = static_cast<uint8_t>(h.id);
  out[3] = h.status;
  // The sequence is big-endian: 0x1234 goes out as 0x12, 0x34.
  out[4] = static_cast<uint8_t>(h.sequence >> 8);
  out[5] = static_cast<uint8_t>(h.sequence);
  out[6] = static_cast<uint8_t>(length >> 8);
  out[7] = static_cast<uint8_t>(length);
  std::copy(body.begin(), body.end(), out.begin() + kHeaderSize);
  return out;
}

HeaderError DecodeHeader(std::span<const uint8_t> b, Header* out) {
  if (b.size() < kHeaderSize) return HeaderError::Truncated;
  Header h;
  h.version = b[0];
  h.type = static_cast<Type>(b[1]);
  h.id = static_cast<Id>(b[2]);
  h.status = b[3];
  h.sequence = static_cast<uint16_t>(b[4] << 8 | b[5]);
  h.length = static_cast<uint16_t>(b[6] << 8 | b[7]);
  *out = h;
  // *out is filled before the version and length checks, so a caller sees the fields even on
  // BadVersion or BadLength; only Truncated leaves *out untouched.
  if (h.version != kVersion) return HeaderError::BadVersion;
  // A count under 8 cannot even cover the header. A count larger than `b` is not checked here; the
  // caller waits for the rest of the bytes.
  if (h.length < kHeaderSize) return HeaderError::BadLength;
  return HeaderError::None;
}

// Five bytes: the master flag, then the time big-endian. For example, 30000 ms gives 01 00 00 75
// 30 for a primary master.
std::vector<uint8_t> InitiateBody(bool primaryMaster, uint32_t inactivityMs) {
  return {static_cast<uint8_t>(primaryMaster ? 1 : 0), static_cast<uint8_t>(inactivityMs >> 24),
          static_cast<uint8_t>(inactivityMs >> 16), static_cast<uint8_t>(inactivityMs >> 8),
          static_cast<uint8_t>(inactivityMs)};
}

bool ParseInitiateBody(std::span<const uint8_t> body, bool* primaryMaster, uint32_t* inactivityMs) {
  // A body shorter than 5 bytes leaves both outputs untouched.
  if (body.size() < 5) return false;
  *primaryMaster = body[0] == 1;
  *inactivityMs = uint32_t{body[1]} << 24 | uint32_t{body[2]} << 16 | uint32_t{body[3]} << 8 |
                  uint32_t{body[4]};
  // Both outputs are written even when the flag byte is above 1; false then tells the caller not
  // to trust them.
  return body[0] <= 1;
}

}  // namespace hart::ip
