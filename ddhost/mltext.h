// Picking one language out of a MultiLanguageText ("OFF|de|AUS", "|en|VOLUME FLOW|de|...").
#pragma once

#include <string_view>

namespace ddhost {

// The text of `language` (a two-letter tag such as "en", "de", "fr", "kt"): that language's
// segment when the text has one (even an empty one); otherwise the untagged leading text when
// it is not empty; otherwise the English segment; otherwise "". The result views `text`.
std::wstring_view PickLanguage(std::wstring_view text, std::wstring_view language);

}  // namespace ddhost
