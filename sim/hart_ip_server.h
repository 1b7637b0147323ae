// The simulated flowmeter as a HART-IP device: a server on TCP and UDP (the same port number)
// that accepts several sessions at once and hands their token-passing PDUs to the one device in
// turn. A session ends on Session Close, when the client goes, or when it stays silent longer
// than its inactivity close time; a UDP client that sends without a session gets the Error
// "session closed".
//
//   sim::HartIpServer server(device, {.port = 5094});
//   server.Open(&error);         // binds 127.0.0.1:5094 (port 0: any free one, see port())
//   server.Serve(stop);          // until `stop` is set
//
// Faults can be injected for the next PDU request: the session closed without an answer, a
// response with a wrong sequence number, a truncated header, an error status.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hart/ip.h"
#include "sim/shared_device.h"

namespace sim {

enum class HartIpFault { CloseSession, WrongSequence, TruncatedHeader, ErrorStatus };

struct HartIpServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = hart::ip::kDefaultPort;
  bool tcp = true;
  bool udp = true;
  int maxSessions = 4;
};

class HartIpServer {
 public:
  explicit HartIpServer(hart::Responder& device, HartIpServerOptions options = {});
  ~HartIpServer();
  HartIpServer(const HartIpServer&) = delete;
  HartIpServer& operator=(const HartIpServer&) = delete;

  // Binds the sockets; false with `error` naming the address and what failed.
  bool Open(std::string* error);
  uint16_t port() const { return port_; }

  // Serves until `stop` is set (checked at least every 100 ms); each TCP client has a thread.
  void Serve(const std::atomic<bool>& stop);

  void Inject(HartIpFault fault);
  // Sessions open now, and initiated since start.
  int openSessions() const { return open_; }
  int sessionsInitiated() const { return initiated_; }

 private:
  struct Session {
    bool open = false;
    bool primary = true;
    uint32_t inactivityMs = 0;
    std::chrono::steady_clock::time_point last;
  };
  // What to do with one request message.
  struct Reply {
    std::vector<uint8_t> message;  // empty: none
    bool close = false;            // end the session afterwards
  };
  Reply Handle(Session& s, std::span<const uint8_t> message, bool udp);
  void ServeConnection(int fd, const std::atomic<bool>& stop);
  void ServeDatagram(std::map<std::string, Session>& sessions);

  hart::Responder& device_;
  HartIpServerOptions options_;
  int tcp_ = -1;
  int udp_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;  // faults and session counts
  std::deque<HartIpFault> faults_;
  std::atomic<int> open_{0};
  std::atomic<int> initiated_{0};
};

}  // namespace sim
