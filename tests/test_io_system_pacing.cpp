// The paced loops of the simulated I/O system: when each reply is due (a frame waits for the
// frames before it on its own loop only), the blocking form for callers in this process, the
// HART-IP server carrying two loops at once while their replies wait, and a server stopped with
// replies still waiting. Also `ddhost simulate --per-loop`'s refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "hart/frame.h"
#include "hart/wire_time.h"
#include "hartlink/hart_ip.h"
#include "online/host_values.h"
#include "sim/hart_ip_server.h"
#include "sim/io_system.h"
#include "tests/ddhost_run.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Four flowmeters two a loop: FT-101 and FT-102 on card 0 channel 0, FT-103 and FT-104 on
// channel 1, PT-900 on channel 2.
std::unique_ptr<sim::IoSystem> MakePaced(sim::IoSystemOptions o) {
  o.pace = true;
  o.devicesPerLoop = 2;
  std::string error;
  auto io = sim::BuildIoSystem(4, online::DefaultDevice(), o, &error);
  EXPECT_NE(io, nullptr) << error;
  return io;
}

Bytes Request(const hart::Address& to, uint8_t command, int preambles = hart::kDefaultPreambles,
              const Bytes& data = {}) {
  Bytes frame;
  hart::EncodeRequest(to, command, data, &frame, preambles);
  return frame;
}

// The loop time of a request and its reply as the host counts it (frames from their
// delimiters, hart::ExchangeTime).
Clock::duration Wire(const Bytes& request, const Bytes& reply) {
  return hart::ExchangeTime(hart::PduOf(request).size(), hart::PduOf(reply).size());
}

// An I/O system's HART-IP server on a free port of 127.0.0.1, served on a thread of its own
// until Stop (or the end of the test).
class Served {
 public:
  explicit Served(sim::IoSystem& io) : server_(io, Options()) {}
  ~Served() { Stop(0s); }
  // Opens the server and starts serving.
  bool Start(std::string* error) {
    if (!server_.Open(error)) return false;
    thread_ = std::thread([this] {
      server_.Serve(stop_);
      served_.set_value();
    });
    return true;
  }
  // Stops serving; whether serving ended within `bound`.
  bool Stop(Clock::duration bound) {
    if (!thread_.joinable()) return true;
    stop_ = true;
    const bool ended = served_.get_future().wait_for(bound) == std::future_status::ready;
    thread_.join();
    return ended;
  }
  sim::HartIpServer& server() { return server_; }
  // A client's options for this server.
  hartlink::HartIpOptions Client(bool udp, Clock::duration timeout) const {
    hartlink::HartIpOptions o;
    o.port = server_.port();
    o.udp = udp;
    o.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    return o;
  }

 private:
  static sim::HartIpServerOptions Options() {
    sim::HartIpServerOptions o;
    o.port = 0;
    return o;
  }
  sim::HartIpServer server_;
  std::atomic<bool> stop_{false};
  std::promise<void> served_;
  std::thread thread_;
};

// Due times on the logic alone, with the clock held still and moved by hand.
TEST(IoSystemPacing, AFrameWaitsForItsOwnLoopOnly) {
  Clock::time_point now = Clock::time_point() + 1h;
  sim::IoSystemOptions o;
  o.clock = [&now] { return now; };
  auto io = MakePaced(o);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(io->placement(i).channel, i / 2) << i;
    EXPECT_EQ(io->placement(i).pollingAddress, i % 2) << i;
  }
  const auto send = [&](size_t device) {
    const Bytes request = Request(io->device(device).UniqueAddress(), 13);
    sim::IoSystem::Timed t = io->TransactTimed(request);
    EXPECT_FALSE(t.reply.empty()) << device;
    return std::pair(t.due, Wire(request, t.reply));
  };

  const auto [first, firstWire] = send(0);
  EXPECT_EQ(first, now + firstWire);
  const auto [second, secondWire] = send(1);  // the same loop: after the first
  EXPECT_EQ(second, first + secondWire);
  const auto [other, otherWire] = send(2);  // another loop: free, so at once
  EXPECT_EQ(other, now + otherWire);
  EXPECT_EQ(io->mostLoopsBusy(), 2);

  // The I/O system's own commands take no loop time.
  EXPECT_LE(io->TransactTimed(Request(hart::Address::Short(0), 0)).due, now);

  // Command 77 waits for its loop like a routed frame; the loop time is the wrapped frame's.
  const Bytes inner = Request(io->device(3).UniqueAddress(), 13, 0);
  Bytes wrapped = {0, 1, 5};
  wrapped.insert(wrapped.end(), inner.begin(), inner.end() - 1);  // without its check byte
  sim::IoSystem::Timed t = io->TransactTimed(Request(io->UniqueAddress(), 77, 5, wrapped));
  hart::Frame outer;
  ASSERT_EQ(hart::DecodeReply(t.reply, &outer), hart::FrameError::None);
  ASSERT_EQ(outer.responseCode, 0);
  EXPECT_GT(t.due, other);
  EXPECT_LT(t.due, other + Wire(wrapped, t.reply) + Wire(Bytes(20, 0), {}));

  // Once the clock has passed every frame, a loop starts at once again.
  now = second + 1s;
  EXPECT_EQ(send(1).first, now + secondWire);
  EXPECT_EQ(io->mostLoopsBusy(), 2);
}

