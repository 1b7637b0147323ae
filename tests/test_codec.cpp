// HART frame codec and data field encodings.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "hart/frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each width writes the value most significant byte first, using exactly that many bytes, and
// reads it back unchanged.
TEST(CodecData, IntegersRoundTripAtEveryWidth) {
  struct Case {
    int bytes;
    uint32_t value;
    Bytes wire;
  };
  const Case cases[] = {
      {1, 0, {0x00}},
      {1, 0xFF, {0xFF}},
      {2, 0x6067, {0x60, 0x67}},
      {3, 0x123456, {0x12, 0x34, 0x56}},
      {3, 0xFFFFFF, {0xFF, 0xFF, 0xFF}},
      {4, 0xDEADBEEF, {0xDE, 0xAD, 0xBE, 0xEF}},
  };
  for (const Case& c : cases) {
    Bytes out;
    // The value is written with no leading zero bytes beyond the width: 0x6067 at width 2 becomes
    // 60 67.
    ASSERT_TRUE(hart::Writer(&out).Unsigned(c.value, c.bytes)) << c.value;
    EXPECT_EQ(out, c.wire) << c.value;
    uint32_t back = 0;
    ASSERT_TRUE(hart::Reader(out).Unsigned(c.bytes, &back));
    EXPECT_EQ(back, c.value);
  }

  struct SignedCase {
    int bytes;
    int32_t value;
    Bytes wire;
  };
  // Signed values are two's complement at the given width, so the three-byte range is -8388608 to
  // 8388607.
  const SignedCase signedCases[] = {
      {1, -1, {0xFF}},
      {1, -128, {0x80}},
      {2, -2, {0xFF, 0xFE}},
      {3, -8388608, {0x80, 0x00, 0x00}},
      {3, 8388607, {0x7F, 0xFF, 0xFF}},
      {4, INT32_MIN, {0x80, 0x00, 0x00, 0x00}},
  };
  for (const SignedCase& c : signedCases) {
    Bytes out;
    ASSERT_TRUE(hart::Writer(&out).Signed(c.value, c.bytes)) << c.value;
    EXPECT_EQ(out, c.wire) << c.value;
    int32_t back = 0;
    ASSERT_TRUE(hart::Reader(out).Signed(c.bytes, &back));
    EXPECT_EQ(back, c.value);
  }
}

// Compared as bit patterns, because NaN never equals itself and -0.0 equals 0.0 as a float.
TEST(CodecData, FloatsKeepTheirBitPatterns) {
  const float values[] = {1.0f,
                          -4.0f,
                          20.0f,
                          0.0f,
                          -0.0f,
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  for (float v : values) {
    Bytes out;
    ASSERT_TRUE(hart::Writer(&out).Float(v));
    ASSERT_EQ(out.size(), 4u);
    float back = 0;
    ASSERT_TRUE(hart::Reader(out).Float(&back));
    EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(v)) << v;
  }
  Bytes one;
  hart::Writer(&one).Float(1.0f);
  // 1.0f is 0x3F800000, so the bytes show the float is written in big-endian order.
  EXPECT_EQ(one, (Bytes{0x3F, 0x80, 0x00, 0x00}));  // most significant byte first
}

TEST(CodecData, PackedAsciiPacksFourCharactersIntoThreeBytes) {
  Bytes out;
  ASSERT_TRUE(hart::Writer(&out).PackedAscii("ABCD", 4));
  // Each character keeps its low six bits: A=1, B=2, C=3, D=4 give 000001 000010 000011 000100,
  // which regroup into the bytes 04 20 C4.
  EXPECT_EQ(out, (Bytes{0x04, 0x20, 0xC4}));

  struct Case {
    std::string text;
    int chars;
    std::string back;  // after trimming the blank padding
  };
  const Case cases[] = {
      {"FT-101", 8, "FT-101"},
      {"ft-101", 8, "FT-101"},  // lower case travels as upper case
      {"", 8, ""},
      {"@ABCXYZ[\\]^_ !\"#$%&'()*+,-./0123456789:;<=>?", 48,
       "@ABCXYZ[\\]^_ !\"#$%&'()*+,-./0123456789:;<=>?"},
      {"FEED WATER LINE 1 PUMP STATION", 32, "FEED WATER LINE 1 PUMP STATION"},
  };
  for (const Case& c : cases) {
    Bytes wire;
    ASSERT_TRUE(hart::Writer(&wire).PackedAscii(c.text, c.chars)) << c.text;
    // Four characters take three bytes, so 8 characters give 6 bytes and 48 give 36.
    EXPECT_EQ(wire.size(), static_cast<size_t>(hart::PackedAsciiBytes(c.chars)));
    std::string decoded;
    ASSERT_TRUE(hart::Reader(wire).PackedAscii(c.chars, &decoded));
    EXPECT_EQ(decoded.size(), static_cast<size_t>(c.chars));
    // Reads always give exactly the requested character count; shorter text comes back padded and
    // must be trimmed.
    EXPECT_EQ(hart::TrimPadding(decoded), c.back);
  }
}

