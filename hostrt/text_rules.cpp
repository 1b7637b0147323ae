/*
 * Decides which variables count as secret, by an exact, case-sensitive match against two names,
 * and splits a MultiLanguageText at its "|xx|" tags to choose one segment for a language.
 */
#include "hostrt/text_rules.h"

#include <optional>

namespace hostrt {

bool IsSecretVariable(std::wstring_view name) {
  return name == L"HMIACCESSCODE" || name == L"HMIPRIVATECODE";
}

std::wstring PickLanguage(std::wstring_view text, std::wstring_view language) {
  // A tag is "|", two lower-case letters, "|"; it opens the segment that runs to the next tag.
  const auto tagAt = [&](size_t p) {
    return p + 3 < text.size() && text[p] == L'|' && text[p + 3] == L'|' && text[p + 1] >= L'a' &&
           text[p + 1] <= L'z' && text[p + 2] >= L'a' && text[p + 2] <= L'z';
  };
  // Only text before the first tag becomes fallback, because tag never turns empty again, and for
  // each tag the first segment wins. Example: "Hello|de|Hallo" gives "Hallo" for "de" and "Hello"
  // for "fr"; "|en|A|de|B" gives "A" for "fr".
  std::wstring_view fallback, english, tag;
  std::optional<std::wstring_view> wanted;
  size_t start = 0;
  const auto close = [&](size_t end) {
    const std::wstring_view body = text.substr(start, end - start);
    if (tag.empty()) {
      fallback = body;
    } else {
      if (tag == language && !wanted) wanted = body;
      if (tag == L"en" && english.empty()) english = body;
    }
  };
  for (size_t i = 0; i < text.size();) {
    if (!tagAt(i)) {
      ++i;
      continue;
    }
    close(i);
    tag = text.substr(i + 1, 2);
    i += 4;
    start = i;
  }
  close(text.size());
  if (wanted) return std::wstring(*wanted);
  if (!fallback.empty()) return std::wstring(fallback);
  return std::wstring(english);
}

}  // namespace hostrt
