// HART-IP messages: an 8-byte header (version, message type, message id, status, sequence
// number, byte count of the whole message) and a body. Session Initiate carries the master type
// and the inactivity close time (ms); a token-passing PDU message carries one HART PDU (a frame
// without preambles); an Error message carries one error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace hart::ip {

inline constexpr uint16_t kDefaultPort = 5094;
inline constexpr uint8_t kVersion = 1;
inline constexpr size_t kHeaderSize = 8;

enum class Type : uint8_t { Request = 0, Response = 1, Publish = 2, Error = 3, Nak = 15 };
enum class Id : uint8_t { SessionInitiate = 0, SessionClose = 1, KeepAlive = 2, Pdu = 3 };

// Header status codes.
namespace status {
inline constexpr uint8_t kSuccess = 0;
inline constexpr uint8_t kInvalidSelection = 2;
inline constexpr uint8_t kTooFewBytes = 5;
inline constexpr uint8_t kSetToNearest = 8;  // a warning: the inactivity time was adjusted
inline constexpr uint8_t kVersionNotSupported = 14;
inline constexpr uint8_t kSessionsInUse = 15;
inline constexpr uint8_t kSessionAlreadyOpen = 16;
}  // namespace status

// Error codes of an Error message's body.
namespace error {
inline constexpr uint8_t kSessionClosed = 0;
inline constexpr uint8_t kPrimaryUnavailable = 1;
inline constexpr uint8_t kServiceUnavailable = 2;
}  // namespace error

struct Header {
  uint8_t version = kVersion;
  Type type = Type::Request;
  Id id = Id::Pdu;
  uint8_t status = status::kSuccess;
  uint16_t sequence = 0;
  uint16_t length = kHeaderSize;  // header and body
};

enum class HeaderError { None, Truncated, BadVersion, BadLength };
const char* Describe(HeaderError e);
const char* StatusText(uint8_t status);
const char* ErrorText(uint8_t code);

// A whole message; the header's length is computed from the body.
std::vector<uint8_t> Encode(Header header, std::span<const uint8_t> body);
// Reads the header at the front of `bytes` (at least kHeaderSize of them).
HeaderError DecodeHeader(std::span<const uint8_t> bytes, Header* out);

// Session Initiate body: master type (1 primary, 0 secondary), inactivity close time in ms.
std::vector<uint8_t> InitiateBody(bool primaryMaster, uint32_t inactivityMs);
bool ParseInitiateBody(std::span<const uint8_t> body, bool* primaryMaster, uint32_t* inactivityMs);

}  // namespace hart::ip
