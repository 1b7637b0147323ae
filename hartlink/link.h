// The link to a HART device: one request PDU in, the reply PDU or a typed failure out.
//
//   hartlink::InProcessLink link(meter);          // or SerialLink, HartIpLink
//   hartlink::Result r = link.Transact(pdu);      // pdu: delimiter .. check byte, no preambles
//   if (r.ok()) use(r.frame);                     // else r.failure, r.detail
//
// A PDU is a HART frame without its preambles (hart::PduOf, hart::DecodePdu); each link adds
// and strips what its medium needs (preambles, HART-IP headers). A link learns the number of
// request preambles from a command 0 or 11 reply that passes through it and sends that many
// from then on. Timing, retries and the master role are the link's own configuration; callers
// above never know which link they hold. Transact blocks for at most the link's configured
// timeouts and retries. A link serves one caller at a time.
//
// Listeners see every PDU that crossed the link, in both directions, with its time: traces and
// captures are built on them. A listener is called on the thread that carries the transaction
// (the event loop's, for the serial and HART-IP links) while the caller waits, one call at a
// time for one link.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hart/frame.h"

namespace hartlink {

enum class Failure {
  None,
  NoReply,   // the device stayed silent (after the configured retries)
  BadFrame,  // what came back was not a valid reply (check byte, gap, truncated, wrong header)
  Timeout,   // the transport delivered no answer in time
  LinkDown,  // the port or connection could not be opened or was lost
  Refused,   // the gateway or server refused the request (HART-IP error status)
};

const char* Describe(Failure f);

struct Result {
  Failure failure = Failure::None;
  std::vector<uint8_t> reply;  // the reply PDU (no preambles)
  hart::Frame frame;           // the reply decoded
  std::string detail;          // failures: what happened, naming the port or peer
  int attempts = 0;            // requests sent for this transaction

  bool ok() const { return failure == Failure::None; }
};

enum class Direction { ToDevice, FromDevice };

class Listener {
 public:
  virtual ~Listener() = default;
  // One PDU that crossed the link (a request sent or a reply received), with the number of
  // preambles that went with it on a loop (0 on HART-IP).
  virtual void OnFrame(Direction direction, std::span<const uint8_t> pdu, int preambles,
                       std::chrono::system_clock::time_point when) = 0;
  // HART-IP links also report every whole HART-IP message (header and body), session
  // messages included, and whether it went by UDP.
  virtual void OnMessage(Direction /*direction*/, std::span<const uint8_t> /*message*/,
                         bool /*udp*/, std::chrono::system_clock::time_point /*when*/) {}
};

class Link {
 public:
  virtual ~Link() = default;

  // Delivers a request PDU and waits for the reply.
  virtual Result Transact(std::span<const uint8_t> request) = 0;

  // What the link connects to, for messages ("serial /dev/ttyUSB0", "hart-ip tcp 127.0.0.1:5094").
  virtual std::string Name() const = 0;

  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);

 protected:
  void Notify(Direction direction, std::span<const uint8_t> pdu, int preambles) const;
  void NotifyMessage(Direction direction, std::span<const uint8_t> message, bool udp) const;
  // Checks a reply PDU against its request; fills `r` (frame, or BadFrame with a detail).
  static void Accept(std::span<const uint8_t> request, std::vector<uint8_t> reply, Result* r);

 private:
  std::vector<Listener*> listeners_;
};

// Request preambles a device asks for in a command 0 or 11 reply (0: not such a reply).
int PreamblesRequested(const hart::Frame& reply);

}  // namespace hartlink
