// Where the web view meets its clients: the listening socket (HTTPS when the user gives a
// certificate and key), the threads that serve connections, and each connection served under
// bounds: a request's head read within limits and a deadline before the HTTP library parses it,
// a body bounded however it is framed, a client that sends nothing or reads nothing cut off.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "web/src/limits.h"

namespace web {

class Listener {
 public:
  // Refuses (kBadInput, naming the file) a certificate or key that cannot be used.
  Listener(const ListenLimits& limits, const TlsFiles* tls);
  ~Listener();

  // Routes, handlers and default headers are set on this.
  httplib::Server& http();
  bool secure() const;

  // Binds to HOST:PORT (0: a free port); returns the port, -1 when it cannot.
  int Bind(const std::string& host, int port);
  // Serves until Stop().
  void Run();
  // Stops listening and cuts every connection still open.
  void Stop();

  // Serves one connected socket on this thread as a worker would, then closes it (fuzzing).
  void Serve(int fd);
  // Threads serving connections now.
  size_t Threads() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
