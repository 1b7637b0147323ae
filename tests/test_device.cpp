// The simulated flowmeter: its commands, response codes, status bits and parameter store.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/flowmeter.h"
#include "hart/frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened yields an empty string here rather than an error, so the failure
// only shows where the text is used.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expected float bytes are produced by hart::Writer itself, so comparisons with reply data follow
// the codec's byte order without restating it.
Bytes FloatBytes(float f) {
  Bytes b;
  hart::Writer(&b).Float(f);
  return b;
}

// Data of a 174/175 request: parameter number, sub-index, then (for 175) unit and value.
Bytes Member(uint16_t number, uint8_t subIndex, const Bytes& value = {}, bool withUnit = false) {
  // The number goes high byte first, so 24687 becomes 0x60, 0x6F, followed by the sub-index byte;
  // the table's "read: number only" case sends just those two bytes with no sub-index and gets
  // code 5.
  Bytes b = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number), subIndex};
  // Only writes carry the unit byte 251, between sub-index and value; a read request is the three
  // header bytes alone.
  if (withUnit) b.push_back(251);
  b.insert(b.end(), value.begin(), value.end());
  return b;
}
// WriteMember(24687, 1, FloatBytes(12.0f)) is 2 + 1 + 1 + 4 = 8 bytes, the same count the in-range
// write case expects back as reply data.
Bytes WriteMember(uint16_t number, uint8_t subIndex, const Bytes& value) {
  return Member(number, subIndex, value, true);
}

// Each test starts from the device loaded from the default device JSON, so expectations such as
// tag FT-101, CURROUTPASSIGN 1 or device id 1052691 rely on that file.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(
        dev.LoadJson(ReadFile(std::string(GDX_SOURCE_DIR) + "/online/default_device.json"), &error))
        << error;
  }

  // ASSERT_TRUE in a void helper returns only from this helper, not from the test, so a refused
  // setting is reported and the test goes on.
  void DeviceSet(const char* name, const char* value) {
    std::string error;
    ASSERT_TRUE(dev.Set(name, value, &error)) << error;
  }

  // Sends one command to the device's unique address; the reply must decode cleanly.
  hart::Frame Send(uint8_t command, const Bytes& data = {}, bool primary = true) {
    // The request goes to the device's own long address; primary picks which master's address, and
    // cold-start reporting is kept per master.
    Bytes request;
    EXPECT_EQ(hart::EncodeRequest(dev.UniqueAddress(primary), command, data, &request),
              hart::FrameError::None);
    // Transact turns request bytes straight into reply bytes; an empty result means the device
    // stays silent, which other tests check directly.
    const Bytes wire = dev.Transact(request);
    hart::Frame reply;
    // A decode failure is only an EXPECT, so the default reply is still returned and the later
    // checks fail against it.
    EXPECT_EQ(hart::DecodeReply(wire, &reply), hart::FrameError::None)
        << "command " << int{command};
    EXPECT_EQ(reply.command, command);
    return reply;
  }

  // The -999 fallback for a missing or non-Single value makes comparisons fail instead of
  // dereferencing null.
  float Float(std::string_view name) const {
    const gdx::Variant* v = dev.Get(name);
    return v && v->kind() == gdx::VarKind::Single ? v->single_value() : -999.0f;
  }

  // The device is copyable; ResponseCodesOfRequests copies it to undo each case.
  sim::Flowmeter dev;
};

