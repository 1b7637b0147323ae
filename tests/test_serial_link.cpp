// The serial link against the simulated flowmeter on a pseudo-terminal: framing, preambles,
// retries on faults of the line, and a whole method run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "hartlink/in_process.h"
#include "hartlink/serial.h"
#include "sim/serial_peer.h"
#include "online/method_run.h"
#include "tests/link_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A simulated flowmeter serving a pseudo-terminal from a thread of its own.
class SerialLine : public ::testing::Test {
 protected:
  void Start(sim::SerialPeerOptions options) {
    linktest::LoadDefaultDevice(&meter_);
    peer_ = std::make_unique<sim::SerialPeer>(device_, options);
    std::string error;
    ASSERT_TRUE(peer_->Open(&error)) << error;
    thread_ = std::thread([this] { peer_->Serve(stop_); });
  }
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // A link with short timeouts, for a line with fast byte timing. The margins between the
  // peer's fault timings and the link's hold with both cores busy: a late reply lands in the
  // middle of the second attempt's wait, a gap is more than twice the byte gap allowed and over
  // before the retry's reply timeout.
  std::unique_ptr<hartlink::SerialLink> OpenLink(int retries = 2) {
    hartlink::SerialOptions o;
    o.port = peer_->path();
    o.retries = retries;
    o.replyTimeout = 400ms;
    o.byteGap = 150ms;
    auto link = std::make_unique<hartlink::SerialLink>(o);
    std::string error;
    EXPECT_TRUE(link->Open(&error)) << error;
    return link;
  }
  static sim::SerialPeerOptions Fast() {
    sim::SerialPeerOptions o;
    o.byteTime = 500us;
    o.turnaround = 2ms;
    o.late = 600ms;
    o.gap = 400ms;
    return o;
  }
  Bytes Request(uint8_t command) {
    Bytes pdu;
    hart::EncodeRequest(meter_.UniqueAddress(), command, {}, &pdu, 0);
    return pdu;
  }

  sim::Flowmeter meter_;
  sim::SharedDevice device_{meter_};
  std::unique_ptr<sim::SerialPeer> peer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(SerialLine, FaultsAreRetriedThenReportedWithoutHanging) {
  struct Case {
    const char* what;
    sim::Fault fault;
    int count;
    hartlink::Failure expected;
    int attempts;
  };
  const Case cases[] = {
      {"one dropped reply", sim::Fault::Drop, 1, hartlink::Failure::None, 2},
      {"one corrupted check byte", sim::Fault::CorruptCheckByte, 1, hartlink::Failure::None, 2},
      {"one gap", sim::Fault::Gap, 1, hartlink::Failure::None, 2},
      {"one late reply", sim::Fault::Late, 1, hartlink::Failure::None, 0},
      {"dropped every time", sim::Fault::Drop, 3, hartlink::Failure::NoReply, 3},
      {"corrupted every time", sim::Fault::CorruptCheckByte, 3, hartlink::Failure::BadFrame, 3},
      {"a gap every time", sim::Fault::Gap, 3, hartlink::Failure::BadFrame, 3},
  };
  Start(Fast());
  int sent = 0;  // requests the links sent so far
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The peer has dealt with every earlier request: no fault of this case is spent on a late
    // one, and no late reply is taken for this case's.
    for (int i = 0; i < 500 && peer_->handled() < sent; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(peer_->handled(), sent);
    auto link = OpenLink(2);
    peer_->Inject(c.fault, c.count);
    const auto start = std::chrono::steady_clock::now();
    const hartlink::Result r = link->Transact(Request(12));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.failure, c.expected) << r.detail;
    if (c.attempts > 0) {
      EXPECT_EQ(r.attempts, c.attempts);
    } else {
      EXPECT_GE(r.attempts, 2);  // the late reply may answer a retry
    }
    if (r.ok()) {
      EXPECT_EQ(r.frame.command, 12);
      EXPECT_EQ(r.frame.data.size(), 24u);
    } else {
      EXPECT_NE(r.detail.find(peer_->path()), std::string::npos) << r.detail;
    }
    // Bounded by the attempts' timeouts and a slow reply or two, never a hang.
    EXPECT_LT(took, 3s);
    sent += r.attempts;
  }
}

