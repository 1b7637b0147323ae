// The HART-IP client against the simulated flowmeter's HART-IP server on 127.0.0.1, over TCP and
// UDP: sessions, keep-alive, a method run, faults of the server, several clients at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hart/ip.h"
#include "hartlink/hart_ip.h"
#include "sim/hart_ip_server.h"
#include "online/method_run.h"
#include "tests/link_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

class HartIp : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { linktest::LoadDefaultDevice(&meter_); }
  void Start(int maxSessions = 8) {
    sim::HartIpServerOptions o;
    o.port = 0;
    o.maxSessions = maxSessions;
    o.minInactivity = 100ms;  // the keep-alive test's short sessions
    server_ = std::make_unique<sim::HartIpServer>(device_, o);
    std::string error;
    ASSERT_TRUE(server_->Open(&error)) << error;
    thread_ = std::thread([this] { server_->Serve(stop_); });
  }
  void TearDown() override {
    stop_ = true;
    // The joinable check covers tests that fail before Start has created the serving thread,
    // because joining a thread that was never started throws std::system_error.
    if (thread_.joinable()) thread_.join();
  }
  hartlink::HartIpOptions Options() const {
    hartlink::HartIpOptions o;
    // Start opens the server on port 0, so the real port is known only after Open; Options must
    // therefore be called after Start.
    o.port = server_->port();
    o.udp = GetParam();
    o.timeout = 300ms;
    return o;
  }
  std::unique_ptr<hartlink::HartIpLink> Connect(hartlink::HartIpOptions o) {
    auto link = std::make_unique<hartlink::HartIpLink>(o);
    std::string error;
    // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void; on failure the caller still gets a link that is not open.
    EXPECT_TRUE(link->Open(&error)) << error;
    return link;
  }
  Bytes Request(uint8_t command) {
    Bytes pdu;
    // The request is addressed to the meter's unique address and carries no data bytes, which is
    // all commands 12 and 13 need here.
    hart::EncodeRequest(meter_.UniqueAddress(), command, {}, &pdu, 0);
    return pdu;
  }
  // Waits (bounded) until the server has `n` sessions open.
  bool OpenSessionsReach(int n) {
    // The server counts sessions on its own thread, so the count can lag the client's Open or
    // Close; the loop polls up to 100 times at 10 ms, about one second, before giving up.
    for (int i = 0; i < 100 && server_->openSessions() != n; ++i) std::this_thread::sleep_for(10ms);
    return server_->openSessions() == n;
  }

  sim::Flowmeter meter_;
  sim::SharedDevice device_{meter_};
  std::unique_ptr<sim::HartIpServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_P(HartIp, SessionKeepAliveRunAndClose) {
  Start();
  auto link = Connect(Options());
  EXPECT_TRUE(OpenSessionsReach(1));
  // Options() leaves inactivityMs unset, so this checks the value the link reports with its
  // default settings.
  EXPECT_EQ(link->inactivityMs(), 60000u);
  std::string error;
  EXPECT_TRUE(link->KeepAlive(&error)) << error;

  linktest::HostWithModel h;
  h.host->SetValue(L"CURROUTPADJSEL", gdx::Variant::FromByte(2));
  // The third scripted answer is the number the method asks for; the test reads it back from
  // CURROUTPADJVAL below.
  online::ScriptedOperator op({{}, {}, {online::OperatorAnswer::kNumber, 19.875}});
  {
    online::MethodSession session(*h.host, *link, op);
    session.MarkEdited(L"CURROUTPADJSEL");
    ASSERT_EQ(session.Run(L"TrimmCurrOutp1"), gdx::S_OK);
    for (const online::Exchange& x : session.exchanges())
      EXPECT_FALSE(x.reply.empty()) << "command " << x.command;
  }
  double written = 0;
  // The value is read through device_, the same object the server thread serves from, and not
  // through meter_ directly.
  ASSERT_TRUE(device_.With([](sim::Flowmeter& m) { return *m.Get("CURROUTPADJVAL"); })
                  .ToDouble(&written));
  EXPECT_EQ(written, 19.875);

  link->Close();
  EXPECT_TRUE(OpenSessionsReach(0));
  // Once Close has been called, Transact reports LinkDown instead of opening a new session.
  EXPECT_EQ(link->Transact(Request(12)).failure, hartlink::Failure::LinkDown);
}

