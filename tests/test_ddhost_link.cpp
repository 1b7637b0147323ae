// ddhost against devices on real links: connecting refuses a device this description does not
// cover, and --pcap captures read by tshark's HART-IP dissector.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "peer/hart_ip_server.h"
#include "peer/serial_peer.h"
#include "tests/link_fixture.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string TempPath(const char* tag) {
  return "/tmp/ddhost_link_" + std::string(tag) + "_" + std::to_string(::getpid());
}

// Runs a program with `args` (stdin from /dev/null), its output captured; killed after 60 s.
Outcome Spawn(const std::string& program, const std::vector<std::string>& args) {
  const std::string out = TempPath("out"), err = TempPath("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    ::alarm(60);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = linktest::ReadFile(out);
  r.err = linktest::ReadFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

// The simulated flowmeter's HART-IP server on 127.0.0.1 (any free port), in a thread.
class ServedDevice {
 public:
  explicit ServedDevice(const std::vector<std::pair<const char*, const char*>>& sets = {}) {
    linktest::LoadDefaultDevice(&meter_);
    for (const auto& [name, value] : sets) {
      std::string error;
      EXPECT_TRUE(meter_.Set(name, value, &error)) << error;
    }
    peer::HartIpServerOptions o;
    o.port = 0;
    server_ = std::make_unique<peer::HartIpServer>(device_, o);
    std::string error;
    EXPECT_TRUE(server_->Open(&error)) << error;
    thread_ = std::thread([this] { server_->Serve(stop_); });
  }
  ~ServedDevice() {
    stop_ = true;
    thread_.join();
  }
  std::string Uri(const char* query = "") const {
    return "hart-ip://127.0.0.1:" + std::to_string(server_->port()) + query;
  }
  uint16_t port() const { return server_->port(); }
  peer::SharedDevice& device() { return device_; }

 private:
  device::Flowmeter meter_;
  peer::SharedDevice device_{meter_};
  std::unique_ptr<peer::HartIpServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const std::vector<std::string> kTrim = {
    "run", "TrimmCurrOutp1", "--set", "CURROUTPADJSEL=1", "--answer",
    "ok",  "--answer",       "ok",    "--answer",         "4.02"};

std::vector<std::string> With(std::vector<std::string> args,
                              std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
  return args;
}

TEST(DdhostLink, ConnectingRefusesADeviceTheDescriptionDoesNotCover) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> sets;
    const char* found;  // in the error line
  };
  const Case cases[] = {
      {"another manufacturer",
       {{"manufacturer_id", "38"}},
       "found manufacturer 38, device type 70"},
      {"another device type", {{"device_type", "71"}}, "device type 71"},
      {"another device revision", {{"transmitter_revision", "2"}}, "device revision 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServedDevice served(c.sets);
    const Outcome r = Spawn(GDX_DDHOST, With(kTrim, {"--device", served.Uri()}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.found), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not this description's device"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // identify names any device and says the description does not cover it.
    const Outcome id = Spawn(GDX_DDHOST, {"identify", "--device", served.Uri()});
    EXPECT_EQ(id.status, 0) << id.err;
    EXPECT_NE(id.out.find("covered by this description: no"), std::string::npos) << id.out;
  }
}

TEST(DdhostLink, DeviceUrisAreCheckedBeforeConnecting) {
  for (const char* uri : {"modem", "serial:", "hart-ip://", "hart-ip://127.0.0.1:99999",
                          "hart-ip://127.0.0.1?transport=sctp", "serial:/dev/null?retries=x"}) {
    const Outcome r = Spawn(GDX_DDHOST, {"identify", "--device", uri});
    EXPECT_EQ(r.status, 2) << uri << ": " << r.err;
    EXPECT_NE(r.err.find(uri), std::string::npos) << r.err;
  }
  const Outcome r = Spawn(GDX_DDHOST, {"identify", "--device", "serial:/dev/nonexistent-modem"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/dev/nonexistent-modem"), std::string::npos) << r.err;
}

TEST(DdhostLink, RunsOverHartIpAndTheCaptureDecodesInTshark) {
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
  for (const char* transport : {"tcp", "udp"}) {
    SCOPED_TRACE(transport);
    ServedDevice served;
    const std::string pcap = TempPath("pcap");
    const std::string query = std::string("?transport=") + transport;
    const Outcome run =
        Spawn(GDX_DDHOST, With(kTrim, {"--device", served.Uri(query.c_str()), "--pcap", pcap}));
    ASSERT_EQ(run.status, 0) << run.err;
    double written = 0;
    ASSERT_TRUE(served.device()
                    .With([](device::Flowmeter& m) { return *m.Get("CURROUTPADJVAL"); })
                    .ToDouble(&written));
    EXPECT_FLOAT_EQ(written, 4.02f);

    const Outcome t = Spawn(
        "tshark", {"-r", pcap, "-d",
                   std::string(transport) + ".port==" + std::to_string(served.port()) + ",hart_ip",
                   "-T", "fields", "-e", "hart_ip.message_id", "-e", "hart_ip.pt.command", "-e",
                   "hart_ip.pt.response_code", "-e", "_ws.malformed"});
    std::remove(pcap.c_str());
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out.find("Malformed"), std::string::npos) << t.out;
    // Session initiate, the trim's commands with their response codes, session close.
    EXPECT_NE(t.out.find("0\t\t\t"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("3\t174\t0"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("3\t175\t0"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("1\t\t\t"), std::string::npos) << t.out;
  }
}

TEST(DdhostLink, SerialFramesAreCapturedAsHartIpPdus) {
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
  device::Flowmeter meter;
  linktest::LoadDefaultDevice(&meter);
  peer::SharedDevice device(meter);
  peer::SerialPeerOptions fast;
  fast.byteTime = std::chrono::microseconds(500);
  peer::SerialPeer serial(device, fast);
  std::string error;
  ASSERT_TRUE(serial.Open(&error)) << error;
  std::atomic<bool> stop{false};
  std::thread served([&] { serial.Serve(stop); });
  const std::string pcap = TempPath("serialpcap"), trace = TempPath("trace");
  const Outcome id = Spawn(GDX_DDHOST, {"identify", "--device", "serial:" + serial.path(), "--pcap",
                                        pcap, "--trace", trace});
  stop = true;
  served.join();
  ASSERT_EQ(id.status, 0) << id.err;
  EXPECT_NE(id.out.find("tag:                   FT-101"), std::string::npos) << id.out;
  const std::string traced = linktest::ReadFile(trace);
  EXPECT_NE(traced.find("host -> device  5 preambles  02 80 00 00 82  (command 0)"),
            std::string::npos)
      << traced;
  EXPECT_NE(traced.find("(command 13, response code 0, device status 0x00)"), std::string::npos)
      << traced;
  const Outcome t = Spawn("tshark", {"-r", pcap, "-T", "fields", "-e", "hart_ip.pt.command", "-e",
                                     "hart_ip.pt.response_code", "-e", "_ws.malformed"});
  std::remove(pcap.c_str());
  std::remove(trace.c_str());
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out.find("Malformed"), std::string::npos) << t.out;
  for (const char* line : {"0\t\t", "0\t0\t", "13\t0\t", "12\t0\t", "16\t0\t"})
    EXPECT_NE(t.out.find(line), std::string::npos) << line << " in " << t.out;
}

}  // namespace
