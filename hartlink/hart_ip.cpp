// The HART-IP client on the event loop: connection, session messages, sequence matching and the
// keep-alive timer. Everything below runs on the loop's thread; the public calls post to it.
#include "hartlink/hart_ip.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <deque>

#include "hartlink/on_loop.h"

namespace hartlink {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Holds every piece of link state. Handlers capture shared_from_this(), so the state outlives the
// HartIpLink for as long as a handler is still pending on the loop.
struct HartIpLink::Impl : std::enable_shared_from_this<Impl> {
  // The outcome of one exchange. `header` is set only when a message came back; `body` is filled
  // only for a matching Response.
  struct Answer {
    Failure failure = Failure::None;
    std::string detail;
    hart::ip::Header header;
    std::vector<uint8_t> body;
    bool peerClosed = false;  // the session ended on the peer's side
  };
  using Done = std::function<void()>;

  // The sockets and both timers are bound to the loop's io_context, so all of their handlers run
  // on the loop's thread.
  Impl(HartIpLink* owner, HartIpOptions options, IoLoop& loop)
      : owner(owner), o(std::move(options)), loop(loop), io(loop.context()), tcp(io), udp(io), deadline(io),
        keepTimer(io) {}

  HartIpLink* owner;  // null once the link is gone: late handlers notify no one
  HartIpOptions o;
  IoLoop& loop;
  asio::io_context& io;
  asio::ip::tcp::socket tcp;
  asio::ip::udp::socket udp;
  asio::steady_timer deadline;   // the exchange or connection under way
  asio::steady_timer keepTimer;  // the next keep-alive check
  bool connected = false;
  bool closed = true;  // until Open, and after Close
  bool busy = false;   // an operation is under way; the others wait in `queue`
  std::deque<std::function<void(Done)>> queue;
  Clock::time_point lastActivity;
  // Incremented before each request, so the first request carries 1; as a uint16_t it wraps from
  // 65535 to 0.
  uint16_t sequence = 0;
  // This and the two atomics after it are read by the public getters straight from the caller's
  // thread, without posting to the loop.
  std::atomic<uint32_t> granted{0};
  std::atomic<int> reconnects{0};
  std::atomic<bool> sessionsInUse{false};
  uint64_t generation = 0;  // of the exchange under way: older handlers are stale

  // The exchange under way.
  std::function<void(Answer)> answered;
  // A Response is taken as the answer only if it carries both this sequence number and this id.
  uint16_t expectSequence = 0;
  hart::ip::Id expectId = hart::ip::Id::Pdu;
  std::vector<uint8_t> out;
  std::vector<uint8_t> in;
  std::array<uint8_t, 4096> chunk{};
  std::string ignored;  // what came that was not the answer
  bool writing = false;  // the request is still being sent

  std::string Name() const {
    return std::string("hart-ip ") + (o.udp ? "udp " : "tcp ") + o.host + ":" +
           std::to_string(o.port);
  }

  // --- operations, one at a time ---------------------------------------------------------

  void Run(std::function<void(Done)> op) {
    // The operation starts at once when nothing is running; otherwise Next starts it after the
    // ones ahead of it finish.
    queue.push_back(std::move(op));
    if (!busy) Next();
  }

  // The keep-alive timer is armed only here, when the queue has drained, so it never competes with
  // a queued operation.
  void Next() {
    if (queue.empty()) {
      busy = false;
      ArmKeepAlive();
      return;
    }
    busy = true;
    auto op = std::move(queue.front());
    queue.pop_front();
    // The Done callback posts Next instead of calling it. An operation that finishes synchronously
    // therefore unwinds before the next one starts, rather than recursing.
    op([self = shared_from_this()] { asio::post(self->io, [self] { self->Next(); }); });
  }

  // --- connection -------------------------------------------------------------------------

  void Disconnect() {
    // Both sockets are closed whichever transport is in use; close errors are ignored.
    asio::error_code ignore;
    tcp.close(ignore);
    udp.close(ignore);
    connected = false;
  }

