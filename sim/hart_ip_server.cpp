// The HART-IP server of the simulated device, on one Asio event loop.
#include "sim/hart_ip_server.h"

#include <asio.hpp>
#include <map>
#include <set>

namespace sim {

namespace {

constexpr size_t kReadChunk = 4096;
constexpr std::chrono::milliseconds kStopCheck{100};
// UDP replies held for their due time at once; a reply beyond is dropped, as a datagram may be.
constexpr size_t kMaxHeldDatagrams = 4096;

}  // namespace

struct HartIpServer::Impl {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  asio::ip::udp::socket udp{io};
  asio::steady_timer tick{io};  // stop checks and the UDP sessions' inactivity
  std::set<std::shared_ptr<Connection>> live;
  struct Peer {
    HartIpSession session;
    std::chrono::steady_clock::time_point last;
  };
  std::map<asio::ip::udp::endpoint, Peer> peers;
  asio::ip::udp::endpoint from;
  std::vector<uint8_t> datagram = std::vector<uint8_t>(65536);
  // UDP replies waiting for their due time, each with its own copy of where it goes (the peer
  // may be gone by then). SendAt sends to `from` at `due`.
  struct Held {
    asio::steady_timer timer;
    asio::ip::udp::endpoint to;
    std::vector<uint8_t> message;
  };
  std::map<uint64_t, std::unique_ptr<Held>> held;
  uint64_t nextHeld = 0;

  void SendAt(std::chrono::steady_clock::time_point due, std::vector<uint8_t> message) {
    asio::error_code ignored;
    if (due <= std::chrono::steady_clock::now()) {
      udp.send_to(asio::buffer(message), from, 0, ignored);
      return;
    }
    if (held.size() >= kMaxHeldDatagrams) return;
    const uint64_t id = nextHeld++;
    auto h = std::make_unique<Held>(Held{asio::steady_timer(io, due), from, std::move(message)});
    h->timer.async_wait([this, id](const asio::error_code& e) {
      const auto it = held.find(id);
      if (it == held.end()) return;
      asio::error_code ignored;
      if (!e && udp.is_open()) {
        udp.send_to(asio::buffer(it->second->message), it->second->to, 0, ignored);
        // The peer was waiting for this: its inactivity time runs from now.
        const auto peer = peers.find(it->second->to);
        if (peer != peers.end()) peer->second.last = std::chrono::steady_clock::now();
      }
      held.erase(it);
    });
    held.emplace(id, std::move(h));
  }
};

// One TCP client: reads messages, answers them in order, and ends on the first of Session
// Close, the client going, its inactivity time, or a reply it does not take in.
class HartIpServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HartIpServer& server, asio::ip::tcp::socket socket)
      : server_(server), socket_(std::move(socket)), idle_(socket_.get_executor()),
        sending_(socket_.get_executor()), due_(socket_.get_executor()) {}

  void Start() {
    asio::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    ++server_.connections_;
    ArmIdle();
    Read();
  }

  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    server_.protocol_.End(session_);
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    idle_.cancel();
    sending_.cancel();
    due_.cancel();
    --server_.connections_;
    server_.impl_->live.erase(shared_from_this());
  }

 private:
  void ArmIdle() {
    idle_.expires_after(session_.open ? session_.inactivity : server_.options_.greetingLimit);
    idle_.async_wait([self = shared_from_this()](const asio::error_code& e) {
      if (!e) self->Stop();
    });
  }

  void Read() {
    if (stopped_) return;
    socket_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](const asio::error_code& e, size_t n) {
                              if (e) return self->Stop();
                              self->in_.insert(self->in_.end(), self->chunk_.begin(),
                                               self->chunk_.begin() + static_cast<ptrdiff_t>(n));
                              self->Process();
                            });
  }

  // Handles the whole messages received; a reply is sent before the next message is taken, so
  // a client that does not read stops being read from too.
  void Process() {
    while (!stopped_) {
      bool broken = false;
      const std::vector<uint8_t> message = HartIpProtocol::NextMessage(&in_, &broken);
      if (broken) return Stop();
      if (message.empty()) return Read();
      HartIpProtocol::Reply r = server_.protocol_.Handle(session_, message, false);
      ArmIdle();
      if (!r.message.empty()) return SendAt(r.due, std::move(r.message), r.close);
      if (r.close) return Stop();
    }
  }

  // A reply due later waits on a timer, the connection taking nothing else meanwhile; the
  // client is waiting for it, so its inactivity time runs again from when it is sent.
  void SendAt(std::chrono::steady_clock::time_point due, std::vector<uint8_t> message,
              bool closeAfter) {
    out_ = std::move(message);
    if (due <= std::chrono::steady_clock::now()) return Send(closeAfter);
    idle_.cancel();
    due_.expires_at(due);
    due_.async_wait([self = shared_from_this(), closeAfter](const asio::error_code& e) {
      if (e || self->stopped_) return;
      self->ArmIdle();
      self->Send(closeAfter);
    });
  }

  void Send(bool closeAfter) {
    sending_.expires_after(server_.options_.sendLimit);
    sending_.async_wait([self = shared_from_this()](const asio::error_code& e) {
      if (!e) self->Stop();
    });
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this(), closeAfter](const asio::error_code& e, size_t) {
                        self->sending_.cancel();
                        if (e || closeAfter) return self->Stop();
                        self->Process();
                      });
  }

  HartIpServer& server_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer idle_;
  asio::steady_timer sending_;
  asio::steady_timer due_;  // a reply held till its due time
  HartIpSession session_;
  std::array<uint8_t, kReadChunk> chunk_{};
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  bool stopped_ = false;
};

