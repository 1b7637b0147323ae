// Devices behind an I/O system: the simulated I/O system's commands as a host reads them, device
// URIs that name a sub-device, the online commands on a sub-device reached through command 77
// and by long address, a scan across gateways, and a device of another type refused by every
// online command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "errors/error.h"
#include "hartlink/in_process.h"
#include "online/host_values.h"
#include "sim/hart_ip_server.h"
#include "sim/io_system.h"
#include "station/connection.h"
#include "station/device_uri.h"
#include "station/io_client.h"
#include "tests/ddhost_run.h"

namespace {

using ddhosttest::RunDdhost;
using Json = nlohmann::json;

std::unique_ptr<sim::IoSystem> MakeIo(int flowmeters, bool routes = true) {
  sim::IoSystemOptions o;
  o.routesLongFrames = routes;
  std::string error;
  auto io = sim::BuildIoSystem(flowmeters, online::DefaultDevice(), o, &error);
  EXPECT_NE(io, nullptr) << error;
  return io;
}

// A simulated I/O system served over HART-IP on 127.0.0.1 (any free port), in a thread.
class ServedIo {
 public:
  explicit ServedIo(int flowmeters, bool routes = true) : io_(MakeIo(flowmeters, routes)) {
    sim::HartIpServerOptions o;
    o.port = 0;
    server_ = std::make_unique<sim::HartIpServer>(*io_, o);
    std::string error;
    EXPECT_TRUE(server_->Open(&error)) << error;
    thread_ = std::thread([this] { server_->Serve(stop_); });
  }
  ~ServedIo() {
    stop_ = true;
    thread_.join();
  }
  std::string Uri(const std::string& sub = "") const {
    return "hart-ip://127.0.0.1:" + std::to_string(server_->port()) + sub;
  }
  sim::IoSystem& io() { return *io_; }

 private:
  std::unique_ptr<sim::IoSystem> io_;
  std::unique_ptr<sim::HartIpServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double Param(sim::Flowmeter& meter, const char* name) {
  double v = 0;
  EXPECT_TRUE(meter.Get(name)->ToDouble(&v));
  return v;
}

std::string TempPath(const char* tag) {
  return "/tmp/ddhost_io_" + std::string(tag) + "_" + std::to_string(::getpid());
}

// What the I/O system says of itself and its loops, read with the host's own requests.
TEST(IoSystem, ListsPollsAndWrapsForItsSubDevices) {
  auto io = MakeIo(9);  // two cards: eight channels on card 0, one flowmeter and PT-900 on card 1
  hartlink::InProcessLink link(*io);
  const hart::Address gw = io->UniqueAddress();

  const std::optional<station::IoCapabilities> caps = station::ReadCapabilities(link, gw);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->cards, 2);
  EXPECT_EQ(caps->channelsPerCard, 8);
  EXPECT_EQ(caps->devices, 11);  // ten sub-devices and itself
  EXPECT_TRUE(caps->routesLongFrames);

  const std::vector<station::SubDeviceEntry> subs = station::ReadSubDevices(link, gw, *caps);
  ASSERT_EQ(subs.size(), 10u);
  EXPECT_EQ(subs[1].identity.tag, "FT-102");
  EXPECT_EQ(station::UniqueIdText(subs[1].identity.address), "11460001A2");
  EXPECT_TRUE(subs[1].identity.Covered());
  EXPECT_EQ(subs[8].identity.subDevice->card, 1);
  EXPECT_EQ(subs[8].identity.subDevice->channel, 0);
  const station::Identity& foreign = subs[9].identity;
  EXPECT_EQ(foreign.tag, "PT-900");
  EXPECT_EQ(foreign.manufacturer, sim::kForeignManufacturer);
  EXPECT_EQ(foreign.deviceType, sim::kForeignDeviceType);
  EXPECT_FALSE(foreign.Covered());

  // Command 75 polls a place; nobody at another polling address, no such channel at all.
  const std::optional<station::Identity> polled = station::PollSubDevice(link, gw, 1, 0, 0);
  ASSERT_TRUE(polled);
  EXPECT_EQ(polled->deviceId, 0x0001A9u);
  EXPECT_FALSE(station::PollSubDevice(link, gw, 1, 0, 3));
  EXPECT_FALSE(station::PollSubDevice(link, gw, 1, 5, 0));

