// Fleet uploads from one process against simulated HART-IP gateways on 127.0.0.1: a gateway
// with fewer sessions than the run opens on it (busy, wait, then done), and a device that
// fails in the middle of its upload while the others complete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "fleet/upload.h"
#include "hartlink/hart_ip.h"
#include "online/configuration.h"
#include "sim/hart_ip_server.h"
#include "sim/io_system.h"
#include "online/host_values.h"
#include "store/store.h"
#include "tests/ddhost_run.h"
#include "tests/link_fixture.h"
#include "text/text.h"

namespace {

// A flowmeter that stops answering after `answers` requests (0: never stops): its link fails
// in the middle of an upload.
class FailingMeter : public sim::Flowmeter {
 public:
  void StopAfter(int answers) {
    seen_ = 0;
    answers_ = answers;
  }
  std::vector<uint8_t> Transact(std::span<const uint8_t> request) override {
    if (answers_ > 0 && ++seen_ > answers_) return {};
    return sim::Flowmeter::Transact(request);
  }

 private:
  std::atomic<int> answers_{0}, seen_{0};
};

// One simulated gateway: a flowmeter with its own tag and device id behind a HART-IP server
// on a free port, served on a thread of its own.
class Gateway {
 public:
  Gateway(const std::string& tag, int deviceId, int maxSessions = 4) {
    linktest::LoadDefaultDevice(&meter_);
    std::string why;
    EXPECT_TRUE(meter_.Set("tag", gdx::Variant::FromString(text::Wide(tag)), &why)) << why;
    EXPECT_TRUE(meter_.Set("device_id", gdx::Variant::FromLong(deviceId), &why)) << why;
    sim::HartIpServerOptions o;
    o.port = 0;
    o.maxSessions = maxSessions;
    server_ = std::make_unique<sim::HartIpServer>(device_, o);
    EXPECT_TRUE(server_->Open(&why)) << why;
    thread_ = std::thread([this] { server_->Serve(stop_); });
  }
  ~Gateway() {
    stop_ = true;
    thread_.join();
  }
  std::string Uri() const {
    return "hart-ip://127.0.0.1:" + std::to_string(server_->port()) + "?timeout=500";
  }
  FailingMeter& meter() { return meter_; }

