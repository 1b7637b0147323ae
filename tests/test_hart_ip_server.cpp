// The simulated HART-IP server against hostile and careless clients on 127.0.0.1: raw messages
// over TCP and UDP, many connections coming and going, a client that sends and never reads.
// After each, the server still serves a well-behaved client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "hart/ip.h"
#include "hartlink/hart_ip.h"
#include "sim/hart_ip_server.h"
#include "tests/link_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

Bytes Message(uint8_t version, hart::ip::Id id, uint16_t sequence, const Bytes& body) {
  hart::ip::Header h;
  h.version = version;
  h.id = id;
  h.sequence = sequence;
  return hart::ip::Encode(h, body);
}

Bytes Initiate(uint32_t ms, uint8_t version = hart::ip::kVersion) {
  return Message(version, hart::ip::Id::SessionInitiate, 1, hart::ip::InitiateBody(true, ms));
}

Bytes Pdu(const Bytes& body, uint16_t sequence = 2) {
  return Message(hart::ip::kVersion, hart::ip::Id::Pdu, sequence, body);
}

// A raw client socket with bounded waits.
class RawClient {
 public:
  // `receiveBuffer` (bytes, 0: the system's) is set before connecting, so that it bounds the
  // window the server may fill.
  RawClient(bool udp, uint16_t port, int receiveBuffer = 0) : udp_(udp) {
    fd_ = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  void Send(const Bytes& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  // The next whole message, or nothing within `wait` (or when the server closed).
  std::optional<Bytes> Receive(std::chrono::milliseconds wait = 3000ms) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (true) {
      if (!udp_ && in_.size() >= hart::ip::kHeaderSize) {
        const size_t length = size_t{in_[6]} << 8 | in_[7];
        if (length >= hart::ip::kHeaderSize && in_.size() >= length) {
          Bytes m(in_.begin(), in_.begin() + static_cast<ptrdiff_t>(length));
          in_.erase(in_.begin(), in_.begin() + static_cast<ptrdiff_t>(length));
          return m;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      uint8_t buf[70000];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closedByPeer_ = true;
        return {};
      }
      if (udp_) return Bytes(buf, buf + n);
      in_.insert(in_.end(), buf, buf + n);
    }
  }
  // Whether the server has closed the connection (waits up to `wait`).
  bool ClosedByServer(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!closedByPeer_ && std::chrono::steady_clock::now() < until) Receive(100ms);
    return closedByPeer_;
  }

 private:
  bool udp_;
  int fd_ = -1;
  bool connected_ = false;
  bool closedByPeer_ = false;
  Bytes in_;
};

class HartIpServerTest : public ::testing::Test {
 protected:
  void SetUp() override { linktest::LoadDefaultDevice(&meter_); }
  void Start(sim::HartIpServerOptions o = {}) {
    o.port = 0;
    server_ = std::make_unique<sim::HartIpServer>(meter_, o);
    std::string error;
    ASSERT_TRUE(server_->Open(&error)) << error;
    thread_ = std::thread([this] { server_->Serve(stop_); });
  }
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Bytes Request(hart::Address address, uint8_t command) {
    Bytes pdu;
    hart::EncodeRequest(address, command, {}, &pdu, 0);
    return pdu;
  }
  // A well-behaved client still gets its answer.
  void ExpectServing(bool udp) {
    hartlink::HartIpOptions o;
    o.port = server_->port();
    o.udp = udp;
    o.timeout = 2s;
    hartlink::HartIpLink link(o);
    std::string error;
    ASSERT_TRUE(link.Open(&error)) << error;
    const hartlink::Result r = link.Transact(Request(meter_.UniqueAddress(), 13));
    EXPECT_TRUE(r.ok()) << r.detail;
  }
  template <typename Predicate>
  static bool Eventually(Predicate p, std::chrono::milliseconds wait = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!p() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return p();
  }