  // A literal address connects directly. A name is resolved over IPv4 only, and the deadline timer
  // cancels the resolver after o.timeout, which surfaces as a resolve error.
  void Connect(std::function<void(bool, std::string)> done) {
    Disconnect();
    asio::error_code e;
    const asio::ip::address address = asio::ip::make_address(o.host, e);
    if (!e) return ConnectTo(address, std::move(done));
    // A name: resolved on the loop without blocking it.
    auto resolver = std::make_shared<asio::ip::tcp::resolver>(io);
    deadline.expires_after(o.timeout);
    deadline.async_wait([resolver](const asio::error_code& err) {
      if (!err) resolver->cancel();
    });
    resolver->async_resolve(
        asio::ip::tcp::v4(), o.host, std::to_string(o.port),
        [self = shared_from_this(), resolver, done = std::move(done)](
            const asio::error_code& err, asio::ip::tcp::resolver::results_type found) mutable {
          self->deadline.cancel();
          if (err || found.empty()) {
            return done(false, "cannot resolve HART-IP host " + self->o.host + ": " +
                                   (err ? err.message() : std::string("no address")));
          }
          // Only the first resolved address is tried.
          self->ConnectTo(found.begin()->endpoint().address(), std::move(done));
        });
  }

  void ConnectTo(const asio::ip::address& address, std::function<void(bool, std::string)> done) {
    // The timer and the connect both call `finish`. Whichever runs first bumps `generation`, so
    // the other returns at the check below.
    const uint64_t g = ++generation;
    auto finish = [self = shared_from_this(), g, done = std::move(done)](asio::error_code e) {
      if (g != self->generation) return;  // the timer or the connect came first
      ++self->generation;
      self->deadline.cancel();
      if (e) {
        self->Disconnect();
        return done(false, "cannot connect to " + self->Name() + ": " + e.message());
      }
      self->connected = true;
      if (!self->o.udp) {
        asio::error_code ignore;
        // no_delay keeps small HART-IP messages from being held back waiting for more data.
        self->tcp.set_option(asio::ip::tcp::no_delay(true), ignore);
      }
      // `done` is reported only after Session Initiate is answered, so a successful connect means
      // a session is open.
      self->Initiate(std::move(done));
    };
    deadline.expires_after(o.timeout);
    deadline.async_wait([self = shared_from_this(), finish](const asio::error_code& e) mutable {
      if (e) return;
      // Closing the socket ends the pending connect, but that handler then sees a stale generation
      // and does nothing.
      self->Disconnect();
      finish(asio::error::timed_out);
    });
    if (o.udp) {
      udp.async_connect({address, o.port}, finish);
    } else {
      tcp.async_connect({address, o.port}, finish);
    }
  }

  void Initiate(std::function<void(bool, std::string)> done) {
    const std::vector<uint8_t> body = hart::ip::InitiateBody(o.primaryMaster, o.inactivityMs);
    Exchange(hart::ip::Id::SessionInitiate, body,
             [self = shared_from_this(), done = std::move(done)](Answer a) {
               // Recomputed on every Initiate; true only when the server refused with status 15.
               self->sessionsInUse = a.failure == Failure::Refused &&
                                     a.header.status == hart::ip::status::kSessionsInUse;
               if (a.failure != Failure::None) {
                 self->Disconnect();
                 return done(false, "no HART-IP session with " + self->Name() + ": " + a.detail);
               }
               bool primary = false;
               uint32_t ms = 0;
               // The time the server granted, or the requested time when the reply body is too
               // short or has a bad flag byte.
               self->granted =
                   hart::ip::ParseInitiateBody(a.body, &primary, &ms) ? ms : self->o.inactivityMs;
               done(true, "");
             });
  }

  // --- one message and its answer ---------------------------------------------------------

  void Exchange(hart::ip::Id id, std::span<const uint8_t> body, std::function<void(Answer)> done) {
    // With no connection, the answer comes back at once and none of the exchange state is touched.
    if (!connected) {
      Answer a;
      a.failure = Failure::LinkDown;
      a.detail = "not connected";
      return done(std::move(a));
    }
    hart::ip::Header h;
    h.type = hart::ip::Type::Request;
    h.id = id;
    h.sequence = ++sequence;
    out = hart::ip::Encode(h, body);
    expectSequence = h.sequence;
    expectId = id;
    // Finish invokes this callback exactly once per exchange.
    answered = std::move(done);
    in.clear();
    ignored.clear();
    lastActivity = Clock::now();
    // A new generation makes every handler left from an earlier exchange or connect stale.
    const uint64_t g = ++generation;
    deadline.expires_after(o.timeout);
    deadline.async_wait([self = shared_from_this(), g](const asio::error_code& e) {
      if (!e && g == self->generation) self->TimedOut();
    });
    writing = true;
    auto sent = [self = shared_from_this(), g](const asio::error_code& e, size_t) {
      if (g != self->generation) return;
      self->writing = false;
      if (e) {
        Answer a;
        a.failure = Failure::LinkDown;
        // peerClosed is set so that Send reconnects and retries once after a failed write.
        a.peerClosed = true;
        a.detail = "cannot send: " + e.message();
        return self->Finish(std::move(a));
      }
      // The message is reported only after it has been fully written, and reading starts only
      // then.
      if (self->owner) self->owner->NotifyMessage(Direction::ToDevice, self->out, self->o.udp);
      self->Receive(g);
    };
    if (o.udp) {
      udp.async_send(asio::buffer(out), sent);
    } else {
      asio::async_write(tcp, asio::buffer(out), sent);
    }
  }

