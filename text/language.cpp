/*
 * Splits a multilingual text at tags of the form "|xx|" and picks one language's segment. NextTag
 * skips any '|' that does not open a tag and returns the text size when no tag is left. Segment
 * and Segments use it to walk from tag to tag.
 */
#include "text/language.h"

#include <optional>

namespace text {

namespace {

// A tag is "|xx|" with two lower-case letters.
bool TagAt(std::wstring_view text, size_t at) {
  return at + 4 <= text.size() && text[at] == L'|' && text[at + 3] == L'|' &&
         text[at + 1] >= L'a' && text[at + 1] <= L'z' && text[at + 2] >= L'a' &&
         text[at + 2] <= L'z';
}

size_t NextTag(std::wstring_view text, size_t from) {
  for (size_t at = text.find(L'|', from); at != std::wstring_view::npos;
       at = text.find(L'|', at + 1))
    if (TagAt(text, at)) return at;
  return text.size();
}

std::optional<std::wstring_view> Segment(std::wstring_view text, std::wstring_view language) {
  for (size_t at = NextTag(text, 0); at < text.size();) {
    size_t start = at + 4;
    size_t end = NextTag(text, start);
    // For "OFF|de|AUS" and "de", the tag is at 3 and the segment runs from 7 to the end at 10,
    // giving "AUS". An empty segment is returned as it is.
    if (text.substr(at + 1, 2) == language) return text.substr(start, end - start);
    at = end;
  }
  return std::nullopt;
}

}  // namespace

std::wstring PickLanguage(std::wstring_view text, std::wstring_view language) {
  if (auto s = Segment(text, language)) return std::wstring(*s);
  // Otherwise the text before the first tag is used, so "OFF" is returned when "OFF|de|AUS" is
  // asked for "fr".
  std::wstring_view untagged = text.substr(0, NextTag(text, 0));
  if (!untagged.empty()) return std::wstring(untagged);
  if (auto s = Segment(text, L"en")) return std::wstring(*s);
  return {};
}

std::vector<std::wstring> Segments(std::wstring_view text) {
  std::vector<std::wstring> out;
  size_t end = NextTag(text, 0);
  if (end > 0) out.emplace_back(text.substr(0, end));
  for (size_t at = end; at < text.size();) {
    const size_t start = at + 4;
    end = NextTag(text, start);
    // Empty segments are skipped, so "|en|A|de|" yields only "A".
    if (end > start) out.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

}  // namespace text