TEST_F(DeviceTest, ResponseCodesOfRequests) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> deviceSet;
    uint8_t command;
    Bytes data;
    uint8_t code;
    size_t dataBytes;  // data bytes after the two status bytes
  };
  // The codes pair with the case names: 2 for an unknown number, sub-index or polling address 16,
  // 3 above range, 4 below, 5 for data too short, 6 for an invalid value, 7 when access state or
  // write protection refuses, 64 for an unimplemented command. 22.0 is accepted while 22.5 is not,
  // so the upper limit is inclusive. Read widths are 4 header bytes plus the value: 8 for a float,
  // 20 for 16 ASCII characters.
  const Case cases[] = {
      {"identity", {}, 0, {}, 0, 12},
      {"pv current and percent", {}, 2, {}, 0, 8},
      {"message", {}, 12, {}, 0, 24},
      {"tag, descriptor, date", {}, 13, {}, 0, 21},
      {"output info", {}, 15, {}, 0, 17},
      {"final assembly number", {}, 16, {}, 0, 3},
      {"reset configuration changed", {}, 38, {}, 0, 0},
      {"read: number only", {}, 174, {0x60, 0x67}, 5, 0},
      {"read: unknown number", {}, 174, Member(1234, 1), 2, 0},
      {"read: unknown sub-index", {}, 174, Member(24687, 2), 2, 0},
      {"read: float", {}, 174, Member(24687, 1), 0, 8},
      {"read: sub-index 30", {}, 174, Member(17551, 30), 0, 8},
      {"read: ascii 16", {}, 174, Member(29796, 1), 0, 20},
      {"write: too high", {}, 175, WriteMember(24687, 1, FloatBytes(22.5f)), 3, 0},
      {"write: too low", {}, 175, WriteMember(24687, 1, FloatBytes(3.5f)), 4, 0},
      {"write: in range", {}, 175, WriteMember(24687, 1, FloatBytes(12.0f)), 0, 8},
      {"write: range edge", {}, 175, WriteMember(24687, 1, FloatBytes(22.0f)), 0, 8},
      {"write: NaN", {}, 175, WriteMember(24687, 1, Bytes{0x7F, 0xC0, 0, 0}), 6, 0},
      {"write: unknown code", {}, 175, WriteMember(24676, 1, {3}), 6, 0},
      {"write: code gap", {}, 175, WriteMember(10370, 1, {5}), 6, 0},
      {"write: short value", {}, 175, WriteMember(24687, 1, {0x41, 0x20}), 5, 0},
      {"write: no unit", {}, 175, Member(24676, 1), 5, 0},
      {"write: unknown number", {}, 175, WriteMember(1, 1, {0}), 2, 0},
      {"write: read-only", {{"HMISTATELOCKING", "3"}}, 175, WriteMember(10352, 1, {0}), 7, 0},
      {"write: admin only", {}, 175, WriteMember(24683, 1, FloatBytes(12.0f)), 7, 0},
      {"write: admin",
       {{"HMISTATELOCKING", "3"}},
       175,
       WriteMember(24683, 1, FloatBytes(12.0f)),
       0,
       8},
      {"write: service only", {}, 175, WriteMember(16486, 1, FloatBytes(1.0f)), 7, 0},
      {"write: service",
       {{"HMISTATELOCKING", "2"}},
       175,
       WriteMember(16486, 1, FloatBytes(1.0f)),
       0,
       8},
      {"write: locked", {{"HMISTATELOCKING", "0"}}, 175, WriteMember(24676, 1, {2}), 7, 0},
      {"write: write protected",
       {{"COMMHARTWRITEPROTECT", "1"}},
       175,
       WriteMember(24676, 1, {2}),
       7,
       0},
      {"write: protection off",
       {{"COMMHARTWRITEPROTECT", "1"}, {"HMISTATELOCKING", "3"}},
       175,
       WriteMember(21607, 1, {0}),
       0,
       5},
      {"polling address: none", {}, 6, {}, 5, 0},
      {"polling address: 16", {}, 6, {16}, 2, 0},
      {"polling address: 15", {}, 6, {15}, 0, 1},
      {"polling address: protected", {{"COMMHARTWRITEPROTECT", "1"}}, 6, {3}, 7, 0},
      {"message: short", {}, 17, Bytes(23, 0), 5, 0},
      {"message: protected", {{"COMMHARTWRITEPROTECT", "1"}}, 17, Bytes(24, 0x82), 7, 0},
      {"tag: short", {}, 18, Bytes(20, 0), 5, 0},
      {"final assembly: short", {}, 19, {1, 2}, 5, 0},
      {"primary variable", {}, 1, {}, 0, 5},
      {"current and dynamic variables", {}, 3, {}, 0, 14},
      {"sensor information", {}, 14, {}, 0, 16},
      {"not implemented", {}, 50, {}, 64, 0},
      {"not implemented 48", {}, 48, {}, 64, 0},
  };
  // Every case runs on a copy made before its settings and is restored afterwards, so a case's
  // settings and accepted writes never reach the next case.
  for (const Case& c : cases) {
    const sim::Flowmeter saved = dev;
    for (const auto& [name, value] : c.deviceSet) DeviceSet(name, value);
    const hart::Frame reply = Send(c.command, c.data);
    EXPECT_EQ(reply.responseCode, c.code) << c.what;
    EXPECT_EQ(reply.data.size(), c.dataBytes) << c.what;
    // Restoring still happens after a refused setting, because the fatal assertion in DeviceSet
    // leaves only that helper.
    dev = saved;
  }
}

