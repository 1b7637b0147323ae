/*
 * Decides who may ask. Gate checks the Host header and, with remote access on, the access token;
 * Admit then requires the session's X-CSRF-Token on every request other than GET or HEAD. Ensure
 * makes a session and sets its cookie when a request has none; at most 64 sessions are kept, and
 * NewSession evicts one before adding. All session state changes under mutex_.
 */
#include "web/src/sessions.h"

#include "errors/error.h"
#include "web/src/auth.h"
#include "web/src/http.h"

namespace web {

namespace {

constexpr const char* kSessionCookie = "ddhost_session";
constexpr const char* kCsrfHeader = "X-CSRF-Token";
constexpr size_t kMaxSessions = 64;
constexpr const char* kAccessCookie = "ddhost_access";
constexpr const char* kAccessHeader = "X-Access-Token";

std::string CookieAttributes(bool secure) {
  // HttpOnly and SameSite=Strict are always set; Secure only over HTTPS, since a browser would not
  // send a Secure cookie back over plain HTTP.
  return secure ? "; Path=/; HttpOnly; SameSite=Strict; Secure" : "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace

httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res,
                                      bool allowRemote, const std::string& accessToken,
                                      bool secure) {
  if (!allowRemote && !IsLoopback(HostOf(req.get_header_value("Host")))) {
    SendJson(res, 403, {{"error", "this server answers only requests to a loopback address"}});
    return httplib::Server::HandlerResponse::Handled;
  }
  if (accessToken.empty()) return httplib::Server::HandlerResponse::Unhandled;
  std::string given = req.get_header_value(kAccessHeader);
  if (given.empty()) given = CookieValue(req.get_header_value("Cookie"), kAccessCookie);
  // The query is used only when neither header nor cookie gave a token; a wrong header token is
  // not retried with the cookie.
  const bool fromQuery = given.empty() && req.has_param("token");
  if (fromQuery) given = req.get_param_value("token");
  if (!SameToken(given, accessToken)) {
    SendJson(res, 401, {{"error", "this server needs its access token"}});
    return httplib::Server::HandlerResponse::Handled;
  }
  // A token that came in the query is set as a cookie, so later requests need not carry it.
  if (fromQuery)
    res.set_header("Set-Cookie", std::string(kAccessCookie) + "=" + accessToken +
                                     CookieAttributes(secure));
  return httplib::Server::HandlerResponse::Unhandled;
}

std::string BrowserSessions::NewSession() {
  std::lock_guard<std::mutex> g(mutex_);
  // Example: order_ [a used 5, b used 0, c used 3] evicts b; with used 5, 2, 3 it evicts the
  // session with 2.
  if (order_.size() >= kMaxSessions) {
    // The oldest session never returned; when every one has been, the one unused longest.
    auto victim = order_.end();
    for (auto it = order_.begin(); it != order_.end(); ++it) {
      const uint64_t used = sessions_[*it].used;
      if (victim == order_.end() || used < sessions_[*victim].used) victim = it;
      if (used == 0) break;
    }
    sessions_.erase(*victim);
    order_.erase(victim);
  }
  std::string id = RandomToken(16);
  sessions_[id].token = RandomToken(16);
  order_.push_back(id);
  return id;
}

std::string BrowserSessions::TokenOf(const httplib::Request& req) {
  const std::string id = CookieValue(req.get_header_value("Cookie"), kSessionCookie);
  std::lock_guard<std::mutex> g(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return "";
  // tick_ is incremented first, so a session that has returned never has used 0.
  it->second.used = ++tick_;
  return it->second.token;
}

std::string BrowserSessions::TokenOf(const std::string& id) {
  std::lock_guard<std::mutex> g(mutex_);
  // operator[] inserts an empty session for an unknown id; Ensure calls this only with an id just
  // made.
  return sessions_[id].token;
}

std::string BrowserSessions::Ensure(const httplib::Request& req, httplib::Response& res) {
  std::string token = TokenOf(req);
  if (!token.empty()) return token;
  const std::string id = NewSession();
  res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + id + CookieAttributes(secure_));
  return TokenOf(id);
}

void BrowserSessions::CheckCsrf(const httplib::Request& req) {
  const std::string expected = TokenOf(req);
  // A request with no known session has no token to match, so it is refused too.
  if (expected.empty() || !SameToken(req.get_header_value(kCsrfHeader), expected))
    errors::Throw(errors::Kind::kDenied, "the request lacks this session's token; reload the page");
}

httplib::Server::HandlerResponse BrowserSessions::Admit(const httplib::Request& req,
                                                        httplib::Response& res) {
  if (req.method == "GET" || req.method == "HEAD") {
    // Reads only mark their session returned; their token is not checked.
    TokenOf(req);
    return httplib::Server::HandlerResponse::Unhandled;
  }
  try {
    CheckCsrf(req);
  } catch (const errors::Error& e) {
    SendJson(res, HttpStatus(e), {{"error", e.message()}});
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace web