 private:
  FailingMeter meter_;
  sim::SharedDevice device_{meter_};
  std::unique_ptr<sim::HartIpServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class FleetTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/ddhost_fleet_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    dir_ = folder;
    out_ = dir_ + "/out";
    std::filesystem::create_directory(out_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_, out_;
};

// Gateway A takes one session at a time and another client holds it; the run is given three
// devices on A with a budget of three sessions, and B beside it. Every session on A finds it
// busy and waits; once all three wait, the other client leaves, and each has its turn.
TEST_F(FleetTest, ABusyGatewayIsWaitedForUntilEveryDeviceIsUploaded) {
  Gateway a("FT-A", 0xA1, 1), b("FT-B", 0xB1, 1);
  hartlink::HartIpOptions other;
  other.port = static_cast<uint16_t>(std::stoi(a.Uri().substr(a.Uri().rfind(':') + 1)));
  auto holder = std::make_unique<hartlink::HartIpLink>(other);
  std::string why;
  ASSERT_TRUE(holder->Open(&why)) << why;

  fleet::Options o;
  o.outDir = out_;
  o.sessionsPerGateway = 3;
  o.backoff = {std::chrono::milliseconds(10), std::chrono::milliseconds(100), 600};  // <= 60 s
  o.store = std::make_shared<store::Store>(dir_ + "/plant.db");
  o.enumerate = [&](const std::string& gateway) {
    std::vector<fleet::Target> list;
    for (const char* path : {"1", "2", "3"})
      if (gateway == a.Uri() || list.empty()) list.push_back({gateway, path, gateway});
    return list;
  };
  std::atomic<bool> allWaiting{false};
  fleet::Status last;
  o.progress = [&](const fleet::Status& s) {
    last = s;
    if (s.waiting >= 3) allWaiting = true;
  };
  std::thread leave([&] {
    for (int i = 0; i < 6000 && !allWaiting; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    holder->Close();
  });
  const fleet::Summary s = fleet::Upload({a.Uri(), b.Uri()}, o);
  leave.join();
  EXPECT_TRUE(allWaiting);
  ASSERT_EQ(s.devices.size(), 4u);
  for (const fleet::DeviceResult& d : s.devices) {
    SCOPED_TRACE(d.target.uri + " " + d.target.path);
    EXPECT_EQ(d.state, fleet::DeviceResult::kUploaded) << d.error;
    if (d.target.gateway == a.Uri()) {
      EXPECT_GE(d.attempts, 2);
    }
  }
  EXPECT_EQ(s.devices[0].tag, "FT-A");
  EXPECT_EQ(s.devices[3].tag, "FT-B");
  EXPECT_EQ(Files(), (std::vector<std::string>{"FT-A_11460000A1.json", "FT-B_11460000B1.json"}));
  EXPECT_EQ(last.done, 4u);
  EXPECT_EQ(last.failed, 0u);
  EXPECT_EQ(last.running, 0u);
  EXPECT_EQ(last.waiting, 0u);
  const auto found = o.store->FindDevices("FT-A");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(o.store->Versions(found[0].id).size(), 3u);
  EXPECT_EQ(found[0].where.gateway, a.Uri());
}

// ddhost upload --all over three gateways and one that is not there: B's device stops
// answering in the middle of its upload; A and C are uploaded, stored and written whole, the
// summary and the exit status say that two devices failed, and nothing of B's is left.
TEST_F(FleetTest, ADeviceFailingMidUploadStopsOnlyItself) {
  Gateway a("FT-A", 0xA1), b("FT-B", 0xB1), c("FT-C", 0xC1);
  b.meter().StopAfter(40);
  const std::string absent = "hart-ip://127.0.0.1:1?timeout=500";
  const std::string plant = dir_ + "/plant.db";
  const ddhosttest::Ran r = ddhosttest::RunDdhost({"upload", "--all", "--out", out_, "--store",
                                                   plant, a.Uri(), b.Uri(), c.Uri(), absent});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("uploaded  FT-A (11 46 00 00 A1) at " + a.Uri()), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("uploaded  FT-C (11 46 00 00 C1)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FAILED    " + b.Uri() + ": upload stopped"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FAILED    " + absent + ": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 uploaded, 2 failed, 0 skipped"), std::string::npos) << r.out;
  EXPECT_EQ(Files(), (std::vector<std::string>{"FT-A_11460000A1.json", "FT-C_11460000C1.json"}));
  std::string why;
  const auto config =
      online::FromJson(ddhosttest::ReadAll(out_ + "/FT-C_11460000C1.json"), &why);
  ASSERT_TRUE(config) << why;
  EXPECT_EQ(config->identity.tag, L"FT-C");

  store::Store s(plant);
  EXPECT_EQ(s.Versions(s.FindDevices("FT-A").at(0).id).size(), 1u);
  EXPECT_TRUE(s.FindDevices("FT-B").empty());

  // Only the devices whose tag fits (B answers again).
  b.meter().StopAfter(0);
  const ddhosttest::Ran only = ddhosttest::RunDdhost(
      {"upload", "--all", "--out", out_, "--store", plant, "--tag", "ft-c", a.Uri(), b.Uri(),
       c.Uri()});
  EXPECT_EQ(only.status, 0) << only.out << only.err;
  EXPECT_NE(only.out.find("1 uploaded, 0 failed, 2 skipped"), std::string::npos) << only.out;
  EXPECT_EQ(s.Versions(s.FindDevices("FT-C").at(0).id).size(), 2u);
}

// ddhost upload --all on an I/O system: every covered sub-device behind it is uploaded (two
// sessions at a time) and written to its own file; the device of another type is left out.
TEST_F(FleetTest, AnIoSystemsCoveredSubDevicesAreUploaded) {
  std::string why;
  const std::unique_ptr<sim::IoSystem> io =
      sim::BuildIoSystem(3, online::DefaultDevice(), sim::IoSystemOptions{}, &why);
  ASSERT_NE(io, nullptr) << why;
  sim::HartIpServerOptions so;
  so.port = 0;
  sim::HartIpServer server(*io, so);
  ASSERT_TRUE(server.Open(&why)) << why;
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.Serve(stop); });
  const std::string gateway = "hart-ip://127.0.0.1:" + std::to_string(server.port());
  const ddhosttest::Ran r =
      ddhosttest::RunDdhost({"upload", "--all", "--out", out_, "--store", dir_ + "/plant.db",
                             "--sessions-per-gateway", "2", gateway});
  stop = true;
  serving.join();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("3 uploaded, 0 failed, 0 skipped"), std::string::npos) << r.out;
  const std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 3u) << r.out;
  for (const char* tag : {"FT-101_", "FT-102_", "FT-103_"})
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [&](const std::string& f) { return f.rfind(tag, 0) == 0; }))
        << tag << " missing in " << r.out;
  store::Store s(dir_ + "/plant.db");
  ASSERT_EQ(s.FindDevices("FT-102").size(), 1u);
  EXPECT_EQ(s.FindDevices("FT-102")[0].where.gateway, gateway);
  EXPECT_TRUE(s.FindDevices("PT-900").empty());
}

