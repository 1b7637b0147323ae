// The link over a serial HART modem: a tty at 1200 baud, 8 data bits, odd parity, 1 stop bit.
//
// A request goes out with its preambles while RTS is asserted (released after the last byte
// has left, as RS-232 HART modems need; a port without modem lines, such as a pseudo-terminal,
// is driven without it). The reply is hunted in the received bytes (preambles, delimiter, byte
// count): it must start within `replyTimeout` of the last request byte, and its bytes follow
// each other within `byteGap`. No reply, a bad check byte or a reply broken off is retried
// `retries` times; then the transaction fails with NoReply or BadFrame. Whatever the line
// carries, a reply that has not ended within the longest reply's wire time is given up.
//
// The link runs on an IoLoop (the process's shared one by default): reads take whatever the
// port holds, and the waits are timers on the loop. Transact waits in the caller's thread;
// TransactAsync returns at once and calls back on the loop's thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hartlink/io_loop.h"
#include "hartlink/link.h"

namespace hartlink {

struct SerialOptions {
  std::string port;                             // "/dev/ttyUSB0"
  int preambles = hart::kDefaultPreambles;      // until a command 0 reply names the count
  int retries = 3;                              // further attempts after the first
  bool primaryMaster = true;                    // the master bit of every request
  bool rts = true;                              // drive RTS for transmit where the port has it
  std::chrono::milliseconds replyTimeout{300};  // last request byte to the reply's first
  std::chrono::milliseconds byteGap{50};        // longest pause inside a reply
};

class SerialLink : public Link {
 public:
  explicit SerialLink(SerialOptions options, IoLoop& loop = IoLoop::Shared());
  ~SerialLink() override;
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens and configures the port; false with `error` naming the port and what failed.
  bool Open(std::string* error);
  // Takes over a port the caller opened and set up (the link closes `fd`).
  void Adopt(int fd);
  void Close();

  Result Transact(std::span<const uint8_t> request) override;
  // One transaction, calling `done` on the loop's thread with its result.
  void TransactAsync(std::vector<uint8_t> request, std::function<void(Result)> done);
  std::string Name() const override { return "serial " + options_.port; }

  int preambles() const;
  // Whether RTS is driven (false when the port has no modem lines or the option is off).
  bool drivesRts() const;

 private:
  struct Impl;
  SerialOptions options_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace hartlink
