// The simulated flowmeter behind a pseudo-terminal.
#include "sim/serial_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace sim {

SerialPeer::SerialPeer(hart::Responder& device, SerialPeerOptions options)
    : device_(device), options_(options) {}

// Closes the slave end and then the master end; each stays -1 unless Open got that far, so a
// failed or missing Open leaves nothing to close.
SerialPeer::~SerialPeer() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool SerialPeer::Open(std::string* error) {
  // grantpt and unlockpt must both succeed before ptsname gives the slave's name; a master opened
  // before either fails is still closed by the destructor.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ::ptsname(master_);
  if (!name) {
    *error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  path_ = name;
  // The terminal settings below are set on this slave end, which the host's port also reaches.
  slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    *error = "cannot open " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // A raw line at the modem's settings, so nothing is echoed or translated.
  termios t{};
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);
  // cfmakeraw clears parity, so 8 data bits, odd parity and one stop bit are set after it; CLOCAL
  // ignores modem control lines and CREAD enables the receiver.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB);
  t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
  ::cfsetispeed(&t, B1200);
  ::cfsetospeed(&t, B1200);
  ::tcsetattr(slave_, TCSANOW, &t);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

// Faults queue in order; Answer takes one only for a reply the device actually gives.
void SerialPeer::Inject(Fault fault, int count) {
  std::lock_guard lock(faultsMutex_);
  for (int i = 0; i < count; ++i) faults_.push_back(fault);
}

void SerialPeer::Serve(const std::atomic<bool>& stop) {
  std::vector<uint8_t> in;
  while (!stop) {
    pollfd p{master_, POLLIN, 0};
    // The 100 ms poll timeout is what bounds how long `stop` goes unchecked.
    if (::poll(&p, 1, 100) <= 0 || (p.revents & POLLIN) == 0) continue;
    uint8_t buf[256];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) continue;
    // Bytes collect across reads, since one frame may arrive over several reads.
    in.insert(in.end(), buf, buf + n);
    while (true) {
      hart::Frame f;
      // Each scan consumes bytes from the front of `in`; the inner loop keeps scanning until
      // ScanFrame needs more bytes.
      const hart::Scan scan = hart::ScanFrame(in, false, &f);
      if (scan.status == hart::Scan::Found) {
        ++requests_;
        size_t preambles = 0;
        // Counts preamble bytes backwards from the PDU until a non-preamble byte or the buffer
        // start; with 00 FF FF FF FF FF and then the delimiter, pduStart is 6 and five preambles
        // are counted.
        while (preambles < scan.pduStart && in[scan.pduStart - 1 - preambles] == hart::kPreamble)
          ++preambles;
        lastPreambles_ = static_cast<int>(preambles);
        Answer(std::span(in).subspan(scan.pduStart, scan.consumed - scan.pduStart));
        // Incremented only after Answer returns, so after the whole reply was written, a fault
        // dropped it, or the device gave none.
        ++handled_;
      }
      // Consumed bytes go even when more are needed, so discarded bytes are not scanned again.
      in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(scan.consumed));
      if (scan.status == hart::Scan::NeedMore) break;
    }
  }
}

void SerialPeer::Answer(std::span<const uint8_t> pdu) {
  // The device's Transact takes a whole frame, so default preambles go in front of the received
  // PDU.
  std::vector<uint8_t> wire(static_cast<size_t>(hart::kDefaultPreambles), hart::kPreamble);
  wire.insert(wire.end(), pdu.begin(), pdu.end());
  const std::vector<uint8_t> reply = device_.Transact(wire);
  if (reply.empty()) return;  // not addressed to this device

  std::optional<Fault> fault;
  {
    std::lock_guard lock(faultsMutex_);
    if (!faults_.empty()) {
      fault = faults_.front();
      faults_.pop_front();
    }
  }
  // The device's own preambles are stripped and replaced by options_.replyPreambles of them.
  const std::span<const uint8_t> replyPdu = hart::PduOf(reply);
  std::vector<uint8_t> out(static_cast<size_t>(options_.replyPreambles), hart::kPreamble);
  out.insert(out.end(), replyPdu.begin(), replyPdu.end());
  size_t gapAt = out.size();
  // The turnaround is waited out before every reply, a dropped one included.
  std::this_thread::sleep_for(options_.turnaround);
  if (fault == Fault::Drop) return;
  // The last byte of the frame is its check byte; flipping bits in it spoils the check.
  if (fault == Fault::CorruptCheckByte) out.back() ^= 0x5A;
  if (fault == Fault::Late) std::this_thread::sleep_for(options_.late);
  // With 5 preambles and a 20-byte PDU, out holds 25 bytes and the pause falls before byte 12;
  // without Gap, gapAt equals the size and is never reached.
  if (fault == Fault::Gap) gapAt = out.size() / 2;
  Send(out, gapAt);
}

void SerialPeer::Send(std::span<const uint8_t> bytes, size_t gapAt) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == gapAt) std::this_thread::sleep_for(options_.gap);
    // A write that fails with EINTR or EAGAIN waits up to 10 ms for the master to become writable
    // and then retries the same byte.
    while (::write(master_, &bytes[i], 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
    // The pause after each byte paces the reply at the line's character time.
    std::this_thread::sleep_for(options_.byteTime);
  }
}

}  // namespace sim