TEST(CodecData, AsciiDateAndMaskedItemsRoundTrip) {
  Bytes wire;
  hart::Writer w(&wire);
  ASSERT_TRUE(w.Ascii("FT-101", 8));
  ASSERT_TRUE(w.Date({14, 3, 2024}));
  // 21 is shifted under the mask 0xF8 to 0xA8, and 5 fills the mask 0x07, which gives 0xAD.
  const uint8_t shared = hart::PutMasked(hart::PutMasked(0, 0xF8, 21), 0x07, 5);
  ASSERT_TRUE(w.Byte(shared));
  // The ASCII tag is padded with spaces to 8 bytes; the date is day, month and year minus 1900, so
  // 2024 becomes 124.
  EXPECT_EQ(wire, (Bytes{'F', 'T', '-', '1', '0', '1', ' ', ' ', 14, 3, 124, 0xAD}));

  hart::Reader r(wire);
  std::string text;
  hart::Date date;
  uint8_t byte = 0;
  ASSERT_TRUE(r.Ascii(8, &text));
  ASSERT_TRUE(r.Date(&date));
  ASSERT_TRUE(r.Byte(&byte));
  EXPECT_EQ(hart::TrimPadding(text), "FT-101");
  EXPECT_EQ(date, (hart::Date{14, 3, 2024}));
  EXPECT_EQ(hart::GetMasked(byte, 0xF8), 21u);
  EXPECT_EQ(hart::GetMasked(byte, 0x07), 5u);
  EXPECT_EQ(r.remaining(), 0u);
  // A masked item leaves the other item's bits alone.
  EXPECT_EQ(hart::PutMasked(0xAD, 0x07, 0), 0xA8);
}

// Each refused write appends nothing, as the empty output at the end shows.
TEST(CodecData, WritersRefuseValuesThatDoNotFit) {
  Bytes out;
  hart::Writer w(&out);
  // 256 needs two bytes; widths run from 1 to 4, so width 5 is refused even for the value 1.
  EXPECT_FALSE(w.Unsigned(256, 1));
  EXPECT_FALSE(w.Unsigned(0x1000000, 3));
  EXPECT_FALSE(w.Unsigned(1, 5));
  EXPECT_FALSE(w.Signed(128, 1));
  EXPECT_FALSE(w.Signed(-8388609, 3));
  EXPECT_FALSE(w.PackedAscii("TOO LONG TAG", 8));
  EXPECT_FALSE(w.PackedAscii("a~b", 8));  // '~' has no packed code
  EXPECT_FALSE(w.Ascii("123456789", 8));
  // The year is stored as year minus 1900 in one byte, so only 1900 to 2155 fit.
  EXPECT_FALSE(w.Date({1, 1, 1899}));
  EXPECT_FALSE(w.Date({1, 1, 2156}));
  EXPECT_TRUE(out.empty());
}

// Over a two-byte buffer every read that needs more than two bytes fails.
TEST(CodecData, ReadersNeverPassTheEnd) {
  const Bytes two = {0x12, 0x34};
  hart::Reader r(two);
  uint32_t u = 0;
  float f = 0;
  std::string s;
  hart::Date d;
  EXPECT_FALSE(r.Unsigned(3, &u));
  EXPECT_FALSE(r.Float(&f));
  EXPECT_FALSE(r.PackedAscii(4, &s));
  EXPECT_FALSE(r.Ascii(3, &s));
  EXPECT_FALSE(r.Date(&d));
  // A failed read leaves the position where it was, so the next read still starts at byte 0.
  EXPECT_EQ(r.position(), 0u);  // failed reads consume nothing
  ASSERT_TRUE(r.Unsigned(2, &u));
  EXPECT_EQ(u, 0x1234u);
  uint8_t b = 0;
  // After the two-byte read the buffer is used up, so even a single byte is refused.
  EXPECT_FALSE(r.Byte(&b));
}

