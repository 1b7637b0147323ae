// ddhost against devices on real links: connecting refuses a device this description does not
// cover, --pcap captures read by tshark's HART-IP dissector, and the online commands (upload,
// download, write, diff, menu and show) over HART-IP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "sim/hart_ip_server.h"
#include "sim/serial_peer.h"
#include "tests/ddhost_run.h"
#include "tests/link_fixture.h"

namespace {

using Outcome = ddhosttest::Ran;

// Builds a per-process path such as /tmp/ddhost_link_pcap_<pid>, so concurrent runs of the test
// binary do not share files. Nothing is created here.
std::string TempPath(const char* tag) {
  return "/tmp/ddhost_link_" + std::string(tag) + "_" + std::to_string(::getpid());
}

using ddhosttest::Spawn;

// The simulated flowmeter's HART-IP server on 127.0.0.1 (any free port), in a thread.
class ServedDevice {
 public:
  // The default device is loaded into meter_ and the given settings are applied as name and value
  // text. Only then is the server opened and served, so the first request already sees them. Port
  // 0 lets the system pick a free port, which port() reads back.
  explicit ServedDevice(const std::vector<std::pair<const char*, const char*>>& sets = {}) {
    linktest::LoadDefaultDevice(&meter_);
    for (const auto& [name, value] : sets) {
      std::string error;
      // A setting the simulator rejects fails the test, but the device is still served.
      EXPECT_TRUE(meter_.Set(name, value, &error)) << error;
    }
    sim::HartIpServerOptions o;
    o.port = 0;
    server_ = std::make_unique<sim::HartIpServer>(device_, o);
    std::string error;
    EXPECT_TRUE(server_->Open(&error)) << error;
    // Serve runs on the thread until stop_ becomes true. It uses server_ and device_, which
    // outlive the thread.
    thread_ = std::thread([this] { server_->Serve(stop_); });
  }
  // stop_ is set and the thread joined in the destructor body, before any member is destroyed, so
  // serving never outlasts the device or the server.
  ~ServedDevice() {
    stop_ = true;
    thread_.join();
  }
  std::string Uri(const char* query = "") const {
    return "hart-ip://127.0.0.1:" + std::to_string(server_->port()) + query;
  }
  uint16_t port() const { return server_->port(); }
  sim::SharedDevice& device() { return device_; }

