#include "web/src/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <functional>
#include <mutex>
#include <chrono>
#include <set>
#include <thread>

#include "errors/error.h"
#include "files/files.h"
#include "web/src/http.h"
#include "web/src/request_head.h"
#include "web/src/workers.h"

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxPemBytes = 1 << 20;
constexpr int kBacklog = 512;
constexpr size_t kLingerBytes = 64 * 1024;
constexpr auto kLinger = std::chrono::milliseconds(500);

int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// A connection's bytes, plain or through TLS, on a non-blocking socket: every read and write
// waits no longer than its deadline.
class Channel {
 public:
  Channel(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  static constexpr ssize_t kFailed = -1, kTimedOut = -2;

  // > 0: bytes read; 0: the peer closed; kFailed; kTimedOut when the deadline passed first.
  ssize_t Read(char* p, size_t n, Clock::time_point deadline) {
    n = std::min<size_t>(n, INT_MAX);
    for (;;) {
      if (ssl_) {
        ERR_clear_error();
        const int r = SSL_read(ssl_, p, static_cast<int>(n));
        if (r > 0) return r;
        const int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_ZERO_RETURN) return 0;
        if (!WaitFor(e, deadline)) return TimedOutOr(deadline);
      } else {
        const ssize_t r = ::recv(fd_, p, n, 0);
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return kFailed;
        if (!Wait(POLLIN, deadline)) return TimedOutOr(deadline);
      }
    }
  }

  bool Write(const char* p, size_t n, Clock::time_point deadline) {
    while (n > 0) {
      const size_t part = std::min<size_t>(n, INT_MAX);
      ssize_t w;
      if (ssl_) {
        ERR_clear_error();
        const int r = SSL_write(ssl_, p, static_cast<int>(part));
        if (r <= 0) {
          if (!WaitFor(SSL_get_error(ssl_, r), deadline)) return false;
          continue;
        }
        w = r;
      } else {
        w = ::send(fd_, p, part, MSG_NOSIGNAL);
        if (w < 0) {
          if (errno == EINTR) continue;
          if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(POLLOUT, deadline)) return false;
          continue;
        }
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  // Until a byte can be read (or the peer closed); false at the deadline.
  bool WaitReadable(Clock::time_point deadline) {
    return (ssl_ && SSL_pending(ssl_) > 0) || Wait(POLLIN, deadline);
  }

  // The TLS handshake, by the deadline.
  bool Accept(Clock::time_point deadline) {
    for (;;) {
      ERR_clear_error();
      const int r = SSL_accept(ssl_);
      if (r == 1) return true;
      if (!WaitFor(SSL_get_error(ssl_, r), deadline)) return false;
    }
  }

  // Ends the connection so that an answer already written reaches the peer: our side is shut,
  // what the peer still sends is read and dropped (bounded), then the socket is closed.
  void Close(bool linger) {
    if (ssl_) {
      ERR_clear_error();
      SSL_shutdown(ssl_);
    }
    ::shutdown(fd_, SHUT_WR);
    if (linger) {
      const auto deadline = Clock::now() + kLinger;
      char sink[4096];
      size_t dropped = 0;
      while (dropped < kLingerBytes && Wait(POLLIN, deadline)) {
        const ssize_t r = ::recv(fd_, sink, sizeof sink, 0);
        if (r <= 0 && !(r < 0 && (errno == EINTR || errno == EAGAIN))) break;
        if (r > 0) dropped += static_cast<size_t>(r);
      }
    }
    ::close(fd_);
  }

  int fd() const { return fd_; }

 private:
  static ssize_t TimedOutOr(Clock::time_point deadline) {
    return Clock::now() >= deadline ? kTimedOut : kFailed;
  }

  bool WaitFor(int sslError, Clock::time_point deadline) {
    if (sslError == SSL_ERROR_WANT_READ) return Wait(POLLIN, deadline);
    if (sslError == SSL_ERROR_WANT_WRITE) return Wait(POLLOUT, deadline);
    return false;
  }

  bool Wait(short events, Clock::time_point deadline) {
    for (;;) {
      pollfd p{fd_, events, 0};
      const int r = ::poll(&p, 1, MillisLeft(deadline));
      if (r > 0) return true;  // readable, writable, or hung up: the next call says which
      if (r == 0) return false;
      if (errno != EINTR) return false;
    }
  }

  int fd_;
  SSL* ssl_;
};

// One request as the HTTP library reads it: its head from what was read already, then its body
// (from what was read already, then the connection) up to its length; a chunked body up to the
// body limit, past which the stream fails and the request is answered 413.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(Channel& channel, std::string& buffer, size_t headLength, const Head& head,
                const ListenLimits& limits)
      : channel_(channel),
        buffer_(buffer),
        headLeft_(headLength),
        bodyLimit_(head.chunked ? limits.head.maxBody : head.bodyLength),
        chunked_(head.chunked),
        bodyDeadline_(Clock::now() + limits.bodyDeadline),
        writeDeadline_(limits.writeDeadline) {}

