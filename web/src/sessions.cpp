#include "web/src/sessions.h"

#include "errors/error.h"
#include "web/src/auth.h"
#include "web/src/http.h"
#include "web/src/server.h"

namespace web {

namespace {

constexpr const char* kSessionCookie = "ddhost_session";
constexpr const char* kCsrfHeader = "X-CSRF-Token";
constexpr size_t kMaxSessions = 64;
constexpr const char* kAccessCookie = "ddhost_access";
constexpr const char* kAccessHeader = "X-Access-Token";

}  // namespace

httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res,
                                      bool allowRemote, const std::string& accessToken) {
  if (!allowRemote && !IsLoopback(HostOf(req.get_header_value("Host")))) {
    SendJson(res, 403, {{"error", "this server answers only requests to a loopback address"}});
    return httplib::Server::HandlerResponse::Handled;
  }
  if (accessToken.empty()) return httplib::Server::HandlerResponse::Unhandled;
  std::string given = req.get_header_value(kAccessHeader);
  if (given.empty()) given = CookieValue(req.get_header_value("Cookie"), kAccessCookie);
  const bool fromQuery = given.empty() && req.has_param("token");
  if (fromQuery) given = req.get_param_value("token");
  if (!SameToken(given, accessToken)) {
    SendJson(res, 401, {{"error", "this server needs its access token"}});
    return httplib::Server::HandlerResponse::Handled;
  }
  if (fromQuery)
    res.set_header("Set-Cookie", std::string(kAccessCookie) + "=" + accessToken +
                                     "; Path=/; HttpOnly; SameSite=Strict");
  return httplib::Server::HandlerResponse::Unhandled;
}

std::string BrowserSessions::NewSession() {
  std::lock_guard<std::mutex> g(mutex_);
  if (order_.size() >= kMaxSessions) {
    tokens_.erase(order_.front());
    order_.erase(order_.begin());
  }
  std::string id = RandomToken(16);
  tokens_[id] = RandomToken(16);
  order_.push_back(id);
  return id;
}

std::string BrowserSessions::TokenOf(const httplib::Request& req) {
  const std::string id = CookieValue(req.get_header_value("Cookie"), kSessionCookie);
  std::lock_guard<std::mutex> g(mutex_);
  auto it = tokens_.find(id);
  return it == tokens_.end() ? "" : it->second;
}

std::string BrowserSessions::TokenOf(const std::string& id) {
  std::lock_guard<std::mutex> g(mutex_);
  return tokens_[id];
}

std::string BrowserSessions::Ensure(const httplib::Request& req, httplib::Response& res) {
  std::string token = TokenOf(req);
  if (!token.empty()) return token;
  const std::string id = NewSession();
  res.set_header("Set-Cookie",
                 std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict");
  return TokenOf(id);
}

void BrowserSessions::CheckCsrf(const httplib::Request& req) {
  const std::string expected = TokenOf(req);
  if (expected.empty() || !SameToken(req.get_header_value(kCsrfHeader), expected))
    errors::Throw(errors::Kind::kDenied, "the request lacks this session's token; reload the page");
}

}  // namespace web
