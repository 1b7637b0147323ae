// What the host reads from files and writes to them, and what it reads from a device that answers
// badly: configuration files refused in one line naming the file and the member; uploads that
// never take a short or non-numeric reply for a value; traces that hide the secrets; files that
// are replaced whole or not at all; values that are never echoed for a secret.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "errors/error.h"
#include "hart/frame.h"
#include "hartlink/in_process.h"
#include "online/configuration.h"
#include "online/diff.h"
#include "station/trace.h"
#include "tests/ddhost_run.h"
#include "tests/session_fixture.h"

namespace {

using gdx::Variant;
using session_test::Station;
using Json = nlohmann::json;

// The process id in the name keeps test binaries that run at the same time from sharing scratch
// files.
std::string Temp(const std::string& name) {
  return testing::TempDir() + "files_config_" + std::to_string(getpid()) + "_" + name;
}

std::string Slurp(const std::string& path) {
  return linktest::ReadFile(path);
}

// lstat reports on the path itself, so a link left at the path would show the link's own mode, not
// the mode of what it points to. Only the permission bits 07777 are kept.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// ---------------------------------------------------------------------------------------------
// Configuration files.

const char* const kGood = R"json({"format": "ddhost-config/1", "date": "2026-12-13T00:00:00Z",
  "device": {"manufacturerId": 17, "deviceType": 70, "deviceRevision": 1, "universalRevision": 5,
             "deviceId": 1052691, "tag": "FT-101"},
  "values": {"SYSUNITVOLFLOW": {"type": "Byte", "value": 10},
             "final_assembly_number": {"refused": 6, "text": "x"},
             "CURROUTPTIMECONST": {"notRead": "the device sent no number (NaN)"}}})json";

// kGood with the member at `path` (a JSON pointer) replaced by `value`.
std::string With(const std::string& path, const Json& value) {
  // Assigning through a JSON pointer replaces that member, or creates it when absent. Each
  // malformed case below therefore differs from kGood in one member only.
  Json j = Json::parse(kGood);
  j[Json::json_pointer(path)] = value;
  return j.dump();
}

TEST(ConfigurationFile, ReadsValuesRefusalsAndUnreadItems) {
  // Of kGood's three values, only SYSUNITVOLFLOW is a value. final_assembly_number is refused with
  // response code 6, and CURROUTPTIMECONST is recorded as not read, with its reason kept word for
  // word.
  const online::Configuration c = online::ParseConfiguration(kGood, "f.json");
  EXPECT_EQ(c.identity.deviceId, 1052691);
  ASSERT_EQ(c.values.size(), 1u);
  EXPECT_EQ(c.refused.at(L"final_assembly_number").responseCode, 6);
  EXPECT_EQ(c.refused.at(L"CURROUTPTIMECONST").notRead, "the device sent no number (NaN)");
  // What ToJson writes reads back the same.
  const online::Configuration back = online::ParseConfiguration(online::ToJson(c), "g.json");
  // The round trip is checked on values and refusals, the parts ToJson writes out from them.
  EXPECT_EQ(back.values, c.values);
  EXPECT_EQ(back.refused, c.refused);
}