  // The generation is bumped first, so the cancelled receive and the timer do nothing when their
  // handlers run.
  void Finish(Answer a) {
    ++generation;
    writing = false;
    deadline.cancel();
    asio::error_code ignore;  // the receive under way, if any: its handler is stale now
    if (connected && o.udp) udp.cancel(ignore);
    if (connected && !o.udp) tcp.cancel(ignore);
    lastActivity = Clock::now();
    // `answered` is moved out before the call because `done` may start a new exchange, as Send's
    // retry does, and set a fresh `answered`.
    auto done = std::move(answered);
    answered = nullptr;
    if (done) done(std::move(a));
  }

  // Partial TCP bytes give BadFrame. Otherwise the result is Timeout, or BadFrame carrying the
  // last unmatched message's description, for example "a response with sequence number 4 (expected
  // 5)".
  void TimedOut() {
    Answer a;
    if (!o.udp && !in.empty()) {
      a.failure = Failure::BadFrame;
      a.detail = in.size() < hart::ip::kHeaderSize ? "truncated HART-IP header" : "truncated message";
    } else {
      a.failure = ignored.empty() ? Failure::Timeout : Failure::BadFrame;
      a.detail = ignored.empty() ? "no response within " + std::to_string(o.timeout.count()) + " ms"
                                 : ignored;
    }
    // A message half sent leaves the stream out of step: give the connection up. A late answer
    // is told apart by its sequence number.
    if (writing && !o.udp) Disconnect();
    // Finish clears `writing` and cancels the pending read.
    Finish(std::move(a));
  }

  // Every read carries the generation of the exchange it serves.
  void Receive(uint64_t g) {
    auto got = [self = shared_from_this(), g](const asio::error_code& e, size_t n) {
      if (g != self->generation) return;
      self->Received(e, n);
    };
    if (o.udp) {
      udp.async_receive(asio::buffer(chunk), got);
    } else {
      tcp.async_read_some(asio::buffer(chunk), got);
    }
  }

  // `g` is captured before the parse loop, which leaves `generation` unchanged on the paths that
  // fall through to reading again.
  void Received(const asio::error_code& e, size_t n) {
    const uint64_t g = generation;
    if (e) {
      Answer a;
      // A read error with nothing buffered means the link dropped (peerClosed, so a retry
      // follows). With bytes buffered, it means a message was cut short.
      a.failure = in.empty() ? Failure::LinkDown : Failure::BadFrame;
      a.peerClosed = in.empty();
      a.detail = in.empty() ? (e == asio::error::eof ? std::string("connection closed by the peer")
                                                     : "connection lost: " + e.message())
                 : in.size() < hart::ip::kHeaderSize ? "truncated HART-IP header"
                                                     : "truncated message";
      return Finish(std::move(a));
    }
    // Each UDP datagram is a message of its own, so bytes from an earlier datagram are dropped.
    if (o.udp) in.clear();
    in.insert(in.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n));