TEST_F(DeviceTest, ParameterReadsAndWritesUseTheFirmwareTable) {
  // The "Single:" prefix selects the stored kind; parameter 17549, sub-index 30 is the member
  // stored as STATEOUTPONVAL30.
  DeviceSet("STATEOUTPONVAL30", "Single:-5");
  hart::Frame r = Send(174, Member(17549, 30));
  ASSERT_EQ(r.responseCode, 0);
  hart::Reader rd(r.data);
  uint32_t number = 0, sub = 0, unit = 0;
  float value = 0;
  // Reply layout: number (2 bytes), sub-index (1), unit (1), then the float, 8 bytes in all.
  ASSERT_TRUE(rd.Unsigned(2, &number) && rd.Unsigned(1, &sub) && rd.Unsigned(1, &unit));
  ASSERT_TRUE(rd.Float(&value));
  EXPECT_EQ(number, 17549u);
  EXPECT_EQ(sub, 30u);
  EXPECT_EQ(unit, 251u);
  EXPECT_EQ(value, -5.0f);

  // A write is stored and echoed; other sub-indexes of the same number are untouched.
  const float before2 = Float("STATEOUTPONVAL2");
  // The write's reply echoes the stored value in its last four bytes.
  r = Send(175, WriteMember(17549, 30, FloatBytes(7.25f)));
  ASSERT_EQ(r.responseCode, 0);
  EXPECT_EQ(Bytes(r.data.end() - 4, r.data.end()), FloatBytes(7.25f));
  EXPECT_EQ(Float("STATEOUTPONVAL30"), 7.25f);
  // Sub-index 2 of the same number keeps its value, so each sub-index is stored on its own.
  EXPECT_EQ(Float("STATEOUTPONVAL2"), before2);

  // ASCII parameters travel blank-padded and are kept trimmed.
  Bytes name = {'M', 'A', 'G', '2', '3'};
  // Five characters padded to 16 with blanks; the stored text comes back as L"MAG23" without the
  // blanks.
  name.resize(16, ' ');
  r = Send(175, WriteMember(29796, 1, name));
  ASSERT_EQ(r.responseCode, 0);
  EXPECT_EQ(dev.Get("VERSIONINFODEVICENAME")->string_value(), L"MAG23");

  // Every addressable parameter answers 174 with its own width.
  for (const sim::ParamDef& def : sim::ParamTable()) {
    // Entries numbered 0 are not addressable through 174 and are skipped.
    if (def.number == 0) continue;
    r = Send(174, Member(def.number, def.subIndex));
    EXPECT_EQ(r.responseCode, 0) << def.name;
    // Expected width is the 4 header bytes plus the parameter's own width, e.g. 4 + 4 for a float,
    // 4 + 16 for ASCII 16.
    EXPECT_EQ(r.data.size(), 4u + static_cast<size_t>(def.WireBytes())) << def.name;
  }
}