HartIpServer::HartIpServer(hart::Responder& device, HartIpServerOptions options)
    : options_(std::move(options)),
      protocol_(device, {.maxSessions = options_.maxSessions,
                         .minInactivity = options_.minInactivity,
                         .maxInactivity = options_.maxInactivity}),
      impl_(std::make_unique<Impl>()) {}

HartIpServer::~HartIpServer() = default;

bool HartIpServer::Open(std::string* error) {
  asio::error_code e;
  const asio::ip::address address = asio::ip::make_address_v4(options_.address, e);
  if (e) {
    *error = "not an IPv4 address: " + options_.address;
    return false;
  }
  const std::string where = options_.address + ":" + std::to_string(options_.port);
  for (int attempt = 0; attempt < 20; ++attempt) {
    port_ = options_.port;
    if (options_.tcp) {
      asio::ip::tcp::acceptor& a = impl_->acceptor;
      const asio::ip::tcp::endpoint at(address, port_);
      a.open(at.protocol(), e);
      if (!e) a.set_option(asio::ip::tcp::acceptor::reuse_address(true), e);
      if (!e) a.bind(at, e);
      if (!e) a.listen(asio::socket_base::max_listen_connections, e);
      if (e) {
        *error = "cannot listen on tcp " + where + ": " + e.message();
        a.close(e);
        return false;
      }
      port_ = a.local_endpoint().port();
    }
    if (!options_.udp) return true;
    asio::ip::udp::socket& u = impl_->udp;
    const asio::ip::udp::endpoint at(address, port_);
    u.open(at.protocol(), e);
    if (!e) u.bind(at, e);
    if (!e) {
      port_ = u.local_endpoint().port();
      return true;
    }
    *error = "cannot bind udp " + where + ": " + e.message();
    u.close(e);
    if (options_.port != 0 || !options_.tcp) return false;
    impl_->acceptor.close(e);  // the free TCP port is taken for UDP: try another
  }
  return false;
}

void HartIpServer::Serve(const std::atomic<bool>& stop) {
  Impl& m = *impl_;
  std::function<void()> accept = [&] {
    m.acceptor.async_accept([&](const asio::error_code& e, asio::ip::tcp::socket socket) {
      if (e == asio::error::operation_aborted || !m.acceptor.is_open()) return;
      if (!e) {
        auto c = std::make_shared<Connection>(*this, std::move(socket));
        m.live.insert(c);
        c->Start();
      }
      accept();  // a failed accept (no descriptors left) is not the end of serving
    });
  };
  std::function<void()> receive = [&] {
    m.udp.async_receive_from(asio::buffer(m.datagram), m.from,
                             [&](const asio::error_code& e, size_t n) {
                               if (e == asio::error::operation_aborted || !m.udp.is_open()) return;
                               if (!e) {
                                 Impl::Peer& p = m.peers[m.from];
                                 p.last = std::chrono::steady_clock::now();
                                 HartIpProtocol::Reply r = protocol_.Handle(
                                     p.session, std::span(m.datagram.data(), n), true);
                                 if (!r.message.empty()) m.SendAt(r.due, std::move(r.message));
                                 if (r.close || !p.session.open) {
                                   protocol_.End(p.session);
                                   m.peers.erase(m.from);
                                 }
                               }
                               receive();
                             });
  };
  std::function<void()> tick = [&] {
    m.tick.expires_after(kStopCheck);
    m.tick.async_wait([&](const asio::error_code& e) {
      if (e) return;
      const auto now = std::chrono::steady_clock::now();
      for (auto it = m.peers.begin(); it != m.peers.end();) {
        if (now - it->second.last > it->second.session.inactivity) {
          protocol_.End(it->second.session);
          it = m.peers.erase(it);
        } else {
          ++it;
        }
      }
      if (!stop) return tick();
      asio::error_code ignored;
      m.acceptor.close(ignored);
      m.udp.close(ignored);
      for (const auto& c : std::set(m.live)) c->Stop();
      for (auto& [from, p] : m.peers) protocol_.End(p.session);
      m.peers.clear();
      m.held.clear();  // their timers cancelled: nothing keeps the loop running
    });
  };
  if (m.acceptor.is_open()) accept();
  if (m.udp.is_open()) receive();
  tick();
  m.io.restart();
  m.io.run();
}

}  // namespace sim
