// Text rules every part of the host shares: which variables are secret and how they are
// shown, and which part of a MultiLanguageText a language reads.
#pragma once

#include <string>
#include <string_view>

namespace hostrt {

inline constexpr std::wstring_view kMasked = L"****";

// Variables whose values are never shown in the clear.
bool IsSecretVariable(std::wstring_view name);

// The part of a MultiLanguageText for `language` ("en", "de", "fr", "kt"): that language's
// segment, else the untagged default text, else the English segment, else "".
std::wstring PickLanguage(std::wstring_view text, std::wstring_view language);

}  // namespace hostrt
