// The web view's request handling on arbitrary bytes, in process: a connection (one end of a
// socket pair) served as the listener serves one, the other end sending the input and reading
// what comes back. The first byte picks what the rest is: the raw bytes of requests (heads,
// bodies, several in a row), or the JSON body of a write a page with its session's token makes.
// Whatever comes in, the answer starts with a well-formed HTTP status line, none is an internal
// error, and the connection ends.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "web/src/server.h"

namespace {

void Check(bool ok, const char* what, const std::string& got) {
  if (ok) return;
  std::fprintf(stderr, "web_request: %s\n%.400s\n", what, got.c_str());
  std::abort();
}

// Sends `input` on `fd` while reading what comes back, until the server closes.
std::string Exchange(int fd, std::string_view input) {
  std::string got;
  size_t sent = 0;
  for (;;) {
    pollfd p{fd, static_cast<short>(POLLIN | (sent < input.size() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    if (p.revents & POLLOUT) {
      const ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 || sent == input.size()) ::shutdown(fd, SHUT_WR);
      if (n < 0) sent = input.size();
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[8192];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  return got;
}

// Serves `input` as one connection; answers what the server sent.
std::string Serve(web::WebServer& server, std::string_view input) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
  std::string got;
  std::thread client([&] { got = Exchange(pair[1], input); });
  server.ServeConnection(pair[0]);  // closes its end
  client.join();
  ::close(pair[1]);
  return got;
}

struct Shared {
  std::unique_ptr<web::WebServer> server;
  std::string session;  // Cookie and X-CSRF-Token header lines of a page
};

Shared& Get() {
  static Shared* s = [] {
    auto* s = new Shared;
    web::ServeOptions o;
    o.listen = "127.0.0.1:0";  // never bound: connections come from Serve()
    o.limits.headDeadline = std::chrono::milliseconds(300);
    o.limits.bodyDeadline = std::chrono::milliseconds(300);
    o.limits.idle = std::chrono::milliseconds(50);
    o.limits.writeDeadline = std::chrono::milliseconds(2000);
    s->server = std::make_unique<web::WebServer>(o);
    const std::string answer =
        Serve(*s->server, "GET /api/session HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const size_t cookie = answer.find("ddhost_session=");
    const size_t csrf = answer.find("\"csrf\":\"");
    Check(cookie != std::string::npos && csrf != std::string::npos, "no session", answer);
    s->session = "Cookie: " + answer.substr(cookie, answer.find(';', cookie) - cookie) +
                 "\r\nX-CSRF-Token: " + answer.substr(csrf + 8, answer.find('"', csrf + 8) - csrf - 8) +
                 "\r\n";
    return s;
  }();
  return *s;
}

constexpr const char* kWrites[] = {"/api/edit", "/api/write", "/api/compare", "/api/download",
                                   "/api/run/answer"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Shared& s = Get();
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string input;
  if (data[0] & 1) {  // a JSON body a page posts
    const char* path = kWrites[(data[0] >> 1) % (sizeof kWrites / sizeof *kWrites)];
    input = std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + s.session +
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(rest.size()) +
            "\r\nConnection: close\r\n\r\n" + std::string(rest);
  } else {
    input = std::string(rest);
  }
  const std::string got = Serve(*s.server, input);
  if (got.empty()) return 0;  // closed without a word: a request cut short
  Check(got.rfind("HTTP/1.1 ", 0) == 0 && got.size() >= 12 && got[9] >= '1' && got[9] <= '5',
        "an answer without a status line", got);
  Check(got.find("an internal error of ddhost serve") == std::string::npos,
        "an internal error answered", got);
  return 0;
}
