// The server module's error results as errors::Error.
#include "online/server_error.h"

#include <cstdio>

namespace online {

std::string ErrorText(gdx::HRESULT hr, std::string_view what) {
  char code[16];
  // The result is printed as eight hex digits, so an hr of -1 reads 0xFFFFFFFF.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  std::string message = std::string(what) + " failed with " + code;
  gdx::ErrorInfo info;
  // Thread error info is added only when its code equals hr, so info left by an earlier, different
  // failure is not reported.
  if (gdx::GetErrorInfo(&info) && info.code == hr) {
    if (!info.source.empty()) message += " (" + Utf8(info.source) + ")";
    if (!info.description.empty()) message += ": " + Utf8(info.description);
  }
  return message;
}

void Check(gdx::HRESULT hr, std::string_view what) {
  if (gdx::Succeeded(hr)) return;
  errors::Throw(errors::Kind::kFailed, ErrorText(hr, what));
}

}  // namespace online
