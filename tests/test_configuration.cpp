// Configurations: upload into a file, download onto another device in dependency order with a
// report when it stops, and comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "hart/frame.h"
#include "hartlink/hart_ip.h"
#include "hartlink/in_process.h"
#include "sim/hart_ip_server.h"
#include "online/configuration.h"
#include "online/diff.h"
#include "online/download.h"
#include "tests/session_fixture.h"

namespace {

using gdx::Variant;
using online::DownloadItem;
using session_test::Num;
using session_test::Station;

// Sets a simulator variable from its text form and fails with the simulator's reason; ASSERT here
// leaves only this helper, not the calling test.
void Set(sim::Flowmeter& meter, const char* name, const char* value) {
  std::string error;
  ASSERT_TRUE(meter.Set(name, value, &error)) << error;
}

// Reads every variable of `meter` through a fresh station and turns the result into a
// configuration stamped with a fixed time, so the file never depends on the clock.
online::Configuration Upload(sim::Flowmeter& meter) {
  Station s(meter);
  const online::Upload u = s.device().ReadAll();
  // EXPECT rather than ASSERT because the function returns a value; a failed upload still yields a
  // configuration.
  EXPECT_FALSE(u.failure);
  return online::FromUpload(s.host(), u, "2026-12-13T00:00:00Z");
}

// Two simulated meters start from the same default load; only a_ is changed, so every difference
// between them comes from SetUp.
class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_test::LoadDefault(&a_);
    session_test::LoadDefault(&b_);
    // A configured differently: units, ranges, texts, the output's selector and its values.
    Set(a_, "tag", "FT-202");
    Set(a_, "message", "SPARE FOR LINE 2");
    Set(a_, "SYSUNITVOLFLOW", "17");
    Set(a_, "CURROUTPASSIGNEDVAL20MA", "Single:1666.7");
    Set(a_, "CURROUTPTIMECONST", "Single:4.5");
    Set(a_, "PULSEFREQOUTPOPERATIONMODE", "1");
    Set(a_, "FREQOUTPASSIGN", "1");
    Set(a_, "FREQOUTPENDFREQ", "Single:2000");
    // Set so the tests can show that this code never travels with a configuration.
    Set(a_, "HMIPRIVATECODE", "Single:4711");
  }
  sim::Flowmeter a_, b_;
};

TEST_F(ConfigurationTest, FileRoundTripKeepsValuesAndLeavesSecretsOut) {
  // The forced response to command 16 shows up in the upload as final_assembly_number refused with
  // code 6, which the file must keep.
  b_.ForceResponse(16, 6);
  const online::Configuration c = Upload(b_);
  const std::string json = online::ToJson(c);
  // The secret codes must not appear anywhere in the JSON text, not even as names.
  EXPECT_EQ(json.find("HMIACCESSCODE"), std::string::npos);
  EXPECT_EQ(json.find("HMIPRIVATECODE"), std::string::npos);
  EXPECT_NE(json.find("\"refused\": 6"), std::string::npos);
  std::string why;
  const std::optional<online::Configuration> back = online::FromJson(json, &why);
  ASSERT_TRUE(back) << why;
  // Values are compared as a whole list, in order.
  EXPECT_EQ(back->values, c.values);
  EXPECT_EQ(back->refused.at(L"final_assembly_number").responseCode, 6);
  // The identity is b_'s, which SetUp left at the default load.
  EXPECT_EQ(back->identity.deviceType, 0x46);
  EXPECT_EQ(back->identity.tag, L"FT-101");
  // An array, a foreign format, and the right format with an empty device object must all be
  // rejected.
  for (const char* bad : {"[]", "{\"format\": \"other\"}",
                          "{\"format\": \"ddhost-config/1\", \"device\": {}, \"values\": {}}"})
    EXPECT_FALSE(online::FromJson(bad, &why)) << bad;
}

