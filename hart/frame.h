// HART frames and data encodings: master request frames, slave reply frames, and the data
// field encodings (integers, IEEE 754 single floats, packed ASCII, ASCII, dates, masked bits).
// Multi-byte values travel most significant byte first. Decoders never read past the end of
// their input and report what they refused.
//
// A frame on a loop is preambles, then the PDU: delimiter, address, command, byte count,
// (replies: two status bytes), data, check byte. HART-IP carries the PDU alone. Three decoders:
// DecodeRequest/DecodeReply take exactly one frame with its preambles, DecodePdu exactly one PDU,
// and ScanFrame finds the next frame in a received byte stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hart {

inline constexpr uint8_t kPreamble = 0xFF;
inline constexpr int kDefaultPreambles = 5;
inline constexpr int kMinPreambles = 2;  // a receiver needs at least two to synchronise

inline constexpr uint8_t kMasterShort = 0x02;  // master to slave, polling address
inline constexpr uint8_t kMasterLong = 0x82;   // master to slave, unique address
inline constexpr uint8_t kSlaveShort = 0x06;   // slave to master, polling address
inline constexpr uint8_t kSlaveLong = 0x86;    // slave to master, unique address
inline constexpr uint8_t kBurstShort = 0x01;   // burst-mode slave, polling address
inline constexpr uint8_t kBurstLong = 0x81;    // burst-mode slave, unique address

// Polling addresses travel in the low six bits of a short address.
inline constexpr uint8_t kMaxPollingAddress = 63;

// Bit 7 of the first reply status byte: the byte is a communication error summary.
inline constexpr uint8_t kCommErrorFlag = 0x80;
inline constexpr uint8_t kCommErrorParity = 0x08;  // longitudinal parity error

// The address field: one byte (polling address) in short frames, five bytes (unique address)
// in long frames. Both carry the master bit (bit 7) and the burst-mode bit (bit 6).
struct Address {
  bool isLong = false;
  bool primaryMaster = true;
  bool burst = false;
  uint8_t pollingAddress = 0;  // short frames: 0..63
  uint8_t manufacturerId = 0;  // long frames: only the low six bits travel
  uint8_t deviceType = 0;
  uint32_t deviceId = 0;  // 24 bits

  static Address Short(uint8_t polling, bool primary = true);
  static Address Long(uint8_t manufacturer, uint8_t type, uint32_t id, bool primary = true);
  // The long broadcast address (all identity bits zero), used by command 11.
  static Address Broadcast(bool primary = true);

  bool IsBroadcast() const;
  // Whether both name the same device (master and burst bits ignored).
  bool SameDevice(const Address& other) const;
};

// A decoded frame. For a reply, `data` is the data field after the two status bytes.
struct Frame {
  uint8_t delimiter = 0;
  Address address;
  uint8_t command = 0;
  uint8_t responseCode = 0;  // replies only: first status byte
  uint8_t deviceStatus = 0;  // replies only: second status byte
  std::vector<uint8_t> data;
};

enum class FrameError {
  None,
  NoPreamble,     // fewer than two preamble bytes before the delimiter
  BadDelimiter,   // not a delimiter of the expected direction
  Truncated,      // the frame ends before its byte count says
  BadCheckByte,   // longitudinal parity mismatch (the frame's fields are still filled in)
  TrailingBytes,  // bytes after the check byte
  NoStatus,       // a reply whose byte count leaves no room for the two status bytes
  TooLong,        // encoding: more than 255 bytes for the byte count
  BadAddress,     // encoding: a polling address above 63 or a device id above 24 bits
};

const char* Describe(FrameError e);

// Longitudinal parity: XOR of all bytes given.
uint8_t CheckByte(std::span<const uint8_t> bytes);

// Encodes a master request. Refuses (TooLong, BadAddress) without touching `out`.
FrameError EncodeRequest(const Address& address, uint8_t command, std::span<const uint8_t> data,
                         std::vector<uint8_t>* out, int preambles = kDefaultPreambles);
// Encodes a slave reply; the byte count covers the two status bytes and the data.
FrameError EncodeReply(const Address& address, uint8_t command, uint8_t responseCode,
                       uint8_t deviceStatus, std::span<const uint8_t> data,
                       std::vector<uint8_t>* out, int preambles = kDefaultPreambles);