  // A wrapped command 13 reaches the sub-device at its place and no other.
  std::vector<uint8_t> read13;
  hart::EncodeRequest(subs[1].identity.address, 13, {}, &read13, 0);
  station::WrappedLink right(link, gw, 0, 1), wrong(link, gw, 0, 2), none(link, gw, 3, 0);
  hartlink::Result r = right.Transact(read13);
  ASSERT_TRUE(r.ok()) << r.detail;
  std::string tag;
  ASSERT_TRUE(hart::Reader(r.frame.data).PackedAscii(8, &tag));
  EXPECT_EQ(hart::TrimPadding(tag), "FT-102");
  EXPECT_EQ(wrong.Transact(read13).failure, hartlink::Failure::NoReply);
  EXPECT_EQ(none.Transact(read13).failure, hartlink::Failure::Refused);

  // Routed by long address only when the I/O system says it routes.
  EXPECT_TRUE(link.Transact(read13).ok());
  auto wrapOnly = MakeIo(2, false);
  hartlink::InProcessLink plain(*wrapOnly);
  EXPECT_FALSE(station::ReadCapabilities(plain, gw)->routesLongFrames);
  EXPECT_EQ(plain.Transact(read13).failure, hartlink::Failure::NoReply);

  // A flowmeter is no I/O system.
  sim::Flowmeter meter;
  hartlink::InProcessLink direct(meter);
  EXPECT_FALSE(station::ReadCapabilities(direct, meter.UniqueAddress()));
}

TEST(IoSystem, DeviceUrisNameSubDevices) {
  struct Good {
    const char* uri;
    station::SubDevicePath::By by;
    std::string what;  // SubDevicePath::Describe()
    std::string base;
    station::Route route;
  };
  const Good good[] = {
      {"hart-ip://gw:5094/tag/FT-101", station::SubDevicePath::kTag, "tag FT-101",
       "hart-ip://gw:5094", station::Route::kAuto},
      {"hart-ip://gw/tag/FT%20101/?route=wrap", station::SubDevicePath::kTag, "tag FT 101",
       "hart-ip://gw", station::Route::kWrap},
      {"hart-ip://gw:5094/uid/0x11460001A2?transport=udp&route=long",
       station::SubDevicePath::kUniqueId, "unique id 11460001A2", "hart-ip://gw:5094",
       station::Route::kLong},
      {"hart-ip://gw:5094/card/0/channel/3/address/2", station::SubDevicePath::kPlace,
       "card 0, channel 3, polling address 2", "hart-ip://gw:5094", station::Route::kAuto},
      {"serial:/dev/ttyUSB0/card/1/channel/7?address=1", station::SubDevicePath::kPlace,
       "card 1, channel 7, polling address 0", "serial:/dev/ttyUSB0", station::Route::kAuto},
      {"sim-io:4/uid/11460001a3", station::SubDevicePath::kUniqueId, "unique id 11460001A3",
       "sim-io:4", station::Route::kAuto},
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.uri);
    const station::DeviceUri u = station::ParseDeviceUri(g.uri);
    ASSERT_TRUE(u.subDevice);
    EXPECT_EQ(u.subDevice->by, g.by);
    EXPECT_EQ(u.subDevice->Describe(), g.what);
    EXPECT_EQ(u.base, g.base);
    EXPECT_EQ(u.route, g.route);
  }
  const station::DeviceUri serial = station::ParseDeviceUri("serial:/dev/ttyUSB0/card/1/channel/7");
  EXPECT_EQ(serial.serial.port, "/dev/ttyUSB0");
  EXPECT_FALSE(station::ParseDeviceUri("hart-ip://gw:5094/").subDevice);
  EXPECT_EQ(station::ParseDeviceUri("sim-io:12?pace=on").simFlowmeters, 12);

  struct Bad {
    const char* uri;
    const char* names;  // the part the refusal names
  };
  const Bad bad[] = {
      {"hart-ip://gw/tag/", "tag/"},
      {"hart-ip://gw/tag/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", "1 to 32 printable"},
      {"hart-ip://gw/tag/FT%1", "1 to 32 printable"},
      {"hart-ip://gw/uid/0x1146", "10 hex digits"},
      {"hart-ip://gw/uid/0xG1460001A2", "10 hex digits"},
      {"hart-ip://gw/uid/0xC1460001A2", "above 0x3F"},
      {"hart-ip://gw/card/256/channel/0", "the card"},
      {"hart-ip://gw/card/0/channel/x", "the channel"},
      {"hart-ip://gw/card/0/channel/1/address/64", "polling address"},
      {"hart-ip://gw/card/0/chan/1", "is not tag/TAG"},
      {"hart-ip://gw/port/1", "is not tag/TAG"},
      {"hart-ip://gw?route=wrap", "route=wrap"},
      {"hart-ip://gw/tag/A?route=sideways", "route=sideways"},
      {"sim-io:0", "1..2000"},
      {"sim-io:x/tag/A", "1..2000"},
      {"sim?pace=on", "pace=on"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.uri);
    try {
      station::ParseDeviceUri(b.uri);
      ADD_FAILURE() << "taken";
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.kind(), errors::Kind::kBadInput);
      EXPECT_NE(e.message().find(b.uri), std::string::npos) << e.message();
      EXPECT_NE(e.message().find(b.names), std::string::npos) << e.message();
    }
  }
}

