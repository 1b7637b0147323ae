// The HTTP edge of the web view: how an error of the host half becomes an HTTP status, JSON
// answers and bodies, names in request paths, and the addresses the server listens on.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace web {

using Json = nlohmann::ordered_json;

// The HTTP status of an error of the host half: the only place that chooses one.
int HttpStatus(const errors::Error& e);

// Answers `body` as JSON with `status`, never cached (text that is not UTF-8 is replaced, never
// a reason to fail).
void SendJson(httplib::Response& res, int status, const Json& body);

// A fault of ours while answering: 500 with a text that tells the client nothing of it, and one
// line on standard error with the request's method and path and `what`, its quoted parts masked
// (they may repeat what the client sent, a code among it).
void InternalError(const httplib::Request& req, httplib::Response& res, std::string_view what);

// The request's body as a JSON object ({} when empty), its size and nesting bounded; a body that
// is not one is bad input.
Json BodyJson(const httplib::Request& req);

// The boolean `member` of a request body (`fallback` when absent); another type is bad input.
bool BodyFlag(const Json& body, const char* member, bool fallback);

// Names of description items in request paths.
bool PlainName(const std::string& s);

// Where the server listens.
struct Endpoint {
  std::string host;
  int port = 0;
};

// "HOST:PORT" or "[V6]:PORT"; Refuse()s anything else.
Endpoint ParseListen(const std::string& listen);
// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);

// The host part of a Host header ("[::1]:8080" -> "::1").
std::string HostOf(const std::string& hostHeader);

}  // namespace web
