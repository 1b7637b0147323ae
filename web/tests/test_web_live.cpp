// The web view's trust in its values and its use of the link, against simulated devices in this
// process that can go away and come back (HART-IP) or sit on a paced serial line: the server
// listens at once, stamps every value, marks values stale when the link drops, names another
// device that answers on the address, reads an item before an edit, keeps the trend across a
// reload and reads each needed transaction once per live cycle within the link's budget; what
// a method leaves the device in is said with the way back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "sim/flowmeter.h"
#include "sim/hart_ip_server.h"
#include "sim/serial_peer.h"
#include "sim/shared_device.h"
#include "web/tests/web_fixture.h"

namespace {

using namespace webtest;

// A simulated flowmeter served over HART-IP on a thread of its own; stopping it is the device
// going away, a new one on the same port a device coming back (the same or another).
class IpDevice {
 public:
  IpDevice(uint16_t port, const std::map<std::string, std::string>& sets = {}) {
    for (const auto& [name, value] : sets) {
      std::string why;
      EXPECT_TRUE(meter_.Set(name, value, &why)) << name << ": " << why;
    }
    server_ = std::make_unique<sim::HartIpServer>(shared_, sim::HartIpServerOptions{.port = port});
    std::string why;
    EXPECT_TRUE(server_->Open(&why)) << why;
    thread_ = std::thread([this] { server_->Serve(stop_); });
  }
  ~IpDevice() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return server_->port(); }
  // Another host changes a value behind the web view's back.
  void Set(const std::string& name, const std::string& value) {
    shared_.With([&](sim::Flowmeter& m) {
      std::string why;
      EXPECT_TRUE(m.Set(name, value, &why)) << why;
      return 0;
    });
  }

 private:
  sim::Flowmeter meter_;
  sim::SharedDevice shared_{meter_};
  std::unique_ptr<sim::HartIpServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

web::ServeOptions OverIp(uint16_t port, const std::string& trace = "") {
  web::ServeOptions o = Served::Options();
  o.device.uri = "hart-ip://127.0.0.1:" + std::to_string(port) + "?timeout=300";
  o.device.trace = trace;
  return o;
}

// One frame of a --trace file.
struct Frame {
  int64_t ms = 0;  // time of day
  bool request = false;
  int command = -1;
  size_t bytes = 0;  // preambles and PDU
};

std::vector<Frame> ReadTrace(const std::string& path) {
  std::vector<Frame> frames;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    Frame f;
    int h = 0, m = 0, preambles = 0;
    double s = 0;
    if (std::sscanf(line.c_str(), "%*d-%*d-%*dT%d:%d:%lfZ", &h, &m, &s) != 3) continue;
    f.ms = (h * 3600 + m * 60) * 1000 + static_cast<int64_t>(s * 1000);
    f.request = line.find("host -> device") != std::string::npos;
    const size_t p = line.find(" preambles  ");
    const size_t c = line.find("  (command ");
    if (p == std::string::npos || c == std::string::npos) continue;
    std::sscanf(line.c_str() + line.rfind(' ', p - 1), "%d", &preambles);
    std::istringstream hex(line.substr(p + 12, c - p - 12));
    std::string byte;
    while (hex >> byte) ++f.bytes;
    f.bytes += static_cast<size_t>(preambles);
    f.command = std::atoi(line.c_str() + c + 11);
    frames.push_back(f);
  }
  return frames;
}

std::string TempPath(const char* name) {
  return ::testing::TempDir() + "/web_live_" + name + "_" + std::to_string(::getpid());
}

