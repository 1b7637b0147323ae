// Who may ask the web view: the gate every request passes (the Host header, the access token
// with remote access on), and the browser sessions: a session cookie per page, each with its own token that
// every request changing state must carry (X-CSRF-Token). The oldest session gives way when
// there are too many.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace web {

// Every request: the Host header must name this server (no rebinding of a name to the loopback
// address), and with remote access on (`accessToken` not empty) it must carry the access token
// (header, cookie, or ?token= once, which sets the cookie). Handled: refused and answered.
httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res,
                                      bool allowRemote, const std::string& accessToken);

class BrowserSessions {
 public:
  // The token for writes of the request's session, making the session (and setting its cookie
  // on `res`) when the request has none.
  std::string Ensure(const httplib::Request& req, httplib::Response& res);
  // Refuses (errors::Kind::kDenied) a request without its session's token.
  void CheckCsrf(const httplib::Request& req);

 private:
  std::string NewSession();
  std::string TokenOf(const httplib::Request& req);  // "" when it has no session
  std::string TokenOf(const std::string& id);

  std::mutex mutex_;
  std::map<std::string, std::string> tokens_;  // session id -> its token for writes
  std::vector<std::string> order_;
};

}  // namespace web
