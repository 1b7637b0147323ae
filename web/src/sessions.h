// The browser sessions of the web view: a session cookie per page, each with its own token that
// every request changing state must carry (X-CSRF-Token). The oldest session gives way when
// there are too many.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace web {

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
