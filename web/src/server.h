// ddhost serve: the web view's HTTP server. It serves the embedded page and a JSON interface
// (ddhost/README.md, "The web view") on one host session with the device; all host work runs
// one request at a time.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "online/host_values.h"
#include "online/server_module.h"
#include "station/station.h"
#include "web/src/limits.h"

namespace web {

struct ServeOptions {
  std::string listen = "127.0.0.1:8080";  // HOST:PORT; port 0 picks a free one
  bool allowRemote = false;               // required for a non-loopback address
  std::string certFile, keyFile;          // HTTPS with this certificate chain and key (PEM)
  bool insecureHttp = false;              // --allow-remote over plain HTTP, as the user insists
  std::string language = "en";
  online::ServerOptions server;
  online::ValueOptions values;          // the host's starting values (and the simulated device's)
  station::Options device;              // --device URI (sim by default) and its options
  bool progress = false;                // show the first upload's progress on a terminal
  std::chrono::milliseconds promptTimeout{std::chrono::minutes(10)};
  ListenLimits limits;  // what one client may take of the server
};

struct Endpoint {
  std::string host;
  int port = 0;
};

// "HOST:PORT" or "[V6]:PORT"; Refuse()s anything else.
Endpoint ParseListen(const std::string& listen);
// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);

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

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The ddhost subcommand: serves until SIGINT or SIGTERM.
int RunServe(const ServeOptions& options);

}  // namespace web