TEST_F(ConfigurationTest, DownloadOntoAnotherDeviceGivesTheSameUpload) {
  const online::Configuration fromA = Upload(a_);
  // Kept to show afterwards that the download does not touch it.
  const Variant privateCode = *b_.Get("HMIPRIVATECODE");
  {
    // This station lives only in the block; the next upload and the comparison each open their
    // own.
    Station s(b_);
    const online::Download d = online::Run(s.device(), fromA, {});
    EXPECT_TRUE(d.ok()) << d.stopped;
    // a_ differed from b_, so the download reports a changed configuration.
    EXPECT_TRUE(d.configChanged);
    for (const DownloadItem& i : d.items)
      EXPECT_EQ(i.state, DownloadItem::kWritten) << gdx::ToUtf8(i.variable) << ": " << i.reason;
  }
  const online::Configuration fromB = Upload(b_);
  Station s(b_);
  // Passing true compares every value, dynamic ones included, and still finds no difference.
  EXPECT_TRUE(online::Compare(s.host(), fromA, fromB, true).empty());
  EXPECT_EQ(fromB.values, fromA.values);
  // The private code is not part of a configuration: the second device keeps its own.
  EXPECT_EQ(*b_.Get("HMIPRIVATECODE"), privateCode);
}

// The writes a download sent, as parameter numbers (commands 175) or command numbers.
std::vector<int> Written(const online::MethodSession& methods) {
  std::vector<int> out;
  for (const online::Exchange& x : methods.exchanges()) {
    // Parameter writes carry the parameter number big-endian in their first two data bytes; e.g.
    // data 0x1C 0x66 gives 0x1C << 8 | 0x66 = 7270.
    if (x.command == 175) {
      hart::Frame f;
      // A request that does not decode, or has fewer than two data bytes, is left out.
      if (hart::DecodePdu(x.request, false, &f) == hart::FrameError::None && f.data.size() >= 2)
        out.push_back(f.data[0] << 8 | f.data[1]);
    } else if (x.command == 6 || (x.command >= 17 && x.command <= 19)) {
      out.push_back(x.command);
    }
  }
  return out;
}

TEST_F(ConfigurationTest, UnitsAndSelectorsAreWrittenBeforeTheValuesTheyQualify) {
  online::Configuration file = Upload(b_);
  // The file lists the value before its unit and the frequency settings before their mode.
  const auto put = [&](const wchar_t* name, Variant v) {
    // put moves the named value to the front, so after the four calls the file lists
    // CURROUTPASSIGNEDVAL20MA, FREQOUTPENDFREQ, PULSEFREQOUTPOPERATIONMODE, SYSUNITVOLFLOW first:
    // each value ahead of its unit or mode.
    auto it = std::find_if(file.values.begin(), file.values.end(),
                           [&](const auto& p) { return p.first == name; });
    // ASSERT inside the lambda leaves only the lambda, so a missing name still lets the test go
    // on.
    ASSERT_NE(it, file.values.end());
    file.values.erase(it);
    file.values.insert(file.values.begin(), {name, v});
  };
  put(L"SYSUNITVOLFLOW", Variant::FromByte(17));
  put(L"PULSEFREQOUTPOPERATIONMODE", Variant::FromByte(1));
  put(L"FREQOUTPENDFREQ", Variant::FromSingle(2000));
  put(L"CURROUTPASSIGNEDVAL20MA", Variant::FromSingle(1666.7f));
  Station s(b_);
  const online::Download d = online::Run(s.device(), file, {});
  ASSERT_TRUE(d.ok()) << d.stopped;
  // The writes in the order the download sent them.
  const std::vector<int> written = Written(s.methods());
  // Position of a parameter in the write order; a parameter never written gives the list's size.
  const auto at = [&](int parameter) {
    return std::find(written.begin(), written.end(), parameter) - written.begin();
  };
  // Exactly four writes, one per value put above; the rest of the file matches b_.
  ASSERT_EQ(written.size(), 4u);
  EXPECT_LT(at(7270), at(24679));   // SYSUNITVOLFLOW before CURROUTPASSIGNEDVAL20MA
  EXPECT_LT(at(17508), at(17511));  // PULSEFREQOUTPOPERATIONMODE before FREQOUTPENDFREQ
  EXPECT_FLOAT_EQ(Num(*b_.Get("CURROUTPASSIGNEDVAL20MA")), 1666.7f);
  EXPECT_FLOAT_EQ(Num(*b_.Get("FREQOUTPENDFREQ")), 2000);
}