  bool is_readable() const override {
    return taken_ < buffer_.size() || channel_.WaitReadable(bodyDeadline_);
  }
  bool is_writable() const override { return true; }  // each write waits for the socket

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    if (headLeft_ > 0) {
      const size_t n = std::min(size, headLeft_);
      buffer_.copy(ptr, n, taken_);
      taken_ += n;
      headLeft_ -= n;
      return static_cast<ssize_t>(n);
    }
    const size_t allowed = bodyLimit_ - bodyTaken_;
    if (allowed == 0) {
      if (!chunked_) return 0;
      overflowed_ = true;
      return -1;
    }
    size = std::min(size, allowed);
    ssize_t n;
    if (taken_ < buffer_.size()) {
      n = static_cast<ssize_t>(buffer_.copy(ptr, std::min(size, buffer_.size() - taken_), taken_));
      taken_ += static_cast<size_t>(n);
    } else {
      n = channel_.Read(ptr, size, bodyDeadline_);
    }
    if (n > 0) bodyTaken_ += static_cast<size_t>(n);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!channel_.Write(ptr, size, Clock::now() + writeDeadline_)) return -1;
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  ::socket_t socket() const override { return channel_.fd(); }

  bool overflowed() const { return overflowed_; }
  // The whole body was read (a request without one: trivially).
  bool bodyComplete() const { return !chunked_ && bodyTaken_ == bodyLimit_; }
  // Bytes of the connection's buffer this request used.
  size_t taken() const { return taken_; }

 private:
  template <class F>
  void Address(F f, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ip.clear();
    port = 0;
    if (f(channel_.fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  Channel& channel_;
  std::string& buffer_;
  size_t taken_ = 0;
  size_t headLeft_;
  const size_t bodyLimit_;
  const bool chunked_;
  size_t bodyTaken_ = 0;
  bool overflowed_ = false;
  const Clock::time_point bodyDeadline_;
  const std::chrono::milliseconds writeDeadline_;
};

// The request being served on this thread, for the error handler.
thread_local const RequestStream* tServing = nullptr;

using Process = std::function<bool(httplib::Stream&, bool last, bool& closed, SSL* ssl)>;

// The HTTP library's server with each connection served by Listener::Impl::Serve.
template <class Base>
class Bounded : public Base {
 public:
  template <class... Args>
  Bounded(std::function<void(int)> serve, Args&&... args)
      : Base(std::forward<Args>(args)...), serve_(std::move(serve)) {}

  // The library listens with a backlog of 5: a burst of connections would wait on SYN retries.
  void WidenBacklog(int backlog) { ::listen(this->svr_sock_, backlog); }

  bool Process(httplib::Stream& s, bool last, bool& closed, SSL* ssl) {
    return this->process_request(s, last, closed, [ssl](httplib::Request& req) { req.ssl = ssl; });
  }

 private:
  bool process_and_close_socket(::socket_t sock) override {
    serve_(sock);
    return true;
  }

  std::function<void(int)> serve_;
};

// The user's PEM certificate chain and key, read once before the TLS context is made.
struct Pem {
  std::string chain, key;
};

// Loads the certificate chain and key into `ctx`; "" or why they cannot be used.
std::string LoadCertificate(SSL_CTX& ctx, const TlsFiles& tls, const Pem& pem) {
  const auto noPassword = [](char*, int, int, void*) { return 0; };
  std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(pem.chain.data(), static_cast<int>(pem.chain.size())), &BIO_free);
  X509* leaf = PEM_read_bio_X509(in.get(), nullptr, noPassword, nullptr);
  if (!leaf || SSL_CTX_use_certificate(&ctx, leaf) != 1) {
    X509_free(leaf);
    return "--cert " + tls.certificate + ": no PEM certificate in it";
  }
  X509_free(leaf);
  while (X509* more = PEM_read_bio_X509(in.get(), nullptr, noPassword, nullptr)) {
    if (SSL_CTX_add_extra_chain_cert(&ctx, more) != 1) {
      X509_free(more);
      return "--cert " + tls.certificate + ": its chain cannot be used";
    }
  }
  ERR_clear_error();
  std::unique_ptr<BIO, decltype(&BIO_free)> keyIn(
      BIO_new_mem_buf(pem.key.data(), static_cast<int>(pem.key.size())), &BIO_free);
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(keyIn.get(), nullptr, noPassword, nullptr);
  const bool used = pkey && SSL_CTX_use_PrivateKey(&ctx, pkey) == 1;
  EVP_PKEY_free(pkey);
  ERR_clear_error();
  if (!used) return "--key " + tls.key + ": no PEM private key in it (one without a passphrase)";
  if (SSL_CTX_check_private_key(&ctx) != 1)
    return "--key " + tls.key + " is not the key of the certificate in " + tls.certificate;
  SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
  return "";
}

const char* ErrorText(int status) {
  switch (status) {
    case 400: return "bad request";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 413: return "the request body is too large";
    case 414: return "the request line is too long";
    case 416: return "range not satisfiable";
    default: return "the request was refused";
  }
}

}  // namespace

