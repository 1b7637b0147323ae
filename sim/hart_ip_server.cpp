// The HART-IP server of the simulated flowmeter.
#include "sim/hart_ip_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kUninitiatedLimit{30};  // a connection that never initiates

std::vector<uint8_t> Message(hart::ip::Type type, hart::ip::Id id, uint16_t sequence, uint8_t status,
                             std::span<const uint8_t> body) {
  hart::ip::Header h;
  h.type = type;
  h.id = id;
  h.sequence = sequence;
  h.status = status;
  return hart::ip::Encode(h, body);
}

bool SendAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HartIpServer::HartIpServer(hart::Responder& device, HartIpServerOptions options)
    : device_(device), options_(std::move(options)) {}

HartIpServer::~HartIpServer() {
  if (tcp_ >= 0) ::close(tcp_);
  if (udp_ >= 0) ::close(udp_);
}

bool HartIpServer::Open(std::string* error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, options_.address.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + options_.address;
    return false;
  }
  const std::string where = options_.address + ":" + std::to_string(options_.port);
  for (int attempt = 0; attempt < 20; ++attempt) {
    port_ = options_.port;
    if (options_.tcp) {
      tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int one = 1;
      ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      addr.sin_port = htons(port_);
      if (::bind(tcp_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::listen(tcp_, 8) != 0) {
        *error = "cannot listen on tcp " + where + ": " + std::strerror(errno);
        return false;
      }
      socklen_t len = sizeof addr;
      ::getsockname(tcp_, reinterpret_cast<sockaddr*>(&addr), &len);
      port_ = ntohs(addr.sin_port);
    }
    if (!options_.udp) return true;
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    addr.sin_port = htons(port_);
    if (::bind(udp_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      socklen_t len = sizeof addr;
      ::getsockname(udp_, reinterpret_cast<sockaddr*>(&addr), &len);
      port_ = ntohs(addr.sin_port);
      return true;
    }
    *error = "cannot bind udp " + where + ": " + std::strerror(errno);
    ::close(udp_);
    udp_ = -1;
    if (options_.port != 0 || !options_.tcp) return false;
    ::close(tcp_);  // the free TCP port is taken for UDP: try another
    tcp_ = -1;
  }
  return false;
}

void HartIpServer::Inject(HartIpFault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(fault);
}

HartIpServer::Reply HartIpServer::Handle(Session& s, std::span<const uint8_t> message, bool udp) {
  Reply r;
  hart::ip::Header h;
  const hart::ip::HeaderError e = hart::ip::DecodeHeader(message, &h);
  if (e != hart::ip::HeaderError::None || h.type != hart::ip::Type::Request) {
    r.close = !udp;  // a stream out of step cannot be resynchronised
    return r;
  }
  const std::span<const uint8_t> body = message.subspan(hart::ip::kHeaderSize);
  const auto respond = [&](uint8_t status, std::span<const uint8_t> data) {
    r.message = Message(hart::ip::Type::Response, h.id, h.sequence, status, data);
  };
  s.last = Clock::now();

  if (h.id == hart::ip::Id::SessionInitiate) {
    bool primary = true;
    uint32_t inactivity = 0;
    const bool valid = hart::ip::ParseInitiateBody(body, &primary, &inactivity);
    if (s.open) {
      respond(hart::ip::status::kSessionAlreadyOpen, {});
    } else if (body.size() < 5) {
      respond(hart::ip::status::kTooFewBytes, {});
    } else if (!valid) {
      respond(hart::ip::status::kInvalidSelection, {});
    } else if (open_ >= options_.maxSessions) {
      respond(hart::ip::status::kSessionsInUse, {});
    } else {
      s.open = true;
      s.primary = primary;
      s.inactivityMs = inactivity;
      ++open_;
      ++initiated_;
      respond(hart::ip::status::kSuccess, hart::ip::InitiateBody(primary, inactivity));
    }
    return r;
  }
  if (!s.open) {
    const uint8_t code = hart::ip::error::kSessionClosed;
    r.message = Message(hart::ip::Type::Error, h.id, h.sequence, 0, std::span(&code, 1));
    return r;
  }
  if (h.id == hart::ip::Id::KeepAlive) {
    respond(hart::ip::status::kSuccess, {});
    return r;
  }
  if (h.id == hart::ip::Id::SessionClose) {
    respond(hart::ip::status::kSuccess, {});
    r.close = true;
    return r;
  }
  if (h.id != hart::ip::Id::Pdu) {
    respond(hart::ip::status::kInvalidSelection, {});
    return r;
  }

  std::optional<HartIpFault> fault;
  {
    std::lock_guard lock(mutex_);
    if (!faults_.empty()) {
      fault = faults_.front();
      faults_.pop_front();
    }
  }
  if (fault == HartIpFault::CloseSession) {
    r.close = true;
    if (udp) {
      const uint8_t code = hart::ip::error::kSessionClosed;
      r.message = Message(hart::ip::Type::Error, h.id, h.sequence, 0, std::span(&code, 1));
    }
    return r;
  }
  // The session's master type is the master bit of its frames.
  std::vector<uint8_t> wire(hart::kDefaultPreambles + body.size(), hart::kPreamble);
  std::copy(body.begin(), body.end(), wire.begin() + hart::kDefaultPreambles);
  hart::SetMaster(std::span(wire).subspan(hart::kDefaultPreambles), s.primary);
  const std::vector<uint8_t> reply = device_.Transact(wire);
  if (reply.empty()) return r;  // the device stayed silent
  respond(fault == HartIpFault::ErrorStatus ? hart::ip::status::kInvalidSelection
                                            : hart::ip::status::kSuccess,
          hart::PduOf(reply));
  if (fault == HartIpFault::WrongSequence) {
    r.message[4] = static_cast<uint8_t>((h.sequence + 1) >> 8);
    r.message[5] = static_cast<uint8_t>(h.sequence + 1);
  }
  if (fault == HartIpFault::TruncatedHeader) {
    r.message.resize(5);
    r.close = !udp;
  }
  return r;
}

void HartIpServer::ServeConnection(int fd, const std::atomic<bool>& stop) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Session s;
  s.last = Clock::now();
  std::vector<uint8_t> in;
  bool done = false;
  while (!stop && !done) {
    const auto idle = Clock::now() - s.last;
    if ((s.open && idle > std::chrono::milliseconds(s.inactivityMs)) ||
        (!s.open && idle > kUninitiatedLimit))
      break;  // inactivity close
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    uint8_t buf[2048];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    in.insert(in.end(), buf, buf + n);
    while (in.size() >= hart::ip::kHeaderSize) {
      hart::ip::Header h;
      if (hart::ip::DecodeHeader(in, &h) != hart::ip::HeaderError::None) {
        done = true;
        break;
      }
      if (in.size() < h.length) break;
      const std::vector<uint8_t> message(in.begin(), in.begin() + h.length);
      in.erase(in.begin(), in.begin() + h.length);
      const Reply r = Handle(s, message, false);
      if (!r.message.empty() && !SendAll(fd, r.message)) done = true;
      if (r.close) {
        done = true;
        break;
      }
    }
  }
  if (s.open) --open_;
  ::close(fd);
}

