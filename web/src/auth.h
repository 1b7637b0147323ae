// Tokens of the web view: random access and session tokens, compared in constant time.
#pragma once

#include <string>
#include <string_view>

namespace web {

// `bytes` random bytes from the kernel's generator, as lower-case hex.
std::string RandomToken(size_t bytes = 16);

// Equal texts, in time that depends only on the lengths.
bool SameToken(std::string_view a, std::string_view b);

// The value of cookie `name` in a Cookie header ("a=1; b=2"), or "".
std::string CookieValue(std::string_view header, std::string_view name);

}  // namespace web
