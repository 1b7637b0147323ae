/*
 * Makes random hex tokens from the kernel's generator, compares tokens without stopping at the
 * first difference, and reads a named cookie from a Cookie header.
 */
#include "web/src/auth.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace web {

std::string RandomToken(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  size_t got = 0;
  // getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop runs
  // until every byte is filled.
  while (got < bytes) {
    ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes from the kernel");
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  // The high nibble comes first; 16 bytes give 32 characters.
  for (unsigned char c : raw) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

bool SameToken(std::string_view a, std::string_view b) {
  // Texts of different lengths still run through their common prefix, so timing does not show
  // where they differ.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string CookieValue(std::string_view header, std::string_view name) {
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = header.substr(at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const size_t eq = pair.find('=');
    // The first pair whose name matches exactly wins; parts without '=' are skipped, and the value
    // keeps any trailing spaces.
    if (eq != std::string_view::npos && pair.substr(0, eq) == name)
      return std::string(pair.substr(eq + 1));
    at = end + 1;
  }
  return "";
}

}  // namespace web