void HartIpServer::ServeDatagram(std::map<std::string, Session>& sessions) {
  uint8_t buf[2048];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n <= 0) return;
  char ip[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
  const std::string key = std::string(ip) + ":" + std::to_string(ntohs(from.sin_port));
  Session& s = sessions[key];
  hart::ip::Header h;
  if (hart::ip::DecodeHeader(std::span(buf, static_cast<size_t>(n)), &h) !=
          hart::ip::HeaderError::None ||
      h.length != n)
    return;  // not a HART-IP message
  const bool wasOpen = s.open;
  const Reply r = Handle(s, std::span(buf, static_cast<size_t>(n)), true);
  if (!r.message.empty())
    ::sendto(udp_, r.message.data(), r.message.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  if (r.close) {
    if (s.open || wasOpen) --open_;
    sessions.erase(key);
  }
}

void HartIpServer::Serve(const std::atomic<bool>& stop) {
  std::vector<std::thread> connections;
  std::map<std::string, Session> datagramSessions;
  while (!stop) {
    // UDP sessions end after their inactivity time.
    for (auto it = datagramSessions.begin(); it != datagramSessions.end();) {
      const Session& s = it->second;
      const auto idle = Clock::now() - s.last;
      if ((s.open && idle > std::chrono::milliseconds(s.inactivityMs)) ||
          (!s.open && idle > kUninitiatedLimit)) {
        if (s.open) --open_;
        it = datagramSessions.erase(it);
      } else {
        ++it;
      }
    }
    pollfd p[2] = {{tcp_, POLLIN, 0}, {udp_, POLLIN, 0}};
    if (::poll(p, 2, 100) <= 0) continue;
    if (tcp_ >= 0 && (p[0].revents & POLLIN)) {
      const int fd = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections.emplace_back([this, fd, &stop] { ServeConnection(fd, stop); });
    }
    if (udp_ >= 0 && (p[1].revents & POLLIN)) ServeDatagram(datagramSessions);
  }
  for (std::thread& t : connections) t.join();
}

}  // namespace sim