  sim::Flowmeter meter_;
  std::unique_ptr<sim::HartIpServer> server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What the server answers to one message after a session initiate (or instead of it).
TEST_F(HartIpServerTest, HostileAndCarelessMessagesAreAnsweredOrRefusedWithoutHarm) {
  Bytes corrupt = Request(meter_.UniqueAddress(), 13);
  corrupt.back() ^= 0x01;
  struct Case {
    const char* what;
    bool initiateFirst;
    Bytes message;
    std::optional<uint8_t> status;  // the response's status; nothing: no response
    uint8_t version = hart::ip::kVersion;
    std::optional<uint32_t> granted;  // Session Initiate: the inactivity time in the answer
    std::optional<uint8_t> responseCode;  // PDU: the reply's first status byte
  };
  const Case cases[] = {
      {"PDU with an unknown delimiter", true, Pdu({0x00, 0x00}), hart::ip::status::kInvalidSelection},
      // A careless client's preambles are skipped as on a loop: the command 0 is answered.
      {"PDU with preambles in front", true, Pdu({0xFF, 0xFF, 0x02, 0x80, 0x00, 0x00, 0x82}),
       hart::ip::status::kSuccess, hart::ip::kVersion, std::nullopt, 0},
      {"empty PDU", true, Pdu({}), hart::ip::status::kInvalidSelection},
      // The device sees the damage (the check byte is passed on as sent) and says so.
      {"PDU with a corrupted check byte", true, Pdu(corrupt), hart::ip::status::kSuccess,
       hart::ip::kVersion, std::nullopt, hart::kCommErrorFlag | hart::kCommErrorParity},
      {"PDU for a polling address the device does not have", true,
       Pdu(Request(hart::Address::Short(7), 0)), hart::ip::status::kInvalidSelection},
      {"version-2 Session Initiate", false, Initiate(60000, 2),
       hart::ip::status::kVersionNotSupported},
      {"inactivity time 0xFFFFFFFF", false, Initiate(0xFFFFFFFF), hart::ip::status::kSetToNearest,
       hart::ip::kVersion, 600000},
      {"inactivity time 0", false, Initiate(0), hart::ip::status::kSetToNearest,
       hart::ip::kVersion, 1000},
      {"inactivity time within the range", false, Initiate(30000), hart::ip::status::kSuccess,
       hart::ip::kVersion, 30000},
      {"PDU without a session", false, Pdu(Request(meter_.UniqueAddress(), 13)), std::nullopt},
  };
  sim::HartIpServerOptions o;
  o.maxSessions = 64;  // UDP sessions stay open until their inactivity time
  Start(o);
  for (const bool udp : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (udp ? " (udp)" : " (tcp)"));
      RawClient client(udp, server_->port());
      ASSERT_TRUE(client.connected());
      if (c.initiateFirst) {
        client.Send(Initiate(60000));
        ASSERT_TRUE(client.Receive());
      }
      client.Send(c.message);
      const std::optional<Bytes> answer = client.Receive();
      ASSERT_TRUE(answer);
      hart::ip::Header h;
      ASSERT_EQ(hart::ip::DecodeHeader(*answer, &h), hart::ip::HeaderError::None);
      EXPECT_EQ(h.version, c.version);
      if (c.status) {
        EXPECT_EQ(h.type, hart::ip::Type::Response);
        EXPECT_EQ(h.status, *c.status);
      } else {
        EXPECT_EQ(h.type, hart::ip::Type::Error);  // "session closed"
      }
      if (c.granted) {
        bool primary = false;
        uint32_t ms = 0;
        ASSERT_TRUE(hart::ip::ParseInitiateBody(std::span(*answer).subspan(8), &primary, &ms));
        EXPECT_EQ(ms, *c.granted);
      }
      if (c.responseCode) {
        hart::Frame reply;
        ASSERT_EQ(hart::DecodePdu(std::span(*answer).subspan(8), true, &reply),
                  hart::FrameError::None);
        EXPECT_EQ(reply.responseCode, *c.responseCode);
      }
      if (c.status == hart::ip::status::kInvalidSelection) {
        EXPECT_EQ(answer->size(), hart::ip::kHeaderSize);  // no reply frame passed off as valid
      }
    }
    if (!udp) {
      EXPECT_TRUE(Eventually([&] { return server_->openSessions() == 0; }));
    }
    ExpectServing(udp);
  }
}

