// The serial HART modem link: termios set-up, RTS keying, reply hunting with HART timing, on
// the event loop. Everything in Impl runs on the loop's thread; the public calls post to it.
#include "hartlink/serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>

#include "hart/wire_time.h"
#include "hartlink/on_loop.h"

namespace hartlink {

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText() {
  return std::strerror(errno);
}

// The longest reply on the wire: 20 preambles and a frame with 255 data bytes at 1200 bit/s,
// 11 bits a character, is about 2.7 s.
constexpr std::chrono::milliseconds kLongestReply{3000};

bool SetRts(int fd, bool on) {
  int bits = TIOCM_RTS;
  return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

}  // namespace

struct SerialLink::Impl : std::enable_shared_from_this<Impl> {
  using Done = std::function<void()>;

  Impl(SerialLink* owner, const SerialOptions& options, IoLoop& loop)
      : owner(owner), o(options), loop(loop), io(loop.context()), port(io), timer(io),
        preambles(options.preambles) {}

  SerialLink* owner;  // null once the link is gone
  SerialOptions o;
  IoLoop& loop;
  asio::io_context& io;
  asio::serial_port port;
  asio::steady_timer timer;
  std::atomic<int> preambles;
  std::atomic<bool> drivesRts{false};
  bool busy = false;
  std::deque<std::function<void(Done)>> queue;

  // The transaction under way.
  std::vector<uint8_t> pdu;
  hart::Frame sent;
  std::function<void(Result)> finished;
  int attempt = 0;
  uint64_t generation = 0;  // of the attempt under way: older handlers are stale
  std::vector<uint8_t> wire;
  std::vector<uint8_t> in;
  std::array<uint8_t, 256> chunk{};
  bool frameStarted = false;  // preambles and a delimiter seen, the rest not yet
  Clock::time_point replyDeadline, lastDeadline, deadline;

  int fd() { return port.native_handle(); }

  void Run(std::function<void(Done)> op) {
    queue.push_back(std::move(op));
    if (!busy) Next();
  }
  void Next() {
    if (queue.empty()) {
      busy = false;
      return;
    }
    busy = true;
    auto op = std::move(queue.front());
    queue.pop_front();
    op([self = shared_from_this()] { asio::post(self->io, [self] { self->Next(); }); });
  }

  void Transact(std::vector<uint8_t> request, std::function<void(Result)> done) {
    if (!port.is_open()) {
      Result r;
      r.failure = Failure::LinkDown;
      r.detail = "serial port " + o.port + " is not open";
      return done(std::move(r));
    }
    pdu = std::move(request);
    hart::SetMaster(pdu, o.primaryMaster);
    hart::DecodePdu(pdu, false, &sent);
    finished = std::move(done);
    attempt = 0;
    StartAttempt();
  }

  void StartAttempt() {
    const uint64_t g = ++generation;
    wire.assign(static_cast<size_t>(preambles.load()), hart::kPreamble);
    wire.insert(wire.end(), pdu.begin(), pdu.end());
    ::tcflush(fd(), TCIFLUSH);  // whatever arrived late belongs to an earlier attempt
    in.clear();
    frameStarted = false;
    if (drivesRts) SetRts(fd(), true);
    // A write that never completes (a port that does not drain) is bounded as well.
    timer.expires_after(hart::CharacterTime(wire.size()) + o.replyTimeout + kLongestReply);
    timer.async_wait([self = shared_from_this(), g](const asio::error_code& e) {
      if (e || g != self->generation) return;
      self->EndAttempt(Failure::LinkDown, "cannot write to serial port " + self->o.port +
                                              ": the port takes no data");
    });
    asio::async_write(port, asio::buffer(wire), [self = shared_from_this(), g](
                                                    const asio::error_code& e, size_t) {
      if (g != self->generation) return;
      if (e) {
        if (self->drivesRts) SetRts(self->fd(), false);
        return self->EndAttempt(Failure::LinkDown,
                                "cannot write to serial port " + self->o.port + ": " + e.message());
      }
      // The bytes are in the driver; they leave the UART over their wire time. RTS stays up
      // until the last has left (waited for on a timer, so the loop never blocks for long).
      const auto onWire = hart::CharacterTime(self->wire.size());
      if (!self->drivesRts) return self->Sent(onWire);
      self->timer.expires_after(onWire);
      self->timer.async_wait([self, g](const asio::error_code& err) {
        if (err || g != self->generation) return;
        ::tcdrain(self->fd());  // nearly nothing left by now
        SetRts(self->fd(), false);
        self->Sent(std::chrono::microseconds(0));
      });
    });
  }