// -------------------------------------------------------------------------------------------

TEST(CodecFrame, RequestsEncodeAndDecode) {
  Bytes wire;
  ASSERT_EQ(hart::EncodeRequest(hart::Address::Short(0), 0, {}, &wire), hart::FrameError::None);
  // Five 0xFF preambles, delimiter 02, address 80 (polling 0 with the primary master bit), command
  // 0, byte count 0, and the check byte 82, the XOR of the four bytes before it.
  EXPECT_EQ(wire, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x80, 0x00, 0x00, 0x82}));

  const Bytes data = {0x60, 0x67, 0x01};
  // A long address with the primary master bit clear: the manufacturer byte goes out as 0x11
  // unchanged.
  ASSERT_EQ(hart::EncodeRequest(hart::Address::Long(0x11, 0x46, 0x101013, false), 174, data, &wire),
            hart::FrameError::None);
  // Delimiter 82 for a long request, the five address bytes, command AE (174), count 03, data,
  // then the check byte: XOR of 82 through 01 gives 6D.
  EXPECT_EQ(wire, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x82, 0x11, 0x46, 0x10, 0x10, 0x13, 0xAE,
                         0x03, 0x60, 0x67, 0x01, 0x6D}));
  hart::Frame f;
  ASSERT_EQ(hart::DecodeRequest(wire, &f), hart::FrameError::None);
  EXPECT_TRUE(f.address.isLong);
  EXPECT_FALSE(f.address.primaryMaster);
  EXPECT_EQ(f.address.manufacturerId, 0x11);
  EXPECT_EQ(f.address.deviceType, 0x46);
  EXPECT_EQ(f.address.deviceId, 0x101013u);
  EXPECT_EQ(f.command, 174);
  EXPECT_EQ(f.data, data);

  // A reply is not a request, and a request is not a reply.
  EXPECT_EQ(hart::DecodeReply(wire, &f), hart::FrameError::BadDelimiter);
}

// The byte count of a reply includes the response code and device status ahead of the data.
TEST(CodecFrame, RepliesCarryTheTwoStatusBytes) {
  Bytes wire;
  const Bytes data = {1, 2, 3};
  ASSERT_EQ(hart::EncodeReply(hart::Address::Long(0x11, 0x46, 7), 175, 3, 0x40, data, &wire),
            hart::FrameError::None);
  hart::Frame f;
  ASSERT_EQ(hart::DecodeReply(wire, &f), hart::FrameError::None);
  // A reply with a long address carries the slave long-frame delimiter.
  EXPECT_EQ(f.delimiter, hart::kSlaveLong);
  EXPECT_EQ(f.command, 175);
  EXPECT_EQ(f.responseCode, 3);
  EXPECT_EQ(f.deviceStatus, 0x40);
  EXPECT_EQ(f.data, data);
  EXPECT_EQ(hart::DecodeRequest(wire, &f), hart::FrameError::BadDelimiter);

  // Byte count 1: no room for the status bytes.
  Bytes bad = {0xFF, 0xFF, 0x06, 0x80, 0x00, 0x01, 0x00};
  // The check byte is the XOR of everything after the two preambles, so this frame fails only
  // because its byte count of 1 is too small for the two status bytes.
  bad.push_back(hart::CheckByte(std::span(bad).subspan(2)));
  EXPECT_EQ(hart::DecodeReply(bad, &f), hart::FrameError::NoStatus);
}

