// Picking one language out of a MultiLanguageText ("OFF|de|AUS", "|en|VOLUME FLOW|de|...").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// The text of `language` (a two-letter tag such as "en", "de", "fr", "kt"): that language's
// segment when the text has one (even an empty one); otherwise the untagged leading text when
// it is not empty; otherwise the English segment; otherwise "".
std::wstring PickLanguage(std::wstring_view text, std::wstring_view language);

// Every segment of a MultiLanguageText, the untagged leading text included (non-empty ones).
std::vector<std::wstring> Segments(std::wstring_view text);

}  // namespace text