  // The request is written; `stillOnWire` of it may still be leaving the port.
  void Sent(std::chrono::microseconds stillOnWire) {
    if (owner) owner->Notify(Direction::ToDevice, pdu, static_cast<int>(wire.size() - pdu.size()));
    replyDeadline = Clock::now() + stillOnWire + o.replyTimeout;
    // However busy the line stays (noise, other masters), an answer is over by then.
    lastDeadline = replyDeadline + kLongestReply;
    deadline = replyDeadline;
    ArmTimer();
    Read();
  }

  void ArmTimer() {
    const uint64_t g = generation;
    timer.expires_at(std::min(deadline, lastDeadline));
    timer.async_wait([self = shared_from_this(), g](const asio::error_code& e) {
      if (e || g != self->generation) return;
      self->TimerExpired();
    });
  }

  void TimerExpired() {
    const auto now = Clock::now();
    if (now >= lastDeadline) {
      return EndAttempt(frameStarted ? Failure::BadFrame : Failure::NoReply,
                        frameStarted ? "reply not finished in time"
                                     : "no reply (the line stayed busy)");
    }
    if (frameStarted) return EndAttempt(Failure::BadFrame, "reply broken off after a gap");
    if (now < replyDeadline) {  // noise only so far: the reply may still start
      deadline = replyDeadline;
      return ArmTimer();
    }
    EndAttempt(Failure::NoReply, "no reply");
  }

  void Read() {
    const uint64_t g = generation;
    port.async_read_some(asio::buffer(chunk), [self = shared_from_this(), g](
                                                  const asio::error_code& e, size_t n) {
      if (g != self->generation) return;
      if (e) {
        return self->EndAttempt(Failure::LinkDown,
                                "serial port " + self->o.port + " closed: " + e.message());
      }
      self->Received(n);
    });
  }

  void Received(size_t n) {
    in.insert(in.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n));
    const auto now = Clock::now();
    if (now >= lastDeadline) return TimerExpired();
    deadline = now + o.byteGap;
    while (true) {
      hart::Frame f;
      const hart::Scan scan = hart::ScanFrame(in, true, &f);
      if (scan.status == hart::Scan::NeedMore) {
        in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(scan.consumed));
        frameStarted = in.size() >= 2;  // the reply's preambles have begun
        ArmTimer();
        return Read();
      }
      const std::span<const uint8_t> found =
          std::span(in).subspan(scan.pduStart, scan.consumed - scan.pduStart);
      size_t before = 0;
      while (before < scan.pduStart && in[scan.pduStart - 1 - before] == hart::kPreamble) ++before;
      if (owner) owner->Notify(Direction::FromDevice, found, static_cast<int>(before));
      if (scan.error != hart::FrameError::None)
        return EndAttempt(Failure::BadFrame, hart::Describe(scan.error));
      if (sent.command != f.command || !sent.address.SameDevice(f.address)) {
        // Another master's exchange on the loop: keep listening for ours.
        in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(scan.consumed));
        frameStarted = in.size() >= 2;
        continue;
      }
      Result r;
      Accept(pdu, std::vector<uint8_t>(found.begin(), found.end()), &r);
      return EndAttempt(std::move(r));
    }
  }

  void EndAttempt(Failure failure, std::string detail) {
    Result r;
    r.failure = failure;
    r.detail = std::move(detail);
    EndAttempt(std::move(r));
  }

  void EndAttempt(Result r) {
    ++generation;
    timer.cancel();
    asio::error_code ignore;
    port.cancel(ignore);  // the read under way, if any: its handler is stale now
    r.attempts = ++attempt;
    const bool again = r.failure == Failure::NoReply || r.failure == Failure::BadFrame;
    if (again && attempt < 1 + std::max(0, o.retries)) return StartAttempt();
    if (r.ok()) {
      if (const int wanted = PreamblesRequested(r.frame); wanted > 0)
        preambles = std::clamp(wanted, hart::kMinPreambles, 20);
    } else if (again) {
      r.detail += " on serial port " + o.port + " after " + std::to_string(r.attempts) +
                  (r.attempts == 1 ? " attempt" : " attempts");
    }
    auto done = std::move(finished);
    finished = nullptr;
    done(std::move(r));
  }
};

