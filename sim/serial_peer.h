// The simulated flowmeter on a serial line: a pseudo-terminal pair whose other end a host opens
// as it would a HART modem's port. Requests are hunted in the byte stream; replies go out with
// preambles, at 1200 baud byte timing, after the slave's turnaround, on a port set to 8O1.
//
//   sim::SerialPeer serial(device);
//   serial.Open(&error);                 // serial.path(): "/dev/pts/7"
//   serial.Serve(stop);                  // until `stop` is set; Ctrl-C sets it in ddhost
//
// Faults can be injected for the next replies (a dropped reply, a corrupted check byte, a late
// reply, a gap in the middle of a reply), as a loop with a bad contact would produce.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>

#include "hart/responder.h"
#include "hart/wire_time.h"
#include "sim/shared_device.h"

namespace sim {

enum class Fault { Drop, CorruptCheckByte, Late, Gap };

struct SerialPeerOptions {
  std::chrono::microseconds byteTime = hart::kCharacterTime;
  std::chrono::milliseconds turnaround{20};  // end of request to start of reply
  int replyPreambles = hart::kDefaultPreambles;
  std::chrono::milliseconds late{600};  // Fault::Late: the extra delay
  std::chrono::milliseconds gap{250};   // Fault::Gap: the pause in mid-reply
};

class SerialPeer {
 public:
  explicit SerialPeer(hart::Responder& device, SerialPeerOptions options = {});
  ~SerialPeer();
  SerialPeer(const SerialPeer&) = delete;
  SerialPeer& operator=(const SerialPeer&) = delete;

  // Opens the pseudo-terminal pair; false with `error` when the system has none to give.
  bool Open(std::string* error);
  // The terminal the host opens.
  const std::string& path() const { return path_; }

  // Answers requests until `stop` is set (checked at least every 100 ms).
  void Serve(const std::atomic<bool>& stop);

  // The next `count` replies suffer `fault`.
  void Inject(Fault fault, int count = 1);
  // Requests received so far (whole frames, good or bad), and those dealt with: answered (the
  // whole reply written), dropped by a fault, or left unanswered by the device.
  int requests() const { return requests_; }
  int handled() const { return handled_; }
  // Preambles in front of the last request received.
  int lastPreambles() const { return lastPreambles_; }

 private:
  void Answer(std::span<const uint8_t> pdu);
  void Send(std::span<const uint8_t> bytes, size_t gapAt);

  hart::Responder& device_;
  SerialPeerOptions options_;
  int master_ = -1;
  int slave_ = -1;  // kept open so the line stays up while hosts come and go
  std::string path_;
  std::mutex faultsMutex_;
  std::deque<Fault> faults_;
  std::atomic<int> requests_{0};
  std::atomic<int> handled_{0};
  std::atomic<int> lastPreambles_{0};
};

}  // namespace sim
