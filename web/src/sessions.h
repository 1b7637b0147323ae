// Who may ask the web view: the gate every request passes (the Host header, the access token
// with remote access on), and the browser sessions: a session cookie per page, each with its own token that
// every request changing state must carry (X-CSRF-Token). The oldest session gives way when
// there are too many.
#pragma once

#include <httplib.h>

#include <map>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace web {

// Every request: the Host header must name this server (no rebinding of a name to the loopback
// address), and with remote access on (`accessToken` not empty) it must carry the access token
// (header, cookie, or ?token= once, which sets the cookie; `Secure` over HTTPS). Handled: refused
// and answered.
httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res,
                                      bool allowRemote, const std::string& accessToken,
                                      bool secure);

// Sessions are made for any page that asks, but a flood of requests without a cookie (any web
// page can cause them) never pushes out a session whose browser has come back with its cookie:
// when there are too many, sessions never returned go first, oldest first.
class BrowserSessions {
 public:
  // Cookies over HTTPS carry `Secure`.
  void SetSecure(bool secure) { secure_ = secure; }
  // The token for writes of the request's session, making the session (and setting its cookie
  // on `res`) when the request has none.
  std::string Ensure(const httplib::Request& req, httplib::Response& res);
  // Refuses (errors::Kind::kDenied) a request without its session's token.
  void CheckCsrf(const httplib::Request& req);
  // Every request, before its body is read: the session its cookie names is marked as returned;
  // anything but GET and HEAD without its session's token is refused (403) and answered.
  // Unhandled otherwise.
  httplib::Server::HandlerResponse Admit(const httplib::Request& req, httplib::Response& res);

 private:
  struct Session {
    std::string token;   // for writes
    uint64_t used = 0;   // when last named by its cookie (a tick of this object), 0: never
  };

  std::string NewSession();
  std::string TokenOf(const httplib::Request& req);  // "" when it has no session
  std::string TokenOf(const std::string& id);

  std::mutex mutex_;
  std::map<std::string, Session> sessions_;  // by session id
  std::vector<std::string> order_;           // ids, oldest first
  uint64_t tick_ = 0;
  bool secure_ = false;
};

}  // namespace web