TEST_P(HartIp, ServerFaultsAreTypedAndTheLinkRecovers) {
  struct Case {
    const char* what;
    sim::HartIpFault fault;
    hartlink::Failure expected;
    const char* detail;  // part of the failure's detail
  };
  // For CloseSession the expected failure is None, because the link reconnects once and resends
  // the request, so command 12's reply still arrives.
  const Case cases[] = {
      {"session closed by the server", sim::HartIpFault::CloseSession, hartlink::Failure::None,
       ""},
      {"wrong sequence number", sim::HartIpFault::WrongSequence, hartlink::Failure::BadFrame,
       "sequence number"},
      {"truncated header", sim::HartIpFault::TruncatedHeader, hartlink::Failure::BadFrame,
       "truncated"},
      {"error status", sim::HartIpFault::ErrorStatus, hartlink::Failure::Refused, "status 2"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto link = Connect(Options());
    server_->Inject(c.fault);
    const auto start = std::chrono::steady_clock::now();
    const hartlink::Result r = link->Transact(Request(12));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // bounded, never a hang
    EXPECT_EQ(r.failure, c.expected) << r.detail;
    EXPECT_NE(r.detail.find(c.detail), std::string::npos) << r.detail;
    if (c.fault == sim::HartIpFault::CloseSession) {
      EXPECT_EQ(link->reconnects(), 1);
      EXPECT_EQ(r.frame.command, 12);
    }
    // The next transaction goes through (on a new connection where the old one was given up).
    const hartlink::Result next = link->Transact(Request(13));
    EXPECT_TRUE(next.ok()) << next.detail;
    EXPECT_EQ(next.frame.command, 13);
  }
}

TEST_P(HartIp, KeepAliveHoldsAnIdleSessionOpen) {
  Start();
  hartlink::HartIpOptions o = Options();
  // The 400 ms session times out during the 900 ms sleep below, unless keep-alives every 100 ms
  // refresh it as they do for kept.
  o.inactivityMs = 400;
  o.keepAlive = 100ms;
  auto kept = Connect(o);
  o.keepAlive = 10s;  // never while this test runs
  auto idle = Connect(o);
  std::this_thread::sleep_for(900ms);
  const hartlink::Result a = kept->Transact(Request(12));
  const hartlink::Result b = idle->Transact(Request(12));
  EXPECT_TRUE(a.ok()) << a.detail;
  EXPECT_TRUE(b.ok()) << b.detail;
  EXPECT_EQ(kept->reconnects(), 0);
  EXPECT_EQ(idle->reconnects(), 1);  // the server had closed the idle session
}

TEST_P(HartIp, SeveralClientsAtOnce) {
  Start(6);
  std::vector<std::unique_ptr<hartlink::HartIpLink>> links;
  for (int i = 0; i < 6; ++i) {
    hartlink::HartIpOptions o = Options();
    o.udp = i % 2 == 1;  // TCP and UDP clients side by side
    // Clients 0 and 3 get false and the other four get true, so both kinds of master share the
    // server.
    o.primaryMaster = i % 3 != 0;
    links.push_back(Connect(o));
  }
  EXPECT_TRUE(OpenSessionsReach(6));
  // A seventh finds every session in use.
  hartlink::HartIpLink extra(Options());
  std::string error;
  EXPECT_FALSE(extra.Open(&error));
  EXPECT_NE(error.find("sessions in use"), std::string::npos) << error;

  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (auto& link : links)
    clients.emplace_back([&, l = link.get()] {
      for (int n = 0; n < 10; ++n)
        if (l->Transact(Request(n % 2 ? 12 : 13)).ok()) ++good;
    });
  for (std::thread& t : clients) t.join();
  // Six clients each send ten requests, so 60 means every transaction succeeded with TCP and UDP
  // clients running side by side.
  EXPECT_EQ(good, 60);
}

// The name generator gives the cases the suffixes Tcp and Udp.
INSTANTIATE_TEST_SUITE_P(Transports, HartIp, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Udp" : "Tcp"; });

TEST(HartIpMessages, HeadersRoundTripAndRefuseDamage) {
  hart::ip::Header h;
  h.type = hart::ip::Type::Response;
  h.id = hart::ip::Id::KeepAlive;
  h.status = 8;
  h.sequence = 0xBEEF;
  const Bytes body = {1, 2, 3};
  const Bytes message = hart::ip::Encode(h, body);
  // Version 1, type Response as 1, id KeepAlive as 2, status 8, then sequence 0xBEEF high byte
  // first and length 11, which is 8 header bytes plus the 3 body bytes.
  EXPECT_EQ(message, (Bytes{1, 1, 2, 8, 0xBE, 0xEF, 0, 11, 1, 2, 3}));
  hart::ip::Header back;
  ASSERT_EQ(hart::ip::DecodeHeader(message, &back), hart::ip::HeaderError::None);
  EXPECT_EQ(back.sequence, 0xBEEF);
  EXPECT_EQ(back.length, 11);
  // Seven bytes are one fewer than the 8-byte header.
  EXPECT_EQ(hart::ip::DecodeHeader(Bytes(message.begin(), message.begin() + 7), &back),
            hart::ip::HeaderError::Truncated);
  Bytes bad = message;
  bad[0] = 2;
  EXPECT_EQ(hart::ip::DecodeHeader(bad, &back), hart::ip::HeaderError::BadVersion);
  bad = message;
  // Byte 7 is the low byte of the length, so the header now claims 7 bytes while 11 are present.
  bad[7] = 7;
  EXPECT_EQ(hart::ip::DecodeHeader(bad, &back), hart::ip::HeaderError::BadLength);

  bool primary = false;
  uint32_t ms = 0;
  EXPECT_TRUE(hart::ip::ParseInitiateBody(hart::ip::InitiateBody(true, 30000), &primary, &ms));
  EXPECT_TRUE(primary);
  EXPECT_EQ(ms, 30000u);
  EXPECT_FALSE(hart::ip::ParseInitiateBody(Bytes{1, 0, 0}, &primary, &ms));
}

}  // namespace