TEST_F(DeviceTest, StatusBitsFollowPowerUpWritesAndCommand38) {
  // These must be the test's first sends: the first command 0 to the primary master shows cold
  // start, the repeat does not.
  EXPECT_EQ(Send(0).deviceStatus & sim::status::kColdStart, sim::status::kColdStart);
  EXPECT_EQ(Send(0).deviceStatus, 0);  // cold start reported once
  // ... to each master.
  EXPECT_EQ(Send(0, {}, false).deviceStatus, sim::status::kColdStart);
  EXPECT_EQ(Send(0, {}, false).deviceStatus, 0);

  // A refused write leaves the configuration alone; an accepted one flags it.
  EXPECT_EQ(Send(175, WriteMember(24676, 1, {9})).deviceStatus, 0);
  hart::Frame r = Send(175, WriteMember(24676, 1, {2}));
  EXPECT_EQ(r.deviceStatus, sim::status::kConfigChanged);
  // The bit stays on for unrelated commands until command 38, whose own reply already shows it
  // cleared.
  EXPECT_EQ(Send(12).deviceStatus, sim::status::kConfigChanged);
  EXPECT_EQ(Send(38).deviceStatus, 0);
  // Command 19 writes the final assembly number and so sets the bit as well.
  EXPECT_EQ(Send(19, {0, 0, 9}).deviceStatus, sim::status::kConfigChanged);
  // Cleared again, so the next status comparison is exact.
  Send(38);

  // Stored condition bits show alongside; the trim selection fixes the loop current.
  DeviceSet("device_status", "Byte:129");
  // Stored status 129 is 0x81; with the generated bits clear, the reply status is exactly the
  // stored value.
  EXPECT_EQ(Send(0).deviceStatus, 0x81);
  DeviceSet("device_status", "0");
  // Writing 2 to 24686 fixes the loop current, and the write itself sets configuration-changed,
  // hence both bits in the next reply.
  Send(175, WriteMember(24686, 1, {2}));
  r = Send(2);
  EXPECT_EQ(r.deviceStatus, sim::status::kConfigChanged | sim::status::kCurrentFixed);
  float current = 0;
  // The first float of command 2's data is the loop current, fixed at 20.0 here.
  ASSERT_TRUE(hart::Reader(r.data).Float(&current));
  EXPECT_EQ(current, 20.0f);
}

// Values and their unit codes: m³/h is 19, kg/h 75; l/d has no common code ("special", 253).
TEST_F(DeviceTest, DynamicVariablesFollowTheCurrentOutputAssignment) {
  // Different volume and mass flows (42.5 and 42.25) make a swap of primary and secondary variable
  // visible.
  DeviceSet("MEASVARVOLFLOW", "Single:42.5");
  DeviceSet("MEASVARMASSFLOW", "Single:42.25");
  DeviceSet("SYSUNITMASSFLOW", "6");
  struct Case {
    const char* assign;
    const char* volumeUnit;
    float pv, sv;
    uint8_t pvUnit, svUnit;
  };
  // Assignment 1 puts volume flow first and mass flow second; assignment 2 swaps them; the third
  // case keeps assignment 1 but chooses volume unit 19, which has no common code and reports 253.
  for (const Case& c : {Case{"1", "10", 42.5f, 42.25f, 19, 75}, Case{"2", "10", 42.25f, 42.5f, 75, 19},
                        Case{"1", "19", 42.5f, 42.25f, 253, 75}}) {
    SCOPED_TRACE(std::string(c.assign) + " " + c.volumeUnit);
    DeviceSet("CURROUTPASSIGN", c.assign);
    DeviceSet("SYSUNITVOLFLOW", c.volumeUnit);
    float v = 0, current = 0;
    uint8_t unit = 0;
    const hart::Frame one = Send(1);
    hart::Reader r1(one.data);
    ASSERT_TRUE(r1.Byte(&unit) && r1.Float(&v));
    EXPECT_EQ(v, c.pv);
    EXPECT_EQ(unit, c.pvUnit);
    // Command 3 data: loop current, then unit and value of the primary, then of the secondary
    // variable. The current is compared with LoopCurrent() rather than a fixed number.
    const hart::Frame three = Send(3);
    hart::Reader r(three.data);
    ASSERT_TRUE(r.Float(&current) && r.Byte(&unit) && r.Float(&v));
    EXPECT_EQ(current, dev.LoopCurrent());
    EXPECT_EQ(v, c.pv);
    EXPECT_EQ(unit, c.pvUnit);
    ASSERT_TRUE(r.Byte(&unit) && r.Float(&v));
    EXPECT_EQ(v, c.sv);
    EXPECT_EQ(unit, c.svUnit);
    const hart::Frame fifteen = Send(15);
    // The size check guards the index read on the next line.
    ASSERT_GE(fifteen.data.size(), 3u);
    EXPECT_EQ(fifteen.data[2], c.pvUnit);  // the range values' unit
  }
}

