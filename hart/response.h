// What a HART response code says of its command when nothing more is known of it: success,
// a warning (the command was carried out) or an error (it was not). The codes' classes are the
// protocol's own; a command's definition may give one of its codes another meaning, and a host
// asks the definition first.
#pragma once

#include <cstdint>

namespace hart {

enum class ResponseClass { kSuccess, kWarning, kError };

// 0 success; 8, 14, 24 to 27 and 96 to 111 warnings; every other code an error.
constexpr ResponseClass ClassOfCode(uint8_t code) {
  if (code == 0) return ResponseClass::kSuccess;
  if (code == 8 || code == 14 || (code >= 24 && code <= 27) || (code >= 96 && code <= 111))
    return ResponseClass::kWarning;
  return ResponseClass::kError;
}

}  // namespace hart