    // One TCP read may hold several messages, or only part of one; the loop takes out every
    // complete message.
    while (!in.empty()) {
      hart::ip::Header h;
      const hart::ip::HeaderError he = hart::ip::DecodeHeader(in, &h);
      if (he == hart::ip::HeaderError::Truncated && !o.udp) break;  // more to come
      // A datagram must match its header's byte count exactly. For example, a 12-byte datagram
      // whose header says 10 is rejected.
      if (he != hart::ip::HeaderError::None || (o.udp && h.length != in.size())) {
        if (!o.udp) {  // the stream is out of step: give the connection up
          Disconnect();
          Answer a;
          a.failure = Failure::BadFrame;
          a.detail = hart::ip::Describe(he);
          return Finish(std::move(a));
        }
        // A bad datagram is only remembered, for TimedOut's detail; the exchange keeps waiting for
        // the right one.
        ignored = he != hart::ip::HeaderError::None
                      ? hart::ip::Describe(he)
                      : "a datagram whose length differs from its header";
        in.clear();
        break;
      }
      if (in.size() < h.length) break;  // TCP: the body is on its way
      const std::vector<uint8_t> message(in.begin(), in.begin() + h.length);
      in.erase(in.begin(), in.begin() + h.length);
      if (owner) owner->NotifyMessage(Direction::FromDevice, message, o.udp);
      const std::span<const uint8_t> body = std::span(message).subspan(hart::ip::kHeaderSize);
      Answer a;
      // An Error or NAK ends the exchange whatever its sequence number. An empty body is reported
      // as code 0xFF.
      if (h.type == hart::ip::Type::Error || h.type == hart::ip::Type::Nak) {
        const uint8_t code = body.empty() ? 0xFF : body[0];
        a.header = h;
        // Error code 0 means the server ended the session; peerClosed lets Send reconnect once.
        if (h.type == hart::ip::Type::Error && code == hart::ip::error::kSessionClosed) {
          a.failure = Failure::LinkDown;
          a.peerClosed = true;
          a.detail = "session closed by the peer";
        } else {
          a.failure = Failure::Refused;
          a.detail = std::string("HART-IP ") + (h.type == hart::ip::Type::Nak ? "NAK" : "error") +
                     " " + std::to_string(code) + " (" + hart::ip::ErrorText(code) + ")";
        }
        return Finish(std::move(a));
      }
      // Requests, publishes and responses that do not match are skipped, and the loop carries on
      // with whatever is still buffered.
      if (h.type != hart::ip::Type::Response || h.sequence != expectSequence || h.id != expectId) {
        ignored = "a response with sequence number " + std::to_string(h.sequence) + " (expected " +
                  std::to_string(expectSequence) + ")";
        continue;
      }
      a.header = h;
      a.body.assign(body.begin(), body.end());
      // kSetToNearest is a warning, so the answer counts as success. Any other nonzero status
      // gives Refused, with the header and body still attached.
      if (h.status != hart::ip::status::kSuccess && h.status != hart::ip::status::kSetToNearest) {
        a.failure = Failure::Refused;
        a.detail = "HART-IP status " + std::to_string(h.status) + " (" +
                   hart::ip::StatusText(h.status) + ")";
      }
      return Finish(std::move(a));
    }
    // No complete answer yet: the next read keeps the same generation.
    Receive(g);
  }

  // --- the link's operations --------------------------------------------------------------

  void Transact(std::vector<uint8_t> pdu, std::function<void(Result)> done, int attempt) {
    // After Close every transaction fails here without trying to connect.
    if (closed) {
      Result r;
      r.failure = Failure::LinkDown;
      r.detail = "the session with " + Name() + " is closed";
      return done(std::move(r));
    }
    // The connection is made on demand, for example after the peer closed it or after a keep-alive
    // dropped it.
    if (!connected) {
      return Connect([self = shared_from_this(), pdu = std::move(pdu), done = std::move(done),
                      attempt](bool ok, std::string error) mutable {
        if (!ok) {
          Result r;
          r.failure = Failure::LinkDown;
          r.detail = std::move(error);
          r.attempts = attempt;
          return done(std::move(r));
        }
        // A connect counts as a reconnect only on the retry attempt.
        if (attempt > 0) ++self->reconnects;
        self->Send(std::move(pdu), std::move(done), attempt);
      });
    }
    Send(std::move(pdu), std::move(done), attempt);
  }