TEST_F(ConfigurationTest, DryRunSendsNothingAndTellsWhatWouldBeRefused) {
  online::Configuration file = Upload(a_);
  for (auto& [name, value] : file.values)
    if (name == L"CURROUTPTIMECONST") value = Variant::FromSingle(250);  // above its maximum
  Station s(b_);
  online::DownloadOptions o;
  // A dry run checks every item against the device without sending any write.
  o.dryRun = true;
  const online::Download d = online::Run(s.device(), file, o);
  // No write reached the device.
  EXPECT_EQ(s.Writes(), 0);
  // One refused item is enough to make the whole result not ok.
  EXPECT_FALSE(d.ok());
  bool refused = false, frequency = false;
  for (const DownloadItem& i : d.items) {
    if (i.variable == L"CURROUTPTIMECONST") {
      refused = i.state == DownloadItem::kRefused &&
                i.reason.find("above the maximum 100") != std::string::npos;
    }
    // Valid only once the mode before it is written: the dry run sees the mode as written.
    if (i.variable == L"FREQOUTPENDFREQ") frequency = i.state == DownloadItem::kWritten;
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(frequency);
  // b_ keeps its own 10 although the file carries the 17 that SetUp gave a_.
  EXPECT_EQ(Num(*b_.Get("SYSUNITVOLFLOW")), 10);
  // Afterwards the host shows the device as it is, not the file's values.
  for (const DownloadItem& i : d.items)
    EXPECT_TRUE(s.Value(i.variable.c_str()) == i.device) << gdx::ToUtf8(i.variable);
}

TEST_F(ConfigurationTest, DownloadStoppedByTheDeviceReportsWrittenAndUnwritten) {
  const online::Configuration file = Upload(a_);
  const Variant message = *b_.Get("message");
  // Every later item also stays unsent once the device refuses this write.
  b_.ForceResponse(17, 7);  // the message cannot be written
  Station s(b_);
  const online::Download d = online::Run(s.device(), file, {});
  EXPECT_FALSE(d.ok());
  EXPECT_NE(d.stopped.find("In write protect mode"), std::string::npos) << d.stopped;
  size_t failed = 0, written = 0, unwritten = 0;
  for (const DownloadItem& i : d.items) {
    // Read straight from the simulator, not through the host.
    const Variant now = *b_.Get(gdx::ToUtf8(i.variable));
    switch (i.state) {
      case DownloadItem::kFailed:
        ++failed;
        EXPECT_EQ(i.variable, L"message");
        EXPECT_EQ(i.device, message);  // the host keeps the device's value
        break;
      case DownloadItem::kWritten:
        ++written;
        // Compared by numeric value through Num, not as Variants.
        EXPECT_EQ(Num(i.device), Num(now)) << gdx::ToUtf8(i.variable);
        break;
      case DownloadItem::kNotWritten:
        ++unwritten;
        // The host's view of an unsent item matches the meter.
        EXPECT_EQ(i.device, now) << gdx::ToUtf8(i.variable);  // nothing sent, nothing lost
        // and the file's value did differ, so leaving it unsent really kept a change out.
        EXPECT_NE(Num(i.value), Num(now)) << gdx::ToUtf8(i.variable);
        break;
      // Any other state means the download misreported an item.
      default:
        ADD_FAILURE() << gdx::ToUtf8(i.variable) << ": " << i.reason;
    }
  }
  EXPECT_EQ(failed, 1u);
  EXPECT_GT(written, 0u);
  EXPECT_GT(unwritten, 0u);
  // The refused write left the meter's message as it was.
  EXPECT_EQ(*b_.Get("message"), message);
}

// The in-process link that goes silent from the n-th write of a parameter on (a cable pulled).
class FailingLink : public hartlink::Link {
 public:
  FailingLink(sim::Flowmeter& meter, int writesBeforeFailure)
      : inner_(meter), left_(writesBeforeFailure) {}
  // Every decoded command 175 request counts down; once the count is used up, the flag latches and
  // this request and every later one, of any command, gets NoReply without reaching the meter.
  // With 2: the writes see 2, 1, 0, so the third parameter write is the first to fail.
  hartlink::Result Transact(std::span<const uint8_t> request) override {
    hart::Frame f;
    if (hart::DecodePdu(request, false, &f) == hart::FrameError::None && f.command == 175 &&
        left_-- <= 0)
      failed_ = true;
    if (!failed_) return inner_.Transact(request);
    hartlink::Result r;
    r.failure = hartlink::Failure::NoReply;
    r.detail = "no reply";
    return r;
  }
  std::string Name() const override { return "failing"; }

 private:
  hartlink::InProcessLink inner_;
  int left_;
  bool failed_ = false;
};

// HART-IP to a server that garbles its reply to the n-th write of a parameter (a wrong
// sequence number): the device took the write, the host cannot know.
class GarblingLink : public hartlink::Link {
 public:
  // Members are initialized in declaration order (server_, left_, inner_); Options builds HART-IP
  // options that set only the server's port.
  GarblingLink(sim::HartIpServer& server, int writesBeforeFault)
      : server_(server), left_(writesBeforeFault), inner_(Options(server.port())) {}
  // Not part of Link; must succeed before any Transact.
  bool Open(std::string* error) { return inner_.Open(error); }
  // With left_ 2 the third parameter write meets == 0 and the server is told to garble its reply;
  // the request is still sent, so the device takes the write. left_ then goes negative and never
  // fires again.
  hartlink::Result Transact(std::span<const uint8_t> request) override {
    hart::Frame f;
    if (hart::DecodePdu(request, false, &f) == hart::FrameError::None && f.command == 175 &&
        left_-- == 0)
      server_.Inject(sim::HartIpFault::WrongSequence);
    return inner_.Transact(request);
  }
  std::string Name() const override { return inner_.Name(); }

 private:
  static hartlink::HartIpOptions Options(uint16_t port) {
    hartlink::HartIpOptions o;
    o.port = port;
    return o;
  }
  // The server must outlive this link.
  sim::HartIpServer& server_;
  int left_;
  hartlink::HartIpLink inner_;
};

// The download onto `meter` over HART-IP on 127.0.0.1, the reply to the third parameter write
// garbled.
online::Download DownloadOverGarbledHartIp(sim::Flowmeter& meter,
                                            const online::Configuration& file) {
  sim::SharedDevice shared(meter);
  sim::HartIpServerOptions o;
  // Port 0 lets the system choose a free port; the link reads it back through server.port().
  o.port = 0;
  sim::HartIpServer server(shared, o);
  std::string error;
  // Without a server the result is an empty Download, which the caller's checks then fail.
  if (!server.Open(&error)) {
    ADD_FAILURE() << error;
    return {};
  }
  std::atomic<bool> stop{false};
  // Serves on its own thread until stop is set.
  std::thread served([&] { server.Serve(stop); });
  online::Download d;
  {
    // Link and station are destroyed at the end of this block, before the serving thread is
    // stopped and joined.
    auto link = std::make_unique<GarblingLink>(server, 2);
    if (link->Open(&error)) {
      Station s(std::move(link));
      d = online::Run(s.device(), file, {});
    } else {
      ADD_FAILURE() << error;
    }
  }
  // Stopping before the join lets Serve return.
  stop = true;
  served.join();
  return d;
}

TEST_F(ConfigurationTest, DownloadInterruptedByTheLinkReportsWrittenAndUnwritten) {
  const online::Configuration file = Upload(a_);
  for (const bool hartIp : {false, true}) {
    SCOPED_TRACE(hartIp ? "HART-IP, a garbled reply" : "in-process, no reply");
    // A fresh meter each round, so both links start from the same defaults.
    sim::Flowmeter b;
    session_test::LoadDefault(&b);
    // Snapshot to count afterwards how many values the download actually changed.
    const auto before = b.Values();
    online::Download d;
    if (hartIp) {
      d = DownloadOverGarbledHartIp(b, file);
    } else {
      Station s(std::make_unique<FailingLink>(b, 2));
      d = online::Run(s.device(), file, {});
    }
    EXPECT_FALSE(d.ok());
    // A missing reply and a garbled one are both reported as a communication error.
    EXPECT_NE(d.stopped.find("communication error"), std::string::npos) << d.stopped;
    std::vector<std::wstring> written, failed, unwritten;
    for (const DownloadItem& i : d.items) {
      const Variant now = *b.Get(gdx::ToUtf8(i.variable));
      if (i.state == DownloadItem::kWritten) {
        written.push_back(i.variable);
        EXPECT_EQ(Num(i.device), Num(now)) << gdx::ToUtf8(i.variable);
      }
      if (i.state == DownloadItem::kFailed) failed.push_back(i.variable);
      if (i.state == DownloadItem::kNotWritten) {
        unwritten.push_back(i.variable);
        EXPECT_EQ(i.device, now) << gdx::ToUtf8(i.variable);
      }
    }
    // Two parameter writes (and the universal writes before them) went through, the third failed.
    EXPECT_GE(written.size(), 2u);
    EXPECT_EQ(failed.size(), 1u);
    EXPECT_FALSE(unwritten.empty());
    size_t changed = 0;
    const auto after = b.Values();
    // Pairs are compared index by index, relying on Values() listing them in one order each time.
    for (size_t i = 0; i < after.size(); ++i) changed += !(after[i].second == before[i].second);
    EXPECT_GE(changed, 2u);
  }
}

TEST_F(ConfigurationTest, FileOfAnotherDeviceIsRefused) {
  online::Configuration file = Upload(a_);
  // Each pass changes one identity field, through a member pointer, on a copy of the file.
  for (auto [field, value] : {std::pair{&online::Identity::deviceType, 0x47},
                              std::pair{&online::Identity::deviceRevision, 2},
                              std::pair{&online::Identity::manufacturerId, 0x12}}) {
    online::Configuration other = file;
    other.identity.*field = value;
    Station s(b_);
    const online::Download d = online::Run(s.device(), other, {});
    // The file is refused as a whole: no item is planned and nothing is sent.
    EXPECT_NE(d.refusal.find("the file is for"), std::string::npos);
    EXPECT_TRUE(d.items.empty());
    EXPECT_EQ(s.Writes(), 0);
  }
}

TEST_F(ConfigurationTest, DiffLeavesDynamicValuesOutUnlessAll) {
  // Set on b_ only, so these values differ between the two uploads.
  Set(b_, "MEASVARVOLFLOW", "Single:12.5");
  Set(b_, "TOTSUM1", "Single:99");
  const online::Configuration a = Upload(a_), b = Upload(b_);
  Station s(b_);
  // Names of the differences, with or without the dynamic values.
  const auto names = [&](bool all) {
    std::vector<std::wstring> out;
    for (const online::Difference& d : online::Compare(s.host(), a, b, all))
      out.push_back(d.variable);
    return out;
  };
  const std::vector<std::wstring> config = names(false), all = names(true);
  // Values SetUp changed on a_ differ either way.
  for (const wchar_t* n : {L"tag", L"SYSUNITVOLFLOW", L"CURROUTPTIMECONST", L"FREQOUTPENDFREQ"}) {
    EXPECT_NE(std::find(config.begin(), config.end(), n), config.end()) << gdx::ToUtf8(n);
  }
  // The values set on b_ above differ only when all values are compared.
  for (const wchar_t* n : {L"MEASVARVOLFLOW", L"TOTSUM1"}) {
    EXPECT_EQ(std::find(config.begin(), config.end(), n), config.end()) << gdx::ToUtf8(n);
    EXPECT_NE(std::find(all.begin(), all.end(), n), all.end()) << gdx::ToUtf8(n);
  }
  // A configuration compared with itself has no difference even when all values are compared.
  EXPECT_TRUE(online::Compare(s.host(), a, a, true).empty());
}

}  // namespace