TEST(WebTrust, ListensAtOnceAndReadsOnlyTheFirstViewBeforeItIsReady) {
  IpDevice device(0);
  const std::string trace = TempPath("first");
  Served s(std::in_place, OverIp(device.port(), trace), /*ready=*/false);
  httplib::Client c = s.Client();
  // Answered before the device is read.
  const Json early = GetJson(c, "/api/status");
  EXPECT_TRUE(early["phase"] == "connecting" || early["phase"] == "reading" ||
              early["phase"] == "ready")
      << early;
  const Json ready = s.WaitFor([](const Json& st) { return st["phase"] == "ready"; });
  EXPECT_EQ(ready["link"]["state"], "online");
  EXPECT_EQ(ready["device"]["expected"]["uniqueId"], ready["device"]["seen"]["uniqueId"]);
  EXPECT_TRUE(ready["writeProtect"]["known"]) << ready;
  EXPECT_FALSE(ready["writeProtect"]["on"]);

  // The first view: command 0 once, and far fewer transactions than reading everything.
  size_t requests = 0, polls = 0;
  for (const Frame& f : ReadTrace(trace))
    if (f.request) {
      ++requests;
      polls += f.command == 0;
    }
  EXPECT_EQ(polls, 1u);
  EXPECT_EQ(ready["total"].get<size_t>(), ready["done"].get<size_t>());
  EXPECT_LE(ready["total"].get<size_t>() + 2, requests + 2);  // the cycle may have begun
  BrowserSession b = OpenSession(c);
  const Json upload = PostJson(c, "/api/upload", Json::object(), b.headers);
  EXPECT_LT(ready["total"].get<size_t>() * 3, upload["read"].get<size_t>()) << upload;

  // Every value says when it was read and how far to trust it.
  const Json header = GetJson(c, "/api/header");
  for (const Json& v : header["identity"]) {
    EXPECT_EQ(v["state"], "ok") << v;
    EXPECT_TRUE(v["readAt"].is_number()) << v;
  }
  std::remove(trace.c_str());
}

TEST(WebTrust, ValuesGoStaleWhenTheLinkDropsAndAnotherDeviceIsNamedNotShown) {
  auto device = std::make_unique<IpDevice>(0, std::map<std::string, std::string>{
                                                  {"HMIDAMPING", "Single:5"}});
  const uint16_t port = device->port();
  Served s(std::in_place, OverIp(port));
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  Json damping = GetJson(c, "/api/variables?names=HMIDAMPING")["HMIDAMPING"];
  EXPECT_EQ(damping["value"], 5.0);
  EXPECT_EQ(damping["state"], "ok");
  const int64_t readAt = damping["readAt"];

  // The device goes away: the next live cycle notices, the values turn stale and no edit opens.
  device.reset();
  Json st = s.WaitFor([](const Json& x) { return x["link"]["state"] == "offline"; });
  EXPECT_TRUE(st["device"]["seen"].is_null());
  damping = GetJson(c, "/api/variables?names=HMIDAMPING")["HMIDAMPING"];
  EXPECT_EQ(damping["state"], "stale");
  EXPECT_EQ(damping["readAt"], readAt);
  EXPECT_EQ(damping["value"], 5.0);
  PostJson(c, "/api/edit", {{"name", "HMIDAMPING"}}, b.headers, 502);
  EXPECT_FALSE(GetJson(c, "/api/header")["status"]["link"]["online"]);

  // Another device on the same address: named, its values not shown as the old device's.
  device = std::make_unique<IpDevice>(
      port, std::map<std::string, std::string>{{"device_id", "4660"}, {"HMIDAMPING", "Single:9"}});
  st = s.WaitFor([](const Json& x) { return x["link"]["state"] == "other-device"; });
  EXPECT_EQ(st["device"]["seen"]["deviceId"], 4660);
  EXPECT_NE(st["device"]["expected"]["deviceId"], 4660);
  damping = GetJson(c, "/api/menu/root_menu?depth=0");  // shown, not read
  damping = GetJson(c, "/api/variables?names=HMIDAMPING")["HMIDAMPING"];
  EXPECT_EQ(damping["value"], 5.0);
  EXPECT_EQ(damping["state"], "stale");
  const Json refused = PostJson(c, "/api/write", {{"name", "HMIDAMPING"}, {"value", 3}},
                                b.headers, 502);
  EXPECT_NE(refused["error"].get<std::string>().find("another device"), std::string::npos)
      << refused;

  // The expected device comes back (changed meanwhile): online again, what is shown re-read.
  device.reset();
  device = std::make_unique<IpDevice>(port, std::map<std::string, std::string>{
                                                {"HMIDAMPING", "Single:7"}});
  s.WaitFor([](const Json& x) { return x["link"]["state"] == "online"; });
  damping = GetJson(c, "/api/variables?names=HMIDAMPING")["HMIDAMPING"];
  EXPECT_EQ(damping["value"], 7.0);
  EXPECT_EQ(damping["state"], "ok");
  EXPECT_GT(damping["readAt"].get<int64_t>(), readAt);
}