TEST_F(DeviceTest, AccessCodeSelectsTheAccessState) {
  // The private code is set to 1234, so the write of 99 below is a wrong code: accepted with code
  // 0, but the access state then reads 0 and a normal write is refused with 7.
  DeviceSet("HMIPRIVATECODE", "Single:1234");
  EXPECT_EQ(Send(175, WriteMember(10350, 1, FloatBytes(99.0f))).responseCode, 0);
  EXPECT_EQ(dev.Get("HMISTATELOCKING")->byte_value(), 0);
  EXPECT_EQ(Send(175, WriteMember(24676, 1, {2})).responseCode, 7);  // locked

  // The matching code lifts the access state to 1; the reply echo and the stored HMIACCESSCODE
  // both read 0.
  hart::Frame r = Send(175, WriteMember(10350, 1, FloatBytes(1234.0f)));
  EXPECT_EQ(r.responseCode, 0);
  EXPECT_EQ(Bytes(r.data.end() - 4, r.data.end()), FloatBytes(0.0f));  // the code is not kept
  EXPECT_EQ(Float("HMIACCESSCODE"), 0.0f);
  EXPECT_EQ(dev.Get("HMISTATELOCKING")->byte_value(), 1);
  EXPECT_EQ(Send(175, WriteMember(24676, 1, {2})).responseCode, 0);
}

TEST_F(DeviceTest, UniversalWritesAreReadBack) {
  Bytes data;
  hart::Writer w(&data);
  // Counts are characters: 8 packed into 6 bytes, 16 into 12, plus 3 date bytes, the 21 bytes
  // command 13 answers in the table; 20 bytes ("tag: short") are too few.
  w.PackedAscii("FT-202", 8);
  w.PackedAscii("COOLING LOOP", 16);
  w.Date({1, 12, 2023});
  ASSERT_EQ(Send(18, data).responseCode, 0);
  EXPECT_EQ(Send(13).data, data);
  EXPECT_EQ(dev.Get("date")->string_value(), L"01/12/2023");

  // Command 6 moves the device to polling address 3, which enables the short-frame checks below.
  ASSERT_EQ(Send(6, {3}).responseCode, 0);
  hart::Frame id = Send(0);
  EXPECT_EQ(id.data[0], 254);
  EXPECT_EQ(id.data[1], 0x11);
  EXPECT_EQ(id.data[2], 0x46);
  // GetMasked keeps the upper five bits of byte 7.
  EXPECT_EQ(hart::GetMasked(id.data[7], 0xF8), 1u);  // hardware revision of the default device
  uint32_t deviceId = 0;
  // The device id is the 3 bytes from data offset 9 and matches device_id in the store.
  ASSERT_TRUE(hart::Reader(std::span(id.data).subspan(9)).Unsigned(3, &deviceId));
  EXPECT_EQ(deviceId, 1052691u);

  // Multidrop: the device now answers short frames at polling address 3, command 0 only.
  Bytes request;
  // At the new polling address a short-frame command 0 returns the same identity data as the
  // long-address one.
  hart::EncodeRequest(hart::Address::Short(3), 0, {}, &request);
  hart::Frame reply;
  ASSERT_EQ(hart::DecodeReply(dev.Transact(request), &reply), hart::FrameError::None);
  EXPECT_EQ(reply.data, id.data);
  // Address 0 no longer answers, and at address 3 any command but 0 gets no answer.
  hart::EncodeRequest(hart::Address::Short(0), 0, {}, &request);
  EXPECT_TRUE(dev.Transact(request).empty());
  hart::EncodeRequest(hart::Address::Short(3), 12, {}, &request);
  EXPECT_TRUE(dev.Transact(request).empty());
}