// The output buffer starts with a marker byte so the test can see that refused encodings leave it
// untouched.
TEST(CodecFrame, EncodingRefusesOversizedFieldsAndAddresses) {
  Bytes wire = {0xAA};
  const Bytes big(256, 0);
  // 256 data bytes do not fit the one-byte count.
  EXPECT_EQ(hart::EncodeRequest(hart::Address::Short(0), 1, big, &wire), hart::FrameError::TooLong);
  EXPECT_EQ(hart::EncodeReply(hart::Address::Short(0), 1, 0, 0, Bytes(254, 0), &wire),
            hart::FrameError::TooLong);  // 254 data bytes + 2 status bytes
  // Short addresses hold only polling addresses 0 to 63.
  EXPECT_EQ(hart::EncodeRequest(hart::Address::Short(64), 0, {}, &wire),
            hart::FrameError::BadAddress);
  // The device id has three bytes, so 0x1000000 does not fit.
  EXPECT_EQ(hart::EncodeRequest(hart::Address::Long(0x11, 0x46, 0x1000000), 0, {}, &wire),
            hart::FrameError::BadAddress);
  EXPECT_EQ(wire, Bytes{0xAA});  // refused encodings leave the output alone
}

// The reply's data ends with a float and other fields, so the frame is long enough for many
// prefixes and bit positions.
TEST(CodecFrame, TruncatedAndCorruptedFramesAreRefused) {
  Bytes wire;
  const Bytes data = {0x60, 0x67, 0x01, 251, 0x41, 0x20, 0x00, 0x00};
  ASSERT_EQ(hart::EncodeReply(hart::Address::Long(0x11, 0x46, 0x101013), 175, 0, 0, data, &wire),
            hart::FrameError::None);

  // Every proper prefix is refused; each is a fresh exact-size buffer so that a read past its
  // end shows up under the address sanitizer.
  for (size_t n = 0; n < wire.size(); ++n) {
    // n runs from 0 up to one byte short of the full frame.
    const Bytes prefix(wire.begin(), wire.begin() + static_cast<ptrdiff_t>(n));
    hart::Frame f;
    EXPECT_NE(hart::DecodeReply(prefix, &f), hart::FrameError::None) << "prefix " << n;
  }

  // Every single-bit error after the preambles is detected.
  for (size_t i = hart::kDefaultPreambles; i < wire.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bad = wire;
      // Flipping one bit changes the XOR of the frame, so if the field itself still decodes, the
      // check byte catches it.
      bad[i] = static_cast<uint8_t>(bad[i] ^ (1 << bit));
      hart::Frame f;
      EXPECT_NE(hart::DecodeReply(bad, &f), hart::FrameError::None)
          << "byte " << i << " bit " << bit;
    }
  }

  struct Case {
    const char* what;
    Bytes wire;
    hart::FrameError expected;
  };
  // An extra zero after the check byte: decoding wants the buffer to end exactly at the frame.
  Bytes trailing = wire;
  trailing.push_back(0x00);
  Bytes parity = wire;
  parity.back() ^= 0x01;
  // Skipping four of the five preambles leaves one, too few; preambles alone end before any
  // delimiter.
  const Case cases[] = {
      {"one preamble", Bytes(wire.begin() + 4, wire.end()), hart::FrameError::NoPreamble},
      {"only preambles", Bytes(5, 0xFF), hart::FrameError::Truncated},
      {"empty", {}, hart::FrameError::NoPreamble},
      {"trailing byte", trailing, hart::FrameError::TrailingBytes},
      {"check byte", parity, hart::FrameError::BadCheckByte},
      {"burst delimiter",
       {0xFF, 0xFF, 0x01, 0x80, 0x00, 0x02, 0x00, 0x00, 0x83},
       hart::FrameError::BadDelimiter},
  };
  for (const Case& c : cases) {
    hart::Frame f;
    EXPECT_EQ(hart::DecodeReply(c.wire, &f), c.expected) << c.what;
  }

  // A parity error still reports the fields, so a slave can answer with a communication error.
  hart::Frame f;
  // Decoding stops with BadCheckByte but fills the frame's command and address first.
  ASSERT_EQ(hart::DecodeReply(parity, &f), hart::FrameError::BadCheckByte);
  EXPECT_EQ(f.command, 175);
  EXPECT_EQ(f.address.deviceId, 0x101013u);
}

// Addresses above 15 must keep all six bits: 16 must not be taken for the device at polling
// address 0.
TEST(CodecFrame, ShortAddressesCarryAllSixtyFourPollingAddresses) {
  for (uint8_t polling : {0, 15, 16, 32, 48, 63}) {
    Bytes wire;
    ASSERT_EQ(hart::EncodeRequest(hart::Address::Short(polling), 0, {}, &wire),
              hart::FrameError::None);
    hart::Frame f;
    ASSERT_EQ(hart::DecodeRequest(wire, &f), hart::FrameError::None);
    EXPECT_EQ(f.address.pollingAddress, polling);
    EXPECT_TRUE(f.address.primaryMaster);
    // Only addresses that lose bits to a four-bit mask are compared; for those up to 15 the mask
    // changes nothing.
    if (polling > 15) {
      EXPECT_FALSE(f.address.SameDevice(hart::Address::Short(polling & 0x0F)));
    }
  }
}