// Four devices with values of their own, uploaded at once by sessions that share one host,
// each give the configuration they give uploaded alone: no value of one session reaches
// another's, whichever session the host served last.
TEST_F(FleetTest, SessionsSharingOneHostKeepTheirOwnValues) {
  const struct {
    const char* tag;
    int id;
    float timeConstant;
    int unit;
  } devices[] = {{"FT-A", 0xA1, 1.5f, 17}, {"FT-B", 0xB1, 7.25f, 19},
                 {"FT-C", 0xC1, 12.0f, 24}, {"FT-D", 0xD1, 0.5f, 17}};
  std::vector<std::unique_ptr<Gateway>> gateways;
  std::vector<std::string> uris;
  for (const auto& d : devices) {
    gateways.push_back(std::make_unique<Gateway>(d.tag, d.id));
    std::string why;
    ASSERT_TRUE(gateways.back()->meter().Set(
        "CURROUTPTIMECONST", gdx::Variant::FromSingle(d.timeConstant), &why)) << why;
    ASSERT_TRUE(gateways.back()->meter().Set(
        "SYSUNITVOLFLOW", gdx::Variant::FromByte(static_cast<uint8_t>(d.unit)), &why)) << why;
    uris.push_back(gateways.back()->Uri());
  }
  const auto upload = [&](const std::vector<std::string>& which, const std::string& folder) {
    std::filesystem::create_directory(folder);
    fleet::Options o;
    o.outDir = folder;
    o.hosts = 1;
    o.sessionsPerGateway = 1;
    size_t most = 0;
    o.progress = [&](const fleet::Status& s) { most = std::max(most, s.running); };
    const fleet::Summary s = fleet::Upload(which, o);
    EXPECT_EQ(s.Count(fleet::DeviceResult::kUploaded), which.size());
    return most;
  };
  EXPECT_GE(upload(uris, dir_ + "/together"), 2u);  // sessions did overlap on the one host
  for (size_t i = 0; i < uris.size(); ++i) upload({uris[i]}, dir_ + "/alone");

  size_t compared = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "/alone")) {
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    std::string why;
    const auto alone = online::FromJson(ddhosttest::ReadAll(e.path().string()), &why);
    const auto together =
        online::FromJson(ddhosttest::ReadAll(dir_ + "/together/" + name), &why);
    ASSERT_TRUE(alone && together) << why;
    ASSERT_EQ(alone->values.size(), together->values.size());
    for (size_t i = 0; i < alone->values.size(); ++i) {
      EXPECT_EQ(alone->values[i].first, together->values[i].first);
      EXPECT_TRUE(online::SameValue(alone->values[i].second, together->values[i].second))
          << text::Utf8(alone->values[i].first);
    }
    EXPECT_EQ(alone->refused.size(), together->refused.size());
    ++compared;
  }
  EXPECT_EQ(compared, uris.size());
  // And the values are each device's own.
  std::string why;
  const auto b = online::FromJson(ddhosttest::ReadAll(dir_ + "/together/FT-B_11460000B1.json"), &why);
  ASSERT_TRUE(b) << why;
  double timeConstant = 0;
  for (const auto& [name, value] : b->values)
    if (name == L"CURROUTPTIMECONST") value.ToDouble(&timeConstant);
  EXPECT_EQ(timeConstant, 7.25);
}

TEST_F(FleetTest, BadOptionsAreRefusedBeforeAnyDeviceIsOpened) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"upload", "--all", "--out", "/nonexistent/folder", "sim"}, "/nonexistent/folder"},
      {{"upload", "--all", "--out", "OUT"}, "at least one"},
      {{"upload", "--all", "sim"}, "--out"},
      {{"upload", "--tag", "FT-*", "--out", "x.json"}, "--all"},
      {{"upload", "--all", "--out", "OUT", "--sessions-per-gateway", "0", "sim"}, "sessions"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "OUT") a = out_;
    const ddhosttest::Ran r = ddhosttest::RunDdhost(args);
    SCOPED_TRACE(args[args.size() - 1]);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Files().empty());
}

}  // namespace