TEST(ConfigurationFile, MalformedFilesAreRefusedNamingFileAndMember) {
  // The nesting sits in a member the parser does not know. It must be refused while parsing,
  // before any member is looked at.
  const std::string deep = std::string(R"({"format": "ddhost-config/1", "x": )") +
                           std::string(100000, '[') + std::string(100000, ']') + "}";
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {deep, "nested deeper than"},
      {"{\"format\": \"ddhost-config/1\",", "not valid JSON"},
      {With("/format", "ddhost-config/2"), "not a configuration file"},
      {With("/device/manufacturerId", 4294967313ULL),
       "device.manufacturerId is not a whole number"},
      {With("/device/deviceId", 1e30), "device.deviceId is not a whole number"},
      {With("/device/deviceId", 16777216), "device.deviceId is not a whole number"},
      {With("/device/deviceType", "70"), "device.deviceType is not a whole number"},
      {With("/device/universalRevision", "5"), "device.universalRevision is not a whole number"},
      {With("/device/tag", 5), "device.tag is not a string"},
      {With("/device", Json::array()), "device is missing or not an object"},
      {With("/values/SYSUNITVOLFLOW/value", 300),
       "values.SYSUNITVOLFLOW.value is not a whole number from 0 to 255"},
      {With("/values/SYSUNITVOLFLOW/value", 1.5),
       "values.SYSUNITVOLFLOW.value is not a whole number"},
      {With("/values/SYSUNITVOLFLOW", nullptr), "values.SYSUNITVOLFLOW is not {"},
      {With("/values/SYSUNITVOLFLOW", Json{{"type", "Single"}, {"value", "a"}}),
       "values.SYSUNITVOLFLOW is a Single whose value is not a number"},
      {With("/values/SYSUNITVOLFLOW", Json{{"type", "Single"}, {"value", 1e300}}),
       "values.SYSUNITVOLFLOW is outside the single-precision range"},
      {With("/values/SYSUNITVOLFLOW", Json{{"type", "Quad"}, {"value", 1}}),
       "values.SYSUNITVOLFLOW has the unknown type 'Quad'"},
      // A type (or name) from the file that holds a line break still makes a one-line refusal.
      {With("/values/SYSUNITVOLFLOW", Json{{"type", "Str\ning"}, {"value", 1}}),
       "values.SYSUNITVOLFLOW has the unknown type 'Str ing'"},
      {With("/values/final_assembly_number/refused", "6"),
       "values.final_assembly_number.refused is not a whole number"},
      {With("/values/final_assembly_number/text", 6),
       "values.final_assembly_number.text is not a string"},
      {With("/values/CURROUTPTIMECONST/notRead", 1),
       "values.CURROUTPTIMECONST.notRead is not a reason"},
  };
  // Each refusal must be bad input, start with "f.json: ", contain the expected fragment, fit on
  // one line and not pass on the JSON library's own exception text.
  for (const auto& c : cases) {
    try {
      online::ParseConfiguration(c.text, "f.json");
      ADD_FAILURE() << "taken: " << c.says;
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.kind(), errors::Kind::kBadInput) << c.says;
      EXPECT_EQ(e.message().rfind("f.json: ", 0), 0u) << e.message();
      EXPECT_NE(e.message().find(c.says), std::string::npos) << e.message();
      EXPECT_EQ(e.message().find('\n'), std::string::npos) << e.message();
      EXPECT_EQ(e.message().find("json.exception"), std::string::npos) << e.message();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A device whose replies are bent on their way back: the simulated flowmeter behind a filter.

class BentDevice : public hart::Responder {
 public:
  using Bend = std::function<void(const hart::Frame& request, hart::Frame* reply)>;
  // Passes each request to the simulated flowmeter, then lets bend change the decoded reply before
  // it is encoded again.
  BentDevice(sim::Flowmeter& meter, Bend bend) : meter_(meter), bend_(std::move(bend)) {}
  std::vector<uint8_t> Transact(std::span<const uint8_t> request) override {
    std::vector<uint8_t> wire = meter_.Transact(request);
    hart::Frame q, r;
    // An empty answer, or a request or reply that does not decode, is passed on unchanged. So bend
    // only ever sees a well-formed pair of frames.
    if (wire.empty() || hart::DecodeRequest(request, &q) != hart::FrameError::None ||
        hart::DecodeReply(wire, &r) != hart::FrameError::None)
      return wire;
    bend_(q, &r);
    std::vector<uint8_t> out;
    // The bent reply is encoded from scratch, so the host receives a well-formed frame whose
    // content is what is wrong.
    hart::EncodeReply(r.address, r.command, r.responseCode, r.deviceStatus, r.data, &out);
    return out;
  }

 private:
  sim::Flowmeter& meter_;
  Bend bend_;
};

TEST(BadReplies, ShortAndNonNumericRepliesAreNotValues) {
  // read_member_of_array answers the index (2 bytes), sub-index and unit (1 each) and the value;
  // a float parameter's is 4 bytes.
  const auto isFloatRead = [](const hart::Frame& r) {
    // 8 data bytes is 2 for the index, 1 for the sub-index, 1 for the unit and 4 for the value.
    // Only a float member read has that size.
    return r.command == 174 && r.data.size() == 8;
  };
  // Offset 4 skips the index, sub-index and unit bytes to reach the value.
  const auto floatBytes = [](hart::Frame* r, std::array<uint8_t, 4> bytes) {
    std::copy(bytes.begin(), bytes.end(), r->data.begin() + 4);
  };
  const struct {
    const char* name;
    BentDevice::Bend bend;
    const wchar_t* item;
    const char* why;
  } cases[] = {
      {"NaN floats",
       [&](const hart::Frame&, hart::Frame* r) {
         if (isFloatRead(*r)) floatBytes(r, {0x7F, 0xA0, 0x00, 0x00});
       },
       L"CURROUTPTIMECONST", "NaN"},
      {"infinite floats",
       [&](const hart::Frame&, hart::Frame* r) {
         if (isFloatRead(*r)) floatBytes(r, {0x7F, 0x80, 0x00, 0x00});
       },
       L"CURROUTPTIMECONST", "infinity"},
      {"a float cut short",
       [&](const hart::Frame&, hart::Frame* r) {
         // One value byte dropped leaves 7 data bytes: the reply is still a success, but it is too
         // short to hold a float.
         if (isFloatRead(*r)) r->data.pop_back();
       },
       L"CURROUTPTIMECONST", "too short"},
      {"success without data",
       [](const hart::Frame&, hart::Frame* r) {
         // A successful command 13 reply with no data at all must leave tag unread rather than
         // blank.
         if (r->command == 13) r->data.clear();
       },
       L"tag", "too short"},
  };
  // Each case uses a new flowmeter with the default values plus a known time constant and tag, so
  // the bent item really has a value on the device.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Flowmeter meter;
    session_test::LoadDefault(&meter);
    std::string error;
    ASSERT_TRUE(meter.Set("CURROUTPTIMECONST", "Single:4.5", &error)) << error;
    ASSERT_TRUE(meter.Set("tag", "FT-777", &error)) << error;
    BentDevice bent(meter, c.bend);
    Station s(std::make_unique<hartlink::InProcessLink>(bent));
    // One bad reply must not fail the whole upload. The item goes to noValue with a reason
    // containing why, never into read, and Current holds nothing for it.
    const online::Upload u = s.device().ReadAll();
    ASSERT_FALSE(u.failure);
    ASSERT_TRUE(u.noValue.count(c.item));
    EXPECT_NE(u.noValue.at(c.item).find(c.why), std::string::npos) << u.noValue.at(c.item);
    EXPECT_EQ(std::count(u.read.begin(), u.read.end(), c.item), 0);
    EXPECT_FALSE(s.device().Current(c.item));
    // The other items are still read after the bad reply.
    EXPECT_FALSE(u.read.empty());  // the rest of the device was read

    // The file says so, holds no null, and reads back.
    const online::Configuration config = online::FromUpload(s.host(), u, "2026-12-13T00:00:00Z");
    const std::string json = online::ToJson(config);
    // An item that was not read is written as a notRead reason, never as a null value.
    EXPECT_EQ(json.find("null"), std::string::npos);
    const online::Configuration back = online::ParseConfiguration(json, "upload.json");
    // After the round trip the item is still no value; the reason written is the reason read back.
    EXPECT_FALSE(back.Find(c.item));
    EXPECT_EQ(back.refused.at(c.item).notRead, u.noValue.at(c.item));
    EXPECT_TRUE(online::Compare(s.host(), back, config, true).empty());

    // A single read says what happened instead of taking the host's old value.
    const online::Reply again = s.device().Read(c.item);
    // Reading the item again reports kNoValue with the same cause; it does not give back a value
    // the host held before.
    EXPECT_EQ(again.status, online::Reply::kNoValue);
    EXPECT_NE(again.Describe().find(c.why), std::string::npos) << again.Describe();
    EXPECT_TRUE(s.device().ReadFailed(c.item));
  }
}