// A PDU is the frame from its delimiter on, with no preambles in front.
TEST(CodecFrame, PdusTravelWithoutPreambles) {
  Bytes wire;
  const Bytes data = {1, 2, 3};
  // The final 0 asks for no preambles, so the delimiter is the first byte.
  ASSERT_EQ(hart::EncodeReply(hart::Address::Long(0x11, 0x46, 7), 12, 0, 0x20, data, &wire, 0),
            hart::FrameError::None);
  EXPECT_EQ(wire.front(), hart::kSlaveLong);
  hart::Frame f;
  // true decodes the bytes as a reply; false expects a request and refuses the reply's delimiter.
  ASSERT_EQ(hart::DecodePdu(wire, true, &f), hart::FrameError::None);
  EXPECT_EQ(f.data, data);
  EXPECT_EQ(f.deviceStatus, 0x20);
  EXPECT_EQ(hart::DecodePdu(wire, false, &f), hart::FrameError::BadDelimiter);
  Bytes trailing = wire;
  trailing.push_back(0);
  EXPECT_EQ(hart::DecodePdu(trailing, true, &f), hart::FrameError::TrailingBytes);
  EXPECT_EQ(hart::DecodePdu({}, true, &f), hart::FrameError::Truncated);

  // PduOf drops the two leading 0xFF preambles and keeps the two bytes after them.
  EXPECT_EQ(hart::PduOf(Bytes{0xFF, 0xFF, 0x02, 0x80}).size(), 2u);
}

// The master bit is rewritten; the check byte stays as right, or as wrong, as it was; bytes that
// are not a whole frame are not touched (and nothing outside them either).
TEST(CodecFrame, SetMasterKeepsTheCheckBytesVerdictAndLeavesNonFramesAlone) {
  // Encoded without preambles, as SetMaster takes PDUs.
  Bytes request;
  ASSERT_EQ(hart::EncodeRequest(hart::Address::Long(0x11, 0x46, 7), 12, {}, &request, 0),
            hart::FrameError::None);
  Bytes damaged = request;
  damaged.back() ^= 0x01;
  hart::Frame f;
  for (const bool primary : {false, true}) {
    Bytes good = request, bad = damaged;
    hart::SetMaster(good, primary);
    hart::SetMaster(bad, primary);
    ASSERT_EQ(hart::DecodePdu(good, false, &f), hart::FrameError::None);
    EXPECT_EQ(f.address.primaryMaster, primary);
    EXPECT_EQ(hart::DecodePdu(bad, false, &f), hart::FrameError::BadCheckByte);
    EXPECT_EQ(f.address.primaryMaster, primary);
  }
  // None of these is a whole PDU: empty, too short, a frame that still has its preambles, or a
  // header cut off before its check byte.
  const Bytes notFrames[] = {
      {}, {0x00}, {0x00, 0x00}, {0xFF, 0xFF, 0x02, 0x80, 0x00, 0x00, 0x82}, {0x02, 0x80, 0x00},
  };
  for (const Bytes& bytes : notFrames) {
    // Guard bytes on both sides: a write outside the span shows.
    Bytes buffer(bytes.size() + 2, 0xA5);
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + 1);
    // Only the inner span is handed over, so any write to a guard byte means SetMaster wrote
    // outside it.
    hart::SetMaster(std::span(buffer).subspan(1, bytes.size()), false);
    Bytes expected(bytes.size() + 2, 0xA5);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + 1);
    // Byte count in the message tells which case failed.
    EXPECT_EQ(buffer, expected) << bytes.size() << " bytes";
  }
}