TEST_F(DeviceTest, AnswersOnlyItsOwnOfTheSixtyFourPollingAddresses) {
  // Both the default address 0 and a moved address 3 are tried against every address from 0 to
  // kMaxPollingAddress inclusive.
  for (const uint8_t own : {0, 3}) {
    DeviceSet("polling_address", own == 0 ? "0" : "3");
    for (uint8_t polling = 0; polling <= hart::kMaxPollingAddress; ++polling) {
      Bytes request;
      ASSERT_EQ(hart::EncodeRequest(hart::Address::Short(polling), 0, {}, &request),
                hart::FrameError::None);
      // An empty reply means silence: exactly the own address answers.
      EXPECT_EQ(dev.Transact(request).empty(), polling != own) << int{own} << " " << int{polling};
    }
  }
}

TEST_F(DeviceTest, Command11AnswersOnlyItsOwnTag) {
  Bytes tag;
  hart::Writer(&tag).PackedAscii("FT-101", 8);
  Bytes request;
  // Command 11 is sent to the broadcast address with the device's own tag; the answer has the 12
  // data bytes of command 0.
  hart::EncodeRequest(hart::Address::Broadcast(), 11, tag, &request);
  hart::Frame reply;
  ASSERT_EQ(hart::DecodeReply(dev.Transact(request), &reply), hart::FrameError::None);
  EXPECT_EQ(reply.data.size(), 12u);

  Bytes other;
  hart::Writer(&other).PackedAscii("FT-999", 8);
  hart::EncodeRequest(hart::Address::Broadcast(), 11, other, &request);
  EXPECT_TRUE(dev.Transact(request).empty());
  // Data too short to hold a tag: no answer (every device of a loop would answer at once), while
  // at the unique address the device says the data were too few.
  hart::EncodeRequest(hart::Address::Broadcast(), 11, Bytes(tag.begin(), tag.end() - 1), &request);
  EXPECT_TRUE(dev.Transact(request).empty());
  hart::EncodeRequest(dev.UniqueAddress(), 11, Bytes(tag.begin(), tag.end() - 1), &request);
  ASSERT_EQ(hart::DecodeReply(dev.Transact(request), &reply), hart::FrameError::None);
  EXPECT_EQ(reply.responseCode, sim::rc::kTooFewBytes);
  // Other commands ignore the broadcast address.
  hart::EncodeRequest(hart::Address::Broadcast(), 0, {}, &request);
  EXPECT_TRUE(dev.Transact(request).empty());
}

TEST_F(DeviceTest, BadFramesGetNoAnswerOrACommunicationError) {
  Bytes request;
  hart::EncodeRequest(dev.UniqueAddress(), 12, {}, &request);

  Bytes parity = request;
  // Corrupting the last byte still gets a decodable reply, whose response code carries the
  // communication error bits and no data.
  parity.back() ^= 0xFF;
  hart::Frame reply;
  ASSERT_EQ(hart::DecodeReply(dev.Transact(parity), &reply), hart::FrameError::None);
  EXPECT_EQ(reply.responseCode, hart::kCommErrorFlag | hart::kCommErrorParity);
  EXPECT_TRUE(reply.data.empty());

  // Every strict prefix of a valid request, the empty one included, gets no answer.
  for (size_t n = 0; n < request.size(); ++n)
    EXPECT_TRUE(
        dev.Transact(Bytes(request.begin(), request.begin() + static_cast<ptrdiff_t>(n))).empty())
        << n;
  Bytes other;
  // This long address uses the same first two bytes as the identity data but device id 12345, not
  // the device's own, so it is ignored.
  hart::EncodeRequest(hart::Address::Long(0x11, 0x46, 12345), 12, {}, &other);
  EXPECT_TRUE(dev.Transact(other).empty());
}

