/*
 * Maps errors of the host half to HTTP statuses and sends JSON answers. It also reads request
 * bodies and their flags, checks item names, and parses and classifies listen addresses.
 * InternalError logs through MaskQuoted, so quoted text in a fault's description reaches the log
 * only as a mask.
 */
#include "web/src/http.h"

#include <arpa/inet.h>

#include <cstdio>
#include <regex>

#include "text/json.h"
#include "text/text.h"

namespace web {

int HttpStatus(const errors::Error& e) {
  switch (e.kind()) {
    case errors::Kind::kBadInput:
      return 400;
    case errors::Kind::kRefusedByCheck:
      return 422;
    case errors::Kind::kRefusedByDevice:
    case errors::Kind::kNotCovered:
    case errors::Kind::kBusy:
      return 409;
    case errors::Kind::kLinkFailed:
      return 502;
    case errors::Kind::kNotFound:
      return 404;
    case errors::Kind::kDenied:
      return 403;
    // kFailed falls through to 500.
    case errors::Kind::kFailed:
      break;
  }
  return 500;
}

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // An indent of -1 gives compact output. The replace handler puts U+FFFD in place of bytes that
  // are not UTF-8 instead of throwing.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

namespace {

// `text` with whatever stands between quotes replaced by "****".
std::string MaskQuoted(std::string_view text) {
  // For example, bad code '1234' becomes bad code '****'. An unclosed quote masks everything after
  // it, and a quote of the other kind inside a quoted part is masked with it.
  std::string out;
  char open = 0;
  for (const char c : text) {
    if (open) {
      if (c == open) {
        out += text::kMasked;
        out.push_back(c);
        open = 0;
      }
      continue;
    }
    out.push_back(c);
    if (c == '\'' || c == '"') open = c;
  }
  if (open) out += text::kMasked;
  return out;
}

}  // namespace

void InternalError(const httplib::Request& req, httplib::Response& res, std::string_view what) {
  std::string line = "ddhost serve: " + req.method + " " + req.path + ": " + MaskQuoted(what);
  // Line breaks in the path or the text become spaces, so each fault takes exactly one log line.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s\n", line.c_str());
  SendJson(res, 500, {{"error", "an internal error of ddhost serve; its log says more"}});
}

Json BodyJson(const httplib::Request& req) {
  if (req.body.empty()) return Json::object();
  Json j = text::ParseJson<Json>(req.body, "the request body");
  if (!j.is_object()) errors::Throw(errors::Kind::kBadInput, "the request body is not a JSON object");
  return j;
}

bool BodyFlag(const Json& body, const char* member, bool fallback) {
  const auto it = body.find(member);
  if (it == body.end()) return fallback;
  if (!it->is_boolean())
    errors::Throw(errors::Kind::kBadInput,
                  std::string("the request body: ") + member + " is not true or false");
  return it->get<bool>();
}

bool PlainName(const std::string& s) {
  // A letter or underscore followed by at most 63 more, so a name has 1 to 64 characters.
  static const std::regex kName("[A-Za-z_][A-Za-z0-9_]{0,63}");
  return std::regex_match(s, kName);
}

std::string HostOf(const std::string& hostHeader) {
  if (!hostHeader.empty() && hostHeader.front() == '[') {
    const size_t close = hostHeader.find(']');
    // An unclosed bracket returns the header unchanged. Without brackets, everything before the
    // first colon is kept ("example:80" gives "example").
    return close == std::string::npos ? hostHeader : hostHeader.substr(1, close - 1);
  }
  return hostHeader.substr(0, hostHeader.find(':'));
}

Endpoint ParseListen(const std::string& listen) {
  // The port allows up to five digits, so std::stoi cannot overflow, but 99999 passes the pattern
  // and is refused below.
  static const std::regex kForm(R"((\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.\-]+):([0-9]{1,5}))");
  std::smatch m;
  if (!std::regex_match(listen, m, kForm))
    errors::Throw(errors::Kind::kBadInput, "--listen '" + listen + "' is not HOST:PORT");
  Endpoint e;
  e.host = m[1].str();
  if (e.host.front() == '[') e.host = e.host.substr(1, e.host.size() - 2);
  e.port = std::stoi(m[2].str());
  if (e.port > 65535)
    errors::Throw(errors::Kind::kBadInput,
                  "--listen '" + listen + "': port " + m[2].str() + " is out of range");
  return e;
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr a{};
  // An IPv4 address counts as loopback when its first octet is 127.
  return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace web