// A byte stream as a receiver sees it: noise, burst frames and replies back to back.
TEST(CodecStream, ScanHuntsPreamblesAndLeavesWhatFollows) {
  Bytes reply, burst, request;
  hart::EncodeReply(hart::Address::Long(0x11, 0x46, 7), 12, 0, 0, Bytes{9, 9}, &reply);
  // The burst frame is built with three preambles, so its delimiter sits at index 3.
  hart::EncodeReply(hart::Address::Short(0), 1, 0, 0, Bytes{1, 2, 3, 4, 5}, &burst, 3);
  // The reply's delimiter is swapped for the burst one.
  burst[3] = hart::kBurstShort;
  // The check byte is computed again over delimiter through data, so the burst frame stays valid
  // and is skipped for its kind, not its checksum.
  burst.back() = hart::CheckByte(std::span(burst).subspan(3, burst.size() - 4));
  hart::EncodeRequest(hart::Address::Long(0x11, 0x46, 7), 13, {}, &request);
  // Length of the reply from its delimiter to its check byte, which each found frame is compared
  // against.
  const size_t replyPdu = reply.size() - hart::kDefaultPreambles;

  struct Case {
    const char* what;
    Bytes stream;
    hart::Scan::Status status;
    size_t consumed;  // expected bytes dropped
  };
  // Joins byte vectors end to end into one stream.
  const auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // The noise ends in 0xFF, which then counts as one more preamble in front of the reply.
  const Bytes noise = {0x12, 0xFF, 0x34, 0x00, 0xFF};
  // consumed covers everything dropped up to and including the found reply; a second reply stays
  // for the next scan, and when more bytes are needed, a trailing 0xFF is kept as a possible
  // preamble.
  const Case cases[] = {
      {"a clean reply", reply, hart::Scan::Found, reply.size()},
      {"noise first", cat({noise, reply}), hart::Scan::Found, noise.size() + reply.size()},
      {"a reply and the next one", cat({reply, reply}), hart::Scan::Found, reply.size()},
      {"a burst frame skipped", cat({burst, reply}), hart::Scan::Found,
       burst.size() + reply.size()},
      {"a request skipped", cat({request, reply}), hart::Scan::Found,
       request.size() + reply.size()},
      {"a false delimiter", cat({Bytes{0xFF, 0xFF, 0x55}, reply}), hart::Scan::Found,
       3 + reply.size()},
      {"half a reply", Bytes(reply.begin(), reply.end() - 3), hart::Scan::NeedMore, 0},
      {"noise only", Bytes{0x01, 0x02, 0x03}, hart::Scan::NeedMore, 3},
      {"noise and one preamble", Bytes{0x01, 0xFF}, hart::Scan::NeedMore, 1},
      {"empty", {}, hart::Scan::NeedMore, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hart::Frame f;
    // true makes the scan look for replies, so requests and burst frames are passed over.
    const hart::Scan scan = hart::ScanFrame(c.stream, true, &f);
    EXPECT_EQ(scan.status, c.status);
    EXPECT_EQ(scan.consumed, c.consumed);
    if (scan.status != hart::Scan::Found) continue;
    EXPECT_EQ(scan.error, hart::FrameError::None);
    // pduStart marks the delimiter of the found frame, so the span from there to the end of the
    // consumed bytes is exactly one reply PDU.
    EXPECT_EQ(scan.consumed - scan.pduStart, replyPdu);
    EXPECT_EQ(f.command, 12);
    EXPECT_EQ(f.data, (Bytes{9, 9}));
  }

  // A corrupted check byte is reported with the frame, which is consumed.
  Bytes bad = reply;
  // Flipping a bit of the check byte leaves the frame's layout intact, so it is still found, but
  // with an error.
  bad.back() ^= 0x40;
  hart::Frame f;
  const hart::Scan scan = hart::ScanFrame(cat({bad, reply}), true, &f);
  EXPECT_EQ(scan.status, hart::Scan::Found);
  EXPECT_EQ(scan.error, hart::FrameError::BadCheckByte);
  // The damaged frame is consumed, and the good reply after it stays for the next scan.
  EXPECT_EQ(scan.consumed, bad.size());

  // Every prefix of a frame asks for more and never reads past its end.
  for (size_t n = 0; n < reply.size(); ++n) {
    // A prefix that ends mid-frame is never treated as noise; scanning waits for more bytes.
    const Bytes prefix(reply.begin(), reply.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_EQ(hart::ScanFrame(prefix, true, &f).status, hart::Scan::NeedMore) << n;
  }
}

}  // namespace