TEST_F(DeviceTest, ForcedResponseCodes) {
  // The forced code 6 is returned in place of the real one, and the reply still shows the
  // configuration-changed bit.
  dev.ForceResponse(38, 6);
  DeviceSet("device_status", "Byte:64");
  hart::Frame r = Send(38);
  EXPECT_EQ(r.responseCode, 6);
  EXPECT_EQ(r.deviceStatus & sim::status::kConfigChanged, sim::status::kConfigChanged);

  // An error code skips the command and its data; a warning keeps both.
  dev.ForceResponse(175, 7);
  r = Send(175, WriteMember(24676, 1, {2}));
  EXPECT_EQ(r.responseCode, 7);
  EXPECT_TRUE(r.data.empty());
  // CURROUTPASSIGN keeps its default 1, so the forced error also kept the write from running.
  EXPECT_EQ(dev.Get("CURROUTPASSIGN")->byte_value(), 1);
  dev.ForceResponse(2, 8);
  r = Send(2);
  EXPECT_EQ(r.responseCode, 8);
  // Warning 8 keeps command 2's normal 8 data bytes.
  EXPECT_EQ(r.data.size(), 8u);

  // Forcing 0 removes the override: command 38 runs again and the following reply shows status 0.
  dev.ForceResponse(38, 0);
  EXPECT_EQ(Send(38).responseCode, 0);
  EXPECT_EQ(Send(38).deviceStatus, 0);
}

TEST_F(DeviceTest, ParameterStoreLoadsAndRefusesValues) {
  EXPECT_EQ(dev.Get("tag")->string_value(), L"FT-101");
  EXPECT_EQ(dev.Get("CURROUTPASSIGN")->kind(), gdx::VarKind::Byte);
  EXPECT_EQ(dev.Get("device_id")->long_value(), 1052691);
  EXPECT_EQ(dev.Get("varIdx1"), nullptr);  // the device does not hold the host's helpers
  // The store holds exactly one value per table entry, no more.
  EXPECT_EQ(dev.Values().size(), sim::ParamTable().size());

  struct Case {
    const char* name;
    const char* value;
  };
  // Refused: an unknown name, 256 beyond a byte, a fraction for a byte, non-numbers, 1e40 beyond a
  // single float, a tag over 8 characters or with a character it cannot hold, a bad date, polling
  // address 16, hardware revision 32 (above the five-bit field of command 0), a malformed typed
  // value and an empty one.
  const Case refused[] = {
      {"NOSUCHPARAM", "1"},
      {"CURROUTPASSIGN", "256"},
      {"CURROUTPASSIGN", "1.5"},
      {"CURROUTPADJVAL", "abc"},
      {"CURROUTPADJVAL", "1e40"},
      {"tag", "TOO LONG TAG"},
      {"tag", "a~b"},
      {"date", "2024/13"},
      {"polling_address", "16"},
      {"hardware_revision", "32"},
      {"CURROUTPASSIGN", "Byte:x"},
      {"CURROUTPASSIGN", "empty"},
  };
  for (const Case& c : refused) {
    std::string error;
    EXPECT_FALSE(dev.Set(c.name, c.value, &error)) << c.name << "=" << c.value;
    // Each refusal's message names the parameter.
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
  }

  // A refused JSON value changes nothing, not even the values before it.
  std::string error;
  // The valid CURROUTPASSIGN 2 is not applied either, because the later tag is refused.
  EXPECT_FALSE(dev.LoadJson(R"({"CURROUTPASSIGN": 2, "tag": "Integer:x"})", &error));
  EXPECT_NE(error.find("tag"), std::string::npos) << error;
  EXPECT_EQ(dev.Get("CURROUTPASSIGN")->byte_value(), 1);
  EXPECT_FALSE(dev.LoadJson("[1, 2]", &error));
  // Plain JSON numbers are accepted alongside typed strings, and "ft-7" is stored upper-cased as
  // FT-7.
  ASSERT_TRUE(dev.LoadJson(R"({"CURROUTPASSIGN": 2, "tag": "ft-7", "header_state": 1})", &error))
      << error;
  EXPECT_EQ(dev.Get("CURROUTPASSIGN")->byte_value(), 2);
  EXPECT_EQ(dev.Get("tag")->string_value(), L"FT-7");
}

}  // namespace
