// The head of an HTTP request (its request line and headers), checked before the HTTP library
// parses it: its size and number of lines, how its body is framed and how long it is, and a
// target that decodes to UTF-8. A refusal is in our own words and never repeats the request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "web/src/limits.h"

namespace web {

struct Head {
  int status = 0;         // 0: taken; else the status to refuse it with
  std::string refusal;    // why, when refused
  size_t bodyLength = 0;  // Content-Length (0 without one)
  bool chunked = false;   // Transfer-Encoding: chunked
};

// Where the head in `bytes` ends (just past its empty line), or npos while it is incomplete.
size_t HeadEnd(std::string_view bytes);

// Checks a complete head (as HeadEnd delimits it).
Head CheckHead(std::string_view head, const HeadLimits& limits);

// A refusal written straight onto the connection: status line, JSON {"error": text}, closed.
std::string RefusalResponse(int status, std::string_view text);

}  // namespace web