SerialLink::SerialLink(SerialOptions options, IoLoop& loop)
    : options_(std::move(options)), impl_(std::make_shared<Impl>(this, options_, loop)) {}

SerialLink::~SerialLink() {
  Close();
  std::shared_ptr<Impl> impl = impl_;
  detail::WaitOn<bool>(impl->loop, [impl](std::function<void(bool)> done) {
    impl->owner = nullptr;
    done(true);
  });
}

bool SerialLink::Open(std::string* error) {
  Close();
  const int fd_ = ::open(options_.port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    *error = "cannot open serial port " + options_.port + ": " + ErrnoText();
    return false;
  }
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) {
    *error = "serial port " + options_.port + " is not a terminal: " + ErrnoText();
    ::close(fd_);
    return false;
  }
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // At least one byte per read: on a non-blocking terminal an empty read is then "nothing yet"
  // (EAGAIN), never taken for the end of the line.
  t.c_cc[VMIN] = 1;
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
    ::close(fd_);
    return false;
  }
  ::tcflush(fd_, TCIOFLUSH);
  Adopt(fd_);
  return true;
}

void SerialLink::Adopt(int fd) {
  Close();
  std::shared_ptr<Impl> impl = impl_;
  detail::WaitOn<bool>(impl->loop, [impl, fd](std::function<void(bool)> done) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0 && (t.c_cc[VMIN] != 1 || t.c_cc[VTIME] != 0)) {
      t.c_cc[VMIN] = 1;  // see Open
      t.c_cc[VTIME] = 0;
      ::tcsetattr(fd, TCSANOW, &t);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    asio::error_code e;
    impl->port.assign(fd, e);
    // RTS low (receive) until a request goes out; a port without modem lines refuses the ioctl.
    impl->drivesRts = !e && impl->o.rts && SetRts(fd, false);
    if (e) ::close(fd);
    done(true);
  });
}

void SerialLink::Close() {
  std::shared_ptr<Impl> impl = impl_;
  detail::WaitOn<bool>(impl->loop, [impl](std::function<void(bool)> done) {
    impl->Run([impl, done](Impl::Done next) {
      asio::error_code ignore;
      impl->port.close(ignore);
      done(true);
      next();
    });
  });
}

void SerialLink::TransactAsync(std::vector<uint8_t> request, std::function<void(Result)> done) {
  std::shared_ptr<Impl> impl = impl_;
  asio::post(impl->io, [impl, request = std::move(request), done = std::move(done)]() mutable {
    impl->Run([impl, request = std::move(request), done = std::move(done)](Impl::Done next) mutable {
      impl->Transact(std::move(request), [done = std::move(done), next](Result r) {
        done(std::move(r));
        next();
      });
    });
  });
}

Result SerialLink::Transact(std::span<const uint8_t> request) {
  std::vector<uint8_t> pdu(request.begin(), request.end());
  return detail::WaitOn<Result>(impl_->loop, [this, &pdu](std::function<void(Result)> done) {
    TransactAsync(std::move(pdu), std::move(done));
  });
}

int SerialLink::preambles() const {
  return impl_->preambles;
}

bool SerialLink::drivesRts() const {
  return impl_->drivesRts;
}

}  // namespace hartlink
