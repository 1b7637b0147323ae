// ddhost serve: the web view's HTTP server. It serves the embedded page and a JSON interface
// (ddhost/README.md, "The web view") on one host session with the device; all host work runs
// one request at a time.
#pragma once

#include <memory>
#include <string>

#include "web/src/options.h"

namespace web {

struct Site;  // the server's state and its routes (routes.h)

class WebServer {
 public:
  // Checks the options (Refuse() on bad ones), loads the module, connects to the device (refusing
  // one this description does not cover) and reads its configuration.
  explicit WebServer(const ServeOptions& options);
  ~WebServer();

  // Binds the listening socket; returns the port. Refuse()s when it cannot.
  int Bind();
  // Starts reading the device and serves until Stop(); throws errors::Error when the device named cannot be served (one this
  // description does not cover).
  void Run();
  void Stop();

  // Serves one connected socket on this thread, then closes it (fuzzing the request handling).
  void ServeConnection(int fd);
  // Threads serving connections now.
  size_t ServingThreads() const;

  // The address to open: http(s)://HOST:PORT/ (with ?token=... when remote access is on).
  std::string Url() const;
  // The access token every request must carry; "" on loopback.
  const std::string& accessToken() const;

 private:
  std::unique_ptr<Site> site_;
};

// The ddhost subcommand: serves until SIGINT or SIGTERM.
int RunServe(const ServeOptions& options);

}  // namespace web