TEST(WebTrust, EditReadsTheItemFromTheDeviceFirstAndAPageCanBeReadAgain) {
  IpDevice device(0, {{"HMIDAMPING", "Single:1"}});
  Served s(std::in_place, OverIp(device.port()));
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  EXPECT_EQ(GetJson(c, "/api/variables?names=HMIDAMPING")["HMIDAMPING"]["value"], 1.0);

  device.Set("HMIDAMPING", "Single:7");  // another host writes
  // Shown from what was read: the host does not know yet.
  EXPECT_EQ(GetJson(c, "/api/variables?names=HMIDAMPING")["HMIDAMPING"]["value"], 1.0);
  const Json edit = PostJson(c, "/api/edit", {{"name", "HMIDAMPING"}}, b.headers);
  EXPECT_EQ(edit["value"], 7.0);
  EXPECT_EQ(edit["state"], "ok");

  // "Read this page": the menu that lists it, read again.
  device.Set("HMIDAMPING", "Single:8");
  const Json page = PostJson(c, "/api/read", {{"menu", "root_menu"}, {"depth", 9}}, b.headers);
  EXPECT_GT(page["transactions"].get<int>(), 0);
  EXPECT_EQ(GetJson(c, "/api/variables?names=HMIDAMPING")["HMIDAMPING"]["value"], 8.0);
  PostJson(c, "/api/read", {{"menu", "no_such_menu"}}, b.headers, 404);
  PostJson(c, "/api/read", {{"menu", "root_menu"}, {"depth", 12}}, b.headers, 400);
}

