// The nesting bound of outside JSON, checked on the text before the library's recursion sees it.
#include "text/json.h"

#include "text/fold.h"

namespace text {

std::string JsonTooDeep(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;  // the escaped character, a quote among them
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > maxDepth)
        return "nested deeper than " + std::to_string(maxDepth) + " levels (at byte " +
               std::to_string(i) + ")";
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return {};
}

// Names and types in `what` come from the file itself: kept to one line.
void ThrowJson(std::string_view source, const std::string& what) {
  errors::Throw(errors::Kind::kBadInput, text::OneLine(std::string(source) + ": " + what));
}

}  // namespace text
