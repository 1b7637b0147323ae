// The HART-IP client: sockets, session messages, sequence matching and the keep-alive thread.
#include "hartlink/hart_ip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hartlink {

namespace {

using Clock = std::chrono::steady_clock;

int MillisLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until `deadline`; false on timeout (also once the deadline has
// passed, however much keeps arriving).
bool Wait(int fd, short events, Clock::time_point deadline) {
  while (true) {
    if (Clock::now() >= deadline) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisLeft(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace

HartIpLink::HartIpLink(HartIpOptions options) : options_(std::move(options)) {}

HartIpLink::~HartIpLink() {
  Close();
}

std::string HartIpLink::Name() const {
  return std::string("hart-ip ") + (options_.udp ? "udp " : "tcp ") + options_.host + ":" +
         std::to_string(options_.port);
}

bool HartIpLink::Open(std::string* error) {
  std::lock_guard lock(mutex_);
  closed_ = false;
  if (!Connect(error)) return false;
  StartKeepAlive();
  return true;
}

bool HartIpLink::Adopt(int fd, std::string* error) {
  std::lock_guard lock(mutex_);
  closed_ = false;
  Disconnect();
  fd_ = fd;
  if (!Initiate(error)) return false;
  StartKeepAlive();
  return true;
}

void HartIpLink::StartKeepAlive() {
  if (!keepAliveThread_.joinable()) {
    stopping_ = false;
    keepAliveThread_ = std::thread([this] { KeepAliveLoop(); });
  }
}

void HartIpLink::Close() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (keepAliveThread_.joinable()) keepAliveThread_.join();
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) Exchange(hart::ip::Id::SessionClose, {});
  Disconnect();
  closed_ = true;
}

bool HartIpLink::Connect(std::string* error) {
  Disconnect();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = options_.udp ? SOCK_DGRAM : SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options_.port);
  if (const int rc = ::getaddrinfo(options_.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    *error = "cannot resolve HART-IP host " + options_.host + ": " + ::gai_strerror(rc);
    return false;
  }
  fd_ = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int rc = fd_ < 0 ? -1 : ::connect(fd_, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  const auto deadline = Clock::now() + options_.timeout;
  if (rc != 0 && errno == EINPROGRESS && Wait(fd_, POLLOUT, deadline)) {
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len);
    errno = soError;
  } else if (rc != 0 && errno == EINPROGRESS) {
    errno = ETIMEDOUT;
  } else if (rc == 0) {
    errno = 0;
  }
  if (fd_ < 0 || errno != 0) {
    *error = "cannot connect to " + Name() + ": " + std::strerror(errno);
    Disconnect();
    return false;
  }
  if (!options_.udp) {
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return Initiate(error);
}

bool HartIpLink::Initiate(std::string* error) {
  const std::vector<uint8_t> body =
      hart::ip::InitiateBody(options_.primaryMaster, options_.inactivityMs);
  const Answer a = Exchange(hart::ip::Id::SessionInitiate, body);
  bool primary = false;
  uint32_t granted = 0;
  if (a.failure != Failure::None) {
    *error = "no HART-IP session with " + Name() + ": " + a.detail;
    Disconnect();
    return false;
  }
  granted_ =
      hart::ip::ParseInitiateBody(a.body, &primary, &granted) ? granted : options_.inactivityMs;
  return true;
}

void HartIpLink::Disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool HartIpLink::SendMessage(const std::vector<uint8_t>& message) {
  size_t done = 0;
  const auto deadline = Clock::now() + options_.timeout;
  while (done < message.size()) {
    const ssize_t n = ::send(fd_, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN && Wait(fd_, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

HartIpLink::Answer HartIpLink::Exchange(hart::ip::Id id, std::span<const uint8_t> body) {
  Answer a;
  if (fd_ < 0) {
    a.failure = Failure::LinkDown;
    a.detail = "not connected";
    return a;
  }
  hart::ip::Header h;
  h.type = hart::ip::Type::Request;
  h.id = id;
  h.sequence = ++sequence_;
  const std::vector<uint8_t> message = hart::ip::Encode(h, body);
  lastActivity_ = Clock::now();
  if (!SendMessage(message)) {
    a.failure = Failure::LinkDown;
    a.peerClosed = true;
    a.detail = std::string("cannot send: ") + std::strerror(errno);
    return a;
  }
  NotifyMessage(Direction::ToDevice, message, options_.udp);
  Receive(h.sequence, id, &a);
  lastActivity_ = Clock::now();
  return a;
}

void HartIpLink::Receive(uint16_t sequence, hart::ip::Id id, Answer* a) {
  const auto deadline = Clock::now() + options_.timeout;
  std::string ignored;  // what came that was not the answer
  std::vector<uint8_t> in;
  while (true) {
    if (!Wait(fd_, POLLIN, deadline)) {
      if (!options_.udp && !in.empty()) {
        a->failure = Failure::BadFrame;
        a->detail =
            in.size() < hart::ip::kHeaderSize ? "truncated HART-IP header" : "truncated message";
      } else {
        a->failure = ignored.empty() ? Failure::Timeout : Failure::BadFrame;
        a->detail = ignored.empty()
                        ? "no response within " + std::to_string(options_.timeout.count()) + " ms"
                        : ignored;
      }
      return;
    }
    uint8_t buf[2048];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 || (n == 0 && !options_.udp)) {
      a->failure = in.empty() ? Failure::LinkDown : Failure::BadFrame;
      a->peerClosed = in.empty();
      a->detail = in.empty()                        ? "connection closed by the peer"
                  : in.size() < hart::ip::kHeaderSize ? "truncated HART-IP header"
                                                    : "truncated message";
      return;
    }
    if (options_.udp) in.clear();
    in.insert(in.end(), buf, buf + n);

    while (!in.empty()) {
      hart::ip::Header h;
      const hart::ip::HeaderError e = hart::ip::DecodeHeader(in, &h);
      if (e == hart::ip::HeaderError::Truncated && !options_.udp) break;  // more to come
      if (e != hart::ip::HeaderError::None || (options_.udp && h.length != in.size())) {
        if (!options_.udp) {  // the stream is out of step: give the connection up
          a->failure = Failure::BadFrame;
          a->detail = hart::ip::Describe(e);
          a->peerClosed = false;
          Disconnect();
          return;
        }
        ignored = e != hart::ip::HeaderError::None
                      ? hart::ip::Describe(e)
                      : "a datagram whose length differs from its header";
        in.clear();
        break;
      }
      if (in.size() < h.length) break;  // TCP: the body is on its way
      const std::vector<uint8_t> message(in.begin(), in.begin() + h.length);
      in.erase(in.begin(), in.begin() + h.length);
      NotifyMessage(Direction::FromDevice, message, options_.udp);
      const std::span<const uint8_t> body = std::span(message).subspan(hart::ip::kHeaderSize);
      if (h.type == hart::ip::Type::Error || h.type == hart::ip::Type::Nak) {
        const uint8_t code = body.empty() ? 0xFF : body[0];
        a->header = h;
        if (h.type == hart::ip::Type::Error && code == hart::ip::error::kSessionClosed) {
          a->failure = Failure::LinkDown;
          a->peerClosed = true;
          a->detail = "session closed by the peer";
        } else {
          a->failure = Failure::Refused;
          a->detail = std::string("HART-IP ") + (h.type == hart::ip::Type::Nak ? "NAK" : "error") +
                      " " + std::to_string(code) + " (" + hart::ip::ErrorText(code) + ")";
        }
        return;
      }
      if (h.type != hart::ip::Type::Response || h.sequence != sequence || h.id != id) {
        ignored = "a response with sequence number " + std::to_string(h.sequence) + " (expected " +
                  std::to_string(sequence) + ")";
        continue;
      }
      a->header = h;
      a->body.assign(body.begin(), body.end());
      if (h.status != hart::ip::status::kSuccess && h.status != hart::ip::status::kSetToNearest) {
        a->failure = Failure::Refused;
        a->detail = "HART-IP status " + std::to_string(h.status) + " (" +
                    hart::ip::StatusText(h.status) + ")";
      }
      return;
    }
  }
}

Result HartIpLink::Transact(std::span<const uint8_t> request) {
  std::vector<uint8_t> pdu(request.begin(), request.end());
  hart::SetMaster(pdu, options_.primaryMaster);
  std::lock_guard lock(mutex_);
  Result r;
  if (closed_) {
    r.failure = Failure::LinkDown;
    r.detail = "the session with " + Name() + " is closed";
    return r;
  }
  Answer a;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    if (fd_ < 0) {
      if (!Connect(&error)) {
        r.failure = Failure::LinkDown;
        r.detail = error;
        return r;
      }
      if (attempt > 0) ++reconnects_;
    }
    r.attempts = attempt + 1;
    Notify(Direction::ToDevice, pdu, 0);
    a = Exchange(hart::ip::Id::Pdu, pdu);
    if (!a.peerClosed) break;
    Disconnect();  // reconnect once
  }
  if (a.failure != Failure::None) {
    r.failure = a.failure;
    r.detail = a.detail + " (" + Name() + ")";
    return r;
  }
  const std::span<const uint8_t> reply = hart::PduOf(a.body);
  Notify(Direction::FromDevice, reply, 0);
  Accept(pdu, std::vector<uint8_t>(reply.begin(), reply.end()), &r);
  if (!r.ok()) r.detail += " (" + Name() + ")";
  return r;
}

bool HartIpLink::KeepAlive(std::string* error) {
  std::lock_guard lock(mutex_);
  const Answer a = Exchange(hart::ip::Id::KeepAlive, {});
  if (a.failure == Failure::None) return true;
  *error = a.detail;
  if (a.peerClosed) Disconnect();
  return false;
}

void HartIpLink::KeepAliveLoop() {
  const auto interval = options_.keepAlive.count() > 0
                            ? options_.keepAlive
                            : std::chrono::milliseconds(std::max<uint32_t>(granted_ / 3, 100));
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, interval);
    if (stopping_ || fd_ < 0 || Clock::now() - lastActivity_ < interval) continue;
    if (Exchange(hart::ip::Id::KeepAlive, {}).peerClosed) Disconnect();
  }
}

}  // namespace hartlink
