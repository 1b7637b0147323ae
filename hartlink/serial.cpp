// The serial HART modem link: termios set-up, RTS keying, reply hunting with HART timing.
#include "hartlink/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hartlink {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText() {
  return std::strerror(errno);
}

// The longest reply on the wire: 20 preambles and a frame with 255 data bytes at 1200 bit/s,
// 11 bits a character, is about 2.7 s.
constexpr std::chrono::milliseconds kLongestReply{3000};

// Waits until `fd` is readable or `deadline` passes; false on timeout or error.
bool WaitReadable(int fd, Clock::time_point deadline) {
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return (p.revents & POLLIN) != 0;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SerialLink::SerialLink(SerialOptions options)
    : options_(std::move(options)), preambles_(options_.preambles) {}

SerialLink::~SerialLink() {
  Close();
}

bool SerialLink::Open(std::string* error) {
  Close();
  fd_ = ::open(options_.port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    *error = "cannot open serial port " + options_.port + ": " + ErrnoText();
    return false;
  }
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) {
    *error = "serial port " + options_.port + " is not a terminal: " + ErrnoText();
    Close();
    return false;
  }
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B1200);
  ::cfsetospeed(&t, B1200);
  // A pseudo-terminal has no parity and reports the set-up as partly refused: what matters is
  // that the line is raw, 8 bits, 1200 baud.
  termios applied{};
  if (::tcsetattr(fd_, TCSANOW, &t) != 0 &&
      (::tcgetattr(fd_, &applied) != 0 || (applied.c_cflag & CSIZE) != CS8 ||
       (applied.c_lflag & (ICANON | ECHO)) != 0 || ::cfgetospeed(&applied) != B1200)) {
    *error = "cannot set 1200 baud 8O1 on serial port " + options_.port + ": " + ErrnoText();
    Close();
    return false;
  }
  // RTS low (receive) until a request goes out; a port without modem lines refuses the ioctl.
  drivesRts_ = options_.rts && SetRts(false);
  ::tcflush(fd_, TCIOFLUSH);
  return true;
}

void SerialLink::Adopt(int fd) {
  Close();
  fd_ = fd;
  drivesRts_ = options_.rts && SetRts(false);
}

void SerialLink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SerialLink::SetRts(bool on) {
  int bits = TIOCM_RTS;
  return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

Result SerialLink::Transact(std::span<const uint8_t> request) {
  Result r;
  if (fd_ < 0) {
    r.failure = Failure::LinkDown;
    r.detail = "serial port " + options_.port + " is not open";
    return r;
  }
  std::vector<uint8_t> pdu(request.begin(), request.end());
  hart::SetMaster(pdu, options_.primaryMaster);
  const int attempts = 1 + std::max(0, options_.retries);
  for (int i = 0; i < attempts; ++i) {
    r = Attempt(pdu);
    r.attempts = i + 1;
    if (r.failure != Failure::NoReply && r.failure != Failure::BadFrame) break;
  }
  if (r.ok()) {
    if (const int wanted = PreamblesRequested(r.frame); wanted > 0)
      preambles_ = std::clamp(wanted, hart::kMinPreambles, 20);
  } else if (r.failure == Failure::NoReply || r.failure == Failure::BadFrame) {
    r.detail += " on serial port " + options_.port + " after " + std::to_string(r.attempts) +
                (r.attempts == 1 ? " attempt" : " attempts");
  }
  return r;
}

Result SerialLink::Attempt(std::span<const uint8_t> pdu) {
  Result r;
  hart::Frame sent;
  hart::DecodePdu(pdu, false, &sent);
  std::vector<uint8_t> wire(static_cast<size_t>(preambles_), hart::kPreamble);
  wire.insert(wire.end(), pdu.begin(), pdu.end());

  ::tcflush(fd_, TCIFLUSH);  // whatever arrived late belongs to an earlier attempt
  if (drivesRts_) SetRts(true);
  const bool written = WriteAll(fd_, wire);
  ::tcdrain(fd_);  // the last byte has left the UART
  if (drivesRts_) SetRts(false);
  if (!written) {
    r.failure = Failure::LinkDown;
    r.detail = "cannot write to serial port " + options_.port + ": " + ErrnoText();
    return r;
  }
  Notify(Direction::ToDevice, pdu, preambles_);

  const Clock::time_point sentAt = Clock::now();
  const Clock::time_point replyDeadline = sentAt + options_.replyTimeout;
  // However busy the line stays (noise, other masters), an answer is over by then.
  const Clock::time_point lastDeadline = replyDeadline + kLongestReply;
  std::vector<uint8_t> in;
  bool frameStarted = false;  // preambles and a delimiter seen, the rest not yet
  Clock::time_point deadline = replyDeadline;
  while (true) {
    if (Clock::now() >= lastDeadline) {
      r.failure = frameStarted ? Failure::BadFrame : Failure::NoReply;
      r.detail = frameStarted ? "reply not finished in time" : "no reply (the line stayed busy)";
      return r;
    }
    if (!WaitReadable(fd_, std::min(deadline, lastDeadline))) {
      if (frameStarted) {
        r.failure = Failure::BadFrame;
        r.detail = "reply broken off after a gap";
        return r;
      }
      if (Clock::now() < replyDeadline) {  // noise only so far: the reply may still start
        deadline = replyDeadline;
        continue;
      }
      r.failure = Failure::NoReply;
      r.detail = "no reply";
      return r;
    }
    uint8_t buf[256];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      r.failure = Failure::LinkDown;
      r.detail = "serial port " + options_.port + " closed: " + (n < 0 ? ErrnoText() : "end");
      return r;
    }
    in.insert(in.end(), buf, buf + n);
    deadline = Clock::now() + options_.byteGap;

    hart::Frame f;
    const hart::Scan scan = hart::ScanFrame(in, true, &f);
    if (scan.status == hart::Scan::NeedMore) {
      in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(scan.consumed));
      frameStarted = in.size() >= 2;  // the reply's preambles have begun
      continue;
    }
    const std::span<const uint8_t> found =
        std::span(in).subspan(scan.pduStart, scan.consumed - scan.pduStart);
    size_t preambles = 0;
    while (preambles < scan.pduStart && in[scan.pduStart - 1 - preambles] == hart::kPreamble)
      ++preambles;
    Notify(Direction::FromDevice, found, static_cast<int>(preambles));
    if (scan.error != hart::FrameError::None) {
      r.failure = Failure::BadFrame;
      r.detail = hart::Describe(scan.error);
      return r;
    }
    if (sent.command != f.command || !sent.address.SameDevice(f.address)) {
      // Another master's exchange on the loop: keep listening for ours.
      in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(scan.consumed));
      frameStarted = in.size() >= 2;
      continue;
    }
    Accept(pdu, std::vector<uint8_t>(found.begin(), found.end()), &r);
    return r;
  }
}

}  // namespace hartlink
