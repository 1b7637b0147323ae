// How a subcommand ends early, and its exit status.
#include "ddhost/ddhost.h"

namespace ddhost {

[[noreturn]] void Refuse(std::string message) {
  errors::Throw(errors::Kind::kBadInput, std::move(message));
}
[[noreturn]] void Fail(std::string message) {
  errors::Throw(errors::Kind::kFailed, std::move(message));
}

int ExitStatus(const errors::Error& e) {
  return e.kind() == errors::Kind::kBadInput ? 2 : 1;
}

}  // namespace ddhost
