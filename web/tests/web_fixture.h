// The test fixture of the web view: an in-process server on a free loopback port, a browser
// session, JSON requests, a child process (a simulated device of its own), run-state polling.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "online/inputs.h"
#include "web/src/server.h"

namespace webtest {


using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// One server on a free loopback port, serving on a thread of its own.
class Served {
 public:
  // Delegates to the in_place constructor with ready left true, so this form always blocks until
  // the status phase is "ready".
  explicit Served(std::vector<std::string> sets = {}, bool allowRemote = false,
                  std::vector<std::string> deviceSets = {})
      : Served(std::in_place, Options(std::move(sets), allowRemote, std::move(deviceSets))) {}
  static web::ServeOptions Options(std::vector<std::string> sets = {}, bool allowRemote = false,
                                   std::vector<std::string> deviceSets = {}) {
    web::ServeOptions o;
    // Port 0 lets the system pick a free port; Bind then reports the port actually taken, which
    // Client() uses.
    o.listen = "127.0.0.1:0";
    o.allowRemote = allowRemote;
    o.values.sets = std::move(sets);
    o.device.deviceSets = online::ResolveDeviceSets({}, deviceSets);
    o.promptTimeout = 20s;
    return o;
  }
  // `ready`: waits (bounded) until the first view is read.
  Served(std::in_place_t, const web::ServeOptions& o, bool ready = true) {
    server_ = std::make_unique<web::WebServer>(o);
    // Bind comes before the thread starts, so port_ is set before WaitFor or any Client()
    // connects.
    port_ = server_->Bind();
    thread_ = std::thread([this] { server_->Run(); });
    // WaitFor gives up after 60 s with a test failure rather than an exception, so construction
    // still completes.
    if (ready) WaitFor([](const Json& s) { return s["phase"] == "ready"; });
  }
  // The status once `until` holds; the last one seen after 60 s.
  template <class F>
  Json WaitFor(F until) {
    httplib::Client c = Client();
    // /api/status is read with the server's access token; without it the request would not return
    // 200 and the loop would time out.
    const httplib::Headers token{{"X-Access-Token", server_->accessToken()}};
    Json status;
    // 1200 polls of 50 ms bound the wait at 60 s; a failed request or a non-200 reply keeps the
    // previously seen status.
    for (int i = 0; i < 1200; ++i) {
      if (auto r = c.Get("/api/status", token); r && r->status == 200) {
        status = Json::parse(r->body);
        if (until(status)) return status;
      }
      std::this_thread::sleep_for(50ms);
    }
    // ADD_FAILURE is non-fatal: the test continues with the last status, which is a null Json if
    // no 200 reply ever came.
    ADD_FAILURE() << "waited in vain; last status " << status.dump();
    return status;
  }
  ~Served() {
    // Stop comes before join because join waits for the thread running Run to return; the thread's
    // lambda uses this, so server_ must outlive it.
    server_->Stop();
    thread_.join();
  }
  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port_);
    // A 10 s read timeout and a 5 s connect timeout keep a stalled server from hanging a test.
    c.set_read_timeout(10, 0);
    c.set_connection_timeout(5, 0);
    return c;
  }
  web::WebServer& server() { return *server_; }
  int port() const { return port_; }

 private:
  std::unique_ptr<web::WebServer> server_;
  int port_ = 0;
  std::thread thread_;
};

// A browser session: its cookie and its token for writes.
struct BrowserSession {
  httplib::Headers headers;  // Cookie and X-CSRF-Token
  std::string csrf;
};

inline BrowserSession OpenSession(httplib::Client& c) {
  auto r = c.Get("/api/session");
  EXPECT_TRUE(r);
  if (!r) return {};
  EXPECT_EQ(r->status, 200);
  // Only the name=value part before the first ';' is kept as the Cookie header, e.g. "sid=abc;
  // Path=/" gives "sid=abc"; with no ';' the whole value is kept.
  const std::string cookie = r->get_header_value("Set-Cookie");
  BrowserSession s;
  // A reply without "csrf" yields an empty token rather than an exception.
  s.csrf = Json::parse(r->body).value("csrf", "");
  s.headers = {{"Cookie", cookie.substr(0, cookie.find(';'))}, {"X-CSRF-Token", s.csrf}};
  return s;
}

// A status mismatch is only recorded; the body is still parsed, so error replies must be JSON too.
// No reply gives a null Json.
inline Json GetJson(httplib::Client& c, const std::string& path, int status = 200) {
  auto r = c.Get(path.c_str());
  EXPECT_TRUE(r) << path;
  if (!r) return Json();
  EXPECT_EQ(r->status, status) << path << ": " << r->body;
  return Json::parse(r->body);
}

inline Json PostJson(httplib::Client& c, const std::string& path, const Json& body,
              const httplib::Headers& headers, int status = 200) {
  auto r = c.Post(path.c_str(), headers, body.dump(), "application/json");
  EXPECT_TRUE(r) << path;
  if (!r) return Json();
  EXPECT_EQ(r->status, status) << path << ": " << r->body;
  return Json::parse(r->body);
}

// A child process; its first line of standard output. Ended with SIGINT, bounded.
class Child {
 public:
  // args[0] must be a path, since execv does not search PATH. The constructor blocks until the
  // child writes a newline, closes stdout or sends 200 characters.
  explicit Child(std::vector<std::string> args) {
    int out[2];
    // If pipe fails, pid_ stays -1 and the destructor does nothing.
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only the child's standard output goes to the pipe; both original descriptors are closed so
      // only the new stdout stays open.
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // _exit with 127 is reached only when execv fails; it avoids running the parent's copied
      // destructors and atexit handlers.
      _exit(127);
    }
    // The parent closes its write end so read sees end of file once the child closes stdout or
    // exits.
    close(out[1]);
    char ch = 0;
    while (line_.size() < 200 && read(out[0], &ch, 1) == 1 && ch != '\n') line_ += ch;
    close(out[0]);
  }
  ~Child() {
    if (pid_ <= 0) return;
    // SIGINT allows an orderly exit; the poll below waits up to 200 × 25 ms = 5 s for it.
    kill(pid_, SIGINT);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 200 && (done = waitpid(pid_, &status, WNOHANG)) == 0; ++i)
      std::this_thread::sleep_for(25ms);
    // If the child is still running, SIGKILL and a blocking waitpid make sure it is reaped.
    if (done == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  const std::string& line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

// Polls /api/run up to 200 × 25 ms = 5 s; each GetJson also expects status 200.
inline Json WaitRun(httplib::Client& c, const std::function<bool(const Json&)>& done) {
  Json run;
  for (int i = 0; i < 200; ++i) {
    run = GetJson(c, "/api/run");
    if (done(run)) return run;
    std::this_thread::sleep_for(25ms);
  }
  ADD_FAILURE() << "the run did not get there: " << run.dump();
  return run;
}

inline Json WaitPrompt(httplib::Client& c) {
  return WaitRun(c,
                 [](const Json& r) { return r["prompt"].is_object() || r["state"] == "finished"; });
}


}  // namespace webtest