TEST(Secrets, RefusedSecretValuesAreNeverRepeated) {
  sim::Flowmeter meter;
  session_test::LoadDefault(&meter);
  Station s(meter);
  // Each text is malformed in its own way. For both secret variables the refusal must hide the
  // digits behind **** and never contain 7319.
  for (const char* given :
       {"Long:7319x", "Byte:7319", "Empty:7319", "Integer:73190", "7319 ", "Foo:7319"}) {
    for (const wchar_t* secret : {L"HMIACCESSCODE", L"HMIPRIVATECODE"}) {
      std::string why;
      EXPECT_FALSE(s.device().Parse(secret, given, &why)) << given;
      EXPECT_EQ(why.find("7319"), std::string::npos) << why;
      EXPECT_NE(why.find("****"), std::string::npos) << why;
    }
  }
  // Another variable's refusal still names the value.
  std::string why;
  // A variable that is not secret keeps the given text in its refusal, so the hiding applies only
  // to the secret variables.
  EXPECT_FALSE(s.device().Parse(L"CURROUTPTIMECONST", "Long:7319x", &why));
  EXPECT_NE(why.find("7319x"), std::string::npos) << why;
}

// ---------------------------------------------------------------------------------------------
// Traces.

// The frame bytes in the trace's hex form ("45 93 38 00").
std::string HexOf(std::initializer_list<uint8_t> bytes) {
  // Two uppercase hex digits per byte, with a space between bytes. b holds at most a space, two
  // digits and the terminator.
  std::string s;
  char b[4];
  for (uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", x);
    s += b;
  }
  return s;
}