TEST(WebTrend, KeepsHistoryAcrossAReloadStartsANewSeriesOnAReassignmentAndExportsCsv) {
  Served s;
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  const Json sources = GetJson(c, "/api/trend/sources");
  ASSERT_GE(sources.size(), 2u) << sources;
  std::vector<std::string> names;
  for (const Json& src : sources) names.push_back(src["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "MEASVARVOLFLOW"), names.end()) << sources;
  for (const Json& src : sources) EXPECT_FALSE(src["label"].get<std::string>().empty());

  PostJson(c, "/api/trend", {{"names", {"MEASVARVOLFLOW", names[1]}}}, b.headers);
  PostJson(c, "/api/trend", {{"names", {"root_menu"}}}, b.headers, 400);
  const auto points = [&](const Json& t, const std::string& name) {
    size_t n = 0;
    for (const Json& series : t["series"])
      if (series["name"] == name) n += series["points"].size();
    return n;
  };
  Json trend;
  for (int i = 0; i < 200 && points(trend, "MEASVARVOLFLOW") < 2; ++i) {
    std::this_thread::sleep_for(100ms);
    trend = GetJson(c, "/api/trend");
  }
  ASSERT_GE(points(trend, "MEASVARVOLFLOW"), 2u) << trend;
  EXPECT_GE(points(trend, names[1]), 2u);

  // A reload: another client, the same history.
  httplib::Client again = s.Client();
  const Json reloaded = GetJson(again, "/api/trend");
  EXPECT_GE(points(reloaded, "MEASVARVOLFLOW"), points(trend, "MEASVARVOLFLOW"));
  EXPECT_EQ(reloaded["selected"], Json({"MEASVARVOLFLOW", names[1]}));

  // The volume flow's unit changes: its series closes and a new one starts, never joined.
  const Json flow = GetJson(c, "/api/variables?names=MEASVARVOLFLOW")["MEASVARVOLFLOW"];
  const std::string unitBefore = flow["unit"];
  const Json unitOwner = GetJson(c, "/api/variables?names=SYSUNITVOLFLOW");
  ASSERT_TRUE(unitOwner.contains("SYSUNITVOLFLOW")) << unitOwner;
  std::string other;
  for (const Json& o : unitOwner["SYSUNITVOLFLOW"]["options"])
    if (o["value"] != unitOwner["SYSUNITVOLFLOW"]["value"]) other = o["text"];
  ASSERT_FALSE(other.empty());
  PostJson(c, "/api/write", {{"name", "SYSUNITVOLFLOW"}, {"value", other}}, b.headers);
  const auto seriesOf = [](const Json& t, const std::string& name) {
    std::vector<Json> out;
    for (const Json& series : t["series"])
      if (series["name"] == name) out.push_back(series);
    return out;
  };
  for (int i = 0; i < 200 && seriesOf(trend, "MEASVARVOLFLOW").size() < 2; ++i) {
    std::this_thread::sleep_for(100ms);
    trend = GetJson(c, "/api/trend");
  }
  const std::vector<Json> flows = seriesOf(trend, "MEASVARVOLFLOW");
  ASSERT_EQ(flows.size(), 2u) << trend;
  EXPECT_FALSE(flows[0]["open"]);
  EXPECT_TRUE(flows[1]["open"]);
  EXPECT_EQ(flows[0]["unit"], unitBefore);
  EXPECT_NE(flows[1]["unit"], unitBefore);

  auto csv = c.Get("/api/trend.csv");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->status, 200);
  EXPECT_NE(csv->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
  EXPECT_EQ(csv->body.rfind("time,series,name,label,unit,value\r\n", 0), 0u);
  EXPECT_NE(csv->body.find(",MEASVARVOLFLOW,"), std::string::npos);
  EXPECT_NE(csv->body.find("," + unitBefore + ","), std::string::npos);

  // Paused: no new points.
  PostJson(c, "/api/trend/pause", {{"paused", true}}, b.headers);
  const size_t frozen = points(GetJson(c, "/api/trend"), "MEASVARVOLFLOW");
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(points(GetJson(c, "/api/trend"), "MEASVARVOLFLOW"), frozen);
}

// The simulated flowmeter on a paced serial line (a pseudo-terminal) in this process.
class SerialDevice {
 public:
  explicit SerialDevice(std::chrono::microseconds byteTime) {
    sim::SerialPeerOptions o;
    o.byteTime = byteTime;
    peer_ = std::make_unique<sim::SerialPeer>(shared_, o);
    std::string why;
    ok_ = peer_->Open(&why);
    EXPECT_TRUE(ok_) << why;
    if (ok_) thread_ = std::thread([this] { peer_->Serve(stop_); });
  }
  ~SerialDevice() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return peer_->path(); }

 private:
  sim::Flowmeter meter_;
  sim::SharedDevice shared_{meter_};
  std::unique_ptr<sim::SerialPeer> peer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  bool ok_ = false;
};

// The landing page idle on a paced line: each cycle sends each needed transaction once, and the
// cycle is spaced so that the line stays under a tenth busy. The line here is paced ten times
// faster than a 1200-bit/s loop to keep the test short; the spacing follows the time the
// exchanges take, so the share of the line is the same.
TEST(WebBudget, AnIdleLandingPageReadsEachTransactionOncePerCycleWithinATenthOfTheLine) {
  const auto byteTime = std::chrono::microseconds(917);  // 11 bits at 12000 bit/s
  SerialDevice line(byteTime);
  if (!line.ok()) GTEST_SKIP() << "no pseudo-terminal";
  const std::string trace = TempPath("budget");
  web::ServeOptions o = Served::Options();
  o.device.uri = "serial:" + line.path();
  o.device.trace = trace;
  Served s(std::in_place, o);
  httplib::Client c = s.Client();
  // The page shows the landing menu and asks for its live values now and then.
  GetJson(c, "/api/menu/root_menu?depth=0");
  const Json live = GetJson(c, "/api/live?menu=root_menu");
  EXPECT_FALSE(live["values"].empty()) << live;
  const size_t startAt = ReadTrace(trace).size();
  const auto start = std::chrono::steady_clock::now();
  Json status;
  for (int i = 0; i < 400; ++i) {
    GetJson(c, "/api/live?menu=root_menu");
    std::this_thread::sleep_for(50ms);
    if (std::chrono::steady_clock::now() - start > 8s) break;
  }
  status = GetJson(c, "/api/status");
  const std::vector<Frame> frames = ReadTrace(trace);
  ASSERT_GT(frames.size(), startAt + 2);

  // Cycle by cycle (a cycle: requests closer together than the shortest period), no
  // transaction twice in one cycle.
  std::vector<std::vector<int>> cycles;
  int64_t last = -1;
  int64_t wire = 0;  // the line's busy time by the wire model at this pace, microseconds
  for (size_t i = startAt; i < frames.size(); ++i) {
    wire += static_cast<int64_t>(frames[i].bytes) * byteTime.count();
    if (!frames[i].request) continue;
    if (last < 0 || frames[i].ms - last > 1000) cycles.emplace_back();
    cycles.back().push_back(frames[i].command);
    last = frames[i].ms;
  }
  ASSERT_GE(cycles.size(), 1u);
  for (const std::vector<int>& cycle : cycles) {
    std::vector<int> sorted = cycle;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "a transaction sent twice in one cycle";
  }
  EXPECT_EQ(status["cycle"]["transactions"].get<size_t>(), cycles.back().size());
  const double span = static_cast<double>(frames.back().ms - frames[startAt].ms) +
                      static_cast<double>(status["cycle"]["period"].get<int64_t>());
  EXPECT_LT(static_cast<double>(wire) / 1000.0 / span, 0.10)
      << "busy " << wire / 1000 << " ms of " << span << " ms; status " << status;
  std::remove(trace.c_str());
}

TEST(WebMethods, WhatARunLeavesTheDeviceInIsSaidWithTheWayBack) {
  Served s({"HMISTATELOCKING=Byte:2", "CURROUTPADJSEL=Byte:2"});
  httplib::Client c = s.Client();
  BrowserSession b = OpenSession(c);
  const Json methods = GetJson(c, "/api/methods");
  for (const Json& m : methods) {
    if (m["name"] == "TrimmCurrOutp1") {
      EXPECT_NE(m["label"], "TrimmCurrOutp1") << m;
    }
  }
  PostJson(c, "/api/methods/TrimmCurrOutp1", Json::object(), b.headers);
  for (int i = 0; i < 2; ++i) {
    const Json run = WaitPrompt(c);
    ASSERT_TRUE(run["prompt"].is_object());
    PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", "ok"}}, b.headers);
  }
  Json run = WaitPrompt(c);
  ASSERT_TRUE(run["prompt"].is_object());
  PostJson(c, "/api/run/answer", {{"prompt", run["prompt"]["id"]}, {"answer", 20.0}}, b.headers);
  run = WaitRun(c, [](const Json& r) { return r["state"] == "finished"; });
  ASSERT_EQ(run["leftBehind"].size(), 1u) << run;
  const Json left = run["leftBehind"][0];
  EXPECT_NE(left["text"].get<std::string>().find("fixed at 20.000 mA"), std::string::npos)
      << left;
  ASSERT_TRUE(left.contains("action")) << left;
  EXPECT_EQ(GetJson(c, "/api/status")["leftBehind"], run["leftBehind"]);

  PostJson(c, "/api/actions/no-such-way", Json::object(), b.headers, 404);
  const Json done =
      PostJson(c, "/api/actions/" + left["action"]["id"].get<std::string>(), Json::object(),
               b.headers);
  EXPECT_TRUE(done["leftBehind"].empty()) << done;
  s.WaitFor([](const Json& st) { return st["leftBehind"].empty(); });
}

}  // namespace
