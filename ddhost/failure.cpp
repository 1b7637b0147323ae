// How a subcommand ends early, and the text conversions every subcommand shares.
#include <cstdio>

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

std::string ErrorText(gdx::HRESULT hr, std::string_view what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  std::string message = std::string(what) + " failed with " + code;
  gdx::ErrorInfo info;
  if (gdx::GetErrorInfo(&info) && info.code == hr) {
    if (!info.source.empty()) message += " (" + Utf8(info.source) + ")";
    if (!info.description.empty()) message += ": " + Utf8(info.description);
  }
  return message;
}

void Check(gdx::HRESULT hr, std::string_view what) {
  if (gdx::Succeeded(hr)) return;
  Fail(ErrorText(hr, what));
}


}  // namespace ddhost
