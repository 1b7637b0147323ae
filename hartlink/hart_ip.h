// The HART-IP client link, over TCP or UDP (port 5094 by default), on an event loop.
//
// Open connects and initiates a session (master type, inactivity close time); while the link is
// idle a timer on the loop sends Keep Alive messages well within the time granted; Close ends
// the session. Each request PDU travels as a token-passing PDU message with the next sequence
// number; only the response with the same sequence number is taken, its status byte checked.
// When the peer has closed the session (the connection ended, or an Error message "session
// closed"), the link reconnects once and sends the request again. A PDU response with no PDU
// and the status "invalid selection" is the server's word that no device answered: NoReply. A server whose sessions are
// all in use refuses the session initiate: sessionsInUse() tells a caller that may wait and try
// again.
//
// The link runs on an IoLoop (the process's shared one by default) with any number of other
// links: Open, Transact, KeepAlive and Close wait in the caller's thread, bounded by `timeout`;
// OpenAsync and TransactAsync return at once and call back on the loop's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hart/ip.h"
#include "hartlink/io_loop.h"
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
  explicit HartIpLink(HartIpOptions options, IoLoop& loop = IoLoop::Shared());
  ~HartIpLink() override;
  HartIpLink(const HartIpLink&) = delete;
  HartIpLink& operator=(const HartIpLink&) = delete;

  // Connects and initiates the session; false with `error` naming the peer and what failed.
  bool Open(std::string* error);
  // The same, calling `done` (ok, error) on the loop's thread when it is over.
  void OpenAsync(std::function<void(bool, std::string)> done);
  // Initiates the session over a connected stream socket the caller made (the link closes `fd`;
  // should the peer close the session, the link reconnects to the configured host and port).
  bool Adopt(int fd, std::string* error);
  // Closes the session (Session Close) and the connection.
  void Close();

  Result Transact(std::span<const uint8_t> request) override;
  // One transaction, calling `done` on the loop's thread with its result.
  void TransactAsync(std::vector<uint8_t> request, std::function<void(Result)> done);
  std::string Name() const override;

  // Sends one Keep Alive now; false with `error` when it was not answered.
  bool KeepAlive(std::string* error);
  // The inactivity close time the server granted (ms).
  uint32_t inactivityMs() const;
  // Sessions initiated again after the peer closed one.
  int reconnects() const;
  // Whether the last session initiate was refused because all the server's sessions were in
  // use (HART-IP status 15).
  bool sessionsInUse() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace hartlink
