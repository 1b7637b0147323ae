/*
 * Checks the head of a raw HTTP request before the HTTP library parses it. HeadEnd finds where the
 * head stops in the bytes read so far. CheckHead checks that head against HeadLimits: its size,
 * the request line's form, a target that decodes to UTF-8, the number of header lines, and how the
 * body is framed and how long it is. A failed check yields a Head with a nonzero status and our
 * own text, which RefusalResponse turns into a complete JSON response that closes the connection.
 */
#include "web/src/request_head.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "text/utf8.h"

namespace web {

namespace {

// Returns -1 for a character that is not a hex digit, which PercentDecoded takes as a broken
// escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The target with its %XX escapes decoded (a broken escape is kept as it is).
std::string PercentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs two bytes after the '%'. For "%41" at i=0 the size is 3, so 2 < 3 passes;
    // "%4" at the end is copied unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%C3%A9" gives the two bytes 0xC3 0xA9, so multibyte UTF-8 is rebuilt byte by byte
        // before IsUtf8 checks it.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Strips '\r' only at the end, so a CRLF line loses its CR but a leading CR stays.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Compares case-insensitively, byte by byte, through std::tolower, so "content-length" matches
// "Content-Length".
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

Head Refused(int status, std::string text) {
  Head h;
  h.status = status;
  h.refusal = std::move(text);
  return h;
}

const char* Reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // Any status not listed still gets a reason phrase, so the status line stays well formed.
    default: return "Error";
  }
}

}  // namespace

size_t HeadEnd(std::string_view bytes) {
  // Lines end with CRLF or, leniently, LF alone (as the HTTP library reads them).
  for (size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    // For "GET / HTTP/1.1\r\n\r\n" the first '\n' is at 15, bytes 16 and 17 are "\r\n", and 18 is
    // returned, the whole length.
    if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
    if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

Head CheckHead(std::string_view head, const HeadLimits& limits) {
  if (head.size() > limits.maxBytes)
    return Refused(431, "the request's headers are longer than " +
                            std::to_string(limits.maxBytes / 1024) + " KiB");
  const size_t lineEnd = head.find('\n');
  const std::string_view requestLine = Trimmed(head.substr(0, lineEnd));
  const size_t sp1 = requestLine.find(' ');
  const size_t sp2 = requestLine.rfind(' ');
  // sp1 is the first space and sp2 the last, so a line with a single space has sp2 == sp1; a
  // target holding spaces stays whole between them.
  if (sp1 == std::string_view::npos || sp2 == sp1)
    return Refused(400, "the request line is not METHOD TARGET VERSION");
  const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  if (!text::IsUtf8(PercentDecoded(target)))
    return Refused(400, "the request's path or query is not UTF-8 text");

  Head h;
  bool hasLength = false;
  size_t lines = 0;
  std::string_view rest = head.substr(lineEnd + 1);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = Trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) break;
    // Only header lines count toward maxLines; the request line does not.
    if (++lines > limits.maxLines)
      return Refused(431, "the request has more than " + std::to_string(limits.maxLines) +
                              " header lines");
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Refused(400, "a header line has no ':'");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (SameLetters(name, "Content-Length")) {
      // Eighteen digits at most keeps stoull below 10^18, inside size_t, so the conversion cannot
      // overflow.
      if (value.empty() || value.size() > 18 ||
          value.find_first_not_of("0123456789") != std::string_view::npos)
        return Refused(400, "Content-Length is not a number of bytes");
      const size_t length = std::stoull(std::string(value));
      // The same length repeated is accepted; only differing lengths are refused.
      if (hasLength && length != h.bodyLength)
        return Refused(400, "the request has two different Content-Length headers");
      hasLength = true;
      h.bodyLength = length;
    } else if (SameLetters(name, "Transfer-Encoding")) {
      // Only the exact value "chunked", in any case, is taken; a list such as "gzip, chunked" gets
      // 501.
      if (!SameLetters(value, "chunked"))
        return Refused(501, "a request body is taken with Content-Length or chunked only");
      h.chunked = true;
    }
  }
  if (h.chunked && hasLength)
    return Refused(400, "the request has both Content-Length and Transfer-Encoding");
  // A chunked body keeps bodyLength 0, so only a Content-Length is measured against maxBody here.
  if (h.bodyLength > limits.maxBody)
    return Refused(413, "the request body is larger than " +
                            std::to_string(limits.maxBody / 1024) + " KiB");
  return h;
}

std::string RefusalResponse(int status, std::string_view text) {
  // The replace handler puts U+FFFD in place of invalid UTF-8 in the text instead of throwing
  // while the refusal is written.
  const std::string body =
      nlohmann::json{{"error", text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" +
         body;
}

}  // namespace web
