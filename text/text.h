// Texts of the host half: the conversions between UTF-8 and wide text, and the secret
// variables whose values are only ever shown as "****".
#pragma once

#include <gdx/platform.h>

#include <string>
#include <string_view>

namespace text {

inline std::string Utf8(std::wstring_view w) {
  return gdx::ToUtf8(w);
}
inline std::wstring Wide(std::string_view s) {
  return gdx::FromUtf8(s);
}

// What a secret's value is shown as, everywhere.
inline constexpr std::string_view kMasked = "****";
inline constexpr std::wstring_view kMaskedWide = L"****";

// The access code and the private code: never shown in the clear.
inline constexpr std::wstring_view kSecretVariables[] = {L"HMIACCESSCODE", L"HMIPRIVATECODE"};
inline bool IsSecretVariable(std::wstring_view name) {
  return name == kSecretVariables[0] || name == kSecretVariables[1];
}
inline bool IsSecretVariable(std::string_view name) {
  return name == "HMIACCESSCODE" || name == "HMIPRIVATECODE";
}

}  // namespace text