TEST(Trace, HidesTheSecretsAndIsPrivateAndReplacesALink) {
  sim::Flowmeter meter;
  session_test::LoadDefault(&meter);
  std::string error;
  ASSERT_TRUE(meter.Set("HMIPRIVATECODE", "Single:4711", &error)) << error;    // 45 93 38 00
  ASSERT_TRUE(meter.Set("CURROUTPTIMECONST", "Single:4.5", &error)) << error;  // 40 90 00 00
  const std::string path = Temp("trace.txt"), target = Temp("target.txt");
  // path is made a link to target, so the trace writer has to replace the link rather than write
  // through it into target.
  std::ofstream(target) << "someone else's";
  std::remove(path.c_str());
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  {
    auto link = std::make_unique<hartlink::InProcessLink>(meter);
    station::TraceWriter trace(path);
    link->AddListener(&trace);
    // Ownership of the link moves into Station on the next line; the raw pointer is kept to detach
    // the trace from it afterwards.
    hartlink::Link* raw = link.get();
    Station s(std::move(link));
    // Hide takes byte patterns computed from the station's methods and device map; the writer
    // masks them wherever they appear in a frame.
    trace.Hide(station::SecretBytes(s.methods(), s.device().map()));
    EXPECT_TRUE(s.device().Read(L"HMIPRIVATECODE").ok());
    EXPECT_TRUE(s.device().Read(L"CURROUTPTIMECONST").ok());
    // The written value travels from host to device, so the check for 2457 below shows that
    // requests are masked as well as replies.
    const online::Edit e = s.device().Write(L"HMIACCESSCODE", Variant::FromSingle(2457));
    EXPECT_EQ(e.outcome, online::Edit::kWritten) << e.reason;
    raw->RemoveListener(&trace);
  }
  const std::string text = Slurp(path);
  EXPECT_EQ(text.find(HexOf({0x45, 0x93, 0x38, 0x00})), std::string::npos) << text;
  EXPECT_NE(text.find(HexOf({0x40, 0x90, 0x00, 0x00})), std::string::npos) << text;
  EXPECT_EQ(text.find(HexOf({0x45, 0x19, 0x90, 0x00})), std::string::npos) << text;  // 2457
  EXPECT_NE(text.find("** ** ** ** **  (command 174"), std::string::npos)
      << text;  // check byte too
  // The trace file ends up private (0600) even though a link stood at its path, and the link's
  // target keeps its text.
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(Slurp(target), "someone else's");
  for (const std::string& f : {path, target}) std::remove(f.c_str());
}

// ---------------------------------------------------------------------------------------------
// ddhost: files in and out.

using ddhosttest::Ran;

// Runs one ddhost command line and answers its exit status and what it wrote to standard output
// and standard error.
Ran Ddhost(const std::string& line) {
  return ddhosttest::RunDdhostLine(line);
}

