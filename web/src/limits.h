// What one client may take of the web view (sizes, counts, deadlines) and the files of an HTTPS
// listener: plain values, free of the HTTP library, so that the options can name them anywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace web {

struct HeadLimits {
  size_t maxBytes = 16 * 1024;  // the request line and every header line
  size_t maxLines = 64;         // header lines
  size_t maxBody = 1 << 20;     // a body's bytes as they arrive (chunk framing included)
};

struct ListenLimits {
  HeadLimits head;
  std::chrono::milliseconds headDeadline{10000};   // a request's head, from its first wait
  std::chrono::milliseconds bodyDeadline{30000};   // its body, once the head is in
  std::chrono::milliseconds idle{5000};            // between requests on one connection
  std::chrono::milliseconds writeDeadline{10000};  // each write of an answer
  size_t requestsPerConnection = 100;
  size_t maxConnections = 256;                      // served at once; more wait for a thread
  std::chrono::milliseconds threadIdleExit{10000};  // a serving thread left idle ends
};

// The certificate chain and private key files (PEM) of an HTTPS listener.
struct TlsFiles {
  std::string certificate;
  std::string key;
};

}  // namespace web
