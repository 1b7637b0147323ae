// A simulated device as a HART-IP device: a server on TCP and UDP (the same port number) that
// accepts up to `maxSessions` sessions at once and hands their token-passing PDUs to one
// hart::Responder (a sim::SharedDevice when another peer serves the same device, or a simulated
// I/O system) in turn, on the serving thread. The message rules are sim::HartIpProtocol's.
// A reply the responder says is due later (a paced loop) waits on a timer while the serving
// thread goes on with other clients: a TCP connection takes its next message once the reply
// has gone, a UDP reply leaves at its due time even if its peer has gone meanwhile.
//
// One event loop carries every client; nothing a client does holds the others up or stays
// behind once it has gone. A session ends on Session Close, when the client goes, or when it
// stays silent longer than its inactivity close time; a TCP connection that initiates no
// session is closed after `greetingLimit`, and one whose replies the client does not take in
// (a client that sends and never reads) after `sendLimit`. A UDP client that sends without a
// session gets the Error "session closed".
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
#include <memory>
#include <string>

#include "hart/ip.h"
#include "hart/responder.h"
#include "sim/hart_ip_protocol.h"
#include "sim/shared_device.h"

namespace sim {

struct HartIpServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = hart::ip::kDefaultPort;
  bool tcp = true;
  bool udp = true;
  int maxSessions = 4;
  // The inactivity close times granted: a request outside is set to the nearest bound.
  std::chrono::milliseconds minInactivity{1000};
  std::chrono::milliseconds maxInactivity{std::chrono::minutes(10)};
  std::chrono::milliseconds greetingLimit{std::chrono::seconds(30)};  // connect to initiate
  std::chrono::milliseconds sendLimit{std::chrono::seconds(5)};       // one reply's send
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

  // Serves until `stop` is set (checked at least every 100 ms), then closes every connection.
  void Serve(const std::atomic<bool>& stop);

  void Inject(HartIpFault fault) { protocol_.Inject(fault); }
  // Sessions open now, and initiated since start; TCP connections open now.
  int openSessions() const { return protocol_.openSessions(); }
  int sessionsInitiated() const { return protocol_.sessionsInitiated(); }
  int connections() const { return connections_; }

 private:
  struct Impl;
  class Connection;

  HartIpServerOptions options_;
  HartIpProtocol protocol_;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
};

}  // namespace sim