// Damage that cannot be answered: the server gives the stream or datagram up and goes on.
TEST_F(HartIpServerTest, BrokenStreamsAndDatagramsAreDroppedAndServingGoesOn) {
  sim::HartIpServerOptions o;
  o.greetingLimit = 500ms;
  Start(o);
  const Bytes shortLength = {1, 0, 3, 0, 0, 2, 0, 4};  // byte count shorter than the header
  Bytes oversized = Initiate(60000);
  oversized[6] = 0xFF;  // announces 65,535 bytes, sends 13
  oversized[7] = 0xFF;
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"truncated header", {1, 0, 0}},
      {"byte count shorter than a header", shortLength},
      {"byte count beyond what comes", oversized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient tcp(false, server_->port());
    tcp.Send(c.bytes);
    // Out of step or silent: closed, at the latest after the time allowed to initiate.
    EXPECT_TRUE(tcp.ClosedByServer(5s));
    RawClient udp(true, server_->port());
    udp.Send(c.bytes);
    EXPECT_FALSE(udp.Receive(200ms));
    ExpectServing(false);
    ExpectServing(true);
  }
  EXPECT_TRUE(Eventually([&] { return server_->connections() == 0; }));
}

int CountLines(const char* path) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) ++n;
  return n;
}

int CountEntries(const char* dir) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Each finished connection gives back what it held: descriptors, memory mappings, threads.
TEST_F(HartIpServerTest, ConnectionsComingAndGoingLeaveNothingBehind) {
  Start();
  const auto warmUp = [&](int count) {
    for (int i = 0; i < count; ++i) {
      RawClient c(false, server_->port());
      ASSERT_TRUE(c.connected());
      if (i % 2 == 0) {  // half of them initiate a session first
        c.Send(Initiate(60000));
        ASSERT_TRUE(c.Receive());
      }
    }
    ASSERT_TRUE(Eventually([&] { return server_->connections() == 0; }));
  };
  warmUp(50);
  const int fds = CountEntries("/proc/self/fd");
  const int maps = CountLines("/proc/self/maps");
  const int threads = CountEntries("/proc/self/task");
  warmUp(2000);
  EXPECT_EQ(server_->openSessions(), 0);
  EXPECT_LE(CountEntries("/proc/self/fd"), fds);
  EXPECT_LE(CountLines("/proc/self/maps"), maps + 20);  // a thread each would add thousands
  EXPECT_LE(CountEntries("/proc/self/task"), threads);
}

// A client that pipelines requests and never reads its answers is closed by the bound on a
// reply's send; the others are served meanwhile.
TEST_F(HartIpServerTest, AClientThatNeverReadsIsClosed) {
  sim::HartIpServerOptions o;
  o.sendLimit = 300ms;
  Start(o);
  RawClient greedy(false, server_->port(), 4096);
  greedy.Send(Initiate(60000));
  ASSERT_TRUE(greedy.Receive());
  ::fcntl(greedy.fd(), F_SETFL, ::fcntl(greedy.fd(), F_GETFL) | O_NONBLOCK);
  Bytes requests;  // a thousand pipelined requests a send
  for (int i = 0; i < 1000; ++i) {
    const Bytes one = Pdu(Request(meter_.UniqueAddress(), 13), static_cast<uint16_t>(i));
    requests.insert(requests.end(), one.begin(), one.end());
  }
  const auto until = std::chrono::steady_clock::now() + 60s;
  bool refused = false;  // the server has closed: sending fails
  while (!refused && std::chrono::steady_clock::now() < until) {
    const ssize_t n = ::send(greedy.fd(), requests.data(), requests.size(), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) refused = true;
    if (n < 0 && !refused) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(Eventually([&] { return server_->connections() == 0; }));
  EXPECT_EQ(server_->openSessions(), 0);
  ExpectServing(false);
}

// Requests for absent devices are answered at once: a search of polling addresses 0-15 ends
// well within one reply timeout.
TEST_F(HartIpServerTest, SearchingPollingAddressesTakesNoTimeouts) {
  Start();
  hartlink::HartIpOptions o;
  o.port = server_->port();
  o.timeout = 5s;
  hartlink::HartIpLink link(o);
  std::string error;
  ASSERT_TRUE(link.Open(&error)) << error;
  int found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint8_t a = 0; a <= 15; ++a) {
    const hartlink::Result r = link.Transact(Request(hart::Address::Short(a), 0));
    if (r.ok()) {
      ++found;
    } else {
      EXPECT_EQ(r.failure, hartlink::Failure::NoReply) << r.detail;
    }
  }
  EXPECT_EQ(found, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, o.timeout);
}

}  // namespace