  // The PDU is reported before it is wrapped. It is held in a shared_ptr so the retry and Accept
  // can still use it after the exchange ends.
  void Send(std::vector<uint8_t> pdu, std::function<void(Result)> done, int attempt) {
    if (owner) owner->Notify(Direction::ToDevice, pdu, 0);
    auto body = std::make_shared<std::vector<uint8_t>>(std::move(pdu));
    Exchange(hart::ip::Id::Pdu, *body,
             [self = shared_from_this(), body, done = std::move(done), attempt](Answer a) mutable {
               // The peer closing the link on the first attempt leads to a disconnect and one
               // retry as attempt 1. A second close is reported as it stands.
               if (a.peerClosed && attempt == 0) {  // reconnect once
                 self->Disconnect();
                 return self->Transact(std::move(*body), std::move(done), 1);
               }
               Result r;
               r.attempts = attempt + 1;
               // Refused with id Pdu, status 2 and no body is read as NoReply, not as a refusal.
               if (a.failure == Failure::Refused && a.header.id == hart::ip::Id::Pdu &&
                   a.header.status == hart::ip::status::kInvalidSelection && a.body.empty()) {
                 // The server's word that no device answered: nobody at that address.
                 r.failure = Failure::NoReply;
                 r.detail = "no reply (the server found no device answering: " + a.detail + ") (" +
                            self->Name() + ")";
                 return done(std::move(r));
               }
               if (a.failure != Failure::None) {
                 r.failure = a.failure;
                 r.detail = a.detail + " (" + self->Name() + ")";
                 return done(std::move(r));
               }
               // Only a successful answer reaches this point. The reply is reported and then
               // handed with the request to Accept, which fills `r`.
               const std::span<const uint8_t> reply = hart::PduOf(a.body);
               if (self->owner) self->owner->Notify(Direction::FromDevice, reply, 0);
               Accept(*body, std::vector<uint8_t>(reply.begin(), reply.end()), &r);
               if (!r.ok()) r.detail += " (" + self->Name() + ")";
               done(std::move(r));
             });
  }

  // An explicit keepAlive wins. Otherwise it is a third of the granted time, at least 100 ms: a
  // grant of 30000 ms gives 10000 ms, and a grant of 0 gives 100 ms.
  std::chrono::milliseconds KeepAliveInterval() const {
    return o.keepAlive.count() > 0
               ? o.keepAlive
               : std::chrono::milliseconds(std::max<uint32_t>(granted.load() / 3, 100));
  }

  void ArmKeepAlive() {
    if (closed || !connected) return;
    const auto interval = KeepAliveInterval();
    // The timer is measured from the last activity, not from now, so recent traffic pushes the
    // check back.
    keepTimer.expires_at(lastActivity + interval);
    keepTimer.async_wait([self = shared_from_this()](const asio::error_code& e) {
      // A busy link is skipped here; Next arms the timer again once the queue drains.
      if (e || self->closed || !self->connected || self->busy) return;
      // Traffic since arming means the link is not idle yet, so the timer is armed again for the
      // remaining time.
      if (Clock::now() - self->lastActivity < self->KeepAliveInterval()) return self->ArmKeepAlive();
      // The keep-alive runs through the queue, so it never overlaps a transaction.
      self->Run([self](Done next) {
        self->Exchange(hart::ip::Id::KeepAlive, {}, [self, next](Answer a) {
          // Dropping a closed link makes the next Transact reconnect.
          if (a.peerClosed) self->Disconnect();
          next();
        });
      });
    });
  }
};

HartIpLink::HartIpLink(HartIpOptions options, IoLoop& loop)
    : impl_(std::make_shared<Impl>(this, std::move(options), loop)) {}

// Close sends Session Close first. Clearing `owner` on the loop then keeps handlers that still
// hold the Impl from notifying a destroyed link.
HartIpLink::~HartIpLink() {
  Close();
  std::shared_ptr<Impl> impl = impl_;
  detail::WaitOn<bool>(impl->loop, [impl](std::function<void(bool)> done) {
    impl->owner = nullptr;
    asio::error_code ignore;
    impl->keepTimer.cancel(ignore);
    done(true);
  });
}

// The open is posted and queued behind any running operation. `closed` is cleared before
// connecting, so transactions queued after it are accepted.
void HartIpLink::OpenAsync(std::function<void(bool, std::string)> done) {
  std::shared_ptr<Impl> impl = impl_;
  asio::post(impl->io, [impl, done = std::move(done)]() mutable {
    impl->Run([impl, done = std::move(done)](Impl::Done next) mutable {
      impl->closed = false;
      impl->Connect([done = std::move(done), next](bool ok, std::string error) {
        done(ok, std::move(error));
        next();
      });
    });
  });
}