struct Listener::Impl {
  ListenLimits limits;
  std::unique_ptr<httplib::Server> server;
  Process process;
  std::function<void()> widenBacklog;
  SSL_CTX* ssl = nullptr;  // owned by the server

  std::atomic<bool> stopping{false};
  bool running = false;  // Run() entered (under openMutex)
  std::mutex openMutex;
  std::set<int> open;  // connections being served
  std::atomic<Workers*> workers{nullptr};

  void Serve(int fd) {
    {
      std::lock_guard<std::mutex> g(openMutex);
      if (stopping) {
        ::close(fd);
        return;
      }
      open.insert(fd);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    SSL* tls = nullptr;
    if (ssl) {
      tls = SSL_new(ssl);
      if (tls) SSL_set_fd(tls, fd);
    }
    Channel channel(fd, tls);
    bool linger = false;
    if (!ssl || (tls && channel.Accept(Clock::now() + limits.headDeadline)))
      linger = ServeRequests(channel, tls);
    {
      std::lock_guard<std::mutex> g(openMutex);
      open.erase(fd);
    }
    channel.Close(linger);
    if (tls) SSL_free(tls);
  }

  // Serves the connection's requests; true when it ends with bytes of the peer unread.
  bool ServeRequests(Channel& channel, SSL* tls) {
    std::string buffer;
    auto headDeadline = Clock::now() + limits.headDeadline;
    for (size_t n = 0; n < limits.requestsPerConnection && !stopping; ++n) {
      if (n > 0) {
        if (buffer.empty() && !channel.WaitReadable(Clock::now() + limits.idle)) return false;
        headDeadline = Clock::now() + limits.headDeadline;
      }
      size_t end;
      while ((end = HeadEnd(buffer)) == std::string::npos) {
        if (buffer.size() > limits.head.maxBytes) {  // refused for its size, whatever follows
          const Head tooLong = CheckHead(buffer, limits.head);
          return Refuse(channel, tooLong.status, tooLong.refusal);
        }
        char chunk[4096];
        const ssize_t r = channel.Read(chunk, sizeof chunk, headDeadline);
        if (r == 0 || stopping) return false;
        if (r == Channel::kTimedOut)
          return Refuse(channel, 408, "the request's headers did not arrive in time");
        if (r < 0) return false;
        buffer.append(chunk, static_cast<size_t>(r));
      }
      const Head head = CheckHead(std::string_view(buffer).substr(0, end), limits.head);
      if (head.status != 0) return Refuse(channel, head.status, head.refusal);

      RequestStream stream(channel, buffer, end, head, limits);
      const bool last = n + 1 == limits.requestsPerConnection;
      bool closed = false;
      tServing = &stream;
      const bool ok = process(stream, last, closed, tls);
      tServing = nullptr;
      if (!ok || closed || last) return false;
      // A body left unread (refused before it was read) or cut off ends the connection.
      if (stream.overflowed() || !stream.bodyComplete()) return true;
      buffer.erase(0, stream.taken());
    }
    return false;
  }

  // Answers a request the HTTP library never sees; true: bytes of the peer may be left unread.
  bool Refuse(Channel& channel, int status, const std::string& why) {
    const std::string answer = RefusalResponse(status, why);
    channel.Write(answer.data(), answer.size(), Clock::now() + limits.writeDeadline);
    return true;
  }
};

Listener::Listener(const ListenLimits& limits, const TlsFiles* tls)
    : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.limits = limits;
  const auto serve = [this](int fd) { impl_->Serve(fd); };
  if (tls) {
    const Pem pem{files::ReadBounded(tls->certificate, "certificate file", kMaxPemBytes),
                  files::ReadBounded(tls->key, "key file", kMaxPemBytes)};
    std::string why;
    auto server = std::make_unique<Bounded<httplib::SSLServer>>(
        serve, std::function<bool(SSL_CTX&)>([&](SSL_CTX& ctx) {
          why = LoadCertificate(ctx, *tls, pem);
          return why.empty();
        }));
    if (!why.empty()) errors::Throw(errors::Kind::kBadInput, why);
    if (!server->is_valid())
      errors::Throw(errors::Kind::kFailed, "no TLS context for " + tls->certificate);
    s.ssl = server->ssl_context();
    auto* raw = server.get();
    s.process = [raw](httplib::Stream& st, bool last, bool& closed, SSL* ssl) {
      return raw->Process(st, last, closed, ssl);
    };
    s.widenBacklog = [raw] { raw->WidenBacklog(kBacklog); };
    s.server = std::move(server);
    // A peer gone mid-answer must not end the process (TLS writes go through write(2)).
    std::signal(SIGPIPE, SIG_IGN);
  } else {
    auto server = std::make_unique<Bounded<httplib::Server>>(serve);
    auto* raw = server.get();
    s.process = [raw](httplib::Stream& st, bool last, bool& closed, SSL* ssl) {
      return raw->Process(st, last, closed, ssl);
    };
    s.widenBacklog = [raw] { raw->WidenBacklog(kBacklog); };
    s.server = std::move(server);
  }
  httplib::Server& http = *s.server;
  http.new_task_queue = [this] {
    auto* w = new Workers(impl_->limits.maxConnections, impl_->limits.threadIdleExit);
    impl_->workers = w;
    return w;
  };
  // The accept loop wakes twice a second when nothing arrives, so that the workers join the
  // threads that ended (their stacks are given back only then).
  http.set_idle_interval(0, 500000);
  http.set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count());
  http.set_payload_max_length(limits.head.maxBody);
  // Answers the HTTP library makes itself (no route, a body cut off) say what went wrong in
  // JSON, in our own words; a chunked body past the limit is answered 413.
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
    if (tServing && tServing->overflowed()) {
      res.status = 413;
      res.body.clear();
    }
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    SendJson(res, res.status, {{"error", ErrorText(res.status)}});
    return httplib::Server::HandlerResponse::Handled;
  }));
  http.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "an unknown exception";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        InternalError(req, res, what);
      });
}