 private:
  sim::Flowmeter meter_;
  // device_ is built from meter_, so meter_ must stay declared first, because members are
  // initialised in declaration order.
  sim::SharedDevice device_{meter_};
  std::unique_ptr<sim::HartIpServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs the trim method with its selection preset and three answers given in order. The last
// answer, 4.02, is the value the device must hold afterwards as CURROUTPADJVAL.
const std::vector<std::string> kTrim = {
    "run", "TrimmCurrOutp1", "--set", "CURROUTPADJSEL=1", "--answer",
    "ok",  "--answer",       "ok",    "--answer",         "4.02"};

// Takes args by value, so the caller's vector, such as kTrim, is left unchanged.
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
  // Each case changes one identity field of the default device.
  const Case cases[] = {
      {"another manufacturer",
       {{"manufacturer_id", "38"}},
       "found manufacturer 38, device type 70"},
      {"another device type", {{"device_type", "71"}}, "device type 71"},
      {"another device revision", {{"transmitter_revision", "2"}}, "device revision 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh served device per case, so one case's identity never carries into the next.
    ServedDevice served(c.sets);
    const Outcome r = Spawn(GDX_DDHOST, With(kTrim, {"--device", served.Uri()}));
    // A device refused after connecting exits 1, unlike input errors, which exit 2.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.found), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not this description's device"), std::string::npos) << r.err;
    // The refusal is a single line on standard error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // identify names any device and says the description does not cover it.
    const Outcome id = Spawn(GDX_DDHOST, {"identify", "--device", served.Uri()});
    EXPECT_EQ(id.status, 0) << id.err;
    EXPECT_NE(id.out.find("covered by this description: no"), std::string::npos) << id.out;
  }
}

double Param(ServedDevice& served, const char* name) {
  double v = -999;
  served.device().With([&](sim::Flowmeter& m) { return m.Get(name)->ToDouble(&v); });
  return v;
}

TEST(DdhostLink, OnlineCommandsRefuseADeviceTheDescriptionDoesNotCover) {
  // A file uploaded without --device, to be offered later to the uncovered device.
  const std::string file = TempPath("covered.json");
  ASSERT_EQ(Spawn(GDX_DDHOST, {"upload", "--quiet", "--out", file}).status, 0);
  ServedDevice served({{"device_type", "71"}, {"tag", "FT-71"}});
  // Recorded so that the end of the test can show the refused write changed nothing.
  const double damping = Param(served, "HMIDAMPING");
  // diff exits 2 on this refusal, where the other commands exit 1.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"upload", "--quiet"}, 1},           {{"write", "HMIDAMPING=3"}, 1},
      {{"download", file, "--quiet"}, 1},   {{"diff", file, "device", "--quiet"}, 2},
      {{"menu", "CurrOutp1Group_Menu"}, 1}, {{"show", "HMIDAMPING"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome r = Spawn(GDX_DDHOST, With(c.args, {"--device", served.Uri()}));
    EXPECT_EQ(r.status, c.status) << r.err;
    // Only the device type was changed, so the manufacturer reported is the default device's 17.
    EXPECT_NE(r.err.find("not this description's device: found manufacturer 17, device type 71"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Nothing is printed on standard output before the refusal.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(Param(served, "HMIDAMPING"), damping);
  // The simulated device's settings are refused for any other device, before connecting.
  const Outcome r = Spawn(
      GDX_DDHOST, {"upload", "--device", "hart-ip://127.0.0.1:1", "--device-set", "tag=FT-9"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "ddhost: --device-set and --response apply to the simulated device only "
            "(--device sim)\n");
  // Two files are compared without a device.
  EXPECT_EQ(Spawn(GDX_DDHOST, {"diff", file, file, "--device", "hart-ip://127.0.0.1:1"}).status, 0);
  std::remove(file.c_str());
}

TEST(DdhostLink, UploadDownloadWriteAndDiffOverHartIp) {
  // The source differs from the default in tag, flow unit, time constant and the private code.
  ServedDevice source({{"tag", "FT-202"},
                       {"SYSUNITVOLFLOW", "17"},
                       {"CURROUTPTIMECONST", "Single:7"},
                       {"HMIPRIVATECODE", "Single:8642"}});
  ServedDevice target;
  const std::string a = TempPath("a.json"), b = TempPath("b.json");
  std::string said;  // every output, searched for the private code at the end
  // Runs ddhost against the given device and keeps everything it printed in said.
  const auto ddhost = [&](const std::vector<std::string>& args, ServedDevice& served) {
    const Outcome r = Spawn(GDX_DDHOST, With(args, {"--device", served.Uri()}));
    said += r.out + r.err;
    return r;
  };
  Outcome r = ddhost({"upload", "--quiet", "--out", a}, source);
  ASSERT_EQ(r.status, 0) << r.err;
  // Status 1 means differences were found. Each line shows the label, the name, the file's value
  // and the device's value.
  r = ddhost({"diff", a, "device", "--quiet"}, target);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("UNIT VOLUME FLOW (SYSUNITVOLFLOW): 17 (l/m) \u2192 10 (m³/h)"),
            std::string::npos)
      << r.out;

  // Downloading the file makes the target's settings match the source.
  r = ddhost({"download", a, "--quiet"}, target);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Param(target, "SYSUNITVOLFLOW"), 17);
  EXPECT_EQ(Param(target, "CURROUTPTIMECONST"), 7);
  r = ddhost({"upload", "--quiet", "--out", b}, target);
  ASSERT_EQ(r.status, 0) << r.err;
  // With exceptions off, unparsable text yields a discarded value. That value is not an object, so
  // the ASSERT catches it.
  const nlohmann::json ja = nlohmann::json::parse(linktest::ReadFile(a), nullptr, false);
  const nlohmann::json jb = nlohmann::json::parse(linktest::ReadFile(b), nullptr, false);
  ASSERT_TRUE(ja.is_object() && jb.is_object());
  // Only device and values are compared; other keys of the two files may differ.
  EXPECT_EQ(ja["device"], jb["device"]);
  EXPECT_EQ(ja["values"], jb["values"]);
  // After the download, diff finds nothing and exits 0.
  EXPECT_EQ(ddhost({"diff", a, "device", "--quiet"}, target).status, 0);

  // write reports the old and the new value with their unit.
  r = ddhost({"write", "CURROUTPTIMECONST=3"}, target);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("TIME CONSTANT (CURROUTPTIMECONST): 7 s \u2192 3 s"), std::string::npos)
      << r.out;
  EXPECT_EQ(Param(target, "CURROUTPTIMECONST"), 3);
  // The device differs from the file again, and diff lists the line indented by two spaces.
  r = ddhost({"diff", a, "device", "--quiet"}, target);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("  TIME CONSTANT (CURROUTPTIMECONST): 7 s \u2192 3 s"), std::string::npos)
      << r.out;

  // The private code must appear in no output and in neither file.
  said += linktest::ReadFile(a) + linktest::ReadFile(b);
  EXPECT_EQ(said.find("8642"), std::string::npos);
  // A fresh default device gives the code the target started with. Equality shows that download
  // never wrote it.
  sim::Flowmeter fresh;
  linktest::LoadDefaultDevice(&fresh);
  double code = 0;
  ASSERT_TRUE(fresh.Get("HMIPRIVATECODE")->ToDouble(&code));
  EXPECT_EQ(Param(target, "HMIPRIVATECODE"), code);  // never downloaded
  std::remove(a.c_str());
  std::remove(b.c_str());
}

TEST(DdhostLink, MenuAndShowReadWhatTheyShowFromTheDevice) {
  ServedDevice served({{"SYSUNITVOLFLOW", "17"}, {"CURROUTPTIMECONST", "Single:7"}});
  // The forced response is set on the device before ddhost runs. The lambda returns 0 because With
  // needs a result.
  served.device().With([](sim::Flowmeter& m) {
    m.ForceResponse(16, 6);
    return 0;
  });
  const std::string trace = TempPath("menutrace");
  // Offline output shows the description's defaults, 1 s and m³/h. Online output shows what was
  // read from the device set to 7 s and l/m, and marks a value it did not read from the device.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> offline, online;  // lines in the output
  } cases[] = {
      {{"show", "CURROUTPASSIGNEDVAL20MA"}, {"100 m³/h"}, {"100 l/m"}},
      {{"show", "final_assembly_number"}, {"Value"}, {"Value      (not read from the device)"}},
      {{"menu", "CurrOutp1Group_Menu"}, {"= 1 s", "m³/h"}, {"= 7 s", "l/m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    // Without --device, nothing is read from a device.
    const Outcome off = Spawn(GDX_DDHOST, c.args);
    ASSERT_EQ(off.status, 0) << off.err;
    // The trace file records the frames exchanged in the online run.
    const Outcome on =
        Spawn(GDX_DDHOST, With(c.args, {"--device", served.Uri(), "--trace", trace}));
    ASSERT_EQ(on.status, 0) << on.err;
    for (const std::string& line : c.offline)
      EXPECT_NE(off.out.find(line), std::string::npos) << off.out;
    for (const std::string& line : c.online)
      EXPECT_NE(on.out.find(line), std::string::npos) << on.out;
    // Only what is shown is read: never the whole device.
    const std::string traced = linktest::ReadFile(trace);
    // Command 16 is sent only in the final_assembly_number case, so each command reads just what
    // it shows.
    EXPECT_EQ(traced.find("(command 16") != std::string::npos,
              c.args.back() == "final_assembly_number")
        << traced;
  }
  std::remove(trace.c_str());
}

TEST(DdhostLink, DeviceUrisAreCheckedBeforeConnecting) {
  // Each URI is malformed in its own way: unknown scheme, empty serial path, no host, a port above
  // 65535, an unknown transport and a non-numeric retry count. All must be refused with status 2,
  // naming the URI.
  for (const char* uri : {"modem", "serial:", "hart-ip://", "hart-ip://127.0.0.1:99999",
                          "hart-ip://127.0.0.1?transport=sctp", "serial:/dev/null?retries=x"}) {
    const Outcome r = Spawn(GDX_DDHOST, {"identify", "--device", uri});
    EXPECT_EQ(r.status, 2) << uri << ": " << r.err;
    EXPECT_NE(r.err.find(uri), std::string::npos) << r.err;
  }
  // A well-formed URI whose device cannot be opened is a connection failure: status 1, naming the
  // path.
  const Outcome r = Spawn(GDX_DDHOST, {"identify", "--device", "serial:/dev/nonexistent-modem"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("/dev/nonexistent-modem"), std::string::npos) << r.err;
}

TEST(DdhostLink, RunsOverHartIpAndTheCaptureDecodesInTshark) {
  // Skipped where tshark is not installed.
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
  for (const char* transport : {"tcp", "udp"}) {
    SCOPED_TRACE(transport);
    ServedDevice served;
    const std::string pcap = TempPath("pcap");
    const std::string query = std::string("?transport=") + transport;
    // The same trim runs over each transport, captured to pcap.
    const Outcome run =
        Spawn(GDX_DDHOST, With(kTrim, {"--device", served.Uri(query.c_str()), "--pcap", pcap}));
    ASSERT_EQ(run.status, 0) << run.err;
    double written = 0;
    // The trim's last answer must have reached the device. It is compared as a float by
    // EXPECT_FLOAT_EQ.
    ASSERT_TRUE(served.device()
                    .With([](sim::Flowmeter& m) { return *m.Get("CURROUTPADJVAL"); })
                    .ToDouble(&written));
    EXPECT_FLOAT_EQ(written, 4.02f);

    // -d maps the randomly chosen port to the HART-IP dissector. Each output line holds the
    // message id, command, response code and malformed marker, tab-separated.
    const Outcome t = Spawn(
        "tshark", {"-r", pcap, "-d",
                   std::string(transport) + ".port==" + std::to_string(served.port()) + ",hart_ip",
                   "-T", "fields", "-e", "hart_ip.message_id", "-e", "hart_ip.pt.command", "-e",
                   "hart_ip.pt.response_code", "-e", "_ws.malformed"});
    // Removed before the ASSERT below, which would otherwise return early and leave the file
    // behind.
    std::remove(pcap.c_str());
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.out.find("Malformed"), std::string::npos) << t.out;
    // Session initiate, the trim's commands with their response codes, session close.
    EXPECT_NE(t.out.find("0\t\t\t"), std::string::npos) << t.out;
    // Lines with message id 3 carry the trim's commands 174 and 175, each with response code 0.
    EXPECT_NE(t.out.find("3\t174\t0"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("3\t175\t0"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("1\t\t\t"), std::string::npos) << t.out;
  }
}

TEST(DdhostLink, SerialFramesAreCapturedAsHartIpPdus) {
  if (std::system("command -v tshark > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";
  sim::Flowmeter meter;
  linktest::LoadDefaultDevice(&meter);
  sim::SharedDevice device(meter);
  // A short byte time keeps the serial exchange fast.
  sim::SerialPeerOptions fast;
  fast.byteTime = std::chrono::microseconds(500);
  sim::SerialPeer serial(device, fast);
  std::string error;
  ASSERT_TRUE(serial.Open(&error)) << error;
  std::atomic<bool> stop{false};
  // The peer serves on its own thread until stop is set.
  std::thread served([&] { serial.Serve(stop); });
  const std::string pcap = TempPath("serialpcap"), trace = TempPath("trace");
  const Outcome id = Spawn(GDX_DDHOST, {"identify", "--device", "serial:" + serial.path(), "--pcap",
                                        pcap, "--trace", trace});
  // Stopped only after ddhost has exited, so the peer answers the whole exchange.
  stop = true;
  served.join();
  ASSERT_EQ(id.status, 0) << id.err;
  EXPECT_NE(id.out.find("tag:                   FT-101"), std::string::npos) << id.out;
  const std::string traced = linktest::ReadFile(trace);
  // The trace shows each frame's preamble count and bytes, followed by the decoded command.
  EXPECT_NE(traced.find("host -> device  5 preambles  02 80 00 00 82  (command 0)"),
            std::string::npos)
      << traced;
  EXPECT_NE(traced.find("(command 13, response code 0, device status 0x00)"), std::string::npos)
      << traced;
  // Each output line holds the command, response code and malformed marker.
  const Outcome t = Spawn("tshark", {"-r", pcap, "-T", "fields", "-e", "hart_ip.pt.command", "-e",
                                     "hart_ip.pt.response_code", "-e", "_ws.malformed"});
  std::remove(pcap.c_str());
  std::remove(trace.c_str());
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out.find("Malformed"), std::string::npos) << t.out;
  // A command 0 line without a response code, then lines with response code 0 for commands 0, 13,
  // 12 and 16.
  for (const char* line : {"0\t\t", "0\t0\t", "13\t0\t", "12\t0\t", "16\t0\t"})
    EXPECT_NE(t.out.find(line), std::string::npos) << line << " in " << t.out;
}

}  // namespace

namespace {

// `ddhost serve ARGS --listen 127.0.0.1:0`: its exit status when it ends by itself within 20 s
// (a refusal), or 0 once it has printed its address (it is then ended with SIGTERM); the first
// line of its standard output or error in `said`.
int Serve(const std::vector<std::string>& args, std::string* said) {
  // One pipe receives both standard output and error, so the first line may come from either.
  int out[2];
  if (::pipe(out) != 0) return -1;
  const pid_t pid = ::fork();
  // In the child, both outputs go to the pipe and ddhost replaces the process. 127 is the exit
  // status if execv fails.
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    // ddhost serve listens on port 0, and the caller's options follow.
    std::vector<std::string> all = {GDX_DDHOST, "serve", "--listen", "127.0.0.1:0"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // execv needs non-const char pointers; std::string::data() gives them since C++17, and all
    // outlives the call.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  said->clear();
  // Until the first line, the end of the output (the server ended) or 20 s.
  bool closed = false;
  // Reads do not block. Data is appended, 0 means the output was closed, and -1 (no data yet)
  // sleeps 25 ms. 800 idle sleeps make about 20 s.
  for (int i = 0; i < 800 && !closed && said->find('\n') == std::string::npos; ++i) {
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n > 0)
      said->append(buf, static_cast<size_t>(n));
    else if (n == 0)
      closed = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ::close(out[0]);
  // The server counts as serving only if its output is still open and holds the listening address.
  const bool served = !closed && said->find("http://127.0.0.1:") != std::string::npos;
  // A process still running, whether it printed its address or stayed silent, is sent SIGTERM.
  if (!closed) ::kill(pid, SIGTERM);
  int status = 0;
  pid_t done = 0;
  // Polls the exit up to 400 times at 25 ms, about 10 s. A process still alive after that is
  // killed and reported as -1.
  for (int i = 0; i < 400 && (done = ::waitpid(pid, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  // Once it has served, how it ended after SIGTERM does not matter.
  if (served) return 0;
  // A refusal returns its own exit code; a process ended by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// --device-set names a device parameter as --set names a host value: by the variable's name or
// its label; the value set is the one the device then reports.
TEST(DdhostLink, DeviceSetNamesAParameterByNameOrLabel) {
  // Labels match regardless of letter case. A wrong label is quoted in the error, and a value that
  // is not a number names the variable the label resolved to.
  struct Case {
    const char* set;
    int status;
    const char* shown;  // in standard output, or the error line
  } cases[] = {
      {"HMIDAMPING=4.5", 0, "4.5 s"},
      {"display damping=6.5", 0, "6.5 s"},
      {"DISPLAY DAMPING=7", 0, "7 s"},
      {"no such label=1", 2, "'no such label'"},
      {"display damping=fast", 2, "--device-set HMIDAMPING: not a number"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.set);
    // show then prints the damping as the simulated device reports it.
    const Outcome r =
        Spawn(GDX_DDHOST, {"show", "HMIDAMPING", "--device", "sim", "--device-set", k.set});
    EXPECT_EQ(r.status, k.status) << r.err;
    // Success cases are checked in standard output, refusals in standard error.
    EXPECT_NE((k.status == 0 ? r.out : r.err).find(k.shown), std::string::npos) << r.out << r.err;
  }
}

// Every command that talks to a device takes the device URI and the simulated device's
// settings the same way: a simulated URI with options takes --device-set and --response, and
// any other device refuses them before connecting, with the same line everywhere.
TEST(DdhostLink, EveryCommandTakesTheDeviceOptionsTheSameWay) {
  const std::string file = TempPath("options.json");
  // The simulated URI carries an option, and the setting moves the damping away from the value in
  // the uploaded file.
  const std::vector<std::string> simulated = {"--device", "sim?address=search", "--device-set",
                                              "HMIDAMPING=1.5"};
  // The file to download and diff against, uploaded without the setting.
  const Outcome up = Spawn(GDX_DDHOST, {"upload", "--quiet", "--out", file});
  ASSERT_EQ(up.status, 0) << up.err;
  // Each command is spelled with its own arguments; the device options are appended after them.
  const std::vector<std::vector<std::string>> commands = {
      {"identify"},
      {"show", "HMIDAMPING"},
      {"menu", "CurrOutp1Group_Menu", "--depth", "1"},
      {"write", "CURROUTPTIMECONST=2"},
      {"upload", "--quiet"},
      {"download", file, "--quiet", "--dry-run"},
      {"diff", file, "device", "--quiet"},
      {"run", "__GDX__ResetCCFMethod", "--json"},
      {"serve"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    // serve does not exit by itself when it works, so it goes through Serve. Serve adds "serve"
    // and --listen itself, which is why the first word is dropped, and puts the first line in
    // r.err.
    const bool serve = command.front() == "serve";
    const auto ddhost = [&](const std::vector<std::string>& options) {
      std::vector<std::string> args = command;
      args.insert(args.end(), options.begin(), options.end());
      if (!serve) return Spawn(GDX_DDHOST, args);
      Outcome r;
      r.status = Serve(std::vector<std::string>(args.begin() + 1, args.end()), &r.err);
      return r;
    };
    Outcome r = ddhost(simulated);
    // diff finds the damping the setting changed: status 1 with the difference listed.
    const int wanted = command.front() == "diff" ? 1 : 0;
    EXPECT_EQ(r.status, wanted) << r.err;
    // show and diff must print the damping that the setting gave.
    if (command.front() == "show" || command.front() == "diff") {
      EXPECT_NE(r.out.find("1.5"), std::string::npos) << r.out;
    }
    // Each simulated-device option, given with a real device URI, must be refused with the same
    // single line. For serve, that line is the first output Serve captures.
    for (const std::vector<std::string>& setting :
         {std::vector<std::string>{"--device-set", "HMIDAMPING=1"},
          std::vector<std::string>{"--response", "175=8"}}) {
      // Port 1 has no server, so an attempt to connect would end in a different error.
      std::vector<std::string> options = {"--device", "hart-ip://127.0.0.1:1"};
      options.insert(options.end(), setting.begin(), setting.end());
      r = ddhost(options);
      EXPECT_EQ(r.status, 2) << setting.front() << ": " << r.err;
      EXPECT_EQ(r.err,
                "ddhost: --device-set and --response apply to the simulated device only "
                "(--device sim)\n");
    }
  }
  std::remove(file.c_str());
}