// A link to an endless device, a FIFO, a 17 MiB file and a directory. Every command that reads a
// file must exit with status 2 and write a single line that names the file.
TEST(DdhostFiles, FilesThatAreNotRegularOrTooLargeAreRefused) {
  const std::string zero = Temp("zero.json"), fifo = Temp("fifo.json"), big = Temp("big.json"),
                    folder = Temp("folder");
  std::remove(zero.c_str());
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  { std::ofstream(big) << " "; }
  // 17 << 20 is 17825792 bytes; the size comes from truncate, so no data is written.
  ASSERT_EQ(::truncate(big.c_str(), 17 << 20), 0);  // sparse: no disk used
  for (const std::string& file : {zero, fifo, big, folder}) {
    for (const std::string& args :
         {"download " + file + " --quiet", "diff " + file + " device --quiet",
          "describe --values " + file}) {
      const Ran r = Ddhost(args);
      EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
      EXPECT_NE(r.err.find(file), std::string::npos) << args << "\n" << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  for (const std::string& f : {zero, fifo, big}) std::remove(f.c_str());
  ::rmdir(folder.c_str());
}

TEST(DdhostFiles, DeeplyNestedValuesFileIsRefused) {
  const std::string file = Temp("deep.json");
  // The deep nesting sits in a member before tag, so it is refused before any value is looked at.
  std::ofstream(file) << "{\"a\": " << std::string(100000, '[') << std::string(100000, ']')
                      << ", \"tag\": \"X\"}";
  const Ran r = Ddhost("describe --values " + file);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("nested deeper than"), std::string::npos) << r.err;
  std::remove(file.c_str());
}

TEST(DdhostFiles, UploadReplacesTheFileWholeOrNotAtAll) {
  const std::string out = Temp("out.json"), target = Temp("out_target.json");
  std::ofstream(out) << "KEEP";
  // Nothing answers there: the file stays as it was and the message says so.
  Ran r = Ddhost("upload --quiet --out " + out + " --device hart-ip://127.0.0.1:1?timeout=100");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Slurp(out), "KEEP");
  // An output path in a folder that does not exist is refused with status 2.
  r = Ddhost("upload --quiet --out " + Temp("nofolder") + "/x.json");
  EXPECT_EQ(r.status, 2) << r.err;
  // A symlink at the path is replaced, its target left alone.
  std::remove(out.c_str());
  std::ofstream(target) << "KEEP";
  ASSERT_EQ(::symlink(target.c_str(), out.c_str()), 0);
  // With a link at the output path, a successful upload replaces the link with a new configuration
  // file and leaves target as it was.
  r = Ddhost("upload --quiet --out " + out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(target), "KEEP");
  EXPECT_NE(Slurp(out).find("ddhost-config/1"), std::string::npos);
  for (const std::string& f : {out, target}) std::remove(f.c_str());
}

TEST(DdhostFiles, FilesOfAnotherDeviceOrWithUnknownItemsAreRefused) {
  const std::string good = Temp("good.json"), other = Temp("other.json"),
                    unknown = Temp("unknown.json");
  // good.json comes from a real upload. other.json differs from it only in deviceType, and
  // unknown.json only by one extra value that the description lacks.
  ASSERT_EQ(Ddhost("upload --quiet --out " + good).status, 0);
  Json j = Json::parse(Slurp(good));
  j["device"]["deviceType"] = 71;
  std::ofstream(other) << j.dump();
  j = Json::parse(Slurp(good));
  j["values"]["NOSUCHITEM"] = Json{{"type", "Byte"}, {"value", 1}};
  std::ofstream(unknown) << j.dump();
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"diff " + other + " device --quiet", "device type 71"},
      {"diff " + good + " " + other, "cannot be compared"},
      {"diff " + unknown + " device --quiet",
       unknown + ": values.NOSUCHITEM is no variable of this description"},
      {"download " + unknown + " --quiet",
       unknown + ": values.NOSUCHITEM is no variable of this description"},
  };
  // Each case must exit with status 2 and write one line that contains the expected text.
  for (const auto& c : cases) {
    const Ran r = Ddhost(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  for (const std::string& f : {good, other, unknown}) std::remove(f.c_str());
}

TEST(DdhostFiles, WriteNeverEchoesASecret) {
  // Three malformed values for the secret variables: neither output stream may contain 7319
  // anywhere.
  for (const char* given :
       {"HMIACCESSCODE=7319 ", "HMIACCESSCODE=Byte:7319", "HMIPRIVATECODE=Long:7319x"}) {
    const Ran r = Ddhost(std::string("write '") + given + "'");
    EXPECT_EQ(r.status, 2) << given;
    EXPECT_EQ((r.out + r.err).find("7319"), std::string::npos) << r.err;
  }
}

TEST(DdhostFiles, RunTracesTheLinkToAFileAndShowsCallsWithoutOne) {
  const std::string trace = Temp("run_trace.txt");
  // With --answer abort the run ends with status 3. The trace file records the link traffic,
  // marked host -> device, with mode 0600.
  Ran r = Ddhost("run TrimmCurrOutp1 --device sim --trace " + trace + " --answer abort");
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(Slurp(trace).find("host -> device"), std::string::npos);
  EXPECT_EQ(ModeOf(trace), 0600u);
  // With no file named, both --calls and a bare --trace print the run to standard output, starting
  // with its header line.
  for (const char* calls : {"--calls", "--trace"}) {
    r = Ddhost(std::string("run TrimmCurrOutp1 --answer abort ") + calls);
    EXPECT_EQ(r.status, 3) << calls << r.err;
    EXPECT_EQ(r.out.rfind("run TrimmCurrOutp1\n", 0), 0u) << calls << r.out;
  }
  std::remove(trace.c_str());
}

}  // namespace