TEST(IoSystemPacing, UnpacedRepliesAreDueAtOnce) {
  std::string error;
  auto io = sim::BuildIoSystem(2, online::DefaultDevice(), {}, &error);
  ASSERT_NE(io, nullptr) << error;
  for (size_t i = 0; i < 2; ++i) {
    const sim::IoSystem::Timed t = io->TransactTimed(Request(io->device(i).UniqueAddress(), 13));
    EXPECT_FALSE(t.reply.empty());
    EXPECT_EQ(t.due, Clock::time_point());
  }
  EXPECT_EQ(io->mostLoopsBusy(), 0);
}

// A caller in this process (the in-process link of a sim-io URI) still waits for the loop:
// two frames on one loop take their loop times one after the other.
TEST(IoSystemPacing, TheBlockingFormReturnsWhenTheReplyIsDue) {
  sim::IoSystemOptions o;
  o.bitsPerSecond = 12000;  // a tenth of the wire time
  auto io = MakePaced(o);
  const Bytes first = Request(io->device(0).UniqueAddress(), 13);
  const Bytes second = Request(io->device(1).UniqueAddress(), 13);
  const Clock::time_point start = Clock::now();
  const Bytes firstReply = io->Transact(first);
  const Bytes secondReply = io->Transact(second);
  EXPECT_GE(Clock::now() - start, (Wire(first, firstReply) + Wire(second, secondReply)) / 10);
}

// Two clients on two loops of one paced I/O system served over HART-IP: the second frame goes on
// its loop while the first's reply still waits for its wire time, over TCP and over UDP.
TEST(IoSystemPacing, TheServerCarriesTwoLoopsAtOnce) {
  for (const bool udp : {false, true}) {
    SCOPED_TRACE(udp ? "udp" : "tcp");
    sim::IoSystemOptions o;
    o.bitsPerSecond = 300;  // about 2 s for a command 13 exchange
    auto io = MakePaced(o);
    Served served(*io);
    std::string error;
    ASSERT_TRUE(served.Start(&error)) << error;

    const hartlink::HartIpOptions lo = served.Client(udp, 30s);
    hartlink::HartIpLink a(lo), b(lo);
    ASSERT_TRUE(a.Open(&error)) << error;
    ASSERT_TRUE(b.Open(&error)) << error;
    std::future<hartlink::Result> first = std::async(std::launch::async, [&] {
      return a.Transact(Request(io->device(0).UniqueAddress(), 13, 0));
    });
    // The second client asks once the first frame is on its loop.
    const Clock::time_point until = Clock::now() + 20s;
    while (io->mostLoopsBusy() == 0 && Clock::now() < until) std::this_thread::sleep_for(5ms);
    const hartlink::Result second = b.Transact(Request(io->device(2).UniqueAddress(), 13, 0));
    EXPECT_TRUE(second.ok()) << second.detail;
    const hartlink::Result r = first.get();
    EXPECT_TRUE(r.ok()) << r.detail;
    EXPECT_EQ(io->mostLoopsBusy(), 2);

    a.Close();
    b.Close();
  }
}

// Clients that leave while their replies wait, and a server stopped with replies still due a
// minute later: the others are served meanwhile, and serving ends at once.
TEST(IoSystemPacing, RepliesStillWaitingHoldNothingUp) {
  sim::IoSystemOptions o;
  o.bitsPerSecond = 10;  // about a minute for a command 13 exchange
  auto io = MakePaced(o);
  Served served(*io);
  std::string error;
  ASSERT_TRUE(served.Start(&error)) << error;

  hartlink::HartIpOptions lo = served.Client(false, 300ms);
  for (const bool udp : {false, true}) {
    SCOPED_TRACE(udp ? "udp" : "tcp");
    lo.udp = udp;
    hartlink::HartIpLink leaving(lo);
    ASSERT_TRUE(leaving.Open(&error)) << error;
    const hartlink::Result gaveUp =
        leaving.Transact(Request(io->device(udp ? 2 : 0).UniqueAddress(), 13, 0));
    EXPECT_FALSE(gaveUp.ok());
    leaving.Close();
  }
  // Both loops are held for a minute; the I/O system's own command is answered meanwhile.
  lo.udp = false;
  lo.timeout = 10s;
  hartlink::HartIpLink other(lo);
  ASSERT_TRUE(other.Open(&error)) << error;
  const hartlink::Result own = other.Transact(Request(hart::Address::Short(0), 0, 0));
  ASSERT_TRUE(own.ok()) << own.detail;
  EXPECT_EQ(own.frame.command, 0);
  other.Close();

  EXPECT_TRUE(served.Stop(30s));
  EXPECT_EQ(served.server().connections(), 0);
  EXPECT_EQ(served.server().openSessions(), 0);
}

// --per-loop sets the flowmeters on each loop of --io's I/O system; anything else is refused
// on one line naming the option, with exit status 2.
TEST(IoSystemPacing, SimulatePerLoopRefusals) {
  const std::vector<std::vector<std::string>> bad = {
      {"--io", "4", "--per-loop", "0"},
      {"--io", "4", "--per-loop", "65"},
      {"--io", "4", "--per-loop", "two"},
      {"--per-loop", "2"},
  };
  for (std::vector<std::string> args : bad) {
    args.insert(args.begin(), {"simulate", "--hart-ip", "127.0.0.1:0"});
    const ddhosttest::Ran r = ddhosttest::RunDdhost(args);
    SCOPED_TRACE(args[4] + " " + args.back());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--per-loop"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
