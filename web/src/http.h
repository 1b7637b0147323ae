// The HTTP edge of the web view: how an error of the host half becomes an HTTP status, JSON
// answers and bodies, names in request paths, and the addresses the server listens on.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "errors/error.h"

namespace web {

using Json = nlohmann::ordered_json;

// The HTTP status of an error of the host half: the only place that chooses one.
int HttpStatus(const errors::Error& e);

// Answers `body` as JSON with `status`, never cached.
void SendJson(httplib::Response& res, int status, const Json& body);

// The request's body as a JSON object ({} when empty); a body that is not one is bad input.
Json BodyJson(const httplib::Request& req);

// Names of description items in request paths.
bool PlainName(const std::string& s);

// The host part of a Host header ("[::1]:8080" -> "::1").
std::string HostOf(const std::string& hostHeader);

}  // namespace web
