/*
 * Encodes and decodes HART frames and the data-field encodings declared in frame.h. Encoding
 * writes preambles, delimiter, address, command, byte count, status and data, then XORs everything
 * from the delimiter on into the check byte. Every decoder goes through ParsePdu, which fills a
 * Frame and reports the PDU's length as soon as the byte count is read. DecodeOne adds the
 * direction check and the exact-length rule, Decode strips preambles before it, and ScanFrame
 * calls ParsePdu over and over to hunt through a stream and tell the caller how many bytes to
 * drop. Writer appends to the vector given to its constructor and Reader advances a position
 * through a span, both most significant byte first.
 */
#include "hart/frame.h"

#include <bit>
#include <cstring>

namespace hart {

Address Address::Short(uint8_t polling, bool primary) {
  Address a;
  a.isLong = false;
  a.primaryMaster = primary;
  a.pollingAddress = polling;
  return a;
}

Address Address::Long(uint8_t manufacturer, uint8_t type, uint32_t id, bool primary) {
  Address a;
  a.isLong = true;
  a.primaryMaster = primary;
  a.manufacturerId = manufacturer;
  a.deviceType = type;
  a.deviceId = id;
  return a;
}

Address Address::Broadcast(bool primary) {
  return Long(0, 0, 0, primary);
}

bool Address::IsBroadcast() const {
  // Only the low six bits of the manufacturer id are compared because only they travel, so
  // manufacturerId 0x40 with type 0 and id 0 also counts as broadcast.
  return isLong && (manufacturerId & 0x3F) == 0 && deviceType == 0 && deviceId == 0;
}

bool Address::SameDevice(const Address& other) const {
  if (isLong != other.isLong) return false;
  // A short and a long address never match, even for one device; the master and burst bits are not
  // compared.
  if (!isLong) return pollingAddress == other.pollingAddress;
  return (manufacturerId & 0x3F) == (other.manufacturerId & 0x3F) &&
         deviceType == other.deviceType && deviceId == other.deviceId;
}

const char* Describe(FrameError e) {
  switch (e) {
    case FrameError::None:
      return "no error";
    case FrameError::NoPreamble:
      return "fewer than two preamble bytes";
    case FrameError::BadDelimiter:
      return "unexpected delimiter";
    case FrameError::Truncated:
      return "frame ends early";
    case FrameError::BadCheckByte:
      return "check byte mismatch";
    case FrameError::TrailingBytes:
      return "bytes after the check byte";
    case FrameError::NoStatus:
      return "reply without status bytes";
    case FrameError::TooLong:
      return "data field longer than 255 bytes";
    case FrameError::BadAddress:
      return "address out of range";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to FrameError.
  return "unknown frame error";
}

// XOR of an empty span is 0.
uint8_t CheckByte(std::span<const uint8_t> bytes) {
  uint8_t x = 0;
  for (uint8_t b : bytes) x ^= b;
  return x;
}

namespace {

bool AddressFits(const Address& a) {
  // The manufacturer id is not checked here because PutAddress masks it to six bits.
  return a.isLong ? a.deviceId <= 0xFFFFFF : a.pollingAddress <= kMaxPollingAddress;
}

void PutAddress(const Address& a, std::vector<uint8_t>* out) {
  // Bit 7 is the master bit and bit 6 the burst bit; AddressFits keeps a polling address at 63 or
  // below, so OR-ing it in never touches these two bits.
  uint8_t first = (a.primaryMaster ? 0x80 : 0x00) | (a.burst ? 0x40 : 0x00);
  if (!a.isLong) {
    out->push_back(static_cast<uint8_t>(first | a.pollingAddress));
    return;
  }
  out->push_back(static_cast<uint8_t>(first | (a.manufacturerId & 0x3F)));
  out->push_back(a.deviceType);
  // The 24-bit device id goes out as three bytes, high first: 0x123456 becomes 12 34 56.
  out->push_back(static_cast<uint8_t>(a.deviceId >> 16));
  out->push_back(static_cast<uint8_t>(a.deviceId >> 8));
  out->push_back(static_cast<uint8_t>(a.deviceId));
}

FrameError Encode(uint8_t delimiter, const Address& address, uint8_t command,
                  std::span<const uint8_t> status, std::span<const uint8_t> data,
                  std::vector<uint8_t>* out, int preambles) {
  // Both checks come before anything is built, so a refusal leaves `out` as it was; the single
  // byte-count byte limits status plus data to 255.
  if (status.size() + data.size() > 255) return FrameError::TooLong;
  if (!AddressFits(address)) return FrameError::BadAddress;
  std::vector<uint8_t> frame;
  // The 9 covers delimiter, up to five address bytes, command, byte count and check byte; a
  // negative preamble count adds nothing.
  frame.reserve(static_cast<size_t>(preambles > 0 ? preambles : 0) + 9 + status.size() +
                data.size());
  for (int i = 0; i < preambles; ++i) frame.push_back(kPreamble);
  const size_t start = frame.size();
  frame.push_back(delimiter);
  PutAddress(address, &frame);
  frame.push_back(command);
  frame.push_back(static_cast<uint8_t>(status.size() + data.size()));
  frame.insert(frame.end(), status.begin(), status.end());
  frame.insert(frame.end(), data.begin(), data.end());
  // The check byte covers only the bytes from the delimiter on. For a short request to address 0
  // from the primary master with command 0 and no data: 02 ^ 80 ^ 00 ^ 00 = 0x82.
  frame.push_back(CheckByte(std::span(frame).subspan(start)));
  *out = std::move(frame);
  return FrameError::None;
}

bool IsKnownDelimiter(uint8_t d) {
  const uint8_t type = d & 0x7F;
  // The low seven bits must be one of the three short frame types, and bit 7 selects the long
  // form, so 0x82, 0x86 and 0x81 pass while 0x22 fails.
  return (type == kBurstShort || type == kMasterShort || type == kSlaveShort) && (d & 0x60) == 0;
}

bool IsReplyDelimiter(uint8_t d) {
  // Bit 7 is ignored, so both 0x06 and 0x86 count as replies.
  return (d & 0x7F) == kSlaveShort;
}

bool IsRequestDelimiter(uint8_t d) {
  return (d & 0x7F) == kMasterShort;
}

// Parses the PDU at the front of `pdu` (delimiter first: a request, reply or burst frame).
// `*length` receives the PDU's length once its byte count has been read.
FrameError ParsePdu(std::span<const uint8_t> pdu, Frame* out, size_t* length) {
  if (pdu.empty()) return FrameError::Truncated;
  const uint8_t delimiter = pdu[0];
  if (!IsKnownDelimiter(delimiter)) return FrameError::BadDelimiter;
  const bool isLong = (delimiter & 0x80) != 0;
  // Replies and burst frames both carry the two status bytes; requests do not.
  const bool hasStatus = !IsRequestDelimiter(delimiter);
  const size_t addressLength = isLong ? 5 : 1;
  size_t i = 1;
  // Delimiter, address, command and count must all be present before they are read: at least 4
  // bytes for a short frame, 8 for a long one.
  if (pdu.size() < i + addressLength + 2) return FrameError::Truncated;

  Frame f;
  f.delimiter = delimiter;
  f.address.isLong = isLong;
  f.address.primaryMaster = (pdu[i] & 0x80) != 0;
  f.address.burst = (pdu[i] & 0x40) != 0;
  if (isLong) {
    f.address.manufacturerId = pdu[i] & 0x3F;
    f.address.deviceType = pdu[i + 1];
    f.address.deviceId = (uint32_t{pdu[i + 2]} << 16) | (uint32_t{pdu[i + 3]} << 8) | pdu[i + 4];
  } else {
    // Only the low six bits are the polling address; bits 7 and 6 were read above as the master
    // and burst bits.
    f.address.pollingAddress = pdu[i] & kMaxPollingAddress;
  }
  i += addressLength;
  f.command = pdu[i++];
  const size_t count = pdu[i++];
  *length = i + count + 1;
  if (pdu.size() < *length) return FrameError::Truncated;
  if (hasStatus && count < 2) return FrameError::NoStatus;

  std::span<const uint8_t> field = pdu.subspan(i, count);
  if (hasStatus) {
    f.responseCode = field[0];
    f.deviceStatus = field[1];
    field = field.subspan(2);
  }
  f.data.assign(field.begin(), field.end());
  // The fields are stored even when parity fails, so a BadCheckByte result still comes with a
  // filled-in frame.
  const bool parityOk = CheckByte(pdu.first(i + count)) == pdu[i + count];
  *out = std::move(f);
  return parityOk ? FrameError::None : FrameError::BadCheckByte;
}

FrameError DecodeOne(std::span<const uint8_t> pdu, bool isReply, Frame* out) {
  // A known delimiter of the wrong direction, a burst delimiter included, is refused here; an
  // unknown one reaches ParsePdu, which also reports BadDelimiter, and empty input yields
  // Truncated.
  if (!pdu.empty() && IsKnownDelimiter(pdu[0]) &&
      (isReply ? !IsReplyDelimiter(pdu[0]) : !IsRequestDelimiter(pdu[0])))
    return FrameError::BadDelimiter;
  size_t length = 0;
  const FrameError e = ParsePdu(pdu, out, &length);
  if (e != FrameError::None) return e;
  // A parse error wins over extra bytes, so a frame with a bad check byte and trailing bytes
  // reports BadCheckByte.
  return length == pdu.size() ? FrameError::None : FrameError::TrailingBytes;
}

// Decodes a frame with its preambles.
FrameError Decode(std::span<const uint8_t> wire, bool isReply, Frame* out) {
  size_t i = 0;
  while (i < wire.size() && wire[i] == kPreamble) ++i;
  // Input made only of preambles: one byte 0xFF or an empty span gives NoPreamble, while FF FF FF
  // gives Truncated.
  if (i == wire.size()) return i < kMinPreambles ? FrameError::NoPreamble : FrameError::Truncated;
  if (i < kMinPreambles) return FrameError::NoPreamble;
  return DecodeOne(wire.subspan(i), isReply, out);
}

}  // namespace

FrameError EncodeRequest(const Address& address, uint8_t command, std::span<const uint8_t> data,
                         std::vector<uint8_t>* out, int preambles) {
  return Encode(address.isLong ? kMasterLong : kMasterShort, address, command, {}, data, out,
                preambles);
}

FrameError EncodeReply(const Address& address, uint8_t command, uint8_t responseCode,
                       uint8_t deviceStatus, std::span<const uint8_t> data,
                       std::vector<uint8_t>* out, int preambles) {
  const uint8_t status[2] = {responseCode, deviceStatus};
  return Encode(address.isLong ? kSlaveLong : kSlaveShort, address, command, status, data, out,
                preambles);
}

FrameError DecodeRequest(std::span<const uint8_t> wire, Frame* out) {
  return Decode(wire, false, out);
}

FrameError DecodeReply(std::span<const uint8_t> wire, Frame* out) {
  return Decode(wire, true, out);
}

FrameError DecodePdu(std::span<const uint8_t> pdu, bool reply, Frame* out) {
  return DecodeOne(pdu, reply, out);
}

std::span<const uint8_t> PduOf(std::span<const uint8_t> wire) {
  size_t i = 0;
  while (i < wire.size() && wire[i] == kPreamble) ++i;
  // A wire holding only preambles yields an empty span.
  return wire.subspan(i);
}

void SetMaster(std::span<uint8_t> pdu, bool primary) {
  size_t length = 0;
  Frame f;
  const FrameError e = ParsePdu(pdu, &f, &length);
  // Frames with NoStatus or BadCheckByte still get marked, because ParsePdu has already checked
  // that their full length is present; pdu[1] is the first address byte in both short and long
  // frames.
  if (e == FrameError::BadDelimiter || e == FrameError::Truncated || length < 2 ||
      length > pdu.size())
    return;  // not a frame: nothing to mark
  const uint8_t before = pdu[1];
  pdu[1] = static_cast<uint8_t>(primary ? before | 0x80 : before & ~0x80);
  // The check byte is the XOR of the bytes before it: flipping the same bit keeps a good check
  // byte good and a bad one bad.
  pdu[length - 1] = static_cast<uint8_t>(pdu[length - 1] ^ before ^ pdu[1]);
}

Scan ScanFrame(std::span<const uint8_t> stream, bool reply, Frame* out) {
  Scan s;
  size_t pos = 0;  // everything before `pos` is noise or skipped frames
  while (true) {
    // Two preambles, then the first byte that is not one.
    size_t p = pos;
    while (p + 1 < stream.size() && !(stream[p] == kPreamble && stream[p + 1] == kPreamble)) ++p;
    if (p + 1 >= stream.size()) {
      // Keep a last preamble byte: its partner may be on the way.
      s.consumed = p < stream.size() && stream[p] == kPreamble ? p : stream.size();
      return s;
    }
    size_t d = p + 2;
    while (d < stream.size() && stream[d] == kPreamble) ++d;
    // Only preambles follow the pair, so just the noise before them is dropped and the delimiter
    // is awaited.
    if (d == stream.size()) {
      s.consumed = p;
      return s;
    }
    Frame f;
    size_t length = 0;
    const FrameError e = ParsePdu(stream.subspan(d), &f, &length);
    // The bytes from the first preamble on are kept, so a later call with more input parses the
    // whole frame.
    if (e == FrameError::Truncated) {
      s.consumed = p;
      return s;
    }
    if (e == FrameError::BadDelimiter || e == FrameError::NoStatus) {
      // Skipping a single byte lets the hunt find a real pair of preambles that starts inside what
      // looked like a frame.
      pos = d + 1;  // not a frame after all: hunt on behind the false delimiter
      continue;
    }
    const bool wanted = reply ? IsReplyDelimiter(f.delimiter) : IsRequestDelimiter(f.delimiter);
    if (!wanted) {
      // The whole frame, check byte included, is skipped, so a bad check byte on a frame that is
      // not wanted does not matter.
      pos = d + length;  // a burst frame or one of the other direction
      continue;
    }
    s.status = Scan::Found;
    // Only None or BadCheckByte can reach this point, because every other error was handled above.
    s.error = e;
    s.pduStart = d;
    s.consumed = d + length;
    *out = std::move(f);
    return s;
  }
}

// ---------------------------------------------------------------------------------------------

bool IsPackedAsciiChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // These are the 64 characters whose low six bits are the packed code.
  return u >= 0x20 && u <= 0x5F;
}

std::string ToPackedAsciiCase(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string TrimPadding(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  return std::string(text.substr(0, n));
}

uint8_t PutMasked(uint8_t byte, uint8_t mask, uint32_t value) {
  if (mask == 0) return byte;
  // The value is shifted up to the mask's lowest set bit and its excess bits are dropped. Byte
  // 0xFF, mask 0x30, value 2: (0xFF & 0xCF) | 0x20 = 0xEF.
  const int shift = std::countr_zero(mask);
  return static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

uint32_t GetMasked(uint8_t byte, uint8_t mask) {
  if (mask == 0) return 0;
  // Byte 0xEF with mask 0x30 gives 0x20 >> 4 = 2.
  return static_cast<uint32_t>(byte & mask) >> std::countr_zero(mask);
}

bool Writer::Unsigned(uint32_t value, int bytes) {
  if (bytes < 1 || bytes > 4) return false;
  // The bytes < 4 guard avoids a shift by 32; with one byte, 256 is refused.
  if (bytes < 4 && value >> (8 * bytes) != 0) return false;
  for (int b = bytes - 1; b >= 0; --b) out_->push_back(static_cast<uint8_t>(value >> (8 * b)));
  return true;
}

bool Writer::Signed(int32_t value, int bytes) {
  if (bytes < 1 || bytes > 4) return false;
  if (bytes < 4) {
    const int64_t lo = -(int64_t{1} << (8 * bytes - 1));
    const int64_t hi = (int64_t{1} << (8 * bytes - 1)) - 1;
    // With two bytes the range is -32768..32767; -1 is sent as FF FF.
    if (value < lo || value > hi) return false;
  }
  const auto bits = static_cast<uint32_t>(value);
  for (int b = bytes - 1; b >= 0; --b) out_->push_back(static_cast<uint8_t>(bits >> (8 * b)));
  return true;
}

bool Writer::Float(float value) {
  // The float's bit pattern goes out high byte first: 1.0f becomes 3F 80 00 00.
  return Unsigned(std::bit_cast<uint32_t>(value), 4);
}

bool Writer::PackedAscii(std::string_view text, int chars) {
  if (chars < 0 || text.size() > static_cast<size_t>(chars)) return false;
  const std::string upper = ToPackedAsciiCase(text);
  // Every character is checked before anything is appended, so a refusal appends no bytes.
  for (char c : upper)
    if (!IsPackedAsciiChar(c)) return false;
  // The character count is rounded up to whole groups of four, each group taking three bytes: 5 or
  // 8 characters both give 6 bytes.
  const size_t padded = static_cast<size_t>(chars + 3) / 4 * 4;
  for (size_t g = 0; g < padded; g += 4) {
    uint32_t bits = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = g + k < upper.size() ? upper[g + k] : ' ';
      // Each character keeps its low six bits: a blank becomes 0x20 and 'A' becomes 0x01.
      bits = (bits << 6) | (static_cast<uint32_t>(static_cast<unsigned char>(c)) & 0x3F);
    }
    out_->push_back(static_cast<uint8_t>(bits >> 16));
    out_->push_back(static_cast<uint8_t>(bits >> 8));
    out_->push_back(static_cast<uint8_t>(bits));
  }
  return true;
}

bool Writer::Ascii(std::string_view text, int chars) {
  if (chars < 0 || text.size() > static_cast<size_t>(chars)) return false;
  // The characters are not checked; they are copied byte for byte.
  for (char c : text) out_->push_back(static_cast<uint8_t>(c));
  for (size_t k = text.size(); k < static_cast<size_t>(chars); ++k) out_->push_back(' ');
  return true;
}

bool Writer::Date(const hart::Date& date) {
  // Only the year is range-checked; day and month are sent as given.
  if (date.year < 1900 || date.year > 1900 + 255) return false;
  out_->push_back(date.day);
  out_->push_back(date.month);
  out_->push_back(static_cast<uint8_t>(date.year - 1900));
  return true;
}

bool Reader::Unsigned(int bytes, uint32_t* out) {
  // A refusal leaves pos_ unchanged.
  if (bytes < 1 || bytes > 4 || remaining() < static_cast<size_t>(bytes)) return false;
  uint32_t v = 0;
  for (int b = 0; b < bytes; ++b) v = (v << 8) | data_[pos_ + static_cast<size_t>(b)];
  pos_ += static_cast<size_t>(bytes);
  *out = v;
  return true;
}

bool Reader::Signed(int bytes, int32_t* out) {
  uint32_t v = 0;
  if (!Unsigned(bytes, &v)) return false;
  // Sign extension for widths under four bytes: two bytes 0xFFFE become 0xFFFFFFFE, which is -2.
  if (bytes < 4 && (v & (uint32_t{1} << (8 * bytes - 1))) != 0) v |= ~uint32_t{0} << (8 * bytes);
  *out = static_cast<int32_t>(v);
  return true;
}

bool Reader::Float(float* out) {
  uint32_t v = 0;
  if (!Unsigned(4, &v)) return false;
  *out = std::bit_cast<float>(v);
  return true;
}

bool Reader::PackedAscii(int chars, std::string* out) {
  if (chars < 0) return false;
  const size_t bytes = static_cast<size_t>(PackedAsciiBytes(chars));
  if (remaining() < bytes) return false;
  std::string s;
  s.reserve(bytes / 3 * 4);
  for (size_t g = 0; g < bytes; g += 3) {
    const uint32_t bits = (uint32_t{data_[pos_ + g]} << 16) | (uint32_t{data_[pos_ + g + 1]} << 8) |
                          data_[pos_ + g + 2];
    for (int k = 3; k >= 0; --k) {
      const uint32_t v = (bits >> (6 * k)) & 0x3F;
      // Codes with bit 5 clear get bit 6 set, so 0x01 becomes 'A' (0x41) and 0x20 stays a blank;
      // every result lies in 0x20..0x5F.
      s.push_back(static_cast<char>(v | ((~v & 0x20) << 1)));
    }
  }
  // The padding positions of the last group are dropped: 5 characters read 6 bytes, decode 8
  // characters and keep 5.
  s.resize(static_cast<size_t>(chars));
  pos_ += bytes;
  *out = std::move(s);
  return true;
}

bool Reader::Ascii(int chars, std::string* out) {
  if (chars < 0 || remaining() < static_cast<size_t>(chars)) return false;
  // The bytes are copied raw, NULs and padding included.
  out->assign(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<size_t>(chars));
  pos_ += static_cast<size_t>(chars);
  return true;
}

bool Reader::Date(hart::Date* out) {
  if (remaining() < 3) return false;
  out->day = data_[pos_];
  out->month = data_[pos_ + 1];
  // The year always comes out in 1900..2155.
  out->year = static_cast<uint16_t>(1900 + data_[pos_ + 2]);
  pos_ += 3;
  return true;
}

bool Reader::Byte(uint8_t* out) {
  if (remaining() < 1) return false;
  *out = data_[pos_++];
  return true;
}

bool Reader::Skip(size_t bytes) {
  // Skipping 0 bytes always succeeds.
  if (remaining() < bytes) return false;
  pos_ += bytes;
  return true;
}

}  // namespace hart