Listener::~Listener() = default;

httplib::Server& Listener::http() {
  return *impl_->server;
}

bool Listener::secure() const {
  return impl_->ssl != nullptr;
}

int Listener::Bind(const std::string& host, int port) {
  httplib::Server& http = *impl_->server;
  const int bound = port == 0 ? http.bind_to_any_port(host) : http.bind_to_port(host, port) ? port : -1;
  if (bound > 0) impl_->widenBacklog();
  return bound;
}

void Listener::Run() {
  {
    std::lock_guard<std::mutex> g(impl_->openMutex);
    if (impl_->stopping) return;  // stopped before it ran
    impl_->running = true;
  }
  impl_->server->listen_after_bind();
  impl_->workers = nullptr;
}

void Listener::Stop() {
  Impl& s = *impl_;
  bool running;
  {
    std::lock_guard<std::mutex> g(s.openMutex);
    s.stopping = true;
    running = s.running;
    for (const int fd : s.open) ::shutdown(fd, SHUT_RDWR);
  }
  // Run() may be between its check and the library's accept loop: the library ignores a stop
  // until that loop runs, so wait for it (briefly: it is a few instructions away).
  for (int i = 0; running && !s.server->is_running() && i < 2000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.server->stop();
}

void Listener::Serve(int fd) {
  impl_->Serve(fd);
}

size_t Listener::Threads() const {
  Workers* w = impl_->workers;
  return w ? w->threads() : 0;
}

}  // namespace web