// The online commands work on a sub-device as on a device of its own, through command 77 (an
// I/O system that routes nothing) and by long address (one that routes), each checked on the
// wire by the trace.
TEST(IoSystem, OnlineCommandsOnASubDevice) {
  for (const bool routes : {false, true}) {
    SCOPED_TRACE(routes ? "routed by long address" : "wrapped in command 77");
    ServedIo served(3, routes);
    const std::string trace = TempPath("trace"), upload = TempPath("upload");
    ddhosttest::Ran r = RunDdhost({"write", "HMIDAMPING=4.5", "--device",
                                   served.Uri("/tag/ft-102"), "--trace", trace});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Param(served.io().device(1), "HMIDAMPING"), 4.5);
    EXPECT_EQ(Param(served.io().device(0), "HMIDAMPING"), 3);
    EXPECT_EQ(Param(served.io().device(2), "HMIDAMPING"), 3);
    const std::string wire = ddhosttest::ReadAll(trace);
    EXPECT_EQ(wire.find("(command 77") != std::string::npos, !routes) << wire;
    EXPECT_NE(wire.find(routes ? "(command 175" : "card 0, channel 1: command 175"),
              std::string::npos)
        << wire;
    std::remove(trace.c_str());

    r = RunDdhost({"show", "HMIDAMPING", "--json", "--device", served.Uri("/uid/0x11460001A2")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["value"]["value"], 4.5) << r.out;

    r = RunDdhost({"upload", "--quiet", "--out", upload, "--device",
                   served.Uri("/card/0/channel/1")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = ddhosttest::ReadAll(upload);
    EXPECT_NE(file.find("FT-102"), std::string::npos);
    std::remove(upload.c_str());

    r = RunDdhost({"menu", "--device", served.Uri("/card/0/channel/2"), "--depth", "1"});
    EXPECT_EQ(r.status, 0) << r.err;

    // A place nobody answers at, and a tag nobody has, are named.
    r = RunDdhost({"write", "HMIDAMPING=4", "--device", served.Uri("/card/0/channel/6")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no sub-device answers at card 0, channel 6"), std::string::npos)
        << r.err;
    r = RunDdhost({"upload", "--device", served.Uri("/tag/FT-999")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no sub-device with tag FT-999"), std::string::npos) << r.err;
  }
}

TEST(IoSystem, ScanListsEveryGatewayAndNamesTheAbsentOne) {
  ServedIo first(2), second(1, false);
  const std::string absent = "hart-ip://127.0.0.1:1?timeout=200";
  ddhosttest::Ran r = RunDdhost({"scan", first.Uri(), second.Uri(), absent, "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["format"], "ddhost-scan/1");
  ASSERT_EQ(j["gateways"].size(), 3u);

  const Json& g1 = j["gateways"][0];
  EXPECT_EQ(g1["gateway"], first.Uri());
  EXPECT_TRUE(g1["ok"].get<bool>());
  ASSERT_EQ(g1["devices"].size(), 4u);  // the I/O system, two flowmeters, PT-900
  EXPECT_EQ(g1["devices"][0]["role"], "io-system");
  EXPECT_FALSE(g1["devices"][0]["covered"].get<bool>());
  const Json& ft102 = g1["devices"][2];
  EXPECT_EQ(ft102["role"], "sub-device");
  EXPECT_EQ(ft102["tag"], "FT-102");
  EXPECT_EQ(ft102["path"], first.Uri("/uid/0x11460001A2"));
  EXPECT_EQ(ft102["manufacturer"], 17);
  EXPECT_EQ(ft102["deviceType"], 70);
  EXPECT_EQ(ft102["universalRevision"], 5);
  EXPECT_EQ(ft102["deviceRevision"], 1);
  EXPECT_EQ(ft102["card"], 0);
  EXPECT_EQ(ft102["channel"], 1);
  EXPECT_TRUE(ft102["covered"].get<bool>());
  const Json& foreign = g1["devices"][3];
  EXPECT_EQ(foreign["tag"], "PT-900");
  EXPECT_EQ(foreign["manufacturer"], sim::kForeignManufacturer);
  EXPECT_FALSE(foreign["covered"].get<bool>());

  EXPECT_EQ(j["gateways"][1]["devices"].size(), 3u);
  const Json& gone = j["gateways"][2];
  EXPECT_FALSE(gone["ok"].get<bool>());
  EXPECT_TRUE(gone["devices"].empty());
  EXPECT_NE(gone["error"].get<std::string>().find("127.0.0.1:1"), std::string::npos) << gone;

  // The path a scan gives reaches that device alone, through a gateway that only wraps too.
  r = RunDdhost({"identify", "--device", j["gateways"][1]["devices"][1]["path"]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("tag:                   FT-101"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("covered by this description: yes"), std::string::npos) << r.out;

  // CSV: a header, a row per device, a row for the absent gateway with its error.
  const std::string list = TempPath("list");
  std::ofstream(list) << "# plant\n" << second.Uri() << "\n\n" << absent << "\n";
  r = RunDdhost({"scan", "--from", list, "--csv"});
  std::remove(list.c_str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 3 + 1) << r.out;
  EXPECT_NE(r.out.find(",PT-900,38,11,5,1,"), std::string::npos) << r.out;

  // Every gateway answering: status 0. A malformed URI is refused before any is scanned.
  EXPECT_EQ(RunDdhost({"scan", "sim-io:1", "--quiet"}).status, 0);
  r = RunDdhost({"scan", first.Uri(), "hart-ip://gw/uid/12"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("hart-ip://gw/uid/12"), std::string::npos) << r.err;
}

TEST(IoSystem, IdentifySearchListsTheSubDevices) {
  const ddhosttest::Ran r = RunDdhost({"identify", "--search", "--device", "sim-io:2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("polling address 0 on simulated I/O system (in process) (I/O system)"),
            std::string::npos)
      << r.out;
  for (const char* tag : {"FT-101", "FT-102", "PT-900"})
    EXPECT_NE(r.out.find(std::string("tag:                   ") + tag), std::string::npos)
        << tag;
}

// The device of another type behind the I/O system: every online command refuses it, naming
// what it found, before it reads or writes anything.
TEST(IoSystem, ForeignDeviceRefusedByEveryOnlineCommand) {
  const std::string config = TempPath("config");
  ASSERT_EQ(RunDdhost({"upload", "--quiet", "--out", config, "--device", "sim-io:1/tag/FT-101"})
                .status,
            0);
  const std::string foreign = "sim-io:1/tag/PT-900";
  const std::vector<std::vector<std::string>> commands = {
      {"write", "HMIDAMPING=2"},
      {"upload", "--quiet"},
      {"download", config, "--quiet"},
      {"diff", config, "device", "--quiet"},
      {"menu"},
      {"show", "HMIDAMPING"},
      {"run", "__GDX__ResetCCFMethod"},
      {"serve", "--listen", "127.0.0.1:0"},
  };
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), {"--device", foreign});
    const ddhosttest::Ran r = RunDdhost(args);
    EXPECT_NE(r.status, 0);  // diff's status for every error is 2, the others' 1
    EXPECT_NE(r.err.find("is not this description's device: found manufacturer 38, device type "
                         "11"),
              std::string::npos)
        << r.err << r.out;
  }
  std::remove(config.c_str());
}

}  // namespace

namespace {

// A sub-device found once is polled again at its place: a device put there since is seen as
// the other device it is, whichever way the URI named the first one.
TEST(IoSystem, PollingAgainAsksWhoeverAnswersAtThePlace) {
  ServedIo served(3);
  sim::IoSystem& io = served.io();
  const sim::Placement place = io.placement(1);
  const double firstId = Param(io.device(1), "device_id");
  char uid[16];
  std::snprintf(uid, sizeof uid, "1146%06X", static_cast<unsigned>(firstId));
  const std::string uris[] = {
      served.Uri("/uid/" + std::string(uid)),
      served.Uri("/card/" + std::to_string(place.card) + "/channel/" +
                 std::to_string(place.channel) + "/address/" +
                 std::to_string(place.pollingAddress)),
  };
  for (const std::string& uri : uris) {
    SCOPED_TRACE(uri);
    station::Connection c(station::ParseDeviceUri(uri), nullptr, "", "");
    const station::Identity found = c.Poll();
    EXPECT_EQ(found.deviceId, static_cast<uint32_t>(firstId));
    EXPECT_EQ(c.Poll().deviceId, found.deviceId);  // the same device, asked again
    std::string why;
    const double otherId = firstId + 1000;
    ASSERT_TRUE(io.device(1).Set("device_id", gdx::Variant::FromLong(static_cast<long>(otherId)),
                                 &why))
        << why;
    const station::Identity now = c.Poll();
    EXPECT_EQ(now.deviceId, static_cast<uint32_t>(otherId));
    ASSERT_TRUE(now.subDevice);
    EXPECT_EQ(now.subDevice->channel, place.channel);
    ASSERT_TRUE(io.device(1).Set("device_id", gdx::Variant::FromLong(static_cast<long>(firstId)),
                                 &why));
  }
}

}  // namespace