TEST_F(SerialLine, RequestPreamblesFollowTheDevicesCommand0Reply) {
  std::string error;
  linktest::LoadDefaultDevice(&meter_);
  ASSERT_TRUE(meter_.Set("request_preambles", "12", &error)) << error;
  peer_ = std::make_unique<sim::SerialPeer>(device_, Fast());
  ASSERT_TRUE(peer_->Open(&error)) << error;
  thread_ = std::thread([this] { peer_->Serve(stop_); });
  auto link = OpenLink();
  EXPECT_FALSE(link->drivesRts());  // a pseudo-terminal has no modem lines: not an error

  ASSERT_TRUE(link->Transact(Request(12)).ok());
  EXPECT_EQ(peer_->lastPreambles(), 5);
  Bytes zero;
  hart::EncodeRequest(hart::Address::Short(0), 0, {}, &zero, 0);
  const hartlink::Result id = link->Transact(zero);
  ASSERT_TRUE(id.ok()) << id.detail;
  EXPECT_EQ(id.frame.data[3], 12);
  ASSERT_TRUE(link->Transact(Request(12)).ok());
  EXPECT_EQ(peer_->lastPreambles(), 12);
}

TEST_F(SerialLine, MissingPortIsNamedInTheError) {
  hartlink::SerialOptions o;
  o.port = "/dev/nonexistent-hart-modem";
  hartlink::SerialLink link(o);
  std::string error;
  EXPECT_FALSE(link.Open(&error));
  EXPECT_NE(error.find("/dev/nonexistent-hart-modem"), std::string::npos) << error;
  EXPECT_EQ(link.Transact(Bytes{0x02, 0x80, 0x00, 0x00, 0x82}).failure,
            hartlink::Failure::LinkDown);
}

// The trim run over the serial line at 1200 baud byte timing sends and receives exactly what the
// same run sends and receives in process.
TEST_F(SerialLine, TrimRunsEndToEndAsInProcess) {
  const auto runTrim = [](hartlink::Link& link) {
    linktest::HostWithModel h;
    h.host->SetValue(L"CURROUTPADJSEL", gdx::Variant::FromByte(1));
    online::ScriptedOperator op({{}, {}, {online::OperatorAnswer::kNumber, 4.125}});
    online::MethodSession session(*h.host, link, op);
    session.MarkEdited(L"CURROUTPADJSEL");
    EXPECT_EQ(session.Run(L"TrimmCurrOutp1"), gdx::S_OK);
    return session.exchanges();
  };
  sim::Flowmeter local;
  linktest::LoadDefaultDevice(&local);
  hartlink::InProcessLink inProcess(local);
  const std::vector<online::Exchange> expected = runTrim(inProcess);

  Start({});  // real byte timing
  hartlink::SerialOptions o;
  o.port = peer_->path();
  hartlink::SerialLink serial(o);
  std::string error;
  ASSERT_TRUE(serial.Open(&error)) << error;
  const std::vector<online::Exchange> got = runTrim(serial);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].request, expected[i].request) << i;
    EXPECT_EQ(got[i].reply, expected[i].reply) << i;
  }
  double written = 0;
  ASSERT_TRUE(device_.With([](sim::Flowmeter& m) { return *m.Get("CURROUTPADJVAL"); })
                  .ToDouble(&written));
  EXPECT_EQ(written, 4.125);
}

// A line that never falls quiet (noise, or another master's endless traffic) must not keep the
// link waiting past its longest possible reply.
TEST(SerialLineBusy, EndlessNoiseEndsTheWaitInTime) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  hartlink::SerialOptions o;
  o.port = ::ptsname(master);
  o.retries = 0;
  o.replyTimeout = 150ms;
  o.byteGap = 40ms;
  hartlink::SerialLink link(o);
  std::string error;
  ASSERT_TRUE(link.Open(&error)) << error;

  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  std::atomic<bool> stop{false};
  std::thread noise([&] {
    const auto until = std::chrono::steady_clock::now() + 8s;
    uint8_t junk[4096];
    while (!stop && std::chrono::steady_clock::now() < until) {
      (void)::read(master, junk, sizeof junk);  // what the link sends (non-blocking below)
      const uint8_t byte = 0x00;
      (void)::write(master, &byte, 1);
      std::this_thread::sleep_for(10ms);
    }
  });
  Bytes pdu;
  hart::EncodeRequest(hart::Address{}, 0, {}, &pdu, 0);
  const auto start = std::chrono::steady_clock::now();
  const hartlink::Result r = link.Transact(pdu);
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  noise.join();
  ::close(master);
  EXPECT_EQ(r.failure, hartlink::Failure::NoReply) << r.detail;
  EXPECT_LT(took, 5s);
}

}  // namespace
