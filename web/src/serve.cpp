// ddhost serve as a command: the server made from the options, its address printed, served
// until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <optional>
#include <thread>

#include "errors/error.h"
#include "web/src/http.h"
#include "web/src/server.h"

namespace web {

int RunServe(const ServeOptions& options) {
  // SIGINT and SIGTERM end the server; they are taken by one thread of their own.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  WebServer server(options);
  server.Bind();
  std::cout << "ddhost serve: open " << server.Url() << std::endl;
  if (options.allowRemote)
    std::cout << "ddhost serve: every request must carry the access token above" << std::endl;
  if (options.allowRemote && options.certFile.empty() && !IsLoopback(ParseListen(options.listen).host))
    std::cerr << "ddhost serve: --insecure-http: the token and the page cross the network in the "
                 "clear" << std::endl;

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
  });
  std::optional<errors::Error> ended;
  try {
    server.Run();
  } catch (const errors::Error& e) {
    ended = e;  // the device cannot be served: said by the caller, after the waiter is gone
  }
  pthread_kill(waiter.native_handle(), SIGTERM);  // when Run ended without a signal
  waiter.join();
  if (ended) throw *ended;
  return 0;
}

}  // namespace web