// Decodes and verifies a master request (delimiter 0x02 or 0x82).
FrameError DecodeRequest(std::span<const uint8_t> wire, Frame* out);
// Decodes and verifies a slave reply (delimiter 0x06 or 0x86).
FrameError DecodeReply(std::span<const uint8_t> wire, Frame* out);

// Decodes exactly one PDU (no preambles): a reply when `reply`, else a request.
FrameError DecodePdu(std::span<const uint8_t> pdu, bool reply, Frame* out);

// The PDU of a frame: the frame without its preambles (empty when it has no delimiter).
std::span<const uint8_t> PduOf(std::span<const uint8_t> wire);

// Sets the master bit of a request PDU's address and adjusts its check byte so that it stays
// as right (or as wrong) as it was. Bytes that are not a whole frame are left as they are.
void SetMaster(std::span<uint8_t> pdu, bool primary);

// What ScanFrame found at the front of a byte stream.
struct Scan {
  enum Status {
    NeedMore,  // no complete frame yet; the bytes before `consumed` are noise to drop
    Found,     // a frame of the wanted direction: `error` None or BadCheckByte
  };
  Status status = NeedMore;
  FrameError error = FrameError::None;
  size_t consumed = 0;  // bytes to drop from the front (noise, skipped frames, the frame found)
  size_t pduStart = 0;  // Found: the frame's PDU is [pduStart, consumed)
};

// Finds the next frame of the wanted direction (replies when `reply`, else requests) in a byte
// stream: hunts for two preambles and a delimiter after line noise, takes the frame's length
// from its byte count, skips frames of the other direction and burst frames (0x01, 0x81), and
// leaves the bytes after the frame for the next call.
Scan ScanFrame(std::span<const uint8_t> stream, bool reply, Frame* out);

// ---------------------------------------------------------------------------------------------
// Data field encodings.

struct Date {
  uint8_t day = 1;
  uint8_t month = 1;
  uint16_t year = 1900;  // 1900..2155 on the wire (one byte, year - 1900)
  friend bool operator==(const Date&, const Date&) = default;
};

// Characters that packed ASCII carries: 0x20..0x5F (upper case, digits, punctuation).
bool IsPackedAsciiChar(char c);
// Upper-cases the lower-case letters; other characters are left as they are.
std::string ToPackedAsciiCase(std::string_view text);
// Removes trailing blanks (and NULs) that pad a fixed-length text field.
std::string TrimPadding(std::string_view text);

// Bytes that a packed ASCII text of `chars` characters occupies (3 per 4 characters).
constexpr int PackedAsciiBytes(int chars) {
  return (chars + 3) / 4 * 3;
}

// Places `value` into the bits of `mask` within `byte`; bits outside the mask are kept.
uint8_t PutMasked(uint8_t byte, uint8_t mask, uint32_t value);
// Reads the bits of `mask` from `byte`, shifted down to bit 0.
uint32_t GetMasked(uint8_t byte, uint8_t mask);

// Appends encoded values to a byte vector. Every method refuses a value that does not fit its
// encoding (returns false and appends nothing).
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>* out) : out_(out) {}

  bool Unsigned(uint32_t value, int bytes);  // 1..4 bytes
  bool Signed(int32_t value, int bytes);     // 1..4 bytes, two's complement
  bool Float(float value);                   // IEEE 754 single, 4 bytes
  // Pads with blanks to `chars` characters; lower case is sent as upper case.
  bool PackedAscii(std::string_view text, int chars);
  // One byte per character, padded with blanks to `chars` characters.
  bool Ascii(std::string_view text, int chars);
  bool Date(const hart::Date& date);  // day, month, year - 1900
  bool Byte(uint8_t value) { return Unsigned(value, 1); }

 private:
  std::vector<uint8_t>* out_;
};

// Reads encoded values from a byte span. A read that would pass the end returns false and
// consumes nothing.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}

  bool Unsigned(int bytes, uint32_t* out);
  bool Signed(int bytes, int32_t* out);
  bool Float(float* out);
  bool PackedAscii(int chars, std::string* out);  // untrimmed
  bool Ascii(int chars, std::string* out);        // untrimmed
  bool Date(hart::Date* out);
  bool Byte(uint8_t* out);
  bool Skip(size_t bytes);

  size_t position() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace hart
