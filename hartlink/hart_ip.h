// The HART-IP client link, over TCP or UDP (port 5094 by default).
//
// Open connects and initiates a session (master type, inactivity close time); while the link is
// idle a thread sends Keep Alive messages well within that time; Close ends the session. Each
// request PDU travels as a token-passing PDU message with the next sequence number; only the
// response with the same sequence number is taken, its status byte checked. When the peer has
// closed the session (the connection ended, or an Error message "session closed"), the link
// reconnects once and sends the request again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "hart/ip.h"
#include "hartlink/link.h"

namespace hartlink {

struct HartIpOptions {
  std::string host = "127.0.0.1";
  uint16_t port = hart::ip::kDefaultPort;
  bool udp = false;
  bool primaryMaster = true;
  std::chrono::milliseconds timeout{2000};  // connecting, and each response
  uint32_t inactivityMs = 60000;            // the session's inactivity close time asked for
  std::chrono::milliseconds keepAlive{0};   // idle time before a Keep Alive; 0: a third of it
};

class HartIpLink : public Link {
 public:
  explicit HartIpLink(HartIpOptions options);
  ~HartIpLink() override;
  HartIpLink(const HartIpLink&) = delete;
  HartIpLink& operator=(const HartIpLink&) = delete;

  // Connects and initiates the session; false with `error` naming the peer and what failed.
  bool Open(std::string* error);
  // Initiates the session over a connection the caller made (the link closes `fd`; should the
  // peer close the session, the link reconnects to the configured host and port).
  bool Adopt(int fd, std::string* error);
  // Closes the session (Session Close) and the connection.
  void Close();

  Result Transact(std::span<const uint8_t> request) override;
  std::string Name() const override;

  // Sends one Keep Alive now; false with `error` when it was not answered.
  bool KeepAlive(std::string* error);
  // The inactivity close time the server granted (ms).
  uint32_t inactivityMs() const { return granted_; }
  // Sessions initiated again after the peer closed one.
  int reconnects() const { return reconnects_; }

 private:
  struct Answer {
    Failure failure = Failure::None;
    std::string detail;
    hart::ip::Header header;
    std::vector<uint8_t> body;
    bool peerClosed = false;  // the session ended on the peer's side
  };
  bool Connect(std::string* error);   // socket, connection, session initiate
  bool Initiate(std::string* error);  // session initiate on the connection
  void StartKeepAlive();
  void Disconnect();
  Answer Exchange(hart::ip::Id id, std::span<const uint8_t> body);
  bool SendMessage(const std::vector<uint8_t>& message);
  void Receive(uint16_t sequence, hart::ip::Id id, Answer* a);
  void KeepAliveLoop();

  HartIpOptions options_;
  std::mutex mutex_;  // one exchange at a time
  std::condition_variable wake_;
  std::thread keepAliveThread_;
  bool stopping_ = false;
  bool closed_ = true;  // until Open, and after Close
  std::chrono::steady_clock::time_point lastActivity_;
  int fd_ = -1;
  uint16_t sequence_ = 0;
  uint32_t granted_ = 0;
  int reconnects_ = 0;
};

}  // namespace hartlink