// *error is written only when the open fails.
bool HartIpLink::Open(std::string* error) {
  const auto [ok, why] = detail::WaitOn<std::pair<bool, std::string>>(
      impl_->loop, [this](std::function<void(std::pair<bool, std::string>)> done) {
        OpenAsync([done](bool ok, std::string why) { done({ok, std::move(why)}); });
      });
  if (!ok) *error = why;
  return ok;
}

// Takes an already connected IPv4 socket descriptor in place of Connect, then goes straight to
// Session Initiate.
bool HartIpLink::Adopt(int fd, std::string* error) {
  std::shared_ptr<Impl> impl = impl_;
  const auto [ok, why] = detail::WaitOn<std::pair<bool, std::string>>(
      impl->loop, [impl, fd](std::function<void(std::pair<bool, std::string>)> done) {
        impl->Run([impl, fd, done](Impl::Done next) {
          impl->closed = false;
          impl->Disconnect();
          asio::error_code e;
          if (impl->o.udp) {
            impl->udp.assign(asio::ip::udp::v4(), fd, e);
          } else {
            impl->tcp.assign(asio::ip::tcp::v4(), fd, e);
          }
          if (e) {
            done({false, "cannot use the connection to " + impl->Name() + ": " + e.message()});
            return next();
          }
          impl->connected = true;
          impl->Initiate([done, next](bool ok, std::string why) {
            done({ok, std::move(why)});
            next();
          });
        });
      });
  if (!ok) *error = why;
  return ok;
}

// `closed` is set first, so transactions queued behind the Close fail. The Session Close answer is
// ignored, and the link disconnects whatever it says.
void HartIpLink::Close() {
  std::shared_ptr<Impl> impl = impl_;
  detail::WaitOn<bool>(impl->loop, [impl](std::function<void(bool)> done) {
    impl->Run([impl, done](Impl::Done next) {
      impl->closed = true;
      asio::error_code ignore;
      impl->keepTimer.cancel(ignore);
      if (!impl->connected) {
        done(true);
        return next();
      }
      impl->Exchange(hart::ip::Id::SessionClose, {}, [impl, done, next](Impl::Answer) {
        impl->Disconnect();
        done(true);
        next();
      });
    });
  });
}

// The master bit is set on the caller's thread, before the request is posted to the loop.
void HartIpLink::TransactAsync(std::vector<uint8_t> request, std::function<void(Result)> done) {
  hart::SetMaster(request, impl_->o.primaryMaster);
  std::shared_ptr<Impl> impl = impl_;
  asio::post(impl->io, [impl, request = std::move(request), done = std::move(done)]() mutable {
    impl->Run([impl, request = std::move(request), done = std::move(done)](Impl::Done next) mutable {
      impl->Transact(std::move(request),
                     [done = std::move(done), next](Result r) {
                       done(std::move(r));
                       next();
                     },
                     0);
    });
  });
}

// The request is copied into a vector because TransactAsync takes ownership of it.
Result HartIpLink::Transact(std::span<const uint8_t> request) {
  std::vector<uint8_t> pdu(request.begin(), request.end());
  return detail::WaitOn<Result>(impl_->loop, [this, &pdu](std::function<void(Result)> done) {
    TransactAsync(std::move(pdu), std::move(done));
  });
}

// Succeeds only when the keep-alive exchange ends with no failure. A peer close also drops the
// connection.
bool HartIpLink::KeepAlive(std::string* error) {
  std::shared_ptr<Impl> impl = impl_;
  const auto [ok, why] = detail::WaitOn<std::pair<bool, std::string>>(
      impl->loop, [impl](std::function<void(std::pair<bool, std::string>)> done) {
        impl->Run([impl, done](Impl::Done next) {
          impl->Exchange(hart::ip::Id::KeepAlive, {}, [impl, done, next](Impl::Answer a) {
            if (a.peerClosed) impl->Disconnect();
            done({a.failure == Failure::None, a.detail});
            next();
          });
        });
      });
  if (!ok) *error = why;
  return ok;
}

std::string HartIpLink::Name() const {
  return impl_->Name();
}

// 0 until a session has been set up once.
uint32_t HartIpLink::inactivityMs() const {
  return impl_->granted;
}

int HartIpLink::reconnects() const {
  return impl_->reconnects;
}

bool HartIpLink::sessionsInUse() const {
  return impl_->sessionsInUse;
}

}  // namespace hartlink
