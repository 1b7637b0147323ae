// What ddhost serve is asked for: where to listen and how (remote access, HTTPS), the language,
// the host's and the device's options and the limits of one client. Plain values, free of the
// HTTP library, so that the command line builds them on every platform.
#pragma once

#include <chrono>
#include <string>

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

}  // namespace web
