// hostile_load: a bounded load of clients that do not play fair, against `ddhost serve` and
// `ddhost simulate --hart-ip` on 127.0.0.1 (CI's hostile stage runs it). Idle and slow
// connections held while the page is asked for, oversized heads, chunked floods, JSON nested too
// deep, text that is not UTF-8, connect-and-close storms; HART-IP PDUs with bad delimiters after
// a Session Initiate (TCP and UDP), Session Initiates asking for extreme timers, a client that
// pipelines and never reads. Then both servers must still answer. Every wait is bounded; it
// talks to 127.0.0.1 only. Exit status 0 when both answered throughout, 1 otherwise.
//
//   hostile_load --web PORT --hart-ip PORT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hart/ip.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Counted by Expect; main exits with 1 when this is not zero.
int failures = 0;

void Expect(bool ok, const std::string& what) {
  // Flushed after every check, so each result line appears as soon as it is known.
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

// A socket to 127.0.0.1:port (TCP or UDP), closed with the object.
class Conn {
 public:
  Conn(int port, int type = SOCK_STREAM) {
    fd_ = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket or connect leaves ok_ false. For UDP, connect only fixes the peer address,
    // so it succeeds even with no server listening.
    ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  bool ok() const { return ok_; }

  // Sends what the peer takes within `within`; false once it takes no more.
  bool Send(const void* data, size_t size, std::chrono::milliseconds within = 5000ms) {
    const char* p = static_cast<const char*>(data);
    const auto deadline = Clock::now() + within;
    while (size > 0) {
      // Each round waits for room in the send buffer no longer than the time left, then sends
      // without blocking. A deadline reached, an error or a closed peer returns false, and
      // MSG_NOSIGNAL keeps a reset peer from raising SIGPIPE.
      pollfd q{fd_, POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || ::poll(&q, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Send(const std::string& s, std::chrono::milliseconds within = 5000ms) {
    return Send(s.data(), s.size(), within);
  }

  // What arrives within `within` (until the peer closes; a datagram: the first one).
  std::string Receive(std::chrono::milliseconds within, bool one = false) {
    std::string got;
    const auto deadline = Clock::now() + within;
    for (;;) {
      pollfd q{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Stops at the deadline, at end of stream or error, or after the first read when one is set;
      // a UDP datagram arrives whole in one recv.
      if (left.count() <= 0 || ::poll(&q, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[65536];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      if (one) break;
    }
    return got;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

int Status(const std::string& answer) {
  // Reads the code after "HTTP/1.1 "; any other answer, including an empty one, gives 0.
  return answer.rfind("HTTP/1.1 ", 0) == 0 && answer.size() >= 12 ? std::atoi(answer.c_str() + 9) : 0;
}

std::string Get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// The page, asked for on a connection of its own: its status, and how long it took.
int Page(int port, std::chrono::milliseconds* took = nullptr) {
  const auto start = Clock::now();
  Conn c(port);
  if (!c.ok() || !c.Send(Get("/"))) return 0;
  // took covers connect, send and the whole answer up to close, bounded at 20 s.
  const int status = Status(c.Receive(20s));
  if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return status;
}

// --- ddhost serve -------------------------------------------------------------------------

void HeldConnections(int port) {
  std::vector<std::unique_ptr<Conn>> idle, slow;
  // 200 connections that never send, and 16 that send a request line and then one header line a
  // second for three seconds, stay open while the page is fetched. The page must still arrive with
  // 200 within 5 s.
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Conn>(port));
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<Conn>(port));
    slow.back()->Send("GET / HTTP/1.1\r\n");
  }
  for (int round = 0; round < 3; ++round) {
    std::this_thread::sleep_for(1s);
    for (auto& s : slow) s->Send("X-Slow: " + std::to_string(round) + "\r\n");
  }
  std::chrono::milliseconds took{};
  const int status = Page(port, &took);
  Expect(status == 200 && took < 5s, "the page with 200 idle and 16 slow connections held: " +
                                         std::to_string(status) + " in " +
                                         std::to_string(took.count()) + " ms");
}

void HugeHeads(int port) {
  int refused = 0;
  const std::string line = "X-Big: " + std::string(1000, 'h') + "\r\n";
  for (int i = 0; i < 20; ++i) {
    Conn c(port);
    c.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Up to 40,000 one-kB header lines, about 40 MB. The loop ends early once the server takes no
    // data for 2 s.
    for (int k = 0; k < 40000 && c.Send(line, 2000ms); ++k) {
    }
    const int status = Status(c.Receive(5s));
    // 431 or no answer at all both count as refused; a connection closed without an answer gives
    // status 0.
    refused += status == 431 || status == 0;
  }
  Expect(refused == 20, "20 heads of 40,000 one-kB lines refused: " + std::to_string(refused));
}

void ChunkedFloods(int port) {
  int refused = 0;
  // Each chunk declares 0x100000 bytes (1 MiB), so 64 chunks make 64 MiB. The POST carries no
  // session cookie, so 403 counts as refused as well as 413 or a closed connection.
  const std::string chunk = "100000\r\n" + std::string(0x100000, 'c') + "\r\n";
  for (int i = 0; i < 8; ++i) {
    Conn c(port);
    c.Send("POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (int k = 0; k < 64 && c.Send(chunk, 2000ms); ++k) {
    }
    const int status = Status(c.Receive(5s));
    refused += status == 403 || status == 413 || status == 0;
  }
  Expect(refused == 8, "8 chunked floods of 64 MiB refused: " + std::to_string(refused));
}

void DeepJsonAndBadText(int port) {
  Conn s(port);
  s.Send(Get("/api/session"));
  const std::string session = s.Receive(10s);
  // The session answer carries the cookie in a header and the CSRF token in the JSON body; both
  // are copied into the edit request's headers.
  const size_t cookie = session.find("ddhost_session=");
  const size_t csrf = session.find("\"csrf\":\"");
  if (cookie == std::string::npos || csrf == std::string::npos) {
    Expect(false, "a session for the deep JSON");
    return;
  }
  const std::string headers =
      "Cookie: " + session.substr(cookie, session.find(';', cookie) - cookie) +
      "\r\nX-CSRF-Token: " + session.substr(csrf + 8, session.find('"', csrf + 8) - csrf - 8) + "\r\n";
  // 100,000 opening then closing brackets nest the body 100,000 deep; the server must answer 400.
  const std::string deep = "{\"name\":" + std::string(100000, '[') + std::string(100000, ']') +
                           ",\"other\":1}";
  Conn c(port);
  c.Send("POST /api/edit HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(deep.size()) +
         "\r\n\r\n" + deep);
  const int status = Status(c.Receive(10s));
  Expect(status == 400, "a body nested 100,000 deep: " + std::to_string(status));

  Conn u(port);
  // %FF%FE decodes to bytes that are not UTF-8. The answer must be 400 and must not echo the raw
  // 0xFF byte.
  u.Send(Get("/api/menu/root_menu?lang=%FF%FE"));
  const std::string answer = u.Receive(10s);
  Expect(Status(answer) == 400 && answer.find('\xFF') == std::string::npos,
         "a query that is not UTF-8: " + std::to_string(Status(answer)));
}

void ConnectCloseStorm(int port, const char* what) {
  int made = 0;
  // Each Conn is opened and closed within one expression; all 2,000 connects must succeed.
  for (int i = 0; i < 2000; ++i) made += Conn(port).ok();
  Expect(made == 2000, std::string(what) + ": 2,000 connect-and-close: " + std::to_string(made));
}

// --- ddhost simulate --hart-ip -----------------------------------------------------------------

std::vector<uint8_t> Message(hart::ip::Id id, uint16_t sequence, std::vector<uint8_t> body) {
  hart::ip::Header h;
  h.id = id;
  h.sequence = sequence;
  return hart::ip::Encode(h, body);
}

std::vector<uint8_t> Initiate(uint16_t sequence, uint32_t ms) {
  return Message(hart::ip::Id::SessionInitiate, sequence, hart::ip::InitiateBody(true, ms));
}

// A session over TCP answers command 0: true when a PDU response came back.
bool HartIpAnswers(int port) {
  Conn c(port);
  // The Session Initiate asks for a 30,000 ms inactivity timer.
  const auto init = Initiate(1, 30000);
  if (!c.ok() || !c.Send(init.data(), init.size())) return false;
  const std::string reply = c.Receive(3s, true);
  if (reply.size() < hart::ip::kHeaderSize || reply[1] != 1) return false;
  const auto pdu = Message(hart::ip::Id::Pdu, 2, {0x02, 0x80, 0x00, 0x00, 0x82});
  if (!c.Send(pdu.data(), pdu.size())) return false;
  const std::string answer = c.Receive(3s, true);
  return answer.size() > hart::ip::kHeaderSize && answer[1] == 1 && answer[2] == 3;
}

void BadDelimiters(int port) {
  const std::vector<std::vector<uint8_t>> bodies = {
      {0x00, 0x00}, {0xFF, 0xFF, 0x02, 0x80, 0x00, 0x00, 0x82}, {}, {0x86}};
  for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
    for (const auto& body : bodies) {
      Conn c(port, type);
      const auto init = Initiate(1, 30000);
      c.Send(init.data(), init.size());
      // Answers are drained with short bounds and ignored, and each session is closed before the
      // next is opened.
      c.Receive(1s, true);
      const auto pdu = Message(hart::ip::Id::Pdu, 2, body);
      c.Send(pdu.data(), pdu.size());
      c.Receive(500ms, true);
      const auto close = Message(hart::ip::Id::SessionClose, 3, {});
      c.Send(close.data(), close.size());
    }
  }
  Expect(HartIpAnswers(port), "HART-IP after PDUs with bad delimiters (TCP and UDP)");
}

// A timer the server does not keep is answered with its own bound and "set to nearest"; the
// sessions are closed again.
void ExtremeTimers(int port) {
  // 0xFFFFFFFF is asked four times, then 0 and 100 ms. Each must come back with status set to
  // nearest and a granted timer different from the one asked.
  for (const uint32_t ms : {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 100u}) {
    Conn c(port, SOCK_DGRAM);
    const auto init = Initiate(1, ms);
    c.Send(init.data(), init.size());
    const std::string reply = c.Receive(1s, true);
    bool primary = false;
    uint32_t granted = ms;
    // The 5-byte Initiate body after the header holds the granted timer; a short or unparsable
    // reply fails the check.
    const bool parsed =
        reply.size() >= hart::ip::kHeaderSize + 5 &&
        hart::ip::ParseInitiateBody(
            {reinterpret_cast<const uint8_t*>(reply.data()) + hart::ip::kHeaderSize, 5}, &primary,
            &granted);
    Expect(parsed && reply[3] == hart::ip::status::kSetToNearest && granted != ms,
           "a Session Initiate asking " + std::to_string(ms) + " ms is granted " +
               (parsed ? std::to_string(granted) + " ms, status " +
                             std::to_string(static_cast<uint8_t>(reply[3]))
                       : std::string("no answer")));
    // Each session is closed, and its answer drained, before the next request.
    const auto close = Message(hart::ip::Id::SessionClose, 2, {});
    c.Send(close.data(), close.size());
    c.Receive(500ms, true);
  }
  Expect(HartIpAnswers(port), "HART-IP after Session Initiates asking 0xFFFFFFFF, 0 and 100 ms");
}

void PipelinesWithoutReading(int port) {
  {
    Conn c(port);
    const auto init = Initiate(1, 2000);
    c.Send(init.data(), init.size());
    std::vector<uint8_t> burst;
    // 20,000 command-0 PDUs with sequence numbers 2 to 20,001 go into one buffer, sent for up to 3
    // s however much the server takes.
    for (uint16_t k = 0; k < 20000; ++k) {
      const auto pdu = Message(hart::ip::Id::Pdu, static_cast<uint16_t>(k + 2),
                               {0x02, 0x80, 0x00, 0x00, 0x82});
      burst.insert(burst.end(), pdu.begin(), pdu.end());
    }
    c.Send(burst.data(), burst.size(), 3000ms);
    std::this_thread::sleep_for(4s);  // past the 2 s inactivity time, never reading
  }
  // Leaving the block closed the socket; the server must still serve a new session.
  Expect(HartIpAnswers(port), "HART-IP after a client that pipelined and never read");
}

}  // namespace

int main(int argc, char** argv) {
  int web = 0, hartIp = 0;
  // Flags come in pairs; a flag without a value is ignored, and either port may be left out to run
  // only that server's stage.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--web") == 0) web = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--hart-ip") == 0) hartIp = std::atoi(argv[i + 1]);
  }
  // With neither port given, usage is printed and the exit status is 2.
  if (web <= 0 && hartIp <= 0) {
    std::fprintf(stderr, "usage: hostile_load --web PORT --hart-ip PORT\n");
    return 2;
  }
  const auto start = Clock::now();
  if (web > 0) {
    Expect(Page(web) == 200, "the page answers before the load");
    HeldConnections(web);
    HugeHeads(web);
    ChunkedFloods(web);
    DeepJsonAndBadText(web);
    ConnectCloseStorm(web, "serve");
    Expect(Page(web) == 200, "the page answers after the load");
  }
  if (hartIp > 0) {
    Expect(HartIpAnswers(hartIp), "HART-IP answers before the load");
    BadDelimiters(hartIp);
    ExtremeTimers(hartIp);
    PipelinesWithoutReading(hartIp);
    ConnectCloseStorm(hartIp, "simulate");
    Expect(HartIpAnswers(hartIp), "HART-IP answers after the load");
  }
  std::printf("hostile_load: %d failed, %.1f s\n", failures,
              std::chrono::duration<double>(Clock::now() - start).count());
  return failures == 0 ? 0 : 1;
}
